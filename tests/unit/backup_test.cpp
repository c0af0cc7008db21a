// The backup step: the backup name rule, and what the one routine does and
// reports in each of its two forms.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "files/files.h"
#include "files/place.h"
#include "files/text_file.h"
#include "harness.h"
#include "names.h"
#include "steps/backup.h"

namespace {

using dos::Backup;
using dos::Variant;
using names::a;
using names::di;
using names::half_a;
using names::tesuto;

// The step on names of the current directory.
Backup filebackup(const std::string& org, const std::string& tmp, Variant variant,
                  const dos::FileId& read, const dos::FileId& written) {
    const dos::Folder here;
    return dos::filebackup(dos::place_in(here, org), dos::place_in(here, tmp), variant, read,
                           written, read);
}

bool backup_is_self(const std::string& name) {
    const dos::Folder here;
    return static_cast<bool>(dos::check_not_self_backup(dos::place_in(here, name)));
}

TEST(BackupName, ThreeCharactersAfterTheFirstDot) {
    struct NameCase {
        std::string name, bak;  // bak empty: the name has none
    };
    const NameCase cases[] = {
        {"memo.txt", "memo.bak"},
        {"MEMO.TXT", "MEMO.bak"},  // always written in lower case
        {"memo.c", "memo.bak"},    // fewer than three: the name ends after "bak"
        {"memo.", "memo.bak"},
        {"a.txt.old", "a.bak.old"},
        // The file's own name counts: the backup stands beside the file.
        {"../memo.txt", "../memo.bak"},
        {"./a.txt", "./a.bak"},
        {"tmp.abc/memo.txt", "tmp.abc/memo.bak"},
        {"tmp.abc/a.txt.old", "tmp.abc/a.bak.old"},
        {"tmp.abc/README", ""},
        {"tmp.abc/", ""},
#ifdef _WIN32
        {"..\\memo.txt", "..\\memo.bak"},
        {"C:memo.txt", "C:memo.bak"},
        {"tmp.abc\\README", ""},
#else
        {"..\\memo.txt", ".bakemo.txt"},  // one name here: a backslash separates nothing
#endif
        {"README", ""},
        {"", ""},
        // A double-byte character is one of the three, never cut in two.
        {tesuto.sjis + ".txt", tesuto.sjis + ".bak"},
        {"memo." + tesuto.sjis + "1", "memo.bak1"},
        {"memo.a" + tesuto.sjis, "memo.bak\x83\x67"},
        {"memo." + half_a.sjis + half_a.sjis + half_a.sjis + "z", "memo.bakz"},  // one byte each
        {"memo." + tesuto.utf8 + "1", "memo.bak1"},
        {"memo.a" + tesuto.utf8, "memo.bak" + std::string(u8"ト")},
        {"memo." + a.sjis, "memo.bak"},
    };
    for (const NameCase& c : cases) {
        std::string bak;
        EXPECT_EQ(dos::backup_name(c.name, bak), !c.bak.empty()) << th::show(c.name);
        if (!c.bak.empty()) {
            EXPECT_EQ(th::show(bak), th::show(c.bak)) << th::show(c.name);
        }
    }
}

TEST(BackupName, BackupOfItselfKnowsDoubleByteCharacters) {
    const std::pair<std::string, bool> cases[] = {
        {"memo.bak", true},           {"MEMO.BAK", true},       {"memo.txt", false},
        {a.sjis + ".bak", true},      {di.sjis + ".BAK", true}, {a.sjis + ".txt", false},
        {"memo.b" + a.sjis, false},  // its backup name is memo.bak
        {tesuto.utf8 + ".Bak", true},
    };
    for (const auto& [name, self] : cases) EXPECT_EQ(backup_is_self(name), self) << th::show(name);
}

// Runs in a scratch directory: the routine works on names relative to it.
class InScratch {
public:
    InScratch() : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.path());
    }
    ~InScratch() { std::filesystem::current_path(before_); }
    const th::Scratch& dir() const { return dir_; }

private:
    th::Scratch dir_;
    std::filesystem::path before_;
};

using Status = Backup::Status;

struct StepCase {
    std::string name;
    Variant variant;
    th::Files before;
    std::string org;
    Status status;
    std::string message;
    th::Files after;  // empty: as before
};

const std::string success = "Backup Succeeded.\n\nOld file memo.bak\nNew file memo.txt\n";
const std::string fault = "Backup fault. Please check \n\nOld file memo.txt\nNew file w.txt\n";
const th::Files three = {{"memo.txt", "old"}, {"memo.bak", "older"}, {"w.txt", "new"}};
const th::Files replaced = {{"memo.txt", "new"}, {"memo.bak", "old"}};

const StepCase steps[] = {
    {"fileback_replaces", Variant::fileback, three, "memo.txt", Status::replaced, success,
     replaced},
    {"backup_replaces", Variant::backup, three, "memo.txt", Status::replaced, success, replaced},
    {"without_an_older_backup",
     Variant::fileback,
     {{"memo.txt", "old"}, {"w.txt", "new"}},
     "memo.txt",
     Status::replaced,
     success,
     replaced},
    // Reported as given; the new text takes the input's stored name, a new
    // backup the name as given.
    {"other_spelling",
     Variant::fileback,
     {{"memo.txt", "old"}, {"w.txt", "new"}},
     "MEMO.TXT",
     Status::replaced,
     "Backup Succeeded.\n\nOld file MEMO.bak\nNew file MEMO.TXT\n",
     {{"memo.txt", "new"}, {"MEMO.bak", "old"}}},
    // An older backup in another spelling is the one replaced.
    {"older_backup_in_capitals",
     Variant::fileback,
     {{"memo.txt", "old"}, {"MEMO.BAK", "older"}, {"w.txt", "new"}},
     "memo.txt",
     Status::replaced,
     success,
     {{"memo.txt", "new"}, {"MEMO.BAK", "old"}}},
    {"fileback_no_dot",
     Variant::fileback,
     {{"README", "old"}, {"w.txt", "new"}},
     "README",
     Status::no_dot,
     "Cannot Back up without filename.??? style.\n\nOld file :README\nNew file :w.txt\n",
     {}},
    {"backup_no_dot",
     Variant::backup,
     {{"README", "old"}, {"w.txt", "new"}},
     "README",
     Status::no_dot,
     "Cannot Back up.\n\nOld file :README\nNew file :w.txt\n",
     {}},
    {"onto_itself",
     Variant::backup,
     {{"memo.bak", "old"}, {"w.txt", "new"}},
     "MEMO.BAK",
     Status::onto_itself,
     "Cannot Back up MEMO.BAK onto itself.\n",
     {}},
    {"fileback_input_missing",
     Variant::fileback,
     {{"w.txt", "new"}},
     "memo.txt",
     Status::input_unopened,
     fault,
     {}},
    {"backup_input_missing",
     Variant::backup,
     {{"w.txt", "new"}},
     "memo.txt",
     Status::input_unopened,
     fault,
     {}},
    {"fileback_work_missing",
     Variant::fileback,
     {{"memo.txt", "old"}},
     "memo.txt",
     Status::work_unopened,
     fault,
     {}},
    // The caller knows whether it made a work file: not a word.
    {"backup_work_missing",
     Variant::backup,
     {{"memo.txt", "old"}},
     "memo.txt",
     Status::work_unopened,
     "",
     {}},
};

class BackupStep : public testing::TestWithParam<StepCase> {};

dos::FileId id_of(const std::string& name) {
    dos::TextFile f;
    f.open(name, "r");
    return f.id();
}

TEST_P(BackupStep, StatusReportAndFiles) {
    const StepCase& c = GetParam();
    InScratch in;
    in.dir().put_all(c.before);
    const Backup b = filebackup(c.org, "w.txt", c.variant, id_of(c.org), id_of("w.txt"));
    EXPECT_EQ(b.status, c.status);
    EXPECT_EQ(th::show(message(b)), th::show(c.message));
    EXPECT_EQ(in.dir().files(), c.after.empty() ? c.before : c.after);
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupStep, testing::ValuesIn(steps),
                         [](const auto& i) { return i.param.name; });

// A work file that is no longer the one the run wrote (another run's, a file
// put in its place) never takes the input's name.
TEST(BackupStep, OnlyTheFileWrittenTakesTheInputsPlace) {
    InScratch in;
    in.dir().put_all(three);
    const dos::FileId written = id_of("w.txt");
    // Made while the written file lives, so that it cannot take its number.
    in.dir().put("other.txt", "another run's text");
    ASSERT_TRUE(dos::replace_file("other.txt", "w.txt"));
    const Backup b = filebackup("memo.txt", "w.txt", Variant::fileback, id_of("memo.txt"), written);
    EXPECT_EQ(b.status, Status::failed);
    EXPECT_EQ(b.error, EEXIST) << "what failed is said as a value";
    EXPECT_EQ(th::show(message(b)), th::show(fault));
    th::Files want = three;
    want["w.txt"] = "another run's text";
    EXPECT_EQ(in.dir().files(), want);
}

// The input's name no longer holds the file read (another file put in its
// place, or a link to the file read): nothing moves, and the report says so.
TEST(BackupStep, OnlyTheFileReadIsMovedToTheBackup) {
    struct Swap {
        std::string name;
        bool link;
    };
    for (const Swap& swap : {Swap{"another file", false}, Swap{"a link", true}}) {
        InScratch in;
        in.dir().put_all(three);
        const dos::FileId read = id_of("memo.txt");
        // The file read lives on under another name: its number stays its own.
        std::filesystem::rename("memo.txt", "away.txt");
        if (swap.link) {
            std::error_code ec;
            std::filesystem::create_symlink("away.txt", "memo.txt", ec);
            if (ec) continue;  // no symbolic links here (wine)
        } else {
            in.dir().put("memo.txt", "planted");
        }
        const th::Files before = in.dir().files();
        const Backup b = filebackup("memo.txt", "w.txt", Variant::backup, read, id_of("w.txt"));
        EXPECT_EQ(b.status, Status::changed) << swap.name;
        EXPECT_EQ(message(b), "Cannot Back up memo.txt: it is not the file that was read.\n")
            << swap.name;
        EXPECT_EQ(in.dir().files(), before) << swap.name;
        EXPECT_TRUE(std::filesystem::is_symlink("memo.txt") == swap.link) << swap.name;
    }
}

#ifdef _WIN32
// The new text of a hidden or system file is hidden or system too, as the
// backup is; a read-only one read-only (see below).
TEST(BackupStep, HiddenAndSystemCarryOver) {
    InScratch in;
    in.dir().put_all({{"memo.txt", "old"}, {"w.txt", "new"}});
    const DWORD both = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_NE(SetFileAttributesW(L"memo.txt", both), 0);
    if ((GetFileAttributesW(L"memo.txt") & both) != both)
        GTEST_SKIP() << "the file system keeps no hidden and system attributes";
    const std::string org = "memo.txt", tmp = "w.txt";
    EXPECT_EQ(filebackup(org, tmp, Variant::fileback, id_of(org), id_of("w.txt")).status,
              Status::replaced);
    EXPECT_EQ(GetFileAttributesW(L"memo.txt") & both, both);
    EXPECT_EQ(GetFileAttributesW(L"memo.bak") & both, both);
    EXPECT_EQ(in.dir().files(), replaced);
}

// A short (8.3) name stands for its file: the new text takes the long name,
// the old one the long name's backup, in place of an older one.
TEST(BackupStep, ShortNameReplacesTheLongNamedFile) {
    InScratch in;
    in.dir().put_all({{"memorandum.txt", "old"}, {"memorandum.bak", "older"}, {"w.txt", "new"}});
    const std::string org = th::short_name("memorandum.txt"), tmp = "w.txt";
    if (org.empty()) GTEST_SKIP() << "the file system makes no short names";
    const Backup b = filebackup(org, tmp, Variant::fileback, id_of(org), id_of("w.txt"));
    EXPECT_EQ(b.status, Status::replaced);
    EXPECT_EQ(th::show(message(b)),
              th::show("Backup Succeeded.\n\nOld file memorandum.bak\nNew file memorandum.txt\n"));
    EXPECT_EQ(in.dir().files(), (th::Files{{"memorandum.txt", "new"}, {"memorandum.bak", "old"}}));
}

// A handle on a file as an indexer or a virus scanner takes one: reading,
// shared for reading alone, so that nobody may move the file meanwhile.
// Sharing is a matter of handles, not of processes: this one plays another
// process. It lets go after let_go_ms, or when it goes.
class HeldElsewhere {
public:
    explicit HeldElsewhere(const std::wstring& name, int let_go_ms = -1)
        : h_(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr)) {
        if (let_go_ms >= 0 && held())
            closer_ = std::thread([this, let_go_ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(let_go_ms));
                close();
            });
    }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;
    ~HeldElsewhere() {
        if (closer_.joinable()) closer_.join();
        close();
    }
    bool held() const { return h_.load() != INVALID_HANDLE_VALUE; }

private:
    void close() {
        const HANDLE h = h_.exchange(INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    std::atomic<HANDLE> h_;
    std::thread closer_;
};

// The work file held by another process, which shares it for reading alone:
// the step waits for it a moment before anything moves. Held throughout,
// nothing changes, and the older backup keeps its text; let go meanwhile,
// the replacement goes through.
TEST(BackupStep, WorkFileHeldElsewhereIsWaitedForNeverCostsTheOlderBackup) {
    struct HeldCase {
        const char* name;
        int let_go_ms;  // -1: held throughout
        Status status;
        std::string message;
        th::Files after;
    };
    const HeldCase cases[] = {
        {"held throughout", -1, Status::failed, fault, three},
        {"let go after 300 ms", 300, Status::replaced, success, replaced},
    };
    for (const HeldCase& c : cases) {
        InScratch in;
        in.dir().put_all(three);
        const dos::FileId read = id_of("memo.txt"), written = id_of("w.txt");
        const HeldElsewhere held(L"w.txt", c.let_go_ms);
        ASSERT_TRUE(held.held()) << c.name;
        const Backup b = filebackup("memo.txt", "w.txt", Variant::fileback, read, written);
        EXPECT_EQ(b.status, c.status) << c.name;
        EXPECT_EQ(th::show(message(b)), th::show(c.message)) << c.name;
        EXPECT_EQ(in.dir().files(), c.after) << c.name;
    }
}

// The input held the same way: the first move fails after the older backup
// was set aside, and it goes back under its name.
TEST(BackupStep, FirstMoveFailingPutsTheOlderBackupBack) {
    InScratch in;
    in.dir().put_all(three);
    const dos::FileId read = id_of("memo.txt"), written = id_of("w.txt");
    const HeldElsewhere held(L"memo.txt");
    ASSERT_TRUE(held.held());
    const Backup b = filebackup("memo.txt", "w.txt", Variant::fileback, read, written);
    EXPECT_EQ(b.status, Status::failed);
    EXPECT_EQ(th::show(message(b)), th::show(fault));
    EXPECT_EQ(in.dir().files(), three);
}

// The input's name taken by another file the moment the input has left it
// (the other file wins a race against the step): the last move and the move
// back fail, and the report says where each text is, the older backup's
// included, which waits under the run's own name. The race is run until the
// other file wins it.
TEST(BackupStep, NameTakenBetweenTheMovesLeavesEveryTextNamed) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        InScratch in;
        in.dir().put_all(three);
        const dos::FileId read = id_of("memo.txt"), written = id_of("w.txt");
        std::atomic<bool> stop{false}, planted{false};
        std::thread taker([&] {
            while (!stop && !planted) {
                const HANDLE h = CreateFileW(L"memo.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h == INVALID_HANDLE_VALUE) continue;
                DWORD n = 0;
                WriteFile(h, "taken", 5, &n, nullptr);
                CloseHandle(h);
                planted = true;
            }
        });
        const Backup b = filebackup("memo.txt", "w.txt", Variant::fileback, read, written);
        stop = true;
        taker.join();
        if (b.status == Status::replaced) continue;  // the step was quicker
        const std::string aside = ".tessaret-" + std::to_string(GetCurrentProcessId()) + "-0.old";
        EXPECT_EQ(b.status, Status::stranded);
        EXPECT_EQ(th::show(message(b)), th::show(fault +
                                                 "The text of memo.txt is now in memo.bak.\n"
                                                 "The older backup memo.bak is now in " +
                                                 aside + ".\n"));
        EXPECT_EQ(
            in.dir().files(),
            (th::Files{
                {"memo.txt", "taken"}, {"memo.bak", "old"}, {"w.txt", "new"}, {aside, "older"}}));
        return;
    }
    GTEST_SKIP() << "the step was quicker every time";
}
#endif

}  // namespace

namespace {

namespace fs = std::filesystem;
using dos::Variant;
using Status = dos::Backup::Status;

bool writable(const std::string& name) {
    return (fs::status(name).permissions() & fs::perms::owner_write) != fs::perms::none;
}

void make_read_only(const std::string& name, bool read_only) {
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(name, write, read_only ? fs::perm_options::remove : fs::perm_options::add);
}

// A read-only input's new text is read-only too; its backup, read-only as it
// was, gives way to the next one.
TEST(BackupStep, ReadOnlyStaysReadOnlyAndAReadOnlyBackupGivesWay) {
    InScratch in;
    in.dir().put_all({{"memo.txt", "old"}, {"w.txt", "new"}});
    make_read_only("memo.txt", true);
    const std::string org = "memo.txt", tmp = "w.txt";
    EXPECT_EQ(filebackup(org, tmp, Variant::fileback, id_of(org), id_of("w.txt")).status,
              Status::replaced);
    EXPECT_FALSE(writable("memo.txt"));
    EXPECT_FALSE(writable("memo.bak"));
    in.dir().put("w.txt", "newer");
    EXPECT_EQ(filebackup(org, tmp, Variant::fileback, id_of(org), id_of("w.txt")).status,
              Status::replaced);
    EXPECT_EQ(in.dir().files(), (th::Files{{"memo.txt", "newer"}, {"memo.bak", "new"}}));
    EXPECT_FALSE(writable("memo.txt"));
    make_read_only("memo.txt", false);
    make_read_only("memo.bak", false);
}

}  // namespace
