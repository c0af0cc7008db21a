// Failures as values, and the one place that shows them.
#ifndef TESSARET_REPORT_H
#define TESSARET_REPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dos {

// A step on a file that failed, for the one place that reports it.
struct Failure {
    enum class Step {
        none,
        create,
        read,
        write,
        remove,
        work_file,
        spell,       // a name the code page cannot spell
        spell_text,  // a keyword the same
        link,
        lock_wait,        // file: the directory (empty: the current one)
        lock_unreadable,  // the same
        lock_failed,      // the same: it did not open, or its lock could not be taken
        bad_name,         // a name a text cannot hold (a line end or a Ctrl-Z in it)
        self_backup,      // a name whose backup would be the file itself
        changed,          // a text that changed while the run read it
        lock_blocked,     // the same
        alias,            // a name the run chose; work: the file whose short name it is
        sync,             // a file or its name not put on the disk
        twin,             // a name a file must take; work: the file that holds it in other case
    };
    Step step = Step::none;
    std::string file;
    int error = 0;       // the system's error number, 0 where none applies
    std::string work{};  // work_file: the work file that file denotes; alias, twin: the other file
    // The platform's own code of the error, where it has one beside the
    // error number (Windows: the system's last error); 0 where none.
    std::uint32_t system = 0;

    explicit operator bool() const { return step != Step::none; }
};

// Takes what a run shows as it goes (the program hands in dos::say): the
// lines a step prints before it has a result, such as a lock's wait.
using Show = std::function<void(std::string_view)>;

// How long a run waits for a directory another run is using.
constexpr int lock_wait_seconds = 20;

// The line of a run that must wait for directory dir.
std::string waiting_message(const std::string& dir);
// The report of a failure: "Cannot create NAME.\n", ...
std::string message(const Failure& failure);
// Shows the failure's message, and on standard error the system's reason for
// it (see explain); the exit status of a run that ends on it.
int report(const Failure& failure);
// Where the failure has a system error: writes one line to standard error
// with the system's reason, in the platform's words, such as
// "mendword: memo.txt: Permission denied". Standard output is untouched.
void explain(const Failure& failure);
// The program's name, for explain; run_program gives it.
void name_program(std::string_view name);

// Writes text to standard output unchanged (no line end conversion).
void say(std::string_view text);

}  // namespace dos

#endif
