// Failures as values, and the one place that shows them.
#ifndef TESSARET_REPORT_H
#define TESSARET_REPORT_H

#include <string>
#include <string_view>

namespace dos {

// A step on a file that failed, for the one place that reports it.
struct Failure {
    // spell: a name, spell_text: a keyword that the code page cannot spell
    enum class Step { none, create, read, write, remove, work_file, spell, spell_text };
    Step step = Step::none;
    std::string file;
    int error = 0;       // the system's error number, 0 where none applies
    std::string work{};  // work_file: the work file that file denotes

    explicit operator bool() const { return step != Step::none; }
};

// The report of a failure: "Cannot create NAME.\n", ...
std::string message(const Failure& failure);
// Shows the failure's message; the exit status of a run that ends on it.
int report(const Failure& failure);

// Writes text to standard output unchanged (no line end conversion).
void say(std::string_view text);

}  // namespace dos

#endif
