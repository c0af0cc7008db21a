#include "files/report.h"

#include <cstdio>

#include "files/naming.h"
#include "platform/sys.h"

namespace dos {

namespace {

std::string directory_named(const std::string& dir) {
    return dir.empty() ? "the current directory" : "the directory " + shown(dir);
}

}  // namespace

std::string waiting_message(const std::string& dir) {
    return "Waiting for " + directory_named(dir) + ", which another run is using.\n";
}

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
        case Step::link:
            return "Cannot use " + shown(failure.file) + ": it is a link of another user.\n";
        case Step::lock_wait:
            return "Gave up waiting for " + directory_named(failure.file) + " after " +
                   std::to_string(lock_wait_seconds) + " seconds; nothing changed.\n";
        case Step::lock_unreadable:
            return "Cannot lock " + directory_named(failure.file) +
                   ": it cannot be read; nothing changed.\n";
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

int report(const Failure& failure) {
    say(message(failure));
    return 1;
}

void say(std::string_view text) {
    sys::binary_stdout();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace dos
