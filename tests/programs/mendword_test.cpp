// The mendword program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "about.h"
#include "harness.h"

namespace {

using th::crlf;

// ---- the mendword program ----

const std::string success =
    "Backup Succeeded.\n\nOld file memo.bak\nNew file memo.txt\nProcess succeeded.\n";
const std::string usage = "Usage: mendword filename.txt keyword.\n";

// The first line of a repaired file, with the name as the user typed it, directory part included.
// It carries no line end of its own, so callers add "\n" before any text: an empty input leaves
// just "== memo.txt =====", while "a" and "b" without a final line end leave header, "\na", "\nb"
// and nothing after.
std::string header(const std::string& name) {
    return "== " + name + " =====";
}

// ALPHA is cut here by the line end after "AL". Repaired with that keyword the text becomes
// "item=", "ALPHA", ";next", "end", each on its own line, and the run prints ";next", the rest of
// the line after the keyword, followed by an empty line. With another keyword the text passes
// through unchanged below the header.
const std::string memo = crlf("item=AL\nPHA;next\nend\n");
// Filler on both sides of a cut, which makes lines of 302 and 303 characters. Lower case letters
// cannot match any part of ALPHA, so the only cut is the one the case builds, and a line split at
// some smaller buffer size would show up as an extra line end in the result.
const std::string long_a(300, 'a'), long_b(300, 'b');
// The case cuts these 300 characters at 200: the first line ends in 150 K and 50 W, the next
// begins with the other 100 W. The x before and the y after show that exactly the keyword is
// lifted out. Two different letters make a lost or shifted middle visible.
const std::string long_kw = std::string(150, 'K') + std::string(150, 'W');

// A case lists its name, the program, the arguments, the files before, the expected output, the
// status, the files after and, where needed, directories that must exist first. A finished run has
// no mendword.txt among the files after; it stays only where the repair was written but the backup
// failed. In chained_cuts the middle line both ends one ALPHA and begins the next: "yAL" is
// printed as the rest after the first, then "z" after the second. In head_only_line the parts
// before and after the keyword are empty, yet each still gets its line.
const th::Case cases[] = {
    {"one_cut",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", memo}},
     "memo.txt ALPHA\n;next\n\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nitem=\nALPHA\n;next\nend\n")}, {"memo.bak", memo}}},
    {"chained_cuts",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf("xAL\nPHAyAL\nPHAz\n")}},
     "memo.txt ALPHA\nyAL\n\nz\n\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nx\nALPHA\ny\nALPHA\nz\n")},
      {"memo.bak", crlf("xAL\nPHAyAL\nPHAz\n")}}},
    {"empty_input",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", ""}},
     "memo.txt KW\n" + success,
     0,
     {{"memo.txt", header("memo.txt")}, {"memo.bak", ""}}},
    {"no_final_line_end",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", "a\r\nb"}},
     "memo.txt KW\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\na\nb")}, {"memo.bak", "a\r\nb"}}},
    {"head_only_line",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf("A\nLPHA\n")}},
     "memo.txt ALPHA\n\n\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\n\nALPHA\n\n")}, {"memo.bak", crlf("A\nLPHA\n")}}},
    {"cut_after_first_and_before_last",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf("xA\nLPHAy\nALPH\nAz\n")}},
     "memo.txt ALPHA\ny\n\nz\n\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nx\nALPHA\ny\n\nALPHA\nz\n")},
      {"memo.bak", crlf("xA\nLPHAy\nALPH\nAz\n")}}},
    {"one_character_keyword",
     "mendword",
     {"memo.txt", "A"},
     {{"memo.txt", crlf("A\nA\n")}},
     "memo.txt A\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nA\nA\n")}, {"memo.bak", crlf("A\nA\n")}}},
    {"empty_keyword",
     "mendword",
     {"memo.txt", ""},
     {{"memo.txt", crlf("A\n##\n")}},
     "memo.txt \n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nA\n##\n")}, {"memo.bak", crlf("A\n##\n")}}},
    // A "##" of the text is text: no line end cuts the keyword here.
    {"variant_inside_a_line",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf("pre AL##PHA post\n")}},
     "memo.txt ALPHA\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\npre AL##PHA post\n")},
      {"memo.bak", crlf("pre AL##PHA post\n")}}},
    {"whole_keywords_stay",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf("ALPHA\nALPHA\n")}},
     "memo.txt ALPHA\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nALPHA\nALPHA\n")},
      {"memo.bak", crlf("ALPHA\nALPHA\n")}}},
    {"text_mode_on_reading",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt",
       "a\rb\r\nc\x1a"
       "after the end mark\r\n"}},
     "memo.txt KW\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nab\nc")},
      {"memo.bak",
       "a\rb\r\nc\x1a"
       "after the end mark\r\n"}}},
    {"nul_bytes_kept",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", std::string("a\0K\r\nW\0b\r\n", 10)}},
     std::string("memo.txt KW\n\0b\n\n", 16) + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + std::string("\na\0\nKW\n\0b\n", 10))},
      {"memo.bak", std::string("a\0K\r\nW\0b\r\n", 10)}}},
    {"long_lines_whole",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf(long_a + "AL\nPHA" + long_b + "\n" + long_a + "\n")}},
     "memo.txt ALPHA\n" + long_b + "\n\n" + success,
     0,
     {{"memo.txt",
       crlf(header("memo.txt") + "\n" + long_a + "\nALPHA\n" + long_b + "\n" + long_a + "\n")},
      {"memo.bak", crlf(long_a + "AL\nPHA" + long_b + "\n" + long_a + "\n")}}},
    {"long_keyword",
     "mendword",
     {"memo.txt", long_kw},
     {{"memo.txt", crlf("x" + long_kw.substr(0, 200) + "\n" + long_kw.substr(200) + "y\n")}},
     "memo.txt " + long_kw + "\ny\n\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nx\n" + long_kw + "\ny\n")},
      {"memo.bak", crlf("x" + long_kw.substr(0, 200) + "\n" + long_kw.substr(200) + "y\n")}}},
    {"older_backup_replaced",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", "new\r\n"}, {"memo.bak", "older\r\n"}},
     "memo.txt KW\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nnew\n")}, {"memo.bak", "new\r\n"}}},
    {"directory_part",
     "mendword",
     {"sub/memo.txt", "KW"},
     {{"sub/memo.txt", "a\r\n"}},
     "sub/memo.txt KW\nBackup Succeeded.\n\nOld file sub/memo.bak\nNew file sub/memo.txt\n"
     "Process succeeded.\n",
     0,
     {{"sub/memo.txt", crlf(header("sub/memo.txt") + "\na\n")}, {"sub/memo.bak", "a\r\n"}},
     {"sub"}},
    // The rule takes the file's own name: the backup stands beside it.
    {"dot_of_the_file_name",
     "mendword",
     {"./memo.txt", "KW"},
     {{"memo.txt", "a\r\n"}},
     "./memo.txt KW\nBackup Succeeded.\n\nOld file ./memo.bak\nNew file ./memo.txt\n"
     "Process succeeded.\n",
     0,
     {{"memo.txt", crlf(header("./memo.txt") + "\na\n")}, {"memo.bak", "a\r\n"}}},
    {"dot_in_a_directory_part",
     "mendword",
     {"tmp.abc/memo.txt", "KW"},
     {{"tmp.abc/memo.txt", "a\r\n"}},
     "tmp.abc/memo.txt KW\nBackup Succeeded.\n\nOld file tmp.abc/memo.bak\nNew file "
     "tmp.abc/memo.txt\nProcess succeeded.\n",
     0,
     {{"tmp.abc/memo.txt", crlf(header("tmp.abc/memo.txt") + "\na\n")},
      {"tmp.abc/memo.bak", "a\r\n"}},
     {"tmp.abc"}},
    {"parent_directory_part",
     "mendword",
     {"sub/../memo.txt", "KW"},
     {{"memo.txt", "a\r\n"}},
     "sub/../memo.txt KW\nBackup Succeeded.\n\nOld file sub/../memo.bak\nNew file "
     "sub/../memo.txt\nProcess succeeded.\n",
     0,
     {{"memo.txt", crlf(header("sub/../memo.txt") + "\na\n")}, {"memo.bak", "a\r\n"}},
     {"sub"}},
    // A dot in a directory part gives no backup name to a file without one.
    {"no_dot_in_the_file_name",
     "mendword",
     {"tmp.abc/README", "KW"},
     {{"tmp.abc/README", "a\r\n"}},
     "tmp.abc/README KW\nCannot Back up without filename.??? style.\n\nOld file "
     ":tmp.abc/README\nNew file :mendword.txt\n",
     1,
     {{"tmp.abc/README", "a\r\n"}, {"mendword.txt", crlf(header("tmp.abc/README") + "\na\n")}},
     {"tmp.abc"}},
    // Reported as typed; the repaired text keeps the stored name, a new
    // backup takes the name as typed.
    {"other_case_name",
     "mendword",
     {"MEMO.TXT", "KW"},
     {{"memo.txt", "a\r\n"}},
     "MEMO.TXT KW\nBackup Succeeded.\n\nOld file MEMO.bak\nNew file MEMO.TXT\n"
     "Process succeeded.\n",
     0,
     {{"memo.txt", crlf(header("MEMO.TXT") + "\na\n")}, {"MEMO.bak", "a\r\n"}}},
    {"extra_arguments_go_on",
     "mendword",
     {"memo.txt", "ALPHA", "more"},
     {{"memo.txt", memo}},
     usage + "memo.txt ALPHA\n;next\n\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nitem=\nALPHA\n;next\nend\n")}, {"memo.bak", memo}}},
    {"no_arguments", "mendword", {}, {{"memo.txt", memo}}, usage, 1, {{"memo.txt", memo}}},
    {"one_argument",
     "mendword",
     {"memo.txt"},
     {{"memo.txt", memo}},
     usage,
     1,
     {{"memo.txt", memo}}},
    {"missing_input",
     "mendword",
     {"nope.txt", "KW"},
     {{"memo.txt", memo}},
     "Cannot file open nope.txt.",
     1,
     {{"memo.txt", memo}}},
    {"directory_as_input",
     "mendword",
     {"d.txt", "KW"},
     {},
     "Cannot file open d.txt.",
     1,
     {},
     {"d.txt"}},
    {"name_without_dot",
     "mendword",
     {"README", "KW"},
     {{"README", "a\r\n"}},
     "README KW\nCannot Back up without filename.??? style.\n\nOld file :README\n"
     "New file :mendword.txt\n",
     1,
     {{"README", "a\r\n"}, {"mendword.txt", crlf(header("README") + "\na\n")}}},
    {"work_file_itself",
     "mendword",
     {"mendword.txt", "KW"},
     {{"mendword.txt", memo}},
     "Cannot use mendword.txt: it is the work file mendword.txt.\n",
     1,
     {{"mendword.txt", memo}}},
    {"work_file_other_spelling",
     "mendword",
     {"./MendWord.TXT", "KW"},
     {{"mendword.txt", memo}},
     "Cannot use ./MendWord.TXT: it is the work file mendword.txt.\n",
     1,
     {{"mendword.txt", memo}}},
    {"backup_name_is_the_input",
     "mendword",
     {"MEMO.BAK", "KW"},
     {{"memo.bak", memo}},
     "Cannot Back up MEMO.BAK onto itself.\n",
     1,
     {{"memo.bak", memo}}},
    {"work_file_cannot_be_created",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", memo}},
     "memo.txt KW\nCannot create mendword.txt.\n",
     1,
     {{"memo.txt", memo}},
     {"mendword.txt"}},
    {"old_backup_cannot_be_removed",
     "mendword",
     {"memo.txt", "KW"},
     {{"memo.txt", "a\r\n"}, {"memo.bak/keep", "k"}},
     "memo.txt KW\nBackup fault. Please check \n\nOld file memo.txt\nNew file mendword.txt\n",
     1,
     {{"memo.txt", "a\r\n"},
      {"memo.bak/keep", "k"},
      {"mendword.txt", crlf(header("memo.txt") + "\na\n")}},
     {"memo.bak"}},

    // ---- --help and --version, only as the one argument ----
    th::help_case("memo", "mendword", {{"memo.txt", memo}, {"mendword.txt", "old work"}}),
    th::version_case("memo", "mendword", {{"memo.txt", memo}, {"memo.bak", "older"}}),
    {"help_as_keyword",
     "mendword",
     {"memo.txt", "--help"},
     {{"memo.txt", memo}},
     "memo.txt --help\n" + success,
     0,
     {{"memo.txt", crlf(header("memo.txt") + "\nitem=AL\nPHA;next\nend\n")}, {"memo.bak", memo}}},
    {"help_before_a_keyword",
     "mendword",
     {"--help", "ALPHA"},
     {{"memo.txt", memo}},
     "Cannot file open --help.",
     1,
     {{"memo.txt", memo}}},
    {"help_then_more",
     "mendword",
     {"--version", "x", "y"},
     {},
     usage + "Cannot file open --version.",
     1,
     {}},
    {"short_help", "mendword", {"-h"}, {{"memo.txt", memo}}, usage, 1, {{"memo.txt", memo}}},
    {"help_in_capitals",
     "mendword",
     {"--HELP"},
     {{"memo.txt", memo}},
     usage,
     1,
     {{"memo.txt", memo}}},
    th::slash_question_case({"slash_question",
                             "mendword",
                             {"/?"},
                             {{"memo.txt", memo}},
                             usage,
                             1,
                             {{"memo.txt", memo}}}),
};

// The table also fixes the order of checks. An input that cannot be opened, is the work file or is
// its own backup name is refused before the line echoing name and keyword, so that line is absent
// from the output. Failing to create the work file or to make the backup comes later, after the
// echo.
TH_CASES(Mendword, MendwordRun, LeavesExactlyThis, cases);

// Names that a file system which tells case apart holds side by side: the
// work file's twin in capitals is the work file in another spelling, though
// the user's own mendword.txt stands beside it. Both are kept.
const th::Case twin_cases[] = {
    {"work_file_twin_beside_it",
     "mendword",
     {"MENDWORD.TXT", "abcd"},
     {{"MENDWORD.TXT", memo}, {"mendword.txt", crlf("the user's own\n")}},
     "Cannot use MENDWORD.TXT: it is the work file mendword.txt.\n",
     1,
     {{"MENDWORD.TXT", memo}, {"mendword.txt", crlf("the user's own\n")}}},
};

// A reason to skip, or an empty string to let the case run. The case itself goes unused because
// the answer depends on where the program runs, not on which twin is tried.
std::string twins_on_host(const th::Case&) {
    return th::wrapped() ? "names that differ in case alone are a host file system matter" : "";
}
// Kept apart from the main table because its starting files cannot exist together where names
// differing in case alone mean one file; the condition would otherwise have to cover cases that
// run anywhere.
TH_CASES_UNLESS(Mendword, MendwordTwinNames, LeavesExactlyThis, twin_cases, twins_on_host);

// Names beyond ASCII: the header line and the reports show the name in the
// bytes of the code page; a keyword of double-byte characters is compared
// with the text's bytes; only ASCII letters of a name are matched in either
// case.
std::vector<th::Case> japanese_cases(th::Setting s) {
    using names::Name;
    // The backup name keeps everything up to the last dot and puts "bak" after it.
    const Name name = names::tesuto + ".txt", bak = names::tesuto + ".bak";
    // The capitals of a typed extension do not carry over to the backup: .TXT still gives .bak in
    // lower case, so typed_bak spells the same name as bak.
    const Name typed = names::tesuto + ".TXT", typed_bak = names::tesuto + ".bak";
    // Serves both as the argument and as the key of the file before and after, so the two agree in
    // the spelling of the setting.
    const std::string disk = th::on_disk(name, s);
    // The line end falls between two whole characters, never inside the bytes of one. The text is
    // built with in_text, the same spelling that the expected repair and output use.
    const std::string text = crlf("item=" + th::in_text(names::kan, s) + "\n" +
                                  th::in_text(names::ji, s) + ";next\nend\n");
    // Begins with the line end that header leaves out, and still has plain "\n" throughout, so a
    // case must pass the header and this together through crlf.
    const std::string repaired = "\nitem=\n" + th::in_text(names::kanji, s) + "\n;next\nend\n";
    // The keyword as an argument is spelled the way names are, whereas the text and the output
    // hold it as in_text gives it. Using one spelling for both would mix up what is typed with
    // what is compared.
    const std::string keyword = th::on_disk(names::kanji, s);
    // The message names the backup as the old file and the original as the new one, the reverse of
    // the parameter order. Both are Name, so swapped arguments would compile and only show as a
    // failing case.
    const auto backed_up = [&](const Name& org, const Name& backup) {
        return "Backup Succeeded.\n\nOld file " + th::shown(backup, s) + "\nNew file " +
               th::shown(org, s) + "\nProcess succeeded.\n";
    };
    // The whole output of a run that repairs the text above: the echo of name and keyword, the
    // rest ";next" with its empty line, then the backup report. It fits only cases with that text
    // and the kanji keyword; the Latin case below spells out its own.
    const auto reported = [&](const Name& org, const Name& backup) {
        return th::shown(org, s) + " " + th::in_text(names::kanji, s) + "\n;next\n\n" +
               backed_up(org, backup);
    };
    // On code page 932 ア is the bytes 83 41 and ヂ is 83 61, so their second bytes are those of "A"
    // and "a". A comparison that folded case byte by byte would take one name for the other and
    // open the wrong file.
    const Name other = names::di + ".txt";
    // ASCII names read the same in both parts of a Name. With them the keyword cases depend on the
    // code page through the keyword alone.
    const Name memo_txt = {"memo.txt", "memo.txt"}, memo_bak = {"memo.bak", "memo.bak"};
    std::vector<th::Case> all = {
        // A keyword that the code page cannot spell is refused, never taken
        // for another ("??" on code page 1252).
        th::as_keyword_spelled(
            {"keyword_beyond_ascii",
             "mendword",
             {"memo.txt", keyword},
             {{"memo.txt", text}},
             reported(memo_txt, memo_bak),
             0,
             {{"memo.txt", crlf(header("memo.txt") + repaired)}, {"memo.bak", text}}},
            names::kanji, s),
    };
    // Only this setting has an active code page to ask about, and the expected result hangs on
    // which characters that page can spell.
    if (s == th::Setting::windows) {
        // é: code page 1252 spells it (E9), 932 has no é and would take
        // "e" at best fit; ē neither has, and 1252 too would take "e".
        const std::string latin = crlf("item=caf\n\xe9;next\ncafe\n");
        // The argument is UTF-8 while the file holds the single byte E9, so the match works only
        // if the keyword is converted to the code page first. The last line, "cafe", must come
        // through as it was.
        th::Case e{"latin_keyword",
                   "mendword",
                   {"memo.txt", u8"caf\u00e9"},
                   {{"memo.txt", latin}},
                   "memo.txt caf\xe9\n;next\n\n" + backed_up(memo_txt, memo_bak),
                   0,
                   {{"memo.txt", crlf(header("memo.txt") + "\nitem=\ncaf\xe9\n;next\ncafe\n")},
                    {"memo.bak", latin}}};
        // On 932 the same arguments and files must end in a refusal instead: status 1 and the
        // files after equal to those before, with no backup and no work file. The new value is
        // built in full from the old fields before it is assigned.
        if (th::windows_code_page() == 932)
            e = {e.name, e.program, e.args, e.before, th::unspelled_keyword_message("caf?"),
                 1,      e.before};
        all.push_back(e);
        // Needs no branch on the code page, since neither page spells this letter. The message
        // shows "?" where the letter was, and the echo line is missing because the refusal comes
        // before any work on the file.
        all.push_back({"keyword_best_fit_would_change",
                       "mendword",
                       {"memo.txt", u8"caf\u0113"},
                       {{"memo.txt", latin}},
                       th::unspelled_keyword_message("caf?"),
                       1,
                       {{"memo.txt", latin}}});
    }
    // Each case is paired with the Name that is typed on the command line, since that is the one
    // the code page must be able to spell. In the second case this is the name in capitals, not
    // the stored one; in the third it is the name that has no file.
    std::vector<th::Case> rest = {
        th::as_spelled(
            {"name_and_keyword",
             "mendword",
             {disk, keyword},
             {{disk, text}},
             reported(name, bak),
             0,
             {{disk, crlf(header(th::shown(name, s)) + repaired)}, {th::on_disk(bak, s), text}}},
            name, s),
        // Typed with its extension in capitals: the repaired file and its
        // backup take the names as typed.
        th::as_spelled({"extension_in_capitals",
                        "mendword",
                        {th::on_disk(typed, s), keyword},
                        {{disk, text}},
                        reported(typed, typed_bak),
                        0,
                        // The repaired text keeps the stored name.
                        {{disk, crlf(header(th::shown(typed, s)) + repaired)},
                         {th::on_disk(typed_bak, s), text}}},
                       typed, s),
        // ヂ is not ア in another case.
        th::as_spelled({"other_character",
                        "mendword",
                        {th::on_disk(other, s), "KW"},
                        {{th::on_disk(names::a + ".txt", s), text}},
                        "Cannot file open " + th::shown(other, s) + ".",
                        1,
                        {{th::on_disk(names::a + ".txt", s), text}}},
                       other, s),
    };
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// Takes the function, not a finished table, because the bytes of names, text and output must be
// built anew for each setting.
TH_CASES_IN_EACH_SETTING(MendwordNames, japanese_cases);

// Repairing is not undone or recognised by a second run. After the first, ALPHA stands whole on
// its own line, so the second finds no cut, prints no rest of a line and simply puts another
// header on top. The backup then holds the first result, and the original text is gone from the
// directory.
TEST(MendwordProgram, TwiceGivesTwoHeadersAndTheFirstResultAsBackup) {
    th::Scratch dir;
    dir.put("memo.txt", memo);
    // An assertion that stops the test, since everything below compares against what this run
    // leaves.
    ASSERT_EQ(th::run(dir, "mendword", {"memo.txt", "ALPHA"}).status, 0);
    // Must be read before the second run, which replaces memo.txt.
    const std::string first = dir.get("memo.txt");
    const th::Result r = th::run(dir, "mendword", {"memo.txt", "ALPHA"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "memo.txt ALPHA\n" + success);
    // Only the new header goes through crlf, because first was read back with its line ends
    // already in place. Comparing the whole directory also catches a work file left behind.
    EXPECT_EQ(dir.files(), (th::Files{{"memo.bak", first},
                                      {"memo.txt", crlf(header("memo.txt") + "\n") + first}}));
}

// The name note.txt has nothing in common with mendword.txt, so comparing spellings cannot find
// the clash; the program has to see that both lead to the same file. Otherwise writing the work
// file would overwrite the very text being read.
TEST(MendwordProgram, LinkToTheWorkFileIsRefused) {
    if (th::wrapped()) GTEST_SKIP() << "symbolic links are a host file system matter";
    th::Scratch dir;
    dir.put("mendword.txt", memo);
    // A relative target is resolved from the directory of the link, so it reaches the file in the
    // scratch directory whatever the current directory of the test is.
    ASSERT_EQ(symlink("mendword.txt", dir.at("note.txt").c_str()), 0);
    const th::Result r = th::run(dir, "mendword", {"note.txt", "ALPHA"});
    EXPECT_EQ(r.out, "Cannot use note.txt: it is the work file mendword.txt.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.get("mendword.txt"), memo);
}

// ---- one line longer than any buffer, under a memory limit ----

// A 48 MiB line without a line end. Given room for it once and a half (the
// pass holds it once, in a buffer that grows by halves), a run succeeds;
// given less than the line, it ends cleanly: the message, status 1, no work
// file, the input as it was.
TEST(LongLine, HeldOnceAndOutOfMemoryEndsCleanly) {
    if (th::address_sanitized())
        GTEST_SKIP() << "the sanitizers' shadow memory takes more than any such limit";
    if (th::wrapped()) GTEST_SKIP() << "a memory limit is a host matter";
    constexpr std::size_t mib = 1 << 20;
    // With no line end the whole file is one line, and no "x" can match the keyword AB, so the run
    // measures plain holding and copying of the text.
    const std::string line(48 * mib, 'x');
    struct Run {
        std::size_t limit;
        std::string out;
        int status;
        th::Files after;
    };
    // The same bytes as crlf(header("in.txt") + "\n"), written out so that they can be joined
    // straight to the large line.
    const std::string head = "== in.txt =====\r\n";
    // One and a half times 48 MiB is 72, which leaves 24 of the 96 for all else; two full copies
    // of the line would use up the 96 alone and fail the first run. The 40 of the second are less
    // than the line itself. Its echo line still appears, as memory runs out only while the text is
    // being read.
    const Run runs[] = {
        {96 * mib,
         "in.txt AB\nBackup Succeeded.\n\nOld file in.bak\nNew file in.txt\nProcess succeeded.\n",
         0,
         {{"in.txt", head + line}, {"in.bak", line}}},
        {40 * mib, "in.txt AB\nNot enough memory.\n", 1, {{"in.txt", line}}},
    };
    for (const Run& run : runs) {
        // A fresh directory for each run, so that the backup and the result of the first cannot
        // appear among the files of the second.
        th::Scratch dir;
        dir.put("in.txt", line);
        const th::Result r = th::run(dir, "mendword", {"in.txt", "AB"}, {}, run.limit);
        const std::string what = "within " + std::to_string(run.limit / mib) + " MiB";
        EXPECT_EQ(r.out, run.out) << what;
        EXPECT_EQ(r.status, run.status) << what;
        // An exception that escaped the program would typically leave the runtime's own message
        // here, so an empty error stream helps show that the shortage was handled.
        EXPECT_EQ(r.err, "") << what;
        // Compared as a plain truth value because EXPECT_EQ would print both sides on failure, and
        // each holds at least 48 MiB of text.
        EXPECT_TRUE(dir.files() == run.after) << what;
    }
}

}  // namespace
