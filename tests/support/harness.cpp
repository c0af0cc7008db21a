#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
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

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string(fallback);
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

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

Scratch::Scratch() {
    std::string tmpl = env_or("TMPDIR", "/tmp") + "/tessaret-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = buf.data();
}

Scratch::~Scratch() {
    remove_tree(path_);
}

void Scratch::mkdir(const std::string& rel) const {
    ::mkdir(at(rel).c_str(), 0755);
}

bool Scratch::has(const std::string& rel) const {
    struct stat st;
    return ::lstat(at(rel).c_str(), &st) == 0;
}

Files Scratch::files() const {
    Files out;
    collect(path_, "", out);
    return out;
}

bool wrapped() {
    return !words(env_or("TESSARET_WRAPPER", "")).empty();
}

std::string program_path(const std::string& program) {
    return env_or("TESSARET_BIN_DIR", ".") + "/" + program + env_or("TESSARET_SUFFIX", "");
}

Result run(const Scratch& dir, const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env, std::size_t address_space) {
    Result r;
    Scratch io;  // captured streams live outside the directory under test
    const std::string out_path = io.at("stdout"), err_path = io.at("stderr");
    std::vector<std::string> argv = words(env_or("TESSARET_WRAPPER", ""));
    argv.push_back(program_path(program));
    argv.insert(argv.end(), args.begin(), args.end());

    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::chdir(dir.path().c_str()) != 0)
            ::_exit(126);
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        if (address_space > 0) {
            const struct rlimit limit = {address_space, address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        ::alarm(120);  // a hung program ends the run, not the test suite
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

void check(const Case& c) {
    Scratch dir;
    for (const std::string& d : c.dirs) dir.mkdir(d);
    dir.put_all(c.before);
    const Result r = run(dir, c.program, c.args);
    EXPECT_EQ(show(r.out), show(c.out)) << "standard output of " << c.name;
    EXPECT_EQ(r.status, c.status) << "exit status of " << c.name;
    if (!wrapped()) {
        EXPECT_EQ(r.err, "") << "standard error of " << c.name;
    }
    const Files got = dir.files();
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

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

std::string case_name(const Case& c) {
    return c.name;
}

}  // namespace th
