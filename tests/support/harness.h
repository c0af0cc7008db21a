// Runs the suite's programs as real processes in a scratch directory and
// compares what they leave: standard output, exit status, every file.
//
// The programs are found in $TESSARET_BIN_DIR, named with $TESSARET_SUFFIX
// (".exe" for a Windows build), and started through $TESSARET_WRAPPER when it
// is set (for example "wine"): the same table of cases serves every build.
#ifndef TESSARET_TESTS_HARNESS_H
#define TESSARET_TESTS_HARNESS_H

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace th {

// Relative path -> exact bytes.
using Files = std::map<std::string, std::string>;

using bytes::crlf;
using bytes::read_file;

// A fresh directory, removed with everything in it at the end.
class Scratch {
public:
    Scratch();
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

struct Result {
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error
    int status = -1;  // exit status; 128 + signal when killed
};

// Is the program under test run through a wrapper (an emulator)?
bool wrapped();
// The program's file name, as the harness starts it.
std::string program_path(const std::string& program);

// Runs program with args in dir, standard input empty; with address_space,
// the program may map no more than that many bytes (RLIMIT_AS).
Result run(const Scratch& dir, const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {}, std::size_t address_space = 0);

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
};

// Runs the case and checks output, status and the complete set of files.
void check(const Case& c);

std::ostream& operator<<(std::ostream& os, const Case& c);
std::string case_name(const Case& c);

// Bytes shown with escapes, for readable failure messages.
std::string show(std::string_view bytes);

}  // namespace th

#endif
