#include "files/program.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "files/report.h"
#include "platform/sys.h"
#include "version.h"

namespace dos {

namespace {

// What --version shows after the program's name: the suite and its version,
// the copyright, the licence.
constexpr const char* version_lines =
    " (tessaret) " TESSARET_VERSION "\n" TESSARET_COPYRIGHT "\n" TESSARET_LICENCE "\n";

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
        say(std::string(about.name) + version_lines);
        return true;
    }
    return false;
}

// Runs work on the arguments as the layer holds names: the system's own form
// where it gives one (Windows: UTF-8 from the wide command line), else argv.
int run_on_arguments(int argc, char* argv[], Work work) {
    std::vector<std::string> args;
    if (!sys::command_line(args)) return work(argc, argv);
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return work(static_cast<int>(args.size()), pointers.data());
}

}  // namespace

int run_program(int argc, char* argv[], Work work, const About& about) {
    sys::open_standard_streams();
    name_program(about.name);
    int status;
    try {
        status = told_about_itself(argc, argv, about) ? 0 : run_on_arguments(argc, argv, work);
    } catch (const std::bad_alloc&) {
        say("Not enough memory.\n");
        status = 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = 1;
    return status;
}

}  // namespace dos
