// The cleave program: repair, then a new numbered file at every occurrence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "about.h"
#include "harness.h"
#include "plain_repair.h"

namespace {

using th::crlf;

const std::string usage = "Usage: cleave filename.txt keyword.\n\nCv.exe Ver1.025.\n";

// The first line of a numbered file, or the repair pass's header line.
std::string head(const std::string& name) {
    return "== " + name + " =====\n";
}

// Standard output of a run that made the files 0.txt to last.txt.
std::string made(int last) {
    std::string out = "0.txt\n";
    for (int i = 0; i <= last; ++i) out += std::to_string(i) + ".txt Created.\n";
    return out;
}

const std::string memo = crlf("intro\ntextKWmore\nKWagainKWend\ntail\n");

// A line of 254 + 2 + 253 + 2 + 90 characters: both occurrences of KW cross
// the end of a 255-character read.
const std::string straddling =
    std::string(254, 'a') + "KW" + std::string(253, 'b') + "KW" + std::string(90, 'c');

const th::Case cases[] = {
    // ---- the worked example and the shape of the numbered files ----
    {"WorkedExample",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", memo}},
     "memo.txt KW\n" + made(3) + "Process succeeded.\n",
     0,
     {{"memo.txt", memo},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "intro\ntext\n")},
      {"1.txt", crlf(head("1.txt") + "KW\nmore\n\n")},
      {"2.txt", crlf(head("2.txt") + "KW\nagain\n")},
      {"3.txt", crlf(head("3.txt") + "KW\nend\ntail\n")}}},
    {"KeywordNowhere",
     "cleave",
     {"memo.txt", "XY"},
     {{"memo.txt", memo}},
     "memo.txt XY\n" + made(0) + "Process succeeded.\n",
     0,
     {{"memo.txt", memo},
      {"0.txt",
       crlf(head("0.txt") + head("memo.txt") + "intro\ntextKWmore\nKWagainKWend\ntail\n")}}},
    {"EmptyKeywordIsNeverFound",
     "cleave",
     {"memo.txt", ""},
     {{"memo.txt", crlf("ab\n")}},
     "memo.txt \n" + made(0) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("ab\n")}, {"0.txt", crlf(head("0.txt") + head("memo.txt") + "ab\n")}}},
    {"EmptyInput",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", ""}},
     "memo.txt KW\n" + made(0) + "Process succeeded.\n",
     0,
     {{"memo.txt", ""}, {"0.txt", crlf(head("0.txt") + "== memo.txt =====")}}},
    {"NoFinalLineEnd",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("aKWb\ncKW")}},
     "memo.txt KW\n" + made(2) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("aKWb\ncKW")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\n")},
      {"1.txt", crlf(head("1.txt") + "KW\nb\nc\n")},
      {"2.txt", crlf(head("2.txt") + "KW\n")}}},
    {"KeywordEndsItsLine",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("aKW\nb\n")}},
     "memo.txt KW\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("aKW\nb\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\n")},
      {"1.txt", crlf(head("1.txt") + "KW\n\nb\n")}}},
    {"AdjacentOccurrencesAtLineStart",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("KWKWx\n")}},
     "memo.txt KW\n" + made(2) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("KWKWx\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "\n")},
      {"1.txt", crlf(head("1.txt") + "KW\n\n")},
      {"2.txt", crlf(head("2.txt") + "KW\nx\n")}}},
    {"OccurrencesDoNotOverlap",
     "cleave",
     {"memo.txt", "aa"},
     {{"memo.txt", crlf("xaaay\n")}},
     "memo.txt aa\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("xaaay\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "x\n")},
      {"1.txt", crlf(head("1.txt") + "aa\nay\n")}}},
    {"KeywordInTheInputName",
     "cleave",
     {"memo.txt", "memo"},
     {{"memo.txt", crlf("hello\n")}},
     "memo.txt memo\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("hello\n")},
      {"0.txt", crlf(head("0.txt") + "== \n")},
      {"1.txt", crlf(head("1.txt") + "memo\n.txt =====\nhello\n")}}},
    // The repair pass puts the cut keyword on a line of its own first.
    {"CutKeywordBeforeTheSplit",
     "cleave",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf("item=AL\nPHA;next\nend\n")}},
     "memo.txt ALPHA\n;next\n\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("item=AL\nPHA;next\nend\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "item=\n\n")},
      {"1.txt", crlf(head("1.txt") + "ALPHA\n\n;next\nend\n")}}},
    {"BytesComparedWithoutDoubleByteKnowledge",
     "cleave",
     {"memo.txt", "\x5c"},
     {{"memo.txt", crlf("a\x83\x5c"
                        "b\n")}},
     "memo.txt \x5c\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("a\x83\x5c"
                        "b\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\x83\n")},
      {"1.txt", crlf(head("1.txt") + "\x5c\nb\n")}}},
    {"NulBytesPass",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf(std::string("a\0bKWc\0d\n", 9))}},
     "memo.txt KW\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf(std::string("a\0bKWc\0d\n", 9))},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + std::string("a\0b\n", 4))},
      {"1.txt", crlf(head("1.txt") + "KW\n" + std::string("c\0d\n", 4))}}},

    // ---- lines longer than one 255-character read ----
    {"OccurrencesStraddlingTheReadLimit",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf(straddling + "\nend\n")}},
     "memo.txt KW\n" + made(2) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf(straddling + "\nend\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + std::string(254, 'a') + "\n")},
      {"1.txt", crlf(head("1.txt") + "KW\n" + std::string(253, 'b') + "\n")},
      {"2.txt", crlf(head("2.txt") + "KW\n" + std::string(90, 'c') + "\nend\n")}}},
    {"LongLineWithoutKeywordComesOutWhole",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf(std::string(700, 'x') + "\nKWy\n")}},
     "memo.txt KW\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf(std::string(700, 'x') + "\nKWy\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + std::string(700, 'x') + "\n\n")},
      {"1.txt", crlf(head("1.txt") + "KW\ny\n")}}},
    // 255 characters and the line end: the keyword ends the first read.
    {"KeywordEndsAFullRead",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf(std::string(253, 'a') + "KW\nb\n")}},
     "memo.txt KW\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf(std::string(253, 'a') + "KW\nb\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + std::string(253, 'a') + "\n")},
      {"1.txt", crlf(head("1.txt") + "KW\n\nb\n")}}},

    // ---- files from an earlier run ----
    {"SurplusNumberedFilesLeftAlone",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("aKWb\n")},
      {"0.txt", "old0"},
      {"1.txt", "old1"},
      {"2.txt", "old2"},
      {"7.txt", "old7"}},
     "memo.txt KW\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("aKWb\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\n")},
      {"1.txt", crlf(head("1.txt") + "KW\nb\n")},
      {"2.txt", "old2"},
      {"7.txt", "old7"}}},
    {"NumberedFileInCapitalsIsOverwritten",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("aKWb\n")}, {"1.TXT", "old1"}},
     "memo.txt KW\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("aKWb\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\n")},
      {"1.TXT", crlf(head("1.txt") + "KW\nb\n")}}},
    {"StaleWorkFileReplacedAndRemoved",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("aKWb\n")}, {"cleave.txt", "stale"}},
     "memo.txt KW\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("aKWb\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\n")},
      {"1.txt", crlf(head("1.txt") + "KW\nb\n")}}},

    // ---- arguments ----
    {"NoArguments",
     "cleave",
     {},
     {{"memo.txt", memo}, {"0.txt", "old"}},
     usage,
     1,
     {{"memo.txt", memo}, {"0.txt", "old"}}},
    {"OneArgument",
     "cleave",
     {"memo.txt"},
     {{"memo.txt", memo}, {"0.txt", "old"}},
     usage,
     1,
     {{"memo.txt", memo}, {"0.txt", "old"}}},
    {"ThreeArguments",
     "cleave",
     {"memo.txt", "KW", "x"},
     {{"memo.txt", memo}, {"0.txt", "old"}},
     usage,
     1,
     {{"memo.txt", memo}, {"0.txt", "old"}}},
    {"MissingInput",
     "cleave",
     {"none.txt", "KW"},
     {{"0.txt", "old"}},
     "No exists none.txt",
     1,
     {{"0.txt", "old"}}},
    // A directory is there: it is no missing file.
    {"DirectoryInput",
     "cleave",
     {"notes.txt", "KW"},
     {{"0.txt", "old"}},
     "Cannot read notes.txt.\n",
     1,
     {{"0.txt", "old"}},
     {"notes.txt"}},
    {"InputInCapitalsFound",
     "cleave",
     {"MEMO.TXT", "KW"},
     {{"memo.txt", crlf("aKWb\n")}},
     "MEMO.TXT KW\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("aKWb\n")},
      {"0.txt", crlf(head("0.txt") + head("MEMO.TXT") + "a\n")},
      {"1.txt", crlf(head("1.txt") + "KW\nb\n")}}},

    // ---- the work file as input: refused, nothing touched ----
    {"WorkFileRefused",
     "cleave",
     {"cleave.txt", "KW"},
     {{"cleave.txt", memo}, {"0.txt", "old"}},
     "Cannot use cleave.txt: it is the work file cleave.txt.\n",
     1,
     {{"cleave.txt", memo}, {"0.txt", "old"}}},
    {"WorkFileInCapitalsRefused",
     "cleave",
     {"CLEAVE.TXT", "KW"},
     {{"cleave.txt", memo}},
     "Cannot use CLEAVE.TXT: it is the work file cleave.txt.\n",
     1,
     {{"cleave.txt", memo}}},
    {"WorkFileMixedCaseRefused",
     "cleave",
     {"Cleave.Txt", "KW"},
     {{"CLEAVE.TXT", memo}},
     "Cannot use Cleave.Txt: it is the work file cleave.txt.\n",
     1,
     {{"CLEAVE.TXT", memo}}},
    {"WorkFileThroughItsDirectoryRefused",
     "cleave",
     {"./cleave.txt", "KW"},
     {{"cleave.txt", memo}},
     "Cannot use ./cleave.txt: it is the work file cleave.txt.\n",
     1,
     {{"cleave.txt", memo}}},
    {"MissingWorkFileAsInput", "cleave", {"cleave.txt", "KW"}, {}, "No exists cleave.txt", 1, {}},

    // ---- files that cannot be created ----
    {"WorkFileCannotBeCreated",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", memo}},
     "memo.txt KW\nCannot create cleave.txt.\n",
     1,
     {{"memo.txt", memo}},
     {"cleave.txt"}},
    {"FirstNumberedFileCannotBeCreated",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("aKWb\n")}},
     "memo.txt KW\n0.txt\nCannot create 0.txt.\n",
     1,
     {{"memo.txt", crlf("aKWb\n")}, {"cleave.txt", crlf(head("memo.txt") + "aKWb\n")}},
     {"0.txt"}},
    {"LaterNumberedFileCannotBeCreated",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("aKWb\nKWc\n")}},
     "memo.txt KW\n0.txt\n0.txt Created.\n1.txt Created.\nCannot create 2.txt.\n",
     1,
     {{"memo.txt", crlf("aKWb\nKWc\n")},
      {"cleave.txt", crlf(head("memo.txt") + "aKWb\nKWc\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\n")},
      {"1.txt", crlf(head("1.txt") + "KW\nb\n\n")}},
     {"2.txt"}},

    // ---- --help and --version, only as the one argument ----
    th::help_case("Memo", "cleave", {{"memo.txt", memo}, {"0.txt", "old part"}}),
    th::version_case("Memo", "cleave", {{"memo.txt", memo}, {"cleave.txt", "old work"}}),
    {"HelpAsKeyword",
     "cleave",
     {"memo.txt", "--help"},
     {{"memo.txt", crlf("a--helpb\n")}},
     "memo.txt --help\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("a--helpb\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\n")},
      {"1.txt", crlf(head("1.txt") + "--help\nb\n")}}},
    {"HelpBeforeAKeyword",
     "cleave",
     {"--help", "KW"},
     {{"memo.txt", memo}},
     "No exists --help",
     1,
     {{"memo.txt", memo}}},
    {"ShortHelp", "cleave", {"-h"}, {{"memo.txt", memo}}, usage, 1, {{"memo.txt", memo}}},
    {"VersionInCapitals",
     "cleave",
     {"--VERSION"},
     {{"memo.txt", memo}},
     usage,
     1,
     {{"memo.txt", memo}}},
    th::slash_question_case(
        {"SlashQuestion", "cleave", {"/?"}, {{"memo.txt", memo}}, usage, 1, {{"memo.txt", memo}}}),
    // The split stops at 3.txt: the work file gets the whole repaired text
    // from a second pass, which shows only the repair the first did not
    // reach; the report follows, as after a split from the work file.
    {"SplitStoppedLeavesTheWholeRepairedText",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", crlf("xK\nWy\naKWb\nc K\nWd\n")}},
     "memo.txt KW\ny\n\nd\n\n0.txt\n0.txt Created.\n1.txt Created.\n2.txt Created.\n"
     "Cannot create 3.txt.\n",
     1,
     {{"memo.txt", crlf("xK\nWy\naKWb\nc K\nWd\n")},
      {"cleave.txt", crlf(head("memo.txt") + "x\nKW\ny\naKWb\nc \nKW\nd\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "x\n\n")},
      {"1.txt", crlf(head("1.txt") + "KW\n\ny\na\n")},
      {"2.txt", crlf(head("2.txt") + "KW\nb\nc \n\n")}},
     {"3.txt"}},
    // A "##" of the text is text: no line end cuts the keyword there.
    {"MarkerOfTheTextIsText",
     "cleave",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", crlf("first\nxAL##PHAy\nALPHA\n")}},
     "memo.txt ALPHA\n" + made(1) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("first\nxAL##PHAy\nALPHA\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "first\nxAL##PHAy\n\n")},
      {"1.txt", crlf(head("1.txt") + "ALPHA\n\n")}}},
    // A keyword that holds a line end is searched line by line: it is found
    // only where it ends its line, and is written with CR LF.
    {"KeywordWithALineEnd",
     "cleave",
     {"memo.txt", "b\n"},
     {{"memo.txt", crlf("ab\ncd\nb\n")}},
     "memo.txt b\n\n" + made(2) + "Process succeeded.\n",
     0,
     {{"memo.txt", crlf("ab\ncd\nb\n")},
      {"0.txt", crlf(head("0.txt") + head("memo.txt") + "a\n")},
      {"1.txt", crlf(head("1.txt") + "b\n\ncd\n\n")},
      {"2.txt", crlf(head("2.txt") + "b\n\n")}}},
};

TH_CASES(Cleave, CleaveRun, LeavesExactlyThis, cases);

// ---- one line longer than any buffer, under a memory limit ----

// A 48 MiB line without a line end. Given room for it once and a half (the
// pass holds it once, in a buffer that grows by halves), the split succeeds;
// given less than the line, it ends cleanly: the message, status 1, no work
// file, the input as it was, and the 0.txt of an earlier split as it was (the
// new one, begun before the text, never takes its name).
TEST(LongLine, SplitHeldOnceAndOutOfMemoryEndsCleanly) {
    if (th::address_sanitized())
        GTEST_SKIP() << "the sanitizers' shadow memory takes more than any such limit";
    if (th::wrapped()) GTEST_SKIP() << "a memory limit is a host matter";
    constexpr std::size_t mib = 1 << 20;
    const std::string line(48 * mib, 'x');
    {
        th::Scratch dir;
        dir.put("in.txt", line);
        const th::Result r = th::run(dir, "cleave", {"in.txt", "AB"}, {}, 96 * mib);
        EXPECT_EQ(r.out, "in.txt AB\n" + made(0) + "Process succeeded.\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const th::Files want = {{"in.txt", line},
                                {"0.txt", crlf(head("0.txt") + head("in.txt")) + line}};
        EXPECT_TRUE(dir.files() == want) << "the split within 96 MiB";
    }
    {
        th::Scratch dir;
        const th::Files earlier = {{"in.txt", line}, {"0.txt", crlf("an earlier split\n")}};
        dir.put_all(earlier);
        const th::Result r = th::run(dir, "cleave", {"in.txt", "AB"}, {}, 40 * mib);
        EXPECT_EQ(r.out, "in.txt AB\nNot enough memory.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.files() == earlier) << "within 40 MiB";
    }
}

// ---- the limit of 9999 ----

// An input of lines xKWy, one occurrence each, then a last line, and the
// files it splits into. The input may be one of the numbered files: the
// split then takes its place.
th::Case many(const std::string& name, int occurrences, const std::string& input = "memo.txt",
              const std::string& tail = "tail") {
    std::string text;
    for (int i = 0; i < occurrences; ++i) text += "xKWy\n";
    text += tail + "\n";
    th::Case c{name, "cleave", {input, "KW"}, {{input, crlf(text)}}, "", 0, {}};
    // Under wine every new name costs a reading of the whole directory, and
    // each numbered file makes two (its hidden name, then its own): some
    // 100 seconds for 10,000 files.
    if (th::wrapped()) c.seconds = 600;
    c.after[input] = crlf(text);
    c.after["0.txt"] = crlf(head("0.txt") + head(input) + "x\n");
    const int last = occurrences < 10000 ? occurrences : 9999;
    for (int i = 1; i <= last; ++i) {
        const std::string n = std::to_string(i) + ".txt";
        c.after[n] = crlf(head(n) + "KW\ny\n" + (i < occurrences ? "x\n" : tail + "\n"));
    }
    c.out = input + " KW\n" + made(last);
    if (occurrences < 10000) {
        c.out += "Process succeeded.\n";
    } else {
        c.out += "Sorry Your file SO big.\n";
        c.status = 1;
        c.after["cleave.txt"] = crlf(head(input) + text);
    }
    return c;
}

// Names beyond ASCII: the repair pass's header line in 0.txt shows the name
// in the bytes of the code page; ヂ.txt is not ア.txt in another case.
std::vector<th::Case> japanese_cases(th::Setting s) {
    const names::Name name = names::tesuto + ".txt", other = names::di + ".txt";
    const std::string disk = th::on_disk(name, s), a = th::on_disk(names::a + ".txt", s);
    const std::string shown = th::shown(name, s);
    return {
        th::as_spelled({"header_line",
                        "cleave",
                        {disk, "KW"},
                        {{disk, crlf("aKWb\n")}},
                        shown + " KW\n" + made(1) + "Process succeeded.\n",
                        0,
                        {{disk, crlf("aKWb\n")},
                         {"0.txt", crlf(head("0.txt") + head(shown) + "a\n")},
                         {"1.txt", crlf(head("1.txt") + "KW\nb\n")}}},
                       name, s),
        th::as_spelled({"other_character",
                        "cleave",
                        {th::on_disk(other, s), "KW"},
                        {{a, "aKWb\r\n"}},
                        "No exists " + th::shown(other, s),
                        1,
                        {{a, "aKWb\r\n"}}},
                       other, s),
        // A keyword that the code page cannot spell is refused: on code page
        // 1252 it would be "?", which the text holds too.
        th::as_keyword_spelled(
            {"keyword_beyond_ascii",
             "cleave",
             {"memo.txt", th::on_disk(names::a, s)},
             {{"memo.txt", crlf("x?y" + th::in_text(names::a, s) + "z\n")}},
             "memo.txt " + th::in_text(names::a, s) + "\n" + made(1) + "Process succeeded.\n",
             0,
             {{"memo.txt", crlf("x?y" + th::in_text(names::a, s) + "z\n")},
              {"0.txt", crlf(head("0.txt") + head("memo.txt") + "x?y\n")},
              {"1.txt", crlf(head("1.txt") + th::in_text(names::a, s) + "\nz\n")}}},
            names::a, s),
    };
}

TH_CASES_IN_EACH_SETTING(CleaveNames, japanese_cases);

TEST(CleaveLimit, NineThousandNineHundredNinetyNineOccurrencesFit) {
    th::check(many("fit", 9999));
}

TEST(CleaveLimit, TheTenThousandthOccurrenceEndsTheRun) {
    th::check(many("over", 10000));
}

// ---- a numbered file as the input ----

// The split takes the input's place only once the whole repaired text is in
// cleave.txt: what the split does not reach stays there.
TEST(CleaveNumberedInput, TooManyOccurrencesLeaveTheWholeTextInTheWorkFile) {
    th::check(many("zero", 10005, "0.txt", "THE PRECIOUS TAIL"));
}

TEST(CleaveNumberedInput, AnInputInCapitalsIsSplitOverItself) {
    const std::string text = crlf("aKWb\nKWc\nKWd\nKWe\n");
    th::check({"capitals",
               "cleave",
               {"3.TXT", "KW"},
               {{"3.TXT", text}},
               "3.TXT KW\n" + made(4) + "Process succeeded.\n",
               0,
               {{"0.txt", crlf(head("0.txt") + head("3.TXT") + "a\n")},
                {"1.txt", crlf(head("1.txt") + "KW\nb\n\n")},
                {"2.txt", crlf(head("2.txt") + "KW\nc\n\n")},
                {"3.TXT", crlf(head("3.txt") + "KW\nd\n\n")},
                {"4.txt", crlf(head("4.txt") + "KW\ne\n")}}});
}

// The split of such an input stops at 5.txt, which cannot be made: the whole
// text stays in cleave.txt, though 3.txt has taken the input's place.
TEST(CleaveNumberedInput, AnInputInCapitalsStaysWholeWhenTheSplitStops) {
    const std::string text = crlf("aKWb\nKWc\nKWd\nKWe\nKWf\nKWg\n");
    th::check({"capitals_split_stopped",
               "cleave",
               {"3.TXT", "KW"},
               {{"3.TXT", text}},
               "3.TXT KW\n0.txt\n0.txt Created.\n1.txt Created.\n2.txt Created.\n3.txt "
               "Created.\n4.txt Created.\nCannot create 5.txt.\n",
               1,
               {{"cleave.txt", crlf(head("3.TXT")) + text},
                {"0.txt", crlf(head("0.txt") + head("3.TXT") + "a\n")},
                {"1.txt", crlf(head("1.txt") + "KW\nb\n\n")},
                {"2.txt", crlf(head("2.txt") + "KW\nc\n\n")},
                {"3.TXT", crlf(head("3.txt") + "KW\nd\n\n")},
                {"4.txt", crlf(head("4.txt") + "KW\ne\n\n")}},
               {"5.txt"}});
}

// Through a link or a second name, the input is a numbered file all the
// same: the text the split does not reach stays whole in cleave.txt.
TEST(CleaveNumberedInput, ALinkOrASecondNameOfOne) {
    if (th::wrapped()) GTEST_SKIP() << "links are a host file system matter";
    for (const bool hard : {false, true}) {
        th::Case c = many(hard ? "hard" : "symbolic", 10001, "note.txt");
        th::Scratch dir;
        dir.put("5.txt", c.before.at("note.txt"));
        const std::string to = dir.at("5.txt"), from = dir.at("note.txt");
        ASSERT_EQ(hard ? link(to.c_str(), from.c_str()) : symlink("5.txt", from.c_str()), 0);
        const th::Result r = th::run(dir, "cleave", {"note.txt", "KW"});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        th::Files files = dir.files();
        EXPECT_EQ(files["cleave.txt"], c.after["cleave.txt"]) << c.name;
        EXPECT_EQ(files["5.txt"], c.after["5.txt"]) << c.name;
        EXPECT_EQ(files["9999.txt"], c.after["9999.txt"]) << c.name;
    }
}

// ---- texts of many read blocks, against the plain repair and split ----

// The numbered files that the split of a repaired text (line ends "\n") makes.
th::Files plain_split(const std::string& repaired, const std::string& kw) {
    std::vector<std::string> bodies(1);
    for (const std::string& line : plain::lines(repaired)) {
        std::string rest = line;
        for (long at; (at = plain::discover1st(rest, kw)) >= 0;) {
            bodies.back() += rest.substr(0, static_cast<std::size_t>(at)) + "\n";
            bodies.push_back(kw + "\n");
            rest.erase(0, static_cast<std::size_t>(at) + kw.size());
        }
        bodies.back() += rest;
    }
    th::Files files;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string name = std::to_string(i) + ".txt";
        files[name] = crlf(head(name) + bodies[i]);
    }
    return files;
}

// Occurrences and cut keywords at every kind of place, across the edges of
// read blocks and of the runs the repair hands on; lines far longer than a
// block; a keyword of "#" in a text crowded with "#" (where the search
// leaves memchr for Boyer-Moore).
TEST(CleaveLarge, TheFilesOfThePlainRepairAndSplit) {
    std::mt19937 rng(20261226);
    struct Shape {
        std::string keyword, letters;
        std::size_t longest;
        int ends = -1;  // 0 or more: every line ends with the keyword and this many letters
    };
    const Shape shapes[] = {
        {"QUILLMARKSECTION", "abcdefgh ", 200},
        {"KW", "abcKd ", 150000},
        {"######Q#", "#Q#a", 100},
        // The repair hands the text on in runs that end a little before a
        // line end (as many bytes before it as the keyword has, less one):
        // here inside an occurrence, with one byte of it in the run before,
        // and with one byte in the run after.
        {"QUILLMARK", "abcdefgh ", 400, 0},
        {"QUILLMARK", "abcdefgh ", 400, 7},
    };
    for (const Shape& sh : shapes) {
        const std::string& kw = sh.keyword;
        std::string text;
        while (text.size() < 600000) {
            std::string line;
            const std::size_t len = sh.ends >= 0     ? 100 + rng() % (sh.longest - 99)
                                    : rng() % 8 == 0 ? rng() % (sh.longest + 1)
                                                     : rng() % 50;
            while (line.size() < len) line += sh.letters[rng() % sh.letters.size()];
            if (sh.ends >= 0) {
                line += kw;
                for (int i = 0; i < sh.ends; ++i) line += sh.letters[rng() % sh.letters.size()];
            }
            const unsigned r = rng() % 40;
            const std::size_t m = 1 + rng() % (kw.size() - 1);
            if (r == 0) line += kw.substr(0, m) + "\n" + kw.substr(m);  // a cut keyword
            if (r == 1) line.insert(rng() % (line.size() + 1), kw);
            text += line + "\n";
        }
        std::string shown;
        const std::string repaired = plain::repair(text, "in.txt", kw, &shown);
        th::Case c{"large", "cleave", {"in.txt", kw}, {{"in.txt", crlf(text)}}, "", 0, {}};
        c.after = plain_split(repaired, kw);
        ASSERT_LT(c.after.size(), 10000u);
        c.after["in.txt"] = crlf(text);
        c.out = "in.txt " + kw + "\n" + shown + made(static_cast<int>(c.after.size()) - 2) +
                "Process succeeded.\n";
        th::check(c);
    }
}

// ---- host-only cases ----

TEST(CleaveProgram, LinkToTheWorkFileIsRefused) {
    if (th::wrapped()) GTEST_SKIP() << "symbolic links are a host file system matter";
    th::Scratch dir;
    dir.put("cleave.txt", memo);
    ASSERT_EQ(symlink("cleave.txt", dir.at("note.txt").c_str()), 0);
    const th::Result r = th::run(dir, "cleave", {"note.txt", "KW"});
    EXPECT_EQ(r.out, "Cannot use note.txt: it is the work file cleave.txt.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.files(), (th::Files{{"cleave.txt", memo}}));
}

}  // namespace
