// What the fuzz targets share: a failed property ends the run with a message
// and the input, as a crash that libFuzzer keeps and the replay reports.
#ifndef TESSARET_TESTS_FUZZ_FUZZ_H
#define TESSARET_TESTS_FUZZ_FUZZ_H

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string escaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "property failed: %s\n", what.c_str());
    std::abort();
}

// The names in the working directory, sorted.
inline std::vector<std::string> entries() {
    std::vector<std::string> names;
    DIR* d = ::opendir(".");
    if (d == nullptr) std::abort();
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += " " + n;
    return out;
}

// Empties the working directory (files only: no program makes directories).
inline void clear() {
    for (const std::string& name : entries())
        if (::unlink(name.c_str()) != 0) std::abort();
}

// Makes a scratch directory the working directory, and silences standard
// output (the programs report there). Once per process. The directory is made
// in TESSARET_FUZZ_SCRATCH when that is set, else on tmpfs where there is one;
// it goes at exit, and stays after a failure.
inline void enter_scratch() {
    static const std::string dir = [] {
        const char* given = std::getenv("TESSARET_FUZZ_SCRATCH");
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = given                             ? given
                                 : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                 : tmp                             ? tmp
                                                                   : "/tmp";
        std::string tmpl = base + "/tessaret-fuzz-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) std::abort();
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
        return tmpl;
    }();
    // Registered after dir is made, so run before it is destroyed.
    static const bool removed_at_exit = std::atexit([] {
                                            clear();
                                            (void)::rmdir(dir.c_str());
                                        }) == 0;
    (void)removed_at_exit;
}

using bytes::crlf;

inline std::string slurp(const std::string& name) {
    return bytes::read_file(name);
}

inline void spill(const std::string& name, const std::string& data) {
    if (!bytes::write_file(name, data)) std::abort();
}

// The pieces that limited reads deliver from a text (as read in text mode):
// at most 255 characters each, ending after a line end.
inline std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : text) {
        piece.push_back(c);
        if (c == '\n' || piece.size() == 255) {
            out.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) out.push_back(piece);
    return out;
}

// Runs a program's main, renamed, on the arguments; its exit status.
inline int run(int (*program_main)(int, char**), const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    return program_main(static_cast<int>(args.size()), argv.data());
}

}  // namespace fuzz

#endif
