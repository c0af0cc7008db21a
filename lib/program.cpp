#include "program.h"

#include <cstdio>
#include <new>

#include "dosio.h"
#include "dosio_sys.h"

namespace dos {

int run_program(int argc, char* argv[], Work work) {
    sys::open_standard_streams();
    int status;
    try {
        status = work(argc, argv);
    } catch (const std::bad_alloc&) {
        say("Not enough memory.\n");
        status = 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = 1;
    return status;
}

}  // namespace dos
