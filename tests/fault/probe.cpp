// Test-only program that makes known file calls, to check the fault
// injection library itself: it prints the result of each call.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void report(const char* what, long r) {
    std::printf("%s %ld %s\n", what, r, r < 0 ? std::strerror(errno) : "");
}

// Lists the working directory: the number of entries, or the error that
// ended the listing.
void list() {
    DIR* d = ::opendir(".");
    report("opendir", d != nullptr ? 0 : -1);
    if (d != nullptr) {
        long n = 0;
        errno = 0;
        while (::readdir(d) != nullptr) ++n;
        report("readdir", errno != 0 ? -1 : n);
        ::closedir(d);
    }
    DIR* outside = ::opendir("/");
    report("outside", outside != nullptr ? 0 : -1);
    if (outside != nullptr) ::closedir(outside);
}

// Gives b.txt a new text: "whole", written into a.txt, synced, moved onto
// b.txt and the directory synced; "inplace", b.txt emptied and written.
void replace(bool whole) {
    const int fd = ::open(whole ? "a.txt" : "b.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = ::write(fd, "new ", 4) == 4 && ::write(fd, "text", 4) == 4;
    ::fsync(fd);
    ::close(fd);
    if (whole) {
        ::rename("a.txt", "b.txt");
        const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
        ::fsync(dir);
        ::close(dir);
    }
    if (written) std::fwrite("replaced\n", 1, 9, stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && (std::strcmp(argv[1], "whole") == 0 || std::strcmp(argv[1], "inplace") == 0)) {
        replace(std::strcmp(argv[1], "whole") == 0);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "list") == 0) {
        list();
        return 0;
    }
    const bool stray = argc > 1 && std::strcmp(argv[1], "stray") == 0;
    if (stray) {
        const int bad = ::open("missing.txt", O_RDONLY);
        report("open", bad < 0 ? bad : 0);
        report("write", ::write(bad, "x", 1));
        report("write", ::write(9, "x", 1));
        return 0;
    }
    const int fd = ::open("a.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    report("open", fd < 0 ? fd : 0);
    report("write", ::write(fd, "text", 4));
    report("fsync", ::fsync(fd));
    report("close", ::close(fd));
    report("rename", ::rename("a.txt", "b.txt"));
    const int in = ::openat(AT_FDCWD, "b.txt", O_RDONLY);
    char buf[16];
    report("read", ::read(in, buf, sizeof buf));
    report("close", ::close(in));
    report("unlink", ::unlink("b.txt"));
    report("outside", ::open("/dev/null", O_RDONLY) >= 0 ? 0 : -1);
    return 0;
}
