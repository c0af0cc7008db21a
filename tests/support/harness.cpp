/*
 * Forks and executes a program, keeps its output streams in files of a scratch directory of their
 * own, and compares the finished run with a table entry. start() prepares everything in the
 * parent, then the child sets up its streams, limits and user before the exec; Running owns that
 * child until finish() has waited for it and read the files. check() puts these steps together for
 * one Case. Runs as another user need a copy of the program in a shared directory that lives as
 * long as the process. The last part works out, for each Setting, which bytes a non-ASCII name has
 * on disk, in text and on the screen.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace th {

namespace {

// The fallback stands in only for an unset variable; one that is set but empty gives the empty
// string.
std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string(fallback);
}

// Splits at white space only, with no quoting: "wine" gives one word, "env A=1 wine" three, and an
// empty or blank string none.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Works depth first, since rmdir() takes only an empty directory. lstat() makes a symbolic link
// count as itself, so the link is unlinked and what it points to stays. A directory is given mode
// 0700 first, because a test may have left it closed to its own owner. Failures are passed over.
void remove_tree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* d = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") remove_tree(path + "/" + n);
            }
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Adds the regular files below root/rel to out, keyed by their path from root, such as
// "sub/a.txt". Links and other special entries are left out, and a directory shows only through
// the files in it, so an empty one leaves no trace in the result.
void collect(const std::string& root, const std::string& rel, Files& out) {
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (::lstat((root + "/" + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            collect(root, r, out);
        else if (S_ISREG(st.st_mode))
            out[r] = read_file(root + "/" + r);
    }
    ::closedir(d);
}

}  // namespace

Scratch::Scratch() : Scratch("") {}

Scratch::Scratch(const std::string& parent) {
    std::string tmpl = (parent.empty() ? env_or("TMPDIR", "/tmp") : parent) + "/tessaret-XXXXXX";
    // mkdtemp() overwrites the X's in place, so it needs a writable buffer that ends in a null
    // byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = buf.data();
}

Scratch::~Scratch() {
    remove_tree(path_);
}

// Makes one level only: a parent has to be made before its child. The result of the call is not
// reported.
void Scratch::mkdir(const std::string& rel) const {
    ::mkdir(at(rel).c_str(), 0755);
}

Entry entry_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {true,
            S_ISLNK(st.st_mode),
            st.st_uid,
            st.st_gid,
            static_cast<unsigned>(st.st_mode & S_IFMT),
            static_cast<unsigned>(st.st_mode & 07777)};
}

// lstat() counts a link as present even when its target is gone.
bool Scratch::has(const std::string& rel) const {
    struct stat st;
    return ::lstat(at(rel).c_str(), &st) == 0;
}

Files Scratch::files() const {
    Files out;
    collect(path_, "", out);
    return out;
}

namespace {

// The directory of others_dir(), removed with everything in it at the end.
class OthersDir {
public:
    OthersDir() {
        char tmpl[] = P_tmpdir "/tessaret-others-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) return;
        path_ = tmpl;
        // mkdtemp() makes the directory with mode 0700, which would stop other users from passing
        // through. If it cannot be opened up it is removed, and the empty path tells callers that
        // there is none.
        if (::chmod(path_.c_str(), 0711) != 0) {
            remove_tree(path_);
            path_.clear();
        }
    }
    ~OthersDir() {
        if (!path_.empty()) remove_tree(path_);
    }
    OthersDir(const OthersDir&) = delete;
    OthersDir& operator=(const OthersDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A new file at to with the bytes of from, that anyone may run; false when it
// could not be made whole.
bool copy_program(const std::string& from, const std::string& to) {
    // read_file() gives an empty string for a file that does not open, so empty content counts as
    // a failure.
    const std::string bytes = read_file(from);
    if (bytes.empty()) return false;
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) return false;
    // The mode given to open() is cut down by the umask; fchmod() is not, so the copy surely gets
    // 0755.
    bool whole = ::fchmod(fd, 0755) == 0;
    // write() may take fewer bytes than asked, so the loop goes on from done until all are written
    // or a call makes no progress.
    for (std::size_t done = 0; whole && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        whole = n > 0;
        if (whole) done += static_cast<std::size_t>(n);
    }
    // close() can be the first to report a failed write. A partial copy must go, since
    // program_for_others() takes whatever file it finds under that name as finished.
    if (::close(fd) != 0) whole = false;
    if (!whole) ::unlink(to.c_str());
    return whole;
}

}  // namespace

const std::string& others_dir() {
    // Built once, at the first call, and destroyed at normal process exit, which removes the
    // copies too.
    static const OthersDir dir;
    return dir.path();
}

std::string program_for_others(const std::string& program) {
    const std::string& dir = others_dir();
    if (dir.empty()) return "";
    const std::string copy = dir + "/" + program + env_or("TESSARET_SUFFIX", "");
    struct stat st;
    if (::stat(copy.c_str(), &st) == 0 || copy_program(program_path(program), copy)) return copy;
    return "";
}

std::string unreachable_by(const std::string& program, unsigned user, unsigned group) {
    if (others_dir().empty())
        return "no directory for runs as another user can be made in " P_tmpdir;
    const std::string copy = program_for_others(program);
    if (copy.empty()) return "no copy of " + program + " can be made in " + others_dir();
    // access() answers for the real ids: those of a child that becomes the user.
    const pid_t pid = ::fork();
    // Groups go before the user id, because after setuid() the process may no longer change them.
    // _exit() keeps the child from running the parent's static destructors, among them the one
    // that removes others_dir().
    if (pid == 0)
        ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(user) == 0 &&
                        ::access(copy.c_str(), X_OK) == 0
                    ? 0
                    : 1);
    int st = 0;
    if (pid < 0 || ::waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return "user " + std::to_string(user) + " cannot run " + copy +
               " (a directory above it is closed to others, or mounted noexec)";
    return "";
}

bool wrapped() {
    return !words(env_or("TESSARET_WRAPPER", "")).empty();
}

std::string program_path(const std::string& program) {
    return env_or("TESSARET_BIN_DIR", ".") + "/" + program + env_or("TESSARET_SUFFIX", "");
}

Running start(const Scratch& dir, const std::string& program, const std::vector<std::string>& args,
              const Options& options) {
    Running r;
    // A separate directory keeps the captured streams out of dir, where files() would list them as
    // left by the program.
    r.io_ = std::make_unique<Scratch>();
    r.out_path_ = r.io_->at("stdout");
    r.err_path_ = r.io_->at("stderr");
    std::vector<std::string> argv = words(env_or("TESSARET_WRAPPER", ""));
    // Resolved before the fork: a directory first made by the child would be unknown to the
    // parent, which could not remove it. With the wrapper "wine" the command becomes wine,
    // program, args.
    argv.push_back(options.user > 0 ? program_for_others(program) : program_path(program));
    argv.insert(argv.end(), args.begin(), args.end());
    // putenv() wants writable strings and keeps pointers to them, so the child uses this copy,
    // which lasts until the exec.
    std::vector<std::string> env = options.env;

    r.pid_ = ::fork();
    if (r.pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return r;
    }
    if (r.pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        // Each write to /dev/full fails as on a full disk. No output file is made then, so
        // Result::out stays empty.
        const int out = options.out == Options::Out::full
                            ? ::open("/dev/full", O_WRONLY)
                            : ::open(r.out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(r.err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The files are opened before chdir(), so a relative scratch path still leads to them, and
        // before the change of user, who could not enter their directory. Status 126 stands for a
        // failed setup, 127 for a failed exec.
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::chdir(dir.path().c_str()) != 0)
            ::_exit(126);
        if (options.out == Options::Out::closed) ::close(1);
        for (std::string& e : env) ::putenv(e.data());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // Limits outlive the exec. This one comes after cargv is built, so that its allocations do
        // not run into it.
        if (options.address_space > 0) {
            const struct rlimit limit = {options.address_space, options.address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        // The limit holds for the captured output files as well as for files the program makes.
        if (options.file_size > 0) {
            const struct rlimit limit = {options.file_size, options.file_size};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        // The same number serves as user and group id. Both groups calls need root, so setuid()
        // comes last.
        if (options.user > 0 && (::setgroups(0, nullptr) != 0 || ::setgid(options.user) != 0 ||
                                 ::setuid(options.user) != 0))
            ::_exit(126);
        ::alarm(options.seconds);  // a hung program ends the run, not the test suite
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    return r;
}

Running::Running(Running&& other) noexcept
    : pid_(other.pid_),
      out_path_(std::move(other.out_path_)),
      err_path_(std::move(other.err_path_)),
      io_(std::move(other.io_)) {
    // Without this the moved-from object's destructor would wait for the child as well.
    other.pid_ = -1;
}

Running::~Running() {
    // The child is reaped, and has stopped writing, before io_ removes the directory with its
    // output.
    if (pid_ > 0) finish();
}

// Output goes to a file, not a pipe, so it can be read at any moment and the program never blocks
// for want of a reader.
std::string Running::output_so_far() const {
    return read_file(out_path_);
}

Result Running::finish() {
    Result r;
    // A second call, or one after a failed fork, returns the default Result with status -1.
    if (pid_ <= 0) return r;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // An exit with 3 gives 3; a run ended by its alarm (SIGALRM, 14) gives 128 + 14 = 142.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(out_path_);
    r.err = read_file(err_path_);
    return r;
}

Result run(const Scratch& dir, const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env, std::size_t address_space) {
    Options options;
    options.env = env;
    options.address_space = address_space;
    return start(dir, program, args, options).finish();
}

bool winhelper_built() {
    struct stat st;
    return wrapped() && ::stat(program_path("winhelper").c_str(), &st) == 0;
}

// signal_ is declared before run_, so its path is ready when the helper starts, and it is
// destroyed after it. The loop polls up to 3000 times, 20 ms apart; if neither word appears, held_
// stays false.
Held::Held(const Scratch& dir, const std::string& how, const std::string& target)
    : run_(start(dir, "winhelper", {how, target, signal_.at("release")})) {
    // A minute for a helper that a busy wine starts slowly.
    for (int i = 0; i < 3000 && !held_; ++i) {
        const std::string said = run_.output_so_far();
        held_ = said.compare(0, 4, "held") == 0 || said.compare(0, 7, "waiting") == 0;
        if (!held_) ::usleep(20000);
    }
}

bool Held::took() const {
    const std::string said = run_.output_so_far();
    // "held" comes first when the target was had at once, or on a later line, as in "waiting" and
    // then "held".
    return said.compare(0, 4, "held") == 0 || said.find("\nheld") != std::string::npos;
}

Held::~Held() {
    // The appearance of the file is the signal, so its content is empty. It must come before
    // finish(), which would otherwise wait for a helper that is still holding on.
    signal_.put("release", "");
    run_.finish();
}

std::string short_name_in(const Scratch& dir, const std::string& file) {
    const Result r = start(dir, "winhelper", {"short", file}).finish();
    std::string name = r.status == 0 ? r.out : std::string();
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

bool only_reasons(const std::string& err, const std::string& program) {
    const std::string head = program + ": ";
    // Each line must be complete; a last one without its line end fails, while an empty err
    // passes.
    for (std::size_t at = 0; at < err.size();) {
        const std::size_t end = err.find('\n', at);
        if (end == std::string::npos || err.compare(at, head.size(), head) != 0) return false;
        // The name, then the reason: two parts behind the program's name.
        const std::string line = err.substr(at + head.size(), end - at - head.size());
        // The last ": " divides name and reason, so a name may contain one: "a: b: Denied" splits
        // into "a: b" and "Denied". Neither part may be empty.
        const std::size_t colon = line.rfind(": ");
        if (colon == std::string::npos || colon == 0 || colon + 2 == line.size()) return false;
        at = end + 1;
    }
    return true;
}

void check(const Case& c) {
    Scratch dir;
    // Directories come first because files of before may lie in them.
    for (const std::string& d : c.dirs) dir.mkdir(d);
    dir.put_all(c.before);
    Options options;
    options.seconds = c.seconds;
    const Result r = start(dir, c.program, c.args, options).finish();
    EXPECT_EQ(show(r.out), show(c.out)) << "standard output of " << c.name;
    // Under a wrapper standard error also holds the wrapper's own noise; it is
    // shown, not compared, so that a run the wrapper failed to start shows why.
    EXPECT_EQ(r.status, c.status) << "exit status of " << c.name
                                  << (wrapped() ? "; standard error: " + show(r.err) : "");
    // The expected status picks the rule, not the one that came back. A failing run may also leave
    // standard error empty.
    if (!wrapped()) {
        EXPECT_TRUE(c.status != 0 ? only_reasons(r.err, c.program) : r.err.empty())
            << "standard error of " << c.name << ": " << show(r.err);
    }
    const Files got = dir.files();
    // Two passes are needed: this one finds missing and changed files, the next finds files the
    // case does not name.
    for (const auto& [name, bytes] : c.after) {
        const auto it = got.find(name);
        if (it == got.end())
            ADD_FAILURE() << c.name << ": missing file " << name;
        else
            EXPECT_EQ(show(it->second), show(bytes)) << c.name << ": content of " << name;
    }
    for (const auto& [name, bytes] : got)
        if (c.after.count(name) == 0)
            ADD_FAILURE() << c.name << ": unexpected file " << name << " = " << show(bytes);
}

std::vector<Setting> settings() {
    return {Setting::sjis_host, Setting::utf8_host, Setting::windows};
}

std::string setting_name(Setting s) {
    return s == Setting::sjis_host   ? "sjis_host"
           : s == Setting::utf8_host ? "utf8_host"
                                     : "windows";
}

void PrintTo(Setting s, std::ostream* os) {
    *os << setting_name(s);
}

bool applies(Setting s) {
    // True for both host settings when there is no wrapper, and for windows alone when there is
    // one.
    return (s == Setting::windows) == wrapped();
}

unsigned windows_code_page() {
    // The first variable that is not empty decides: LC_ALL=C with LANG=ja_JP.UTF-8 gives 1252.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const std::string v = env_or(var, "");
        if (!v.empty()) return v.compare(0, 5, "ja_JP") == 0 ? 932 : 1252;
    }
    return 1252;
}

std::string on_disk(const names::Name& n, Setting s) {
    return s == Setting::sjis_host ? n.sjis : n.utf8;
}

std::string in_text(const names::Name& n, Setting s) {
    // Text under windows is Shift-JIS whatever the code page, although on_disk() gives UTF-8
    // there.
    return s == Setting::utf8_host ? n.utf8 : n.sjis;
}

bool spelled(const names::Name& n, Setting s) {
    // unspelled() changes only non-ASCII characters, so the last comparison holds just for a name
    // that is pure ASCII.
    return s != Setting::windows || windows_code_page() == 932 || names::unspelled(n) == n.utf8;
}

std::string shown(const names::Name& n, Setting s) {
    if (s != Setting::windows) return on_disk(n, s);
    return windows_code_page() == 932 ? n.sjis : names::unspelled(n);
}

std::string unspelled_message(const names::Name& n) {
    return "Cannot use " + names::unspelled(n) +
           ": the system's code page cannot spell its name.\n";
}

Case as_spelled(Case c, const names::Name& name, Setting s) {
    if (spelled(name, s)) return c;
    c.out = unspelled_message(name);
    c.status = 1;
    // A refused run must leave the directory as it found it, so check() then reports any file made
    // or changed.
    c.after = c.before;
    return c;
}

std::string unspelled_keyword_message(const std::string& shown) {
    return "Cannot use the keyword " + shown + ": the system's code page cannot spell it.\n";
}

Case as_keyword_spelled(Case c, const names::Name& keyword, Setting s) {
    if (spelled(keyword, s)) return c;
    c.out = unspelled_keyword_message(names::unspelled(keyword));
    c.status = 1;
    c.after = c.before;
    return c;
}

void check_each(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Adds the case's name to the failures inside check(), whichever of them occur; a failed
        // case does not stop the ones after it.
        SCOPED_TRACE(c.name);
        check(c);
    }
}

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

std::string case_name(const Case& c) {
    return c.name;
}

}  // namespace th
