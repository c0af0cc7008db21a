// peak: runs a command and writes its wall time in seconds and its peak
// resident memory in KiB to a file, leaving the command's own output alone.
//
//   peak RESULT-FILE COMMAND [ARGUMENT...]
//
// The exit status is the command's. The peak memory is that of the command
// alone, as wait4() reports it for the child (which starts as a copy of this
// small process, so the figure has a floor of about this program's size).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fputs("usage: peak RESULT-FILE COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 2;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 2;
    std::fprintf(out, "%.6f %ld\n", seconds, usage.ru_maxrss);
    if (std::fclose(out) != 0) return 2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
