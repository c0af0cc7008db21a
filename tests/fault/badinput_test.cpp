// Hostile input: odd contents, odd names, files and directories that cannot
// be read or written. Each run ends with a clear message or a whole result,
// and the user's text is never lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault/fault.h"
#include "fault/programs.h"
#include "harness.h"
#include "steps/backup.h"

namespace {

using th::crlf;

std::string header(const std::string& name) {
    return "== " + name + " =====";
}

std::string success(const std::string& name) {
    std::string bak;
    dos::backup_name(name, bak);
    return "Backup Succeeded.\n\nOld file " + bak + "\nNew file " + name + "\nProcess succeeded.\n";
}

std::string bak_of(const std::string& name) {
    std::string bak;
    dos::backup_name(name, bak);
    return bak;
}

const std::string deep = std::string(200, 'd') + "/" + std::string(100, 'e');
const std::string deep_name = deep + "/memo.txt";  // 310 bytes in all
const std::string long_part = std::string(300, 'x') + ".txt";
const std::string longest = std::string(253, 'a') + ".c";  // its backup name is too long
const std::string blanks = "my old memo.txt";
const std::string sjis = "\x83\x81\x83\x82\xff.txt";  // not UTF-8

// ---- mendword, exactly ----

const th::Case cases[] = {
    {"only_carriage_returns",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", "\r\r\r\r"}},
     "memo.txt KW\n" + success("memo.txt"),
     0,
     {{"memo.txt", header("memo.txt")}, {"memo.bak", "\r\r\r\r"}}},
    {"only_end_marks",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", "\x1a\x1a\r\n\x1a"}},
     "memo.txt KW\n" + success("memo.txt"),
     0,
     {{"memo.txt", header("memo.txt")}, {"memo.bak", "\x1a\x1a\r\n\x1a"}}},
    {"only_nul_bytes",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", std::string(5, '\0')}},
     "memo.txt KW\n" + success("memo.txt"),
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\n") + std::string(5, '\0')},
      {"memo.bak", std::string(5, '\0')}}},
    {"name_with_blanks",
     "mendword",
     {blanks, "ALPHA"},
     {{blanks, crlf("xAL\nPHAy\n")}},
     blanks + " ALPHA\ny\n\n" + success(blanks),
     0,
     {{blanks, crlf(header(blanks) + "\nx\nALPHA\ny\n")}, {bak_of(blanks), crlf("xAL\nPHAy\n")}}},
    {"directory_where_the_backup_goes",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", "a\r\n"}},
     "memo.txt KW\nBackup fault. Please check \n\nOld file memo.txt\nNew file mendword.txt\n",
     1,
     {{"memo.txt", "a\r\n"}, {"mendword.txt", crlf(header("memo.txt") + "\na\n")}},
     {"memo.bak"}},
};

TH_CASES(Mendword, MendwordBadInput, LeavesExactlyThis, cases);

// Names whose fate is the host file system's: bytes that are no characters,
// lengths past a system's limits.
const th::Case host_name_cases[] = {
    {"name_not_utf8",
     "mendword",
     {sjis, "KW"},
     {{sjis, crlf("a\n")}},
     sjis + " KW\n" + success(sjis),
     0,
     {{sjis, crlf(header(sjis) + "\na\n")}, {bak_of(sjis), crlf("a\n")}}},
    {"path_longer_than_256",
     "mendword",
     {deep_name, "KW"},
     {{deep_name, crlf("a\n")}},
     deep_name + " KW\n" + success(deep_name),
     0,
     {{deep_name, crlf(header(deep_name) + "\na\n")}, {deep + "/memo.bak", crlf("a\n")}},
     {std::string(200, 'd'), deep}},
    {"name_part_too_long",
     "mendword",
     {long_part, "KW"},
     {{"memo.txt", "a\r\n"}},
     "Cannot file open " + long_part + ".",
     1,
     {{"memo.txt", "a\r\n"}}},
    {"backup_name_too_long",
     "mendword",
     {longest, "KW"},
     {{longest, "a\r\n"}},
     longest + " KW\nBackup fault. Please check \n\nOld file " + longest +
         "\nNew file mendword.txt\n",
     1,
     {{longest, "a\r\n"}, {"mendword.txt", crlf(header(longest) + "\na\n")}}},
};

std::string host_names_only(const th::Case&) {
    return th::wrapped() ? "name bytes and lengths are a host file system matter" : "";
}
TH_CASES_UNLESS(Mendword, MendwordHostNames, LeavesExactlyThis, host_name_cases, host_names_only);

// ---- the system's reason ----

// After a failure message, standard error holds one line with the system's
// own reason; standard output keeps the program's words exactly.
struct Reason {
    std::string name, program;
    std::vector<std::string> args;
    th::Files before;
    std::vector<std::string> env;  // for the fault library; empty: a plain run
    std::string out, err;
};

const Reason reasons[] = {
    {"arguments_swapped",
     "mendword",
     {"Foundation", "memo.txt"},
     {{"memo.txt", crlf("a\n")}},
     {},
     "Cannot file open Foundation.",
     "mendword: Foundation: No such file or directory\n"},
    {"work_file_in_a_read_only_directory",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf("a\n")}},
     {"TESSARET_FAULT_READONLY_DIR=1"},
     "memo.txt ALPHA\nCannot create mendword.txt.\n",
     "mendword: mendword.txt: Permission denied\n"},
    {"input_missing",
     "unpage",
     {"memo.txt"},
     {},
     {},
     "No file exists memo.txt",
     "unpage: memo.txt: No such file or directory\n"},
    {"input_unreadable",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", crlf("a\n")}},
     {"TESSARET_FAULT_DENY_OPEN=memo.txt"},
     "Cannot read memo.txt.\n",
     "tocjoin: memo.txt: Permission denied\n"},
};

TEST(Reasons, TheSystemSaysWhyOnStandardError) {
    if (th::wrapped()) GTEST_SKIP() << "the words are the host system's";
    for (const Reason& c : reasons) {
        if (!c.env.empty() && !fault::unavailable().empty()) continue;
        th::Scratch dir;
        dir.put_all(c.before);
        const th::Result r =
            c.env.empty() ? th::run(dir, c.program, c.args)
                          : fault::run(dir, c.program, c.args, {0, "once", "EIO", c.env}).result;
        EXPECT_EQ(th::show(r.out), th::show(c.out)) << c.name;
        EXPECT_EQ(th::show(r.err), th::show(c.err)) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(dir.files(), c.before) << c.name;
    }
}

// ---- names a text cannot hold ----

// A name argument that holds a line end or a Ctrl-Z would be cut short in a
// header line or a message, or end the text it heads: every program that
// takes a name refuses it before anything is read or changed, whatever
// files a part of the name denotes.
std::string refused(const std::string& shown) {
    return "Cannot use the name " + shown + ": it holds a line end or a Ctrl-Z.\n";
}

const th::Files a_and_its_backup = {{"a.txt", crlf("item=AL\nPHA\n")},
                                    {"a.bak", crlf("the only older copy\n")}};

const th::Case uncarried_names[] = {
    {"mendword_line_end",
     "mendword",
     {"a.txt\nb.txt", "ALPHA"},
     a_and_its_backup,
     refused("a.txt?b.txt"),
     1,
     a_and_its_backup},
    {"mendword_line_end_after_a_file",
     "mendword",
     {"memo\n.txt", "ALPHA"},
     {{"memo", crlf("AL\nPHA\n")}},
     refused("memo?.txt"),
     1,
     {{"memo", crlf("AL\nPHA\n")}}},
    {"mendword_carriage_return",
     "mendword",
     {"a.txt\rb", "ALPHA"},
     a_and_its_backup,
     refused("a.txt?b"),
     1,
     a_and_its_backup},
    {"mendword_ctrl_z",
     "mendword",
     {"a\x1a"
      "b.txt",
      "ALPHA"},
     {{"a\x1a"
       "b.txt",
       crlf("hello\nworld\n")}},
     refused("a?b.txt"),
     1,
     {{"a\x1a"
       "b.txt",
       crlf("hello\nworld\n")}}},
    {"unpage_line_end",
     "unpage",
     {"a.txt\nold"},
     a_and_its_backup,
     refused("a.txt?old"),
     1,
     a_and_its_backup},
    {"tocjoin_line_end",
     "tocjoin",
     {"a.txt\nrest"},
     a_and_its_backup,
     refused("a.txt?rest"),
     1,
     a_and_its_backup},
    {"tocpull_line_end",
     "tocpull",
     {"a.txt\nrest"},
     {{"a.txt", crlf("~~Contents\n~\ntext\n")}},
     refused("a.txt?rest"),
     1,
     {{"a.txt", crlf("~~Contents\n~\ntext\n")}}},
    {"cleave_carriage_return",
     "cleave",
     {"a\rb#.txt", "b#"},
     {{"a\rb#.txt", crlf("xab#c\n")}},
     refused("a?b#.txt"),
     1,
     {{"a\rb#.txt", crlf("xab#c\n")}}},
    {"cleave_ctrl_z",
     "cleave",
     {"x\x1ay.txt", "KW"},
     {{"x\x1ay.txt", crlf("aKW\nK\nWz\n")}},
     refused("x?y.txt"),
     1,
     {{"x\x1ay.txt", crlf("aKW\nK\nWz\n")}}},
    {"reviver_line_end",
     "reviver",
     {"a.bak\nx"},
     a_and_its_backup,
     refused("a.bak?x"),
     1,
     a_and_its_backup},
};

TH_CASES_UNLESS(Programs, UncarriedNames, RefusedBeforeAnythingChanges, uncarried_names,
                host_names_only);

const std::string memo = crlf("item=AL\nPHA;next\nend\n");
const std::string repaired = crlf(header("memo.txt") + "\nitem=\nALPHA\n;next\nend\n");

TEST(MendwordBadInput, ReadOnlyFileIsReplacedAndStaysReadOnly) {
    if (th::wrapped()) GTEST_SKIP() << "permission bits are a host file system matter";
    th::Scratch dir;
    dir.put("memo.txt", memo);
    ASSERT_EQ(::chmod(dir.at("memo.txt").c_str(), 0444), 0);
    const th::Result r = th::run(dir, "mendword", {"memo.txt", "ALPHA"});
    EXPECT_EQ(r.out, "memo.txt ALPHA\n;next\n\n" + success("memo.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.files(), (th::Files{{"memo.txt", repaired}, {"memo.bak", memo}}));
    struct stat st;
    ASSERT_EQ(::stat(dir.at("memo.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// Root reads and writes whatever the permission bits say; the fault library
// then plays the part of the file system.
struct Denial {
    std::string name;
    th::Files before;
    bool readonly_dir;             // else the input cannot be opened
    std::vector<std::string> env;  // for the fault library
    std::string out;
    th::Files after;
};

const Denial denials[] = {
    {"unreadable_input",
     {{"memo.txt", memo}},
     false,
     {"TESSARET_FAULT_DENY_OPEN=memo.txt"},
     "Cannot file open memo.txt.",
     {{"memo.txt", memo}}},
    {"read_only_directory",
     {{"memo.txt", memo}},
     true,
     {"TESSARET_FAULT_READONLY_DIR=1"},
     "memo.txt ALPHA\nCannot create mendword.txt.\n",
     {{"memo.txt", memo}}},
    // A work file left there cannot give way to a new one: it is not written
    // through, and nothing is renamed.
    {"read_only_directory_with_a_work_file",
     {{"memo.txt", memo}, {"mendword.txt", "old\r\n"}},
     true,
     {"TESSARET_FAULT_READONLY_DIR=1"},
     "memo.txt ALPHA\nCannot create mendword.txt.\n",
     {{"memo.txt", memo}, {"mendword.txt", "old\r\n"}}},
};

class MendwordDenied : public testing::TestWithParam<Denial> {};

TEST_P(MendwordDenied, ByTheFileSystem) {
    const Denial& d = GetParam();
    if (th::wrapped()) GTEST_SKIP() << "permission bits are a host file system matter";
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permission bits (see ByTheFaultLibrary)";
    th::Scratch dir;
    dir.put_all(d.before);
    if (d.readonly_dir)
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    else
        ASSERT_EQ(::chmod(dir.at("memo.txt").c_str(), 0), 0);
    const th::Result r = th::run(dir, "mendword", {"memo.txt", "ALPHA"});
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(dir.at("memo.txt").c_str(), 0644);
    EXPECT_EQ(th::show(r.out), th::show(d.out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.files(), d.after);
}

TEST_P(MendwordDenied, ByTheFaultLibrary) {
    const Denial& d = GetParam();
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch dir;
    dir.put_all(d.before);
    const fault::Outcome o =
        fault::run(dir, "mendword", {"memo.txt", "ALPHA"}, {0, "once", "EIO", d.env});
    EXPECT_EQ(th::show(o.result.out), th::show(d.out));
    EXPECT_EQ(o.result.status, 1);
    EXPECT_EQ(o.files, d.after);
}

INSTANTIATE_TEST_SUITE_P(Mendword, MendwordDenied, testing::ValuesIn(denials),
                         [](const auto& i) { return i.param.name; });

// ---- every program: nothing lost, a clear message ----

// A change of a row's input: its name, its content or its state.
struct Variant {
    std::string name;
    std::string input_name = "";  // empty: the row's own
    std::string content = "";     // used when replace_content
    bool replace_content = false;
    bool missing = false;               // the input does not exist
    bool directory = false;             // a directory stands in its place
    std::vector<std::string> env = {};  // for the fault library
    bool host_only = false;             // a name only the host file system takes
};

const Variant variants[] = {
    {"missing", "", "", false, true},
    {"directory", "", "", false, false, true},
    {"empty", "", "", true},
    {"only_cr", "", "\r\r\r", true},
    {"only_ctrl_z", "", "\x1a\x1a", true},
    {"nul_bytes", "", std::string("a\0b\r\n\0\r\n", 8), true},
    {"blanks_in_name", "my memo.txt"},
    {"not_utf8_name", sjis, "", false, false, false, {}, true},
    {"name_part_too_long", long_part, "", false, true, false, {}, true},
    {"unreadable", "", "", false, false, false, {"TESSARET_FAULT_DENY_OPEN=@"}},
    {"read_only_directory", "", "", false, false, false, {"TESSARET_FAULT_READONLY_DIR=1"}},
};

struct Trial {
    fault::Row row;
    Variant variant;
};

std::vector<Trial> trials() {
    std::vector<Trial> all;
    for (const fault::Row& row : fault::rows())
        for (const Variant& v : variants) all.push_back({row, v});
    return all;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

class BadInput : public testing::TestWithParam<Trial> {};

TEST_P(BadInput, NothingLostAndAClearMessage) {
    fault::Row row = GetParam().row;
    const Variant& v = GetParam().variant;
    if (!fault::program_built(row.program)) GTEST_SKIP() << row.program << " is not built";
    if (v.host_only && th::wrapped()) GTEST_SKIP() << "name bytes are a host file system matter";
    if (!v.env.empty()) {
        const std::string why = fault::unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }
    // The input: the first user file, renamed where the variant says.
    fault::UserFile& input = row.user.front();
    const bool named = std::find(row.args.begin(), row.args.end(), input.name) != row.args.end();
    if (!v.input_name.empty()) {
        if (!named) GTEST_SKIP() << row.program << " takes no file name";
        const std::string old = input.name;
        std::string new_bak;
        for (std::string& a : row.args)
            if (a == old) a = v.input_name;
        row.before[v.input_name] = row.before.at(old);
        row.before.erase(old);
        if (!input.moved_to.empty() && dos::backup_name(v.input_name, new_bak) &&
            input.moved_to == bak_of(old))
            input.moved_to = new_bak;
        input.name = v.input_name;
    }
    if (v.replace_content) row.before[input.name] = v.content;
    std::vector<std::string> env = v.env;
    for (std::string& e : env) replace_all(e, "@", input.name);

    th::Scratch dir;
    for (const std::string& d : row.dirs) dir.mkdir(d);
    th::Files before = row.before;
    if (v.missing || v.directory) before.erase(input.name);
    if (v.directory) dir.mkdir(input.name);
    dir.put_all(before);
    const th::Result r =
        env.empty() ? th::run(dir, row.program, row.args)
                    : fault::run(dir, row.program, row.args, {0, "once", "EIO", env}).result;
    const th::Files after = dir.files();

    EXPECT_LT(r.status, 128) << "killed by a signal";
    if (!th::wrapped()) {
        EXPECT_TRUE(r.status != 0 ? th::only_reasons(r.err, row.program) : r.err.empty())
            << th::show(r.err);
    }
    if (r.status != 0) {
        EXPECT_NE(r.out, "") << "failed without a word";
        for (const std::string& s : row.never_on_failure)
            EXPECT_EQ(r.out.find(s), std::string::npos) << "failed, yet printed " << s;
    }
    for (const fault::UserFile& u : row.user) {
        const auto was = before.find(u.name);
        if (was == before.end()) continue;
        // A file split whole is in the split's files.
        if (!u.kept_in.empty() && r.status == 0) continue;
        EXPECT_TRUE(fault::text_kept(u, was->second, after))
            << "the text of " << th::show(u.name) << " is lost\noutput: " << th::show(r.out);
    }
    for (const std::string& name : row.prefix_kept) {
        const auto now = after.find(name);
        ASSERT_NE(now, after.end()) << name << " is gone";
        EXPECT_EQ(now->second.compare(0, before.at(name).size(), before.at(name)), 0)
            << "the old text of " << name << " is no longer its beginning";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, BadInput, testing::ValuesIn(trials()), [](const auto& i) {
    return i.param.row.name + "_" + i.param.variant.name;
});

// ---- names of devices, on Windows ----

// Windows takes these names for devices in every directory, whatever the
// directory holds (here a real nul.txt, made by another system): each is
// refused at once, with the program's word for an input that does not open,
// and nothing is made, moved or left behind. A serial port that never
// answers would keep an open waiting: such a run is killed within seconds.
std::vector<th::Case> device_cases() {
    const th::Files before = {{"nul.txt", "a real file\r\n"}, {"memo.txt", "text\r\n"}};
    struct Run {
        std::string name, program;
        std::vector<std::string> args;
        std::string out;
    };
    const Run table[] = {
        {"mendword_aux", "mendword", {"aux", "KW"}, "Cannot file open aux."},
        {"mendword_nul_txt", "mendword", {"nul.txt", "KW"}, "Cannot file open nul.txt."},
        {"mendword_con_in_a_directory",
         "mendword",
         {"sub\\con.txt", "KW"},
         "Cannot file open sub\\con.txt."},
        {"unpage_aux_txt", "unpage", {"aux.txt"}, "No file exists aux.txt"},
        {"unpage_nul_txt", "unpage", {"nul.txt"}, "No file exists nul.txt"},
        {"tocpull_com1_txt", "tocpull", {"com1.txt"}, "Cannot file open.\n"},
        {"cleave_com1", "cleave", {"COM1", "KW"}, "No exists COM1"},
        {"cleave_nul_txt", "cleave", {"nul.txt", "KW"}, "No exists nul.txt"},
        {"tocjoin_aux", "tocjoin", {"AUX"}, "AUX Text-File No exist."},
        {"tocjoin_nul_txt", "tocjoin", {"nul.txt"}, "nul.txt Text-File No exist."},
        {"reviver_nul_bak", "reviver", {"nul.bak"}, "No exists nul.bak.\n"},
    };
    std::vector<th::Case> all;
    for (const Run& r : table)
        all.push_back({r.name, r.program, r.args, before, r.out, 1, before, {"sub"}, 20});
    return all;
}

class DeviceNames : public testing::TestWithParam<th::Case> {};

TEST_P(DeviceNames, RefusedAtOnceNothingChanged) {
    if (!th::wrapped()) GTEST_SKIP() << "device names are Windows names";
    th::check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Windows, DeviceNames, testing::ValuesIn(device_cases()),
                         [](const auto& i) { return i.param.name; });

}  // namespace
