// What the harness of every build shares: expected text in the form the
// programs store it, bytes shown readably, and files written and read whole.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "harness.h"

namespace th {

// Puts a CR before every LF without looking at the byte ahead of it, so text must come with bare
// LFs: "a\n" gives "a\r\n", but "a\r\n" would give "a\r\r\n".
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string show(std::string_view bytes) {
    std::string out = "\"";
    // Taken as unsigned so that bytes from 0x80 up stay positive: 0x83 prints as \x83, where a
    // negative char would widen to more hex digits.
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out.push_back(static_cast<char>(c));
    }
    return out + "\"";
}

// A file that does not open gives an empty string, just as an empty file does. Binary mode keeps
// CR LF and Ctrl-Z as stored.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Scratch::put(const std::string& rel, std::string_view bytes) const {
    std::ofstream out(at(rel), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One test covers a failed open as well as a failed write; the failure is recorded and the
    // test goes on.
    if (!out) ADD_FAILURE() << "cannot write " << at(rel);
}

void Scratch::put_all(const Files& files) const {
    for (const auto& [rel, bytes] : files) put(rel, bytes);
}

std::string Scratch::get(const std::string& rel) const {
    return read_file(at(rel));
}

}  // namespace th
