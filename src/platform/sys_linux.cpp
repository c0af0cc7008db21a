// The platform layer on Linux. The file system tells letter case apart: the
// layer above resolves every name before it comes here.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/sys.h"

namespace dos {

namespace {

// The descriptor that calls on dir's entries are relative to.
int at(const Dir& dir) {
    return dir.handle < 0 ? AT_FDCWD : static_cast<int>(dir.handle);
}

int open_retrying(int dirfd, const std::string& name, int flags, unsigned permissions = 0) {
    int fd;
    do {
        fd = ::openat(dirfd, name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(permissions));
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

bool to_id(const struct stat& st, FileId& id) {
    id = {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          true,
          static_cast<std::uint32_t>(st.st_uid),
          static_cast<std::uint32_t>(st.st_gid),
          static_cast<unsigned>(st.st_mode) & 07777};
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

bool descriptor_id(int fd, FileId& id) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && to_id(st, id);
}

// What the directory itself is.
bool dir_stat(const Dir& dir, struct stat& st) {
    return dir.handle < 0 ? ::stat(".", &st) == 0 : ::fstat(at(dir), &st) == 0;
}

// Keeps fd only when it is a regular file; its identity in id.
int keep_regular(int fd, FileId& id) {
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && to_id(st, id)) return fd;
    close_with(fd, true);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
}

// The target of the link open at linkfd (O_PATH), when the user running or
// the owner of dir owns the link; false otherwise.
bool trusted_target(const Dir& dir, int linkfd, std::string& target) {
    struct stat link, d;
    if (::fstat(linkfd, &link) != 0 || !S_ISLNK(link.st_mode) || !dir_stat(dir, d)) return false;
    if (link.st_uid != ::geteuid() && link.st_uid != d.st_uid) return false;
    std::vector<char> buf(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 2);
    const ssize_t n = ::readlinkat(linkfd, "", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return false;
    target.assign(buf.data(), static_cast<std::size_t>(n));
    return true;
}

// Opens base without waiting for a pipe or device, and keeps it only when it
// is a regular file.
int open_regular(const Dir& dir, const std::string& base, int flags, unsigned permissions,
                 FileId& id) {
    return keep_regular(open_retrying(at(dir), base, flags | O_NONBLOCK | O_NOCTTY, permissions),
                        id);
}

// A new file at base, created exclusively (so never through a link). What
// stands at the name first goes, as mode says: for write a regular file, for
// work anything but a directory, for fresh nothing. Any other kind is refused
// and left alone. The identity of a work or fresh file is taken at once;
// another's only when asked for (TextFile::id).
int create_new(const Dir& dir, const std::string& base, unsigned permissions, sys::Mode mode,
               FileId& id) {
    const int dirfd = at(dir);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd =
            open_retrying(dirfd, base, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, permissions);
        if (fd >= 0 && mode != sys::Mode::write) descriptor_id(fd, id);
        if (fd >= 0 || errno != EEXIST || mode == sys::Mode::fresh) return fd;
        struct stat st;
        if (::fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
        if (S_ISDIR(st.st_mode) || (mode == sys::Mode::write && !S_ISREG(st.st_mode))) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        if (::unlinkat(dirfd, base.c_str(), 0) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The name under which /proc shows the file open at fd; made without
// memory of its own, as it is wanted between the moves of the backup step.
struct ProcName {
    char path[32];
};
ProcName proc_name(int fd) {
    ProcName name;
    std::snprintf(name.path, sizeof name.path, "/proc/self/fd/%d", fd);
    return name;
}

// Gives the file open at fd, when it is still the file written, the owner,
// group and permission bits of like (see sys::adopt_mode).
bool adopt_mode_at(int fd, const FileId& written, const FileId& like, bool& group_dropped) {
    group_dropped = false;
    struct stat st;
    FileId id;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !to_id(st, id) ||
        (written.known && id != written)) {
        errno = ESTALE;
        return false;
    }
    if (!like.known) return true;
    // Owner and group first: changing them may clear set-id bits that chmod
    // restores. Only root gives a file away; the group goes on its own, to
    // one the user is a member of. A file left in another group than like's
    // grants that group nothing.
    const gid_t gid = static_cast<gid_t>(like.group);
    bool group_kept = st.st_gid == gid;
    if (::fchown(fd, static_cast<uid_t>(like.owner), gid) == 0 ||
        (!group_kept && ::fchown(fd, static_cast<uid_t>(-1), gid) == 0))
        group_kept = true;
    mode_t mode = static_cast<mode_t>(like.mode & 07777);
    if (!group_kept) {
        group_dropped = (mode & (S_IRWXG | S_ISGID)) != 0;
        mode &= static_cast<mode_t>(~(S_IRWXG | S_ISGID));
    }
    return ::fchmod(fd, mode) == 0;
}

// Directories that cannot be put on the disk as such: their entries are
// written with the files.
bool unsyncable(int err) {
    return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP;
}

// A directory open for listing, closed when it goes.
class Listing {
public:
    explicit Listing(int fd) : d_(fd < 0 ? nullptr : ::fdopendir(fd)) {
        if (d_ == nullptr && fd >= 0) close_with(fd, false);
    }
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

// Is the entry e of the directory at dirfd a regular file, links followed?
// The listing tells most kinds itself.
bool listed_regular(int dirfd, const dirent& e) {
#ifdef _DIRENT_HAVE_D_TYPE
    if (e.d_type == DT_REG) return true;
    if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return false;
#endif
    struct stat st;
    return ::fstatat(dirfd, e.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

namespace sys {

bool open_dir(const std::string& path, Dir& dir, FileId& id) {
    const int fd = open_retrying(AT_FDCWD, path.empty() ? "." : path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    descriptor_id(fd, id);
    dir.handle = fd;
    dir.path = path;
    if (!dir.path.empty() && dir.path.back() != '/') dir.path += '/';
    return true;
}

void close_dir(Dir& dir) {
    if (dir.handle >= 0) ::close(static_cast<int>(dir.handle));
    dir = {};
}

bool file_id(int fd, FileId& id) {
    return descriptor_id(fd, id);
}

int open_file(const Dir& dir, const std::string& base, Mode mode, unsigned permissions,
              FileId& id) {
    switch (mode) {
        case Mode::read:
            return open_regular(dir, base, O_RDONLY, 0, id);
        case Mode::append:
            return open_regular(dir, base, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, permissions,
                                id);
        case Mode::write:
        case Mode::work:
        case Mode::fresh:
            return create_new(dir, base, permissions, mode, id);
    }
    return -1;
}

int open_chosen(const Dir& dir, const std::string& base, FileId& id) {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    const int dirfd = at(dir);
    int fd = open_retrying(dirfd, base, flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        // A link: followed only as its owner is, and to the target it held
        // when that owner was learned.
        const int linkfd = open_retrying(dirfd, base, O_PATH | O_NOFOLLOW);
        std::string target;
        const bool trusted = linkfd >= 0 && trusted_target(dir, linkfd, target);
        if (linkfd >= 0) close_with(linkfd, false);
        if (trusted) {
            fd = open_retrying(dirfd, target, flags);
        } else {
            errno = ELOOP;
            fd = -1;
        }
    }
    return keep_regular(fd, id);
}

int open_unnamed(const Dir& dir) {
#ifdef O_TMPFILE
    const int fd = open_retrying(at(dir), ".", O_TMPFILE | O_WRONLY, private_permissions);
    if (fd < 0) {
        // A system without such files takes the flag for a directory's.
        if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
        return -1;
    }
    // Made only where it can take a name through /proc.
    struct stat st, shown;
    if (::fstat(fd, &st) == 0 && ::stat(proc_name(fd).path, &shown) == 0 &&
        st.st_dev == shown.st_dev && st.st_ino == shown.st_ino)
        return fd;
    close_with(fd, true);
#else
    (void)dir;
#endif
    errno = EOPNOTSUPP;
    return -1;
}

bool link_unnamed(int fd, const Dir& dir, const std::string& base) {
    // A link never replaces an entry: the name free or the step fails.
    return ::linkat(AT_FDCWD, proc_name(fd).path, at(dir), base.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

EntryInfo entry_info(const Dir& dir, const std::string& base, bool follow) {
    struct stat st;
    EntryInfo info;
    if (::fstatat(at(dir), base.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return info;
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    to_id(st, info.id);
    return info;
}

std::uint32_t new_file_group(const Dir& dir) {
    struct stat st;
    // A set-group-ID directory gives its own group to what is made in it.
    if (dir_stat(dir, st) && (st.st_mode & S_ISGID) != 0)
        return static_cast<std::uint32_t>(st.st_gid);
    return static_cast<std::uint32_t>(::getegid());
}

std::string listed_name(const Dir&, const std::string& entry) {
    return entry;
}

bool list_dir(const Dir& dir, bool kinds, std::vector<DirEntry>& entries) {
    entries.clear();
    const int dirfd = at(dir);
    const Listing d(open_retrying(dirfd, ".", O_RDONLY | O_DIRECTORY));
    // A listing the C library has no memory for is the run's want of memory.
    if (!d && errno == ENOMEM) throw std::bad_alloc();
    if (!d) return false;
    // A listing that fails part-way is no listing.
    for (;;) {
        errno = 0;
        const dirent* e = d.next();
        if (e == nullptr) break;
        const std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        entries.push_back({std::string(n), kinds && listed_regular(dirfd, *e)});
    }
    return errno == 0;
}

bool sync_directory(const Dir& dir) {
    int fd = at(dir);
    if (dir.handle < 0) fd = open_retrying(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = sys::fsync(fd) == 0 || unsyncable(errno);
    return dir.handle < 0 ? close_with(fd, ok) : ok;
}

bool remove(const Dir& dir, const std::string& base) {
    return ::unlinkat(at(dir), base.c_str(), 0) == 0;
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

bool file_length(int fd, std::uint64_t& length) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool cut_to(int fd, std::uint64_t length) {
    int r;
    do {
        r = ::ftruncate(fd, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    return r == 0;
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

bool stored_spelling(const Dir&, const std::string&, std::string&) {
    return false;
}

bool alias_holder(const Dir&, const std::string&, std::string&) {
    return false;  // no aliases
}

bool rename_exact(const Dir& from_dir, const std::string& from, const Dir& to_dir,
                  const std::string& to, bool replace) {
    const int fd = at(from_dir), td = at(to_dir);
    if (replace) return ::renameat(fd, from.c_str(), td, to.c_str()) == 0;
    if (::renameat2(fd, from.c_str(), td, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // No such rename on this file system: a second link, which never
    // replaces, then the first goes.
    if (::linkat(fd, from.c_str(), td, to.c_str(), 0) == 0)
        return ::unlinkat(fd, from.c_str(), 0) == 0;
    struct stat st;
    if (errno == EEXIST || ::fstatat(td, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fd, from.c_str(), td, to.c_str()) == 0;
}

bool replace_unprotected(const Dir& from_dir, const std::string& from, const Dir& to_dir,
                         const std::string& to) {
    return rename_exact(from_dir, from, to_dir, to, true);
}

bool adopt_mode(int fd, const FileId& written, const FileId& like, bool& group_dropped) {
    return adopt_mode_at(fd, written, like, group_dropped);
}

bool adopt_mode(const Dir& dir, const std::string& base, const FileId& written, const FileId& like,
                bool& group_dropped) {
    group_dropped = false;
    const int fd = open_retrying(at(dir), base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    return close_with(fd, adopt_mode_at(fd, written, like, group_dropped));
}

bool give_permissions(int fd, unsigned mode) {
    // The mask is read by setting it: set back at once.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return ::fchmod(fd, static_cast<mode_t>(mode & 0777) & ~mask) == 0;
}

LockState try_lock(const Dir& dir, std::intptr_t& lock) {
    const int fd = at(dir);
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        lock = fd;  // the directory's own descriptor: it ends with it
        return LockState::held;
    }
    return errno == EWOULDBLOCK ? LockState::busy : LockState::none;
}

void unlock(std::intptr_t) {
    // The lock ends with the directory's descriptor, which its folder closes.
}

std::uint32_t last_error() {
    return 0;  // errno says it all
}

std::string reason(int error, std::uint32_t) {
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

bool process_alive(unsigned long pid) {
    // 0 and what kill takes for a group are no run's number.
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::uint32_t user_id() {
    return static_cast<std::uint32_t>(::geteuid());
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
    // Every report is written out as it is made: no buffer to size.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit then fails with EFBIG and is reported
    // as any failed write.
    ::signal(SIGXFSZ, SIG_IGN);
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
