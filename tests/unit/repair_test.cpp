// The repair pass against its plain transcription.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "harness.h"
#include "plain_repair.h"
#include "repair_file.h"
#include "text/keyword.h"

namespace {

using dos::Keyword;
using dos::Repair;

// ---- repairfossil against its plain transcription ----

// Runs the repair pass on the bytes of a file; the output as written.
std::string repaired_bytes(const th::Scratch& dir, const std::string& raw, const std::string& kw) {
    dir.put("in.txt", raw);
    const std::string in = dir.at("in.txt"), out = dir.at("out.txt");
    Keyword keyword(kw);
    EXPECT_EQ(th::repair_file(in, keyword, out, [](std::string_view) {}), Repair::Status::done);
    return dir.get("out.txt");
}

// A "##" that the text holds is text: a keyword counts as cut only where the
// line end cuts it, and a line end is never written as "##".
TEST(Repairfossil, MarkersOfTheTextAreText) {
    struct MarkCase {
        std::string text, keyword, out;
    };
    const MarkCase cases[] = {
        {"first\nxAL##PHAy\n", "ALPHA", "first\nxAL##PHAy\n"},
        {"sAL##PHAtA##LPHAu\n", "ALPHA", "sAL##PHAtA##LPHAu\n"},
        {"       ${parameter#word}\n       ${parameter##word}\n", "parameterword",
         "       ${parameter#word}\n       ${parameter##word}\n"},
        {"#define CAT(a, b) a##b\n", "ab", "#define CAT(a, b) a##b\n"},
        // Beside a real cut, the text's own markers stay where they stand.
        {"xa\nb##c\n", "ab", "x\nab\n##c\n"},
        {"AL##PHA AL\nPHA##\n", "ALPHA", "AL##PHA \nALPHA\n##\n"},
        {"A#\n#B\n", "A##B", "\nA##B\n\n"},
    };
    th::Scratch dir;
    for (const MarkCase& c : cases) {
        const std::string header = "== " + dir.at("in.txt") + " =====\n";
        EXPECT_EQ(th::show(repaired_bytes(dir, th::crlf(c.text), c.keyword)),
                  th::show(th::crlf(header + c.out)))
            << th::show(c.text) << " / " << c.keyword;
    }
}

// The end of the text: a last line with and without its line end, and empty
// lines behind a repair whose keyword took the line end.
TEST(Repairfossil, AgreesWithThePlainPassAtTheEndOfTheText) {
    struct End {
        std::string raw, keyword;
    };
    const End ends[] = {
        {"bbb\r\n\n", "b\n"},
        {"bbb\r\n\r\n", "b\n"},
        {"bbb\r\n", "b\n"},
        {"bbb\r\n\n\n", "b\n"},
        {"xAL\r\nPHA", "ALPHA"},
        {"xAL\r\nPHA\r\n", "ALPHA"},
        {"xAL\r\nPHA\r\n\r\n", "ALPHA"},
        {"x\r\n", "ALPHA"},
    };
    th::Scratch dir;
    for (const End& e : ends) {
        const std::string want =
            plain::repair(plain::text_mode(e.raw), dir.at("in.txt"), e.keyword);
        EXPECT_EQ(th::show(repaired_bytes(dir, e.raw, e.keyword)), th::show(th::crlf(want)))
            << "input " << th::show(e.raw) << " keyword " << th::show(e.keyword);
    }
}

TEST(Repairfossil, AgreesWithThePlainPassAndRestoresTheText) {
    th::Scratch dir;
    std::mt19937 rng(20261223);
    const std::string from = "AL\n\n\r\x1a#x";
    for (int n = 0; n < 500; ++n) {
        std::string kw(rng() % 5, ' ');
        for (char& c : kw) c = "ALx"[rng() % 3];
        std::string raw(rng() % 40, ' ');
        for (char& c : raw) c = from[rng() % from.size()];
        const std::string text = plain::text_mode(raw);
        const std::string name = dir.at("in.txt");
        const std::string want = plain::repair(text, name, kw);
        ASSERT_EQ(th::show(repaired_bytes(dir, raw, kw)), th::show(th::crlf(want)))
            << "input " << th::show(raw) << " keyword " << kw;
        ASSERT_EQ(plain::restores(want, name, text, kw), -1)
            << "input " << th::show(raw) << " keyword " << kw;
    }
}

// Texts of many read blocks: cut keywords at every kind of place, block
// edges included; lines far longer than a block; markers of the text's own
// near and far from line ends; lone CRs and LFs. The output file and what
// the pass shows are the plain pass's.
TEST(Repairfossil, AgreesWithThePlainPassOnTextsOfManyBlocks) {
    th::Scratch dir;
    std::mt19937 rng(20261225);
    struct Shape {
        std::string keyword;
        std::size_t longest;  // the longest line
        int marks;            // percent of lines that hold a "#" or "##"
        bool odd_ends;        // lone CRs and LFs among the line ends
    };
    const Shape shapes[] = {
        {"ALPHA", 120, 0, false},
        {"ALPHA", 120, 10, true},
        {"QUILLMARKSECTION", 300, 3, false},
        {"AL", 90000, 5, false},  // lines of up to more than a block
        {"A#B", 200, 30, false},
        {"##", 60, 50, false},
        {"ab\nc", 80, 5, false},  // a line end inside: never cut
        {"ab\n", 80, 5, false},   // one at its end: a cut takes the read's
        {"x\r", 80, 5, true},
    };
    for (const Shape& sh : shapes) {
        const std::string& kw = sh.keyword;
        std::string raw;
        while (raw.size() < 300000) {
            std::string line;
            const std::size_t len = rng() % 4 == 0 ? rng() % (sh.longest + 1) : rng() % 60;
            while (line.size() < len) line += "abcdefg hij"[rng() % 11];
            if (static_cast<int>(rng() % 100) < sh.marks)
                line.insert(rng() % (line.size() + 1), rng() % 2 ? "#" : "##");
            const unsigned r = rng() % 10;
            if (r < 2) line += kw.substr(0, 1 + rng() % std::max<std::size_t>(1, kw.size() - 1));
            if (r == 2)
                line = kw.substr(1 + rng() % std::max<std::size_t>(1, kw.size() - 1)) + line;
            if (r == 3) line.insert(rng() % (line.size() + 1), kw);
            raw += line;
            const unsigned e = rng() % 50;
            raw += sh.odd_ends && e == 0 ? "\n" : sh.odd_ends && e == 1 ? "\r" : "\r\n";
        }
        // A cut keyword across each of the first block edges.
        for (const std::size_t edge : {65536u, 131072u, 196608u})
            raw.replace(edge - 1, kw.size() + 2, kw.substr(0, 1) + "\r\n" + kw.substr(1));
        dir.put("in.txt", raw);
        const std::string in = dir.at("in.txt"), out = dir.at("out.txt");
        std::string shown;
        Keyword keyword(kw);
        const Repair::Status status =
            th::repair_file(in, keyword, out, [&shown](std::string_view t) { shown += t; });
        EXPECT_EQ(status, Repair::Status::done);
        std::string want_shown;
        const std::string want = plain::repair(plain::text_mode(raw), in, kw, &want_shown);
        EXPECT_TRUE(dir.get("out.txt") == th::crlf(want)) << "keyword " << th::show(kw);
        EXPECT_EQ(shown, in + " " + kw + "\n" + want_shown) << "keyword " << th::show(kw);
    }
}

TEST(Repairfossil, RestoresTheTextAlsoAtItsEdges) {
    struct Edge {
        std::string text, kw;
    };
    const Edge edges[] = {
        {"xAL\nPHA", "ALPHA"},  // a repair at the very end adds a line end
        {"A\nLPHA\n", "ALPHA"},
        {"Q\n", "=Q"},  // the header line's last character starts a keyword
        {"", "AB"},
        {"A\nB\nA\nB", "AB"},
    };
    for (const Edge& e : edges) {
        const std::string out = plain::repair(e.text, "m.txt", e.kw);
        EXPECT_EQ(plain::restores(out, "m.txt", e.text, e.kw), -1) << th::show(out);
    }
    // The check itself sees a lost or an altered byte.
    EXPECT_NE(plain::restores("== m.txt =====\nab", "m.txt", "abc", "AB"), -1);
    EXPECT_NE(plain::restores("== m.txt =====\nab\n", "m.txt", "ab", "AB"), -1);
    EXPECT_NE(plain::restores("== m.txt =====\nx\nAB\n", "m.txt", "xA\nC", "AB"), -1);
}

}  // namespace
