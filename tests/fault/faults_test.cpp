// Every program of the table, with each of its file calls failing in turn and
// killed at each in turn: the user's text is never lost, a failed run never
// reports success, and a run that recovers leaves the complete result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fault/fault.h"
#include "fault/programs.h"
#include "harness.h"

namespace {

using fault::contains;
using fault::listed;
using fault::Outcome;
using fault::Row;

bool starts_with(const std::string& s, const std::string& head) {
    return s.compare(0, head.size(), head) == 0;
}

const std::string* file_of(const th::Files& files, const std::string& name) {
    const auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
}

std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t nl = out.find('\n', start);
        lines.push_back(out.substr(start, nl == std::string::npos ? nl : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

enum class Kind { fail, bad_disk, kill, nomem };

Outcome run_row(const Row& row, const fault::Injection& injection) {
    th::Scratch dir;
    for (const std::string& d : row.dirs) dir.mkdir(d);
    const std::unique_ptr<fault::SecondFileSystem> fs =
        row.mounted.empty() ? nullptr
                            : std::make_unique<fault::SecondFileSystem>(dir.at(row.mounted));
    if (fs && !fs->why().empty()) ADD_FAILURE() << fs->why();
    dir.put_all(row.before);
    return fault::run(dir, row.program, row.args, injection);
}

// The files of the row that the program may treat as missing and that failed
// to open in this run.
std::vector<std::string> unopened(const Row& row, const Outcome& got) {
    std::vector<std::string> names;
    for (const fault::Call& c : got.calls)
        if (c.call == "open" && starts_with(c.note, "fail") &&
            listed(row.unopened_as_missing, c.a) && !listed(names, c.a))
            names.push_back(c.a);
    return names;
}

// A clean run of the row without the files gone; they themselves stay as they
// were.
Outcome run_without(const Row& row, const std::vector<std::string>& gone) {
    Row without = row;
    for (const std::string& name : gone) without.before.erase(name);
    Outcome want = run_row(without, {});
    for (const std::string& name : gone) want.files[name] = row.before.at(name);
    return want;
}

// Did the replacement go through whole: the input holds the clean run's new
// text and the backup the input's old text?
bool replacement_complete(const Row& row, const Outcome& ref, const Outcome& got) {
    const fault::UserFile& u = row.user.front();
    const std::string* now = file_of(got.files, u.name);
    const std::string* want = file_of(ref.files, u.name);
    const std::string* moved = u.moved_to.empty() ? nullptr : file_of(got.files, u.moved_to);
    return now != nullptr && want != nullptr && *now == *want && moved != nullptr &&
           *moved == row.before.at(u.name);
}

// Did a close fail on a file the run had written to, or opened for writing
// and left (one it may leave aside apart)? The data then reached the system
// but perhaps not the file (a network share or a quota reports a write error
// only there), and a file made may not be there.
bool failed_close_after_writes(const Row& row, const Outcome& got) {
    const std::vector<fault::Call>& calls = got.calls;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call != "close" || !starts_with(calls[i].note, "fail")) continue;
        for (std::size_t j = i; j-- > 0;) {
            if (calls[j].a != calls[i].a) continue;
            if (calls[j].call == "write") return true;
            if (starts_with(calls[j].call, "open")) {
                const std::string& name = calls[j].a;
                if (calls[j].b != "r" && calls[j].b != "dir" && got.files.count(name) > 0 &&
                    !listed(row.may_remain, name))
                    return true;
                break;
            }
        }
    }
    return false;
}

// The file or directory whose sync failed in the run; empty when none did.
// What a failed sync wrote may not be on the disk, nor a name the directory
// received.
std::string failed_sync(const Outcome& got) {
    for (const fault::Call& c : got.calls)
        if ((c.call == "fsync" || c.call == "fdatasync") && starts_with(c.note, "fail")) return c.a;
    return "";
}

// Are the files those of the clean run (those it may leave aside)?
bool as_clean(const Row& row, const Outcome& ref, const Outcome& got) {
    th::Files files = got.files;
    for (const std::string& name : row.may_remain)
        if (file_of(ref.files, name) == nullptr) files.erase(name);
    return files == ref.files;
}

// Everything wrong with one disturbed run, compared with the undisturbed one.
std::vector<std::string> problems(const Row& row, const Outcome& ref, const Outcome& got,
                                  Kind kind) {
    std::vector<std::string> p;
    for (const fault::Call& c : got.calls)
        if (c.note == "stray") p.push_back(c.call + " on " + c.a + ", which no open returned");
    const int status = got.result.status;
    const std::string& out = got.result.out;

    if (kind == Kind::kill) {
        if (status != 0 && status != 128 + 9)
            p.push_back("ended with status " + std::to_string(status));
    } else if (status >= 128) {
        p.push_back("died of signal " + std::to_string(status - 128));
    }
    const bool failed = status != 0;

    if (!failed) {
        // A fault the program got over: the result must be the whole one, or,
        // where files it may treat as missing did not open, a run's without them.
        const std::vector<std::string> gone = unopened(row, got);
        const Outcome want = gone.empty() ? ref : run_without(row, gone);
        th::Files files = got.files;
        for (const std::string& name : row.may_remain)
            if (file_of(want.files, name) == nullptr) files.erase(name);
        if (files != want.files) p.push_back("succeeded with another result than a clean run");
        if (kind != Kind::kill && failed_close_after_writes(row, got))
            p.push_back("succeeded although the close of a file it made or wrote failed");
        if (const std::string synced = failed_sync(got); !synced.empty())
            p.push_back("succeeded although the sync of " + synced + " failed");
        if (!gone.empty() && out != want.result.out)
            p.push_back("succeeded without the report of a run without " + gone.front() + ": " +
                        th::show(want.result.out));
        for (const std::string& s : row.never_on_failure)
            if (contains(want.result.out, s) && !contains(out, s))
                p.push_back("succeeded without reporting \"" + s + "\"");
    } else if (kind == Kind::nomem) {
        const std::string said = "Not enough memory.\n";
        if (out.size() < said.size() ||
            out.compare(out.size() - said.size(), said.size(), said) != 0)
            p.push_back("failed without saying that memory ran out: " + th::show(out));
        if (status != 1) p.push_back("failed with status " + std::to_string(status));
        // A run that cannot go on leaves no work file of its own behind, but
        // one that holds the text of a file it split.
        for (const char* work :
             {"mendword.txt", "unpage.txt", "tocjoin.txt", "tocpull.txt", "cleave.txt"}) {
            const std::string* now = file_of(got.files, work);
            const std::string* was = file_of(row.before, work);
            const bool keeps = std::any_of(row.user.begin(), row.user.end(), [&](const auto& u) {
                return u.kept_in == work && now != nullptr &&
                       *now == u.kept_head + row.before.at(u.name);
            });
            if (now != nullptr && (was == nullptr || *now != *was) && !keeps)
                p.push_back(std::string("left its work file ") + work + ": " + th::show(*now));
        }
    } else if (kind != Kind::kill) {
        for (const std::string& s : row.never_on_failure)
            if (contains(out, s) &&
                !(listed(row.after_replacement, s) && replacement_complete(row, ref, got)))
                p.push_back("failed, yet printed \"" + s + "\"");
        if (row.quiet_failure && out != ref.result.out)
            p.push_back("failed with another report than a clean run's: " + th::show(out));
        else if (!row.quiet_failure && starts_with(ref.result.out, out))
            p.push_back("failed without a message of its own: " + th::show(out));
        // A file the run made and left is reported as a clean run reports it,
        // or named as one not whole.
        for (const std::string& line : lines_of(ref.result.out)) {
            const std::string mark = " Created.";
            if (line.size() <= mark.size() ||
                line.compare(line.size() - mark.size(), mark.size(), mark) != 0)
                continue;
            const std::string name = line.substr(0, line.size() - mark.size());
            const std::string* have = file_of(got.files, name);
            const std::string* was = file_of(row.before, name);
            if (have != nullptr && (was == nullptr || *have != *was) &&
                !listed(lines_of(out), line) && !listed(lines_of(out), name + " is not whole."))
                p.push_back("left " + name + " without reporting it");
        }
        for (const std::string& line : lines_of(out)) {
            const std::string mark = " Created.";
            if (line.size() > mark.size() &&
                line.compare(line.size() - mark.size(), mark.size(), mark) == 0) {
                const std::string name = line.substr(0, line.size() - mark.size());
                const std::string* want = file_of(ref.files, name);
                const std::string* have = file_of(got.files, name);
                if (want != nullptr && (have == nullptr || *have != *want))
                    p.push_back("reported " + name + " created, but it is not complete");
            }
        }
    }

    for (const fault::UserFile& u : row.user) {
        const std::string& original = row.before.at(u.name);
        const std::string* now = file_of(got.files, u.name);
        if (now != nullptr && *now == original) continue;
        if (!u.kept_in.empty()) {
            const std::string* kept = file_of(got.files, u.kept_in);
            if (!(kept != nullptr && *kept == u.kept_head + original) && !as_clean(row, ref, got))
                p.push_back("the text of " + u.name + " is lost");
            continue;
        }
        const std::string* moved = u.moved_to.empty() ? nullptr : file_of(got.files, u.moved_to);
        if (moved == nullptr || *moved != original) {
            p.push_back("the text of " + u.name + " is lost");
            continue;
        }
        // The replacement went through: the new text must be whole.
        const std::string* want = file_of(ref.files, u.name);
        if (now == nullptr) {
            if ((kind == Kind::fail || kind == Kind::nomem) && want != nullptr)
                p.push_back(u.name + " is gone; its text is only under " + u.moved_to);
        } else if (want == nullptr || *now != *want) {
            p.push_back(u.name +
                        " holds neither its old nor its whole new text: " + th::show(*now));
        }
    }
    if (!row.collection.empty() && kind != Kind::kill && !contains(out, "Cannot cut ")) {
        const std::string* now = file_of(got.files, row.collection);
        const std::string* was = file_of(row.before, row.collection);
        const std::string old = was != nullptr ? *was : "";
        // The old text and whole texts, in order, of any of the user files.
        std::vector<std::string> allowed = {old};
        if (!contains(out, "cut back to what it held")) {
            for (const fault::UserFile& u : row.user) {
                const std::string block =
                    "=====" + u.name + "===========\r\n" + row.before.at(u.name);
                const std::size_t n = allowed.size();
                for (std::size_t i = 0; i < n; ++i) allowed.push_back(allowed[i] + block);
            }
        }
        if (now == nullptr || !listed(allowed, *now))
            p.push_back(row.collection + " holds more than its old text and whole texts: " +
                        (now == nullptr ? "missing" : th::show(*now)));
    }
    // Every file on the other file system is the row's or a clean run's: a
    // copy made there and left by the run would stay for ever.
    if (!row.mounted.empty()) {
        for (const auto& f : got.files)
            if (starts_with(f.first, row.mounted + "/") &&
                file_of(row.before, f.first) == nullptr && file_of(ref.files, f.first) == nullptr)
                p.push_back("left " + f.first + " behind");
    }
    for (const std::string& name : row.prefix_kept) {
        const std::string* now = file_of(got.files, name);
        if (now == nullptr || !starts_with(*now, row.before.at(name)))
            p.push_back("the old text of " + name + " is no longer its beginning");
    }
    return p;
}

std::string skip_reason(const Row& row) {
    const std::string why = fault::unavailable();
    if (!why.empty()) return why;
    if (!fault::program_built(row.program)) return row.program + " is not built";
    if (!row.mounted.empty()) return fault::cannot_mount();
    return "";
}

Outcome clean_run(const Row& row) {
    Outcome ref = run_row(row, {});
    EXPECT_EQ(ref.result.status, 0) << row.name << " fails without a fault:\n" << ref.result.out;
    EXPECT_GT(ref.counted(), 0) << row.name << ": no file calls counted";
    return ref;
}

// Runs the row once for every call number and reports what went wrong.
long sweep(const Row& row, const Outcome& ref, const std::string& mode, const std::string& err,
           Kind kind) {
    const long count = ref.counted();
    long runs = 0;
    for (long at = 1; at <= count; ++at) {
        const Outcome got = run_row(row, {at, mode, err});
        ++runs;
        if (!got.reached(at)) ADD_FAILURE() << row.name << ": call " << at << " never came";
        for (const std::string& problem : problems(row, ref, got, kind)) {
            std::string call;
            for (const fault::Call& c : got.calls)
                if (c.number == at) call = c.call + " " + c.a + " " + c.b;
            ADD_FAILURE() << row.name << ", " << mode << " " << err << " at call " << at << " ("
                          << call << "): " << problem << "\noutput: " << th::show(got.result.out)
                          << "\nstatus: " << got.result.status;
        }
    }
    return runs;
}

class Faults : public testing::TestWithParam<Row> {};

TEST_P(Faults, EachCallFailsInTurn) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Outcome ref = clean_run(row);
    long runs = 0;
    for (const char* err : {"ENOSPC", "EIO", "EACCES"})
        runs += sweep(row, ref, "once", err, Kind::fail);
    // A disk gone bad: every call from the chosen one on fails.
    runs += sweep(row, ref, "from", "EIO", Kind::bad_disk);
    std::cout << row.name << ": " << ref.counted() << " counted calls, " << runs
              << " runs with a fault\n";
}

TEST_P(Faults, KilledAtEachCallInTurn) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Outcome ref = clean_run(row);
    const long runs = sweep(row, ref, "kill", "EIO", Kind::kill);
    std::cout << row.name << ": " << runs << " runs killed\n";
}

// Memory runs out after each call in turn, for the next request: the run ends
// with its message and status 1, its work file gone and the user's text where
// it was, or it needed no more memory and succeeded whole.
TEST_P(Faults, MemoryRunsOutAfterEachCallInTurn) {
    const Row& row = GetParam();
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Outcome ref = clean_run(row);
    const long runs = sweep(row, ref, "nomem", "EIO", Kind::nomem);
    // The injection must have bitten: memory runs out at the first call at
    // the latest, and every program allocates after its first file call.
    const Outcome first = run_row(row, {1, "nomem", "EIO"});
    EXPECT_NE(first.result.status, 0) << row.name << ": memory never ran out";
    std::cout << row.name << ": " << runs << " runs out of memory\n";
}

// The texts a collection was given are on the disk before the run ends.
void expect_collection_synced(const Row& row, const Outcome& ref) {
    long last_write = 0, synced = 0;
    for (const fault::Call& c : ref.calls) {
        if (c.number > 0 && c.call == "write" && c.a == row.collection) last_write = c.number;
        if (c.number > last_write && c.call == "fsync" && c.a == row.collection && c.result == 0)
            synced = c.number;
    }
    EXPECT_GT(last_write, 0) << "no write to " << row.collection;
    EXPECT_GT(synced, last_write) << row.collection << " is not synced after its last write";
}

// Memory runs out after each call in turn while cleave splits over the
// numbered files of an earlier split: each numbered name holds its earlier
// text or its whole new one (never the part of one), and no file of the
// run's own stays behind.
TEST(CleaveOutOfMemory, EachNumberedNameHoldsItsOldOrItsWholeNewText) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    if (!fault::program_built("cleave")) GTEST_SKIP() << "cleave is not built";
    const th::Files before = {{"memo.txt", th::crlf("a\nKW b\nKW c\n")},
                              {"0.txt", th::crlf("earlier 0\n")},
                              {"1.txt", th::crlf("earlier 1\n")},
                              {"2.txt", th::crlf("earlier 2\n")}};
    th::Scratch clean;
    clean.put_all(before);
    const Outcome ref = fault::run(clean, "cleave", {"memo.txt", "KW"}, {});
    ASSERT_EQ(ref.result.status, 0) << ref.result.out;
    for (long at = 1; at <= ref.counted(); ++at) {
        th::Scratch dir;
        dir.put_all(before);
        const Outcome got = fault::run(dir, "cleave", {"memo.txt", "KW"}, {at, "nomem"});
        for (const auto& [name, text] : got.files) {
            const std::string* was = file_of(before, name);
            const std::string* whole = file_of(ref.files, name);
            if (name == "memo.txt" || (was != nullptr && text == *was) ||
                (whole != nullptr && text == *whole))
                continue;
            ADD_FAILURE() << "memory out after call " << at << ": " << name << " holds "
                          << th::show(text) << "\noutput: " << th::show(got.result.out);
        }
        for (const char* name : {"0.txt", "1.txt", "2.txt"})
            EXPECT_NE(file_of(got.files, name), nullptr) << name << ", after call " << at;
    }
}

// gather killed at each of its calls in turn on a text of several writes,
// then run to its end: sumtxt.txt holds its earlier text and whole texts
// only, as after one or two runs that were not disturbed, and no note stays.
TEST(GatherKilled, TheNextRunLeavesWholeTextsOnly) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    if (!fault::program_built("gather")) GTEST_SKIP() << "gather is not built";
    std::string text;
    while (text.size() < 150 * 1024) text += "a line of a long text\r\n";
    const std::string earlier = th::crlf("earlier\n");
    const th::Files before = {
        {"A.TXT", text}, {"B.TXT", th::crlf("second\n")}, {"sumtxt.txt", earlier}};
    const std::string once =
        "=====A.TXT===========\r\n" + text + "=====B.TXT===========\r\n" + th::crlf("second\n");
    th::Scratch clean;
    clean.put_all(before);
    const Outcome ref = fault::run(clean, "gather", {}, {});
    ASSERT_EQ(ref.files.at("sumtxt.txt"), earlier + once);
    for (long at = 1; at <= ref.counted(); ++at) {
        th::Scratch dir;
        dir.put_all(before);
        fault::run(dir, "gather", {}, {at, "kill"});
        const Outcome next = fault::run(dir, "gather", {}, {});
        EXPECT_EQ(next.result.status, 0) << "killed at call " << at;
        const std::string& sum = next.files.at("sumtxt.txt");
        EXPECT_TRUE(sum == earlier + once || sum == earlier + once + once)
            << "killed at call " << at << ": " << th::show(sum.substr(0, 200));
        EXPECT_EQ(next.files.count("sumtxt.len"), 0u) << "killed at call " << at;
    }
}

// The new text is on the disk before it takes the input's name, and the
// directory after the renames; a collection's new texts before the run ends.
TEST_P(Faults, NewTextReachesTheDiskBeforeItTakesTheName) {
    const Row& row = GetParam();
    if (row.work.empty() && row.collection.empty())
        GTEST_SKIP() << row.program << " replaces no file and adds to none";
    const std::string why = skip_reason(row);
    if (!why.empty()) GTEST_SKIP() << why;
    const Outcome ref = clean_run(row);
    if (!row.collection.empty()) return expect_collection_synced(row, ref);
    const std::string& input = row.user.front().name;
    // From another file system the text that takes the name is a copy made
    // without a name in the input's directory (the trace names it after that
    // directory), linked to the input's name.
    const std::string dir = row.mounted.empty() ? "." : row.mounted + "/";
    const std::string text = row.mounted.empty() ? row.work : dir + "(unnamed)";
    const std::string move = row.mounted.empty() ? "rename" : "link";
    long last_write = 0, synced = 0, renamed = 0, last_rename = 0, dir_synced = 0;
    for (const fault::Call& c : ref.calls)
        if (c.number > 0 && c.call == "write" && c.a == text) last_write = c.number;
    for (const fault::Call& c : ref.calls) {
        if (c.number == 0) continue;
        // The first after the writes.
        if (c.call == "fsync" && c.a == text && c.result == 0 && c.number > last_write &&
            synced == 0)
            synced = c.number;
        if (c.call == move && (move == "link" || c.a == text) && c.b == input && c.result == 0)
            renamed = c.number;
        if ((c.call == "rename" || c.call == "link") && c.result == 0) last_rename = c.number;
        if (c.call == "fsync" && (c.a == dir || c.a == dir + "/") && c.result == 0)
            dir_synced = c.number;
    }
    EXPECT_GT(last_write, 0) << "no write to " << text;
    EXPECT_GT(synced, last_write) << text << " is not synced after its last write";
    EXPECT_GT(renamed, synced) << text << " takes " << input << " before it is synced";
    EXPECT_GT(dir_synced, last_rename) << "the directory is not synced after the renames";
}

INSTANTIATE_TEST_SUITE_P(Programs, Faults, testing::ValuesIn(fault::rows()),
                         [](const auto& i) { return i.param.name; });

// The input in a directory on another file system than the current one: the
// new text goes there as a copy first. A run killed or failing while it
// copies leaves no copy: in the 30 kills of a run on inputs of 16 to 82 MB,
// named copies of that size stayed for ever beside the input.
std::vector<Row> elsewhere_rows() {
    using th::crlf;
    std::string text;
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += "line " + std::to_string(i) + " item=AL\r\nPHA;next\r\n" +
                (i % 50 == 0 ? "001:\r\n" : "");
    std::vector<Row> t;
    t.push_back({"unpage_elsewhere",
                 "unpage",
                 {"other/memo.txt"},
                 {{"other/memo.txt", text}, {"other/memo.bak", crlf("an older version\n")}},
                 {{"other/memo.txt", "other/memo.bak"}},
                 {"Backup Succeeded."},
                 "unpage.txt"});
    t.push_back({"mendword_elsewhere",
                 "mendword",
                 {"other/memo.txt", "ALPHA"},
                 {{"other/memo.txt", text}},
                 {{"other/memo.txt", "other/memo.bak"}},
                 {"Backup Succeeded.", "Process succeeded."},
                 "mendword.txt"});
    for (Row& row : t) {
        row.mounted = "other";
        // The work file's removal after its copy took the input's name is not
        // examined: the new text stands, and the next run replaces the file.
        row.may_remain = {row.work};
        // The directory syncs follow the replacement, which the line reports
        // truthfully when a sync fails.
        row.after_replacement = {"Backup Succeeded."};
    }
    return t;
}

INSTANTIATE_TEST_SUITE_P(OtherFileSystem, Faults, testing::ValuesIn(elsewhere_rows()),
                         [](const auto& i) { return i.param.name; });

// ---- the fault library itself, on a program of known calls ----

const std::string probe = "tests/faultprobe";  // below the programs' directory

std::string calls_of(const Outcome& o) {
    std::string s;
    for (const fault::Call& c : o.calls)
        s += std::to_string(c.number) + " " + c.call + " " + c.a + (c.b.empty() ? "" : " " + c.b) +
             " " + (c.call == "open" && c.result >= 0 ? "fd" : std::to_string(c.result)) +
             (c.note.empty() ? "" : " " + c.note) + "\n";
    return s;
}

TEST(FaultLibrary, CountsTheProgramsFileCallsOnly) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch dir;
    const Outcome o = fault::run(dir, probe, {}, {});
    EXPECT_EQ(o.result.status, 0) << o.result.out;
    EXPECT_EQ(calls_of(o),
              "1 open a.txt w fd\n2 write a.txt 4\n3 fsync a.txt 0\n4 close a.txt 0\n"
              "5 rename a.txt b.txt 0\n6 open b.txt r fd\n7 read b.txt 4\n8 close b.txt 0\n"
              "9 unlink b.txt 0\n");
}

// A listing of the working directory: its opening and every entry read are
// calls; a failed read ends the listing with the error, as readdir does.
TEST(FaultLibrary, CountsAndFailsListings) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch dir;
    dir.put("a.txt", "text");
    const Outcome clean = fault::run(dir, probe, {"list"}, {});
    EXPECT_EQ(clean.result.out, "opendir 0 \nreaddir 3 \noutside 0 \n");
    std::string calls;
    for (const fault::Call& c : clean.calls) calls += c.call + " ";
    EXPECT_EQ(calls, "opendir readdir readdir readdir readdir ") << "three entries and the end";
    const Outcome part_way = fault::run(dir, probe, {"list"}, {3, "once", "EIO"});
    EXPECT_EQ(part_way.result.out, "opendir 0 \nreaddir -1 Input/output error\noutside 0 \n");
    const Outcome unopened = fault::run(dir, probe, {"list"}, {1, "once", "EACCES"});
    EXPECT_EQ(unopened.result.out, "opendir -1 Permission denied\noutside 0 \n");
}

TEST(FaultLibrary, FailsTheChosenCallOnlyOrEveryOneFromThere) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    // A full disk fails the chosen call and the writes after it: here the
    // probe's one write, and nothing else.
    for (const char* mode : {"once", "full"}) {
        th::Scratch dir;
        const Outcome o = fault::run(dir, probe, {}, {2, mode, "ENOSPC"});
        EXPECT_EQ(o.result.out,
                  "open 0 \nwrite -1 No space left on device\nfsync 0 \nclose 0 \nrename 0 \n"
                  "read 0 \nclose 0 \nunlink 0 \noutside 0 \n")
            << mode;
        EXPECT_EQ(o.calls.at(1).note, "fail ENOSPC") << mode;
    }
    {
        th::Scratch dir;
        const Outcome o = fault::run(dir, probe, {}, {4, "from", "EIO"});
        // The failed close still releases the descriptor; later reads see none.
        EXPECT_EQ(o.result.out,
                  "open 0 \nwrite 4 \nfsync 0 \nclose -1 Input/output error\n"
                  "rename -1 Input/output error\nread -1 Bad file descriptor\n"
                  "close -1 Bad file descriptor\nunlink -1 Input/output error\noutside 0 \n");
        EXPECT_EQ(dir.files(), (th::Files{{"a.txt", "text"}}));
    }
}

TEST(FaultLibrary, KillsBeforeTheChosenCall) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch dir;
    const Outcome o = fault::run(dir, probe, {}, {5, "kill"});
    EXPECT_EQ(o.result.status, 128 + 9);
    EXPECT_EQ(o.calls.back().note, "kill");
    EXPECT_EQ(dir.files(), (th::Files{{"a.txt", "text"}}));  // not renamed
}

TEST(FaultLibrary, PlantsAFileBeforeTheChosenCall) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch dir;
    const Outcome o =
        fault::run(dir, probe, {}, {5, "plant", "EIO", {"TESSARET_FAULT_PLANT=b.txt"}});
    // The rename at call 5 replaces the planted file, as a plain rename does.
    EXPECT_EQ(o.result.out,
              "open 0 \nwrite 4 \nfsync 0 \nclose 0 \nrename 0 \nread 4 \nclose 0 \nunlink 0 \n"
              "outside 0 \n");
    const Outcome early =
        fault::run(dir, probe, {}, {9, "plant", "EIO", {"TESSARET_FAULT_PLANT=b.txt"}});
    EXPECT_EQ(early.files, (th::Files{})) << "planted before the unlink at call 9";
    const Outcome kept =
        fault::run(dir, probe, {}, {1, "plant", "EIO", {"TESSARET_FAULT_PLANT=c.txt"}});
    EXPECT_EQ(kept.files, (th::Files{{"c.txt", "planted\r\n"}}));
    EXPECT_EQ(calls_of(kept), calls_of(o));
}

TEST(FaultLibrary, MarksCallsOnStreamsThatDidNotOpen) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch dir;
    const Outcome o = fault::run(dir, probe, {"stray"}, {});
    EXPECT_EQ(calls_of(o),
              "1 open missing.txt r -1 error\n0 write fd -1 -1 stray\n0 write fd 9 -1 stray\n");
}

TEST(FaultLibrary, PlaysReadOnlyDirectoryAndUnreadableFile) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    th::Scratch dir;
    const Outcome o =
        fault::run(dir, probe, {}, {0, "once", "EIO", {"TESSARET_FAULT_READONLY_DIR=1"}});
    EXPECT_EQ(o.result.out.substr(0, o.result.out.find('\n')), "open -1 Permission denied");
    EXPECT_EQ(dir.files(), th::Files{});
    dir.put("b.txt", "x");
    const Outcome d =
        fault::run(dir, probe, {}, {0, "once", "EIO", {"TESSARET_FAULT_DENY_OPEN=b.txt"}});
    EXPECT_NE(d.result.out.find("\nread -1 Bad file descriptor\n"), std::string::npos)
        << d.result.out;
}

// ---- one fault aimed at a named call ----

// A run with the first call that matches `call` ("open NAME MODE", as the
// trace shows it), or the nth, failing (or, with another mode, disturbed so),
// or with the fault library's settings `env` alone when `call` is empty; what
// it must print and leave.
struct Aimed {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    th::Files before;
    std::string call;
    std::vector<std::string> env;
    std::string out;
    int status;
    th::Files after;
    std::string mode = "once";
    std::string err = "ENOSPC";  // the error of the failed call
    long nth = 1;                // which of the calls that match
};

void PrintTo(const Aimed& a, std::ostream* os) {
    *os << a.name;
}

const std::string memo_text = th::crlf("text\nmore\n");
const std::string edited_block = th::crlf("~~Contents\nchapter\n~\n");
const std::string older_backup = th::crlf("an older version\n");
const std::string pulled = th::crlf("~~Contents\nchapter\n~~~~\ntext\nmore\n");
// A contents block of 3,000 lines, longer than one read.
const std::string long_block = [] {
    std::string text = "~~Contents\n";
    for (int i = 0; i < 3000; ++i) text += "chapter line number " + std::to_string(i) + "\n";
    return th::crlf(text + "~~~~\ntext\n");
}();

const std::vector<Aimed> aimed = {
    // The user's edited block is there but does not open: no skeleton in its
    // place.
    {"tocjoin_contents_does_not_open",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", memo_text}, {"contents.txt", edited_block}},
     "open contents.txt r",
     {},
     "Cannot read contents.txt.\n",
     1,
     {{"memo.txt", memo_text}, {"contents.txt", edited_block}}},
    {"tocjoin_contents_unreadable",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", memo_text}, {"contents.txt", edited_block}},
     "",
     {"TESSARET_FAULT_DENY_OPEN=contents.txt"},
     "Cannot read contents.txt.\n",
     1,
     {{"memo.txt", memo_text}, {"contents.txt", edited_block}}},
    // An input that is there but does not open is named, not taken for
    // missing: nothing changes, and the work file goes.
    {"tocjoin_input_without_a_descriptor",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", memo_text}, {"contents.txt", edited_block}},
     "open memo.txt r",
     {},
     "Cannot read memo.txt.\n",
     1,
     {{"memo.txt", memo_text}, {"contents.txt", edited_block}},
     "once",
     std::to_string(EMFILE)},
    // The read inside a block longer than one read fails: no part of the
    // block is left in contents.txt.
    {"tocpull_read_inside_a_long_block",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", long_block}},
     "read memo.txt ",
     {},
     "Cannot read memo.txt.\n",
     1,
     {{"memo.txt", long_block}},
     "once",
     "EIO",
     2},
    {"tocjoin_input_unreadable",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", memo_text}},
     "",
     {"TESSARET_FAULT_DENY_OPEN=memo.txt"},
     "Cannot read memo.txt.\n",
     1,
     {{"memo.txt", memo_text}}},
    // The work file cannot take the input's name: the input is put back,
    // the older backup having given way to it; the new text is kept in the
    // work file.
    {"tocjoin_work_file_does_not_move",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", memo_text}, {"contents.txt", edited_block}},
     "rename tocjoin.txt memo.txt",
     {},
     "ADD Contents Process Succeeded.\nBackup fault. Please check \n\nOld file memo.txt\nNew "
     "file tocjoin.txt\n",
     1,
     {{"memo.txt", memo_text},
      {"contents.txt", edited_block},
      {"tocjoin.txt", edited_block + memo_text}}},
    {"tocpull_work_file_does_not_move",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", pulled}},
     "rename tocpull.txt memo.txt",
     {},
     "Backup fault. Please check \n\nOld file memo.txt\nNew file tocpull.txt\n",
     1,
     {{"memo.txt", pulled},
      {"contents.txt", th::crlf("~~Contents\nchapter\n~~~~\n")},
      {"tocpull.txt", th::crlf("text\nmore\n")}}},
    // The input cannot move onto its backup name: the older backup is not
    // given up for it, the input stays, the new text stays in the work file.
    {"mendword_backup_rename_fails",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", memo_text}, {"memo.bak", older_backup}},
     "rename memo.txt memo.bak",
     {},
     "memo.txt ALPHA\nBackup fault. Please check \n\nOld file memo.txt\nNew file mendword.txt\n",
     1,
     {{"memo.txt", memo_text},
      {"memo.bak", older_backup},
      {"mendword.txt", th::crlf("== memo.txt =====\n") + memo_text}}},
    // Another program saves a file under the input's name while it is free,
    // between the two moves: the new text never replaces it, the input stays
    // whole under the backup name, and the report says where it is.
    {"mendword_input_name_taken_between_the_moves",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", memo_text}, {"memo.bak", older_backup}},
     "rename mendword.txt memo.txt",
     {"TESSARET_FAULT_PLANT=memo.txt"},
     "memo.txt ALPHA\nBackup fault. Please check \n\nOld file memo.txt\nNew file mendword.txt\n"
     "The text of memo.txt is now in memo.bak.\n",
     1,
     {{"memo.txt", "planted\r\n"},
      {"memo.bak", memo_text},
      {"mendword.txt", th::crlf("== memo.txt =====\n") + memo_text}},
     "plant"},
    // A directory the run must hold that opens for the listing's eyes but
    // not for the run (a device error, no descriptor left): the run never
    // goes on unlocked; nothing changes.
    {"mendword_input_directory_does_not_open",
     "mendword",
     {"sub/memo.txt", "ALPHA"},
     {{"sub/memo.txt", memo_text}},
     "open sub/ dir",
     {},
     "Cannot lock the directory sub/; nothing changed.\n",
     1,
     {{"sub/memo.txt", memo_text}},
     "once",
     "EIO"},
    {"gather_directory_does_not_open",
     "gather",
     {},
     {{"a.txt", memo_text}},
     "open . dir",
     {},
     "Cannot lock the current directory; nothing changed.\n",
     1,
     {{"a.txt", memo_text}},
     "once",
     "EMFILE"},
    // Another program saves the input in place after the run has read it
    // (an editor): the new text lacks what it saved, so nothing is moved,
    // the work file goes, and the older backup stays.
    {"mendword_input_saved_while_read",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", memo_text}, {"memo.bak", older_backup}},
     "fsync mendword.txt ",
     {"TESSARET_FAULT_PLANT=memo.txt"},
     "memo.txt ALPHA\nmemo.txt changed while it was read; nothing changed.\n",
     1,
     {{"memo.txt", "planted\r\n"}, {"memo.bak", older_backup}},
     "plant"},
    {"unpage_input_saved_while_read",
     "unpage",
     {"memo.txt"},
     {{"memo.txt", memo_text}, {"memo.bak", older_backup}},
     "fsync unpage.txt ",
     {"TESSARET_FAULT_PLANT=memo.txt"},
     "memo.txt changed while it was read; nothing changed.\n",
     1,
     {{"memo.txt", "planted\r\n"}, {"memo.bak", older_backup}},
     "plant"},
    {"tocjoin_input_saved_while_read",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", memo_text}, {"memo.bak", older_backup}},
     "fsync tocjoin.txt ",
     {"TESSARET_FAULT_PLANT=memo.txt"},
     "ADD Contents Process Succeeded.\nmemo.txt changed while it was read; nothing changed.\n",
     1,
     {{"memo.txt", "planted\r\n"}, {"memo.bak", older_backup}},
     "plant"},
    {"tocpull_input_saved_while_read",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", th::crlf("~~Contents\n~\nthe text\n")}, {"memo.bak", older_backup}},
     "fsync tocpull.txt ",
     {"TESSARET_FAULT_PLANT=memo.txt"},
     "memo.txt changed while it was read; nothing changed.\n",
     1,
     {{"memo.txt", "planted\r\n"},
      {"memo.bak", older_backup},
      {"contents.txt", th::crlf("~~Contents\n~\n")}},
     "plant"},
    // The directory does not reach the disk after the moves: said after the
    // truthful report of the replacement.
    {"mendword_directory_sync_fails",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", memo_text}},
     "fsync . ",
     {},
     "memo.txt ALPHA\nBackup Succeeded.\n\nOld file memo.bak\nNew file memo.txt\n"
     "Cannot put memo.txt on the disk.\n",
     1,
     {{"memo.txt", th::crlf("== memo.txt =====\n") + memo_text}, {"memo.bak", memo_text}}},
    {"reviver_directory_sync_fails",
     "reviver",
     {"notes.bak"},
     {{"notes.bak", older_backup}},
     "fsync . ",
     {},
     "notes.bak changed to output.txt.\nCannot put output.txt on the disk.\n",
     1,
     {{"output.txt", older_backup}}},
    // A numbered file or a listed file that is there but does not open (no
    // descriptor left, no permission, a device error) is named, not taken
    // for missing; the others are still joined, and the run ends with 1.
    {"rejoin_numbered_file_without_a_descriptor",
     "rejoin",
     {"2"},
     {{"0.txt", th::crlf("zero\n")}, {"1.txt", th::crlf("one\n")}},
     "open 0.txt r",
     {},
     "Cannot read 0.txt.\nNo exists 2.txt.\n",
     1,
     {{"0.txt", th::crlf("zero\n")},
      {"1.txt", th::crlf("one\n")},
      {"output.txt", th::crlf("==1.txt=====\none\n==2.txt is No Exist.=====\n")}},
     "once",
     std::to_string(EMFILE)},
    {"rejoin_numbered_file_unreadable",
     "rejoin",
     {"1"},
     {{"0.txt", th::crlf("zero\n")}, {"1.txt", th::crlf("one\n")}},
     "",
     {"TESSARET_FAULT_DENY_OPEN=1.txt"},
     "Cannot read 1.txt.\n",
     1,
     {{"0.txt", th::crlf("zero\n")},
      {"1.txt", th::crlf("one\n")},
      {"output.txt", th::crlf("==0.txt=====\nzero\n")}}},
    {"rejoin_numbered_file_device_error",
     "rejoin",
     {"1"},
     {{"0.txt", th::crlf("zero\n")}, {"1.txt", th::crlf("one\n")}},
     "open 1.txt r",
     {},
     "Cannot read 1.txt.\n",
     1,
     {{"0.txt", th::crlf("zero\n")},
      {"1.txt", th::crlf("one\n")},
      {"output.txt", th::crlf("==0.txt=====\nzero\n")}},
     "once",
     "EIO"},
    {"gather_listed_file_without_a_descriptor",
     "gather",
     {},
     {{"a.txt", th::crlf("alpha\n")}, {"b.txt", th::crlf("beta\n")}},
     "open a.txt r",
     {},
     "Cannot read A.TXT.\nB.TXT Combined to Sumtxt.txt.\n",
     1,
     {{"a.txt", th::crlf("alpha\n")},
      {"b.txt", th::crlf("beta\n")},
      {"sumtxt.txt", th::crlf("=====B.TXT===========\nbeta\n")}},
     "once",
     std::to_string(ENFILE)},
    {"gather_listed_file_unreadable",
     "gather",
     {},
     {{"a.txt", th::crlf("alpha\n")}, {"b.txt", th::crlf("beta\n")}},
     "",
     {"TESSARET_FAULT_DENY_OPEN=b.txt"},
     "A.TXT Combined to Sumtxt.txt.\nCannot read B.TXT.\n",
     1,
     {{"a.txt", th::crlf("alpha\n")},
      {"b.txt", th::crlf("beta\n")},
      {"sumtxt.txt", th::crlf("=====A.TXT===========\nalpha\n")}}},
};

// A full disk: a result that cannot be written whole never replaces the
// input, and a partial work file goes.
const std::string unpaged = "001:\nx\n";
const std::string to_pull = "~~\n~\nx\n";
const std::vector<Aimed> full_disk = {
    {"mendword_work_file",
     "mendword",
     {"memo.txt", "ALPHA"},
     {{"memo.txt", memo_text}},
     "write mendword.txt ",
     {},
     "memo.txt ALPHA\nCannot write mendword.txt.\n",
     1,
     {{"memo.txt", memo_text}}},
    {"unpage_work_file",
     "unpage",
     {"memo.txt"},
     {{"memo.txt", unpaged}},
     "write unpage.txt ",
     {},
     "Cannot write unpage.txt.\n",
     1,
     {{"memo.txt", unpaged}}},
    {"tocjoin_work_file",
     "tocjoin",
     {"memo.txt"},
     {{"memo.txt", memo_text}},
     "write tocjoin.txt ",
     {},
     "Cannot write tocjoin.txt.\n",
     1,
     {{"memo.txt", memo_text}}},
    // contents.txt is written without a name (the trace names it by its
    // directory) and takes its name only when whole.
    {"tocpull_contents",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", to_pull}},
     "write ./(unnamed) ",
     {},
     "Cannot write contents.txt.\n",
     1,
     {{"memo.txt", to_pull}}},
    {"tocpull_work_file",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", to_pull}},
     "write tocpull.txt ",
     {},
     "Cannot write tocpull.txt.\n",
     1,
     {{"memo.txt", to_pull}}},
    // The replacement is done and reported; the launcher file, the second
    // written without a name, never takes its name.
    {"tocpull_batch_file",
     "tocpull",
     {"memo.txt"},
     {{"memo.txt", to_pull}},
     "write ./(unnamed) #2",
     {},
     "Backup Succeeded.\n\nOld file memo.bak\nNew file memo.txt\nCannot write tocstart.bat.\n",
     1,
     {{"memo.txt", "x\r\n"}, {"memo.bak", to_pull}, {"contents.txt", "~~\r\n~\r\n"}}},
    // The numbered files written are complete and reported so; the one that
    // failed goes, and is named; the work file stays. Each is written under a
    // hidden name of the run's (its process number in it), in turn.
    {"cleave_numbered_file",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", th::crlf("aKWb\nKWc\n")}},
     "write .tessaret-*-1.tmp ",
     {},
     "memo.txt KW\n0.txt\n0.txt Created.\nCannot write 1.txt.\n"
     "1.txt is left as it was: the new one was not whole.\n",
     1,
     {{"memo.txt", th::crlf("aKWb\nKWc\n")},
      {"cleave.txt", th::crlf("== memo.txt =====\naKWb\nKWc\n")},
      {"0.txt", th::crlf("== 0.txt =====\n== memo.txt =====\na\n")}}},
    // The disk is full from the third numbered file on: the work file cannot
    // take the text either, and says so after the numbered files.
    {"cleave_full_disk",
     "cleave",
     {"memo.txt", "KW"},
     {{"memo.txt", th::crlf("aKWb\nKWc\nKWd\n")}},
     "write .tessaret-*-2.tmp ",
     {},
     "memo.txt KW\n0.txt\n0.txt Created.\n1.txt Created.\nCannot write 2.txt.\n"
     "2.txt is left as it was: the new one was not whole.\nCannot write cleave.txt.\n",
     1,
     {{"memo.txt", th::crlf("aKWb\nKWc\nKWd\n")},
      {"0.txt", th::crlf("== 0.txt =====\n== memo.txt =====\na\n")},
      {"1.txt", th::crlf("== 1.txt =====\nKW\nb\n\n")}},
     "full"},
    // The input is a numbered file: the whole text is in the work file before
    // the split takes the input's place.
    {"cleave_full_disk_numbered_input",
     "cleave",
     {"0.txt", "KW"},
     {{"0.txt", th::crlf("aKWb\nKWc\n")}},
     "write .tessaret-*-1.tmp ",
     {},
     "0.txt KW\n0.txt\n0.txt Created.\nCannot write 1.txt.\n"
     "1.txt is left as it was: the new one was not whole.\n",
     1,
     {{"cleave.txt", th::crlf("== 0.txt =====\naKWb\nKWc\n")},
      {"0.txt", th::crlf("== 0.txt =====\n== 0.txt =====\na\n")}},
     "full"},
    // output.txt is written without a name (the trace names it by its
    // directory) and named only when whole: the older one stays.
    {"rejoin_output",
     "rejoin",
     {"1"},
     {{"0.txt", th::crlf("zero\n")}, {"output.txt", th::crlf("older\n")}},
     "write ./(unnamed) ",
     {},
     "No exists 1.txt.\nCannot write output.txt.\n",
     1,
     {{"0.txt", th::crlf("zero\n")}, {"output.txt", th::crlf("older\n")}}},
    {"gather_sumtxt",
     "gather",
     {},
     {{"a.txt", th::crlf("alpha\n")}},
     "write sumtxt.txt ",
     {},
     "Cannot write Sumtxt.txt.\nSumtxt.txt is cut back to what it held before the run.\n",
     1,
     {{"a.txt", th::crlf("alpha\n")}, {"sumtxt.txt", ""}}},
    // What earlier runs collected stays as it was, and nothing of this run.
    {"gather_sumtxt_after_a_text",
     "gather",
     {},
     {{"a.txt", th::crlf("alpha\n")},
      {"b.txt", th::crlf("beta\n")},
      {"sumtxt.txt", th::crlf("=====OLD.TXT===========\nearlier\n")}},
     "write sumtxt.txt ",
     {},
     "Cannot write Sumtxt.txt.\nSumtxt.txt is cut back to what it held before the run.\n",
     1,
     {{"a.txt", th::crlf("alpha\n")},
      {"b.txt", th::crlf("beta\n")},
      {"sumtxt.txt", th::crlf("=====OLD.TXT===========\nearlier\n")}}},
};

class AimedFault : public testing::TestWithParam<Aimed> {};

TEST_P(AimedFault, Run) {
    const Aimed& a = GetParam();
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    if (!fault::program_built(a.program)) GTEST_SKIP() << a.program << " is not built";
    fault::Injection injection{0, a.mode, a.err, a.env};
    if (!a.call.empty()) {
        injection.at = fault::first_call(a.before, a.program, a.args, a.call, a.nth);
        ASSERT_GT(injection.at, 0)
            << "a clean run makes no call " << a.call << " (" << a.nth << ")";
    }
    th::Scratch dir;
    fault::put_all_in_dirs(dir, a.before);
    const Outcome o = fault::run(dir, a.program, a.args, injection);
    EXPECT_EQ(th::show(o.result.out), th::show(a.out));
    EXPECT_EQ(o.result.status, a.status);
    EXPECT_EQ(o.files, a.after);
}

INSTANTIATE_TEST_SUITE_P(Programs, AimedFault, testing::ValuesIn(aimed),
                         [](const auto& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(FullDisk, AimedFault, testing::ValuesIn(full_disk),
                         [](const auto& i) { return i.param.name; });

// ---- permissions ----

class KeepsMode : public testing::TestWithParam<Row> {};

// A file that takes the input's place keeps its permission bits and owner.
TEST_P(KeepsMode, PrivateNoteStaysPrivate) {
    const Row& row = GetParam();
    if (row.work.empty()) GTEST_SKIP() << row.program << " replaces no file";
    if (th::wrapped()) GTEST_SKIP() << "permission bits are a host file system matter";
    if (!fault::program_built(row.program)) GTEST_SKIP() << row.program << " is not built";
    const std::string& input = row.user.front().name;
    const std::string& backup = row.user.front().moved_to;
    for (const mode_t mode : {0600, 0640, 0604, 0444}) {
        th::Scratch dir;
        dir.put_all(row.before);
        ASSERT_EQ(::chmod(dir.at(input).c_str(), mode), 0);
        const bool give_away = ::geteuid() == 0;
        if (give_away) {
            ASSERT_EQ(::chown(dir.at(input).c_str(), 4321, 4322), 0);
        }
        const th::Result r = th::run(dir, row.program, row.args);
        ASSERT_EQ(r.status, 0) << r.out;
        struct stat st, bak;
        ASSERT_EQ(::stat(dir.at(input).c_str(), &st), 0);
        ASSERT_EQ(::stat(dir.at(backup).c_str(), &bak), 0);
        EXPECT_NE(dir.get(input), row.before.at(input)) << "not replaced";
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << "mode " << mode;
        EXPECT_EQ(bak.st_mode & 07777, mode) << std::oct << "backup, mode " << mode;
        if (give_away) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 4322u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, KeepsMode, testing::ValuesIn(fault::rows()),
                         [](const auto& i) { return i.param.name; });

}  // namespace

// ---- a file-size limit ----

// A run whose file would outgrow the file-size limit: the write fails and is
// reported as any failed write, status 1, instead of the signal ending it in
// silence; the input stays and no work file is left.
struct SizeLimited {
    th::Case run;
    std::size_t limit;
};

void PrintTo(const SizeLimited& s, std::ostream* os) {
    *os << s.run.name;
}

std::string numbered_lines(const std::string& head, int count) {
    std::string text = head;
    for (int i = 0; i < count; ++i) text += "text line number " + std::to_string(1000 + i) + "\n";
    return th::crlf(text);
}

const std::string long_memo = numbered_lines("~~Contents\nchapter\n~~~~\n", 400);
const std::string long_zero = numbered_lines("== 0.txt =====\n", 400);

std::vector<SizeLimited> size_limited() {
    const th::Files memo = {{"memo.txt", long_memo}};
    const th::Files zero = {{"0.txt", long_zero}};
    const th::Files collected = {{"a.txt", th::crlf("alpha\n")},
                                 {"b.txt", long_zero},
                                 {"sumtxt.txt", th::crlf("=====OLD.TXT===========\nearlier\n")}};
    return {
        {{"mendword",
          "mendword",
          {"memo.txt", "ALPHA"},
          memo,
          "memo.txt ALPHA\nCannot write mendword.txt.\n",
          1,
          memo},
         4096},
        {{"unpage", "unpage", {"memo.txt"}, memo, "Cannot write unpage.txt.\n", 1, memo}, 4096},
        {{"tocjoin", "tocjoin", {"memo.txt"}, memo, "Cannot write tocjoin.txt.\n", 1, memo}, 4096},
        // The block takes its name only with the text: neither is whole.
        {{"tocpull", "tocpull", {"memo.txt"}, memo, "Cannot write tocpull.txt.\n", 1, memo}, 4096},
        // The numbered file that does not fit goes, said; cleave.txt cannot
        // take the text either: the input is the only whole copy, untouched.
        {{"cleave",
          "cleave",
          {"memo.txt", "chapter"},
          memo,
          "memo.txt chapter\n0.txt\n0.txt Created.\nCannot write 1.txt.\n"
          "1.txt is left as it was: the new one was not whole.\nCannot write cleave.txt.\n",
          1,
          {{"memo.txt", long_memo},
           {"0.txt", th::crlf("== 0.txt =====\n== memo.txt =====\n~~Contents\n\n")}}},
         4096},
        // output.txt takes its name only when whole: a part never shows.
        {{"rejoin", "rejoin", {"0"}, zero, "Cannot write output.txt.\n", 1, zero}, 4096},
        // A text added whole, then one that does not fit: sumtxt.txt holds
        // what earlier runs collected, nothing of this run.
        {{"gather",
          "gather",
          {},
          collected,
          "A.TXT Combined to Sumtxt.txt.\nCannot write Sumtxt.txt.\n"
          "Sumtxt.txt is cut back to what it held before the run.\n",
          1,
          collected},
         4096},
    };
}

class SizeLimit : public testing::TestWithParam<SizeLimited> {};

TEST_P(SizeLimit, FailsAsAWriteWithItsMessage) {
    const SizeLimited& s = GetParam();
    if (th::wrapped()) GTEST_SKIP() << "a file-size limit is a host matter";
    if (!fault::program_built(s.run.program)) GTEST_SKIP() << s.run.program << " is not built";
    th::Scratch dir;
    dir.put_all(s.run.before);
    th::Options options;
    options.file_size = s.limit;
    const th::Result r = th::start(dir, s.run.program, s.run.args, options).finish();
    EXPECT_EQ(r.status, s.run.status) << s.run.name;
    EXPECT_EQ(th::show(r.out), th::show(s.run.out)) << s.run.name;
    // Each file that did not fit is named on standard error with the
    // system's reason.
    std::string reasons;
    for (std::size_t at = r.out.find("Cannot write "); at != std::string::npos;
         at = r.out.find("Cannot write ", at + 1)) {
        const std::size_t name = at + 13, dot = r.out.find(".\n", name);
        reasons += s.run.program + ": " + r.out.substr(name, dot - name) + ": " +
                   std::strerror(EFBIG) + "\n";
    }
    EXPECT_EQ(th::show(r.err), th::show(reasons)) << s.run.name;
    const th::Files files = dir.files();
    EXPECT_EQ(files.size(), s.run.after.size()) << s.run.name;
    for (const auto& [name, bytes] : s.run.after)
        EXPECT_EQ(th::show(files.count(name) ? files.at(name) : "(none)"), th::show(bytes))
            << s.run.name << ": " << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, SizeLimit, testing::ValuesIn(size_limited()),
                         [](const auto& i) { return i.param.run.name; });
