// Plain transcriptions of the keyword routines, for differential tests: each
// cut of the keyword tried in turn at the line end, the repair pass done in
// memory.
#ifndef TESSARET_TESTS_PLAIN_REPAIR_H
#define TESSARET_TESTS_PLAIN_REPAIR_H

#include <string>
#include <vector>

namespace plain {

constexpr std::size_t none = std::string::npos;

inline std::size_t discover1st(const std::string& buf, const std::string& keyword) {
    if (keyword.empty()) return none;
    for (std::size_t i = 0; i < buf.size(); ++i) {
        std::size_t j = 0;
        while (j < keyword.size() && i + j < buf.size() && buf[i + j] == keyword[j]) ++j;
        if (j == keyword.size()) return i;
    }
    return none;
}

// The k of the keyword cut by the line end between the held line (without
// its line end) and the next read: the smallest, 1 <= k < length, for which
// the line ends with keyword[0..k) and the read begins with keyword[k..); 0
// when there is none.
inline std::size_t cut(const std::string& line, const std::string& read,
                       const std::string& keyword) {
    const std::size_t kl = keyword.size();
    for (std::size_t k = 1; k < kl; ++k) {
        const bool head = line.size() >= k && line.compare(line.size() - k, k, keyword, 0, k) == 0;
        if (head && read.compare(0, kl - k, keyword, k, kl - k) == 0) return k;
    }
    return 0;
}

// What a text-mode read delivers from the bytes of a file: everything before
// the first Ctrl-Z, every CR dropped.
inline std::string text_mode(const std::string& raw) {
    std::string text;
    for (char c : raw) {
        if (c == '\x1a') break;
        if (c != '\r') text.push_back(c);
    }
    return text;
}

// The lines of a text, each with its line end; the last may have none.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// The repair pass over a text (as read in text mode) of the file `name`: the
// text it writes, line ends as "\n".
// `shown`, where given, receives what the pass shows of each repair.
inline std::string repair(const std::string& text, const std::string& name,
                          const std::string& keyword, std::string* shown = nullptr) {
    std::string out;
    std::string held = "== " + name + " =====";
    for (const std::string& read : lines(text)) {
        const std::string line = held.substr(0, held.find('\n'));
        const std::size_t k = cut(line, read, keyword);
        if (k == 0) {
            out += line + "\n";
            held = read;
            continue;
        }
        out += line.substr(0, line.size() - k) + "\n" + keyword + "\n";
        held = read.substr(keyword.size() - k);
        if (shown != nullptr) *shown += held + "\n";
    }
    return out + held;
}

// The repair pass's promise, for a keyword without a line end: the output, read against the header
// line, "\n" and the text, differs only where a keyword cut by a line end (kw[0..m) "\n" kw[m..))
// comes out whole between two line ends ("\n" kw "\n"). Returns the offset in `out` where that
// fails, or -1.
inline long restores(const std::string& out, const std::string& name, const std::string& text,
                     const std::string& keyword) {
    const std::string s = "== " + name + " =====" + (text.empty() ? "" : "\n" + text);
    const std::size_t kl = keyword.size();
    std::size_t i = 0, j = 0;
    while (i < out.size() || j < s.size()) {
        if (i < out.size() && j < s.size() && out[i] == s[j]) {
            ++i;
            ++j;
            continue;
        }
        // A repaired keyword: "\n" kw "\n" in the output for a cut one in the text.
        bool repaired = kl >= 2 && out.compare(i, kl + 2, "\n" + keyword + "\n") == 0;
        if (repaired) {
            repaired = false;
            for (std::size_t m = 1; m < kl && !repaired; ++m)
                repaired =
                    s.compare(j, kl + 1, keyword.substr(0, m) + "\n" + keyword.substr(m)) == 0;
        }
        if (!repaired) return static_cast<long>(i);
        i += kl + 2;
        j += kl + 1;
    }
    return -1;
}

}  // namespace plain

#endif
