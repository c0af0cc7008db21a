/*
 * Turns a Failure into the words a user reads. report drives it: message picks the sentence for
 * the failed step, say puts it on standard output, explain adds the system's reason on standard
 * error, and the result is the exit status 1. The name that opens the standard error line is
 * shared state, so name_program has to run before the first explain for the line to carry the
 * program's own name.
 */
#include "files/report.h"

#include <cstdio>

#include "files/naming.h"
#include "platform/sys.h"

namespace dos {

namespace {

// A name with every byte that would end its line or the text shown as "?".
std::string named(std::string name) {
    // The exchange is byte for byte, so the length stays: "a", LF, "b" becomes "a?b".
    for (char& c : name)
        if (c == '\r' || c == '\n' || c == '\x1a') c = '?';
    return name;
}

std::string directory_named(const std::string& dir) {
    return dir.empty() ? "the current directory" : "the directory " + shown(dir);
}

}  // namespace

std::string waiting_message(const std::string& dir) {
    return "Waiting for " + directory_named(dir) + ", which another run is using.\n";
}

std::string message(const Failure& failure) {
    using Step = Failure::Step;
    // There is no default case: a step added to the enum without a case here falls out of the
    // switch and gives an empty message, as Step::none does.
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
        case Step::link:
            return "Cannot use " + shown(failure.file) + ": it is a link of another user.\n";
        case Step::lock_wait:
            return "Gave up waiting for " + directory_named(failure.file) + " after " +
                   std::to_string(lock_wait_seconds) + " seconds; nothing changed.\n";
        case Step::lock_unreadable:
            return "Cannot lock " + directory_named(failure.file) +
                   ": it cannot be read; nothing changed.\n";
        case Step::lock_failed:
            return "Cannot lock " + directory_named(failure.file) + "; nothing changed.\n";
        case Step::bad_name:
            // named runs before shown, so shown gets a name from which the offending bytes are
            // already gone.
            return "Cannot use the name " + shown(named(failure.file)) +
                   ": it holds a line end or a Ctrl-Z.\n";
        case Step::self_backup:
            return "Cannot Back up " + shown(failure.file) + " onto itself.\n";
        case Step::changed:
            return shown(failure.file) + " changed while it was read; nothing changed.\n";
        case Step::lock_blocked:
            return "Cannot lock " + directory_named(failure.file) +
                   ": something else holds the name of its lock; nothing changed.\n";
        case Step::alias:
            return "Cannot use " + shown(failure.file) +
                   ": it is the short name of another file, " + shown(failure.work) + ".\n";
        case Step::twin:
            return "Cannot use " + shown(failure.file) + ": another file, " + shown(failure.work) +
                   ", differs from it only in letter case.\n";
        case Step::spell:
            return "Cannot use " + shown(failure.file) +
                   ": the system's code page cannot spell its name.\n";
        case Step::spell_text:
            return "Cannot use the keyword " + shown(failure.file) +
                   ": the system's code page cannot spell it.\n";
        case Step::sync:
            return "Cannot put " + shown(failure.file) + " on the disk.\n";
    }
    return "";
}

namespace {

// The program's name for the lines on standard error: a view of the
// program's own constant, given once by its main.
std::string_view program_name = "tessaret";

}  // namespace

void name_program(std::string_view name) {
    // Only the view is kept, so the characters behind name must outlive the last call of explain.
    program_name = name;
}

void explain(const Failure& failure) {
    // With both numbers 0 the system reported no error, so there is no reason to add to the
    // message.
    if (failure.error == 0 && failure.system == 0) return;
    const std::string reason = sys::reason(failure.error, failure.system);
    if (reason.empty()) return;
    // The line is built whole and handed over in one call. An empty file name stands for the
    // current directory and is shown as ".".
    const std::string line =
        std::string(program_name) + ": " +
        (failure.file.empty() ? std::string(".") : shown(named(failure.file))) + ": " + reason +
        "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int report(const Failure& failure) {
    // say flushes standard output before explain writes, so the message comes ahead of its reason
    // where both streams go to one terminal.
    say(message(failure));
    explain(failure);
    return 1;
}

void say(std::string_view text) {
    // Binary mode has to be set before the write, or Windows would turn each LF into CR LF. An
    // empty text still sets the mode and flushes.
    sys::binary_stdout();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace dos
