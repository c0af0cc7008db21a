// The harness's directory and byte helpers for tests built as Windows
// programs. Those tests work in-process; program runs are started by the
// host's harness (tests/harness.cpp), so run and check are not built here.
// Paths are UTF-8, as the file layer holds names on Windows.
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

namespace {

fs::path native(const std::string& path) {
    return fs::u8path(path);
}

}  // namespace

Scratch::Scratch() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    for (unsigned k = 0; k < 1000 && !ec; ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "tessaret-%lu-%u", GetCurrentProcessId(), k);
        const fs::path candidate = base / name;
        if (CreateDirectoryW(candidate.c_str(), nullptr) != 0) {
            path_ = candidate.u8string();
            return;
        }
    }
    ADD_FAILURE() << "cannot make a scratch directory in " << base.u8string();
}

Scratch::~Scratch() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(native(path_), ec);
}

void Scratch::mkdir(const std::string& rel) const {
    CreateDirectoryW(native(at(rel)).c_str(), nullptr);
}

bool Scratch::has(const std::string& rel) const {
    return GetFileAttributesW(native(at(rel)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Files Scratch::files() const {
    Files out;
    std::error_code ec;
    const fs::path root = native(path_);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        out[fs::relative(it->path(), root, ec).generic_u8string()] =
            read_file(it->path().u8string());
    }
    return out;
}

std::string short_name(const std::string& path) {
    const std::wstring w = native(path).wstring();
    std::wstring out(1024, L'\0');
    const DWORD n = GetShortPathNameW(w.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (n == 0 || n >= out.size()) return {};
    out.resize(n);
    const std::string name = fs::path(out).filename().u8string();
    return name == native(path).filename().u8string() ? std::string() : name;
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
