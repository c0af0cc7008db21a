// The file layer on POSIX: names are resolved case-blind before every call,
// since the file system tells letter case apart.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "dosio.h"
#include "dosio_sys.h"

namespace dos {

namespace {

// Does an entry of this exact name exist (without following a final link)?
bool entry_exists(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

int open_retrying(const std::string& name, int flags) {
    int fd;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int sync_and_close(int fd) {
    if (fd < 0) return -1;
    const int synced = sys::fsync(fd);
    const int closed = sys::close(fd);
    return synced == 0 && closed == 0 ? 0 : -1;
}

// Tries every upper/lower spelling of a part with few letters: cheaper than
// reading a large directory (numbered files such as 12.txt). Of several that
// exist, the smallest in byte order, as a directory scan would choose.
constexpr int max_spelled_letters = 4;

// The caller has found no entry spelled as part itself.
bool find_by_spelling(const std::string& dir, const std::string& part,
                      const std::vector<std::size_t>& letters, std::string& found) {
    const unsigned variants = 1u << letters.size();
    std::string spelled = part;
    bool any = false;
    for (unsigned mask = 0; mask < variants; ++mask) {
        for (std::size_t k = 0; k < letters.size(); ++k) {
            const char c = part[letters[k]];
            const char lower = static_cast<char>(c | 0x20);
            spelled[letters[k]] = (mask >> k) & 1u ? static_cast<char>(lower & ~0x20) : lower;
        }
        if (spelled != part && entry_exists(dir + spelled) && (!any || spelled < found)) {
            found = spelled;
            any = true;
        }
    }
    return any;
}

// The entry of dir that matches part ignoring case; the smallest in byte
// order when several do.
bool find_folded(const std::string& dir, const std::string& part, std::string& found) {
    const std::vector<std::size_t> letters = letter_offsets(part);
    if (letters.size() <= max_spelled_letters) return find_by_spelling(dir, part, letters, found);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        if (equal_fold(n, part) && (!any || n < found)) {
            found = std::string(n);
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

}  // namespace

// ---- what the platform-free part asks for ----

namespace sys {

int open_file(const std::string& name, Mode mode) {
    const int flags = mode == Mode::read    ? O_RDONLY
                      : mode == Mode::write ? O_WRONLY | O_CREAT | O_TRUNC
                                            : O_WRONLY | O_CREAT | O_APPEND;
    const int fd = open_retrying(resolve(name), flags);
    if (fd < 0 || mode != Mode::read) return fd;
    // A directory opens for reading on POSIX but is no text file.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

long read(int fd, char* p, std::size_t n) {
    long r;
    do {
        r = ::read(fd, p, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

long write(int fd, const char* p, std::size_t n) {
    long r;
    do {
        r = ::write(fd, p, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

int close(int fd) {
    return ::close(fd);
}

int fsync(int fd) {
    return ::fsync(fd);
}

bool is_separator(char c) {
    return c == '/';
}

std::size_t root_length(const std::string& name) {
    std::size_t i = 0;
    while (i < name.size() && name[i] == '/') ++i;
    return i;
}

bool stored_as_given(const std::string& name) {
    return entry_exists(name);
}

bool find_stored(const std::string& dir, const std::string& part, bool known_missing,
                 std::string& found) {
    if (!known_missing && entry_exists(dir + part)) {
        found = part;
        return true;
    }
    return find_folded(dir, part, found);
}

bool local_time(std::time_t t, std::tm& tm) {
    return ::localtime_r(&t, &tm) != nullptr;
}

void binary_stdout() {
    // POSIX streams convert nothing.
}

void open_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) break;
    }
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace sys

// ---- name operations ----

bool exists(const std::string& name) {
    return entry_exists(resolve(name));
}

bool is_regular(const std::string& name) {
    struct stat st;
    return ::stat(resolve(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(resolve(a).c_str(), &sa) == 0 && ::stat(resolve(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool remove_file(const std::string& name) {
    return ::unlink(resolve(name).c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
    const std::string target = resolve(to);
    if (entry_exists(target)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(resolve(from).c_str(), target.c_str()) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    return ::rename(resolve(from).c_str(), resolve(to).c_str()) == 0;
}

bool sync_file(const std::string& name) {
    return sync_and_close(open_retrying(resolve(name), O_RDONLY)) == 0;
}

bool sync_dir_of(const std::string& name) {
    const std::string path = resolve(name);
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return sync_and_close(open_retrying(dir, O_RDONLY | O_DIRECTORY)) == 0;
}

void copy_mode(const std::string& from, const std::string& to) {
    struct stat st;
    if (::stat(resolve(from).c_str(), &st) != 0) return;
    const std::string target = resolve(to);
    // Owner first: changing it may clear set-id bits that chmod then restores.
    if (::chown(target.c_str(), st.st_uid, st.st_gid) != 0) {
        // Not permitted for an ordinary user giving away a file: keep ours.
    }
    ::chmod(target.c_str(), st.st_mode & 07777);
}

bool list_dir(const std::string& dir, std::vector<DirEntry>& entries) {
    entries.clear();
    const std::string path = dir.empty() ? "." : resolve(dir);
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        struct stat st;
        const std::string full = path + "/" + std::string(n);
        const bool regular = ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        entries.push_back({std::string(n), regular});
    }
    ::closedir(d);
    return true;
}

}  // namespace dos

// ---- arguments and names shown: as they are ----

namespace dos::sys {

bool command_line(std::vector<std::string>&) {
    return false;
}

bool show_name(std::string_view name, std::string& shown) {
    shown.assign(name);
    return true;
}

std::string text_argument(std::string_view arg) {
    return std::string(arg);
}

}  // namespace dos::sys
