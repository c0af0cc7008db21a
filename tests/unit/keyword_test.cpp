// Keyword search: the first occurrence, and a keyword cut by the join marker,
// against the plain transcriptions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "harness.h"
#include "plain_repair.h"
#include "text/keyword.h"

namespace {

using dos::CutFinder;
using dos::Keyword;
using dos::Searcher;

// ---- discover1st, discoverend ----

constexpr std::size_t none = plain::none;

struct FindCase {
    std::string buf, keyword;
    std::size_t first, end;
};

TEST(Discover, FirstOccurrenceAndItsLastCharacter) {
    const FindCase cases[] = {
        {"textKWmore", "KW", 4, 5},
        {"KWKW", "KW", 0, 1},
        {"aaab", "aab", 1, 3},
        {"abc", "abcd", none, 2},     // the end of buf counts as a difference
        {"abc", "", none, none - 1},  // an empty keyword is never found
        {"", "", none, none - 1},
        {"", "x", none, none},
        {std::string("a\0KW", 4), "KW", 2, 3},   // NUL is an ordinary byte
        {"\x82\xa0\x82\xa2", "\xa0\x82", 1, 2},  // matches inside a double-byte pair
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(dos::discover1st(c.buf, c.keyword), c.first)
            << th::show(c.buf) << " " << c.keyword;
        EXPECT_EQ(dos::discoverend(c.buf, c.keyword), c.end) << th::show(c.buf) << " " << c.keyword;
    }
}

// The search over many texts, where memchr on one byte gives way to the next
// and at last to Boyer-Moore: always the first occurrence.
TEST(Searcher, FirstOccurrenceAcrossItsChangesOfMethod) {
    std::mt19937 rng(20261227);
    for (const std::string letters : {"ab", "abc#", "abcdefghij"}) {
        for (int n = 0; n < 40; ++n) {
            std::string kw(1 + rng() % 6, ' ');
            for (char& c : kw) c = letters[rng() % letters.size()];
            Searcher search(kw);
            for (int t = 0; t < 50; ++t) {
                std::string text(rng() % 3000, ' ');
                for (char& c : text) c = letters[rng() % letters.size()];
                ASSERT_EQ(search.find(text), plain::discover1st(text, kw)) << kw << " in " << text;
            }
        }
    }
}

// A run's keyword is searched in text whose line ends are CR LF, where a
// search of each line would find it.
TEST(Keyword, FoundWhereALineHoldsIt) {
    const FindCase cases[] = {
        {"ab\r\nKWc\r\n", "KW", 4, 0},
        {"ab\r\ncd\r\n", "b\n", 1, 0},       // a line end ends the keyword: CR LF in the text
        {"ab\r\ncd\r\n", "b\ncd", none, 0},  // one inside it: no line holds it
        {"ab\r\ncd\r\n", "b\r", none, 0},    // nor a line a CR
        {"ab\r\n", "", none, 0},
    };
    for (const FindCase& c : cases) {
        Keyword kw(c.keyword);
        EXPECT_EQ(kw.find(c.buf), c.first) << th::show(c.buf) << " " << th::show(c.keyword);
    }
    EXPECT_EQ(Keyword("b\n").crlf(), "b\r\n");
    EXPECT_EQ(Keyword("KW").crlf(), "KW");
}

// ---- the cut at a line end ----

struct CutCase {
    std::string held, read;
    bool line_end;
    std::string keyword;
    std::size_t k;
};

TEST(CutFinder, WorkedCases) {
    const CutCase cases[] = {
        {"item=AL", "PHA;next", true, "ALPHA", 2},
        {"A", "LPHA", true, "ALPHA", 1},      // cut after the first byte
        {"ALPH", "A", false, "ALPHA", 4},     // and before the last
        {"ALPHA", "next", true, "ALPHA", 0},  // a whole keyword ending the line is no cut
        {"prev", "ALPHA", true, "ALPHA", 0},  // nor one beginning the next
        {"xAL", "PHA", true, "ALPHA", 2},
        {"xAL", "PHA", true, "AALPHA", 0},  // the head must be the keyword's own
        {"AA", "AA", true, "AAA", 1},       // the smallest k wins
        {"A", "B", true, "AB", 1},
        {"A", "B", true, "A", 0},
        {"A", "B", true, "", 0},
        {"", "AB", true, "AB", 0},
        {"A#", "#B", true, "A##B", 2},  // keywords may hold "#"
        // A "##" on either side is text, never the line end.
        {"first", "xAL##PHAy", true, "ALPHA", 0},
        {"sAL", "#PHA", true, "AL##PHA", 0},
        {"x", "AL##PHA", true, "ALPHA", 0},
        // A keyword that ends with a line end takes the read's.
        {"xa", "b", true, "ab\n", 1},
        {"xab", "", true, "ab\n", 2},
        {"xab", "", false, "ab\n", 0},
        {"xa", "b", true, "a\nb", 0},
    };
    for (const CutCase& c : cases) {
        CutFinder finder(c.keyword);
        EXPECT_EQ(finder.cut(c.held, c.read, c.line_end), c.k)
            << th::show(c.held) << " / " << th::show(c.read) << " / " << th::show(c.keyword);
    }
}

TEST(CutFinder, AgreesWithThePlainTestOnRandomLines) {
    std::mt19937 rng(20261222);
    auto text = [&](std::size_t max, const std::string& from) {
        std::string s(rng() % (max + 1), ' ');
        for (char& c : s) c = from[rng() % from.size()];
        return s;
    };
    for (int n = 0; n < 20000; ++n) {
        const std::string kw = text(7, n % 3 == 0 ? "AL#\n" : "AL");
        CutFinder finder(kw);
        for (int t = 0; t < 10; ++t) {
            const std::string held = text(12, "AL#x"), read = text(12, "AL#x");
            const bool line_end = rng() % 2 == 0;
            ASSERT_EQ(finder.cut(held, read, line_end),
                      plain::cut(held, line_end ? read + "\n" : read, kw))
                << "held " << held << " read " << read << " keyword " << th::show(kw);
        }
    }
}

TEST(CutFinder, LongAndPeriodicKeywords) {
    std::string kw;
    for (int i = 0; i < 300; ++i) kw.push_back(static_cast<char>('a' + (i * 7) % 26));
    CutFinder finder(kw);
    const std::string pad(5000, 'q');
    for (std::size_t k = 1; k < kw.size(); k += 37)
        EXPECT_EQ(finder.cut(pad + kw.substr(0, k), kw.substr(k) + pad, true), k) << k;
    // Long border chains: still the plain answer.
    for (const std::size_t kl : {2u, 40u, 41u}) {
        const std::string periodic(kl, 'a');
        CutFinder p(periodic);
        for (std::size_t h = 0; h < 50; h += 7)
            for (std::size_t r = 0; r < 50; r += 5)
                EXPECT_EQ(p.cut(std::string(h, 'a'), std::string(r, 'a'), true),
                          plain::cut(std::string(h, 'a'), std::string(r, 'a') + "\n", periodic))
                    << kl << " " << h << " " << r;
    }
}

}  // namespace
