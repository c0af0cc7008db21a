// The backup step: the backup name rule, and what the one routine does and
// reports in each of its two forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup.h"
#include "harness.h"
#include "names.h"

namespace {

using names::a;
using names::di;
using names::half_a;
using names::tesuto;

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
        {"..\\memo.txt", ".bakemo.txt"},  // the first "." of the whole name counts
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
        EXPECT_EQ(backup_name(c.name, bak), !c.bak.empty()) << th::show(c.name);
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

TEST(BackupName, NewlineAmongTheFirst21CharactersEndsTheName) {
    const std::pair<std::string, std::string> cases[] = {
        {"memo.txt\nrest", "memo.txt"},
        {"\nmemo.txt", ""},
        {std::string(20, 'a') + "\nb", std::string(20, 'a')},
        {std::string(21, 'a') + "\nb", std::string(21, 'a') + "\nb"},  // beyond: kept
    };
    for (const auto& [given, cut] : cases) {
        std::string name = given;
        cut_newline(name);
        EXPECT_EQ(name, cut) << th::show(given);
    }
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
    // The names as given: the backup and the new file take them.
    {"other_spelling",
     Variant::fileback,
     {{"memo.txt", "old"}, {"w.txt", "new"}},
     "MEMO.TXT",
     Status::replaced,
     "Backup Succeeded.\n\nOld file MEMO.bak\nNew file MEMO.TXT\n",
     {{"MEMO.TXT", "new"}, {"MEMO.bak", "old"}}},
    {"name_cut_at_its_newline", Variant::fileback, three, "memo.txt\nrest", Status::replaced,
     success, replaced},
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

TEST_P(BackupStep, StatusReportAndFiles) {
    const StepCase& c = GetParam();
    InScratch in;
    in.dir().put_all(c.before);
    std::string org = c.org, tmp = "w.txt";
    const Backup b = filebackup(org, tmp, c.variant);
    EXPECT_EQ(b.status, c.status);
    EXPECT_EQ(th::show(message(b)), th::show(c.message));
    EXPECT_EQ(in.dir().files(), c.after.empty() ? c.before : c.after);
    std::string cut = c.org;
    cut_newline(cut);
    EXPECT_EQ(org, cut) << "the caller's name is cut at its newline";
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupStep, testing::ValuesIn(steps),
                         [](const auto& i) { return i.param.name; });

}  // namespace
