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
#include <ctime>

#include "platform/sys.h"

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

bool copy_all(int from, int to, std::vector<char>& buf) {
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
    id = {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          true,
          static_cast<std::uint32_t>(st.st_uid),
          static_cast<std::uint32_t>(st.st_gid),
          static_cast<unsigned>(st.st_mode) & 07777};
    return true;
}

bool descriptor_id(int fd, FileId& id) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && to_id(st, id);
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

int open_at(int dirfd, const std::string& name, int flags) {
    int fd;
    do {
        fd = ::openat(dirfd, name.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The target of the link open at linkfd (O_PATH), when the user running or
// the owner of the directory open at dirfd owns the link; false otherwise.
bool trusted_target(int dirfd, int linkfd, std::string& target) {
    struct stat link, dir;
    if (::fstat(linkfd, &link) != 0 || !S_ISLNK(link.st_mode) || ::fstat(dirfd, &dir) != 0)
        return false;
    if (link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) return false;
    std::vector<char> buf(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 2);
    const ssize_t n = ::readlinkat(linkfd, "", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return false;
    target.assign(buf.data(), static_cast<std::size_t>(n));
    return true;
}

// Opens path without waiting for a pipe or device, and keeps it only when
// it is a regular file.
int open_regular(const std::string& path, int flags, unsigned permissions, FileId& id) {
    return keep_regular(open_retrying(path, flags | O_NONBLOCK | O_NOCTTY, permissions), id);
}

// A new file at path, created exclusively (so never through a link). What
// stands at the name first goes: a regular file, or for a work file anything
// but a directory; any other kind is refused and left alone. A work file's
// identity is taken at once; another's only when asked for (TextFile::id).
int create_new(const std::string& path, unsigned permissions, bool work, FileId& id) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, permissions);
        if (fd >= 0 && work) descriptor_id(fd, id);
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

// A new file without a name in dir, open for writing, with at most
// permissions; it is gone when the run ends, unless linked to a name first.
// It is made only where the link can be made through /proc. -1 with errno
// set else; EOPNOTSUPP where the system or the file system has no such file.
int open_unnamed(const std::string& dir, unsigned permissions = private_permissions) {
#ifdef O_TMPFILE
    const int fd = open_retrying(dir.empty() ? "." : dir, O_TMPFILE | O_WRONLY, permissions);
    if (fd < 0) {
        // A system without such files takes the flag for a directory's.
        if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
        return -1;
    }
    struct stat st, shown;
    if (::fstat(fd, &st) == 0 && ::stat(proc_name(fd).path, &shown) == 0 &&
        st.st_dev == shown.st_dev && st.st_ino == shown.st_ino)
        return fd;
    close_with(fd, true);
#else
    (void)dir, (void)permissions;
#endif
    errno = EOPNOTSUPP;
    return -1;
}

// A new private file in dir under a name of this run's own; -1 with errno
// set when none can be made, name then empty.
int create_named_copy(const std::string& dir, std::string& name) {
    for (int n = 0; n < 100; ++n) {
        name = sys::copy_name(dir, static_cast<unsigned long>(::getpid()), n);
        const int fd =
            open_retrying(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, private_permissions);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name.clear();  // the name last tried is not this run's
    return -1;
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
    // On the disk with the directory sync that follows the moves: the text
    // itself is there already.
    return ::fchmod(fd, mode) == 0;
}

// Directories that cannot be put on the disk as such: their entries are
// written with the files.
bool unsyncable(int err) {
    return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP;
}

}  // namespace

namespace sys {

bool file_id(int fd, FileId& id) {
    return descriptor_id(fd, id);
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

int open_chosen(const std::string& dir, const std::string& base, FileId& id) {
    const int dirfd = open_retrying(dir.empty() ? "." : dir, O_PATH | O_DIRECTORY);
    if (dirfd < 0) return -1;
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    int fd = open_at(dirfd, base, flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        // A link: followed only as its owner is, and to the target it held
        // when that owner was learned.
        const int linkfd = open_at(dirfd, base, O_PATH | O_NOFOLLOW);
        std::string target;
        const bool trusted = linkfd >= 0 && trusted_target(dirfd, linkfd, target);
        if (linkfd >= 0) close_with(linkfd, false);
        if (trusted) {
            fd = open_at(dirfd, target, flags);
        } else {
            errno = ELOOP;
            fd = -1;
        }
    }
    close_with(dirfd, fd >= 0);
    return keep_regular(fd, id);
}

EntryInfo entry_info(const std::string& path, bool follow) {
    struct stat st;
    EntryInfo info;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return info;
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    to_id(st, info.id);
    return info;
}

std::uint32_t new_file_group(const std::string& dir) {
    struct stat st;
    // A set-group-ID directory gives its own group to what is made in it.
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0)
        return static_cast<std::uint32_t>(st.st_gid);
    return static_cast<std::uint32_t>(::getegid());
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

bool adopt_mode(const std::string& path, const FileId& written, const FileId& like,
                bool& group_dropped) {
    group_dropped = false;
    const int fd = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    return close_with(fd, adopt_mode_at(fd, written, like, group_dropped));
}

bool copy_into(const std::string& path, const std::string& dir, Copy& copy) {
    std::vector<char> buf(64 * 1024);  // before there is a copy to leave
    const int from = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (from < 0) return false;
    // Without a name the copy cannot outlive a run killed while it copies.
    // The copy is the caller's from the moment it is made.
    int to = open_unnamed(dir);
    if (to < 0 && errno == EOPNOTSUPP) to = create_named_copy(dir, copy.name);
    if (to < 0) return close_with(from, false);
    if (copy.name.empty()) copy.handle = to;
    bool ok = descriptor_id(to, copy.id) && copy_all(from, to, buf) && sys::fsync(to) == 0;
    ok = close_with(from, ok);
    if (!copy.name.empty()) ok = close_with(to, ok);
    if (!ok) {
        const int saved = errno;
        drop_copy(copy);
        errno = saved;
    }
    return ok;
}

bool adopt_copy_mode(const Copy& copy, const FileId& like, bool& group_dropped) {
    if (copy.handle < 0) return adopt_mode(copy.name, copy.id, like, group_dropped);
    return adopt_mode_at(static_cast<int>(copy.handle), copy.id, like, group_dropped);
}

bool place_copy(Copy& copy, const std::string& to) {
    if (copy.handle < 0) {
        if (!rename_exact(copy.name, to, false)) return false;
        copy.name.clear();
        return true;
    }
    // A link never replaces an entry: the name free or the step fails.
    const int fd = static_cast<int>(copy.handle);
    return ::linkat(AT_FDCWD, proc_name(fd).path, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool drop_copy(Copy& copy) {
    bool closed = true;
    if (copy.handle >= 0) closed = sys::close(static_cast<int>(copy.handle)) == 0;
    if (!copy.name.empty()) ::unlink(copy.name.c_str());
    copy = {};
    return closed;
}

bool process_alive(unsigned long pid) {
    // 0 and what kill takes for a group are no run's number.
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::uint32_t user_id() {
    return static_cast<std::uint32_t>(::geteuid());
}

bool sync_directory(const std::string& dir) {
    const int fd = open_retrying(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = sys::fsync(fd) == 0 || unsyncable(errno);
    return close_with(fd, ok);
}

int create_hidden(const std::string& dir, unsigned permissions, bool unnamed, int& n,
                  std::string& name) {
    name.clear();
    if (unnamed) {
        const int fd = open_unnamed(dir, permissions);
        if (fd >= 0 || errno != EOPNOTSUPP) return fd;
    }
    for (const int last = n + 100; n < last;) {
        name = copy_name(dir, static_cast<unsigned long>(::getpid()), n++);
        const int fd = open_retrying(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, permissions);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name.clear();  // the name last tried is not this run's
    return -1;
}

bool name_unnamed(int fd, const std::string& to) {
    return ::linkat(AT_FDCWD, proc_name(fd).path, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool name_hidden(int fd, const std::string& dir, int& n, std::string& name) {
    for (const int last = n + 100; n < last;) {
        name = copy_name(dir, static_cast<unsigned long>(::getpid()), n++);
        if (name_unnamed(fd, name)) return true;
        if (errno != EEXIST) break;
    }
    name.clear();
    return false;
}

bool replaceable(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    errno = EINVAL;
    return S_ISREG(st.st_mode);
}

bool place_file(const std::string& from, const std::string& to) {
    if (!replaceable(to)) {
        if (errno == 0 || errno == EEXIST) errno = EINVAL;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool can_sync_file_system() {
    return true;
}

bool sync_file_system(const std::string& dir) {
    const int fd = open_retrying(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    return close_with(fd, ::syncfs(fd) == 0);
}

std::intptr_t open_directory(const std::string& dir, FileId& id) {
    const int fd = open_retrying(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) descriptor_id(fd, id);
    return fd;
}

LockState try_lock(std::intptr_t& handle) {
    int r;
    do {
        r = ::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return LockState::held;
    return errno == EWOULDBLOCK ? LockState::busy : LockState::none;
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
