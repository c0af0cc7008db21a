// Keyword search: the first occurrence, and a keyword cut by the join marker,
// against the plain transcriptions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "harness.h"
#include "keyword.h"
#include "plain_repair.h"

namespace {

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
        EXPECT_EQ(discover1st(c.buf, c.keyword), c.first) << th::show(c.buf) << " " << c.keyword;
        EXPECT_EQ(discoverend(c.buf, c.keyword), c.end) << th::show(c.buf) << " " << c.keyword;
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

// ---- between2line ----

TEST(Between2line, WorkedCases) {
    const FindCase cases[] = {
        {"item=AL##PHA;next\n", "ALPHA", 5, 0},
        {"A##LPHA\n", "ALPHA", 0, 0},
        {"ALPH##A\n", "ALPHA", 0, 0},
        {"ALPHA##next\n", "ALPHA", none, 0},  // a whole keyword ending the line is no cut
        {"prev##ALPHA\n", "ALPHA", none, 0},  // nor one beginning the next
        {"x##A##LPHA", "ALPHA", 3, 0},
        {"AL##PHA A##LPHA", "ALPHA", 8, 0},  // the first variant in order wins
        {"A##B", "AB", 0, 0},
        {"A##B", "A", none, 0},
        {"A##B", "", none, 0},
        {"A####B", "A##B", 0, 0},  // keywords may hold the marker themselves
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(between2line(c.buf, c.keyword), c.first) << c.buf << " / " << c.keyword;
}

TEST(Between2line, AgreesWithThePlainSearchOnRandomText) {
    std::mt19937 rng(20261222);
    const std::string letters = "AL#x";
    auto text = [&](std::size_t max, const std::string& from) {
        std::string s(rng() % (max + 1), ' ');
        for (char& c : s) c = from[rng() % from.size()];
        return s;
    };
    for (int n = 0; n < 200000; ++n) {
        const std::string kw = text(6, n % 3 == 0 ? "AL#" : "AL");
        const std::string chbuf = text(24, letters);
        ASSERT_EQ(between2line(chbuf, kw), plain::between2line(chbuf, kw))
            << "chbuf " << chbuf << " keyword " << kw;
    }
}

TEST(Between2line, LongKeywordsOnLongText) {
    std::string kw;
    for (int i = 0; i < 300; ++i) kw.push_back(static_cast<char>('a' + (i * 7) % 26));
    const std::string pad(5000, 'q');
    for (std::size_t cut = 1; cut < kw.size(); cut += 37) {
        const std::string chbuf = pad + kw.substr(0, cut) + "##" + kw.substr(cut) + pad;
        EXPECT_EQ(between2line(chbuf, kw), pad.size()) << cut;
    }
    // Periodic keywords have long border chains: still the plain answer.
    const std::string periodic(40, 'a');
    const std::string chbuf = std::string(30, 'a') + "##" + std::string(50, 'a');
    EXPECT_EQ(between2line(chbuf, periodic), plain::between2line(chbuf, periodic));
}

// Texts crowded with "#", where the finder runs its automata on from marker
// to marker, runs the tail one over whole stretches and skips the inside of
// long runs of "#": still the plain answer, also reused on many texts.
TEST(Between2line, TextsFullOfMarkers) {
    std::mt19937 rng(20261224);
    auto pick = [&](std::size_t n, const std::string& from) {
        std::string s(n, ' ');
        for (char& c : s) c = from[rng() % from.size()];
        return s;
    };
    for (int n = 0; n < 600; ++n) {
        // Keywords of "#" with one other byte, or a few: a cut needs a run of
        // just the right length on either side.
        const std::size_t kl = 2 + rng() % (n % 3 ? 24 : 60);
        std::string kw(kl, '#');
        kw[rng() % kl] = 'a';
        if (n % 5 == 0) kw = pick(kl, "##a");
        CutFinder finder(kw);
        for (int t = 0; t < 4; ++t) {
            // Long runs of "#" broken now and then by a keyword byte or another.
            std::string chbuf;
            while (chbuf.size() < (n % 3 ? 400u : 3000u)) {
                chbuf += std::string(rng() % (3 * kl + 10), '#');
                chbuf += pick(1 + rng() % 2, n % 2 ? "a" : "ab#");
            }
            ASSERT_EQ(finder.find(chbuf), plain::between2line(chbuf, kw))
                << "keyword " << kw << " text " << chbuf;
        }
    }
}

}  // namespace
