// Keyword search: the first occurrence of a keyword, and a keyword cut in two
// by the join marker "##" that the repair pass puts between two lines.
#ifndef TESSARET_KEYWORD_H
#define TESSARET_KEYWORD_H

#include <cstdint>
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
// whose keyword tail starts there. The two states decide the answer, which is
// kept for the pair; along one text the forward automaton runs on from marker
// to marker, and where the markers crowd, the backward one runs once over the
// whole text: O(length) for a text however full of "#", for any keyword.
class CutFinder {
public:
    explicit CutFinder(std::string_view keyword);

    // Offset in chbuf of the cut keyword, or npos.
    std::size_t find(std::string_view chbuf);

    // The smallest m for which a variant cut after m keyword bytes would have
    // its marker at offset h of t (the two marker bytes themselves are not
    // read); the keyword's length when there is none.
    std::size_t cut_at(std::string_view t, std::size_t h);

    // Can a variant's marker stand between these two bytes? Most line ends
    // fail this, and need no automaton.
    bool may_join(char before, char after) const { return pairs_[pair(before, after)] != 0; }

    std::size_t size() const { return kw_.size(); }

private:
    static std::size_t pair(char a, char b) {
        return static_cast<unsigned char>(a) * 256u + static_cast<unsigned char>(b);
    }
    std::size_t head_state(std::string_view t, std::size_t from, std::size_t h) const;
    std::size_t tail_state(std::string_view t, std::size_t h) const;
    std::size_t smallest(std::size_t a, std::size_t r);
    std::size_t smallest_uncached(std::size_t a, std::size_t r);

    std::string kw_, rkw_;
    std::vector<std::size_t> border_, rborder_;
    std::vector<unsigned> mark_;
    unsigned stamp_ = 0;
    std::vector<unsigned char> pairs_;  // pairs_[pair(a, b)]: a followed by b in the keyword
    struct Known {
        std::size_t a = 0, r = 0, m = 0;
    };
    std::vector<Known> known_;          // answers by the two states, a small direct-mapped table
    std::vector<std::uint32_t> tails_;  // tail states by offset, when run over a whole text
};

// The offset in chbuf of the keyword cut by the marker, or npos.
std::size_t between2line(std::string_view chbuf, std::string_view keyword);

#endif
