// Test-only fault injection, loaded with LD_PRELOAD into a program under test.
//
// Counts the program's calls of open/open64/openat/openat64, read, write,
// close, rename/renameat/renameat2, link/linkat (by the name made),
// unlink/unlinkat, fsync/fdatasync,
// opendir and readdir/readdir64, and makes one of them fail or kills the
// process there. Only the program's own
// file work is counted: calls on a path relative to, or below, the working
// directory, and calls on a descriptor such a call opened. The dynamic loader
// and the C library reach the system without passing through these symbols,
// and the standard streams are not counted (they stay 0, 1 and 2).
//
// Environment:
//   TESSARET_FAULT_TRACE=FILE  appends one line per counted call, tab-separated:
//                              number, call, name(s), result, note ("fail ERRNO",
//                              "kill"). A name is relative to the working
//                              directory (one opened relative to a directory
//                              descriptor behind that directory's name); a file
//                              opened without a name is its directory's name
//                              followed by "/(unnamed)". And "-\tCALL\tfd N\t-\tstray" for a read,
//                              write, close or sync on a descriptor no counted
//                              open returned (a stream that failed to open).
//   TESSARET_FAULT_AT=N        the call to act on, counting from 1.
//   TESSARET_FAULT_MODE=once   the Nth call fails (default);
//                      from    the Nth and every later call fail (a disk gone bad);
//                      full    the Nth call and every later write fail (a full disk);
//                      kill    SIGKILL at the Nth call, before it is made;
//                      nomem   the Nth call is made, and the first operator new
//                              or malloc after it fails: memory has run out for
//                              it (as for one large request; smaller ones
//                              after it may be granted again);
//                      plant   before the Nth call is made, a file is put at
//                              TESSARET_FAULT_PLANT (relative to the working
//                              directory), holding "planted\r\n": another
//                              program that saves a file there meanwhile.
//                      pause   before the Nth call, creates the file
//                              TESSARET_FAULT_PAUSE and waits until it is
//                              gone, then makes the call: the test acts in
//                              the middle of the run.
//   TESSARET_FAULT_ERRNO=E     ENOSPC, EIO, EACCES, EROFS, EDQUOT, EMFILE or a
//                              number (default EIO).
//   TESSARET_FAULT_DENY_OPEN=NAME[:NAME...]
//                              every open of these names fails with EACCES (an
//                              unreadable file, also for root).
//   TESSARET_FAULT_PLANT=NAME  the file that mode plant puts in place.
//   TESSARET_FAULT_READONLY_DIR=1
//                              creating a file, rename and unlink in the working
//                              directory fail with EACCES (a read-only directory,
//                              also for root).
//   TESSARET_FAULT_ACCESS_LIST=E
//                              every fsetxattr of a file's access list fails
//                              with E (a file system that cannot store the
//                              list); not counted.
//   TESSARET_FAULT_ACCESS_READ=E
//                              every fgetxattr of a file's access list fails
//                              with E (one that cannot tell it); not counted.
//   TESSARET_FAULT_RECORD=FILE appends what the run does to the files below the
//                              working directory, enough to replay it (see
//                              tests/fault/crash.h): first one "init" line for
//                              each entry there, then one line per change, sync
//                              and line of standard output, in order. Not
//                              counted: recording changes no call's number.
//   TESSARET_FAULT_NOSYNC=NAME[:NAME...]
//                              fsync and fdatasync of a descriptor opened by
//                              one of these names succeed without syncing
//                              anything ("*": every one, and syncfs and sync
//                              too): a sync taken out of the program.
// The library takes itself out of LD_PRELOAD, so that programs the program
// starts are not counted.
//
// A preloaded library has no caller to hand state to: its settings and
// counters live in one file-local object.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int max_fd = 4096;
constexpr std::size_t name_len = 512;
constexpr int max_dirs = 16;  // directories open for listing at once

enum class Mode { once, from, full, kill, nomem, plant, pause };

struct Real {
    int (*open)(const char*, int, ...) = nullptr;
    int (*open64)(const char*, int, ...) = nullptr;
    int (*openat)(int, const char*, int, ...) = nullptr;
    int (*openat64)(int, const char*, int, ...) = nullptr;
    DIR* (*fdopendir)(int) = nullptr;
    ssize_t (*read)(int, void*, size_t) = nullptr;
    ssize_t (*write)(int, const void*, size_t) = nullptr;
    int (*close)(int) = nullptr;
    int (*rename)(const char*, const char*) = nullptr;
    int (*renameat)(int, const char*, int, const char*) = nullptr;
    int (*renameat2)(int, const char*, int, const char*, unsigned) = nullptr;
    int (*link)(const char*, const char*) = nullptr;
    int (*linkat)(int, const char*, int, const char*, int) = nullptr;
    int (*unlink)(const char*) = nullptr;
    int (*unlinkat)(int, const char*, int) = nullptr;
    int (*fsync)(int) = nullptr;
    int (*fdatasync)(int) = nullptr;
    DIR* (*opendir)(const char*) = nullptr;
    dirent* (*readdir)(DIR*) = nullptr;
    dirent64* (*readdir64)(DIR*) = nullptr;
    int (*closedir)(DIR*) = nullptr;
    int (*fsetxattr)(int, const char*, const void*, size_t, int) = nullptr;
    ssize_t (*fgetxattr)(int, const char*, void*, size_t) = nullptr;
    int (*ftruncate)(int, off_t) = nullptr;
    int (*ftruncate64)(int, off_t) = nullptr;
    int (*syncfs)(int) = nullptr;
    void (*sync)() = nullptr;
    size_t (*fwrite)(const void*, size_t, size_t, FILE*) = nullptr;
};

struct State {
    bool ready = false;
    long at = 0;
    Mode mode = Mode::once;
    int err = EIO;
    bool readonly_dir = false;
    int access_list_err = 0;
    int access_read_err = 0;
    bool out_of_memory = false;
    char deny[4096] = {};
    char plant[PATH_MAX] = {};
    char pause[PATH_MAX] = {};
    char nosync[4096] = {};
    int record = -1;
    long count = 0;
    int trace = -1;
    char cwd[PATH_MAX] = {};
    std::size_t cwd_len = 0;
    bool tracked[max_fd] = {};
    char names[max_fd][64] = {};
    DIR* dirs[max_dirs] = {};  // listings a counted opendir opened
    char dir_names[max_dirs][64] = {};
    Real real;
};

State state;

template <typename F>
void resolve_symbol(F& f, const char* name) {
    if (f == nullptr) f = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void resolve_all() {
    Real& r = state.real;
    resolve_symbol(r.open, "open");
    resolve_symbol(r.open64, "open64");
    resolve_symbol(r.openat, "openat");
    resolve_symbol(r.openat64, "openat64");
    resolve_symbol(r.fdopendir, "fdopendir");
    resolve_symbol(r.read, "read");
    resolve_symbol(r.write, "write");
    resolve_symbol(r.close, "close");
    resolve_symbol(r.rename, "rename");
    resolve_symbol(r.renameat, "renameat");
    resolve_symbol(r.renameat2, "renameat2");
    resolve_symbol(r.link, "link");
    resolve_symbol(r.linkat, "linkat");
    resolve_symbol(r.unlink, "unlink");
    resolve_symbol(r.unlinkat, "unlinkat");
    resolve_symbol(r.fsync, "fsync");
    resolve_symbol(r.fdatasync, "fdatasync");
    resolve_symbol(r.opendir, "opendir");
    resolve_symbol(r.readdir, "readdir");
    resolve_symbol(r.readdir64, "readdir64");
    resolve_symbol(r.closedir, "closedir");
    resolve_symbol(r.fsetxattr, "fsetxattr");
    resolve_symbol(r.fgetxattr, "fgetxattr");
    resolve_symbol(r.ftruncate, "ftruncate");
    resolve_symbol(r.ftruncate64, "ftruncate64");
    resolve_symbol(r.syncfs, "syncfs");
    resolve_symbol(r.sync, "sync");
    resolve_symbol(r.fwrite, "fwrite");
}

int errno_value(const char* s) {
    if (s == nullptr || *s == '\0') return EIO;
    if (std::strcmp(s, "ENOSPC") == 0) return ENOSPC;
    if (std::strcmp(s, "EIO") == 0) return EIO;
    if (std::strcmp(s, "EACCES") == 0) return EACCES;
    if (std::strcmp(s, "EROFS") == 0) return EROFS;
    if (std::strcmp(s, "EDQUOT") == 0) return EDQUOT;
    if (std::strcmp(s, "EMFILE") == 0) return EMFILE;
    const int n = std::atoi(s);
    return n > 0 ? n : EIO;
}

// ---- the record of what the run does to its files (TESSARET_FAULT_RECORD) ----

void record_raw(const char* p, std::size_t n) {
    while (n > 0) {
        const long w = ::syscall(SYS_write, state.record, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// One line of the record: head (tab-separated words), then, where given, a
// tab and the bytes of data in hex.
void record_line(const char* head, const void* data = nullptr, std::size_t n = 0) {
    if (state.record < 0) return;
    record_raw(head, std::strlen(head));
    if (data != nullptr) {
        static const char digits[] = "0123456789abcdef";
        const auto* bytes = static_cast<const unsigned char*>(data);
        char hex[4096];
        std::size_t k = 0;
        hex[k++] = '\t';
        for (std::size_t i = 0; i < n; ++i) {
            if (k + 2 > sizeof hex) {
                record_raw(hex, k);
                k = 0;
            }
            hex[k++] = digits[bytes[i] >> 4];
            hex[k++] = digits[bytes[i] & 15];
        }
        record_raw(hex, k);
    }
    record_raw("\n", 1);
}

using Ino = unsigned long long;

// The file open at fd: its number, and whether it is a regular file.
Ino ino_of(int fd, bool* regular = nullptr) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    if (regular != nullptr) *regular = S_ISREG(st.st_mode);
    return st.st_ino;
}

// The entry path names (relative to dirfd), a final link not followed.
Ino entry_ino(int dirfd, const char* path) {
    struct stat st;
    return ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_ino : 0;
}

// The directory that holds the entry path names (relative to dirfd).
Ino parent_ino(int dirfd, const char* path) {
    const char* slash = std::strrchr(path, '/');
    char dir[PATH_MAX];
    if (slash == nullptr)
        std::snprintf(dir, sizeof dir, ".");
    else if (slash == path)
        std::snprintf(dir, sizeof dir, "/");
    else
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
    struct stat st;
    return ::fstatat(dirfd, dir, &st, 0) == 0 ? st.st_ino : 0;
}

const char* base_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// "init PATH NUMBER KIND" for every entry below dir (rel: its path from the
// working directory, empty for that one), the listing itself uncounted.
void record_tree(const char* dir, const char* rel, int depth) {
    DIR* d = state.real.opendir(dir);
    if (d == nullptr) return;
    while (const dirent* e = state.real.readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        char path[PATH_MAX], shown[PATH_MAX];
        std::snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
        std::snprintf(shown, sizeof shown, "%s%s%s", rel, *rel != '\0' ? "/" : "", e->d_name);
        struct stat st;
        if (::lstat(path, &st) != 0) continue;
        const char kind = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
        char line[2 * PATH_MAX];
        std::snprintf(line, sizeof line, "init\t%s\t%llu\t%c", shown, static_cast<Ino>(st.st_ino),
                      kind);
        record_line(line);
        if (kind == 'd' && depth < 4) record_tree(path, shown, depth + 1);
    }
    state.real.closedir(d);
}

void start_record(const char* path) {
    state.record = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (state.record < 0) return;
    struct stat st;
    if (::stat(".", &st) != 0) return;
    char line[64];
    std::snprintf(line, sizeof line, "init\t.\t%llu\td", static_cast<Ino>(st.st_ino));
    record_line(line);
    record_tree(".", "", 0);
}

__attribute__((constructor)) void start() {
    resolve_all();
    const char* at = std::getenv("TESSARET_FAULT_AT");
    state.at = at != nullptr ? std::atol(at) : 0;
    const char* mode = std::getenv("TESSARET_FAULT_MODE");
    if (mode != nullptr && std::strcmp(mode, "from") == 0) state.mode = Mode::from;
    if (mode != nullptr && std::strcmp(mode, "full") == 0) state.mode = Mode::full;
    if (mode != nullptr && std::strcmp(mode, "kill") == 0) state.mode = Mode::kill;
    if (mode != nullptr && std::strcmp(mode, "nomem") == 0) state.mode = Mode::nomem;
    if (mode != nullptr && std::strcmp(mode, "plant") == 0) state.mode = Mode::plant;
    if (mode != nullptr && std::strcmp(mode, "pause") == 0) state.mode = Mode::pause;
    if (const char* pause = std::getenv("TESSARET_FAULT_PAUSE"))
        std::snprintf(state.pause, sizeof state.pause, "%s", pause);
    state.err = errno_value(std::getenv("TESSARET_FAULT_ERRNO"));
    const char* ro = std::getenv("TESSARET_FAULT_READONLY_DIR");
    state.readonly_dir = ro != nullptr && std::strcmp(ro, "1") == 0;
    if (const char* list = std::getenv("TESSARET_FAULT_ACCESS_LIST"))
        state.access_list_err = errno_value(list);
    if (const char* list = std::getenv("TESSARET_FAULT_ACCESS_READ"))
        state.access_read_err = errno_value(list);
    if (const char* deny = std::getenv("TESSARET_FAULT_DENY_OPEN"))
        std::snprintf(state.deny, sizeof state.deny, "%s", deny);
    if (const char* plant = std::getenv("TESSARET_FAULT_PLANT"))
        std::snprintf(state.plant, sizeof state.plant, "%s", plant);
    if (const char* nosync = std::getenv("TESSARET_FAULT_NOSYNC"))
        std::snprintf(state.nosync, sizeof state.nosync, "%s", nosync);
    if (const char* trace = std::getenv("TESSARET_FAULT_TRACE"))
        state.trace = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, trace,
                                                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (::getcwd(state.cwd, sizeof state.cwd) != nullptr) state.cwd_len = std::strlen(state.cwd);
    if (const char* record = std::getenv("TESSARET_FAULT_RECORD")) start_record(record);
    ::unsetenv("LD_PRELOAD");
    state.ready = true;
}

void emit(const char* line, std::size_t n) {
    if (state.trace >= 0) ::syscall(SYS_write, state.trace, line, n);
}

void log_call(long number, const char* call, const char* a, const char* b, long result,
              const char* note) {
    char line[2 * name_len + 128];
    char num[32];
    if (number > 0)
        std::snprintf(num, sizeof num, "%ld", number);
    else
        std::snprintf(num, sizeof num, "-");
    const int n =
        std::snprintf(line, sizeof line, "%s\t%s\t%.*s\t%.*s\t%ld\t%s\n", num, call,
                      static_cast<int>(name_len), a, static_cast<int>(name_len), b, result, note);
    if (n > 0) emit(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
}

bool inside(int dirfd, const char* path) {
    if (!state.ready || path == nullptr) return false;
    if (path[0] != '/')
        return dirfd == AT_FDCWD || (dirfd >= 0 && dirfd < max_fd && state.tracked[dirfd]);
    return state.cwd_len > 0 && std::strncmp(path, state.cwd, state.cwd_len) == 0 &&
           path[state.cwd_len] == '/';
}

bool tracked(int fd) {
    return state.ready && fd >= 0 && fd < max_fd && state.tracked[fd];
}

// A name as the program reaches it relative to the working directory: a
// path taken relative to a directory descriptor is shown behind that
// directory's name ("other/" and "memo.txt" give "other/memo.txt"; the
// directory itself, ".", gives its own name).
struct Joined {
    char path[name_len];
};
Joined joined(int dirfd, const char* path) {
    Joined j;
    const bool relative = path != nullptr && path[0] != '/' && dirfd != AT_FDCWD;
    const char* dir = relative && tracked(dirfd) ? state.names[dirfd] : "";
    if (std::strcmp(dir, ".") == 0 || std::strcmp(dir, "./") == 0) dir = "";
    const std::size_t n = std::strlen(dir);
    if (n == 0)
        std::snprintf(j.path, sizeof j.path, "%s", path != nullptr ? path : "");
    else if (std::strcmp(path, ".") == 0)
        std::snprintf(j.path, sizeof j.path, "%s", dir);
    else
        std::snprintf(j.path, sizeof j.path, "%s%s%s", dir, dir[n - 1] == '/' ? "" : "/", path);
    return j;
}

const char* fd_name(int fd) {
    return tracked(fd) ? state.names[fd] : "?";
}

// A call on an untracked descriptor other than the standard streams: the
// program used a stream that did not open.
void note_stray(const char* call, int fd) {
    if (!state.ready || (fd >= 0 && fd <= 2) || fd == state.trace) return;
    char what[32];
    std::snprintf(what, sizeof what, "fd %d", fd);
    log_call(0, call, what, "", -1, "stray");
}

// Puts the planted file in place, uncounted.
void plant_file() {
    if (state.plant[0] == '\0') return;
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, state.plant,
                                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0) return;
    static const char text[] = "planted\r\n";
    ::syscall(SYS_write, fd, text, sizeof text - 1);
    ::syscall(SYS_close, fd);
}

// Numbers a counted call and says what to do with it: 0 go on, else the errno
// to fail with. Kills the process in kill mode.
int decide(long& number, const char* call, const char* a, const char* b) {
    number = ++state.count;
    const bool later =
        number > state.at &&
        (state.mode == Mode::from || (state.mode == Mode::full && std::strcmp(call, "write") == 0));
    const bool hit = state.at > 0 && (number == state.at || later);
    if (!hit) return 0;
    if (state.mode == Mode::kill) {
        log_call(number, call, a, b, 0, "kill");
        ::syscall(SYS_kill, ::getpid(), SIGKILL);
        for (;;) ::pause();
    }
    if (state.mode == Mode::nomem) {
        state.out_of_memory = true;
        return 0;
    }
    if (state.mode == Mode::plant) {
        if (number == state.at) plant_file();
        return 0;
    }
    if (state.mode == Mode::pause) {
        const long fd = ::syscall(SYS_openat, AT_FDCWD, state.pause,
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::syscall(SYS_close, fd);
        const timespec tick{0, 1000000};
        struct stat st;
        while (::syscall(SYS_newfstatat, AT_FDCWD, state.pause, &st, 0) == 0)
            ::syscall(SYS_nanosleep, &tick, nullptr);
        return 0;
    }
    return state.err;
}

const char* fail_note(int e) {
    switch (e) {
        case ENOSPC:
            return "fail ENOSPC";
        case EIO:
            return "fail EIO";
        case EACCES:
            return "fail EACCES";
        case EROFS:
            return "fail EROFS";
        case EDQUOT:
            return "fail EDQUOT";
        default:
            return "fail errno";
    }
}

// Is path, or its last parts, one of the names of list (NAME[:NAME...])?
bool in_list(const char* list, const char* path) {
    if (list[0] == '\0') return false;
    const std::size_t plen = std::strlen(path);
    const char* p = list;
    while (*p != '\0') {
        const char* end = std::strchr(p, ':');
        const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (n > 0 && plen >= n && std::strncmp(path + plen - n, p, n) == 0 &&
            (plen == n || path[plen - n - 1] == '/'))
            return true;
        if (end == nullptr) break;
        p = end + 1;
    }
    return false;
}

bool denied(const char* path) {
    return in_list(state.deny, path);
}

bool missing(int dirfd, const char* path) {
    struct stat st;
    return ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) != 0;
}

const char* mode_text(int flags) {
    switch (flags & O_ACCMODE) {
        case O_RDONLY:
            return (flags & O_DIRECTORY) ? "dir" : "r";
        case O_WRONLY:
            return (flags & O_APPEND) ? "a" : "w";
        default:
            return "rw";
    }
}

// ---- what the record holds of each call ----

void record_open(int fd, int dirfd, const char* path, int flags, bool created) {
    if (state.record < 0) return;
    bool regular = false;
    const Ino ino = ino_of(fd, &regular);
    char line[PATH_MAX + 96];
    if ((flags & O_TMPFILE) == O_TMPFILE)
        std::snprintf(line, sizeof line, "tmpfile\t%llu", ino);
    else if (created)
        std::snprintf(line, sizeof line, "create\t%llu\t%s\t%llu", parent_ino(dirfd, path),
                      base_of(path), ino);
    else if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY && regular)
        std::snprintf(line, sizeof line, "trunc\t%llu\t0", ino);
    else
        return;
    record_line(line);
}

void record_write(int fd, const void* data, long n) {
    bool regular = false;
    if (state.record < 0 || n <= 0 || !tracked(fd)) return;
    const Ino ino = ino_of(fd, &regular);
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (!regular || end < n) return;
    char line[96];
    std::snprintf(line, sizeof line, "write\t%llu\t%lld", ino, static_cast<long long>(end - n));
    record_line(line, data, static_cast<std::size_t>(n));
}

void record_fd(const char* what, int fd, long long value = -1) {
    if (state.record < 0 || !tracked(fd)) return;
    char line[96];
    if (value >= 0)
        std::snprintf(line, sizeof line, "%s\t%llu\t%lld", what, ino_of(fd), value);
    else
        std::snprintf(line, sizeof line, "%s\t%llu", what, ino_of(fd));
    record_line(line);
}

// A new name, by a link or a rename (from, when given, the name it had).
void record_named(const char* what, int fromfd, const char* from, int tofd, const char* to,
                  unsigned flags) {
    if (state.record < 0 || !inside(tofd, to)) return;
    char line[2 * PATH_MAX + 128];
    if (from != nullptr)
        std::snprintf(line, sizeof line, "%s\t%llu\t%s\t%llu\t%s\t%u\t%llu", what,
                      parent_ino(fromfd, from), base_of(from), parent_ino(tofd, to), base_of(to),
                      flags, entry_ino(tofd, to));
    else
        std::snprintf(line, sizeof line, "%s\t%llu\t%s\t%llu", what, parent_ino(tofd, to),
                      base_of(to), entry_ino(tofd, to));
    record_line(line);
}

void record_unlinked(int dirfd, const char* path, Ino dir, Ino ino) {
    if (state.record < 0 || !inside(dirfd, path)) return;
    char line[PATH_MAX + 96];
    std::snprintf(line, sizeof line, "unlink\t%llu\t%s\t%llu", dir, base_of(path), ino);
    record_line(line);
}

// Is this sync one the run is to go without (TESSARET_FAULT_NOSYNC)?
bool sync_taken_out(int fd) {
    if (state.nosync[0] == '\0') return false;
    if (std::strcmp(state.nosync, "*") == 0) return true;
    return fd >= 0 && tracked(fd) && in_list(state.nosync, state.names[fd]);
}

template <typename Open>
int counted_open(const char* call, int dirfd, const char* given, int flags, mode_t mode,
                 Open real_open) {
    if (!inside(dirfd, given)) return real_open(dirfd, given, flags, mode);
    Joined name = joined(dirfd, given);
    // A file without a name goes by its directory's, marked so.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        const std::size_t n = std::strlen(name.path);
        const char* sep = n > 0 && name.path[n - 1] == '/' ? "" : "/";
        std::snprintf(name.path + n, sizeof name.path - n, "%s(unnamed)", sep);
    }
    const char* path = name.path;
    long number = 0;
    int e = decide(number, call, path, mode_text(flags));
    if (e == 0 && denied(path)) e = EACCES;
    if (e == 0 && state.readonly_dir && (flags & O_CREAT) && missing(dirfd, given)) e = EACCES;
    if (e != 0) {
        log_call(number, call, path, mode_text(flags), -1, fail_note(e));
        errno = e;
        return -1;
    }
    const bool creates = state.record >= 0 && (flags & O_CREAT) != 0 && missing(dirfd, given);
    const int fd = real_open(dirfd, given, flags, mode);
    const int saved = errno;
    if (fd >= 0) record_open(fd, dirfd, path, flags, creates);
    if (fd >= 0 && fd < max_fd) {
        state.tracked[fd] = true;
        const std::size_t n = std::min(std::strlen(path), sizeof state.names[fd] - 1);
        std::memcpy(state.names[fd], path, n);
        state.names[fd][n] = '\0';
    }
    log_call(number, call, path, mode_text(flags), fd, fd < 0 ? "error" : "");
    errno = saved;
    return fd;
}

mode_t mode_arg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(ap, unsigned))
               : 0;
}

template <typename Fd>
long counted_fd(const char* call, int fd, Fd real_call, bool closes) {
    if (!tracked(fd)) {
        note_stray(call, fd);
        return real_call();
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s", fd_name(fd));
    long number = 0;
    const int e = decide(number, call, name, "");
    if (e != 0) {
        // A failed close still releases the descriptor, as on Linux.
        if (closes) {
            real_call();
            state.tracked[fd] = false;
        }
        log_call(number, call, name, "", -1, fail_note(e));
        errno = e;
        return -1;
    }
    const long r = real_call();
    const int saved = errno;
    if (closes) state.tracked[fd] = false;
    log_call(number, call, name, "", r, r < 0 ? "error" : "");
    errno = saved;
    return r;
}

// A call on the names a and b, counted when the one at dirfd, where (a
// unless given), is the program's.
template <typename Path>
int counted_path(const char* call, int dirfd, const char* a, const char* b, Path real_call,
                 const char* where = nullptr) {
    if (!inside(dirfd, where != nullptr ? where : a)) return real_call();
    long number = 0;
    int e = decide(number, call, a, b);
    if (e == 0 && state.readonly_dir) e = EACCES;
    if (e != 0) {
        log_call(number, call, a, b, -1, fail_note(e));
        errno = e;
        return -1;
    }
    const int r = real_call();
    const int saved = errno;
    log_call(number, call, a, b, r, r < 0 ? "error" : "");
    errno = saved;
    return r;
}

// The slot that holds d; with nullptr, a free one.
int dir_slot(const DIR* d) {
    for (int i = 0; i < max_dirs; ++i)
        if (state.dirs[i] == d) return i;
    return -1;
}

// Keeps a listing that opened (d not null) under name, for the reads of it.
void keep_dir(DIR* d, const char* name) {
    const int slot = d != nullptr ? dir_slot(nullptr) : -1;
    if (slot < 0) return;
    state.dirs[slot] = d;
    std::snprintf(state.dir_names[slot], sizeof state.dir_names[slot], "%s", name);
}

// The next entry of a listing; a counted call where a counted opendir opened
// it. A failure is the end of the listing with errno set, as readdir gives it.
template <typename Entry, typename Next>
Entry* counted_readdir(DIR* d, Next real_next) {
    const int slot = d != nullptr ? dir_slot(d) : -1;
    if (!state.ready || slot < 0) return real_next();
    char name[64];
    std::snprintf(name, sizeof name, "%s", state.dir_names[slot]);
    long number = 0;
    const int e = decide(number, "readdir", name, "");
    if (e != 0) {
        log_call(number, "readdir", name, "", -1, fail_note(e));
        errno = e;
        return nullptr;
    }
    Entry* entry = real_next();
    const int saved = errno;
    log_call(number, "readdir", name, entry != nullptr ? entry->d_name : "", entry != nullptr, "");
    errno = saved;
    return entry;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    resolve_all();
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return counted_open(
        "open", AT_FDCWD, path, flags, mode,
        [](int, const char* p, int f, mode_t m) { return state.real.open(p, f, m); });
}

int open64(const char* path, int flags, ...) {
    resolve_all();
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return counted_open(
        "open", AT_FDCWD, path, flags, mode,
        [](int, const char* p, int f, mode_t m) { return state.real.open64(p, f, m); });
}

int openat(int dirfd, const char* path, int flags, ...) {
    resolve_all();
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return counted_open(
        "open", dirfd, path, flags, mode,
        [](int d, const char* p, int f, mode_t m) { return state.real.openat(d, p, f, m); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
    resolve_all();
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return counted_open(
        "open", dirfd, path, flags, mode,
        [](int d, const char* p, int f, mode_t m) { return state.real.openat64(d, p, f, m); });
}

ssize_t read(int fd, void* buf, size_t n) {
    resolve_all();
    return counted_fd(
        "read", fd, [&] { return static_cast<long>(state.real.read(fd, buf, n)); }, false);
}

ssize_t write(int fd, const void* buf, size_t n) {
    resolve_all();
    const long r = counted_fd(
        "write", fd, [&] { return static_cast<long>(state.real.write(fd, buf, n)); }, false);
    record_write(fd, buf, r);
    return r;
}

int close(int fd) {
    resolve_all();
    return static_cast<int>(counted_fd(
        "close", fd, [&] { return static_cast<long>(state.real.close(fd)); }, true));
}

int fsync(int fd) {
    resolve_all();
    const bool out = sync_taken_out(fd);
    const int r = static_cast<int>(counted_fd(
        "fsync", fd, [&] { return out ? 0L : static_cast<long>(state.real.fsync(fd)); }, false));
    if (r == 0 && !out) record_fd("fsync", fd);
    return r;
}

int fdatasync(int fd) {
    resolve_all();
    const bool out = sync_taken_out(fd);
    const int r = static_cast<int>(counted_fd(
        "fsync", fd, [&] { return out ? 0L : static_cast<long>(state.real.fdatasync(fd)); },
        false));
    if (r == 0 && !out) record_fd("fsync", fd);
    return r;
}

// Uncounted: a cut, and the syncs of everything.
int ftruncate(int fd, off_t length) {
    resolve_all();
    const int r = state.real.ftruncate(fd, length);
    if (r == 0) record_fd("trunc", fd, static_cast<long long>(length));
    return r;
}

int ftruncate64(int fd, off_t length) {
    resolve_all();
    const int r = state.real.ftruncate64(fd, length);
    if (r == 0) record_fd("trunc", fd, static_cast<long long>(length));
    return r;
}

int syncfs(int fd) {
    resolve_all();
    if (sync_taken_out(-1)) return 0;
    const int r = state.real.syncfs(fd);
    if (r == 0) record_line("sync");
    return r;
}

void sync() {
    resolve_all();
    if (sync_taken_out(-1)) return;
    state.real.sync();
    record_line("sync");
}

// What the program prints, in its place among its file calls.
size_t fwrite(const void* p, size_t size, size_t n, FILE* stream) {
    resolve_all();
    if (stream == stdout && state.record >= 0 && size * n > 0) record_line("out", p, size * n);
    return state.real.fwrite(p, size, n, stream);
}

int rename(const char* from, const char* to) {
    resolve_all();
    const int r =
        counted_path("rename", AT_FDCWD, from, to, [&] { return state.real.rename(from, to); });
    if (r == 0) record_named("rename", AT_FDCWD, from, AT_FDCWD, to, 0);
    return r;
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    resolve_all();
    if (!inside(fromfd, from)) return state.real.renameat(fromfd, from, tofd, to);
    const int r = counted_path("rename", AT_FDCWD, joined(fromfd, from).path, joined(tofd, to).path,
                               [&] { return state.real.renameat(fromfd, from, tofd, to); });
    if (r == 0) record_named("rename", fromfd, from, tofd, to, 0);
    return r;
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    resolve_all();
    if (!inside(fromfd, from)) return state.real.renameat2(fromfd, from, tofd, to, flags);
    const int r = counted_path("rename", AT_FDCWD, joined(fromfd, from).path, joined(tofd, to).path,
                               [&] { return state.real.renameat2(fromfd, from, tofd, to, flags); });
    if (r == 0) record_named("rename", fromfd, from, tofd, to, flags);
    return r;
}

int link(const char* from, const char* to) {
    resolve_all();
    const int r = counted_path(
        "link", AT_FDCWD, from, to, [&] { return state.real.link(from, to); }, to);
    if (r == 0) record_named("link", AT_FDCWD, nullptr, AT_FDCWD, to, 0);
    return r;
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
    resolve_all();
    if (!inside(tofd, to)) return state.real.linkat(fromfd, from, tofd, to, flags);
    const int r = counted_path(
        "link", AT_FDCWD, joined(fromfd, from).path, joined(tofd, to).path,
        [&] { return state.real.linkat(fromfd, from, tofd, to, flags); }, joined(tofd, to).path);
    if (r == 0) record_named("link", fromfd, nullptr, tofd, to, 0);
    return r;
}

int unlink(const char* path) {
    resolve_all();
    const Ino dir = state.record >= 0 ? parent_ino(AT_FDCWD, path) : 0;
    const Ino ino = state.record >= 0 ? entry_ino(AT_FDCWD, path) : 0;
    const int r =
        counted_path("unlink", AT_FDCWD, path, "", [&] { return state.real.unlink(path); });
    if (r == 0) record_unlinked(AT_FDCWD, path, dir, ino);
    return r;
}

int unlinkat(int dirfd, const char* path, int flags) {
    resolve_all();
    if (!inside(dirfd, path)) return state.real.unlinkat(dirfd, path, flags);
    const Ino dir = state.record >= 0 ? parent_ino(dirfd, path) : 0;
    const Ino ino = state.record >= 0 ? entry_ino(dirfd, path) : 0;
    const int r = counted_path("unlink", AT_FDCWD, joined(dirfd, path).path, "",
                               [&] { return state.real.unlinkat(dirfd, path, flags); });
    if (r == 0) record_unlinked(dirfd, path, dir, ino);
    return r;
}

DIR* opendir(const char* path) {
    resolve_all();
    if (!inside(AT_FDCWD, path)) return state.real.opendir(path);
    long number = 0;
    const int e = decide(number, "opendir", path, "dir");
    if (e != 0) {
        log_call(number, "opendir", path, "dir", -1, fail_note(e));
        errno = e;
        return nullptr;
    }
    DIR* d = state.real.opendir(path);
    const int saved = errno;
    keep_dir(d, path);
    log_call(number, "opendir", path, "dir", d != nullptr, d == nullptr ? "error" : "");
    errno = saved;
    return d;
}

DIR* fdopendir(int fd) {
    resolve_all();
    if (!tracked(fd)) return state.real.fdopendir(fd);
    char name[64];
    std::snprintf(name, sizeof name, "%s", fd_name(fd));
    long number = 0;
    const int e = decide(number, "opendir", name, "dir");
    if (e != 0) {
        log_call(number, "opendir", name, "dir", -1, fail_note(e));
        errno = e;
        return nullptr;
    }
    DIR* d = state.real.fdopendir(fd);
    const int saved = errno;
    keep_dir(d, name);
    // The listing owns the descriptor now; its close is the listing's.
    if (d != nullptr) state.tracked[fd] = false;
    log_call(number, "opendir", name, "dir", d != nullptr, d == nullptr ? "error" : "");
    errno = saved;
    return d;
}

dirent* readdir(DIR* d) {
    resolve_all();
    return counted_readdir<dirent>(d, [d] { return state.real.readdir(d); });
}

dirent64* readdir64(DIR* d) {
    resolve_all();
    return counted_readdir<dirent64>(d, [d] { return state.real.readdir64(d); });
}

int closedir(DIR* d) {
    resolve_all();
    const int slot = dir_slot(d);  // d is never null here
    if (slot >= 0) state.dirs[slot] = nullptr;
    return state.real.closedir(d);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
    resolve_all();
    if (state.access_list_err != 0 && std::strcmp(name, "system.posix_acl_access") == 0) {
        errno = state.access_list_err;
        return -1;
    }
    return state.real.fsetxattr(fd, name, value, size, flags);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
    resolve_all();
    if (state.access_read_err != 0 && std::strcmp(name, "system.posix_acl_access") == 0) {
        errno = state.access_read_err;
        return -1;
    }
    return state.real.fgetxattr(fd, name, value, size);
}

}  // extern "C"

// The allocation functions, so that memory can run out on cue: the first
// request after the call, of the program's operator new or of the C
// library's malloc (which the C library's own functions use, such as the
// one that opens a listing), fails. They take and give back through malloc
// and free, as the library's own do. Under the address sanitizer, whose
// runtime provides malloc too, only operator new fails.
extern "C" void* __libc_malloc(std::size_t n);
// The address sanitizer's malloc, where its runtime is loaded.
extern "C" void* __interceptor_malloc(std::size_t n) __attribute__((weak));

namespace {

void* allocate(std::size_t n) {
    if (state.out_of_memory) {
        state.out_of_memory = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n > 0 ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

extern "C" void* malloc(std::size_t n) {
    if (__interceptor_malloc != nullptr) return __interceptor_malloc(n);
    if (state.out_of_memory) {
        state.out_of_memory = false;
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(n);
}

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (state.out_of_memory) {
        state.out_of_memory = false;
        return nullptr;
    }
    return std::malloc(n > 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
