// The repair pass against its plain transcription.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "harness.h"
#include "mendword.h"
#include "plain_repair.h"

namespace {

// ---- repairfossil against its plain transcription ----

// Runs the repair pass on the bytes of a file; the output as written.
std::string repaired_bytes(const th::Scratch& dir, const std::string& raw, const std::string& kw) {
    dir.put("in.txt", raw);
    const std::string in = dir.at("in.txt"), out = dir.at("out.txt");
    testing::internal::CaptureStdout();
    EXPECT_EQ(repairfossil(in, kw, "dammy", out).status, Repair::Status::done);
    testing::internal::GetCapturedStdout();
    return dir.get("out.txt");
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
        if (text.find('#') == std::string::npos) {
            ASSERT_EQ(plain::restores(want, name, text, kw), -1)
                << "input " << th::show(raw) << " keyword " << kw;
        }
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
