// Failures as values, and the one place that shows them.
#ifndef TESSARET_REPORT_H
#define TESSARET_REPORT_H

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
        sync,             // a file or its name not put on the disk
    };
    Step step = Step::none;
    std::string file;
    int error = 0;       // the system's error number, 0 where none applies
    std::string work{};  // work_file: the work file that file denotes

    explicit operator bool() const { return step != Step::none; }
};

// How long a run waits for a directory another run is using.
constexpr int lock_wait_seconds = 20;

// The line of a run that must wait for directory dir.
std::string waiting_message(const std::string& dir);
// The report of a failure: "Cannot create NAME.\n", ...
std::string message(const Failure& failure);
// Shows the failure's message; the exit status of a run that ends on it.
int report(const Failure& failure);

// Writes text to standard output unchanged (no line end conversion).
void say(std::string_view text);

}  // namespace dos

#endif
