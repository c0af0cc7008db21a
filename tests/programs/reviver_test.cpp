#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "about.h"
#include "harness.h"

namespace {

using namespace std::string_literals;

// Bytes that a copy in text mode would change: the move keeps them all.
const std::string backup_bytes = "line one\r\nbare lf\nnul\0here\x1a"s + "after the mark";
const std::string older = th::crlf("older output\n");
const std::string usage = "Usage: reviver filename.bak.\n";

std::string revived(const std::string& arg) {
    return arg + " changed to output.txt.\nProcess succeeded.\n";
}

std::string refused(const std::string& arg) {
    return arg + " is output.txt itself; nothing changed.\n";
}

// The move is told only once it is done.
std::string move_failed(const std::string& arg) {
    return "Cannot move " + arg + " to output.txt: nothing changed.\n";
}

const std::vector<th::Case> cases = {
    {"replaces_older_output",
     "reviver",
     {"notes.bak"},
     {{"notes.bak", backup_bytes}, {"output.txt", older}},
     revived("notes.bak"),
     0,
     {{"output.txt", backup_bytes}}},
    {"without_older_output",
     "reviver",
     {"notes.bak"},
     {{"notes.bak", backup_bytes}, {"other.txt", "kept"}},
     revived("notes.bak"),
     0,
     {{"output.txt", backup_bytes}, {"other.txt", "kept"}}},
    {"any_extension",
     "reviver",
     {"notes.txt"},
     {{"notes.txt", backup_bytes}},
     revived("notes.txt"),
     0,
     {{"output.txt", backup_bytes}}},
    // Names are matched without regard to case; the message shows them as typed.
    {"name_in_other_case",
     "reviver",
     {"NOTES.BAK"},
     {{"notes.bak", backup_bytes}, {"output.txt", older}},
     revived("NOTES.BAK"),
     0,
     {{"output.txt", backup_bytes}}},
    {"from_subdirectory",
     "reviver",
     {"old/notes.bak"},
     {{"old/notes.bak", backup_bytes}, {"old/keep.bak", "stays"}, {"output.txt", older}},
     revived("old/notes.bak"),
     0,
     {{"output.txt", backup_bytes}, {"old/keep.bak", "stays"}},
     {"old"}},
    {"missing",
     "reviver",
     {"missing.bak"},
     {{"output.txt", older}},
     "No exists missing.bak.\n",
     1,
     {{"output.txt", older}}},
    // A directory is there: it is no missing file.
    {"directory_is_no_backup",
     "reviver",
     {"old"},
     {{"output.txt", older}},
     "Cannot read old.\n",
     1,
     {{"output.txt", older}},
     {"old"}},
    {"no_argument",
     "reviver",
     {},
     {{"notes.bak", backup_bytes}, {"output.txt", older}},
     usage,
     1,
     {{"notes.bak", backup_bytes}, {"output.txt", older}}},
    {"two_arguments",
     "reviver",
     {"notes.bak", "other.bak"},
     {{"notes.bak", backup_bytes}, {"other.bak", "other"}, {"output.txt", older}},
     usage,
     1,
     {{"notes.bak", backup_bytes}, {"other.bak", "other"}, {"output.txt", older}}},
    // output.txt itself, in any spelling, is never emptied or removed.
    {"refuses_output",
     "reviver",
     {"output.txt"},
     {{"output.txt", older}},
     refused("output.txt"),
     1,
     {{"output.txt", older}}},
    {"refuses_output_in_capitals",
     "reviver",
     {"OUTPUT.TXT"},
     {{"output.txt", older}},
     refused("OUTPUT.TXT"),
     1,
     {{"output.txt", older}}},
    {"refuses_output_with_dot_part",
     "reviver",
     {"./output.txt"},
     {{"output.txt", older}},
     refused("./output.txt"),
     1,
     {{"output.txt", older}}},
    {"refuses_output_through_directory",
     "reviver",
     {"old/../Output.txt"},
     {{"output.txt", older}},
     refused("old/../Output.txt"),
     1,
     {{"output.txt", older}},
     {"old"}},
    // A move that cannot be made (output.txt a directory holding a file)
    // leaves the backup and output.txt as they were.
    {"move_onto_directory_fails",
     "reviver",
     {"notes.bak"},
     {{"notes.bak", backup_bytes}, {"output.txt/keep.txt", "kept"}},
     move_failed("notes.bak"),
     1,
     {{"notes.bak", backup_bytes}, {"output.txt/keep.txt", "kept"}},
     {"output.txt"}},

    // ---- --help and --version, only as the one argument ----
    th::help_case("notes", "reviver", {{"notes.bak", backup_bytes}, {"output.txt", older}}),
    th::version_case("notes", "reviver", {{"notes.bak", backup_bytes}, {"output.txt", older}}),
    {"help_beside_a_backup",
     "reviver",
     {"--help", "notes.bak"},
     {{"notes.bak", backup_bytes}},
     usage,
     1,
     {{"notes.bak", backup_bytes}}},
    // z and Z are letters like the others, in a name found by reading the
    // directory and in one found by trying its spellings.
    {"last_letter_in_other_case",
     "reviver",
     {"zooms.txt"},
     {{"ZOOMS.TXT", backup_bytes}},
     revived("zooms.txt"),
     0,
     {{"output.txt", backup_bytes}}},
    {"short_name_last_letter",
     "reviver",
     {"z.bak"},
     {{"Z.BAK", backup_bytes}},
     revived("z.bak"),
     0,
     {{"output.txt", backup_bytes}}},
    {"short_name_last_capital",
     "reviver",
     {"Z.bak"},
     {{"z.bak", backup_bytes}},
     revived("Z.bak"),
     0,
     {{"output.txt", backup_bytes}}},
    {"short_help_names_a_file",
     "reviver",
     {"-h"},
     {{"-h", backup_bytes}, {"output.txt", older}},
     revived("-h"),
     0,
     {{"output.txt", backup_bytes}}},
    {"version_in_capitals", "reviver", {"--VERSION"}, {}, "No exists --VERSION.\n", 1, {}},
    th::slash_question_case({"slash_question",
                             "reviver",
                             {"/?"},
                             {{"output.txt", older}},
                             "No exists /?.\n",
                             1,
                             {{"output.txt", older}}}),
};

TH_CASES(Reviver, Reviver, Run, cases);

// Names that a file system which tells case apart holds side by side: the
// twin of output.txt in capitals is output.txt in another spelling, and a
// move would only put one in the other's place.
const th::Case twin_cases[] = {
    {"refuses_the_twin_of_output",
     "reviver",
     {"OUTPUT.TXT"},
     {{"OUTPUT.TXT", backup_bytes}, {"output.txt", older}},
     refused("OUTPUT.TXT"),
     1,
     {{"OUTPUT.TXT", backup_bytes}, {"output.txt", older}}},
};

std::string twins_on_host(const th::Case&) {
    return th::wrapped() ? "names that differ in case alone are a host file system matter" : "";
}
TH_CASES_UNLESS(Reviver, ReviverTwinNames, Run, twin_cases, twins_on_host);

// Names beyond ASCII: ヂ.bak is not ア.bak in another case, nor ａ.bak a.bak;
// the reports show the name in the bytes of the code page.
std::vector<th::Case> japanese_cases(th::Setting s) {
    const names::Name di = names::di + ".bak", typed = names::di + ".BAK";
    const names::Name wide_a = names::fullwidth_a + ".bak";
    const std::string a = th::on_disk(names::a + ".bak", s);
    return {
        th::as_spelled({"fullwidth_letter",
                        "reviver",
                        {th::on_disk(wide_a, s)},
                        {{"a.bak", backup_bytes}, {"output.txt", older}},
                        "No exists " + th::shown(wide_a, s) + ".\n",
                        1,
                        {{"a.bak", backup_bytes}, {"output.txt", older}}},
                       wide_a, s),
        th::as_spelled({"other_character",
                        "reviver",
                        {th::on_disk(di, s)},
                        {{a, backup_bytes}, {"output.txt", older}},
                        "No exists " + th::shown(di, s) + ".\n",
                        1,
                        {{a, backup_bytes}, {"output.txt", older}}},
                       di, s),
        th::as_spelled({"extension_in_capitals",
                        "reviver",
                        {th::on_disk(typed, s)},
                        {{a, "a"}, {th::on_disk(di, s), backup_bytes}, {"output.txt", older}},
                        revived(th::shown(typed, s)),
                        0,
                        {{a, "a"}, {"output.txt", backup_bytes}}},
                       typed, s),
    };
}

TH_CASES_IN_EACH_SETTING(ReviverNames, japanese_cases);

// Of several spellings of the name, the smallest in byte order is the file,
// whatever order the directory lists them in: each set of spellings is made
// in two orders, and sets of different names are listed in different orders
// where the file system lists by a hash of the name.
TEST(ReviverTwins, OfSeveralSpellingsTheSmallest) {
    if (th::wrapped()) GTEST_SKIP() << "names that differ in case alone are a host matter";
    for (const std::string base : {"notes", "draft", "story", "diary", "plans", "memos"}) {
        std::string upper = base, capital = base;
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        capital[0] = upper[0];
        // In byte order: capitals first.
        const std::vector<std::string> spellings = {upper + ".bak", capital + ".bak",
                                                    base + ".BAK"};
        std::string typed = base + ".bak";
        typed[2] = upper[2];
        for (const bool reversed : {false, true}) {
            th::Scratch dir;
            std::vector<std::string> order = spellings;
            if (reversed) std::reverse(order.begin(), order.end());
            for (const std::string& name : order) dir.put(name, "text of " + name);
            const th::Result r = th::run(dir, "reviver", {typed});
            const std::string what = typed + (reversed ? ", made in reverse" : "");
            EXPECT_EQ(r.out, revived(typed)) << what;
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(dir.files(), (th::Files{{"output.txt", "text of " + spellings[0]},
                                              {spellings[1], "text of " + spellings[1]},
                                              {spellings[2], "text of " + spellings[2]}}))
                << what;
        }
    }
}

// Links to output.txt are output.txt.
TEST(ReviverLinks, RefusesLinksToOutput) {
    if (th::wrapped()) GTEST_SKIP() << "links are made with POSIX calls";
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        th::Scratch dir;
        dir.put("output.txt", older);
        const std::string target = dir.at("output.txt"), link = dir.at("link.bak");
        ASSERT_EQ(
            hard ? ::link(target.c_str(), link.c_str()) : ::symlink("output.txt", link.c_str()), 0);
        const th::Result r = th::run(dir, "reviver", {"link.bak"});
        EXPECT_EQ(th::show(r.out), th::show(refused("link.bak")));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(th::show(dir.get("output.txt")), th::show(older));
        EXPECT_TRUE(dir.has("link.bak"));
    }
}

// A backup on another file system cannot be renamed into place.
TEST(ReviverFaults, BackupOnOtherFileSystem) {
    if (th::wrapped()) GTEST_SKIP() << "needs two POSIX file systems";
    th::Scratch dir;
    struct stat here, there;
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    char tmpl[] = "/dev/shm/tessaret-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string backup = std::string(tmpl) + "/notes.bak";
    struct Cleanup {
        std::string file, dir;
        ~Cleanup() {
            ::unlink(file.c_str());
            ::rmdir(dir.c_str());
        }
    } cleanup{backup, tmpl};
    {
        std::ofstream out(backup, std::ios::binary);
        out << backup_bytes;
        ASSERT_TRUE(out.good());
    }
    dir.put("output.txt", older);

    const th::Result r = th::run(dir, "reviver", {backup});
    EXPECT_EQ(th::show(r.out), th::show(move_failed(backup)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(th::show(dir.get("output.txt")), th::show(older));
    std::ifstream in(backup, std::ios::binary);
    const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(th::show(kept), th::show(backup_bytes)) << "the backup must stay where it was";
}

// A read-only output.txt (on Windows; under wine a file without write bits)
// is kept, and so is the backup: the same file that rejoin refuses to
// replace. On POSIX only the directory's permission counts.
TEST(ReviverFaults, ReadOnlyOutputKeptOnWindows) {
    th::Scratch dir;
    dir.put("notes.bak", backup_bytes);
    dir.put("output.txt", older);
    ASSERT_EQ(::chmod(dir.at("output.txt").c_str(), 0444), 0);
    const th::Result r = th::run(dir, "reviver", {"notes.bak"});
    struct stat st;
    ASSERT_EQ(::stat(dir.at("output.txt").c_str(), &st), 0);
    ::chmod(dir.at("output.txt").c_str(), 0644);
    if (!th::wrapped()) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(th::show(dir.get("output.txt")), th::show(backup_bytes));
        return;
    }
    EXPECT_EQ(th::show(r.out), th::show(move_failed("notes.bak")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(th::show(dir.get("output.txt")), th::show(older));
    EXPECT_EQ(st.st_mode & 0222, 0u) << "output.txt is read-only still";
    EXPECT_EQ(th::show(dir.get("notes.bak")), th::show(backup_bytes));
}

// A backup in a directory that may not be changed stays there.
TEST(ReviverFaults, ReadOnlyDirectory) {
    if (th::wrapped()) GTEST_SKIP() << "permission bits are set with POSIX calls";
    if (::geteuid() == 0) GTEST_SKIP() << "root may change a read-only directory";
    th::Scratch dir;
    dir.mkdir("old");
    dir.put("old/notes.bak", backup_bytes);
    dir.put("output.txt", older);
    ASSERT_EQ(::chmod(dir.at("old").c_str(), 0555), 0);
    const th::Result r = th::run(dir, "reviver", {"old/notes.bak"});
    ::chmod(dir.at("old").c_str(), 0755);
    EXPECT_EQ(th::show(r.out), th::show(move_failed("old/notes.bak")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(th::show(dir.get("output.txt")), th::show(older));
    EXPECT_EQ(th::show(dir.get("old/notes.bak")), th::show(backup_bytes));
}

}  // namespace
