// What every program does around its own work: the one main of the suite.
#ifndef TESSARET_PROGRAM_H
#define TESSARET_PROGRAM_H

#include <string_view>

namespace dos {

// A program's own work on its command line; its result is the exit status.
using Work = int (*)(int argc, char* argv[]);

// What a program tells of itself: its name, and what --help shows.
struct About {
    std::string_view name;
    std::string_view help;
};

// Runs work as the program's main. Descriptors 0 to 2 are first opened on
// the null device where they are closed, so that no file the program opens
// takes their place. "--help" or "--version" as the only argument ("/?" too
// on Windows) shows about.help or the name and the suite's version instead
// of the work, and touches no file. A run that runs out of memory ends with
// a message and status 1 (whatever its objects hold is released on the way).
// A run whose report could not be written whole (standard output full or
// broken) ends with status 1 after its work.
int run_program(int argc, char* argv[], Work work, const About& about);

}  // namespace dos

#endif
