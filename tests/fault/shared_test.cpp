// A directory shared with other runs and other people: a link planted at a
// name the program writes is never followed, a named pipe in a file's place
// never makes it wait, two runs at once never hand one file's text to
// another, text is never readable by more people than its input while it is
// written, a report that cannot be written is no success, and another user
// of the directory can neither take over a replaced file nor lose its group.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fault/fault.h"
#include "fault/programs.h"
#include "harness.h"

namespace {

using fault::contains;
using fault::listed;
using fault::Row;

std::string skip_reason(const Row& row) {
    if (th::wrapped()) return "links, pipes and permission bits are host file system matters";
    if (!fault::program_built(row.program)) return row.program + " is not built";
    return "";
}

struct Clean {
    th::Result result;
    th::Files files;
};

Clean clean_run(const Row& row) {
    th::Scratch dir;
    fault::lay_out(dir, row);
    Clean c;
    c.result = th::run(dir, row.program, row.args);
    c.files = dir.files();
    return c;
}

// Every name the program writes: its work file, and what a clean run leaves
// that was not there before, or adds to.
std::vector<std::string> written_names(const Row& row, const Clean& clean) {
    std::set<std::string> names(row.prefix_kept.begin(), row.prefix_kept.end());
    if (!row.work.empty()) names.insert(row.work);
    for (const auto& [name, bytes] : clean.files)
        if (row.before.count(name) == 0) names.insert(name);
    return {names.begin(), names.end()};
}

// What must hold of a run with something odd standing at `name` in place of
// a file: it ended by itself; the user's other texts are where they belong;
// a success left what a clean run leaves (without that file, for a file the
// program may treat as missing); a failure said so.
void expect_sound(const Row& row, const std::string& name, const th::Result& r, th::Files files,
                  const std::string& what) {
    const std::string where = row.name + ", " + what + " at " + name;
    EXPECT_LT(r.status, 128) << where << ": the run did not end by itself";
    for (const fault::UserFile& u : row.user) {
        if (u.name == name) continue;
        EXPECT_TRUE(fault::text_kept(u, row.before.at(u.name), files))
            << where << ": the text of " << u.name << " is lost";
    }
    if (r.status != 0) {
        EXPECT_NE(r.out, "") << where << ": failed in silence";
        return;
    }
    Row without = row;
    if (listed(row.unopened_as_missing, name)) without.before.erase(name);
    th::Files want = clean_run(without).files;
    if (row.before.count(name) > 0) {  // what stands there now is no file of the row
        want.erase(name);
        files.erase(name);
    }
    EXPECT_EQ(files, want) << where << ": succeeded with another result than a clean run";
}

class SharedDirectory : public testing::TestWithParam<Row> {};

// A link at any name the program writes, to a file outside or to nothing.
TEST_P(SharedDirectory, PlantedLinksAreNeverFollowed) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Clean clean = clean_run(row);
    th::Scratch outside;
    for (const std::string& name : written_names(row, clean)) {
        for (const bool dangling : {false, true}) {
            outside.put("secret.txt", "someone else's text\r\n");
            ::unlink(outside.at("none.txt").c_str());
            th::Scratch dir;
            fault::lay_out(dir, row);
            th::Files before = row.before;
            if (before.erase(name) > 0) ::unlink(dir.at(name).c_str());
            const std::string target = outside.at(dangling ? "none.txt" : "secret.txt");
            ASSERT_EQ(::symlink(target.c_str(), dir.at(name).c_str()), 0);
            const th::Result r = th::run(dir, row.program, row.args);
            EXPECT_EQ(outside.files(), (th::Files{{"secret.txt", "someone else's text\r\n"}}))
                << row.name << ": the link at " << name << " was followed";
            expect_sound(row, name, r, dir.files(), "a link");
        }
    }
}

// A named pipe at any name the program reads or writes: refused or removed,
// never waited for.
TEST_P(SharedDirectory, NamedPipesNeverBlock) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Clean clean = clean_run(row);
    std::vector<std::string> names = written_names(row, clean);
    for (const auto& [name, bytes] : row.before)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    for (const std::string& name : names) {
        th::Scratch dir;
        fault::lay_out(dir, row);
        Row with_pipe = row;
        if (with_pipe.before.erase(name) > 0) ::unlink(dir.at(name).c_str());
        ASSERT_EQ(::mkfifo(dir.at(name).c_str(), 0600), 0);
        const th::Result r = th::start(dir, row.program, row.args, {{}, {}, 10}).finish();
        const th::Files files = dir.files();
        const bool input = listed(row.args, name);
        if (input) {
            // The text to work on is a pipe: refused, nothing changed.
            EXPECT_EQ(r.status, 1) << row.name << ": a pipe as " << name;
            EXPECT_EQ(files, with_pipe.before) << row.name << ": a pipe as " << name;
            EXPECT_NE(r.out, "") << row.name << ": a pipe as " << name << " refused in silence";
        } else {
            expect_sound(row, name, r, files, "a pipe");
        }
    }
}

// Standard output full: the work is done, and the run says it failed.
// Standard output closed: no file takes its place.
TEST_P(SharedDirectory, TheReportCounts) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Clean clean = clean_run(row);
    for (const auto out : {th::Options::Out::full, th::Options::Out::closed}) {
        const bool full = out == th::Options::Out::full;
        th::Scratch dir;
        fault::lay_out(dir, row);
        const th::Result r = th::start(dir, row.program, row.args, {{}, out}).finish();
        EXPECT_EQ(dir.files(), clean.files) << row.name << (full ? ", output full" : ", closed");
        // A run that prints nothing has no report to lose.
        const int want = full && !clean.result.out.empty() ? 1 : clean.result.status;
        EXPECT_EQ(r.status, want) << row.name << (full ? ", output full" : ", output closed");
    }
}

// A group to give the input, other than the one this user's new files get;
// -1 when there is none.
gid_t other_group() {
    if (::geteuid() == 0) return 4322;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<std::size_t>(i)] != ::getegid())
            return groups[static_cast<std::size_t>(i)];
    return static_cast<gid_t>(-1);
}

// With a private input, no file that holds its text is readable by others,
// at any moment of the run: killed at each of its file calls in turn. With
// an input of 0640 in another group than the user's, no file is readable by
// the user's group either, also where the directory is of the input's group
// (without the set-group-ID bit, new files take the user's group).
TEST_P(SharedDirectory, PrivateTextStaysPrivateDuringTheRun) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    if (!fault::unavailable().empty()) GTEST_SKIP() << fault::unavailable();
    // gather collects every file into one it adds to; datenote's file is
    // empty.
    if (row.program == "gather" || row.program == "datenote")
        GTEST_SKIP() << row.program << " makes no file of one input's text";
    const mode_t mask = ::umask(022);
    th::Scratch probe;
    probe.put_all(row.before);
    const long calls = fault::run(probe, row.program, row.args, fault::Injection{}).counted();
    const gid_t group = other_group();
    for (const auto& [mode, dir_in_group] :
         {std::pair<mode_t, bool>{0600, false}, {0640, false}, {0640, true}}) {
        if (mode == 0640 && group == static_cast<gid_t>(-1)) {
            std::cout << "no other group to give the input: mode 0640 not tried\n";
            continue;
        }
        for (long at = 1; at <= calls + 1; ++at) {
            th::Scratch dir;
            fault::lay_out(dir, row);
            if (dir_in_group) {
                ASSERT_EQ(::chown(dir.path().c_str(), static_cast<uid_t>(-1), group), 0);
            }
            for (const auto& [name, bytes] : row.before) {
                ::chmod(dir.at(name).c_str(), mode);
                if (mode == 0640) {
                    ASSERT_EQ(::chown(dir.at(name).c_str(), static_cast<uid_t>(-1), group), 0);
                }
            }
            fault::run(dir, row.program, row.args, {at <= calls ? at : 0, "kill"});
            for (const auto& [name, bytes] : dir.files()) {
                if (name == "tocstart.bat") continue;  // it holds only the input's name
                const th::Entry st = th::entry_of(dir.at(name));
                const bool private_to_group =
                    (st.mode & 007) == 0 && ((st.mode & 070) == 0 || st.group == group);
                EXPECT_TRUE(private_to_group)
                    << row.name << ", input of mode " << std::oct << mode << std::dec
                    << (dir_in_group ? " in a directory of its group" : "") << ", killed at call "
                    << at << ": " << name << " is readable by others (mode " << std::oct
                    << (st.mode & 0777) << std::dec << ", group " << st.group << ")";
            }
        }
    }
    ::umask(mask);
}

INSTANTIATE_TEST_SUITE_P(Programs, SharedDirectory, testing::ValuesIn(fault::rows()),
                         [](const auto& i) { return i.param.name; });

// ---- other users of the directory ----

// Throwaway users for one test: a group "proj", and users a and b, each with
// a group of its own and a member of proj. Made with groupadd and useradd,
// removed again at the end; none where they cannot be made (not root).
class Users {
public:
    struct User {
        std::string name;
        uid_t uid = 0;
        gid_t gid = 0;
    };

    Users() {
        if (::geteuid() != 0) {
            why_ = "only root can make throwaway users";
            return;
        }
        const std::string tag = "tsr" + std::to_string(::getpid());
        proj_name_ = tag + "p";
        if (!quiet("groupadd " + proj_name_)) {
            why_ = "groupadd failed";
            return;
        }
        made_group_ = true;
        for (User* u : {&a, &b}) {
            u->name = tag + (u == &a ? "a" : "b");
            if (!quiet("useradd -M -U -s /usr/sbin/nologin -G " + proj_name_ + " " + u->name)) {
                why_ = "useradd failed";
                return;
            }
            made_.push_back(u->name);
            const passwd* pw = ::getpwnam(u->name.c_str());
            if (pw == nullptr) {
                why_ = "the new user is not found";
                return;
            }
            u->uid = pw->pw_uid;
            u->gid = pw->pw_gid;
        }
        const group* gr = ::getgrnam(proj_name_.c_str());
        if (gr == nullptr) {
            why_ = "the new group is not found";
            return;
        }
        proj = gr->gr_gid;
    }
    ~Users() {
        for (const std::string& name : made_) {
            quiet("userdel " + name);
            quiet("groupdel " + name);  // where userdel left the user's group
        }
        if (made_group_) quiet("groupdel " + proj_name_);
    }
    Users(const Users&) = delete;
    Users& operator=(const Users&) = delete;

    // Empty when the users are there, else why not.
    const std::string& unavailable() const { return why_; }

    User a, b;
    gid_t proj = 0;

private:
    static bool quiet(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::string why_, proj_name_;
    bool made_group_ = false;
    std::vector<std::string> made_;
};

// Becomes the user, in its own group and proj; false when it cannot.
bool become(const Users::User& u, gid_t proj) {
    const gid_t groups[] = {u.gid, proj};
    return ::setgroups(2, groups) == 0 && ::setgid(u.gid) == 0 && ::setuid(u.uid) == 0;
}

// Does what act does in a process of the user's own; its exit status.
int as_user(const Users::User& u, gid_t proj, const std::function<bool()>& act) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(become(u, proj) && act() ? 0 : 1);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs program in dir as the user; what it printed and its exit status.
th::Result run_as(const Users::User& u, gid_t proj, const th::Scratch& dir,
                  const std::string& program, const std::vector<std::string>& args) {
    th::Scratch io;
    const std::string out = io.at("out");
    const std::string path = th::program_for_others(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int in = ::open("/dev/null", O_RDONLY);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || fd < 0 || ::dup2(in, 0) < 0 || ::dup2(fd, 1) < 0 ||
            ::chdir(dir.path().c_str()) != 0 || !become(u, proj))
            ::_exit(126);
        ::umask(022);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    th::Result r;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = th::read_file(out);
    return r;
}

// A directory of group proj that its members may change (mode 02770 or
// 0770), whose files stay as the test made them.
void make_group_directory(const th::Scratch& dir, gid_t proj, mode_t mode) {
    ASSERT_EQ(::chown(dir.path().c_str(), 0, proj), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
}

std::string skip_for_users(const std::string& program, const Users& users) {
    if (th::wrapped()) return "other users are a host matter";
    if (!fault::program_built(program)) return program + " is not built";
    if (!users.unavailable().empty()) return users.unavailable();
    for (const Users::User* u : {&users.a, &users.b}) {
        const std::string why = th::unreachable_by(program, u->uid, u->gid);
        if (!why.empty()) return why;
    }
    return "";
}

// A program that replaces its input, on root's private text.
struct Replacing {
    std::string program;
    std::vector<std::string> args;
    th::Files before;  // memo.txt, root's private text, among them
};

const std::string secret = th::crlf("~~Contents\nroot's secret\n~\nroot's secret text AL\nPHA\n");

const std::vector<Replacing> replacing = {
    {"mendword", {"memo.txt", "ALPHA"}, {{"memo.txt", secret}}},
    {"unpage", {"memo.txt"}, {{"memo.txt", secret}}},
    {"tocjoin", {"memo.txt"}, {{"memo.txt", secret}, {"contents.txt", th::crlf("~~C\n~\n")}}},
    {"tocpull", {"memo.txt"}, {{"memo.txt", secret}}},
};

void PrintTo(const Replacing& r, std::ostream* os) {
    *os << r.program;
}

class OtherUsers : public testing::TestWithParam<Replacing> {};

// In a group directory, a member renames root's private input away while
// the run reads it and plants a link to a file of their own, readable by
// all: the run stops before any move, and none of root's text becomes the
// member's or readable by anyone else.
TEST_P(OtherUsers, InputSwappedDuringTheRunIsNotReplaced) {
    const Replacing& row = GetParam();
    const Users users;
    const std::string why = skip_for_users(row.program, users);
    if (!why.empty()) GTEST_SKIP() << why;
    if (!fault::unavailable().empty()) GTEST_SKIP() << fault::unavailable();
    const long at = fault::first_call(row.before, row.program, row.args, "read memo.txt ");
    ASSERT_GT(at, 0) << "a clean run does not read memo.txt";
    th::Scratch dir(th::others_dir()), io;
    make_group_directory(dir, users.proj, 02770);
    dir.put_all(row.before);
    for (const auto& [name, bytes] : row.before) ::chmod(dir.at(name).c_str(), 0600);
    const std::string pause = io.at("pause");
    th::Running run =
        th::start(dir, row.program, row.args,
                  {{std::string("LD_PRELOAD=") + TESSARET_FAULT_LIB,
                    "TESSARET_FAULT_AT=" + std::to_string(at), "TESSARET_FAULT_MODE=pause",
                    "TESSARET_FAULT_PAUSE=" + pause,
                    // A sanitizer build wants its runtime first; ours comes before it.
                    "ASAN_OPTIONS=verify_asan_link_order=0"}});
    // The run has opened its input and waits before its first read.
    for (int tick = 0; tick < 60000 && ::access(pause.c_str(), F_OK) != 0; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::access(pause.c_str(), F_OK), 0) << "the run never reached its first read";
    const int swapped = as_user(users.b, users.proj, [&dir] {
        const std::string mine = dir.at("mine.txt");
        const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::write(fd, "b's\r\n", 5) == 5 &&
               ::close(fd) == 0 &&
               ::rename(dir.at("memo.txt").c_str(), dir.at("moved.txt").c_str()) == 0 &&
               ::symlink("mine.txt", dir.at("memo.txt").c_str()) == 0;
    });
    ::unlink(pause.c_str());
    const th::Result r = run.finish();
    ASSERT_EQ(swapped, 0) << "the member could not swap the input";
    const std::string changed = "Cannot Back up memo.txt: it is not the file that was read.\n";
    EXPECT_EQ(r.status, 1) << th::show(r.out);
    EXPECT_GE(r.out.size(), changed.size());
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), changed.size())), changed)
        << th::show(r.out);
    EXPECT_TRUE(th::entry_of(dir.at("memo.txt")).link) << "the planted link was moved";
    EXPECT_EQ(dir.get("moved.txt"), secret);
    EXPECT_EQ(dir.get("mine.txt"), "b's\r\n");
    for (const auto& [name, bytes] : dir.files()) {
        if (bytes.find("root's secret") == std::string::npos) continue;
        const th::Entry st = th::entry_of(dir.at(name));
        EXPECT_EQ(st.owner, 0u) << name << " holds root's text";
        EXPECT_EQ(st.mode & 077, 0u) << name << " holds root's text";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, OtherUsers, testing::ValuesIn(replacing),
                         [](const auto& i) { return i.param.program; });

// The input's directory held by the run, as the program reaches it.
struct InSub {
    std::string program;
    std::vector<std::string> args;
};

void PrintTo(const InSub& r, std::ostream* os) {
    *os << r.program;
}

const InSub in_sub[] = {
    {"mendword", {"sub/memo.txt", "ALPHA"}},
    {"unpage", {"sub/memo.txt"}},
    {"tocjoin", {"sub/memo.txt"}},
};

class HeldDirectorySwapped : public testing::TestWithParam<InSub> {};

// A member renames the input's directory away while the run is between its
// checks and its moves, and plants a link of that name to a directory of
// their own: every move goes through the directory the run holds, so root's
// text and its backup stay together there, and the member's directory is
// untouched.
TEST_P(HeldDirectorySwapped, MovesStayInTheDirectoryRead) {
    const InSub& row = GetParam();
    const Users users;
    const std::string why = skip_for_users(row.program, users);
    if (!why.empty()) GTEST_SKIP() << why;
    if (!fault::unavailable().empty()) GTEST_SKIP() << fault::unavailable();
    const th::Files before = {{"sub/memo.txt", secret}};
    const long at =
        fault::first_call(before, row.program, row.args, "rename sub/memo.txt sub/memo.bak");
    ASSERT_GT(at, 0) << "a clean run does not move sub/memo.txt";
    th::Scratch dir, io;
    make_group_directory(dir, users.proj, 02770);
    dir.mkdir("sub");
    dir.put_all(before);
    ::chmod(dir.at("sub/memo.txt").c_str(), 0600);
    const std::string pause = io.at("pause");
    th::Running run =
        th::start(dir, row.program, row.args,
                  {{std::string("LD_PRELOAD=") + TESSARET_FAULT_LIB,
                    "TESSARET_FAULT_AT=" + std::to_string(at), "TESSARET_FAULT_MODE=pause",
                    "TESSARET_FAULT_PAUSE=" + pause, "ASAN_OPTIONS=verify_asan_link_order=0"}});
    for (int tick = 0; tick < 60000 && ::access(pause.c_str(), F_OK) != 0; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::access(pause.c_str(), F_OK), 0) << "the run never reached its first move";
    const int swapped = as_user(users.b, users.proj, [&dir] {
        const std::string mine = dir.at("theirs");
        if (::mkdir(mine.c_str(), 0777) != 0) return false;
        const int fd = ::open((mine + "/memo.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && ::write(fd, "b's\r\n", 5) == 5 && ::close(fd) == 0 &&
               ::rename(dir.at("sub").c_str(), dir.at("sub2").c_str()) == 0 &&
               ::symlink("theirs", dir.at("sub").c_str()) == 0;
    });
    ::unlink(pause.c_str());
    const th::Result r = run.finish();
    ASSERT_EQ(swapped, 0) << "the member could not swap the directory";
    EXPECT_EQ(r.status, 0) << th::show(r.out);
    const th::Files after = dir.files();
    EXPECT_EQ(after.count("theirs/memo.bak"), 0u) << "the backup went into the member's directory";
    EXPECT_EQ(dir.get("theirs/memo.txt"), "b's\r\n");
    EXPECT_EQ(dir.get("sub2/memo.bak"), secret) << "the text read is not the backup beside it";
    EXPECT_TRUE(dir.has("sub2/memo.txt")) << "the new text is not where the old one was";
    for (const auto& [name, bytes] : after) {
        if (bytes.find("root's secret") == std::string::npos) continue;
        EXPECT_EQ(name.compare(0, 5, "sub2/"), 0) << name << " holds root's text";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HeldDirectorySwapped, testing::ValuesIn(in_sub),
                         [](const auto& i) { return i.param.program; });

// Who owns a file, and who runs a program on it.
enum class Who { root, a, b };

// A file of a's (or root's) in a directory of group proj (0770), replaced
// by a run of another user or root.
struct Regroup {
    std::string name;
    std::string program;
    Who owner;
    bool own_group;  // the file is in its owner's own group, not proj
    mode_t mode;
    Who runner;
    // After the run: the new file's owner, and whether it is in proj (else
    // in the runner's own group) and its mode; the report says the group
    // was not kept.
    Who new_owner;
    bool in_proj;
    mode_t new_mode;
    bool dropped;
};

void PrintTo(const Regroup& r, std::ostream* os) {
    *os << r.name;
}

const Regroup regroups[] = {
    // A member of the group keeps it, though not the owner.
    {"member_keeps_the_group", "mendword", Who::a, false, 0660, Who::b, Who::b, true, 0660, false},
    {"member_keeps_the_group_unpage", "unpage", Who::a, false, 0640, Who::b, Who::b, true, 0640,
     false},
    // A group the runner is not in: the new file grants its group nothing.
    {"group_not_the_runners", "mendword", Who::a, true, 0664, Who::b, Who::b, false, 0604, true},
    {"group_not_the_runners_unpage", "unpage", Who::a, true, 0674, Who::b, Who::b, false, 0604,
     true},
    // Nothing to grant: nothing to say.
    {"group_not_the_runners_grants_nothing", "mendword", Who::a, true, 0604, Who::b, Who::b, false,
     0604, false},
    // Root keeps both.
    {"root_keeps_owner_and_group", "mendword", Who::a, false, 0640, Who::root, Who::a, true, 0640,
     false},
    {"root_keeps_a_group_of_its_own", "unpage", Who::a, true, 0660, Who::root, Who::a, false, 0660,
     false},
};

class OtherUsersGroup : public testing::TestWithParam<Regroup> {};

// The file's group stays where it can; where it cannot, no other group is
// granted what the file granted its own, and the report says so.
TEST_P(OtherUsersGroup, GroupKeptOrNothingGrantedToAnother) {
    const Regroup& c = GetParam();
    const Users users;
    const std::string why = skip_for_users(c.program, users);
    if (!why.empty()) GTEST_SKIP() << why;
    const auto uid = [&](Who w) {
        return w == Who::a ? users.a.uid : w == Who::b ? users.b.uid : 0;
    };
    const auto own_gid = [&](Who w) {
        return w == Who::a ? users.a.gid : w == Who::b ? users.b.gid : 0;
    };
    th::Scratch dir(th::others_dir());
    make_group_directory(dir, users.proj, 0770);
    const std::string text = th::crlf("text\n");
    dir.put("memo.txt", text);
    const std::string memo = dir.at("memo.txt");
    ASSERT_EQ(::chown(memo.c_str(), uid(c.owner), c.own_group ? own_gid(c.owner) : users.proj), 0);
    ASSERT_EQ(::chmod(memo.c_str(), c.mode), 0);
    const th::Entry before = th::entry_of(memo);
    const std::vector<std::string> args = c.program == "mendword"
                                              ? std::vector<std::string>{"memo.txt", "KW"}
                                              : std::vector<std::string>{"memo.txt"};
    const th::Result r = c.runner == Who::root ? th::run(dir, c.program, args)
                                               : run_as(c.runner == Who::a ? users.a : users.b,
                                                        users.proj, dir, c.program, args);
    const std::string report =
        "Backup Succeeded.\n\nOld file memo.bak\nNew file memo.txt\n" +
        std::string(c.dropped ? "Cannot keep the group of memo.txt: its group permission bits "
                                "are cleared.\n"
                              : "");
    const std::string out =
        c.program == "mendword" ? "memo.txt KW\n" + report + "Process succeeded.\n" : report;
    EXPECT_EQ(th::show(r.out), th::show(out));
    EXPECT_EQ(r.status, 0);
    const th::Entry now = th::entry_of(memo);
    EXPECT_EQ(now.owner, uid(c.new_owner));
    EXPECT_EQ(now.group, c.in_proj ? users.proj : own_gid(c.new_owner));
    EXPECT_EQ(now.mode, c.new_mode) << std::oct << now.mode;
    const th::Entry bak = th::entry_of(dir.at("memo.bak"));
    EXPECT_TRUE(bak.owner == before.owner && bak.group == before.group && bak.mode == before.mode)
        << "the backup is the input as it was";
    EXPECT_EQ(dir.get("memo.bak"), text);
}

INSTANTIATE_TEST_SUITE_P(Programs, OtherUsersGroup, testing::ValuesIn(regroups),
                         [](const auto& i) { return i.param.name; });

// ---- two runs at once ----

struct Pair {
    std::string name;
    std::string first;
    std::vector<std::string> first_args;
    std::string second;
    std::vector<std::string> second_args;
    th::Files before;
};

void PrintTo(const Pair& p, std::ostream* os) {
    *os << p.name;
}

// Lines enough that a run takes a while, some with a keyword cut in two.
std::string big_text(char letter) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::string(60, letter) + (i % 100 == 0 ? "AL\nPHA" : "") + "\n";
    return th::crlf(text);
}

std::string pages(char letter) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::string(40, letter) + "\n" + (i % 50 ? "" : "001:\n");
    return th::crlf(text);
}

std::string with_block(char letter) {
    return th::crlf(std::string("~~Contents ") + letter + "\nchapter\n~~~~\n") + big_text(letter);
}

const std::vector<Pair> pairs = {
    {"mendword_twice",
     "mendword",
     {"a.txt", "ALPHA"},
     "mendword",
     {"b.txt", "ALPHA"},
     {{"a.txt", big_text('a')}, {"b.txt", big_text('b')}}},
    {"mendword_and_unpage_on_one_file",
     "mendword",
     {"a.txt", "ALPHA"},
     "unpage",
     {"a.txt"},
     {{"a.txt", pages('a') + big_text('a')}}},
    {"unpage_twice",
     "unpage",
     {"a.txt"},
     "unpage",
     {"b.txt"},
     {{"a.txt", pages('a')}, {"b.txt", pages('b')}}},
    {"cleave_twice",
     "cleave",
     {"a.txt", "ALPHA"},
     "cleave",
     {"b.txt", "ALPHA"},
     {{"a.txt", big_text('a')}, {"b.txt", big_text('b')}}},
    {"tocjoin_twice",
     "tocjoin",
     {"a.txt"},
     "tocjoin",
     {"b.txt"},
     {{"a.txt", big_text('a')},
      {"b.txt", big_text('b')},
      {"contents.txt", th::crlf("~~Contents\nmine\n~\n")}}},
    {"tocpull_twice",
     "tocpull",
     {"a.txt"},
     "tocpull",
     {"b.txt"},
     {{"a.txt", with_block('a')}, {"b.txt", with_block('b')}}},
    {"tocpull_and_tocjoin",
     "tocpull",
     {"a.txt"},
     "tocjoin",
     {"b.txt"},
     {{"a.txt", with_block('a')}, {"b.txt", big_text('b')}}},
    {"rejoin_and_reviver",
     "rejoin",
     {"1"},
     "reviver",
     {"a.bak"},
     {{"0.txt", big_text('z')}, {"1.txt", big_text('o')}, {"a.bak", big_text('a')}}},
    {"gather_twice",
     "gather",
     {},
     "gather",
     {},
     {{"a.txt", big_text('a')}, {"b.txt", big_text('b')}}},
};

struct Serial {
    th::Result first, second;
    th::Files files;
};

Serial one_after_the_other(const Pair& p, bool first_first) {
    th::Scratch dir;
    dir.put_all(p.before);
    Serial s;
    if (first_first) {
        s.first = th::run(dir, p.first, p.first_args);
        s.second = th::run(dir, p.second, p.second_args);
    } else {
        s.second = th::run(dir, p.second, p.second_args);
        s.first = th::run(dir, p.first, p.first_args);
    }
    s.files = dir.files();
    return s;
}

class TwoRuns : public testing::TestWithParam<Pair> {};

const std::string waiting_here = "Waiting for the current directory, which another run is using.\n";

// A run's report less the line that says it had to wait for the other.
std::string without_waiting(std::string out) {
    const std::size_t at = out.find(waiting_here);
    if (at != std::string::npos) out.erase(at, waiting_here.size());
    return out;
}

// Started at many offsets from each other, the two runs end as if one had
// run after the other: each file holds its own result or its old text,
// never another file's, and each run reports what it did.
TEST_P(TwoRuns, AtOnceEndAsOneAfterTheOther) {
    const Pair& p = GetParam();
    if (th::wrapped()) GTEST_SKIP() << "two processes at once are started by the host";
    const Serial orders[] = {one_after_the_other(p, true), one_after_the_other(p, false)};
    for (const unsigned delay_us :
         {0u, 200u, 500u, 1000u, 2000u, 3000u, 5000u, 8000u, 12000u, 20000u, 30000u}) {
        th::Scratch dir;
        dir.put_all(p.before);
        th::Running first = th::start(dir, p.first, p.first_args);
        ::usleep(delay_us);
        th::Running second = th::start(dir, p.second, p.second_args);
        th::Result a = first.finish(), b = second.finish();
        a.out = without_waiting(a.out);
        b.out = without_waiting(b.out);
        const th::Files files = dir.files();
        const bool as_serial =
            std::any_of(std::begin(orders), std::end(orders), [&](const Serial& s) {
                return s.files == files && s.first.out == a.out && s.first.status == a.status &&
                       s.second.out == b.out && s.second.status == b.status;
            });
        EXPECT_TRUE(as_serial) << p.name << ", second started " << delay_us
                               << " us after the first: no order of the two gives this.\nfirst: "
                               << a.status << " " << th::show(a.out.substr(0, 300))
                               << "\nsecond: " << b.status << " " << th::show(b.out.substr(0, 300));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, TwoRuns, testing::ValuesIn(pairs),
                         [](const auto& i) { return i.param.name; });

// ---- other users of the directory ----

// Whose a planted link is, and whose the directory: the user running, its
// owner, or someone else.
enum class LinkOwner { runner, owner, other };

struct PlantedLink {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    th::Files before;
    std::string link;  // the name the program chooses, a link to their_text
    LinkOwner link_owner;
    bool dir_of_another;  // the directory is another user's
    // A followed link reads their_text; a refused one is named.
    std::string out;
    int status;
    th::Files after;  // besides the link itself
};

void PrintTo(const PlantedLink& p, std::ostream* os) {
    *os << p.name;
}

const std::string their_text = "someone else's text\r\n";
constexpr uid_t other_uid = 4321, owner_uid = 4322;

std::vector<PlantedLink> planted_links() {
    const std::string refused_0 = "Cannot use 0.txt: it is a link of another user.\n";
    const std::string refused_leak = "Cannot use LEAK.TXT: it is a link of another user.\n";
    const th::Files a = {{"a.txt", th::crlf("alpha\n")}};
    const std::string a_block = "=====A.TXT===========\r\n" + th::crlf("alpha\n");
    const th::Files joined = {{"output.txt", "==0.txt=====\r\n" + their_text}};
    const th::Files collected = {
        {"a.txt", th::crlf("alpha\n")},
        {"sumtxt.txt", a_block + "=====LEAK.TXT===========\r\n" + their_text}};
    const th::Files left_out = {{"a.txt", th::crlf("alpha\n")}, {"sumtxt.txt", a_block}};
    const std::string both = "A.TXT Combined to Sumtxt.txt.\nLEAK.TXT Combined to Sumtxt.txt.\n";
    return {
        {"rejoin_link_of_another_user",
         "rejoin",
         {"0"},
         {},
         "0.txt",
         LinkOwner::other,
         false,
         refused_0,
         1,
         {{"output.txt", ""}}},
        {"rejoin_link_of_another_user_in_their_directory",
         "rejoin",
         {"0"},
         {},
         "0.txt",
         LinkOwner::other,
         true,
         refused_0,
         1,
         {{"output.txt", ""}}},
        {"rejoin_own_link", "rejoin", {"0"}, {}, "0.txt", LinkOwner::runner, false, "", 0, joined},
        {"rejoin_link_of_the_directory_owner",
         "rejoin",
         {"0"},
         {},
         "0.txt",
         LinkOwner::owner,
         true,
         "",
         0,
         joined},
        {"gather_link_of_another_user",
         "gather",
         {},
         a,
         "leak.txt",
         LinkOwner::other,
         false,
         "A.TXT Combined to Sumtxt.txt.\n" + refused_leak,
         1,
         left_out},
        {"tocjoin_contents_link_of_another_user",
         "tocjoin",
         {"memo.txt"},
         {{"memo.txt", th::crlf("memo\n")}},
         "contents.txt",
         LinkOwner::other,
         false,
         "Cannot use contents.txt: it is a link of another user.\n",
         1,
         {{"memo.txt", th::crlf("memo\n")}}},
        {"gather_own_link",
         "gather",
         {},
         a,
         "leak.txt",
         LinkOwner::runner,
         false,
         both,
         0,
         collected},
        {"gather_link_of_the_directory_owner",
         "gather",
         {},
         a,
         "leak.txt",
         LinkOwner::owner,
         true,
         both,
         0,
         collected},
    };
}

class ChosenNames : public testing::TestWithParam<PlantedLink> {};

// A name the program chose is read through a link only when the user running
// or the directory's owner made the link; another user's link is refused
// and named, and the their_text it points to reaches no file.
TEST_P(ChosenNames, FollowNoLinkOfAnotherUser) {
    const PlantedLink& p = GetParam();
    if (th::wrapped()) GTEST_SKIP() << "owners of links are a host file system matter";
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    if (!fault::program_built(p.program)) GTEST_SKIP() << p.program << " is not built";
    th::Scratch outside, dir;
    outside.put("their_text.txt", their_text);
    dir.put_all(p.before);
    const uid_t link_uid = p.link_owner == LinkOwner::runner  ? ::geteuid()
                           : p.link_owner == LinkOwner::owner ? owner_uid
                                                              : other_uid;
    ASSERT_EQ(::symlink(outside.at("their_text.txt").c_str(), dir.at(p.link).c_str()), 0);
    ASSERT_EQ(::lchown(dir.at(p.link).c_str(), link_uid, link_uid), 0);
    if (p.dir_of_another) {
        ASSERT_EQ(::chown(dir.path().c_str(), owner_uid, owner_uid), 0);
    }
    const th::Result r = th::run(dir, p.program, p.args);
    EXPECT_EQ(th::show(r.out), th::show(p.out)) << p.name;
    EXPECT_EQ(r.status, p.status) << p.name;
    EXPECT_EQ(dir.files(), p.after) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Links, ChosenNames, testing::ValuesIn(planted_links()),
                         [](const auto& i) { return i.param.name; });

// LinkOwner may read a file: owner, group, permission bits.
struct Readers {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

struct Collected {
    std::string name;
    Readers sum, note;
    bool added;
};

void PrintTo(const Collected& c, std::ostream* os) {
    *os << c.name;
}

constexpr gid_t project = 4400, personal = 4401;

const std::vector<Collected> collected_cases = {
    // Another user's sumtxt.txt that anyone may read takes in no private note.
    {"others_may_read_the_collection", {other_uid, other_uid, 0666}, {0, 0, 0600}, false},
    {"collection_of_the_same_owner_readable_by_all", {0, 0, 0644}, {0, 0, 0600}, false},
    {"collection_readable_by_all_note_of_its_group", {0, 0, 0644}, {0, 0, 0640}, false},
    {"private_collection_of_the_same_owner", {0, 0, 0600}, {0, 0, 0600}, true},
    // A project group: what the group may read goes to a collection the
    // same group may read; a note of another group does not.
    {"same_group_on_both", {0, project, 0660}, {owner_uid, project, 0640}, true},
    // Its owner, no member of its group, may make it its own alone.
    {"owner_outside_the_group", {other_uid, project, 0660}, {owner_uid, project, 0640}, false},
    {"note_of_another_group", {other_uid, project, 0660}, {owner_uid, personal, 0640}, false},
    // The collection's owner may not read another owner's private note.
    {"private_note_of_another_owner",
     {other_uid, other_uid, 0600},
     {owner_uid, owner_uid, 0600},
     false},
    {"note_anyone_may_read", {other_uid, other_uid, 0666}, {owner_uid, owner_uid, 0644}, true},
};

class WhoMayRead : public testing::TestWithParam<Collected> {};

// gather adds a note to sumtxt.txt only where everyone who may read
// sumtxt.txt may read the note as well; another note is left out and named,
// and the run ends with status 1.
TEST_P(WhoMayRead, GatherWidensNoText) {
    const Collected& c = GetParam();
    if (th::wrapped()) GTEST_SKIP() << "owners and permission bits are host file system matters";
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
    if (!fault::program_built("gather")) GTEST_SKIP() << "gather is not built";
    th::Scratch dir;
    const std::string earlier = th::crlf("=====OLD.TXT===========\nearlier\n");
    const std::string note = th::crlf("private\n");
    dir.put("sumtxt.txt", earlier);
    dir.put("note.txt", note);
    for (const auto& [name, who] :
         {std::pair{"sumtxt.txt", c.sum}, std::pair{"note.txt", c.note}}) {
        ASSERT_EQ(::chown(dir.at(name).c_str(), who.owner, who.group), 0);
        ASSERT_EQ(::chmod(dir.at(name).c_str(), who.mode), 0);
    }
    const th::Result r = th::run(dir, "gather", {});
    const std::string added = "=====NOTE.TXT===========\r\n" + note;
    EXPECT_EQ(r.status, c.added ? 0 : 1) << c.name;
    EXPECT_EQ(r.out, c.added ? "NOTE.TXT Combined to Sumtxt.txt.\n"
                             : "NOTE.TXT left out: Sumtxt.txt can be read by some who cannot "
                               "read it.\n")
        << c.name;
    EXPECT_EQ(dir.get("sumtxt.txt"), earlier + (c.added ? added : "")) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Collections, WhoMayRead, testing::ValuesIn(collected_cases),
                         [](const auto& i) { return i.param.name; });

// ---- a directory another process holds ----

// Holds the flock of a directory, as any process that may read it can; the
// runs it starts do not inherit it.
class HeldDirectory {
public:
    explicit HeldDirectory(const std::string& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;
    ~HeldDirectory() { release(); }
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool held_ = false;
};

struct Waiter {
    std::string program;
    std::vector<std::string> args;
    th::Files before;
    // The directory another process holds, below the current one; empty: the
    // current one.
    std::string held = "";
};

std::string waiter_name(const Waiter& w) {
    return w.program + (w.held.empty() ? "" : "_in_" + w.held);
}

void PrintTo(const Waiter& w, std::ostream* os) {
    *os << waiter_name(w);
}

// Lays out the waiter's files in dir, the held directory first.
void lay_out(const th::Scratch& dir, const Waiter& w) {
    if (!w.held.empty()) dir.mkdir(w.held);
    dir.put_all(w.before);
}

std::string held_path(const th::Scratch& dir, const Waiter& w) {
    return w.held.empty() ? dir.path() : dir.at(w.held);
}

std::string directory_named(const Waiter& w) {
    return w.held.empty() ? "the current directory" : "the directory " + w.held + "/";
}

// The line of a run that waits for the held directory.
std::string waiting_line(const Waiter& w) {
    return "Waiting for " + directory_named(w) + ", which another run is using.\n";
}

// Every program that locks its directory, on a text it changes.
const std::vector<Waiter> waiters = {
    {"mendword", {"memo.txt", "ALPHA"}, {{"memo.txt", th::crlf("a AL\nPHA b\n")}}},
    {"unpage", {"memo.txt"}, {{"memo.txt", th::crlf("__1__ text\n")}}},
    {"cleave", {"memo.txt", "KW"}, {{"memo.txt", th::crlf("aKWb\n")}}},
    {"tocjoin", {"memo.txt"}, {{"memo.txt", th::crlf("text\n")}}},
    {"tocpull", {"memo.txt"}, {{"memo.txt", th::crlf("~~Contents\nx\n~\ntext\n")}}},
    {"gather", {}, {{"a.txt", th::crlf("alpha\n")}}},
    {"rejoin", {"0"}, {{"0.txt", th::crlf("zero\n")}}},
    {"reviver", {"notes.bak"}, {{"notes.bak", th::crlf("kept\n")}}},
    {"helmen", {"1"}, {}},
    // The input's own directory, not the work file's.
    {"mendword", {"sub/memo.txt", "ALPHA"}, {{"sub/memo.txt", th::crlf("a AL\nPHA b\n")}}, "sub"},
};

std::string skip_waiting(const std::string& program) {
    if (th::wrapped()) return "the Windows lock is checked by tests/windows/e2e.sh";
    if (!fault::program_built(program)) return program + " is not built";
    return "";
}

std::string gave_up(const Waiter& w) {
    return "Gave up waiting for " + directory_named(w) + " after 20 seconds; nothing changed.\n";
}

// The directory held throughout: each run says at once that it waits, gives
// up after its time with a message, status 1, and changes nothing. (All
// run at once: the time is spent once.)
TEST(WaitingRun, GivesUpAndChangesNothing) {
    struct Going {
        const Waiter* w;
        std::unique_ptr<th::Scratch> dir;
        std::unique_ptr<HeldDirectory> hold;
        th::Running run;
    };
    std::vector<Going> going;
    going.reserve(waiters.size());
    for (const Waiter& w : waiters) {
        if (!skip_waiting(w.program).empty()) continue;
        auto dir = std::make_unique<th::Scratch>();
        lay_out(*dir, w);
        auto hold = std::make_unique<HeldDirectory>(held_path(*dir, w));
        ASSERT_TRUE(hold->held()) << waiter_name(w);
        th::Running run = th::start(*dir, w.program, w.args);
        going.push_back({&w, std::move(dir), std::move(hold), std::move(run)});
    }
    if (going.empty()) GTEST_SKIP() << skip_waiting(waiters.front().program);
    for (Going& g : going) {
        const th::Result r = g.run.finish();
        EXPECT_EQ(th::show(r.out), th::show(waiting_line(*g.w) + gave_up(*g.w)))
            << waiter_name(*g.w);
        EXPECT_EQ(r.status, 1) << waiter_name(*g.w);
        EXPECT_EQ(g.dir->files(), g.w->before) << waiter_name(*g.w);
    }
}

class Waiting : public testing::TestWithParam<Waiter> {};

// The directory held until the run has said that it waits: then the run
// goes on and ends as a clean run, the line before its report. A run that
// has not said so within 15 seconds is let go unexamined (the test misses
// rather than blames a machine that slow).
TEST_P(Waiting, SaysSoAtOnceAndGoesOn) {
    const Waiter& w = GetParam();
    const std::string why = skip_waiting(w.program);
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch clean_dir;
    lay_out(clean_dir, w);
    const th::Result clean = th::run(clean_dir, w.program, w.args);
    th::Scratch dir;
    lay_out(dir, w);
    HeldDirectory hold(held_path(dir, w));
    ASSERT_TRUE(hold.held());
    th::Running run = th::start(dir, w.program, w.args);
    bool said = false;
    for (int i = 0; i < 1500 && !said; ++i) {
        said = run.output_so_far() == waiting_line(w);
        if (!said) ::usleep(10000);
    }
    hold.release();
    const th::Result r = run.finish();
    if (!said) GTEST_SKIP() << waiter_name(w) << " did not get to its lock within 15 seconds";
    EXPECT_EQ(th::show(r.out), th::show(waiting_line(w) + clean.out)) << waiter_name(w);
    EXPECT_EQ(r.status, clean.status) << waiter_name(w);
    EXPECT_EQ(dir.files(), clean_dir.files()) << waiter_name(w);
}

INSTANTIATE_TEST_SUITE_P(Programs, Waiting, testing::ValuesIn(waiters),
                         [](const auto& i) { return waiter_name(i.param); });

// Another process keeps the directory for 2 and for 8 seconds after the run
// has said that it waits: the run is still waiting, having printed nothing
// more, when the holder lets go, and then ends as a clean run. (All run at
// once: the time is spent once.) A run that has not said so within 15
// seconds is let go unexamined.
TEST(WaitingRun, WaitsForAHolderThatKeepsTheDirectoryAWhile) {
    using Clock = std::chrono::steady_clock;
    struct Going {
        const Waiter* w;
        std::chrono::seconds hold;
        th::Result clean;
        th::Files clean_files;
        std::unique_ptr<th::Scratch> dir;
        std::unique_ptr<HeldDirectory> holder;
        th::Running run;
        Clock::time_point printed_at = {};
        bool printed = false, released = false;
        std::string at_release = "";
    };
    std::vector<Going> going;
    going.reserve(2 * waiters.size());
    for (const Waiter& w : waiters) {
        if (!skip_waiting(w.program).empty()) continue;
        th::Scratch clean_dir;
        lay_out(clean_dir, w);
        const th::Result clean = th::run(clean_dir, w.program, w.args);
        for (const auto hold : {std::chrono::seconds(2), std::chrono::seconds(8)}) {
            auto dir = std::make_unique<th::Scratch>();
            lay_out(*dir, w);
            auto holder = std::make_unique<HeldDirectory>(held_path(*dir, w));
            ASSERT_TRUE(holder->held()) << waiter_name(w);
            th::Running run = th::start(*dir, w.program, w.args);
            going.push_back({&w, hold, clean, clean_dir.files(), std::move(dir), std::move(holder),
                             std::move(run)});
        }
    }
    if (going.empty()) GTEST_SKIP() << skip_waiting(waiters.front().program);
    const Clock::time_point started = Clock::now();
    for (std::size_t left = going.size(); left > 0;) {
        ::usleep(10000);
        for (Going& g : going) {
            if (g.released) continue;
            const std::string out = g.run.output_so_far();
            if (!g.printed && !out.empty()) {
                g.printed = true;
                g.printed_at = Clock::now();
            }
            const bool late = !g.printed && Clock::now() - started > std::chrono::seconds(15);
            if (late || (g.printed && Clock::now() - g.printed_at >= g.hold)) {
                g.at_release = out;
                g.holder->release();
                g.released = true;
                --left;
            }
        }
    }
    for (Going& g : going) {
        const th::Result r = g.run.finish();
        const std::string what = waiter_name(*g.w) + ", held " + std::to_string(g.hold.count()) +
                                 " s after the run said that it waits";
        if (!g.printed) {
            std::cout << waiter_name(*g.w) << " did not get to its lock within 15 seconds\n";
            continue;
        }
        EXPECT_EQ(th::show(g.at_release), th::show(waiting_line(*g.w)))
            << what << ": not waiting when the holder let go";
        EXPECT_EQ(th::show(r.out), th::show(waiting_line(*g.w) + g.clean.out)) << what;
        EXPECT_EQ(r.status, g.clean.status) << what;
        EXPECT_EQ(g.dir->files(), g.clean_files) << what;
    }
}

// A directory of its own that the user may write to but not read (0300):
// no lock can be taken there, so the run is refused before anything changes.
TEST(UnreadableDirectory, RefusedBeforeAnythingChanges) {
    if (th::wrapped()) GTEST_SKIP() << "permission bits are a host file system matter";
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run the programs as another user";
    const std::string why = th::unreachable_by(waiters.front().program, other_uid, other_uid);
    if (!why.empty()) GTEST_SKIP() << why;
    for (const Waiter& w : waiters) {
        if (!fault::program_built(w.program)) continue;
        th::Scratch dir(th::others_dir());
        lay_out(dir, w);
        for (const auto& [name, bytes] : w.before)
            ASSERT_EQ(::chown(dir.at(name).c_str(), other_uid, other_uid), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), other_uid, other_uid), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0300), 0);
        th::Options as_other;
        as_other.user = other_uid;
        const th::Result r = th::start(dir, w.program, w.args, as_other).finish();
        EXPECT_EQ(th::show(r.out),
                  th::show("Cannot lock the current directory: it cannot be read; nothing "
                           "changed.\n"))
            << waiter_name(w);
        EXPECT_EQ(r.status, 1) << waiter_name(w);
        EXPECT_EQ(dir.files(), w.before) << waiter_name(w);
    }
}

// ---- what another process holds (the Windows build) ----

const std::string no_helper = "needs the Windows build's helper process, winhelper.exe";

// The name of the directory's lock held by an event of another process: no
// run goes on unlocked; each is refused at once, status 1, nothing changed.
// (All at once: the helpers start once.)
TEST(LockNameTaken, RefusedBeforeAnythingChanges) {
    if (!th::winhelper_built()) GTEST_SKIP() << no_helper;
    struct Going {
        const Waiter* w;
        std::unique_ptr<th::Scratch> dir;
        std::unique_ptr<th::Held> event;
    };
    std::vector<Going> going;
    for (const Waiter& w : waiters) {
        auto dir = std::make_unique<th::Scratch>();
        lay_out(*dir, w);
        auto event = std::make_unique<th::Held>(*dir, "lock", w.held.empty() ? "." : w.held);
        going.push_back({&w, std::move(dir), std::move(event)});
    }
    for (Going& g : going) {
        ASSERT_TRUE(g.event->held()) << g.w->program;
        const th::Result r = th::run(*g.dir, g.w->program, g.w->args);
        EXPECT_EQ(th::show(r.out), th::show("Cannot lock " + directory_named(*g.w) +
                                            ": something else holds the name of its lock; "
                                            "nothing changed.\n"))
            << g.w->program;
        EXPECT_EQ(r.status, 1) << g.w->program;
        EXPECT_EQ(g.dir->files(), g.w->before) << g.w->program;
    }
}

// A file another process holds open is there: it is named as one that does
// not open, never reported missing, and nothing changes but what the
// program's own rule for such a file says.
struct HeldCase {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    th::Files before;
    std::string how;  // as th::Held takes it
    std::string file;
    std::string out;
    th::Files after;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string held_text = th::crlf("text KW more\n");
const std::vector<HeldCase> held_cases = {
    {"reviver_backup",
     "reviver",
     {"notes.bak"},
     {{"notes.bak", held_text}, {"output.txt", "older"}},
     "none",
     "notes.bak",
     "Cannot read notes.bak.\n",
     {{"notes.bak", held_text}, {"output.txt", "older"}}},
    {"unpage_input",
     "unpage",
     {"memo.txt"},
     {{"memo.txt", held_text}},
     "none",
     "memo.txt",
     "Cannot read memo.txt.\n",
     {{"memo.txt", held_text}}},
    {"cleave_input",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", held_text}},
     "none",
     "memo.txt",
     "Cannot read memo.txt.\n",
     {{"memo.txt", held_text}}},
    {"tocjoin_input",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", held_text}},
     "none",
     "memo.txt",
     "Cannot read memo.txt.\n",
     {{"memo.txt", held_text}}},
    // The others are still joined.
    {"rejoin_numbered_file",
     "rejoin",
     {"1"},
     {{"0.txt", th::crlf("zero\n")}, {"1.txt", th::crlf("one\n")}},
     "none",
     "1.txt",
     "Cannot read 1.txt.\n",
     {{"0.txt", th::crlf("zero\n")},
      {"1.txt", th::crlf("one\n")},
      {"output.txt", th::crlf("==0.txt=====\nzero\n")}}},
    // An editor that keeps the order form open: the panel cannot write it.
    {"helmen_order_form",
     "helmen",
     {"1"},
     {{"odrform.txt", th::crlf("mendword MEMO.TXT ALPHA\n")}},
     "read",
     "odrform.txt",
     "Cannot create odrform.txt.\n",
     {{"odrform.txt", th::crlf("mendword MEMO.TXT ALPHA\n")}}},
};

class HeldFile : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldFile, IsNamedNotMissing) {
    if (!th::winhelper_built()) GTEST_SKIP() << no_helper;
    const HeldCase& c = GetParam();
    th::Scratch dir;
    dir.put_all(c.before);
    th::Result r;
    {
        const th::Held open(dir, c.how, c.file);
        ASSERT_TRUE(open.held()) << c.file;
        r = th::run(dir, c.program, c.args);
    }
    EXPECT_EQ(th::show(r.out), th::show(c.out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.files(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Programs, HeldFile, testing::ValuesIn(held_cases),
                         [](const auto& i) { return i.param.name; });

// A typed name that is a link leading to itself is there as well: named as
// a file that does not open, neither missing nor another user's link.
TEST(LoopingLink, IsNamedNotMissing) {
    if (th::wrapped()) GTEST_SKIP() << "links are made with POSIX calls";
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"reviver", {"loop.txt"}},
        {"unpage", {"loop.txt"}},
        {"cleave", {"loop.txt", "KW"}},
        {"tocjoin", {"loop.txt"}}};
    for (const auto& [program, args] : runs) {
        th::Scratch dir;
        ASSERT_EQ(::symlink("loop.txt", dir.at("loop.txt").c_str()), 0);
        const th::Result r = th::run(dir, program, args);
        EXPECT_EQ(th::show(r.out), th::show("Cannot read loop.txt.\n")) << program;
        EXPECT_EQ(r.status, 1) << program;
        EXPECT_EQ(dir.files(), th::Files{}) << program;
        EXPECT_TRUE(dir.has("loop.txt")) << program;
    }
}

// A name the program chose, the backup name of the input, that is only the
// short (8.3) name of another file: LONG~FAU.TXT gives LONG~FAU.bak, which
// is LongFileName.bak's short name. The run is refused before anything
// changes; that file keeps its text.
struct AliasRun {
    std::string program;
    std::vector<std::string> extra;  // arguments after the input
    std::string text;
};

void PrintTo(const AliasRun& a, std::ostream* os) {
    *os << a.program;
}

const std::vector<AliasRun> alias_runs = {
    {"mendword", {"ALPHA"}, th::crlf("a AL\nPHA b\n")},
    {"unpage", {}, th::crlf("__1__ text\n")},
    {"tocjoin", {}, th::crlf("text\n")},
    {"tocpull", {}, th::crlf("~~Contents\nx\n~\ntext\n")},
};

class ShortNameOfAnother : public testing::TestWithParam<AliasRun> {};

TEST_P(ShortNameOfAnother, BackupNameIsRefused) {
    if (!th::winhelper_built()) GTEST_SKIP() << no_helper;
    const AliasRun& a = GetParam();
    th::Scratch dir;
    dir.put("LongFileName.bak", "older");
    const std::string alias = th::short_name_in(dir, "LongFileName.bak");
    if (alias.empty()) GTEST_SKIP() << "the file system makes no short names";
    const std::string stem = alias.substr(0, alias.find('.'));
    const std::string input = stem + ".TXT";
    dir.put(input, a.text);
    const th::Files before = dir.files();
    std::vector<std::string> args = {input};
    args.insert(args.end(), a.extra.begin(), a.extra.end());
    const th::Result r = th::run(dir, a.program, args);
    EXPECT_EQ(th::show(r.out), th::show("Cannot use " + stem +
                                        ".bak: it is the short name of another file, "
                                        "LongFileName.bak.\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.files(), before);
}

INSTANTIATE_TEST_SUITE_P(Programs, ShortNameOfAnother, testing::ValuesIn(alias_runs),
                         [](const auto& i) { return i.param.program; });

// Names that differ in letter case alone, side by side in a folder that
// tells case apart (wine over a Linux directory), where the Windows build's
// moves match names ignoring case: the input's name, which the new text and
// on a failure the input itself take, or its backup name, held by a twin
// would make a move meet the twin. The run is refused before anything
// changes; typed in the twin's spelling too.
class CaseTwin : public testing::TestWithParam<AliasRun> {};

TEST_P(CaseTwin, NameATextMustTakeIsRefused) {
    if (!th::wrapped()) GTEST_SKIP() << "a twin is in the way of the Windows build's moves alone";
    const AliasRun& a = GetParam();
    struct Twin {
        std::string typed, twin, refused, of;  // of: the file the message names beside it
    };
    const Twin twins[] = {
        {"memo.txt", "MEMO.TXT", "memo.txt", "MEMO.TXT"},
        {"MEMO.TXT", "MEMO.TXT", "MEMO.TXT", "memo.txt"},
        {"memo.txt", "MEMO.BAK", "memo.bak", "MEMO.BAK"},
    };
    for (const Twin& t : twins) {
        th::Scratch dir;
        dir.put_all({{"memo.txt", a.text}, {"memo.bak", "older"}, {t.twin, a.text + "twin"}});
        const th::Files before = dir.files();
        std::vector<std::string> args = {t.typed};
        args.insert(args.end(), a.extra.begin(), a.extra.end());
        const th::Result r = th::run(dir, a.program, args);
        EXPECT_EQ(th::show(r.out), th::show("Cannot use " + t.refused + ": another file, " + t.of +
                                            ", differs from it only in letter case.\n"))
            << t.typed << " beside " << t.twin;
        EXPECT_EQ(r.status, 1) << t.typed << " beside " << t.twin;
        EXPECT_EQ(dir.files(), before) << t.typed << " beside " << t.twin;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CaseTwin, testing::ValuesIn(alias_runs),
                         [](const auto& i) { return i.param.program; });

// The work file taken by another process while the program writes it, as an
// indexer or a virus scanner opens a new file (sharing reading and writing,
// not deletion), and held: the backup step waits a moment for it, then gives
// up before anything moves. The input and the older backup keep their
// texts; the work file holds the new text, as after any backup fault. The
// helper may come too late for the work file: the run is tried again.
struct HeldWork {
    std::string program;
    std::vector<std::string> extra;  // arguments after the input
    std::string work;
};

void PrintTo(const HeldWork& h, std::ostream* os) {
    *os << h.program;
}

const std::vector<HeldWork> held_works = {
    {"mendword", {"ALPHA"}, "mendword.txt"},
    {"unpage", {}, "unpage.txt"},
    {"tocjoin", {}, "tocjoin.txt"},
};

// Each file's name and size: a long text is never printed.
std::string sizes(const th::Files& files) {
    std::string s;
    for (const auto& [name, text] : files) s += name + " (" + std::to_string(text.size()) + ")\n";
    return s;
}

class HeldWorkFile : public testing::TestWithParam<HeldWork> {};

TEST_P(HeldWorkFile, NeverCostsTheOlderBackup) {
    if (!th::winhelper_built()) GTEST_SKIP() << no_helper;
    const HeldWork& h = GetParam();
    // Long enough to write that the helper finds the work file open.
    std::string text = th::crlf("item=AL\nPHA;next\n");
    for (int i = 0; text.size() < 4 * 1024 * 1024; ++i)
        text += "line " + std::to_string(i) + " of a long text\r\n";
    const th::Files before = {{"memo.txt", text}, {"memo.bak", th::crlf("an older version\n")}};
    std::vector<std::string> args = {"memo.txt"};
    args.insert(args.end(), h.extra.begin(), h.extra.end());
    th::Scratch clean_dir;
    clean_dir.put_all(before);
    const th::Result clean = th::run(clean_dir, h.program, args);
    ASSERT_EQ(clean.status, 0) << clean.out;
    const std::string reported = clean.out.substr(0, clean.out.find("Backup Succeeded."));
    for (int attempt = 0; attempt < 5; ++attempt) {
        th::Scratch dir;
        dir.put_all(before);
        th::Result r;
        bool took = false;
        {
            const th::Held grab(dir, "grab", h.work);
            ASSERT_TRUE(grab.held());
            r = th::run(dir, h.program, args);
            took = grab.took();
        }
        if (!took) continue;
        EXPECT_EQ(th::show(r.out), th::show(reported +
                                            "Backup fault. Please check \n\nOld file "
                                            "memo.txt\nNew file " +
                                            h.work + "\n"));
        EXPECT_EQ(r.status, 1);
        th::Files want = before;
        want[h.work] = clean_dir.get("memo.txt");
        const th::Files got = dir.files();
        EXPECT_EQ(sizes(got), sizes(want));
        EXPECT_TRUE(got == want) << "the names and sizes are right, the bytes are not";
        return;
    }
    GTEST_SKIP() << "the helper never found the work file open";
}

INSTANTIATE_TEST_SUITE_P(Programs, HeldWorkFile, testing::ValuesIn(held_works),
                         [](const auto& i) { return i.param.program; });

// ---- an input on another file system ----

// The input's directory on another file system than the work file: the new
// text reaches it whole and the older backup is replaced by the input, never
// lost.
TEST(OtherFileSystem, InputElsewhereIsReplacedWhole) {
    if (th::wrapped()) GTEST_SKIP() << "file systems are a host matter";
    th::Scratch here;
    struct statfs a, b;
    if (::access("/dev/shm", W_OK) != 0 || ::statfs(here.path().c_str(), &a) != 0 ||
        ::statfs("/dev/shm", &b) != 0)
        GTEST_SKIP() << "no second file system at hand";
    struct stat sh, ss;
    ::stat(here.path().c_str(), &sh);
    ::stat("/dev/shm", &ss);
    if (sh.st_dev == ss.st_dev) GTEST_SKIP() << "/dev/shm is on the scratch file system";
    char tmpl[] = "/dev/shm/tessaret-elsewhere-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string there = tmpl;
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string text, result;
    };
    const Case cases[] = {
        {"mendword",
         {there + "/memo.txt", "ALPHA"},
         th::crlf("item=AL\nPHA;next\n"),
         th::crlf("== " + there + "/memo.txt =====\nitem=\nALPHA\n;next\n")},
        {"unpage", {there + "/memo.txt"}, th::crlf("a\n001:\nb\n"), th::crlf("a\n\nb\n")},
        {"tocpull", {there + "/memo.txt"}, th::crlf("~~C\n~\nrest\n"), th::crlf("rest\n")},
    };
    for (const Case& c : cases) {
        const std::string memo = there + "/memo.txt", bak = there + "/memo.bak";
        th::Scratch dir;
        ASSERT_TRUE(bytes::write_file(memo, c.text));
        ASSERT_TRUE(bytes::write_file(bak, "an older version\r\n"));
        const th::Result r = th::run(dir, c.program, c.args);
        EXPECT_EQ(r.status, 0) << c.program << ": " << r.out;
        EXPECT_EQ(th::show(th::read_file(memo)), th::show(c.result)) << c.program;
        EXPECT_EQ(th::show(th::read_file(bak)), th::show(c.text)) << c.program;
        th::Files work = dir.files();
        work.erase("contents.txt");
        work.erase("tocstart.bat");
        EXPECT_TRUE(work.empty()) << c.program << " left its work file";
        ::unlink(memo.c_str());
        ::unlink(bak.c_str());
    }
    th::Files left;
    EXPECT_EQ(::rmdir(there.c_str()), 0) << "a temporary was left in " << there;
}

// Named copies left beside an input on another file system by runs killed
// while they copied (where the system makes no unnamed file): the next run
// that copies there removes those whose process is gone, and of them only
// the regular files of its own user.
TEST(OtherFileSystem, CopiesOfRunsThatAreGoneAreRemoved) {
    if (th::wrapped()) GTEST_SKIP() << "file systems are a host matter";
    if (!fault::cannot_mount().empty()) GTEST_SKIP() << fault::cannot_mount();
    // A number that no process has: a child's that has ended and was waited for.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string gone = "other/.tessaret-" + std::to_string(child) + "-";
    const std::string alive = "other/.tessaret-" + std::to_string(::getpid()) + "-0.tmp";
    const bool root = ::geteuid() == 0;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"other/memo.txt"}, {"other/memo.txt", "ALPHA"}}) {
        const std::string program = args.size() == 1 ? "unpage" : "mendword";
        if (!fault::program_built(program)) continue;
        th::Scratch dir;
        const fault::SecondFileSystem fs(dir.at("other"));
        ASSERT_EQ(fs.why(), "");
        dir.put("other/memo.txt", th::crlf("a\n001:\nb\n"));
        dir.put(gone + "0.tmp", "a copy of a run that is gone");
        dir.put(gone + "12.tmp", "another");
        dir.put(alive, "a copy of a run that lives");
        dir.put(gone + "0.tmp.txt", "a name like a copy's");
        dir.put("outside.txt", "the link's target");
        ASSERT_EQ(::symlink(dir.at("outside.txt").c_str(), dir.at(gone + "1.tmp").c_str()), 0);
        dir.mkdir(gone + "2.tmp");
        if (root) {
            dir.put(gone + "3.tmp", "another user's");
            ASSERT_EQ(::chown(dir.at(gone + "3.tmp").c_str(), 4321, 4321), 0);
        }
        const th::Result r = th::run(dir, program, args);
        EXPECT_EQ(r.status, 0) << program << ": " << r.out;
        EXPECT_FALSE(dir.has(gone + "0.tmp")) << program;
        EXPECT_FALSE(dir.has(gone + "12.tmp")) << program;
        EXPECT_EQ(dir.get(alive), "a copy of a run that lives") << program;
        EXPECT_EQ(dir.get(gone + "0.tmp.txt"), "a name like a copy's") << program;
        EXPECT_TRUE(dir.has(gone + "1.tmp")) << program << ": the link is gone";
        EXPECT_EQ(dir.get("outside.txt"), "the link's target") << program;
        EXPECT_TRUE(dir.has(gone + "2.tmp")) << program << ": the directory is gone";
        if (root) {
            EXPECT_EQ(dir.get(gone + "3.tmp"), "another user's") << program;
        }
        EXPECT_TRUE(dir.has("other/memo.bak")) << program << " did not replace its input";
    }
}

// ---- access lists ----

bool quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Changes path's access list as setfacl's options say ("-m u:NAME:r"; "-d -m
// ..." for a directory's default list).
bool set_list(const std::string& options, const std::string& path) {
    return quietly("setfacl " + options + " '" + path + "'");
}

// Empty when the tests can give files access lists here, else why not.
const std::string& no_access_lists() {
    static const std::string why = []() -> std::string {
        if (!quietly("command -v setfacl")) return "setfacl is not installed (package acl)";
        th::Scratch dir;
        dir.put("probe", "");
        if (!set_list("-m u:0:r", dir.at("probe")))
            return "the test directory's file system keeps no access lists";
        return "";
    }();
    return why;
}

std::string skip_for_lists(const std::string& program, const Users& users) {
    const std::string why = skip_for_users(program, users);
    return why.empty() ? no_access_lists() : why;
}

// May the user open path for reading?
bool may_read(const Users::User& u, gid_t proj, const std::string& path) {
    return as_user(u, proj, [&path] {
               const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
               return fd >= 0 && ::close(fd) == 0;
           }) == 0;
}

// Has the file an access list beyond its permission bits?
bool has_list(const std::string& path) {
    return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// The permission bits that the entry of tag (0x04 the owning group, 0x08 a
// named group) for id gives in path's access list; -1 where it has none.
int list_entry(const std::string& path, unsigned tag, std::uint32_t id = 0xffffffff) {
    unsigned char value[1024];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    const auto le = [&value](ssize_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | value[at + i];
        return v;
    };
    for (ssize_t at = 4; at + 8 <= n; at += 8)
        if (le(at, 2) == tag && le(at + 4, 4) == id) return static_cast<int>(le(at + 2, 2));
    return -1;
}

// A program on texts given an access list: what it makes of them.
struct Carried {
    std::string program;
    std::vector<std::string> args;
    th::Files before;               // the texts
    std::vector<std::string> kept;  // the files made that take the text's list
};

void PrintTo(const Carried& c, std::ostream* os) {
    *os << c.program;
}

const std::vector<Carried> carried = {
    {"mendword", {"memo.txt", "ALPHA"}, {{"memo.txt", secret}}, {"memo.txt"}},
    {"unpage", {"memo.txt"}, {{"memo.txt", secret}}, {"memo.txt"}},
    {"tocjoin", {"memo.txt"}, {{"memo.txt", secret}}, {"memo.txt"}},
    {"tocpull", {"memo.txt"}, {{"memo.txt", secret}}, {"memo.txt", "contents.txt"}},
    {"cleave", {"memo.txt", "secret"}, {{"memo.txt", secret}}, {"0.txt", "1.txt", "2.txt"}},
    // Made of several texts: bits alone, no list.
    {"rejoin", {"1"}, {{"0.txt", secret}, {"1.txt", secret}}, {}},
    {"gather", {}, {{"memo.txt", secret}}, {}},
};

// Every file the run left that may hold the texts (tocstart.bat holds a name).
std::vector<std::string> holding_text(const th::Scratch& dir) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : dir.files())
        if (name != "tocstart.bat") names.push_back(name);
    return names;
}

class AccessLists : public testing::TestWithParam<Carried> {};

// A text of group G (a's own group) shut to G by its list (g::-) and open to
// b by name (u:b:r), in a set-group-ID directory of G: the files that
// replace it or are made from it alone keep b as a reader and a out; a file
// made of several texts keeps everyone but its owner out. Run by root, and
// by a on a text of a's own (a reads all of it).
TEST_P(AccessLists, KeptByFilesMadeFromTheText) {
    const Carried& c = GetParam();
    const Users users;
    const std::string why = skip_for_lists(c.program, users);
    if (!why.empty()) GTEST_SKIP() << why;
    for (const bool by_root : {true, false}) {
        const std::string who = by_root ? "run by root" : "run by the text's owner";
        th::Scratch dir;
        ASSERT_EQ(::chown(dir.path().c_str(), 0, users.a.gid), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 02775), 0);
        dir.put_all(c.before);
        for (const auto& [name, bytes] : c.before) {
            const std::string path = dir.at(name);
            ASSERT_EQ(::chown(path.c_str(), by_root ? 0 : users.a.uid,
                              by_root ? users.a.gid : users.proj),
                      0);
            ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
            ASSERT_TRUE(set_list("-m g::-,u:" + users.b.name + ":r", path));
        }
        const th::Result r = by_root ? th::run(dir, c.program, c.args)
                                     : run_as(users.a, users.proj, dir, c.program, c.args);
        EXPECT_EQ(r.status, 0) << c.program << ", " << who << ": " << th::show(r.out);
        for (const std::string& name : c.kept)
            EXPECT_TRUE(may_read(users.b, users.proj, dir.at(name)))
                << c.program << ", " << who << ": b, named by the text's list, cannot read "
                << name;
        if (!by_root) continue;
        for (const std::string& name : holding_text(dir))
            EXPECT_FALSE(may_read(users.a, users.proj, dir.at(name)))
                << c.program << ": a, of the group the list shuts out, reads " << name;
    }
}

// A directory whose default list grants a (no reader of the text) all: no
// file holding the text takes that list. Run by root on root's text, and by
// b on b's.
TEST_P(AccessLists, NoneTakenFromTheDirectory) {
    const Carried& c = GetParam();
    const Users users;
    const std::string why = skip_for_lists(c.program, users);
    if (!why.empty()) GTEST_SKIP() << why;
    for (const bool by_root : {true, false}) {
        const std::string who = by_root ? "run by root" : "run by the text's owner";
        const uid_t owner = by_root ? 0 : users.b.uid;
        const gid_t group = by_root ? 0 : users.b.gid;
        th::Scratch dir;
        // a may pass through, not list it.
        ASSERT_EQ(::chown(dir.path().c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 02771), 0);
        dir.put_all(c.before);
        for (const auto& [name, bytes] : c.before) {
            ASSERT_EQ(::chown(dir.at(name).c_str(), owner, group), 0);
            ASSERT_EQ(::chmod(dir.at(name).c_str(), 0640), 0);
        }
        ASSERT_TRUE(set_list("-d -m u:" + users.a.name + ":rwx", dir.path()));
        const th::Result r = by_root ? th::run(dir, c.program, c.args)
                                     : run_as(users.b, users.proj, dir, c.program, c.args);
        EXPECT_EQ(r.status, 0) << c.program << ", " << who << ": " << th::show(r.out);
        for (const std::string& name : holding_text(dir)) {
            EXPECT_FALSE(may_read(users.a, users.proj, dir.at(name)))
                << c.program << ", " << who << ": a reads " << name
                << " by the directory's default list";
            EXPECT_FALSE(has_list(dir.at(name))) << c.program << ", " << who << ": " << name;
        }
        for (const std::string& name : c.kept)
            EXPECT_EQ(th::entry_of(dir.at(name)).mode, 0640u)
                << c.program << ", " << who << ": " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, AccessLists, testing::ValuesIn(carried),
                         [](const auto& i) { return i.param.program; });

// Who owns a file, its group and its list, for gather's check.
enum class Group { root, proj, own };

struct Party {
    Who owner;
    Group group;
    mode_t mode;
    std::string list;  // setfacl -m entries, with "A" and "B" for a's and b's names; "" none
};

struct Gathered {
    std::string name;
    Party sum, note;
    bool added;
};

void PrintTo(const Gathered& g, std::ostream* os) {
    *os << g.name;
}

const std::vector<Gathered> gathered = {
    // The users and groups sumtxt.txt's list names read it: each must read
    // the note.
    {"sum_names_a_user_outside_the_notes_group",
     {Who::root, Group::root, 0600, "u:B:r"},
     {Who::root, Group::root, 0640, ""},
     false},
    {"sum_and_note_name_the_same_user",
     {Who::root, Group::root, 0600, "u:B:r"},
     {Who::root, Group::root, 0600, "u:B:r"},
     true},
    {"sum_names_a_group_that_cannot_read_the_note",
     {Who::root, Group::root, 0600, "g:P:r"},
     {Who::root, Group::root, 0640, ""},
     false},
    {"sum_names_the_notes_group",
     {Who::root, Group::root, 0600, "g:P:r"},
     {Who::root, Group::proj, 0640, ""},
     true},
    // The note's group bits are its list's mask: its group's own entry counts.
    {"note_shuts_its_own_group_out",
     {Who::root, Group::proj, 0640, ""},
     {Who::root, Group::proj, 0640, "g::-,u:B:r"},
     false},
    // Those the note's list names read it.
    {"note_names_the_sums_group",
     {Who::root, Group::proj, 0640, ""},
     {Who::root, Group::root, 0600, "g:P:r"},
     true},
    {"note_names_the_sums_owner",
     {Who::b, Group::own, 0600, ""},
     {Who::root, Group::root, 0600, "u:B:r"},
     true},
    {"note_shuts_out_a_user_by_name",
     {Who::root, Group::root, 0604, ""},
     {Who::root, Group::root, 0644, "u:B:-"},
     false},
};

class GatherWithLists : public testing::TestWithParam<Gathered> {};

// gather (run by root) adds the note to sumtxt.txt only where everyone who
// may read sumtxt.txt, by its bits or its list, may read the note.
TEST_P(GatherWithLists, AddsNoteOnlyForItsReaders) {
    const Gathered& g = GetParam();
    const Users users;
    const std::string why = skip_for_lists("gather", users);
    if (!why.empty()) GTEST_SKIP() << why;
    const auto give = [&](const std::string& path, const Party& p) {
        const uid_t uid = p.owner == Who::a ? users.a.uid : p.owner == Who::b ? users.b.uid : 0;
        const gid_t own = p.owner == Who::a ? users.a.gid : p.owner == Who::b ? users.b.gid : 0;
        const gid_t gid = p.group == Group::proj ? users.proj : p.group == Group::own ? own : 0;
        std::string list = p.list;
        for (const auto& [mark, name] : {std::pair{'A', users.a.name}, std::pair{'B', users.b.name},
                                         std::pair{'P', std::to_string(users.proj)}})
            for (std::size_t at;
                 (at = list.find(std::string(":") + mark + ":")) != std::string::npos;)
                list.replace(at + 1, 1, name);
        return ::chown(path.c_str(), uid, gid) == 0 && ::chmod(path.c_str(), p.mode) == 0 &&
               (list.empty() || set_list("-m " + list, path));
    };
    th::Scratch dir;
    const std::string earlier = th::crlf("=====OLD.TXT===========\nearlier\n");
    const std::string note = th::crlf("private\n");
    dir.put("sumtxt.txt", earlier);
    dir.put("note.txt", note);
    ASSERT_TRUE(give(dir.at("sumtxt.txt"), g.sum));
    ASSERT_TRUE(give(dir.at("note.txt"), g.note));
    const th::Result r = th::run(dir, "gather", {});
    EXPECT_EQ(r.status, g.added ? 0 : 1);
    EXPECT_EQ(r.out, g.added ? "NOTE.TXT Combined to Sumtxt.txt.\n"
                             : "NOTE.TXT left out: Sumtxt.txt can be read by some who cannot "
                               "read it.\n");
    EXPECT_EQ(dir.get("sumtxt.txt"),
              earlier + (g.added ? "=====NOTE.TXT===========\r\n" + note : ""));
}

INSTANTIATE_TEST_SUITE_P(Collections, GatherWithLists, testing::ValuesIn(gathered),
                         [](const auto& i) { return i.param.name; });

// In a set-group-ID, sticky directory of a's own group that anyone may
// write to, a user makes sumtxt.txt 0640 (of that group, by the directory);
// gather, run by root, adds root's 0640 note of the group only where that
// user is a member: b, who is not, could make the file its own alone and
// read the note.
TEST(GatherOwner, OutsideItsGroupReadsNoNoteOfTheGroup) {
    const Users users;
    const std::string why = skip_for_users("gather", users);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string note = th::crlf("root's note\n");
    for (const bool member : {true, false}) {
        const Users::User& maker = member ? users.a : users.b;
        th::Scratch dir;
        ASSERT_EQ(::chown(dir.path().c_str(), 0, users.a.gid), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 03777), 0);
        dir.put("note.txt", note);
        ASSERT_EQ(::chown(dir.at("note.txt").c_str(), 0, users.a.gid), 0);
        ASSERT_EQ(::chmod(dir.at("note.txt").c_str(), 0640), 0);
        const std::string sum = dir.at("sumtxt.txt");
        ASSERT_EQ(as_user(maker, users.proj,
                          [&sum] {
                              const int fd = ::open(sum.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
                              return fd >= 0 && ::fchmod(fd, 0640) == 0 && ::close(fd) == 0;
                          }),
                  0);
        ASSERT_EQ(th::entry_of(sum).group, users.a.gid);
        const th::Result r = th::run(dir, "gather", {});
        const std::string who = member ? "a member of the group" : "no member of the group";
        EXPECT_EQ(r.status, member ? 0 : 1) << who;
        EXPECT_EQ(r.out, member ? "NOTE.TXT Combined to Sumtxt.txt.\n"
                                : "NOTE.TXT left out: Sumtxt.txt can be read by some who "
                                  "cannot read it.\n")
            << who;
        // The maker makes sumtxt.txt its own alone and reads it.
        const int seen = as_user(maker, users.proj, [&sum] {
            return ::chmod(sum.c_str(), 0600) == 0 &&
                   th::read_file(sum).find("root's note") != std::string::npos;
        });
        EXPECT_EQ(seen == 0, member) << who;
    }
}

// The text's list cannot be given: the file made or replaced is its owner's
// alone, and the run says so after its report.
enum class Cause {
    write_fails,    // every write of a list fails (EIO)
    read_fails,     // every read of one fails: the text's list is unknown
    no_lists_here,  // the run works in a directory of a file system that keeps
                    // none, its input in the scratch directory
    default_stays,  // writes fail, and the directory hands a down all
};

struct Unkept {
    std::string name;
    std::string program;
    std::vector<std::string> args;  // "IN/" stands for the input's directory
    th::Files before;               // in the input's directory
    Cause cause;
    std::vector<std::string> made;  // the files left for their owner alone
    std::string before_line;        // the note goes in before this line ("": at the end)
    std::string note;
};

void PrintTo(const Unkept& u, std::ostream* os) {
    *os << u.name;
}

const std::string owner_only_note =
    "Cannot keep the access list of memo.txt: only its owner may read it.\n";

const std::vector<Unkept> unkept = {
    {"mendword",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", secret}},
     Cause::write_fails,
     {"memo.txt"},
     "Process succeeded.\n",
     owner_only_note},
    {"mendword_list_unknown",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", secret}},
     Cause::read_fails,
     {"memo.txt"},
     "Process succeeded.\n",
     owner_only_note},
    {"cleave",
     "cleave",
     {"memo.txt", "secret"},
     {{"memo.txt", secret}},
     Cause::write_fails,
     {"0.txt", "1.txt", "2.txt"},
     "Process succeeded.\n",
     "Cannot give the numbered files the access list of memo.txt: only their owner may read "
     "them.\n"},
    {"cleave_elsewhere",
     "cleave",
     {"IN/memo.txt", "secret"},
     {{"memo.txt", secret}},
     Cause::no_lists_here,
     {"0.txt", "1.txt", "2.txt"},
     "Process succeeded.\n",
     "Cannot give the numbered files the access list of IN/memo.txt: only their owner may "
     "read them.\n"},
    {"tocpull_elsewhere",
     "tocpull",
     {"IN/memo.txt"},
     {{"memo.txt", secret}},
     Cause::no_lists_here,
     {"contents.txt"},
     "",
     "Cannot give contents.txt the access list of IN/memo.txt: only its owner may read it.\n"},
    {"rejoin_default_list",
     "rejoin",
     {"1"},
     {{"0.txt", secret}, {"1.txt", secret}},
     Cause::default_stays,
     {"output.txt"},
     "",
     "Cannot give output.txt its permissions: only its owner may read it.\n"},
    {"gather_default_list",
     "gather",
     {},
     {{"memo.txt", secret}},
     Cause::default_stays,
     {"sumtxt.txt"},
     "",
     "Cannot give Sumtxt.txt its permissions: only its owner may read it.\n"},
};

class UnkeptLists : public testing::TestWithParam<Unkept> {};

// text with "IN/" standing for directory in.
std::string placed(std::string text, const th::Scratch& in) {
    for (std::size_t at; (at = text.find("IN/")) != std::string::npos;)
        text.replace(at, 3, in.path() + "/");
    return text;
}

TEST_P(UnkeptLists, LeaveTheFileToItsOwnerAndSaySo) {
    const Unkept& u = GetParam();
    const Users users;
    const bool elsewhere = u.cause == Cause::no_lists_here;
    std::string why = skip_for_lists(u.program, users);
    if (why.empty()) why = elsewhere ? fault::cannot_mount() : fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch in, here;
    const std::unique_ptr<fault::SecondFileSystem> fs =
        elsewhere ? std::make_unique<fault::SecondFileSystem>(here.path(), "ramfs") : nullptr;
    if (fs) {
        ASSERT_EQ(fs->why(), "");
    }
    const th::Scratch& input_dir = elsewhere ? in : here;
    ASSERT_EQ(::chmod(input_dir.path().c_str(), 0755), 0);
    input_dir.put_all(u.before);
    for (const auto& [name, bytes] : u.before) {
        const std::string path = input_dir.at(name);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        ASSERT_TRUE(set_list("-m u:" + users.b.name + ":r", path));
    }
    if (u.cause == Cause::default_stays) {
        ASSERT_TRUE(set_list("-d -m u:" + users.a.name + ":rwx", here.path()));
    }
    std::vector<std::string> args;
    for (const std::string& a : u.args) args.push_back(placed(a, in));
    std::vector<std::string> env;
    if (!elsewhere)
        env = {std::string("LD_PRELOAD=") + TESSARET_FAULT_LIB,
               u.cause == Cause::read_fails ? "TESSARET_FAULT_ACCESS_READ=EIO"
                                            : "TESSARET_FAULT_ACCESS_LIST=EIO",
               "ASAN_OPTIONS=verify_asan_link_order=0"};
    // What a run that can give the list says (its input's directory named
    // as this one's), the note added where it goes.
    std::string want;
    {
        th::Scratch clean_in, clean_here;
        (elsewhere ? clean_in : clean_here).put_all(u.before);
        std::vector<std::string> clean_args;
        for (const std::string& a : u.args) clean_args.push_back(placed(a, clean_in));
        want = th::run(clean_here, u.program, clean_args).out;
        for (std::size_t at; (at = want.find(clean_in.path())) != std::string::npos;)
            want.replace(at, clean_in.path().size(), in.path());
        const std::size_t at = u.before_line.empty() ? want.size() : want.rfind(u.before_line);
        ASSERT_NE(at, std::string::npos) << th::show(want);
        want.insert(at, placed(u.note, in));
    }
    const th::Result r = th::run(here, u.program, args, env);
    EXPECT_EQ(th::show(r.out), th::show(want));
    EXPECT_EQ(r.status, 0);
    for (const std::string& name : u.made) {
        const std::string path = here.at(name);
        EXPECT_EQ(th::entry_of(path).mode & 077, 0u) << name << " grants others";
        EXPECT_FALSE(may_read(users.b, users.proj, path)) << name;
        EXPECT_FALSE(may_read(users.a, users.proj, path)) << name;
    }
}

// b, of the directory's group but not of the text's, replaces a's text: the
// new file is in b's own group, whose entry grants nothing, and the group
// the list names keeps its entry.
TEST(AccessListsRegroup, OwningGroupGrantsNothingNamedGroupKept) {
    const Users users;
    const std::string why = skip_for_lists("mendword", users);
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch dir;
    make_group_directory(dir, users.proj, 0770);
    const std::string memo = dir.at("memo.txt");
    dir.put("memo.txt", th::crlf("text\n"));
    ASSERT_EQ(::chown(memo.c_str(), users.a.uid, users.a.gid), 0);
    ASSERT_EQ(::chmod(memo.c_str(), 0660), 0);
    ASSERT_TRUE(set_list("-m g:" + std::to_string(users.proj) + ":r", memo));
    const th::Result r = run_as(users.b, users.proj, dir, "mendword", {"memo.txt", "KW"});
    EXPECT_EQ(th::show(r.out),
              th::show("memo.txt KW\nBackup Succeeded.\n\nOld file memo.bak\nNew file "
                       "memo.txt\nCannot keep the group of memo.txt: its group permission bits "
                       "are cleared.\nProcess succeeded.\n"));
    EXPECT_EQ(r.status, 0);
    const th::Entry now = th::entry_of(memo);
    EXPECT_EQ(now.owner, users.b.uid);
    EXPECT_EQ(now.group, users.b.gid);
    EXPECT_EQ(list_entry(memo, 0x04), 0) << "the owning group's entry";
    EXPECT_EQ(list_entry(memo, 0x08, users.proj), 04) << "the named group's entry";
    EXPECT_TRUE(may_read(users.a, users.proj, memo)) << "a, of the named group";
}

// The input on a file system that keeps lists, the work file on one that
// keeps none: the copy that replaces the input takes its list.
TEST(AccessListsElsewhere, KeptByTheCopyFromAnotherFileSystem) {
    const Users users;
    std::string why = skip_for_lists("mendword", users);
    if (why.empty()) why = fault::cannot_mount();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const std::string program : {"mendword", "unpage"}) {
        th::Scratch in, here;
        const fault::SecondFileSystem fs(here.path(), "ramfs");
        ASSERT_EQ(fs.why(), "");
        ASSERT_EQ(::chown(in.path().c_str(), 0, users.a.gid), 0);
        ASSERT_EQ(::chmod(in.path().c_str(), 02775), 0);
        const std::string memo = in.at("memo.txt");
        in.put("memo.txt", secret);
        ASSERT_EQ(::chown(memo.c_str(), 0, users.a.gid), 0);
        ASSERT_EQ(::chmod(memo.c_str(), 0640), 0);
        ASSERT_TRUE(set_list("-m g::-,u:" + users.b.name + ":r", memo));
        const std::vector<std::string> args = program == "mendword"
                                                  ? std::vector<std::string>{memo, "ALPHA"}
                                                  : std::vector<std::string>{memo};
        const th::Result r = th::run(here, program, args);
        EXPECT_EQ(r.status, 0) << program << ": " << th::show(r.out);
        EXPECT_TRUE(in.has("memo.bak")) << program << " did not replace its input";
        EXPECT_TRUE(may_read(users.b, users.proj, memo)) << program;
        EXPECT_FALSE(may_read(users.a, users.proj, memo)) << program;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, UnkeptLists, testing::ValuesIn(unkept),
                         [](const auto& i) { return i.param.name; });

}  // namespace
