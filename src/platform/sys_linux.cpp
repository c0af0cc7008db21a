// The platform layer on Linux. The file system tells letter case apart: the
// layer above resolves every name before it comes here.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <tuple>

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

// ---- access lists: the attribute that holds a file's list ----
// Its value: a version number (2), then one entry after another, each a tag,
// the permission bits and an id (for the tags that name one), little-endian
// in 4, 2, 2 and 4 bytes.

constexpr const char* access_attribute = "system.posix_acl_access";
constexpr std::uint32_t access_version = 2;
constexpr std::size_t access_head = 4, access_entry = 8;
constexpr std::uint32_t no_id = 0xffffffff;

using Kind = AccessEntry::Kind;

// The tag of each kind, in the order the system wants the entries.
constexpr std::pair<Kind, std::uint16_t> access_tags[] = {
    {Kind::owner, 0x01}, {Kind::user, 0x02}, {Kind::owning_group, 0x04},
    {Kind::group, 0x08}, {Kind::mask, 0x10}, {Kind::others, 0x20},
};

std::uint32_t get_le(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put_le(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

bool named(Kind k) {
    return k == Kind::user || k == Kind::group;
}

// The entries of an attribute's value; false for a value not of that form.
bool decode_access(const unsigned char* p, std::size_t n, std::vector<AccessEntry>& entries) {
    entries.clear();
    if (n < access_head || (n - access_head) % access_entry != 0 || get_le(p, 4) != access_version)
        return false;
    for (std::size_t at = access_head; at < n; at += access_entry) {
        const std::uint32_t tag = get_le(p + at, 2);
        const auto* kind = std::find_if(std::begin(access_tags), std::end(access_tags),
                                        [tag](const auto& t) { return t.second == tag; });
        if (kind == std::end(access_tags)) return false;
        entries.push_back({kind->first, get_le(p + at + 2, 2) & 07, get_le(p + at + 4, 4)});
    }
    return true;
}

std::vector<unsigned char> encode_access(const std::vector<AccessEntry>& entries) {
    std::vector<std::tuple<std::uint16_t, std::uint32_t, unsigned>> sorted;
    for (const AccessEntry& e : entries) {
        const auto* kind = std::find_if(std::begin(access_tags), std::end(access_tags),
                                        [&e](const auto& t) { return t.first == e.kind; });
        sorted.emplace_back(kind->second, named(e.kind) ? e.id : no_id, e.perm & 07);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<unsigned char> value;
    put_le(value, access_version, 4);
    for (const auto& [tag, id, perm] : sorted) {
        put_le(value, tag, 2);
        put_le(value, perm, 2);
        put_le(value, id, 4);
    }
    return value;
}

// The file system keeps no access lists.
bool no_lists(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP;
}

// The access list of the file open at fd, or else of the file at path
// (links followed), into id. A list of the three entries that the
// permission bits hold is none.
void read_access(int fd, const char* path, FileId& id) {
    id.access.clear();
    id.access_unknown = false;
    std::vector<unsigned char> value(access_head + 16 * access_entry);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto get = [&](void* buf, std::size_t size) {
            return fd >= 0 ? ::fgetxattr(fd, access_attribute, buf, size)
                           : ::getxattr(path, access_attribute, buf, size);
        };
        const ssize_t n = get(value.data(), value.size());
        if (n >= 0) {
            if (!decode_access(value.data(), static_cast<std::size_t>(n), id.access)) break;
            if (std::none_of(id.access.begin(), id.access.end(), [](const AccessEntry& e) {
                    return named(e.kind) || e.kind == Kind::mask;
                }))
                id.access.clear();
            return;
        }
        if (errno == ENODATA || no_lists(errno)) return;
        if (errno != ERANGE) break;
        // Grown since it was asked for: ask its size again.
        const ssize_t size = get(nullptr, 0);
        if (size < 0) break;
        value.resize(static_cast<std::size_t>(size) + access_entry);
    }
    id.access.clear();
    id.access_unknown = true;
}

// The entries that stand for permission bits alone.
std::vector<AccessEntry> bits_entries(unsigned bits) {
    return {{Kind::owner, (bits >> 6) & 07, 0},
            {Kind::owning_group, (bits >> 3) & 07, 0},
            {Kind::others, bits & 07, 0}};
}

// The permission bits of a list of those three alone; false for another.
bool bits_of(const std::vector<AccessEntry>& entries, mode_t& bits) {
    bits = 0;
    for (const AccessEntry& e : entries) {
        if (e.kind == Kind::owner) bits |= (e.perm & 07) << 6;
        if (e.kind == Kind::owning_group) bits |= (e.perm & 07) << 3;
        if (e.kind == Kind::others) bits |= e.perm & 07;
        if (named(e.kind) || e.kind == Kind::mask) return false;
    }
    return true;
}

// Sets the permission bits of fd, its set-id and sticky bits kept.
bool change_bits(int fd, mode_t bits) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && ::fchmod(fd, (st.st_mode & 07000) | bits) == 0;
}

// Gives a file just made, readable by its owner alone, no list beyond that,
// whatever its directory handed down. Were that to fail, the list's mask
// (from the bits the file was made with) grants no one else anything.
void drop_inherited(int fd) {
    FileId now;
    read_access(fd, nullptr, now);
    if (now.access.empty() && !now.access_unknown) return;  // none handed down
    struct stat st;
    if (::fstat(fd, &st) == 0) (void)sys::set_access(fd, bits_entries(st.st_mode & S_IRWXU));
}

// What the directory itself is.
bool dir_stat(const Dir& dir, struct stat& st) {
    return dir.handle < 0 ? ::stat(".", &st) == 0 : ::fstat(at(dir), &st) == 0;
}

// Keeps fd only when it is a regular file; its identity in id.
int keep_regular(int fd, FileId& id) {
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && to_id(st, id)) {
        read_access(fd, nullptr, id);
        return fd;
    }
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
        if (fd >= 0 && mode != sys::Mode::write) {
            // A work file or a file of the run's own: no list of the
            // directory's.
            drop_inherited(fd);
            descriptor_id(fd, id);
        }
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
// group, permission bits and access list of like (see sys::adopt_mode).
bool adopt_mode_at(int fd, const FileId& written, const FileId& like, bool& group_dropped,
                   bool& access_dropped) {
    group_dropped = access_dropped = false;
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
    std::vector<AccessEntry> list = like.access;
    if (!group_kept) {
        // With a list the group bits are its mask, which the users and
        // groups it names keep: the owning group's own entry goes.
        const auto owning = std::find_if(list.begin(), list.end(), [](const AccessEntry& e) {
            return e.kind == Kind::owning_group;
        });
        const mode_t group_bits = owning != list.end() ? owning->perm : (mode & S_IRWXG);
        group_dropped = group_bits != 0 || (mode & S_ISGID) != 0;
        if (owning != list.end())
            owning->perm = 0;
        else
            mode &= static_cast<mode_t>(~S_IRWXG);
        mode &= static_cast<mode_t>(~S_ISGID);
    }
    // Where like's list is unknown (and so empty here), the file is left to
    // its owner.
    const mode_t owner_only = mode & static_cast<mode_t>(~(S_IRWXG | S_IRWXO | S_ISGID));
    if (like.access_unknown) {
        access_dropped = (mode & (S_IRWXG | S_IRWXO)) != 0;
        mode = owner_only;
    }
    // On the disk with the directory sync that follows the moves: the text
    // itself is there already. The list first: the bits then give the mask
    // it already has, and never widen the list the file was made with.
    if (!list.empty() && !sys::set_access(fd, list)) {
        access_dropped = true;
        mode = owner_only;
        list.clear();
    }
    if (::fchmod(fd, mode) != 0) return false;
    // No list may stay beside the bits alone.
    if (!list.empty()) return true;
    FileId now;
    read_access(fd, nullptr, now);
    return (now.access.empty() && !now.access_unknown) || sys::set_access(fd, bits_entries(mode));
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
    if (!descriptor_id(fd, id)) return false;
    read_access(fd, nullptr, id);
    return true;
}

bool file_state(int fd, FileId& id) {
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

int open_chosen(const Dir& dir, const std::string& base, FileId& id, bool& linked) {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    const int dirfd = at(dir);
    int fd = open_retrying(dirfd, base, flags | O_NOFOLLOW);
    linked = fd < 0 && errno == ELOOP;
    if (linked) {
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

int open_unnamed(const Dir& dir, unsigned permissions) {
#ifdef O_TMPFILE
    const int fd = open_retrying(at(dir), ".", O_TMPFILE | O_WRONLY, permissions);
    if (fd < 0) {
        // A system without such files takes the flag for a directory's.
        if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
        return -1;
    }
    // Made only where it can take a name through /proc.
    struct stat st, shown;
    if (::fstat(fd, &st) == 0 && ::stat(proc_name(fd).path, &shown) == 0 &&
        st.st_dev == shown.st_dev && st.st_ino == shown.st_ino) {
        drop_inherited(fd);
        return fd;
    }
    close_with(fd, true);
#else
    (void)dir, (void)permissions;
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

bool place_file(const Dir& from_dir, const std::string& from, const Dir& to_dir,
                const std::string& to) {
    // A free name is taken in the one call that finds it free.
    if (::renameat2(at(from_dir), from.c_str(), at(to_dir), to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    struct stat st;
    if (::fstatat(at(to_dir), to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return ::renameat(at(from_dir), from.c_str(), at(to_dir), to.c_str()) == 0;
}

bool can_sync_file_system() {
    return true;
}

bool sync_file_system(const Dir& dir) {
    int fd = at(dir);
    if (dir.handle < 0) fd = open_retrying(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = ::syncfs(fd) == 0;
    return dir.handle < 0 ? close_with(fd, ok) : ok;
}

// An open file never keeps it from moving here: only the directory's
// permission counts.
bool opens_block_moves() {
    return false;
}

bool hold_for_move(const Dir& dir, const std::string& base, std::intptr_t& hold, FileId& id) {
    hold = -1;
    const EntryInfo info = entry_info(dir, base, false);
    if (!info.exists) {
        errno = ENOENT;
        return false;
    }
    id = info.id;
    return true;
}

bool move_held(std::intptr_t, const Dir& from_dir, const std::string& from, const Dir& to_dir,
               const std::string& to) {
    return rename_exact(from_dir, from, to_dir, to, false);
}

void let_go(std::intptr_t) {}

// A rename takes its names exactly: a twin is never in its way.
bool case_twin(const Dir&, const std::string&, std::string&) {
    return false;
}

bool remove_aside(const Dir& dir, const std::string& base) {
    return remove(dir, base);
}

bool adopt_mode(int fd, const FileId& written, const FileId& like, bool& group_dropped,
                bool& access_dropped) {
    return adopt_mode_at(fd, written, like, group_dropped, access_dropped);
}

bool adopt_mode(const Dir& dir, const std::string& base, const FileId& written, const FileId& like,
                bool& group_dropped, bool& access_dropped) {
    group_dropped = access_dropped = false;
    const int fd = open_retrying(at(dir), base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    return close_with(fd, adopt_mode_at(fd, written, like, group_dropped, access_dropped));
}

bool set_access(int fd, const std::vector<AccessEntry>& entries) {
    mode_t bits = 0;
    const bool bits_alone = bits_of(entries, bits);
    if (bits_alone) {
        // A file without a list takes bits as bits.
        FileId now;
        read_access(fd, nullptr, now);
        if (now.access.empty() && !now.access_unknown) return change_bits(fd, bits);
    }
    const std::vector<unsigned char> value = encode_access(entries);
    if (::fsetxattr(fd, access_attribute, value.data(), value.size(), 0) == 0) return true;
    const int err = errno;
    if (bits_alone && (no_lists(err) || (bits & (S_IRWXG | S_IRWXO)) == 0))
        return change_bits(fd, bits);
    errno = err;
    return false;
}

unsigned creation_mask() {
    // The programs run on one thread: no file is made between the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(mask) & 0777;
}

bool in_group(std::uint32_t user, std::uint32_t group_id) {
    const gid_t gid = static_cast<gid_t>(group_id);
    if (user == static_cast<std::uint32_t>(::geteuid())) {
        if (::getegid() == gid) return true;
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
        return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
    }
    std::vector<char> buf(16 * 1024);
    passwd pw{};
    passwd* user_found = nullptr;
    int r;
    while ((r = ::getpwuid_r(static_cast<uid_t>(user), &pw, buf.data(), buf.size(), &user_found)) ==
               ERANGE &&
           buf.size() < (1u << 24))
        buf.resize(buf.size() * 2);
    if (r != 0 || user_found == nullptr) return false;
    if (pw.pw_gid == gid) return true;
    const std::string name = pw.pw_name;
    struct group gr {};
    struct group* group_found = nullptr;
    while ((r = ::getgrgid_r(gid, &gr, buf.data(), buf.size(), &group_found)) == ERANGE &&
           buf.size() < (1u << 24))
        buf.resize(buf.size() * 2);
    if (r != 0 || group_found == nullptr) return false;
    for (char** member = gr.gr_mem; *member != nullptr; ++member)
        if (name == *member) return true;
    return false;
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
