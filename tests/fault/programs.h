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
};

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
};

inline void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

inline const std::vector<Row>& rows() {
    using th::crlf;
    const std::string memo = crlf("item=AL\nPHA;next\nend\n");
    static const std::vector<Row> table = {
        {"mendword",
         "mendword",
         {"memo.txt", "ALPHA"},
         {{"memo.txt", memo}},
         {{"memo.txt", "memo.bak"}},
         {"Backup Succeeded.", "Process succeeded."},
         "mendword.txt"},
        // What a killed run leaves: its work file, and the backup of a run before.
        {"mendword_after_a_killed_run",
         "mendword",
         {"memo.txt", "ALPHA"},
         {{"memo.txt", memo},
          {"mendword.txt", crlf("== memo.txt =====\nhalf a repa")},
          {"memo.bak", crlf("an older version\n")}},
         {{"memo.txt", "memo.bak"}},
         {"Backup Succeeded.", "Process succeeded."},
         "mendword.txt"},
        {"unpage",
         "unpage",
         {"memo.txt"},
         {{"memo.txt", crlf("text\n001:\n002:\n__page____\n__ab::rest\nend\n")}},
         {{"memo.txt", "memo.bak"}},
         {"Backup Succeeded."},
         "unpage.txt"},
        {"tocjoin",
         "tocjoin",
         {"memo.txt"},
         {{"memo.txt", crlf("text\nmore\n")}, {"contents.txt", crlf("~~Contents\nchapter\n~\n")}},
         {{"memo.txt", "memo.bak"}, {"contents.txt"}},
         // "ADD Contents Process Succeeded." reports the join, printed before
         // the backup step by design.
         {"Backup Succeeded."},
         "tocjoin.txt"},
        {"tocpull",
         "tocpull",
         {"memo.txt"},
         {{"memo.txt", crlf("~~Contents\nchapter\n~~~~\ntext\nmore\n")}},
         {{"memo.txt", "memo.bak"}},
         {"Backup Succeeded."},
         "tocpull.txt"},
        {"cleave",
         "cleave",
         {"memo.txt", "KW"},
         {{"memo.txt", crlf("a\nKW b\nK\nW c\n")}},
         {{"memo.txt"}},
         {"Process succeeded."}},
        {"rejoin",
         "rejoin",
         {"2"},
         {{"0.txt", crlf("== 0.txt =====\na\n")},
          {"1.txt", crlf("== 1.txt =====\nb\n")},
          {"2.txt", crlf("== 2.txt =====\nc\n")}},
         {{"0.txt"}, {"1.txt"}, {"2.txt"}},
         {}},
        {"gather",
         "gather",
         {},
         {{"A.TXT", crlf("first\n")},
          {"B.TXT", crlf("second\n")},
          {"sumtxt.txt", crlf("earlier\n")}},
         {{"A.TXT"}, {"B.TXT"}},
         {},
         "",
         {"sumtxt.txt"}},
        {"reviver",
         "reviver",
         {"notes.bak"},
         {{"notes.bak", crlf("kept text\n")}},
         {{"notes.bak", "output.txt"}},
         {"Process succeeded."}},
        {"datenote", "datenote", {}, {{"notes.txt", crlf("mine\n")}}, {{"notes.txt"}}, {}},
    };
    return table;
}

}  // namespace fault

#endif
