#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "about.h"
#include "harness.h"

namespace {

#ifndef TESSARET_FAKETIME_LIB
#define TESSARET_FAKETIME_LIB ""
#endif
const char* const faketime_lib = TESSARET_FAKETIME_LIB;

// One run at a fixed clock, set by libfaketime through the environment.
struct DateCase {
    std::string name;
    std::vector<std::string> clock;  // FAKETIME, TZ and the like
    std::vector<std::string> args;
    th::Files before;
    std::string out;
    int status = 0;
    th::Files after;
    std::vector<std::string> dirs = {};
};

std::ostream& operator<<(std::ostream& os, const DateCase& c) {
    return os << c.name;
}

DateCase on(const std::string& name, const std::string& when, const std::string& file) {
    return {name, {"FAKETIME=@" + when, "TZ=UTC"}, {}, {}, file, 0, {{file, ""}}};
}

std::vector<DateCase> dated_cases() {
    std::vector<DateCase> cases = {
        on("march_1999", "1999-03-12 12:00:00", "990312aa.TXT"),
        on("january_2000", "2000-01-05 00:00:00", "000105aa.TXT"),
        on("new_years_eve_1999", "1999-12-31 23:59:59", "991231aa.TXT"),
        on("leap_day_2000", "2000-02-29 08:00:00", "000229aa.TXT"),
        // Past the end of a signed and of an unsigned 32-bit count of seconds.
        on("after_2038", "2038-01-19 03:14:08", "380119aa.TXT"),
        on("leap_day_2040", "2040-02-29 12:00:00", "400229aa.TXT"),
        on("after_2106", "2107-01-01 00:00:01", "070101aa.TXT"),
        // The local date, not the one at Greenwich: 1999-12-31 23:00 UTC.
        {"local_date_east",
         {"FAKETIME=@946681200", "FAKETIME_FMT=%s", "TZ=JST-9"},
         {},
         {},
         "000101aa.TXT",
         0,
         {{"000101aa.TXT", ""}}},
        // 2000-01-01 03:00 UTC.
        {"local_date_west",
         {"FAKETIME=@946695600", "FAKETIME_FMT=%s", "TZ=EST5"},
         {},
         {},
         "991231aa.TXT",
         0,
         {{"991231aa.TXT", ""}}},
        // A second run that day leaves the file, and what the user put in it.
        {"existing_file_kept",
         {"FAKETIME=@1999-03-12 18:30:00", "TZ=UTC"},
         {},
         {{"990312aa.TXT", th::crlf("my notes\n")}},
         "990312aa.TXT",
         0,
         {{"990312aa.TXT", th::crlf("my notes\n")}}},
        // The name is matched without regard to case: no second file.
        {"existing_file_other_case",
         {"FAKETIME=@1999-03-12 18:30:00", "TZ=UTC"},
         {},
         {{"990312AA.txt", "kept"}},
         "990312aa.TXT",
         0,
         {{"990312AA.txt", "kept"}}},
        {"arguments_ignored",
         {"FAKETIME=@1999-03-12 12:00:00", "TZ=UTC"},
         {"x.txt", "--help", "000101aa.TXT"},
         {},
         "990312aa.TXT",
         0,
         {{"990312aa.TXT", ""}}},
        // Arguments that only look like --help or --version, or stand beside
        // them, are ignored like any other.
        {"help_with_more_arguments",
         {"FAKETIME=@1999-03-12 12:00:00", "TZ=UTC"},
         {"--help", "x"},
         {},
         "990312aa.TXT",
         0,
         {{"990312aa.TXT", ""}}},
        {"short_help",
         {"FAKETIME=@1999-03-12 12:00:00", "TZ=UTC"},
         {"-h"},
         {},
         "990312aa.TXT",
         0,
         {{"990312aa.TXT", ""}}},
        {"version_in_capitals",
         {"FAKETIME=@1999-03-12 12:00:00", "TZ=UTC"},
         {"--VERSION"},
         {},
         "990312aa.TXT",
         0,
         {{"990312aa.TXT", ""}}},
        {"slash_question",
         {"FAKETIME=@1999-03-12 12:00:00", "TZ=UTC"},
         {"/?"},
         {},
         "990312aa.TXT",
         0,
         {{"990312aa.TXT", ""}}},
        // The name is shown even when the file cannot be opened.
        {"open_fails",
         {"FAKETIME=@1999-03-12 12:00:00", "TZ=UTC"},
         {},
         {{"990312aa.TXT/inside", "x"}},
         "990312aa.TXT",
         1,
         {{"990312aa.TXT/inside", "x"}},
         {"990312aa.TXT"}},
    };
    static const char* const months[] = {"january",   "february", "march",    "april",
                                         "may",       "june",     "july",     "august",
                                         "september", "october",  "november", "december"};
    for (int m = 1; m <= 12; ++m) {
        const std::string mm =
            std::string(1, static_cast<char>('0' + m / 10)) + static_cast<char>('0' + m % 10);
        cases.push_back(on(std::string("month_") + months[m - 1], "2001-" + mm + "-15 12:00:00",
                           "01" + mm + "15aa.TXT"));
    }
    return cases;
}

class Datenote : public testing::TestWithParam<DateCase> {};

TEST_P(Datenote, FixedDate) {
    if (th::wrapped()) GTEST_SKIP() << "the clock is set by preloading libfaketime";
    struct stat st;
    if (::stat(faketime_lib, &st) != 0) GTEST_SKIP() << "libfaketime is not installed";
    const DateCase& c = GetParam();
    th::Scratch dir;
    for (const std::string& d : c.dirs) dir.mkdir(d);
    dir.put_all(c.before);
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + faketime_lib};
    env.insert(env.end(), c.clock.begin(), c.clock.end());
    // A sanitized build lets the preloaded library come before its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    const th::Result r = th::run(dir, "datenote", c.args, env);
    EXPECT_EQ(th::show(r.out), th::show(c.out));
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(c.status != 0 ? th::only_reasons(r.err, "datenote") : r.err.empty()) << r.err;
    EXPECT_EQ(dir.files(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Datenote, Datenote, testing::ValuesIn(dated_cases()),
                         [](auto& i) { return i.param.name; });

std::string today() {
    const std::time_t t = std::time(nullptr);
    char buf[16];
    std::strftime(buf, sizeof buf, "%y%m%daa.TXT", std::localtime(&t));
    return buf;
}

// --help and --version make no file, in every build.
const th::Case about_cases[] = {
    th::help_case("notes", "datenote", {{"notes.txt", "kept"}}),
    th::version_case("notes", "datenote", {{"notes.txt", "kept"}}),
    th::about_case("slash_question", "datenote", "/?", {}),
};

std::string windows_only_help(const th::Case& c) {
    return c.args[0] == "/?" && !th::wrapped() ? "/? asks for the help on Windows only" : "";
}
TH_CASES_UNLESS(Datenote, DatenoteAbout, MakesNoFile, about_cases, windows_only_help);

// The real clock, in every build: today's name, the file made empty.
TEST(DatenoteToday, MakesTodaysFile) {
    th::Scratch dir;
    const std::string before = today();
    const th::Result r = th::run(dir, "datenote", {});
    const std::string after = today();
    ASSERT_TRUE(r.out == before || r.out == after) << th::show(r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.files(), (th::Files{{r.out, ""}}));
}

}  // namespace
