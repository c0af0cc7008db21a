// The harness's directory and byte helpers for tests built as Windows
// programs. Those tests work in-process; program runs are started by the
// host's harness (tests/harness.cpp), so run and check are not built here.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "harness.h"

namespace fs = std::filesystem;

namespace th {

Scratch::Scratch() {
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    const std::string base = n > 0 && n < sizeof temp ? std::string(temp, n) : std::string(".\\");
    for (unsigned k = 0; k < 1000; ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "tessaret-%lu-%u", GetCurrentProcessId(), k);
        const std::string candidate = base + name;
        if (CreateDirectoryA(candidate.c_str(), nullptr) != 0) {
            path_ = candidate;
            return;
        }
    }
    ADD_FAILURE() << "cannot make a scratch directory in " << base;
}

Scratch::~Scratch() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

void Scratch::mkdir(const std::string& rel) const {
    CreateDirectoryA(at(rel).c_str(), nullptr);
}

bool Scratch::has(const std::string& rel) const {
    return GetFileAttributesA(at(rel).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Files Scratch::files() const {
    Files out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        out[fs::relative(it->path(), path_, ec).generic_string()] = read_file(it->path().string());
    }
    return out;
}

bool wrapped() {
    return false;
}

std::string program_path(const std::string& program) {
    return program + ".exe";
}

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

std::string case_name(const Case& c) {
    return c.name;
}

}  // namespace th
