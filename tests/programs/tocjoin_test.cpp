/*
 * Runs tocjoin in small prepared directories and checks the report, the exit status and the bytes
 * of the files left behind. A successful join puts contents.txt, or an empty block when there is
 * no such file, ahead of the named text, and keeps the former text under the .bak name. Most
 * situations are rows of one table, while names outside ASCII are built anew for the setting they
 * are given. The last test runs tocjoin and tocpull by turns in one directory, so each of its
 * steps starts from the files the step before it left.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "about.h"
#include "harness.h"

namespace {

using th::crlf;

// The empty block, byte for byte as it must stand on disk.
const std::string skeleton =
    "~~Contents~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "\r\n\r\n\r\n\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";

// This line comes out even when the backup then fails. README has no dot, so its run prints this,
// then "Cannot Back up.", and ends with status 1 while the joined text stays in tocjoin.txt.
// Seeing it is therefore no proof that the input was replaced.
const std::string joined = "ADD Contents Process Succeeded.\n";

// Takes the backup's name first, then the input's, both spelled as the report shows them: for
// MEMO.TXT the pair is MEMO.bak and MEMO.TXT, even where the disk holds memo.txt. The failure
// reports put a colon before each name and so are written out in their own rows.
std::string backed_up(const std::string& bak, const std::string& org) {
    return joined + "Backup Succeeded.\n\nOld file " + bak + "\nNew file " + org + "\n";
}

// Already has CR LF line ends, so the text-mode copy gives the same bytes back and a row can
// expect simply skeleton + text. With bare LF the joined file would differ from its backup, as
// text_mode_copies shows.
const std::string text = crlf("first line\nsecond line\n");
// Differs from the skeleton in its heading, its lines and the length of its closing row, so an
// expected block + text can be met only if contents.txt was really used.
const std::string block = crlf("~~My contents\n1. first\n2. second\n~~~~\n");

// A row gives its name, the program, the arguments, the files before, the output, the status and
// the files after; a last list, where present, names directories. The directory tocjoin.txt is
// what stops the work file from being created. Strings with a NUL carry their length: "n\0l\n" is
// 4 bytes and comes out as 5 once LF becomes CR LF. The literal after \x1a is split because the
// "a" of "after" would be read as another hex digit.
const std::vector<th::Case> cases = {
    // The block ahead of the text.
    {"skeleton_without_contents",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", text}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", skeleton + text}, {"memo.bak", text}}},
    {"contents_file_ahead",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", text}, {"contents.txt", block}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", block + text}, {"memo.bak", text}, {"contents.txt", block}}},
    {"contents_without_final_line_end",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", text}, {"contents.txt", "~~Head\r\n~end"}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", "~~Head\r\n~endfirst line\r\nsecond line\r\n"},
      {"memo.bak", text},
      {"contents.txt", "~~Head\r\n~end"}}},
    {"empty_contents_puts_nothing_ahead",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", text}, {"contents.txt", ""}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", text}, {"memo.bak", text}, {"contents.txt", ""}}},
    {"empty_input_gets_block_alone",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", ""}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", skeleton}, {"memo.bak", ""}}},
    {"existing_block_gets_second",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", block + text}, {"contents.txt", block}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", block + block + text}, {"memo.bak", block + text}, {"contents.txt", block}}},
    {"older_backup_replaced",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", text}, {"memo.bak", "old backup\r\n"}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", skeleton + text}, {"memo.bak", text}}},
    {"name_cased_as_typed",
     "tocjoin",
     {"MEMO.TXT"},
     {{"memo.txt", text}},
     backed_up("MEMO.bak", "MEMO.TXT"),
     0,
     {{"memo.txt", skeleton + text}, {"MEMO.bak", text}}},
    // Text mode: bare LF and CR LF read alike, Ctrl-Z ends a source, long
    // lines and NUL bytes come out whole.
    {"text_mode_copies",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", "a\nb\r\n" + std::string(600, 'x') + "\n" + std::string("n\0l\n", 4) +
                       "end\x1a"
                       "after eof\r\n"},
      {"contents.txt", "~~c\n~\n\x1agone\n"}},
     backed_up("memo.bak", "memo.txt"),
     0,
     {{"memo.txt", "~~c\r\n~\r\na\r\nb\r\n" + std::string(600, 'x') + "\r\n" +
                       std::string("n\0l\r\n", 5) + "end"},
      {"memo.bak", "a\nb\r\n" + std::string(600, 'x') + "\n" + std::string("n\0l\n", 4) +
                       "end\x1a"
                       "after eof\r\n"},
      {"contents.txt", "~~c\n~\n\x1agone\n"}}},

    // Argument and input failures.
    {"no_argument",
     "tocjoin",
     {},
     {{"memo.txt", text}},
     "Usage:tocjoin filename.txt\n",
     1,
     {{"memo.txt", text}}},
    {"two_arguments",
     "tocjoin",
     {"memo.txt", "other.txt"},
     {{"memo.txt", text}},
     "Usage:tocjoin filename.txt\n",
     1,
     {{"memo.txt", text}}},
    {"missing_input_leaves_contents",
     "tocjoin",
     {"nosuch.txt"},
     {{"contents.txt", block}},
     "nosuch.txt Text-File No exist.",
     1,
     {{"contents.txt", block}}},
    // A spelling of the temporary file that did not exist before the run
    // reaches only the temporary file: there is no input.
    {"new_spelling_of_temp_is_no_input",
     "tocjoin",
     {"./tocjoin.txt"},
     {},
     "./tocjoin.txt Text-File No exist.",
     1,
     {}},

    // The backup step's own reports.
    {"no_dot_name_keeps_input_and_joined_text",
     "tocjoin",
     {"README"},
     {{"README", text}},
     joined + "Cannot Back up.\n\nOld file :README\nNew file :tocjoin.txt\n",
     1,
     {{"README", text}, {"tocjoin.txt", skeleton + text}}},

    // Refusals: nothing is touched.
    {"refuse_temp_file",
     "tocjoin",
     {"tocjoin.txt"},
     {{"tocjoin.txt", text}},
     "Cannot use tocjoin.txt: it is the work file tocjoin.txt.\n",
     1,
     {{"tocjoin.txt", text}}},
    {"refuse_temp_file_other_case",
     "tocjoin",
     {"TocJoin.TXT"},
     {{"tocjoin.txt", text}},
     "Cannot use TocJoin.TXT: it is the work file tocjoin.txt.\n",
     1,
     {{"tocjoin.txt", text}}},
    {"refuse_temp_file_through_directory",
     "tocjoin",
     {"./TOCJOIN.txt"},
     {{"tocjoin.txt", text}},
     "Cannot use ./TOCJOIN.txt: it is the work file tocjoin.txt.\n",
     1,
     {{"tocjoin.txt", text}}},
    {"refuse_own_backup_name",
     "tocjoin",
     {"memo.bak"},
     {{"memo.bak", text}},
     "Cannot Back up memo.bak onto itself.\n",
     1,
     {{"memo.bak", text}}},
    {"refuse_own_backup_name_upper",
     "tocjoin",
     {"MEMO.BAK"},
     {{"memo.bak", text}},
     "Cannot Back up MEMO.BAK onto itself.\n",
     1,
     {{"memo.bak", text}}},
    {"temp_cannot_be_created",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", text}, {"contents.txt", block}},
     "Cannot create tocjoin.txt.\n",
     1,
     {{"memo.txt", text}, {"contents.txt", block}},
     {"tocjoin.txt"}},

    // ---- --help and --version, only as the one argument ----
    th::help_case("memo", "tocjoin", {{"memo.txt", text}, {"contents.txt", block}}),
    th::version_case("memo", "tocjoin", {{"memo.txt", text}, {"tocjoin.txt", "old work"}}),
    {"help_with_a_file",
     "tocjoin",
     {"--help", "memo.txt"},
     {{"memo.txt", text}},
     "Usage:tocjoin filename.txt\n",
     1,
     {{"memo.txt", text}}},
    {"short_help_names_a_file",
     "tocjoin",
     {"-h"},
     {{"-h", text}},
     joined + "Cannot Back up.\n\nOld file :-h\nNew file :tocjoin.txt\n",
     1,
     {{"-h", text}, {"tocjoin.txt", skeleton + text}}},
    {"help_in_capitals", "tocjoin", {"--Help"}, {}, "--Help Text-File No exist.", 1, {}},
    th::slash_question_case({"slash_question",
                             "tocjoin",
                             {"/?"},
                             {{"memo.txt", text}},
                             "/? Text-File No exist.",
                             1,
                             {{"memo.txt", text}}}),
};

TH_CASES(Cases, Tocjoin, Run, cases);

// Names beyond ASCII: the reports show the name in the bytes of the code
// page; ヂ.txt is not ア.txt in another case.
std::vector<th::Case> japanese_cases(th::Setting s) {
    // In Shift_JIS ア is the bytes 83 41 and ヂ is 83 61, and the second bytes alone are "A" and
    // "a". Folding case byte by byte would take one name for the other, so asking for ヂ.txt beside
    // ア.txt must report a missing file.
    const names::Name name = names::tesuto + ".txt", other = names::di + ".txt";
    // The bytes that name a file on disk and the bytes the report prints can differ with the
    // setting, so files and arguments go through on_disk and expected output goes through shown.
    const std::string disk = th::on_disk(name, s), a = th::on_disk(names::a + ".txt", s);
    return {
        th::as_spelled({"block_ahead",
                        "tocjoin",
                        {disk},
                        {{disk, text}},
                        backed_up(th::shown(names::tesuto + ".bak", s), th::shown(name, s)),
                        0,
                        {{disk, skeleton + text}, {th::on_disk(names::tesuto + ".bak", s), text}}},
                       name, s),
        th::as_spelled({"other_character",
                        "tocjoin",
                        {th::on_disk(other, s)},
                        {{a, text}},
                        th::shown(other, s) + " Text-File No exist.",
                        1,
                        {{a, text}}},
                       other, s),
    };
}

TH_CASES_IN_EACH_SETTING(TocjoinNames, japanese_cases);

// A block taken off with tocpull and put back with tocjoin: the text is
// restored exactly, and an edited block goes back ahead of it.
TEST(TocjoinTocpull, RoundTrip) {
    // One directory serves all three runs; a fresh one for each would lose the contents.txt and
    // the backup that the later checks rely on.
    th::Scratch dir;
    // The second line starts with a tilde and the third is empty, yet both belong to the text:
    // tocpull must stop at the end of the block and leave them in place.
    const std::string body = crlf("Chapter one\n~ not a block line\n\nlast\n");
    // No contents.txt is made here, so the first join has to fall back on the skeleton.
    dir.put("memo.txt", body);

    th::Result r = th::run(dir, "tocjoin", {"memo.txt"});
    // A failed run ends the test here, since the following steps would work on the wrong files.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.get("memo.txt"), skeleton + body);

    r = th::run(dir, "tocpull", {"memo.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(th::show(dir.get("memo.txt")), th::show(body));
    EXPECT_EQ(th::show(dir.get("contents.txt")), th::show(skeleton));
    // The backup follows the latest run: tocpull replaces the copy of the bare text that tocjoin
    // had left with the joined text it was given.
    EXPECT_EQ(dir.get("memo.bak"), skeleton + body);

    // contents.txt holds the skeleton since the pull. Overwriting it with another block shows that
    // the second join reads the file as it now stands; with the skeleton still in it, the result
    // would look the same as the built-in block.
    const std::string edited = crlf("~~Contents\nChapter one\n~~\n");
    dir.put("contents.txt", edited);
    r = th::run(dir, "tocjoin", {"memo.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(th::show(dir.get("memo.txt")), th::show(edited + body));
    // Again the input of the run just made, which was the text without a block, and no longer the
    // joined text kept by tocpull.
    EXPECT_EQ(dir.get("memo.bak"), body);
}

}  // namespace
