// reviver: give a backup file the name output.txt in the current directory.
#include <string>

#include "files/dir_lock.h"
#include "files/files.h"
#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "help.h"

namespace {

const std::string output = "output.txt";

// True, with a message, when the argument is output.txt itself in any
// spelling or through a link: the move would only lose it.
bool names_output(const std::string& filename) {
    if (!dos::equal_fold(filename, output) && !dos::same_file(filename, output)) return false;
    dos::say(dos::shown(filename) + " is output.txt itself; nothing changed.\n");
    return true;
}

}  // namespace

static int work(int argc, char* argv[]) {
    // 1. Exactly one argument.
    if (argc != 2) {
        dos::say("Usage: reviver filename.bak.\n");
        return 1;
    }
    const std::string filename = argv[1];
    if (const dos::Failure f = dos::check_name(filename)) return dos::report(f);
    dos::DirLocks locks;
    if (const dos::Failure f = dos::lock_directories({output, filename}, locks, dos::say))
        return dos::report(f);

    // 2, 3. The named file must open, under a name that can be shown.
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    // One that is there but does not open (in use, a directory) is no
    // missing one.
    dos::TextFile read_fp;
    if (!read_fp.open(filename, "r")) {
        if (!read_fp.absent()) return dos::report(read_fp.unread(filename));
        dos::say("No exists " + dos::shown(filename) + ".\n");
        return 1;
    }
    read_fp.close();
    if (names_output(filename)) return 1;
    if (const dos::Failure f = dos::check_own_name(output)) return dos::report(f);

    // 4 to 6. One rename replaces any previous output.txt, so that a move that
    // fails leaves both files as they were; the move is told once it is done.
    if (!dos::replace_file(filename, output)) {
        dos::say("Cannot move " + dos::shown(filename) + " to output.txt: nothing changed.\n");
        return 1;
    }
    dos::say(dos::shown(filename) + " changed to output.txt.\n");
    if (!dos::sync_dir_of(output)) {
        dos::say("Cannot put " + output + " on the disk.\n");
        return 1;
    }

    // 7.
    dos::say("Process succeeded.\n");
    return 0;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::reviver);
}
