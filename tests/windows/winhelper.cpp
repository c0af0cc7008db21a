// winhelper: another process for the tests of the Windows build.
//
//   winhelper none FILE RELEASE   holds FILE open for reading, shared with no one
//   winhelper read FILE RELEASE   holds FILE open for reading, shared for reading
//                                 only (as editors, indexers and scanners do)
//   winhelper grab FILE RELEASE   waits for FILE to be there, then holds it open
//                                 for reading, shared for reading and writing
//                                 only: it takes a file that another process is
//                                 writing, which cannot move until it lets go
//   winhelper lock DIR RELEASE    holds an event under the name of DIR's lock
//   winhelper short FILE          prints the short (8.3) name the file system
//                                 made for FILE's last part, if any
//
// A holder prints "held" once it holds (grab: "waiting" first, once it
// looks for FILE), then waits until a file RELEASE exists, two minutes at
// most, and ends with status 0; status 1 when it cannot hold.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Handle {
    HANDLE h;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool ok() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
};

HANDLE open_shared(const char* file, DWORD share) {
    return CreateFileA(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool released(const char* release) {
    return GetFileAttributesA(release) != INVALID_FILE_ATTRIBUTES;
}

// FILE as soon as it opens, until RELEASE is there.
HANDLE grab(const char* file, const char* release) {
    if (std::fputs("waiting\n", stdout) < 0 || std::fflush(stdout) != 0) return nullptr;
    const ULONGLONG until = GetTickCount64() + 120000;
    while (!released(release) && GetTickCount64() < until) {
        const HANDLE h = open_shared(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (h != INVALID_HANDLE_VALUE) return h;
        Sleep(1);
    }
    return nullptr;
}

// The name the programs give the lock of dir: the session's, after the
// directory's volume and file index.
HANDLE lock_name_event(const char* dir) {
    const Handle d{CreateFileA(dir, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION info;
    if (!d.ok() || GetFileInformationByHandle(d.h, &info) == 0) return nullptr;
    const unsigned long long index =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    const std::string name = "Local\\tessaret-dir-" + std::to_string(info.dwVolumeSerialNumber) +
                             "-" + std::to_string(index);
    return CreateEventA(nullptr, TRUE, FALSE, name.c_str());
}

// The last part of file's short name, where it differs from the long one.
int print_short_name(const char* file) {
    char out[MAX_PATH];
    const DWORD n = GetShortPathNameA(file, out, sizeof out);
    if (n == 0 || n >= sizeof out) return 1;
    const char* name = std::strrchr(out, '\\');
    name = name != nullptr ? name + 1 : out;
    const char* given = std::strrchr(file, '\\');
    const char* slash = std::strrchr(file, '/');
    if (given == nullptr || (slash != nullptr && slash > given)) given = slash;
    given = given != nullptr ? given + 1 : file;
    if (std::strcmp(name, given) != 0 && std::puts(name) < 0) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "short") == 0) return print_short_name(argv[2]);
    if (argc != 4) {
        std::fputs("usage: winhelper none|read|grab|lock FILE RELEASE, or short FILE\n", stderr);
        return 2;
    }
    const std::string how = argv[1];
    const Handle held{how == "none"   ? open_shared(argv[2], 0)
                      : how == "read" ? open_shared(argv[2], FILE_SHARE_READ)
                      : how == "grab" ? grab(argv[2], argv[3])
                      : how == "lock" ? lock_name_event(argv[2])
                                      : nullptr};
    if (!held.ok()) {
        std::fprintf(stderr, "winhelper: cannot hold %s (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    if (std::fputs("held\n", stdout) < 0 || std::fflush(stdout) != 0) return 1;
    for (int i = 0; i < 6000; ++i) {
        if (released(argv[3])) return 0;
        Sleep(20);
    }
    return 0;
}
