#include "program.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "dosio.h"
#include "dosio_sys.h"
#include "version.h"

namespace dos {

namespace {

// Shows the help or the version when the only argument asks for it; false
// when the command line is the program's own.
bool told_about_itself(int argc, char* argv[], const About& about) {
    if (argc != 2) return false;
    const std::string_view arg = argv[1];
    if (arg == "--help" || sys::is_help_switch(arg)) {
        say(about.help);
        return true;
    }
    if (arg == "--version") {
        say(std::string(about.name) + " (tessaret) " + TESSARET_VERSION + "\n");
        return true;
    }
    return false;
}

}  // namespace

int run_program(int argc, char* argv[], Work work, const About& about) {
    sys::open_standard_streams();
    int status;
    try {
        status = told_about_itself(argc, argv, about) ? 0 : work(argc, argv);
    } catch (const std::bad_alloc&) {
        say("Not enough memory.\n");
        status = 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = 1;
    return status;
}

}  // namespace dos
