#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "about.h"
#include "harness.h"

namespace {

using th::crlf;
using namespace std::string_literals;

std::string header(const std::string& name) {
    return "=====" + name + "===========\r\n";
}

std::string combined(const std::string& name) {
    return name + " Combined to Sumtxt.txt.\n";
}

const std::string long_line(600, 'w');

// A text of two read blocks (64 KiB and 10 bytes): the first ends in LF and
// has an LF where the second ends; the second holds a line, then ends in a
// lone CR, which text mode drops.
std::string past_the_block() {
    std::string t = "abcdefghij\n";
    while (t.size() < 65536 - 100) t += std::string(99, 'x') + "\n";
    t += std::string(65536 - t.size() - 1, 'y') + "\n";
    return t + "ab\r\ntails\r";
}
const std::string two_blocks = past_the_block();

// A run with args, which are ignored, over one text file.
th::Case gathers(const std::string& name, const std::vector<std::string>& args) {
    return {name,
            "gather",
            args,
            {{"a.txt", crlf("alpha\n")}},
            combined("A.TXT"),
            0,
            {{"a.txt", crlf("alpha\n")}, {"sumtxt.txt", header("A.TXT") + crlf("alpha\n")}}};
}

const std::vector<th::Case> cases = {
    // Shown in capitals, in the byte order of the capitalised names (a1.txt
    // before B.TXT, although "B" < "a"); a file without a final line end is
    // continued by the next header; other extensions are left out.
    {"several_files",
     "gather",
     {},
     {{"readme.txt", crlf("Read me first.\n")},
      {"B.TXT", crlf("bee\n")},
      {"a1.txt", "no final line end"},
      {"Notes.Txt", crlf("one\ntwo\n")},
      {"empty.txt", ""},
      {"memo.bak", crlf("backup\n")},
      {"readme.doc", "doc"},
      {"x.txt.bak", "not text"}},
     combined("A1.TXT") + combined("B.TXT") + combined("EMPTY.TXT") + combined("NOTES.TXT") +
         combined("README.TXT"),
     0,
     {{"readme.txt", crlf("Read me first.\n")},
      {"B.TXT", crlf("bee\n")},
      {"a1.txt", "no final line end"},
      {"Notes.Txt", crlf("one\ntwo\n")},
      {"empty.txt", ""},
      {"memo.bak", crlf("backup\n")},
      {"readme.doc", "doc"},
      {"x.txt.bak", "not text"},
      {"sumtxt.txt", header("A1.TXT") + "no final line end" + header("B.TXT") + crlf("bee\n") +
                         header("EMPTY.TXT") + header("NOTES.TXT") + crlf("one\ntwo\n") +
                         header("README.TXT") + crlf("Read me first.\n")}}},
    // Text mode: bare line ends become CR LF, a long line comes out whole,
    // NUL passes, and the text ends at the first Ctrl-Z.
    {"text_mode_copy",
     "gather",
     {"ignored", "arguments"},
     {{"data.txt", "lf only\n" + long_line + "\r\nnul\0inside\r\nend\x1a"s + "after mark"}},
     combined("DATA.TXT"),
     0,
     {{"data.txt", "lf only\n" + long_line + "\r\nnul\0inside\r\nend\x1a"s + "after mark"},
      {"sumtxt.txt", header("DATA.TXT") + crlf("lf only\n" + long_line + "\nnul\0inside\nend"s)}}},
    // Files named as Windows names its devices (made by another system): on
    // Windows too, the file listed is the file read.
    {"names_of_devices",
     "gather",
     {},
     {{"nul.txt", crlf("nul\n")}, {"con.txt", crlf("con\n")}, {"Aux.txt", crlf("aux\n")}},
     combined("AUX.TXT") + combined("CON.TXT") + combined("NUL.TXT"),
     0,
     {{"nul.txt", crlf("nul\n")},
      {"con.txt", crlf("con\n")},
      {"Aux.txt", crlf("aux\n")},
      {"sumtxt.txt", header("AUX.TXT") + crlf("aux\n") + header("CON.TXT") + crlf("con\n") +
                         header("NUL.TXT") + crlf("nul\n")}}},
    // A name longer than 8.3 is shown whole.
    {"long_name",
     "gather",
     {},
     {{"Chapter one draft.txt", crlf("draft\n")}},
     combined("CHAPTER ONE DRAFT.TXT"),
     0,
     {{"Chapter one draft.txt", crlf("draft\n")},
      {"sumtxt.txt", header("CHAPTER ONE DRAFT.TXT") + crlf("draft\n")}}},
    // A second run adds at the end and never copies sumtxt.txt into itself.
    {"second_run_appends",
     "gather",
     {},
     {{"a.txt", crlf("alpha\n")}, {"sumtxt.txt", header("A.TXT") + crlf("old alpha\n")}},
     combined("A.TXT"),
     0,
     {{"a.txt", crlf("alpha\n")},
      {"sumtxt.txt", header("A.TXT") + crlf("old alpha\n") + header("A.TXT") + crlf("alpha\n")}}},
    // The collecting file is found under any spelling and still not copied.
    {"collecting_file_in_capitals",
     "gather",
     {},
     {{"a.txt", crlf("alpha\n")}, {"SUMTXT.TXT", crlf("earlier\n")}},
     combined("A.TXT"),
     0,
     {{"a.txt", crlf("alpha\n")},
      {"SUMTXT.TXT", crlf("earlier\n") + header("A.TXT") + crlf("alpha\n")}}},
    // z is a letter like the others: shown in capitals.
    {"last_letter_in_capitals",
     "gather",
     {},
     {{"zoo.txt", crlf("zebra\n")}, {"Azure.txt", crlf("sky\n")}},
     combined("AZURE.TXT") + combined("ZOO.TXT"),
     0,
     {{"zoo.txt", crlf("zebra\n")},
      {"Azure.txt", crlf("sky\n")},
      {"sumtxt.txt", header("AZURE.TXT") + crlf("sky\n") + header("ZOO.TXT") + crlf("zebra\n")}}},
    // A name that is the extension alone names no text file.
    {"extension_alone",
     "gather",
     {},
     {{".txt", crlf("dot\n")}, {"a.txt", crlf("alpha\n")}},
     combined("A.TXT"),
     0,
     {{".txt", crlf("dot\n")},
      {"a.txt", crlf("alpha\n")},
      {"sumtxt.txt", header("A.TXT") + crlf("alpha\n")}}},
    // A text whose last read block ends in a lone CR, after one that ends in
    // LF: copied as text mode reads it.
    {"lone_cr_ends_the_last_block",
     "gather",
     {},
     {{"edge.txt", two_blocks}},
     combined("EDGE.TXT"),
     0,
     {{"edge.txt", two_blocks},
      {"sumtxt.txt", header("EDGE.TXT") + crlf(two_blocks.substr(0, 65536) + "ab\ntails")}}},
    // A directory named like a text file is no text file, nor is what it holds.
    {"directory_named_txt",
     "gather",
     {},
     {{"x.txt/inner.txt", crlf("inside\n")}, {"y.txt", crlf("why\n")}},
     combined("Y.TXT"),
     0,
     {{"x.txt/inner.txt", crlf("inside\n")},
      {"y.txt", crlf("why\n")},
      {"sumtxt.txt", header("Y.TXT") + crlf("why\n")}},
     {"x.txt"}},
    // No text file: nothing printed, sumtxt.txt created empty; a listing file
    // left by someone else is neither read nor removed.
    {"no_text_files",
     "gather",
     {},
     {{"memo.bak", crlf("backup\n")}, {"gather.tmp", "A        TXT\r\n"}},
     "",
     0,
     {{"memo.bak", crlf("backup\n")}, {"gather.tmp", "A        TXT\r\n"}, {"sumtxt.txt", ""}}},
    {"empty_directory", "gather", {}, {}, "", 0, {{"sumtxt.txt", ""}}},
    // sumtxt.txt that cannot be opened for adding: a message, nothing copied.
    {"collecting_file_unwritable",
     "gather",
     {},
     {{"a.txt", crlf("alpha\n")}},
     "Cannot open Sumtxt.txt for adding.\n",
     1,
     {{"a.txt", crlf("alpha\n")}},
     {"sumtxt.txt"}},

    // ---- --help and --version, only as the one argument ----
    th::help_case("texts", "gather", {{"a.txt", crlf("alpha\n")}, {"sumtxt.txt", "earlier"}}),
    th::version_case("texts", "gather", {{"a.txt", crlf("alpha\n")}}),
    gathers("help_with_more_arguments", {"--help", "x"}),
    gathers("version_with_more_arguments", {"--version", "--help"}),
    gathers("short_help", {"-h"}),
    gathers("help_in_capitals", {"--HELP"}),
    th::slash_question_case(gathers("slash_question", {"/?"})),
};

TH_CASES(Gather, Gather, Run, cases);

// Names that a file system which tells case apart holds side by side.
const th::Case twin_cases[] = {
    // The collecting file's twin in capitals is no text to collect either.
    {"collecting_file_beside_its_twin",
     "gather",
     {},
     {{"a.txt", crlf("alpha\n")},
      {"sumtxt.txt", crlf("earlier\n")},
      {"SUMTXT.TXT", crlf("the twin\n")}},
     combined("A.TXT"),
     0,
     {{"a.txt", crlf("alpha\n")},
      {"sumtxt.txt", crlf("earlier\n") + header("A.TXT") + crlf("alpha\n")},
      {"SUMTXT.TXT", crlf("the twin\n")}}},
};

std::string twins_on_host(const th::Case&) {
    return th::wrapped() ? "names that differ in case alone are a host file system matter" : "";
}
TH_CASES_UNLESS(Gather, GatherTwins, Run, twin_cases, twins_on_host);

// Names no header line can carry: a Ctrl-Z would end sumtxt.txt for every
// later reader at that header, a line end would cut the header in two. Such a
// file is left out with a word, the others are added, and the run ends with
// status 1.
const th::Case uncarried_cases[] = {
    {"ctrl_z_and_line_end_in_names",
     "gather",
     {},
     {{"a\x1a"
       "b.txt",
       crlf("hidden\n")},
      {"c\nd.txt", crlf("cut\n")},
      {"e.txt", crlf("e\n")}},
     "Cannot use the name a?b.txt: it holds a line end or a Ctrl-Z.\n"
     "Cannot use the name c?d.txt: it holds a line end or a Ctrl-Z.\n" +
         combined("E.TXT"),
     1,
     {{"a\x1a"
       "b.txt",
       crlf("hidden\n")},
      {"c\nd.txt", crlf("cut\n")},
      {"e.txt", crlf("e\n")},
      {"sumtxt.txt", header("E.TXT") + crlf("e\n")}}},
};

std::string names_on_host(const th::Case&) {
    return th::wrapped() ? "such names are a host file system matter" : "";
}
TH_CASES_UNLESS(Gather, GatherUncarriedNames, Run, uncarried_cases, names_on_host);

// Names beyond ASCII: shown in capitals that leave double-byte characters
// whole, in the byte order of what is shown (here the same in Shift-JIS and
// in UTF-8: B.TXT, ア, ィ, ヂ, テスト, ｱA; ヂ, were it capitalised as ア,
// would come before ィ); a name the code page cannot spell is left out with
// a word, and the run ends with status 1.
std::vector<th::Case> japanese_cases(th::Setting s) {
    using names::Name;
    const Name b = {"b", "b"}, upper_b = {"B", "B"}, small_i = {u8"ィ", "\x83\x42"};
    const std::vector<std::pair<Name, Name>> files = {
        {b + ".txt", upper_b + ".TXT"},
        {names::a + ".txt", names::a + ".TXT"},
        {small_i + ".txt", small_i + ".TXT"},
        {names::di + ".txt", names::di + ".TXT"},
        {names::tesuto + ".txt", names::tesuto + ".TXT"},
        {names::half_a + "a.txt", names::half_a + "A.TXT"},
    };
    th::Case c{"japanese_names", "gather", {}, {}, "", 0, {}};
    std::string sum, refused;
    for (const auto& [name, capitals] : files) {
        const std::string disk = th::on_disk(name, s), text = crlf(disk + "\n");
        c.before[disk] = text;
        c.after[disk] = text;
        if (th::spelled(capitals, s)) {
            c.out += combined(th::shown(capitals, s));
            sum += header(th::shown(capitals, s)) + text;
        } else {
            refused += th::unspelled_message(name);
            c.status = 1;
        }
    }
    c.out = refused + c.out;
    c.after["sumtxt.txt"] = sum;
    return {c};
}

TH_CASES_IN_EACH_SETTING(GatherNames, japanese_cases);

// A text file that is a link to the collecting file is the collecting file.
TEST(GatherLinks, LinkToCollectingFileNotCopied) {
    if (th::wrapped()) GTEST_SKIP() << "symbolic links are made with POSIX calls";
    th::Scratch dir;
    dir.put("a.txt", crlf("alpha\n"));
    dir.put("sumtxt.txt", crlf("earlier\n"));
    ASSERT_EQ(::symlink("sumtxt.txt", dir.at("link.txt").c_str()), 0);
    const th::Result r = th::run(dir, "gather", {});
    EXPECT_EQ(th::show(r.out), th::show(combined("A.TXT")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(th::show(dir.get("sumtxt.txt")),
              th::show(crlf("earlier\n") + header("A.TXT") + crlf("alpha\n")));
}

// A read-only sumtxt.txt (on Windows; under wine a file without write bits,
// which wine as root would open all the same) is refused as the other
// programs refuse a read-only file they would write, and kept as it was.
TEST(GatherFaults, ReadOnlyCollectionKeptOnWindows) {
    if (!th::wrapped())
        GTEST_SKIP() << "on POSIX the permission bits count as the system applies them";
    th::Scratch dir;
    dir.put("a.txt", crlf("alpha\n"));
    dir.put("sumtxt.txt", crlf("earlier\n"));
    ASSERT_EQ(::chmod(dir.at("sumtxt.txt").c_str(), 0444), 0);
    const th::Result r = th::run(dir, "gather", {});
    ::chmod(dir.at("sumtxt.txt").c_str(), 0644);
    EXPECT_EQ(th::show(r.out), th::show("Cannot open Sumtxt.txt for adding.\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(th::show(dir.get("sumtxt.txt")), th::show(crlf("earlier\n")));
}

// A text file that does not open is left out, header and message included.
TEST(GatherFaults, UnreadableFileSkipped) {
    if (th::wrapped()) GTEST_SKIP() << "permission bits are set with POSIX calls";
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
    th::Scratch dir;
    dir.put("a.txt", crlf("alpha\n"));
    dir.put("b.txt", crlf("secret\n"));
    ASSERT_EQ(::chmod(dir.at("b.txt").c_str(), 0), 0);
    const th::Result r = th::run(dir, "gather", {});
    EXPECT_EQ(th::show(r.out), th::show(combined("A.TXT")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(th::show(dir.get("sumtxt.txt")), th::show(header("A.TXT") + crlf("alpha\n")));
}

// A new sumtxt.txt holds every file's text: a private one among them keeps
// it private; one that is there keeps its own permissions.
TEST(GatherFaults, PrivateTextStaysPrivate) {
    if (th::wrapped()) GTEST_SKIP() << "permission bits are set with POSIX calls";
    const mode_t mask = ::umask(022);
    for (const bool existing : {false, true}) {
        th::Scratch dir;
        dir.put("a.txt", crlf("alpha\n"));
        dir.put("b.txt", crlf("secret\n"));
        ASSERT_EQ(::chmod(dir.at("a.txt").c_str(), 0644), 0);
        ASSERT_EQ(::chmod(dir.at("b.txt").c_str(), 0600), 0);
        if (existing) {
            dir.put("sumtxt.txt", "");
            ASSERT_EQ(::chmod(dir.at("sumtxt.txt").c_str(), 0640), 0);
        }
        const th::Result r = th::run(dir, "gather", {});
        const std::string which = existing ? "an existing" : "a new";
        // A new one is made as private as b.txt; an existing one that its
        // group may read takes in no text that the group may not read.
        EXPECT_EQ(r.status, existing ? 1 : 0) << which;
        EXPECT_EQ(r.out, combined("A.TXT") +
                             (existing ? "B.TXT left out: Sumtxt.txt can be read by some who "
                                         "cannot read it.\n"
                                       : combined("B.TXT")))
            << which;
        EXPECT_EQ(dir.get("sumtxt.txt"), header("A.TXT") + crlf("alpha\n") +
                                             (existing ? "" : header("B.TXT") + crlf("secret\n")))
            << which;
        EXPECT_EQ(th::entry_of(dir.at("sumtxt.txt")).mode, existing ? 0640u : 0600u)
            << which << " sumtxt.txt";
    }
    ::umask(mask);
}

// sumtxt.len, the note of sumtxt.txt's length (and device and file number)
// that a run makes on the disk before it adds. One that a run which was
// interrupted left cuts sumtxt.txt back first; one of another file, of more
// than it holds, of just what it holds, that is no note at all, or that a
// user left who is neither the one running nor sumtxt.txt's owner (in a
// shared directory, a note planted to cut back texts its maker may not
// touch), is passed over. No run leaves one.
TEST(GatherNote, ALeftNoteCutsBackOnlyItsOwnFile) {
    if (th::wrapped()) GTEST_SKIP() << "the note names a file by its POSIX number";
    const std::string earlier = crlf("earlier\n"), torn = "=====A.TXT======";
    const std::string cut = "Sumtxt.txt is cut back to what it held before an interrupted run.\n";
    struct NoteCase {
        std::string name;
        // The note's text, of sumtxt.txt's device and file number.
        std::string (*note)(const struct stat&, std::size_t length);
        std::string kept;  // what stays of sumtxt.txt before the run's own text
        bool said;
        // Who owns the note and sumtxt.txt: -1 the user running, else
        // another user (root alone can give them away).
        int note_owner = -1, sum_owner = -1;
    };
    const auto own = [](const struct stat& st, std::size_t length) {
        return std::to_string(length) + " " + std::to_string(st.st_dev) + " " +
               std::to_string(st.st_ino) + "\r\n";
    };
    const std::vector<NoteCase> notes = {
        {"own", own, earlier, true},
        {"of_another_file",
         [](const struct stat& st, std::size_t length) {
             return std::to_string(length) + " " + std::to_string(st.st_dev) + " " +
                    std::to_string(st.st_ino + 1) + "\r\n";
         },
         earlier + torn, false},
        {"of_more_than_it_holds",
         [](const struct stat& st, std::size_t) {
             return std::to_string(1000) + " " + std::to_string(st.st_dev) + " " +
                    std::to_string(st.st_ino) + "\r\n";
         },
         earlier + torn, false},
        {"of_just_what_it_holds",
         [](const struct stat& st, std::size_t length) {
             return std::to_string(length + 16) + " " + std::to_string(st.st_dev) + " " +
                    std::to_string(st.st_ino) + "\r\n";
         },
         earlier + torn, false},
        {"a_listing",
         [](const struct stat&, std::size_t) { return crlf(" Volume in drive C has no label\n"); },
         earlier + torn, false},
        {"of_another_user", own, earlier + torn, false, 4321},
        {"of_the_owner_of_sumtxt", own, earlier, true, 4321, 4321},
    };
    for (const NoteCase& c : notes) {
        if ((c.note_owner >= 0 || c.sum_owner >= 0) && ::geteuid() != 0) {
            std::cout << c.name << ": skipped, only root can give files to other users\n";
            continue;
        }
        th::Scratch dir;
        dir.put("a.txt", crlf("alpha\n"));
        dir.put("sumtxt.txt", earlier + torn);
        struct stat st;
        ASSERT_EQ(::stat(dir.at("sumtxt.txt").c_str(), &st), 0);
        dir.put("sumtxt.len", c.note(st, earlier.size()));
        for (const auto& [name, owner] : {std::pair<const char*, int>{"sumtxt.len", c.note_owner},
                                          {"sumtxt.txt", c.sum_owner}}) {
            if (owner >= 0) {
                ASSERT_EQ(::chown(dir.at(name).c_str(), static_cast<uid_t>(owner), 0), 0) << name;
            }
        }
        const th::Result r = th::run(dir, "gather", {});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(th::show(r.out), th::show((c.said ? cut : "") + combined("A.TXT"))) << c.name;
        EXPECT_EQ(th::show(dir.get("sumtxt.txt")),
                  th::show(c.kept + header("A.TXT") + crlf("alpha\n")))
            << c.name;
        EXPECT_FALSE(dir.has("sumtxt.len")) << c.name;
    }
}

}  // namespace
