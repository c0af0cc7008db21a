#include "program.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "dosio.h"
#include "dosio_sys.h"

namespace dos {

namespace {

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

int run_program(int argc, char* argv[], Work work) {
    sys::open_standard_streams();
    int status;
    try {
        status = run_on_arguments(argc, argv, work);
    } catch (const std::bad_alloc&) {
        say("Not enough memory.\n");
        status = 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = 1;
    return status;
}

}  // namespace dos
