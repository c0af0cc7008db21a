// The keyword of a run: its bytes, the search for it, and the test for a
// keyword cut in two by a line end.
#ifndef TESSARET_KEYWORD_H
#define TESSARET_KEYWORD_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Finds a pattern in text after text. A start is tried where one byte of the
// pattern stands, found with memchr: at first the pattern's byte that is
// rarest in the first text searched; where that byte comes too often, the
// next rarest; where every one does (a text of few distinct bytes),
// Boyer-Moore, which never goes back, takes over.
class Searcher {
public:
    // The pattern's bytes stay where they are, for as long as the searcher.
    explicit Searcher(std::string_view pattern);
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // The first occurrence of the pattern in text, or npos; npos always for
    // an empty pattern.
    std::size_t find(std::string_view text);
    std::size_t size() const { return pattern_.size(); }

private:
    void order_bytes(std::string_view sample);

    std::string_view pattern_;
    std::vector<std::size_t> offsets_;    // where each distinct byte first stands
    bool ordered_ = false;                // offsets_ sorted, rarest byte first
    std::size_t pick_ = 0;                // the byte memchr looks for: pattern_[offsets_[pick_]]
    std::size_t hits_ = 0, scanned_ = 0;  // starts tried and bytes passed with that byte
    std::unique_ptr<std::boyer_moore_searcher<std::string_view::const_iterator>> bm_;
};

// Offset of the first occurrence of keyword in buf; npos when there is none
// and always npos for an empty keyword.
std::size_t discover1st(std::string_view buf, std::string_view keyword);

// Offset of the last character of the first occurrence: discover1st plus the
// keyword's length minus 1, in unsigned arithmetic (npos counts as -1).
std::size_t discoverend(std::string_view buf, std::string_view keyword);

// Finds a keyword cut in two by a line end: the smallest k, 1 <= k < length,
// for which the held line (without its line end) ends with keyword[0..k) and
// the next read begins with keyword[k..). A prefix automaton over the held
// line's last bytes gives every k whose head ends it, one over the keyword
// reversed, run backwards over the read's first bytes, every k whose tail
// begins it; the two states decide the answer, which is kept for the pair.
class CutFinder {
public:
    explicit CutFinder(std::string_view keyword);

    // The k of the cut between held and read, whose text is followed by a
    // line end where line_end is set; 0 where the line end cuts no keyword.
    std::size_t cut(std::string_view held, std::string_view read, bool line_end);

    // Can the line end between these two bytes cut the keyword? Most line
    // ends fail this, and need no automaton.
    bool may_join(char before, char after) const { return pairs_[pair(before, after)] != 0; }

    std::size_t size() const { return kw_.size(); }

private:
    static std::size_t pair(char a, char b) {
        return static_cast<unsigned char>(a) * 256u + static_cast<unsigned char>(b);
    }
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
    std::vector<Known> known_;  // answers by the two states, a small direct-mapped table
};

// The keyword of a run, searched for and tested for cuts as the run goes.
class Keyword {
public:
    explicit Keyword(std::string bytes);
    Keyword(const Keyword&) = delete;
    Keyword& operator=(const Keyword&) = delete;

    const std::string& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    // The keyword in text whose line ends are CR LF: every LF as CR LF.
    std::string_view crlf() const { return crlf_.empty() ? bytes_ : crlf_; }

    // The first occurrence in text whose line ends are CR LF, where a search
    // of each line (with its line end "\n") finds it: never for a keyword
    // that holds a CR, or a line end before its last byte. It takes
    // crlf().size() bytes there.
    std::size_t find(std::string_view text) { return lines_ ? search_.find(text) : npos; }

    CutFinder& cuts() { return cuts_; }

    static constexpr std::size_t npos = std::string_view::npos;

private:
    std::string bytes_;
    std::string crlf_;  // where the keyword holds a LF
    bool lines_;        // a line can hold the keyword
    Searcher search_;
    CutFinder cuts_;
};

}  // namespace dos

#endif
