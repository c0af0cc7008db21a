#include "dosio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dos {

namespace {

constexpr std::size_t block_size = 64 * 1024;
constexpr char ctrl_z = 26;

#ifdef _WIN32
int sys_open(const std::string& name, int flags) {
    return ::_open(name.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long sys_read(int fd, char* p, std::size_t n) {
    return ::_read(fd, p, static_cast<unsigned>(n));
}
long sys_write(int fd, const char* p, std::size_t n) {
    return ::_write(fd, p, static_cast<unsigned>(n));
}
int sys_close(int fd) {
    return ::_close(fd);
}
int sys_fsync(int fd) {
    return ::_commit(fd);
}
constexpr int flag_read = _O_RDONLY;
constexpr int flag_write = _O_WRONLY | _O_CREAT | _O_TRUNC;
constexpr int flag_append = _O_WRONLY | _O_CREAT | _O_APPEND;
#else
int sys_open(const std::string& name, int flags) {
    int fd;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
long sys_read(int fd, char* p, std::size_t n) {
    long r;
    do {
        r = ::read(fd, p, n);
    } while (r < 0 && errno == EINTR);
    return r;
}
long sys_write(int fd, const char* p, std::size_t n) {
    long r;
    do {
        r = ::write(fd, p, n);
    } while (r < 0 && errno == EINTR);
    return r;
}
int sys_close(int fd) {
    return ::close(fd);
}
int sys_fsync(int fd) {
    return ::fsync(fd);
}
constexpr int flag_read = O_RDONLY;
constexpr int flag_write = O_WRONLY | O_CREAT | O_TRUNC;
constexpr int flag_append = O_WRONLY | O_CREAT | O_APPEND;
#endif

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Does an entry of this exact name exist (without following a final link)?
bool entry_exists(const std::string& name) {
#ifdef _WIN32
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
#endif
}

// The name to hand to the system. A Windows file system matches every
// spelling itself, faster than a lookup of the stored one.
std::string system_name(const std::string& name) {
#ifdef _WIN32
    return name;
#else
    return resolve(name);
#endif
}

// The length of the part of name that names no directory entry: the root
// separators and, on Windows, a drive ("C:") or a network server and share
// (\\server\share).
std::size_t root_length(const std::string& name) {
    std::size_t i = 0;
#ifdef _WIN32
    if (name.size() >= 2 && name[1] == ':' && is_letter(name[0])) {
        i = 2;
    } else if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
        i = 2;
        for (int field = 0; field < 2; ++field) {  // server, then share
            while (i < name.size() && is_separator(name[i])) ++i;
            while (i < name.size() && !is_separator(name[i])) ++i;
        }
    }
#endif
    while (i < name.size() && is_separator(name[i])) ++i;
    return i;
}

#ifdef _WIN32
// The spelling under which dir (ending in a separator or empty) holds part,
// as the file system's own case-blind lookup finds it. A wildcard is never
// part of a name here, and an alias (a short 8.3 name) keeps its spelling.
bool find_folded(const std::string& dir, const std::string& part, std::string& found) {
    if (part.find_first_of("*?") != std::string::npos) return false;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((dir + part).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    found = equal_fold(data.cFileName, part) ? std::string(data.cFileName) : part;
    return true;
}
#else
// Tries every upper/lower spelling of a part with few letters: cheaper than
// reading a large directory (numbered files such as 12.txt). Of several that
// exist, the smallest in byte order, as a directory scan would choose.
constexpr int max_spelled_letters = 4;

// The caller has found no entry spelled as part itself.
bool find_by_spelling(const std::string& dir, const std::string& part, std::string& found) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (is_letter(part[i])) letters.push_back(i);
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

std::size_t count_letters(const std::string& part) {
    return static_cast<std::size_t>(std::count_if(part.begin(), part.end(), is_letter));
}

// The entry of dir (ending in "/" or empty for the current directory) that
// matches part ignoring case; the smallest in byte order when several do.
bool find_folded(const std::string& dir, const std::string& part, std::string& found) {
    if (count_letters(part) <= max_spelled_letters) return find_by_spelling(dir, part, found);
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
#endif

}  // namespace

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool equal_fold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return r;
}

std::string resolve(const std::string& name) {
#ifndef _WIN32
    if (name.empty() || entry_exists(name)) return name;
#endif
    // On Windows every spelling exists: each part takes the stored one.
    std::size_t start = root_length(name);
    std::string done = name.substr(0, start);  // resolved prefix
    while (start < name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string part = name.substr(start, end - start);
        std::size_t next = end;
        while (next < name.size() && is_separator(name[next])) ++next;
        const std::string seps = name.substr(end, next - end);
        std::string found = part;
        if (part != "." && part != ".." &&
#ifndef _WIN32
            // The whole name as given is known to be missing: not looked up twice.
            (done + part == name || !entry_exists(done + part)) &&
#endif
            !find_folded(done, part, found)) {
            return done + name.substr(start);  // the rest does not exist yet
        }
        done += found + seps;
        start = next;
    }
    return done;
}

bool exists(const std::string& name) {
    return entry_exists(system_name(name));
}

bool is_regular(const std::string& name) {
#ifdef _WIN32
    struct _stat64 st;
    return ::_stat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFREG) != 0;
#else
    struct stat st;
    return ::stat(resolve(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

bool same_file(const std::string& a, const std::string& b) {
#ifdef _WIN32
    auto identify = [](const std::string& n, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE h = CreateFileA(n.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return identify(a, ia) && identify(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
    struct stat sa, sb;
    return ::stat(resolve(a).c_str(), &sa) == 0 && ::stat(resolve(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

bool refuse_work_file(const std::string& input, const std::string& work) {
    const bool same = equal_fold(input, work) || same_file(input, work);
    if (same) say("Cannot use " + input + ": it is the work file " + work + ".\n");
    return same;
}

bool remove_file(const std::string& name) {
#ifdef _WIN32
    return DeleteFileA(name.c_str()) != 0;
#else
    return ::unlink(resolve(name).c_str()) == 0;
#endif
}

bool rename_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
    // Refused also when to is from in another spelling, which Windows
    // would take as a change of case.
    if (entry_exists(to)) {
        errno = EEXIST;
        return false;
    }
    return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
#else
    const std::string target = resolve(to);
    if (entry_exists(target)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(resolve(from).c_str(), target.c_str()) == 0;
#endif
}

bool replace_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return ::rename(resolve(from).c_str(), resolve(to).c_str()) == 0;
#endif
}

bool sync_file(const std::string& name) {
#ifdef _WIN32
    const int fd = sys_open(name, _O_RDWR);
#else
    const int fd = sys_open(resolve(name), O_RDONLY);
#endif
    if (fd < 0) return false;
    const bool ok = sys_fsync(fd) == 0;
    return sys_close(fd) == 0 && ok;
}

bool sync_dir_of(const std::string& name) {
#ifdef _WIN32
    (void)name;  // directory entries are committed by the file system
    return true;
#else
    const std::string path = resolve(name);
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = sys_open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = sys_fsync(fd) == 0;
    return sys_close(fd) == 0 && ok;
#endif
}

void copy_mode(const std::string& from, const std::string& to) {
#ifdef _WIN32
    (void)from;
    (void)to;
#else
    struct stat st;
    if (::stat(resolve(from).c_str(), &st) != 0) return;
    const std::string target = resolve(to);
    // Owner first: changing it may clear set-id bits that chmod then restores.
    if (::chown(target.c_str(), st.st_uid, st.st_gid) != 0) {
        // Not permitted for an ordinary user giving away a file: keep ours.
    }
    ::chmod(target.c_str(), st.st_mode & 07777);
#endif
}

bool list_dir(const std::string& dir, std::vector<DirEntry>& entries) {
    entries.clear();
#ifdef _WIN32
    WIN32_FIND_DATAA data;
    std::string pattern = dir.empty() ? std::string(".") : dir;
    if (!is_separator(pattern.back())) pattern += '\\';
    pattern += '*';
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        const std::string_view n(data.cFileName);
        if (n == "." || n == "..") continue;
        const DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
        entries.push_back({std::string(n), (data.dwFileAttributes & not_regular) == 0});
    } while (FindNextFileA(h, &data) != 0);
    FindClose(h);
    return true;
#else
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
#endif
}

bool local_date(std::int64_t seconds, LocalDate& date) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return false;
    std::tm tm{};
#ifdef _WIN32
    if (::localtime_s(&tm, &t) != 0) return false;
#else
    if (::localtime_r(&t, &tm) == nullptr) return false;
#endif
    date.year = tm.tm_year + 1900;
    date.month = tm.tm_mon + 1;
    date.day = tm.tm_mday;
    date.weekday = tm.tm_wday;
    date.hour = tm.tm_hour;
    date.minute = tm.tm_min;
    date.second = tm.tm_sec;
    return true;
}

std::int64_t now_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

void say(std::string_view text) {
#ifdef _WIN32
    // The same bytes on every platform: no "\n" to CR LF on the screen stream.
    static const bool binary = (::_setmode(::_fileno(stdout), _O_BINARY), true);
    (void)binary;
#endif
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// ---- TextFile ----

TextFile::TextFile(TextFile&& other) noexcept
    : fd_(other.fd_),
      writing_(other.writing_),
      eof_(other.eof_),
      failed_(other.failed_),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      len_(other.len_),
      next_nl_(other.next_nl_),
      next_cr_(other.next_cr_),
      next_z_(other.next_z_),
      spill_(std::move(other.spill_)) {
    other.fd_ = -1;
}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        writing_ = other.writing_;
        eof_ = other.eof_;
        failed_ = other.failed_;
        buf_ = std::move(other.buf_);
        pos_ = other.pos_;
        len_ = other.len_;
        next_nl_ = other.next_nl_;
        next_cr_ = other.next_cr_;
        next_z_ = other.next_z_;
        spill_ = std::move(other.spill_);
        other.fd_ = -1;
    }
    return *this;
}

TextFile::~TextFile() {
    release();
}

void TextFile::release() {
    if (fd_ < 0) return;
    if (writing_) flush();
    sys_close(fd_);
    fd_ = -1;
}

bool TextFile::open(const std::string& name, const char* mode) {
    release();
    int flags;
    if (std::strcmp(mode, "r") == 0)
        flags = flag_read;
    else if (std::strcmp(mode, "w") == 0)
        flags = flag_write;
    else if (std::strcmp(mode, "a") == 0)
        flags = flag_append;
    else
        return false;
    if (name.empty()) return false;
    fd_ = sys_open(system_name(name), flags);
    if (fd_ < 0) return false;
#ifndef _WIN32
    if (flags == flag_read) {
        // A directory opens for reading on POSIX but is no text file.
        struct stat st;
        if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
            sys_close(fd_);
            fd_ = -1;
            errno = EISDIR;
            return false;
        }
    }
#endif
    writing_ = flags != flag_read;
    eof_ = false;
    failed_ = false;
    buf_.resize(block_size);
    pos_ = len_ = 0;
    next_nl_ = next_cr_ = next_z_ = std::string::npos;
    return true;
}

bool TextFile::fill() {
    if (eof_ || fd_ < 0) return false;
    const long r = sys_read(fd_, buf_.data(), buf_.size());
    if (r <= 0) {
        if (r < 0) failed_ = true;
        eof_ = true;
        return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(r);
    next_nl_ = next_cr_ = next_z_ = std::string::npos;
    return true;
}

// The offset of the next byte c at or after pos_, len_ when the block holds
// none. Remembered in at, so no byte of a block is searched twice for c.
std::size_t TextFile::next(char c, std::size_t& at) {
    if (at == std::string::npos || at < pos_) {
        const void* f = std::memchr(buf_.data() + pos_, c, len_ - pos_);
        at = f ? static_cast<std::size_t>(static_cast<const char*>(f) - buf_.data()) : len_;
    }
    return at;
}

bool TextFile::read_piece(std::string& piece, std::size_t limit) {
    piece.clear();
    if (fd_ < 0 || writing_) return false;
    while (piece.size() < limit) {
        if (pos_ == len_ && !fill()) break;
        const std::size_t stop =
            std::min({next('\n', next_nl_), next('\r', next_cr_), next(ctrl_z, next_z_)});
        const std::size_t want = limit - piece.size();
        if (stop == len_ || stop - pos_ >= want) {  // no line end within reach
            const std::size_t n = std::min(stop - pos_, want);
            piece.append(buf_.data() + pos_, n);
            pos_ += n;
            continue;
        }
        piece.append(buf_.data() + pos_, stop - pos_);
        pos_ = stop + 1;
        const char c = buf_[stop];
        if (c == '\r') {
            if (pos_ == len_ || buf_[pos_] != '\n') continue;
            ++pos_;  // CR LF, the usual line end
            piece.push_back('\n');
            return true;
        }
        if (c == ctrl_z) {
            eof_ = true;
            pos_ = len_ = 0;
            break;
        }
        piece.push_back('\n');
        return true;
    }
    return !piece.empty();
}

bool TextFile::read_view(std::string_view& piece, std::size_t limit) {
    if (fd_ >= 0 && !writing_ && pos_ < len_ && limit > 0) {
        const std::size_t stop =
            std::min({next('\n', next_nl_), next('\r', next_cr_), next(ctrl_z, next_z_)});
        const char* at = buf_.data() + pos_;
        if (stop < len_ && stop - pos_ < limit) {
            if (buf_[stop] == '\n') {
                piece = std::string_view(at, stop + 1 - pos_);
                pos_ = stop + 1;
                return true;
            }
            if (buf_[stop] == '\r' && stop + 1 < len_ && buf_[stop + 1] == '\n') {
                buf_[stop] = '\n';  // the CR of CR LF gives way to the line end
                piece = std::string_view(at, stop + 1 - pos_);
                pos_ = stop + 2;
                return true;
            }
        } else if (stop - pos_ >= limit) {
            piece = std::string_view(at, limit);
            pos_ += limit;
            return true;
        }
    }
    // A lone CR, a Ctrl-Z, or a piece that reaches the end of the block.
    const bool got = read_piece(spill_, limit);
    piece = spill_;
    return got;
}

bool TextFile::flush() {
    std::size_t done = 0;
    while (done < len_) {
        const long w = sys_write(fd_, buf_.data() + done, len_ - done);
        if (w <= 0) {
            failed_ = true;
            len_ = 0;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    len_ = 0;
    return true;
}

bool TextFile::write(std::string_view text) {
    if (fd_ < 0 || !writing_) return false;
    if (failed_) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        // The buffer goes out only when full: whole blocks for the system.
        if (len_ == buf_.size() && !flush()) return false;
        const std::size_t n = std::min(buf_.size() - len_, text.size() - i);
        const void* nl = std::memchr(text.data() + i, '\n', n);
        const std::size_t run =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - (text.data() + i)) : n;
        std::memcpy(buf_.data() + len_, text.data() + i, run);
        len_ += run;
        i += run;
        if (nl) {
            buf_[len_++] = '\r';  // run < n, so there was room for it
            if (len_ == buf_.size() && !flush()) return false;
            buf_[len_++] = '\n';
            ++i;
        }
    }
    return true;
}

bool TextFile::sync() {
    if (fd_ < 0) return false;
    if (writing_ && !flush()) return false;
    if (sys_fsync(fd_) != 0) failed_ = true;
    return !failed_;
}

bool TextFile::close() {
    if (fd_ < 0) return false;
    bool ok = true;
    if (writing_ && !flush()) ok = false;
    if (sys_close(fd_) != 0) ok = false;
    fd_ = -1;
    return ok && !failed_;
}

}  // namespace dos
