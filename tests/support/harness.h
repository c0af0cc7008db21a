// Runs the suite's programs as real processes in a scratch directory and
// compares what they leave: standard output, exit status, every file.
//
// The programs are found in $TESSARET_BIN_DIR, named with $TESSARET_SUFFIX
// (".exe" for a Windows build), and started through $TESSARET_WRAPPER when it
// is set (for example "wine"): the same table of cases serves every build.
#ifndef TESSARET_TESTS_HARNESS_H
#define TESSARET_TESTS_HARNESS_H

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "names.h"

namespace th {

// Relative path -> exact bytes.
using Files = std::map<std::string, std::string>;

using bytes::crlf;
using bytes::read_file;

// A fresh directory, removed with everything in it at the end.
class Scratch {
public:
    Scratch();
    // One in parent (where it is not empty) instead of $TMPDIR.
    explicit Scratch(const std::string& parent);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }
    std::string at(const std::string& rel) const { return path_ + "/" + rel; }

    void put(const std::string& rel, std::string_view bytes) const;
    void put_all(const Files& files) const;
    void mkdir(const std::string& rel) const;
    bool has(const std::string& rel) const;
    std::string get(const std::string& rel) const;
    // Every regular file below the directory, by relative path.
    Files files() const;

private:
    std::string path_;
};

#ifndef _WIN32
// What a look at the entry at path tells, a final link not followed: all
// zero where nothing is there.
struct Entry {
    bool exists = false;
    bool link = false;
    unsigned owner = 0, group = 0;
    unsigned type = 0;  // the kind bits of st_mode (S_IFMT)
    unsigned mode = 0;  // the permission bits (07777)
};
Entry entry_of(const std::string& path);
#endif

struct Result {
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error
    int status = -1;  // exit status; 128 + signal when killed
};

#ifdef _WIN32
// The last part of the short (8.3) name that the file system made for path's
// long name; empty when it made none. (Tests built as Windows programs.)
std::string short_name(const std::string& path);
#endif

// Is the program under test run through a wrapper (an emulator)?
bool wrapped();
// Is this build under AddressSanitizer? Its shadow memory takes more than
// any memory limit a test sets.
constexpr bool address_sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
// The program's file name, as the harness starts it.
std::string program_path(const std::string& program);

// ---- runs as another user (the harness being root) ----
//
// Such a run must reach its program and its directory wherever the build and
// $TMPDIR are (a clone in a private home, say): both go into a directory of
// the system's temporary directory that every user may pass through but not
// list (0711), made at the first use and removed when the test program ends.

// That directory; empty where it cannot be made. Scratch(others_dir()) is one
// of its scratch directories.
const std::string& others_dir();
// The copy of program in others_dir(), made at the first call, as a run as
// another user starts it; empty where it cannot be made.
std::string program_for_others(const std::string& program);
// Why a run of program as user and group cannot start there; empty when it can.
std::string unreachable_by(const std::string& program, unsigned user, unsigned group);

// How a run is started: its environment beyond the harness's own, where its
// standard output goes, and how long it may take before it is killed.
struct Options {
    std::vector<std::string> env = {};
    enum class Out { captured, closed, full } out = Out::captured;
    unsigned seconds = 120;
    std::size_t address_space = 0;  // when not 0, the most bytes it may map (RLIMIT_AS)
    std::size_t file_size = 0;      // when not 0, the largest file it may write (RLIMIT_FSIZE)
    unsigned user = 0;  // when not 0, the user and group id it runs as (the harness being
                        // root), starting program_for_others(program)
};

// A run started and not yet waited for.
class Running {
public:
    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    Running(Running&& other) noexcept;
    Running& operator=(Running&&) = delete;
    ~Running();  // waits for it
    // Waits for the run to end; what it printed and its status.
    Result finish();
    // What it has printed so far.
    std::string output_so_far() const;

private:
    friend Running start(const Scratch&, const std::string&, const std::vector<std::string>&,
                         const Options&);
    int pid_ = -1;
    std::string out_path_, err_path_;
    std::unique_ptr<Scratch> io_;  // the captured streams, outside the directory under test
};

// Starts program with args in dir, standard input empty.
Running start(const Scratch& dir, const std::string& program, const std::vector<std::string>& args,
              const Options& options = {});
// Runs program with args in dir, standard input empty; with address_space,
// the program may map no more than that many bytes.
Result run(const Scratch& dir, const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {}, std::size_t address_space = 0);

// ---- another process, for the Windows build ----

// Is the Windows build's helper (tests/windows/winhelper.cpp) there to be
// started beside the programs under test?
bool winhelper_built();
// The helper holding something while this lives, started in dir: with how
// "none" or "read" the file target open (shared with no one, or for reading
// only), with "grab" the file target as soon as it is there and opens
// (shared for reading and writing only: while another process writes it),
// with "lock" the name of the lock of directory target. held(): it holds
// (grab: it waits for the file); took(): grab holds the file. It lets go,
// and has ended, once this is gone.
class Held {
public:
    Held(const Scratch& dir, const std::string& how, const std::string& target);
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();
    bool held() const { return held_; }
    bool took() const;

private:
    Scratch signal_;  // the file that tells the helper to let go
    Running run_;
    bool held_ = false;
};
// The short (8.3) name the file system made for file in dir, as the helper
// tells it; empty when it made none.
std::string short_name_in(const Scratch& dir, const std::string& file);

// One program run and everything it must leave behind.
struct Case {
    std::string name;  // for the test's name: letters, digits, "_"
    std::string program;
    std::vector<std::string> args;
    Files before;     // the directory before the run
    std::string out;  // exact standard output
    int status = 0;
    Files after;                         // every file after the run
    std::vector<std::string> dirs = {};  // directories to make before the run
    unsigned seconds = 120;              // killed when it takes longer (it hangs)
};

// Is err nothing but lines of the system's reasons, "PROGRAM: NAME: REASON"?
bool only_reasons(const std::string& err, const std::string& program);

// Runs the case and checks output, status and the complete set of files;
// standard error is empty after a run that ends well, else holds only the
// system's reasons.
void check(const Case& c);
// The same for each case in turn, each failure naming its case.
void check_each(const std::vector<Case>& cases);

std::ostream& operator<<(std::ostream& os, const Case& c);
std::string case_name(const Case& c);

// Bytes shown with escapes, for readable failure messages.
std::string show(std::string_view bytes);

// ---- names beyond ASCII ----

// Where the programs under test meet names beyond ASCII.
enum class Setting {
    sjis_host,  // a native build among names in Shift-JIS bytes (a DOS disk)
    utf8_host,  // a native build among names in UTF-8
    windows,    // the Windows build: names in UTF-16, shown in the code page
};
std::vector<Setting> settings();
std::string setting_name(Setting s);
void PrintTo(Setting s, std::ostream* os);
// The settings of the programs under test: both host ones for a native
// build, windows for one run through a wrapper.
bool applies(Setting s);
// The ANSI code page of the Windows programs under test: 932 under a
// Japanese locale (LC_ALL, LC_CTYPE or LANG ja_JP), else 1252.
unsigned windows_code_page();
// The bytes of a name on the host's disk and on a command line; of a word in
// a user's text file.
std::string on_disk(const names::Name& n, Setting s);
std::string in_text(const names::Name& n, Setting s);
// Can the programs show the name? The bytes that show it, on the screen and
// in files ("?" for each character the code page cannot spell).
bool spelled(const names::Name& n, Setting s);
std::string shown(const names::Name& n, Setting s);
// The report of a name the code page cannot spell.
std::string unspelled_message(const names::Name& n);
// The case as it runs where the programs can show name; where they cannot,
// the same run refused with that report, nothing changed.
Case as_spelled(Case c, const names::Name& name, Setting s);
// The report of a keyword that the code page cannot spell, shown as given.
std::string unspelled_keyword_message(const std::string& shown);
// The case as it runs where the programs can spell keyword; where they
// cannot, the same run refused with that report, nothing changed.
Case as_keyword_spelled(Case c, const names::Name& keyword, Setting s);

// No reason to skip a case: it runs in every build.
inline std::string runs_everywhere(const Case&) {
    return "";
}

}  // namespace th

// A test of each case of the table cases, named by its case, as
// prefix/suite.test/name; skipped where skip(case) gives a reason. For files
// that include GoogleTest.
#define TH_CASES_UNLESS(prefix, suite, test, cases, skip)             \
    class suite : public testing::TestWithParam<th::Case> {};         \
    TEST_P(suite, test) {                                             \
        const std::string why = skip(GetParam());                     \
        if (!why.empty()) GTEST_SKIP() << why;                        \
        th::check(GetParam());                                        \
    }                                                                 \
    INSTANTIATE_TEST_SUITE_P(prefix, suite, testing::ValuesIn(cases), \
                             [](const auto& i) { return i.param.name; })
#define TH_CASES(prefix, suite, test, cases) \
    TH_CASES_UNLESS(prefix, suite, test, cases, th::runs_everywhere)

// A test of the table cases(Setting) in each setting, skipped in those that
// are not the programs' own. For files that include GoogleTest.
#define TH_CASES_IN_EACH_SETTING(suite, cases)                                             \
    class suite : public testing::TestWithParam<th::Setting> {};                           \
    TEST_P(suite, Run) {                                                                   \
        if (!th::applies(GetParam())) GTEST_SKIP() << "not the setting of these programs"; \
        th::check_each(cases(GetParam()));                                                 \
    }                                                                                      \
    INSTANTIATE_TEST_SUITE_P(Names, suite, testing::ValuesIn(th::settings()),              \
                             [](const auto& i) { return th::setting_name(i.param); })

#endif
