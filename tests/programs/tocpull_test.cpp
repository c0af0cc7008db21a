/*
 * Runs tocpull on small files and checks what it prints, its exit status and the files it leaves.
 * A pull moves the leading block, from a first line that begins with "~~" to the next line that
 * begins with "~", into contents.txt, keeps the rest under the input's name and the old bytes as a
 * .bak file, and writes tocstart.bat. Tables of cases describe the runs, with expected text put
 * together by a few shared constants and helpers, and macros of the harness turn them into tests.
 * The last test runs tocpull directly, because its argument is a path known only once the scratch
 * directory exists.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "about.h"
#include "harness.h"

namespace {

using th::crlf;

// Held with CR LF line ends from the start, so the same bytes serve as input and as the expected
// contents.txt. The block has an opening line, four empty lines and a closing line.
const std::string skeleton =
    "~~Contents~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "\r\n\r\n\r\n\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";

// Expected whenever the number of arguments is not one. It does not end the run: with two
// arguments the first is still used, and with none the failed open is reported after it, so the
// cases always put more text behind it.
const std::string usage = "Usage:tocpull filename.txt\n";
// Goes with exit status 1 when the first line does not begin with two tildes; an empty file and a
// first line with a single "~" both lead here.
const std::string no_block =
    "This Text-file has No Contents.\nOr 1st line's left side is not Correct.\n";

// Both names are expected in the spelling of the argument, not of the file on disk: MEMO.TXT typed
// for memo.txt is reported as MEMO.bak and MEMO.TXT.
std::string backed_up(const std::string& bak, const std::string& org) {
    return "Backup Succeeded.\n\nOld file " + bak + "\nNew file " + org + "\n";
}

// tocstart.bat with the given second line.
std::string bat(const std::string& line2) {
    // The first line does not depend on the input, so cases vary only the second. With "start
    // memo.txt" the result is "start contents.txt\r\nstart memo.txt\r\n".
    return crlf("start contents.txt\n" + line2 + "\n");
}

// Holds lines beginning with "~~" and "~" on purpose: once the first block is closed, such lines
// must stay in the text. The LF line ends make input and output differ, as the output is expected
// with CR LF.
const std::string text = "Chapter one\n~~ not a block\n~ nor this\nend\n";
// Must stand above the table, as must the strings before it: constants of one source file are
// initialised from top to bottom, and the table copies their values.
const std::string memo_bat = bat("start memo.txt");

// Each entry gives label, program, arguments, files before, output, exit status and files after;
// an eighth list names directories put where an output file should go, so that creating it fails.
// In the long first line, "~~" and 253 letters make a piece of 255 characters, so "~rest" starts
// the next piece and closes the block; contents.txt still holds both pieces as one line. A block
// left open prints nothing and exits 0, and a tocpull.txt from before is gone afterwards. A name
// without a dot fails at the backup, which leaves the pulled text in tocpull.txt.
const std::vector<th::Case> cases = {
    // Where each line goes.
    {"skeleton_block_then_text",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", skeleton + crlf(text)}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", crlf(text)},
      {"memo.bak", skeleton + crlf(text)},
      {"contents.txt", skeleton},
      {"tocstart.bat", memo_bat}}},
    {"body_tilde_line_closes_block",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~Head\nbody\n~stop\n" + text}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", crlf(text)},
      {"memo.bak", "~~Head\nbody\n~stop\n" + text},
      {"contents.txt", crlf("~~Head\nbody\n~stop\n")},
      {"tocstart.bat", memo_bat}}},
    {"closing_line_is_last",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~a\r\nb\r\n~c"}, {"memo.bak", "older\r\n"}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", ""},
      {"memo.bak", "~~a\r\nb\r\n~c"},
      {"contents.txt", "~~a\r\nb\r\n~c"},
      {"tocstart.bat", memo_bat}}},
    // The continuation of a long first line is judged as a line of its own.
    {"long_first_line_continuation_closes",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~" + std::string(253, 'a') + "~rest\nafter\n"}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", "after\r\n"},
      {"memo.bak", "~~" + std::string(253, 'a') + "~rest\nafter\n"},
      {"contents.txt", "~~" + std::string(253, 'a') + "~rest\r\n"},
      {"tocstart.bat", memo_bat}}},
    {"contents_rewritten",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~new\n~\n"}, {"contents.txt", "~~old\r\nline\r\n~\r\n"}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", ""},
      {"memo.bak", "~~new\n~\n"},
      {"contents.txt", "~~new\r\n~\r\n"},
      {"tocstart.bat", memo_bat}}},
    {"name_as_typed",
     "tocpull",
     {"MEMO.TXT"},
     {{"memo.txt", "~~\n~\nx\n"}},
     backed_up("MEMO.bak", "MEMO.TXT"),
     0,
     {{"memo.txt", "x\r\n"},
      {"MEMO.bak", "~~\n~\nx\n"},
      {"contents.txt", "~~\r\n~\r\n"},
      {"tocstart.bat", bat("start MEMO.TXT")}}},
    {"two_arguments_first_used",
     "tocpull",
     {"memo.txt", "other.txt"},
     {{"memo.txt", "~~\n~\nx\n"}},
     usage + backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", "x\r\n"},
      {"memo.bak", "~~\n~\nx\n"},
      {"contents.txt", "~~\r\n~\r\n"},
      {"tocstart.bat", memo_bat}}},

    // A block without a closing line: the input stays, no backup is made.
    {"no_closing_line",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~a\nb\nc"}},
     "",
     0,
     {{"memo.txt", "~~a\nb\nc"}, {"contents.txt", "~~a\r\nb\r\nc"}, {"tocstart.bat", memo_bat}}},
    {"no_closing_line_leftover_never_taken",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~a\nb\n"}, {"tocpull.txt", "an earlier run's text\r\n"}},
     "",
     0,
     {{"memo.txt", "~~a\nb\n"}, {"contents.txt", "~~a\r\nb\r\n"}, {"tocstart.bat", memo_bat}}},

    // No opening line: nothing is written.
    {"single_tilde_first_line",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~one\n~~two\n~\n"}, {"contents.txt", "keep"}, {"tocstart.bat", "keep"}},
     no_block,
     1,
     {{"memo.txt", "~one\n~~two\n~\n"}, {"contents.txt", "keep"}, {"tocstart.bat", "keep"}}},
    {"empty_file", "tocpull", {"memo.txt"}, {{"memo.txt", ""}}, no_block, 1, {{"memo.txt", ""}}},
    {"missing_input", "tocpull", {"nosuch.txt"}, {}, "Cannot file open.\n", 1, {}},
    {"no_argument", "tocpull", {}, {}, usage + "Cannot file open.\n", 1, {}},

    // The backup step's own reports.
    {"no_dot_name_keeps_input",
     "tocpull",
     {"README"},
     {{"README", "~~\n~\nx\n"}},
     "Cannot Back up.\n\nOld file :README\nNew file :tocpull.txt\n",
     1,
     {{"README", "~~\n~\nx\n"}, {"contents.txt", "~~\r\n~\r\n"}, {"tocpull.txt", "x\r\n"}}},
    {"no_dot_name_without_closing_line",
     "tocpull",
     {"README"},
     {{"README", "~~\nx\n"}},
     "Cannot Back up.\n\nOld file :README\nNew file :tocpull.txt\n",
     1,
     {{"README", "~~\nx\n"}, {"contents.txt", "~~\r\nx\r\n"}}},

    // Refusals: nothing is touched.
    {"refuse_contents_file",
     "tocpull",
     {"contents.txt"},
     {{"contents.txt", "~~\n~\nx\n"}},
     "Cannot use contents.txt: it is the work file contents.txt.\n",
     1,
     {{"contents.txt", "~~\n~\nx\n"}}},
    {"refuse_contents_file_other_case",
     "tocpull",
     {"./CONTENTS.TXT"},
     {{"contents.txt", "~~\n~\nx\n"}},
     "Cannot use ./CONTENTS.TXT: it is the work file contents.txt.\n",
     1,
     {{"contents.txt", "~~\n~\nx\n"}}},
    {"refuse_temp_file",
     "tocpull",
     {"TocPull.txt"},
     {{"tocpull.txt", "~~\n~\nx\n"}},
     "Cannot use TocPull.txt: it is the work file tocpull.txt.\n",
     1,
     {{"tocpull.txt", "~~\n~\nx\n"}}},
    {"refuse_batch_file",
     "tocpull",
     {"TOCSTART.BAT"},
     {{"tocstart.bat", "~~\n~\nx\n"}},
     "Cannot use TOCSTART.BAT: it is the work file tocstart.bat.\n",
     1,
     {{"tocstart.bat", "~~\n~\nx\n"}}},
    {"refuse_own_backup_name",
     "tocpull",
     {"memo.bak"},
     {{"memo.bak", "~~\n~\nx\n"}},
     "Cannot Back up memo.bak onto itself.\n",
     1,
     {{"memo.bak", "~~\n~\nx\n"}}},

    // An output that cannot be created: nothing is changed.
    {"contents_cannot_be_created",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~\n~\nx\n"}},
     "Cannot create contents.txt.\n",
     1,
     {{"memo.txt", "~~\n~\nx\n"}},
     {"contents.txt"}},
    {"temp_cannot_be_created",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~\n~\nx\n"}, {"contents.txt", "keep"}},
     "Cannot create tocpull.txt.\n",
     1,
     {{"memo.txt", "~~\n~\nx\n"}, {"contents.txt", "keep"}},
     {"tocpull.txt"}},
    {"batch_cannot_be_created",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", "~~\n~\nx\n"}, {"contents.txt", "keep"}},
     "Cannot create tocstart.bat.\n",
     1,
     {{"memo.txt", "~~\n~\nx\n"}, {"contents.txt", "keep"}},
     {"tocstart.bat"}},

    // ---- --help and --version, only as the one argument ----
    th::help_case("memo", "tocpull", {{"memo.txt", "~~\n~\nx\n"}, {"contents.txt", "keep"}}),
    th::version_case("memo", "tocpull", {{"memo.txt", "~~\n~\nx\n"}, {"tocstart.bat", "keep"}}),
    {"help_names_a_file_beside_another",
     "tocpull",
     {"--help", "memo.txt"},
     {{"--help", "no block\n"}, {"memo.txt", "~~\n~\nx\n"}},
     usage + no_block,
     1,
     {{"--help", "no block\n"}, {"memo.txt", "~~\n~\nx\n"}}},
    {"short_help", "tocpull", {"-h"}, {}, "Cannot file open.\n", 1, {}},
    {"version_in_capitals", "tocpull", {"--VERSION"}, {}, "Cannot file open.\n", 1, {}},
    th::slash_question_case({"slash_question",
                             "tocpull",
                             {"/?"},
                             {{"memo.txt", "~~\n~\nx\n"}},
                             "Cannot file open.\n",
                             1,
                             {{"memo.txt", "~~\n~\nx\n"}}}),
};

TH_CASES(Cases, Tocpull, Run, cases);

// A run on name that must leave line2 as the second line of tocstart.bat.
th::Case start_case(const std::string& label, const std::string& name, const std::string& bak,
                    const std::string& line2) {
    // The content is the same for every name: "~~" and "~" go to contents.txt and "x" stays, so a
    // failure points at the handling of the name. The caller spells out bak instead of having it
    // derived here; it must be name with .txt changed to .bak.
    return {label,
            "tocpull",
            {name},
            {{name, "~~\n~\nx\n"}},
            backed_up(bak, name),
            0,
            {{name, "x\r\n"},
             {bak, "~~\n~\nx\n"},
             {"contents.txt", "~~\r\n~\r\n"},
             {"tocstart.bat", bat(line2)}}};
}

// Names the command interpreter would split or expand are quoted, with "%"
// doubled, so that start opens exactly that file.
const std::vector<th::Case> start_cases = {
    start_case("plain", "note_1.txt", "note_1.bak", "start note_1.txt"),
    start_case("blank", "my memo.txt", "my memo.bak", "start \"\" \"my memo.txt\""),
    start_case("ampersand", "a&del.txt", "a&del.bak", "start \"\" \"a&del.txt\""),
    start_case("percent", "100%x%.txt", "100%x%.bak", "start \"\" \"100%%x%%.txt\""),
    start_case("parentheses", "(x).txt", "(x).bak", "start \"\" \"(x).txt\""),
    start_case("comma_semicolon", "a,b;c.txt", "a,b;c.bak", "start \"\" \"a,b;c.txt\""),
    start_case("caret", "a^b.txt", "a^b.bak", "start \"\" \"a^b.txt\""),
};

// In the quoted lines above, the pair of quotes after start is an empty window title; without it,
// start would take the quoted file name as the title and open no file. A batch file reads "%%" as
// one "%", so "100%%x%%.txt" names 100%x%.txt again, while a single pair would be expanded as the
// variable x.
TH_CASES(Names, TocpullStart, Run, start_cases);

// Names that only a POSIX file system holds.
const std::vector<th::Case> posix_start_cases = {
    start_case("pipe", "a|b.txt", "a|b.bak", "start \"\" \"a|b.txt\""),
    start_case("redirection", "a<b>.txt", "a<b>.bak", "start \"\" \"a<b>.txt\""),
    start_case("tab", "a\tb.txt", "a\tb.bak", "start \"\" \"a\tb.txt\""),
    // A quote cannot stand inside a quoted name: the line is left out.
    {"quote_line_left_out",
     "tocpull",
     {"a\"b.txt"},
     {{"a\"b.txt", "~~\n~\nx\n"}},
     backed_up("a\"b.bak", "a\"b.txt") +
         "Cannot start a\"b.txt from tocstart.bat: the name holds a \".\n",
     1,
     {{"a\"b.txt", "x\r\n"},
      {"a\"b.bak", "~~\n~\nx\n"},
      {"contents.txt", "~~\r\n~\r\n"},
      {"tocstart.bat", "start contents.txt\r\n"}}},
};

// Gives the reason for leaving a case out. The case itself is not looked at: the answer depends
// only on whether the programs run under a wrapper, where names with characters such as "|" or "<"
// cannot be created.
std::string posix_names_only(const th::Case&) {
    return th::wrapped() ? "file name not allowed on the wrapped platform" : "";
}
// In the case with a quote in the name, the pull and the backup are still carried through. Status
// 1 and the extra message tell only that tocstart.bat lacks its second line.
TH_CASES_UNLESS(Names, TocpullStartPosix, Run, posix_start_cases, posix_names_only);

// Names beyond ASCII, in tocstart.bat as the code page shows them. A second
// byte 5C is no separator to the command interpreter; one of 7C is a "|" to a
// reader that knows no double-byte characters, so the name is quoted.
std::vector<th::Case> japanese_cases(th::Setting s) {
    // Two forms of each name must be kept apart: on_disk for the argument and the files, shown for
    // the report and the line in tocstart.bat.
    const auto run = [s](const std::string& label, const names::Name& name, bool quoted) {
        const names::Name txt = name + ".txt", bak = name + ".bak";
        const std::string shown = th::shown(txt, s);
        return th::as_spelled(
            {label,
             "tocpull",
             {th::on_disk(txt, s)},
             {{th::on_disk(txt, s), "~~\n~\nx\n"}},
             backed_up(th::shown(bak, s), shown),
             0,
             {{th::on_disk(txt, s), "x\r\n"},
              {th::on_disk(bak, s), "~~\n~\nx\n"},
              {"contents.txt", "~~\r\n~\r\n"},
              {"tocstart.bat", bat(quoted ? "start \"\" \"" + shown + "\"" : "start " + shown)}}},
            txt, s);
    };
    // In UTF-8 every byte of a character beyond ASCII is 80 or higher, so none can look like "|"
    // and the name stays unquoted there. The name with 5C is expected unquoted in every setting.
    const bool sjis = s != th::Setting::utf8_host;
    return {
        run("second_byte_5c", names::hyo + names::so, false),
        run("second_byte_7c", names::po, sjis),
    };
}

// Takes the function instead of a finished table, because the bytes of the names and the need for
// quotes change with the setting.
TH_CASES_IN_EACH_SETTING(TocpullNames, japanese_cases);

// A name beginning with "/" would be taken as a switch of start.
TEST(TocpullSlash, LeadingSlashQuoted) {
    if (th::wrapped()) GTEST_SKIP() << "POSIX absolute path";
    th::Scratch dir;
    // The expected backup is memo.bak in the same directory, which this test relies on only when
    // the dot of memo.txt is the only one in the whole path.
    if (dir.path().find('.') != std::string::npos) GTEST_SKIP() << "scratch path holds a dot";
    const std::string name = dir.at("memo.txt");
    dir.put("memo.txt", "~~\n~\nx\n");
    const th::Result r = th::run(dir, "tocpull", {name});
    EXPECT_EQ(r.out, backed_up(dir.at("memo.bak"), name));
    EXPECT_EQ(r.status, 0);
    // Both sides go through show, so a failure prints line ends as \r and \n and the quotes
    // escaped.
    EXPECT_EQ(th::show(dir.get("tocstart.bat")), th::show(bat("start \"\" \"" + name + "\"")));
}

}  // namespace
