// The rejoin program: numbered files 0.txt up to a last number into output.txt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "about.h"
#include "harness.h"

namespace {

using th::crlf;

const std::string usage = "Usage: rejoin Untilnumberlastfile.\n";

std::string name(int i) {
    return std::to_string(i) + ".txt";
}

std::string header(int i) {
    return "==" + name(i) + "=====\n";
}

std::string no_exist(int i) {
    return "==" + name(i) + " is No Exist.=====\n";
}

// What the worked example's numbered files hold.
std::string part(int i) {
    return crlf("== " + name(i) + " =====\nKW\nline " + std::to_string(i) + "\n");
}

const th::Files example = {{"0.txt", part(0)}, {"1.txt", part(1)}, {"3.txt", part(3)}};

th::Files with(th::Files files, const std::string& rel, const std::string& bytes) {
    files[rel] = bytes;
    return files;
}

const std::string long_line = std::string(300, 'x') + std::string(300, 'y');

// Behind the 14 bytes of its header, the CR of the first line end is the last
// byte of a 64 KiB write block and its LF the first of the next.
const std::string across_a_block = std::string(65521, 'x') + "\r\nnext line\r\n";

const th::Case cases[] = {
    {"WorkedExample",
     "rejoin",
     {"3"},
     example,
     "No exists 2.txt.\n",
     0,
     with(example, "output.txt",
          crlf(header(0)) + part(0) + crlf(header(1)) + part(1) + crlf(no_exist(2) + header(3)) +
              part(3))},
    {"ZeroJoinsTheFirstFileAlone",
     "rejoin",
     {"0"},
     example,
     "",
     0,
     with(example, "output.txt", crlf(header(0)) + part(0))},
    {"NegativeLeavesAnEmptyOutput",
     "rejoin",
     {"-1"},
     with(example, "output.txt", "previous"),
     "",
     0,
     with(example, "output.txt", "")},
    {"EveryFileMissing",
     "rejoin",
     {"2"},
     {},
     "No exists 0.txt.\nNo exists 1.txt.\nNo exists 2.txt.\n",
     0,
     {{"output.txt", crlf(no_exist(0) + no_exist(1) + no_exist(2))}}},
    {"PreviousOutputReplaced",
     "rejoin",
     {"0"},
     with(example, "output.txt", "previous text\r\n"),
     "",
     0,
     with(example, "output.txt", crlf(header(0)) + part(0))},
    {"OutputInCapitalsReplaced",
     "rejoin",
     {"0"},
     with(example, "OUTPUT.TXT", "previous"),
     "",
     0,
     with(example, "OUTPUT.TXT", crlf(header(0)) + part(0))},
    {"NumberedFileInCapitalsFound",
     "rejoin",
     {"0"},
     {{"0.TXT", crlf("a\n")}},
     "",
     0,
     {{"0.TXT", crlf("a\n")}, {"output.txt", crlf(header(0) + "a\n")}}},
    {"SurplusArgumentIgnoredAfterTheUsageLine",
     "rejoin",
     {"3", "x"},
     example,
     usage + "No exists 2.txt.\n",
     0,
     with(example, "output.txt",
          crlf(header(0)) + part(0) + crlf(header(1)) + part(1) + crlf(no_exist(2) + header(3)) +
              part(3))},

    // ---- the files' text, copied as read ----
    {"NoFinalLineEndRunsIntoTheNextHeader",
     "rejoin",
     {"2"},
     {{"0.txt", "abc"}, {"1.txt", crlf("d\ne")}},
     "No exists 2.txt.\n",
     0,
     {{"0.txt", "abc"},
      {"1.txt", crlf("d\ne")},
      {"output.txt", crlf(header(0) + "abc" + header(1) + "d\ne" + no_exist(2))}}},
    {"LongLineComesOutWhole",
     "rejoin",
     {"0"},
     {{"0.txt", crlf(long_line + "\nend\n")}},
     "",
     0,
     {{"0.txt", crlf(long_line + "\nend\n")},
      {"output.txt", crlf(header(0) + long_line + "\nend\n")}}},
    {"LineEndAcrossAWriteBlock",
     "rejoin",
     {"0"},
     {{"0.txt", across_a_block}},
     "",
     0,
     {{"0.txt", across_a_block}, {"output.txt", crlf(header(0)) + across_a_block}}},
    {"TextModeReading",
     "rejoin",
     {"1"},
     {{"0.txt", "bare\nline ends\n"}, {"1.txt", std::string("a\rb\r\nc\0d\r\n\x1alost\r\n", 17)}},
     "",
     0,
     {{"0.txt", "bare\nline ends\n"},
      {"1.txt", std::string("a\rb\r\nc\0d\r\n\x1alost\r\n", 17)},
      {"output.txt",
       crlf(header(0) + "bare\nline ends\n" + header(1) + std::string("ab\nc\0d\n", 7))}}},
    {"EmptyFile",
     "rejoin",
     {"1"},
     {{"0.txt", ""}, {"1.txt", crlf("x\n")}},
     "",
     0,
     {{"0.txt", ""}, {"1.txt", crlf("x\n")}, {"output.txt", crlf(header(0) + header(1) + "x\n")}}},

    // ---- refusals ----
    {"NoArgumentLeavesOutputUntouched",
     "rejoin",
     {},
     with(example, "output.txt", "previous"),
     usage,
     1,
     with(example, "output.txt", "previous")},
    {"NoArgumentCreatesNothing", "rejoin", {}, example, usage, 1, example},

    // ---- --help and --version, only as the one argument ----
    th::help_case("Example", "rejoin", with(example, "output.txt", "previous")),
    th::version_case("Example", "rejoin", with(example, "output.txt", "previous")),
    {"HelpWithMoreArgumentsReadsAsZero",
     "rejoin",
     {"--help", "3"},
     with(example, "output.txt", "previous"),
     usage,
     0,
     with(example, "output.txt", crlf(header(0)) + part(0))},
    th::slash_question_case({"SlashQuestionReadsAsZero",
                             "rejoin",
                             {"/?"},
                             with(example, "output.txt", "previous"),
                             "",
                             0,
                             with(example, "output.txt", crlf(header(0)) + part(0))}),
    // Twins that only a case-sensitive folder tells apart: output.txt is
    // written on its exact name, its twin keeps its bytes.
    {"CaseTwinOfOutputKeepsItsBytes",
     "rejoin",
     {"0"},
     with(with(example, "output.txt", "previous"), "OUTPUT.TXT", "twin"),
     "",
     0,
     with(with(example, "output.txt", crlf(header(0)) + part(0)), "OUTPUT.TXT", "twin")},
    {"OutputCannotBeCreated",
     "rejoin",
     {"3"},
     example,
     "Cannot create output.txt.\n",
     1,
     example,
     {"output.txt"}},
};

TH_CASES(Rejoin, RejoinRun, LeavesExactlyThis, cases);

// ---- how the last number is read ----

struct Reading {
    std::string name, arg;
    int last;  // the number the argument must read as
};

std::ostream& operator<<(std::ostream& os, const Reading& r) {
    return os << r.name;
}

const Reading readings[] = {
    {"Letters", "abc", 0},
    {"DigitsThenLetters", "12abc", 12},
    {"Empty", "", 0},
    {"LeadingBlanks", "   7", 7},
    {"LeadingWhiteSpace", "\t\n\v\f\r 3", 3},
    {"PlusSign", "+4", 4},
    {"MinusZero", "-0", 0},
    {"TwoSigns", "+-2", 0},
    {"SignThenBlank", "- 2", 0},
    {"BlankEndsTheDigits", "2 5", 2},
    {"HexPrefixIsNoNumber", "0x10", 0},
    {"LeadingZeros", "000000000000000000000000000003", 3},
    {"Wraps65536", "65536", 0},
    {"Wraps65537", "65537", 1},
    {"WrapsTwice", "131074", 2},
    {"NegativeWrapsToOne", "-65535", 1},
    {"NegativeWrapsToTwo", "-65534", 2},
    {"Past32Bits", "4294967298", 2},
    {"Past64Bits", "18446744073709551618", 2},
    {"FarPast64Bits", "100000000000000000000000000005", 5},
    {"NegativePast64Bits", "-18446744073709551614", 2},
    {"Max16BitPlusOneIsNegative", "32768", -32768},
    {"WrapsToMinusOne", "65535", -1},
    {"Min16Bit", "-32768", -32768},
    {"FarNegative", "-100000000000000000000000000005", -5},
    {"NegativePlusSign", "+98304", -32768},
    // Arguments that only look like --help or --version are numbers too.
    {"ShortHelp", "-h", 0},
    {"HelpInCapitals", "--HELP", 0},
    {"VersionWithBlank", "--version ", 0},
};

// Only 0.txt exists: the output shows how far the range went.
th::Case reading_case(const Reading& r) {
    th::Case c{r.name, "rejoin", {r.arg}, {{"0.txt", crlf("zero\n")}}, "", 0, {}};
    std::string text;
    for (int i = 0; i <= r.last; ++i) {
        if (i == 0) {
            text += header(0) + "zero\n";
        } else {
            c.out += "No exists " + name(i) + ".\n";
            text += no_exist(i);
        }
    }
    c.after = {{"0.txt", crlf("zero\n")}, {"output.txt", crlf(text)}};
    return c;
}

class RejoinNumber : public testing::TestWithParam<Reading> {};
TEST_P(RejoinNumber, ReadsAsSixteenBits) {
    th::check(reading_case(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(Rejoin, RejoinNumber, testing::ValuesIn(readings),
                         [](const auto& i) { return i.param.name; });

// The top of the 16-bit range: the loop must still end after file 32767.
TEST(RejoinLimit, LastNumber32767EndsAfterThatFile) {
    th::check(reading_case({"max", "32767", 32767}));
}

TEST(RejoinLimit, NegativeWrappingTo32767EndsAfterThatFile) {
    th::check(reading_case({"wrapped", "-32769", 32767}));
}

// ---- host-only cases ----

TEST(RejoinProgram, UnreadableFileCountsAsMissing) {
    if (th::wrapped()) GTEST_SKIP() << "file permissions are a host file system matter";
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    th::Scratch dir;
    dir.put("0.txt", crlf("zero\n"));
    ASSERT_EQ(chmod(dir.at("0.txt").c_str(), 0), 0);
    const th::Result r = th::run(dir, "rejoin", {"0"});
    EXPECT_EQ(r.out, "No exists 0.txt.\n");
    EXPECT_EQ(r.status, 0);
    chmod(dir.at("0.txt").c_str(), 0600);
    EXPECT_EQ(dir.get("output.txt"), crlf(no_exist(0)));
}

// A numbered file that is output.txt itself would be copied into itself
// without end (0.txt fills more than a block, so that output.txt is not
// empty when read): it counts as missing. A hard link to the output.txt that
// was there is another file once output.txt is made new, and keeps its text.
TEST(RejoinProgram, NumberedFileThatIsOutputCountsAsMissing) {
    if (th::wrapped()) GTEST_SKIP() << "symbolic links are made with POSIX calls";
    th::Scratch dir;
    std::string zero;
    for (int i = 0; i < 20000; ++i) zero += "zero\n";
    dir.put("0.txt", crlf(zero));
    dir.put("output.txt", crlf("older\n"));
    ASSERT_EQ(::symlink("output.txt", dir.at("1.txt").c_str()), 0);
    ASSERT_EQ(::link(dir.at("output.txt").c_str(), dir.at("2.txt").c_str()), 0);
    th::Options limited;
    limited.file_size = 1 << 20;  // a copy into itself ends here, not with a full disk
    const th::Result r = th::start(dir, "rejoin", {"2"}, limited).finish();
    EXPECT_EQ(r.out, "No exists 1.txt.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.get("output.txt"), crlf(header(0) + zero + no_exist(1) + header(2) + "older\n"));
    EXPECT_EQ(dir.get("2.txt"), crlf("older\n"));
}

// output.txt holds every numbered file's text: a private one among them keeps
// it private, whichever it is, the last one included.
TEST(RejoinProgram, PrivateTextStaysPrivate) {
    if (th::wrapped()) GTEST_SKIP() << "file permissions are a host file system matter";
    struct Private {
        std::string secret, last;
    };
    const mode_t mask = umask(022);
    for (const Private& p : {Private{"1.txt", "2"}, Private{"1.txt", "1"}, Private{"0.txt", "1"}}) {
        th::Scratch dir;
        dir.put("0.txt", crlf("zero\n"));
        dir.put("1.txt", crlf("one\n"));
        for (const char* file : {"0.txt", "1.txt"})
            ASSERT_EQ(chmod(dir.at(file).c_str(), file == p.secret ? 0600 : 0644), 0);
        const th::Result r = th::run(dir, "rejoin", {p.last});
        EXPECT_EQ(r.status, 0);
        struct stat st;
        ASSERT_EQ(stat(dir.at("output.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p.secret << " private, rejoin " << p.last;
    }
    umask(mask);
}

}  // namespace
