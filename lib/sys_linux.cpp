// The platform layer on Linux. The file system tells letter case apart: the
// layer above resolves every name before it comes here.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "sys.h"

namespace dos {

namespace {

// A directory open for listing, closed when it goes.
class Listing {
public:
    explicit Listing(const std::string& dir) : d_(::opendir(dir.c_str())) {}
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() {
        if (d_ != nullptr) ::closedir(d_);
    }
    explicit operator bool() const { return d_ != nullptr; }
    // The next entry; nullptr at the end or on an error (errno set).
    const dirent* next() const { return ::readdir(d_); }

private:
    DIR* d_;
};

// Does an entry of this exact name exist (without following a final link)?
bool entry_exists(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

int open_retrying(const std::string& name, int flags, unsigned permissions = 0) {
    int fd;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(permissions));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes fd and says ok, keeping the errno of what failed first.
bool close_with(int fd, bool ok) {
    const int saved = errno;
    const bool closed = sys::close(fd) == 0;
    if (!ok) errno = saved;
    return ok && closed;
}

bool copy_all(int from, int to) {
    std::vector<char> buf(64 * 1024);
    for (;;) {
        const long r = sys::read(from, buf.data(), buf.size());
        if (r <= 0) return r == 0;
        for (long done = 0; done < r;) {
            const long w = sys::write(to, buf.data() + done, static_cast<std::size_t>(r - done));
            if (w <= 0) return false;
            done += w;
        }
    }
}

bool to_id(const struct stat& st, FileId& id) {
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
    return true;
}

bool file_id(int fd, FileId& id) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && to_id(st, id);
}

// Opens path without waiting for a pipe or device, and keeps it only when
// it is a regular file.
int open_regular(const std::string& path, int flags, unsigned permissions, FileId& id) {
    const int fd = open_retrying(path, flags | O_NONBLOCK | O_NOCTTY, permissions);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && to_id(st, id)) return fd;
    close_with(fd, true);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
}

// A new file at path, created exclusively (so never through a link). What
// stands at the name first goes: a regular file, or for a work file anything
// but a directory; any other kind is refused and left alone.
int create_new(const std::string& path, unsigned permissions, bool work, FileId& id) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, permissions);
        if (fd >= 0) file_id(fd, id);
        if (fd >= 0 || errno != EEXIST) return fd;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode) || (!work && !S_ISREG(st.st_mode))) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Directories that cannot be put on the disk as such: their entries are
// written with the files.
bool unsyncable(int err) {
    return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP;
}

}  // namespace

namespace sys {

bool file_id(int fd, FileId& id) {
    return dos::file_id(fd, id);
}

int open_file(const std::string& path, Mode mode, unsigned permissions, FileId& id) {
    switch (mode) {
        case Mode::read:
            return open_regular(path, O_RDONLY, 0, id);
        case Mode::append:
            return open_regular(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, permissions, id);
        case Mode::write:
            return create_new(path, permissions, false, id);
        case Mode::work:
            return create_new(path, permissions, true, id);
    }
    return -1;
}

EntryInfo entry_info(const std::string& path, bool follow) {
    struct stat st;
    EntryInfo info;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return info;
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    to_id(st, info.id);
    info.mode = static_cast<unsigned>(st.st_mode) & 07777;
    return info;
}

std::string listed_name(const std::string& entry) {
    return entry;
}

bool list_dir(const std::string& dir, bool kinds, std::vector<DirEntry>& entries) {
    entries.clear();
    const std::string path = dir.empty() ? "." : dir;
    const Listing d(path);
    if (!d) return false;
    // A listing that fails part-way is no listing.
    for (;;) {
        errno = 0;
        const dirent* e = d.next();
        if (e == nullptr) break;
        const std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        entries.push_back(
            {std::string(n), kinds && entry_info(path + "/" + e->d_name, true).regular});
    }
    return errno == 0;
}

bool remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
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

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
    (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)length;
#endif
}

bool is_separator(char c) {
    return c == '/';
}

std::size_t root_length(const std::string& name) {
    std::size_t i = 0;
    while (i < name.size() && name[i] == '/') ++i;
    return i;
}

bool case_blind() {
    return false;
}

bool stored_spelling(const std::string&, std::string&) {
    return false;
}

bool entry_id(const std::string& path, FileId& id) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && to_id(st, id);
}

bool replace_unprotected(const std::string& from, const std::string& to) {
    return rename_exact(from, to, true);
}

bool rename_exact(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // No such rename on this file system: a second link, which never
    // replaces, then the first goes.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST || entry_exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool same_device(const std::string& file, const std::string& dir) {
    struct stat f, d;
    return ::lstat(file.c_str(), &f) == 0 && ::stat(dir.empty() ? "." : dir.c_str(), &d) == 0 &&
           f.st_dev == d.st_dev;
}

bool adopt_mode(const std::string& path, const FileId& written, const std::string& like) {
    const int fd = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st, model;
    FileId id;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !to_id(st, id) ||
        (written.known && id != written)) {
        errno = ESTALE;
        return close_with(fd, false);
    }
    bool ok = true;
    if (::stat(like.c_str(), &model) == 0) {
        // Owner first: changing it may clear set-id bits that chmod restores.
        if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
            // Not permitted for an ordinary user giving a file away: keep ours.
        }
        ok = ::fchmod(fd, model.st_mode & 07777) == 0;
    }
    // On the disk with the directory sync that follows the moves: the text
    // itself is there already.
    return close_with(fd, ok);
}

bool copy_into(const std::string& path, const std::string& dir, std::string& temp) {
    const int from = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (from < 0) return false;
    int to = -1;
    for (int n = 0; n < 100 && to < 0; ++n) {
        temp = dir + ".tessaret-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
        to = open_retrying(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, private_permissions);
        if (to < 0 && errno != EEXIST) break;
    }
    if (to < 0) {
        temp.clear();  // the name last tried is not this run's
        return close_with(from, false);
    }
    bool ok = copy_all(from, to) && sys::fsync(to) == 0;
    ok = close_with(to, ok);
    ok = close_with(from, ok);
    if (!ok) {
        ::unlink(temp.c_str());
        temp.clear();
    }
    return ok;
}

bool sync_directory(const std::string& dir) {
    const int fd = open_retrying(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = sys::fsync(fd) == 0 || unsyncable(errno);
    return close_with(fd, ok);
}

std::intptr_t open_directory(const std::string& dir, FileId& id) {
    const int fd = open_retrying(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) file_id(fd, id);
    return fd;
}

bool lock(std::intptr_t& handle) {
    int r;
    do {
        r = ::flock(static_cast<int>(handle), LOCK_EX);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

void release(std::intptr_t handle) {
    ::close(static_cast<int>(handle));
}

bool local_time(std::time_t t, std::tm& tm) {
    return ::localtime_r(&t, &tm) != nullptr;
}

void binary_stdout() {
    // POSIX streams convert nothing.
}

bool is_help_switch(std::string_view) {
    return false;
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

bool batch_name(std::string_view name, std::string& bytes) {
    return show_name(name, bytes);
}

bool text_argument(std::string_view arg, std::string& text) {
    text.assign(arg);
    return true;
}

}  // namespace dos::sys
