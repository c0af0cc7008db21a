// What the harness of every build shares: expected text in the form the
// programs store it, bytes shown readably, and files written and read whole.
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "harness.h"

namespace th {

std::string show(std::string_view bytes) {
    std::string out = "\"";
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

void Scratch::put(const std::string& rel, std::string_view data) const {
    if (!bytes::write_file(at(rel), data)) ADD_FAILURE() << "cannot write " << at(rel);
}

void Scratch::put_all(const Files& files) const {
    for (const auto& [rel, bytes] : files) put(rel, bytes);
}

std::string Scratch::get(const std::string& rel) const {
    return read_file(at(rel));
}

}  // namespace th
