// The programs the reliability tests drive, each on a representative input.
// Adding a program is one row here; rows whose program is not built skip.
#ifndef TESSARET_TESTS_FAULT_PROGRAMS_H
#define TESSARET_TESTS_FAULT_PROGRAMS_H

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace fault {

// A file that holds the user's text. After any run its original bytes are
// under `name`, or under `moved_to` (the backup name, for a program that
// replaces its input) when the run went that far; empty: nowhere else.
struct UserFile {
    std::string name;
    std::string moved_to = "";
    // A program that splits the file over files of its own (one may take its
    // name): after a run whose files are not a clean run's, its text may
    // also be whole in `kept_in`, behind the line `kept_head`.
    std::string kept_in = "";
    std::string kept_head = "";
};

// Is the text of u whole in files: under its name, its backup name, or where
// a split keeps it?
inline bool text_kept(const UserFile& u, const std::string& text, const th::Files& files) {
    const auto holds = [&files](const std::string& name, const std::string& want) {
        const auto it = name.empty() ? files.end() : files.find(name);
        return it != files.end() && it->second == want;
    };
    return holds(u.name, text) || holds(u.moved_to, text) || holds(u.kept_in, u.kept_head + text);
}

struct Row;
void PrintTo(const Row& row, std::ostream* os);

struct Row {
    std::string name;  // test name
    std::string program;
    std::vector<std::string> args;
    th::Files before;
    std::vector<UserFile> user;
    // Lines that a run which fails must not print: they report work done.
    std::vector<std::string> never_on_failure;
    // The work file that takes the first user file's name, for programs that
    // replace their input; empty for the others.
    std::string work = "";
    // Files a run may only add to: their old content stays their beginning.
    std::vector<std::string> prefix_kept = {};
    std::vector<std::string> dirs = {};
    // gather's collection: after a run that is not killed it holds its old
    // text and whole texts of the user files behind their headers; cut back
    // to the old text alone where the run says so; anything only where the
    // run says it could not cut it back.
    std::string collection = "";

    // What a disturbed run of this program may do that a clean one does not,
    // each set below the row with the reason the program does it.
    // Files whose failed open the program treats as it treats a missing file:
    // such a run must then give exactly the result of a run without them.
    std::vector<std::string> unopened_as_missing = {};
    // Files a successful run may leave behind: their removal is not examined.
    std::vector<std::string> may_remain = {};
    // Success lines that report the replacement alone: a failed run may print
    // them when the input holds its whole new text and the backup its old one.
    std::vector<std::string> after_replacement = {};
    // A failed run prints just what a clean run prints: the exit status alone
    // tells the failure.
    bool quiet_failure = false;
    // A directory of dirs that is a file system of its own (where the tests
    // can mount one), as a directory on another disk is.
    std::string mounted = "";
};

// Lays out in dir what the row holds before a run: its directories, then its
// files.
inline void lay_out(const th::Scratch& dir, const Row& row) {
    for (const std::string& d : row.dirs) dir.mkdir(d);
    dir.put_all(row.before);
}

inline void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

inline std::vector<Row> make_rows() {
    using th::crlf;
    const std::string memo = crlf("item=AL\nPHA;next\nend\n");
    std::vector<Row> t;
    t.push_back({"mendword",
                 "mendword",
                 {"memo.txt", "ALPHA"},
                 {{"memo.txt", memo}},
                 {{"memo.txt", "memo.bak"}},
                 {"Backup Succeeded.", "Process succeeded."},
                 "mendword.txt"});
    // The directory sync follows the replacement, which the line reports
    // truthfully when the sync fails.
    t.back().after_replacement = {"Backup Succeeded."};
    // What a killed run leaves: its work file, and the backup of a run before.
    t.push_back({"mendword_after_a_killed_run",
                 "mendword",
                 {"memo.txt", "ALPHA"},
                 {{"memo.txt", memo},
                  {"mendword.txt", crlf("== memo.txt =====\nhalf a repa")},
                  {"memo.bak", crlf("an older version\n")}},
                 {{"memo.txt", "memo.bak"}},
                 {"Backup Succeeded.", "Process succeeded."},
                 "mendword.txt"});
    // The directory sync follows the replacement, which the line reports
    // truthfully when the sync fails.
    t.back().after_replacement = {"Backup Succeeded."};
    t.push_back({"unpage",
                 "unpage",
                 {"memo.txt"},
                 {{"memo.txt", crlf("text\n001:\n002:\n__page____\n__ab::rest\nend\n")}},
                 {{"memo.txt", "memo.bak"}},
                 {"Backup Succeeded."},
                 "unpage.txt"});
    // The directory sync follows the replacement, which the line reports
    // truthfully when the sync fails.
    t.back().after_replacement = {"Backup Succeeded."};
    // A twin in another spelling, which a file system that tells case apart
    // holds beside the input, is neither the input nor in the way of its
    // replacement.
    t.push_back({"unpage_beside_a_twin",
                 "unpage",
                 {"memo.txt"},
                 {{"memo.txt", crlf("text\n001:\nend\n")},
                  {"MEMO.TXT", crlf("the twin\n")},
                  {"memo.bak", crlf("an older version\n")}},
                 {{"memo.txt", "memo.bak"}, {"MEMO.TXT"}},
                 {"Backup Succeeded."},
                 "unpage.txt"});
    // The directory sync follows the replacement, which the line reports
    // truthfully when the sync fails.
    t.back().after_replacement = {"Backup Succeeded."};
    t.push_back(
        {"tocjoin",
         "tocjoin",
         {"memo.txt"},
         {{"memo.txt", crlf("text\nmore\n")}, {"contents.txt", crlf("~~Contents\nchapter\n~\n")}},
         {{"memo.txt", "memo.bak"}, {"contents.txt"}},
         // "ADD Contents Process Succeeded." reports the join, printed
         // before the backup step by design.
         {"Backup Succeeded."},
         "tocjoin.txt"});
    // The directory sync follows the replacement, which the line reports
    // truthfully when the sync fails.
    t.back().after_replacement = {"Backup Succeeded."};
    t.push_back({"tocjoin_without_contents",
                 "tocjoin",
                 {"memo.txt"},
                 {{"memo.txt", crlf("text\nmore\n")}},
                 {{"memo.txt", "memo.bak"}},
                 {"Backup Succeeded."},
                 "tocjoin.txt"});
    // The directory sync follows the replacement, which the line reports
    // truthfully when the sync fails.
    t.back().after_replacement = {"Backup Succeeded."};
    t.push_back({"tocpull",
                 "tocpull",
                 {"memo.txt"},
                 {{"memo.txt", crlf("~~Contents\nchapter\n~~~~\ntext\nmore\n")}},
                 {{"memo.txt", "memo.bak"}},
                 {"Backup Succeeded."},
                 "tocpull.txt"});
    // tocstart.bat, the directory sync and the leftover's removal follow the
    // replacement, which the line reports truthfully when they fail.
    t.back().after_replacement = {"Backup Succeeded."};
    // Without a closing line nothing replaces the input.
    t.push_back({"tocpull_without_closing_line",
                 "tocpull",
                 {"memo.txt"},
                 {{"memo.txt", crlf("~~Contents\nchapter\n")}},
                 {{"memo.txt"}},
                 {"Backup Succeeded."}});
    t.push_back({"cleave",
                 "cleave",
                 {"memo.txt", "KW"},
                 {{"memo.txt", crlf("a\nKW b\nK\nW c\n")}},
                 {{"memo.txt"}},
                 {"Process succeeded."}});
    // The final removal of the work file is not examined.
    t.back().may_remain = {"cleave.txt"};
    // What a killed run leaves: its work file, the text of another input.
    t.push_back({"cleave_after_a_killed_run",
                 "cleave",
                 {"memo.txt", "KW"},
                 {{"memo.txt", crlf("a\nKW b\nK\nW c\n")},
                  {"cleave.txt", crlf("== other.txt =====\nstale KW text\n")}},
                 {{"memo.txt"}},
                 {"Process succeeded."}});
    t.back().may_remain = {"cleave.txt"};
    // The input is a numbered file, which the split replaces once the whole
    // text is in the work file.
    t.push_back({"cleave_numbered_input",
                 "cleave",
                 {"0.txt", "KW"},
                 {{"0.txt", crlf("a\nKW b\nKW c\n")}},
                 {{"0.txt", "", "cleave.txt", crlf("== 0.txt =====\n")}},
                 {"Process succeeded."}});
    t.back().may_remain = {"cleave.txt"};
    t.push_back({"rejoin",
                 "rejoin",
                 {"2"},
                 {{"0.txt", crlf("== 0.txt =====\na\n")},
                  {"1.txt", crlf("== 1.txt =====\nb\n")},
                  {"2.txt", crlf("== 2.txt =====\nc\n")}},
                 {{"0.txt"}, {"1.txt"}, {"2.txt"}},
                 {}});
    t.push_back({"gather",
                 "gather",
                 {},
                 {{"A.TXT", crlf("first\n")},
                  {"B.TXT", crlf("second\n")},
                  {"sumtxt.txt", crlf("earlier\n")}},
                 {{"A.TXT"}, {"B.TXT"}},
                 {},
                 "",
                 {"sumtxt.txt"}});
    // Whole texts only, and nothing of a run that fails on sumtxt.txt.
    t.back().collection = "sumtxt.txt";
    // Only regular files are listed: one that is none (a pipe in its place)
    // is left out, as if it were gone. One that is listed and then does not
    // open is named and fails the run.
    t.back().unopened_as_missing = {"A.TXT", "B.TXT"};
    t.push_back({"reviver",
                 "reviver",
                 {"notes.bak"},
                 {{"notes.bak", crlf("kept text\n")}},
                 {{"notes.bak", "output.txt"}},
                 {"Process succeeded."}});
    t.push_back({"datenote", "datenote", {}, {{"notes.txt", crlf("mine\n")}}, {{"notes.txt"}}, {}});
    // The name printed, then a non-zero status, is its whole report of a file
    // that does not open or close.
    t.back().quiet_failure = true;
    return t;
}

inline const std::vector<Row>& rows() {
    static const std::vector<Row> table = make_rows();
    return table;
}

}  // namespace fault

#endif
