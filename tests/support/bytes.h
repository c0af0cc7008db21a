// Bytes as the programs store them, and whole files read and written: shared
// by the test harnesses and the fuzz targets (no test framework needed).
#ifndef TESSARET_TESTS_SUPPORT_BYTES_H
#define TESSARET_TESTS_SUPPORT_BYTES_H

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#ifdef _WIN32
#include <filesystem>
#endif

namespace bytes {

// A path as the streams open it: on Windows the suite's names are UTF-8.
#ifdef _WIN32
inline std::filesystem::path native(const std::string& path) {
    return std::filesystem::u8path(path);
}
#else
inline const std::string& native(const std::string& path) {
    return path;
}
#endif

// "\n" written as CR LF, the way the programs store text.
inline std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// The whole content of a file, bytes as stored (empty when it does not open).
inline std::string read_file(const std::string& path) {
    std::ifstream in(native(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates or empties path and writes bytes into it; false when that failed.
inline bool write_file(const std::string& path, std::string_view data) {
    std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace bytes

#endif
