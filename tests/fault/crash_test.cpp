// Every program of the fault table, and the panel, run once on its small
// fixture with its file calls recorded; then every state that a kill or a
// power loss can leave (tests/fault/crash.h) rebuilt as a real directory and
// judged: no text of the user's is under no name, no name shows a torn file,
// and what the run had reported done by then is still done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "fault/crash.h"
#include "fault/fault.h"
#include "fault/programs.h"
#include "harness.h"

namespace {

using fault::contains;
using fault::listed;
using fault::Row;

// gather's note of sumtxt.txt's length, made before it adds: a run that finds
// it cuts sumtxt.txt back to that length first.
const std::string gather_note = "sumtxt.len";

// The files of the suite's own that hold no text the user sees as done.
const std::vector<std::string> work_files = {"mendword.txt", "unpage.txt", "tocjoin.txt",
                                             "tocpull.txt",  "cleave.txt", gather_note};

// A name of a run's own that no user picks (a file made whole before it takes
// its name, a copy from another file system).
bool hidden(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return path.compare(slash == std::string::npos ? 0 : slash + 1, 10, ".tessaret-") == 0;
}

// The rows: the fault table's; gather on a text that takes several writes, so
// that a state can hold part of it; and the panel's two builds over an older
// order form.
std::vector<Row> crash_rows() {
    std::vector<Row> rows = fault::rows();
    for (const Row& row : fault::rows()) {
        if (row.name != "gather") continue;
        Row long_text = row;
        long_text.name = "gather_long_text";
        std::string text;
        while (text.size() < 150 * 1024) text += "a line of a long text\r\n";
        long_text.before["A.TXT"] = text;
        rows.push_back(long_text);
    }
    for (const char* helm : {"helmja", "helmen"})
        rows.push_back({helm, helm, {}, {{"odrform.txt", th::crlf("an older form\n")}}, {}, {}});
    return rows;
}

struct Recorded {
    fault::Outcome outcome;
    crash::Record record;
};

Recorded record_run(const Row& row, std::vector<std::string> env = {}) {
    th::Scratch dir, io;
    fault::lay_out(dir, row);
    env.push_back("TESSARET_FAULT_RECORD=" + io.at("record"));
    Recorded r;
    r.outcome = fault::run(dir, row.program, row.args, {0, "once", "EIO", env});
    r.record = crash::read_record(io.at("record"));
    return r;
}

// One state's files as the directory holds them, written into dir (emptied
// first) and read back.
th::Files rebuilt(const th::Scratch& dir, const th::Files& was, const th::Files& files) {
    for (const auto& f : was) ::unlink(dir.at(f.first).c_str());
    for (const auto& f : files) {
        const std::size_t slash = f.first.rfind('/');
        if (slash != std::string::npos) dir.mkdir(f.first.substr(0, slash));
        dir.put(f.first, f.second);
    }
    return dir.files();
}

// The state of a row's files that judges them: gather's note applied, as the
// next run applies it.
th::Files as_judged(const Row& row, th::Files files) {
    if (row.collection.empty()) return files;
    const auto note = files.find(gather_note);
    if (note == files.end()) return files;
    const std::uint64_t length = std::strtoull(note->second.c_str(), nullptr, 10);
    const auto sum = files.find(row.collection);
    if (sum != files.end() && sum->second.size() >= length) sum->second.resize(length);
    files.erase(note);
    return files;
}

using Value = std::optional<std::string>;  // a name's text, or nothing at it

Value at(const th::Files& files, const std::string& name) {
    const auto it = files.find(name);
    return it == files.end() ? Value() : Value(it->second);
}

// A text as a failure shows it: its head, and its length when longer.
std::string brief(const std::string& text) {
    if (text.size() <= 60) return th::show(text);
    return th::show(text.substr(0, 60)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string shown(const Value& v) {
    return v ? brief(*v) : "nothing";
}

// Judges the states of one recorded run of a row.
class Judge {
public:
    Judge(const Row& row, const crash::Replay& replay) : row_(row), replay_(replay) {
        const std::size_t n = replay.size();
        for (std::size_t p = 0; p <= n; ++p)
            logical_.push_back(as_judged(row, replay.files(replay.done(p))));
        // A success line is a promise from the moment it is printed; the end
        // of a run is one as well.
        for (std::size_t i = 0; i < n; ++i) {
            const crash::Op& op = replay.record().ops[i];
            if (op.kind != crash::Op::Kind::out) continue;
            for (const std::string& line : row.never_on_failure)
                if (contains(op.data, line)) {
                    promises_.push_back(i + 1);
                    break;
                }
        }
        promises_.push_back(n);
        const th::Files& last = logical_.back();
        for (const auto& f : row.before)
            if (last.count(f.first) == 0 && !listed(work_files, f.first)) names_.push_back(f.first);
        for (const auto& f : last)
            if (!exempt(f.first)) names_.push_back(f.first);
    }

    // What the run had promised by crash point p: the number of promises.
    int phase(std::size_t p) const {
        return static_cast<int>(std::upper_bound(promises_.begin(), promises_.end(), p) -
                                promises_.begin());
    }

    // Everything wrong with a state that arises at crash point p.
    std::vector<std::string> problems(const th::Files& raw, std::size_t p) const {
        const th::Files files = as_judged(row_, raw);
        std::vector<std::string> out;
        for (const fault::UserFile& u : row_.user) {
            const std::string& text = row_.before.at(u.name);
            const bool kept = std::any_of(files.begin(), files.end(), [&](const auto& f) {
                return !hidden(f.first) && (f.second == text || (f.first == u.kept_in &&
                                                                 f.second == u.kept_head + text));
            });
            // A split over the text's own name holds it once it is complete.
            if (!kept && !(!u.kept_in.empty() && complete(files)))
                out.push_back("the text of " + u.name + " is under no name");
        }
        for (const auto& f : files) {
            if (exempt(f.first) || whole(f.first, f.second)) continue;
            out.push_back(f.first + " is torn: " + brief(f.second));
        }
        const int promised = phase(p);
        if (promised > 0) {
            const std::size_t since = promises_[static_cast<std::size_t>(promised - 1)];
            for (const std::string& name : names_) {
                const Value now = at(files, name);
                bool seen = false;
                for (std::size_t t = since; t <= p && !seen; ++t)
                    seen = at(logical_[t], name) == now;
                if (!seen)
                    out.push_back(name + " holds " + shown(now) +
                                  ", not what the run had done when it said \"" +
                                  brief(replay_.printed(since)) + "\"");
            }
        }
        return out;
    }

private:
    // Does every name hold what the whole run leaves there?
    bool complete(const th::Files& files) const {
        return std::all_of(names_.begin(), names_.end(), [&](const std::string& name) {
            return at(files, name) == at(logical_.back(), name);
        });
    }

    // A work file, or a name no clean run leaves and none stood at before.
    bool exempt(const std::string& name) const {
        if (hidden(name) || listed(work_files, name) || name == row_.work ||
            listed(row_.may_remain, name))
            return true;
        return row_.before.count(name) == 0 && logical_.back().count(name) == 0 &&
               name != row_.collection;
    }

    // Does name hold its old text, or its whole new one?
    bool whole(const std::string& name, const std::string& text) const {
        const Value was = at(row_.before, name), last = at(logical_.back(), name);
        if (text == was || text == last) return true;
        if (name != row_.collection) return false;
        // The old text and whole texts behind it, in order.
        std::vector<std::string> allowed = {was.value_or("")};
        for (const fault::UserFile& u : row_.user) {
            const std::string block = "=====" + u.name + "===========\r\n" + row_.before.at(u.name);
            const std::size_t n = allowed.size();
            for (std::size_t i = 0; i < n; ++i) allowed.push_back(allowed[i] + block);
        }
        return listed(allowed, text);
    }

    const Row& row_;
    const crash::Replay& replay_;
    std::vector<th::Files> logical_;     // the files after each prefix of the calls
    std::vector<std::size_t> promises_;  // the crash points from which each promise holds
    std::vector<std::string> names_;     // the names a promise covers
};

struct Figures {
    std::size_t states = 0, bad = 0;
    bool exact = true;
    std::vector<std::string> examples;
};

// Rebuilds each state and judges it.
Figures judge_all(const Judge& judge, const crash::Replay& replay,
                  const std::vector<crash::State>& states) {
    Figures f;
    th::Scratch dir;
    th::Files was;
    for (const crash::State& s : states) {
        const th::Files files = rebuilt(dir, was, replay.files(s.counts));
        was = files;
        ++f.states;
        const std::vector<std::string> p = judge.problems(files, s.at);
        if (p.empty()) continue;
        ++f.bad;
        if (f.examples.size() < 4)
            f.examples.push_back("after " + std::to_string(s.at) + " calls (printed " +
                                 brief(replay.printed(s.at)) + "): " + p.front());
    }
    return f;
}

// A bound on the power-loss states of one run: beyond it, a fixed sample.
constexpr std::size_t state_cap = 6000;

struct Verdict {
    Figures kill, power;
};

Verdict verdict(const Row& row, const Recorded& rec, std::size_t cap = state_cap) {
    const crash::Replay replay(rec.record, row.before);
    const Judge judge(row, replay);
    Verdict v;
    v.kill = judge_all(judge, replay, crash::kill_states(replay));
    bool exact = true;
    const std::vector<crash::State> power = crash::power_states(
        replay, cap, [&judge](std::size_t p) { return judge.phase(p); }, exact);
    v.power = judge_all(judge, replay, power);
    v.power.exact = exact;
    return v;
}

std::string skip_reason(const Row& row) {
    const std::string why = fault::unavailable();
    if (!why.empty()) return why;
    if (!fault::program_built(row.program)) return row.program + " is not built";
    if (!row.mounted.empty()) return fault::cannot_mount();
    return "";
}

std::string examples(const Figures& f) {
    std::string s;
    for (const std::string& e : f.examples) s += "\n  " + e;
    return s;
}

class CrashStates : public testing::TestWithParam<Row> {};

// Every state a kill or a power loss leaves is sound.
TEST_P(CrashStates, NoTextLostNoNameTornNoPromiseBroken) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Recorded rec = record_run(row);
    ASSERT_EQ(rec.outcome.result.status, 0) << rec.outcome.result.out;
    ASSERT_FALSE(rec.record.ops.empty()) << "nothing recorded";
    const Verdict v = verdict(row, rec);
    std::cout << row.name << ": kill " << v.kill.states << " states, " << v.kill.bad
              << " bad; power loss " << v.power.states << " states, " << v.power.bad << " bad ("
              << (v.power.exact ? "all" : "sampled") << ")\n";
    EXPECT_EQ(v.kill.bad, 0u) << row.name << ", killed:" << examples(v.kill);
    EXPECT_EQ(v.power.bad, 0u) << row.name << ", power lost:" << examples(v.power);
}

// With its syncs taken out, every run leaves some state a power loss breaks:
// the test sees what the syncs are for, and every row needs them.
TEST_P(CrashStates, WithoutItsSyncsAPowerLossBreaksIt) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Recorded rec = record_run(row, {"TESSARET_FAULT_NOSYNC=*"});
    ASSERT_EQ(rec.outcome.result.status, 0) << rec.outcome.result.out;
    const Verdict v = verdict(row, rec);
    EXPECT_EQ(v.kill.bad, 0u) << row.name << ", killed:" << examples(v.kill);
    EXPECT_GT(v.power.bad, 0u) << row.name << ": no power loss breaks it without its syncs";
}

INSTANTIATE_TEST_SUITE_P(Programs, CrashStates, testing::ValuesIn(crash_rows()),
                         [](const auto& i) { return i.param.name; });

// ---- the replay itself, on a program of known calls ----

const std::string probe = "tests/faultprobe";

// The probe's ways of giving b.txt a new text, each judged.
struct Way {
    std::string mode;
    std::vector<std::string> env;
    bool kill_bad, power_bad;
};

TEST(CrashReplay, TellsASoundReplacementFromUnsoundOnes) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    Row row{"probe", probe, {}, {{"b.txt", "old text"}}, {}, {"replaced"}};
    const std::vector<Way> ways = {
        // A work file synced, moved onto the name, the directory synced.
        {"whole", {}, false, false},
        // The same without the work file's sync: the move may reach the disk
        // before the text.
        {"whole", {"TESSARET_FAULT_NOSYNC=a.txt"}, false, true},
        // Without the directory's sync the move may be lost after the report.
        {"whole", {"TESSARET_FAULT_NOSYNC=."}, false, true},
        // Written under its own name: torn when killed, synced or not.
        {"inplace", {}, true, true},
    };
    for (const Way& w : ways) {
        row.args = {w.mode};
        const Recorded rec = record_run(row, w.env);
        ASSERT_EQ(rec.outcome.result.status, 0) << rec.outcome.result.out;
        const Verdict v = verdict(row, rec);
        const std::string how = w.mode + (w.env.empty() ? "" : " " + w.env.front());
        EXPECT_EQ(v.kill.bad > 0, w.kill_bad) << how << examples(v.kill);
        EXPECT_EQ(v.power.bad > 0, w.power_bad) << how << examples(v.power);
        EXPECT_TRUE(v.power.exact) << how;
    }
}

// Beyond its bound the replay takes a fixed sample, with every stream at its
// durable end and at its full end at each crash point among it: a move that
// reaches the disk before its text is still found, and twice the same.
TEST(CrashReplay, SamplesBeyondItsBoundAlike) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    const Row row{"probe", probe, {"whole"}, {{"b.txt", "old text"}}, {}, {"replaced"}};
    const Recorded rec = record_run(row, {"TESSARET_FAULT_NOSYNC=a.txt"});
    const Verdict all = verdict(row, rec), some = verdict(row, rec, 1);
    EXPECT_TRUE(all.power.exact);
    EXPECT_FALSE(some.power.exact);
    EXPECT_LE(some.power.states, all.power.states);
    EXPECT_GT(some.power.bad, 0u);
    EXPECT_EQ(verdict(row, rec, 1).power.examples, some.power.examples);
}

}  // namespace
