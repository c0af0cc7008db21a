// Keyword search: the first occurrence of a keyword, and a keyword cut in two
// by the join marker "##" that the repair pass puts between two lines.
#ifndef TESSARET_KEYWORD_H
#define TESSARET_KEYWORD_H

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Offset of the first occurrence of keyword in buf; -1 when there is none and
// always -1 for an empty keyword.
long discover1st(std::string_view buf, std::string_view keyword);

// Offset of the last character of the first occurrence (keyword length - 2
// when there is none).
long discoverend(std::string_view buf, std::string_view keyword);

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

    // Offset in chbuf of the cut keyword, or -1.
    long find(std::string_view chbuf);

private:
    std::size_t smallest_cut(std::string_view t, std::size_t h);

    std::string kw_, rkw_;
    std::vector<std::size_t> border_, rborder_;
    std::vector<unsigned> mark_;
    unsigned stamp_ = 0;
    std::vector<bool> pairs_;  // pairs_[pair(a, b)]: a followed by b in the keyword
};

// The offset in chbuf of the keyword cut by the marker, or -1.
long between2line(std::string_view chbuf, std::string_view keyword);

#endif
