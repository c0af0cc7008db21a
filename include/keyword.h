// Keyword search: the first occurrence of a keyword, and a keyword cut in two
// by the join marker "##" that the repair pass puts between two lines.
#ifndef TESSARET_KEYWORD_H
#define TESSARET_KEYWORD_H

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Offset of the first occurrence of keyword in buf; npos when there is none
// and always npos for an empty keyword.
std::size_t discover1st(std::string_view buf, std::string_view keyword);

// Offset of the last character of the first occurrence: discover1st plus the
// keyword's length minus 1, in unsigned arithmetic (npos counts as -1).
std::size_t discoverend(std::string_view buf, std::string_view keyword);

[[noreturn]] inline void closeend() {
    std::exit(1);
}

// Finds a keyword cut by the join marker "##": of the variants keyword[0..m)
// + "##" + keyword[m..), m = 1 .. length-1, the one with the smallest m that
// occurs, at its first occurrence.
//
// Every occurrence of a variant holds the marker at offset m, so only the
// places where "##" stands are tried. At each one, a prefix automaton over the
// (length-1) bytes before it gives every m whose keyword head ends there, and
// one over the keyword reversed, run backwards over the bytes after it, every m
// whose keyword tail starts there: O(length) per marker, however long the
// keyword.
class CutFinder {
public:
    explicit CutFinder(std::string_view keyword);

    // Offset in chbuf of the cut keyword, or npos.
    std::size_t find(std::string_view chbuf);

private:
    std::size_t smallest_cut(std::string_view t, std::size_t h);

    std::string kw_, rkw_;
    std::vector<std::size_t> border_, rborder_;
    std::vector<unsigned> mark_;
    unsigned stamp_ = 0;
    std::vector<bool> pairs_;  // pairs_[pair(a, b)]: a followed by b in the keyword
};

// The offset in chbuf of the keyword cut by the marker, or npos.
std::size_t between2line(std::string_view chbuf, std::string_view keyword);

#endif
