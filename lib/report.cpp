/*
 * Words a Failure as one line for the user and writes text to standard output. The step picks the
 * sentence, and report passes it to say and supplies the exit status.
 */
#include "report.h"

#include <cstdio>

#include "naming.h"
#include "sys.h"

namespace dos {

std::string message(const Failure& failure) {
    using Step = Failure::Step;
    switch (failure.step) {
        case Step::none:
            break;
        case Step::create:
            return "Cannot create " + shown(failure.file) + ".\n";
        case Step::read:
            return "Cannot read " + shown(failure.file) + ".\n";
        case Step::write:
            return "Cannot write " + shown(failure.file) + ".\n";
        case Step::remove:
            return "Cannot remove " + shown(failure.file) + ".\n";
        case Step::work_file:
            return "Cannot use " + shown(failure.file) + ": it is the work file " +
                   shown(failure.work) + ".\n";
        case Step::spell:
            return "Cannot use " + shown(failure.file) +
                   ": the system's code page cannot spell its name.\n";
        // For this step the file field carries the keyword, not a file name.
        case Step::spell_text:
            return "Cannot use the keyword " + shown(failure.file) +
                   ": the system's code page cannot spell it.\n";
    }
    return "";
}

// Step::none prints nothing, yet the result is still 1.
int report(const Failure& failure) {
    say(message(failure));
    return 1;
}

// A failed write is not returned: it stays in the stream's error flag, which run_program tests
// before it settles the exit status.
void say(std::string_view text) {
    sys::binary_stdout();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace dos
