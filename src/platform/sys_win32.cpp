// The platform layer on Windows: the file system matches every spelling of
// a name itself, so names reach the system as given. Names are held in UTF-8
// and reach the system through its wide calls as UTF-16; only where a name is
// shown does it take the bytes of the ANSI code page.
#include <windows.h>
// After windows.h, which it needs:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/sys.h"

namespace dos {

namespace {

// A failure the layer itself finds (not the system's last call): its error
// number alone, no system error beside it.
void set_errno(int e) {
    errno = e;
    SetLastError(ERROR_SUCCESS);
}

// The text in UTF-16; empty for bytes that are no UTF-8, which name no file.
std::wstring wide(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, w.data(), n);
    return w;
}

// w in the code page cp; flags and used_default as WideCharToMultiByte takes them.
std::string narrow(std::wstring_view w, UINT cp, DWORD flags, BOOL* used_default) {
    if (w.empty() || w.size() > INT_MAX) return {};
    const int size = static_cast<int>(w.size());
    const char* fill = used_default != nullptr ? "?" : nullptr;
    const int n = WideCharToMultiByte(cp, flags, w.data(), size, nullptr, 0, fill, used_default);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, flags, w.data(), size, s.data(), n, fill, used_default);
    return s;
}

// A name the system gives, in UTF-8 (an unpaired surrogate, which no code page
// spells, as U+FFFD).
std::string utf8(std::wstring_view w) {
    return narrow(w, CP_UTF8, 0, nullptr);
}

// A handle closed by close when it goes.
template <BOOL(WINAPI* close)(HANDLE)>
struct Owned {
    HANDLE h;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (h != INVALID_HANDLE_VALUE) close(h);
    }
    // Hands the handle on: it is no longer closed here.
    HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};
using FileHandle = Owned<CloseHandle>;
using FindHandle = Owned<FindClose>;  // a directory search

// True for a name that the system takes for a device, not a file: NUL,
// CON, AUX, COM1, ... with any extension and in any directory, and every
// \\.\ name. Such a name is never opened (a device can keep an open or a
// read waiting for ever), created, moved or removed.
bool is_device(const std::wstring& w) {
    if (w.empty()) return false;
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    return got > 0 && got < n && full.compare(0, 4, L"\\\\.\\") == 0;
}

bool is_device(const std::string& name) {
    return is_device(wide(name));
}

// Every handle opened must be one on a disk: a device met by another way
// than its name is refused too.
bool on_disk(HANDLE h) {
    return GetFileType(h) == FILE_TYPE_DISK;
}

int open_binary(const std::string& name, int flags) {
    const std::wstring w = wide(name);
    if (is_device(w)) {
        set_errno(EINVAL);
        return -1;
    }
    const int fd = ::_wopen(w.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0 && !on_disk(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))) {
        ::_close(fd);
        set_errno(EINVAL);
        return -1;
    }
    return fd;
}

// CreateFileW, refusing a device by its name and by its handle.
HANDLE open_handle(const std::string& name, DWORD access, DWORD flags) {
    const std::wstring w = wide(name);
    if (is_device(w)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h =
        CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE && !on_disk(h)) {
        CloseHandle(h);
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// A device's name shows the attribute of a device (the system would call it
// a plain file).
DWORD attributes_of(const std::string& name) {
    const std::wstring w = wide(name);
    return is_device(w) ? FILE_ATTRIBUTE_DEVICE : GetFileAttributesW(w.c_str());
}

// An entry's identity; with FILE_FLAG_OPEN_REPARSE_POINT in flags, that of a
// link (a reparse point) at the name itself.
bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& info, DWORD flags = 0) {
    HANDLE h = open_handle(name, 0, FILE_FLAG_BACKUP_SEMANTICS | flags);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

std::int64_t ticks(const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
}

FileId to_id(const BY_HANDLE_FILE_INFORMATION& info) {
    const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    FileId id{info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
              true,
              0,
              0,
              read_only ? 0444u : 0666u,
              info.dwFileAttributes};
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Windows has no time of a change of state apart from the last write's.
    id.modified = id.changed = ticks(info.ftLastWriteTime);
    return id;
}

bool is_plain_file(DWORD attributes) {
    const DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & not_plain) == 0;
}

// A new work file at name: whatever stands there but a directory goes first.
int create_work(const std::string& name) {
    const DWORD attributes = attributes_of(name);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            set_errno(EINVAL);
            return -1;
        }
        DeleteFileW(wide(name).c_str());
    }
    return open_binary(name, _O_WRONLY | _O_CREAT | _O_EXCL);
}

// The error number of the last failed call.
int last_errno() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
            return ENOSPC;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        default:
            return EINVAL;
    }
}

// How often, and how far apart, a call is tried while another process
// holds its file without sharing it: about two seconds in all, longer than
// an indexer or a virus scanner keeps a file it reads.
constexpr int share_tries = 40;
constexpr DWORD share_pause_ms = 50;

bool succeeded(HANDLE h) {
    return h != INVALID_HANDLE_VALUE;
}

bool succeeded(bool done) {
    return done;
}

// The call, tried again while it fails on a sharing violation.
template <typename Call>
auto retry_shared(Call call) -> decltype(call()) {
    for (int tries = 1;; ++tries) {
        auto result = call();
        if (succeeded(result) || GetLastError() != ERROR_SHARING_VIOLATION || tries == share_tries)
            return result;
        Sleep(share_pause_ms);
    }
}

// An empty file for writing at the exact name: the plain file there is
// opened and emptied in place, never removed first, so that nothing is lost
// when the file cannot be written, and a twin that a case-sensitive folder
// holds beside it is never touched; where there is none, a new one. A link,
// a device, a directory or a read-only file at the name is refused and left
// alone. A file of
// several names (hard links) is made new instead: its text stays under the
// other names.
int create_empty(const std::string& name) {
    const std::wstring w = wide(name);
    if (is_device(w)) {
        set_errno(EINVAL);
        return -1;
    }
    FileHandle f{CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) {
        errno = last_errno();
        return -1;
    }
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    // What the file is, without the volume's details (which wine takes long
    // to give).
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    const DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
    if (!on_disk(f.h) ||
        GetFileInformationByHandleEx(f.h, FileBasicInfo, &basic, sizeof basic) == 0 ||
        GetFileInformationByHandleEx(f.h, FileStandardInfo, &standard, sizeof standard) == 0 ||
        (basic.FileAttributes & not_plain) != 0) {
        set_errno(EINVAL);
        return -1;
    }
    // Windows refuses to open a read-only file for writing; wine as root
    // would not.
    if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        set_errno(EACCES);
        return -1;
    }
    if (standard.NumberOfLinks > 1) {
        CloseHandle(f.release());
        if (DeleteFileW(w.c_str()) == 0) {
            errno = last_errno();
            return -1;
        }
        return open_binary(name, _O_WRONLY | _O_CREAT | _O_EXCL);
    }
    if (!created && SetEndOfFile(f.h) == 0) {
        errno = last_errno();
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(f.h), _O_WRONLY | _O_BINARY);
    if (fd >= 0) f.release();  // the descriptor owns it now
    return fd;
}

// w in the code page cp without best fit, one "?" for each character that
// has no bytes of its own there, also one that UTF-16 holds in two units.
std::string narrow_each(std::wstring_view w, UINT cp) {
    std::string out;
    for (std::size_t i = 0; i < w.size();) {
        const std::size_t n =
            IS_HIGH_SURROGATE(w[i]) && i + 1 < w.size() && IS_LOW_SURROGATE(w[i + 1]) ? 2 : 1;
        BOOL used_default = FALSE;
        const std::string one = narrow(w.substr(i, n), cp, WC_NO_BEST_FIT_CHARS, &used_default);
        out += used_default || one.empty() ? std::string("?") : one;
        i += n;
    }
    return out;
}

// No best fit: a character without its own bytes in the code page is "?",
// and a name is spelled only when its bytes give it back whole.
bool spell(std::string_view name, UINT cp, std::string& shown) {
    shown.clear();
    if (name.empty()) return true;
    const std::wstring w = wide(name);
    if (w.empty()) {  // no UTF-8: no characters to spell
        for (const char c : name) shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        return false;
    }
    if (cp == CP_UTF8) {
        // U+FFFD stands for what UTF-8 cannot hold of a name the system gave
        // (an unpaired surrogate): shown so, it would name another file.
        shown.assign(name);
        return name.find("\xEF\xBF\xBD") == std::string_view::npos;
    }
    BOOL used_default = FALSE;
    shown = narrow(w, cp, WC_NO_BEST_FIT_CHARS, &used_default);
    if (used_default) {
        shown = narrow_each(w, cp);
        return false;
    }
    const int size = static_cast<int>(shown.size());
    std::wstring back(w.size(), L'\0');
    return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, shown.data(), size, back.data(),
                               static_cast<int>(back.size())) == static_cast<int>(w.size()) &&
           back == w;
}

bool descriptor_id(int fd, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0) return false;
    id = to_id(info);
    return true;
}

}  // namespace

namespace sys {

int open_file(const Dir& dir, const std::string& base, Mode mode, unsigned, FileId& id) {
    const std::string name = dir.path + base;
    int fd;
    if (mode == Mode::write) {
        fd = create_empty(name);
    } else if (mode == Mode::work) {
        fd = create_work(name);
    } else if (mode == Mode::fresh) {
        fd = open_binary(name, _O_WRONLY | _O_CREAT | _O_EXCL);
    } else {
        // A device's name names no file here: as a name with nothing at it.
        if (is_device(name)) {
            set_errno(ENOENT);
            return -1;
        }
        const DWORD attributes = attributes_of(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && !is_plain_file(attributes)) {
            set_errno(EINVAL);
            return -1;
        }
        fd = open_binary(name, mode == Mode::read ? _O_RDONLY : _O_WRONLY | _O_CREAT | _O_APPEND);
    }
    if (fd >= 0 && mode != Mode::write) descriptor_id(fd, id);
    // Windows refuses to open a read-only file for adding; wine as root
    // would not.
    if (fd >= 0 && mode == Mode::append && (id.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::_close(fd);
        id = {};
        set_errno(EACCES);
        return -1;
    }
    return fd;
}

// Links carry no owner the suite checks here: as any read.
int open_chosen(const Dir& dir, const std::string& base, FileId& id, bool& linked) {
    linked = false;
    return open_file(dir, base, Mode::read, 0, id);
}

// Windows has no file without a name.
int open_unnamed(const Dir&, unsigned) {
    set_errno(EOPNOTSUPP);
    return -1;
}

bool link_unnamed(int, const Dir&, const std::string&) {
    set_errno(EOPNOTSUPP);
    return false;
}

bool file_id(int fd, FileId& id) {
    return descriptor_id(fd, id);
}

bool file_state(int fd, FileId& id) {
    return descriptor_id(fd, id);
}

EntryInfo entry_info(const Dir& dir, const std::string& base, bool follow) {
    const std::string path = dir.path + base;
    EntryInfo info;
    DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return info;
    info.exists = true;
    BY_HANDLE_FILE_INFORMATION data;
    if (attributes != FILE_ATTRIBUTE_DEVICE &&
        identify(path, data, follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT)) {
        info.id = to_id(data);
        attributes = data.dwFileAttributes;
    }
    info.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    return info;
}

std::uint32_t new_file_group(const Dir&) {
    return 0;  // no groups: every file's is 0
}

// The directory's full name, its entry behind it, the whole taken as it
// stands: "\\?\C:\dir\entry" or "\\?\UNC\server\share\dir\entry".
std::string listed_name(const Dir& at, const std::string& entry) {
    const std::wstring from = at.path.empty() ? std::wstring(L".") : wide(at.path);
    const DWORD n = GetFullPathNameW(from.c_str(), 0, nullptr, nullptr);
    std::wstring dir(n, L'\0');
    const DWORD got = n == 0 ? 0 : GetFullPathNameW(from.c_str(), n, dir.data(), nullptr);
    if (got == 0 || got >= n) return entry;
    dir.resize(got);
    if (dir.back() != L'\\') dir += L'\\';
    std::wstring full;
    if (dir.compare(0, 4, L"\\\\?\\") == 0)
        full = dir;
    else if (dir.compare(0, 2, L"\\\\") == 0)
        full = L"\\\\?\\UNC\\" + dir.substr(2);
    else
        full = L"\\\\?\\" + dir;
    return utf8(full) + entry;
}

bool list_dir(const Dir& dir, bool, std::vector<DirEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAW data;
    std::string pattern = dir.path.empty() ? std::string(".") : dir.path;
    if (!is_separator(pattern.back())) pattern += '\\';
    pattern += '*';
    const FindHandle found{FindFirstFileW(wide(pattern).c_str(), &data)};
    // A drive's root has no "." and "..": empty, it matches nothing.
    if (found.h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring_view n(data.cFileName);
        if (n == L"." || n == L"..") continue;
        const DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
        entries.push_back(
            {utf8(n), (data.dwFileAttributes & not_regular) == 0, utf8(data.cAlternateFileName)});
    } while (FindNextFileW(found.h, &data) != 0);
    // A listing that fails part-way is no listing.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

bool remove(const Dir& dir, const std::string& base) {
    const std::string path = dir.path + base;
    return !is_device(path) && DeleteFileW(wide(path).c_str()) != 0;
}

// The runtime counts in int: a larger request is served in part.
long read(int fd, char* p, std::size_t n) {
    return ::_read(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
}

long write(int fd, const char* p, std::size_t n) {
    return ::_write(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
}

int close(int fd) {
    return ::_close(fd);
}

int fsync(int fd) {
    return ::_commit(fd);
}

bool file_length(int fd, std::uint64_t& length) {
    const __int64 n = ::_filelengthi64(fd);
    if (n < 0) return false;
    length = static_cast<std::uint64_t>(n);
    return true;
}

bool cut_to(int fd, std::uint64_t length) {
    return ::_chsize_s(fd, static_cast<__int64>(length)) == 0;
}

void start_writeback(int, std::uint64_t, std::uint64_t) {
    // No call starts a write-back without waiting for it; _commit does it all.
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

std::size_t root_length(const std::string& name) {
    std::size_t i = 0;
    if (name.size() >= 2 && name[1] == ':' && is_letter(name[0])) {
        i = 2;
    } else if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
        i = 2;
        for (int field = 0; field < 2; ++field) {  // server, then share
            while (i < name.size() && is_separator(name[i])) ++i;
            while (i < name.size() && !is_separator(name[i])) ++i;
        }
    }
    while (i < name.size() && is_separator(name[i])) ++i;
    return i;
}

bool case_blind() {
    return true;
}

// As the file system's own case-blind lookup finds it: a short (8.3) alias
// gives the long name. Where a folder tells spellings apart (case-sensitive),
// several may match: the one spelled as given, else the smallest in byte
// order. A wildcard is never part of a name here.
bool stored_spelling(const Dir& dir, const std::string& base, std::string& found) {
    const std::string path = dir.path + base;
    const std::size_t last = path.find_last_of("\\/");
    const std::size_t part = last == std::string::npos ? 0 : last + 1;
    if (path.find_first_of("*?", part) != std::string::npos || is_device(path)) return false;
    WIN32_FIND_DATAW data;
    const FindHandle h{FindFirstFileW(wide(path).c_str(), &data)};
    if (h.h == INVALID_HANDLE_VALUE) return false;
    const std::string given = path.substr(part);
    found = utf8(data.cFileName);
    while (found != given && FindNextFileW(h.h, &data) != 0) {
        std::string next = utf8(data.cFileName);
        if (next == given || next < found) found = std::move(next);
    }
    return true;
}

// The system's lookup matches a name against every entry's long name and
// short alias alike; where a folder tells spellings apart, several may match.
bool alias_holder(const Dir& dir, const std::string& base, std::string& holder) {
    const std::string path = dir.path + base;
    const std::size_t last = path.find_last_of("\\/");
    const std::string part = path.substr(last == std::string::npos ? 0 : last + 1);
    if (part.find_first_of("*?") != std::string::npos || is_device(path)) return false;
    WIN32_FIND_DATAW data;
    const FindHandle h{FindFirstFileW(wide(path).c_str(), &data)};
    if (h.h == INVALID_HANDLE_VALUE) return false;
    std::string first;
    do {
        const std::string name = utf8(data.cFileName);
        if (name.size() == part.size() &&
            std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
                return (is_letter(a) ? a | 0x20 : a) == (is_letter(b) ? b | 0x20 : b);
            }))
            return false;
        if (first.empty()) first = name;
    } while (FindNextFileW(h.h, &data) != 0);
    holder = first;
    return true;
}

bool rename_exact(const Dir& from_dir, const std::string& from_base, const Dir& to_dir,
                  const std::string& to_base, bool replace) {
    const std::string from = from_dir.path + from_base, to = to_dir.path + to_base;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    const std::wstring wto = wide(to);
    // A read-only file in the way gives way as on POSIX, where only the
    // directory's permission counts; it stays read-only if the move fails.
    const DWORD in_way = replace ? GetFileAttributesW(wto.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (is_device(from) || is_device(wto)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const bool read_only =
        in_way != INVALID_FILE_ATTRIBUTES && (in_way & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) SetFileAttributesW(wto.c_str(), in_way & ~FILE_ATTRIBUTE_READONLY);
    if (MoveFileExW(wide(from).c_str(), wto.c_str(), flags) != 0) return true;
    const DWORD error = GetLastError();
    if (read_only) SetFileAttributesW(wto.c_str(), in_way);
    SetLastError(error);
    return false;
}

// Windows itself refuses to replace a read-only file; the look first is for
// systems that let the move through all the same (wine over POSIX).
bool replace_unprotected(const Dir& from_dir, const std::string& from_base, const Dir& to_dir,
                         const std::string& to_base) {
    const std::string from = from_dir.path + from_base, to = to_dir.path + to_base;
    if (is_device(from) || is_device(to)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const DWORD in_way = attributes_of(to);
    if (in_way != INVALID_FILE_ATTRIBUTES && (in_way & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING) != 0;
}

bool opens_block_moves() {
    return true;
}

bool hold_for_move(const Dir& dir, const std::string& base, std::intptr_t& hold, FileId& id) {
    hold = -1;
    const std::wstring w = wide(dir.path + base);
    if (w.empty() || is_device(w)) {
        set_errno(EINVAL);
        return false;
    }
    // Deletion access is what a rename needs; reading the attributes is
    // what tells the identity. A link is held itself, never followed.
    const auto open = [&w] {
        return CreateFileW(w.c_str(), DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    FileHandle h{retry_shared(open)};
    if (h.h == INVALID_HANDLE_VALUE) {
        errno = last_errno();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!on_disk(h.h) || GetFileInformationByHandle(h.h, &info) == 0) {
        set_errno(EINVAL);
        return false;
    }
    id = to_id(info);
    hold = reinterpret_cast<std::intptr_t>(h.release());
    return true;
}

// Renames the file open at h to the full name target, never replacing.
bool rename_handle(HANDLE h, const std::wstring& target) {
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    // The structure ends in the name; the name's terminating NUL fits the
    // space of the one character it declares.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(rename->FileName, target.c_str(), bytes + sizeof(wchar_t));
    return SetFileInformationByHandle(h, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

// Through the handle that holds it, to the full name of the target, which
// no device and no relative part can stand for. A file system that renames
// no file through a handle gets the move by name, once the hold has ended.
bool move_held(std::intptr_t hold, const Dir& from_dir, const std::string& from, const Dir& to_dir,
               const std::string& to) {
    FileHandle held{hold < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(hold)};
    std::string entry = to;
    std::replace(entry.begin(), entry.end(), '/', '\\');
    const std::wstring full = wide(listed_name(to_dir, entry));
    if (held.h == INVALID_HANDLE_VALUE || full.empty() || is_device(to_dir.path + to)) {
        set_errno(EINVAL);
        return false;
    }
    if (rename_handle(held.h, full)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_NOT_SUPPORTED) {
        CloseHandle(held.release());
        return rename_exact(from_dir, from, to_dir, to, false);
    }
    errno = last_errno();
    return false;
}

void let_go(std::intptr_t hold) {
    if (hold >= 0) CloseHandle(reinterpret_cast<HANDLE>(hold));
}

// The entries that could match base are those of its length with its dots
// in place: one "?" for each other character asks for them alone.
bool case_twin(const Dir& dir, const std::string& base, std::string& twin) {
    const std::string path = dir.path + base;
    const std::size_t last = path.find_last_of("\\/");
    const std::size_t part = last == std::string::npos ? 0 : last + 1;
    const std::wstring w = wide(path.substr(part));
    if (w.empty() || w.find_first_of(L"*?:") != std::wstring::npos || is_device(path)) return false;
    std::wstring pattern = w;
    for (wchar_t& c : pattern)
        if (c != L'.') c = L'?';
    WIN32_FIND_DATAW data;
    const FindHandle found{FindFirstFileW((wide(path.substr(0, part)) + pattern).c_str(), &data)};
    if (found.h == INVALID_HANDLE_VALUE) return false;
    const int size = static_cast<int>(w.size());
    do {
        const std::wstring_view name(data.cFileName);
        if (name != w && name.size() == w.size() &&
            CompareStringOrdinal(name.data(), size, w.data(), size, TRUE) == CSTR_EQUAL) {
            twin = utf8(name);
            return true;
        }
    } while (FindNextFileW(found.h, &data) != 0);
    return false;
}

// A read-only file gives way as well; it stays read-only if it cannot go.
bool remove_aside(const Dir& dir, const std::string& base) {
    const std::string path = dir.path + base;
    const std::wstring w = wide(path);
    if (w.empty() || is_device(w)) return false;
    const DWORD attributes = GetFileAttributesW(w.c_str());
    const bool read_only =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) SetFileAttributesW(w.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (retry_shared([&w] { return DeleteFileW(w.c_str()) != 0; })) return true;
    const DWORD error = GetLastError();
    if (read_only) SetFileAttributesW(w.c_str(), attributes);
    SetLastError(error);
    return false;
}

// The read-only attribute is what Windows has of a file's permissions; a
// hidden or system file's new text stays hidden or system as well.
bool adopt_mode(int fd, const FileId& written, const FileId& like, bool& group_dropped,
                bool& access_dropped) {
    group_dropped = access_dropped = false;
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0) return false;
    if (written.known && to_id(info) != written) return false;
    const DWORD carried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD model = like.known ? like.attributes : 0;
    if ((model & carried) == 0) return true;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (info.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL) | (model & carried);
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool adopt_mode(const Dir& dir, const std::string& base, const FileId& written, const FileId& like,
                bool& group_dropped, bool& access_dropped) {
    group_dropped = access_dropped = false;
    const std::string path = dir.path + base;
    BY_HANDLE_FILE_INFORMATION info;
    if (!identify(path, info, FILE_FLAG_OPEN_REPARSE_POINT) ||
        (written.known && to_id(info) != written))
        return false;
    const DWORD carried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD model = like.known ? like.attributes : 0;
    if ((model & carried) == 0) return true;
    const DWORD now = attributes_of(path);
    return now != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesW(wide(path).c_str(), now | (model & carried)) != 0;
}

// The suite keeps no access lists here: a file has its attributes alone,
// and a new one gets those it is made with.
bool set_access(int, const std::vector<AccessEntry>& entries) {
    const bool bits_alone = std::none_of(entries.begin(), entries.end(), [](const AccessEntry& e) {
        return e.kind == AccessEntry::Kind::user || e.kind == AccessEntry::Kind::group ||
               e.kind == AccessEntry::Kind::mask;
    });
    if (!bits_alone) set_errno(EINVAL);
    return bits_alone;
}

unsigned creation_mask() {
    return 0;
}

bool in_group(std::uint32_t, std::uint32_t) {
    return false;  // every file's owner and group are 0: no one is told apart
}

std::uint32_t last_error() {
    return GetLastError();
}

// The system's message for the code, as the user's language has it, in the
// console's code page (the ANSI one without a console), without its line end.
std::string reason(int error, std::uint32_t system) {
    if (system == 0) return error != 0 ? std::string(std::strerror(error)) : std::string();
    struct Free {
        void operator()(wchar_t* p) const { LocalFree(p); }
    };
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, system, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, Free> owned(text);
    if (n == 0 || text == nullptr)
        return error != 0 ? std::string(std::strerror(error)) : std::string();
    std::wstring_view w(text, n);
    while (!w.empty() &&
           (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
        w.remove_suffix(1);
    const UINT cp = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetACP();
    return narrow(w, cp, 0, nullptr);
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

bool process_alive(unsigned long pid) {
    const FileHandle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
    if (process.h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // none such
    DWORD code = 0;
    return GetExitCodeProcess(process.h, &code) == 0 || code == STILL_ACTIVE;
}

std::uint32_t user_id() {
    return 0;
}

bool sync_directory(const Dir&) {
    return true;  // moves are written through (MOVEFILE_WRITE_THROUGH)
}

// Held without delete sharing: nobody moves or removes the directory while
// a run works in it.
bool open_dir(const std::string& path, Dir& dir, FileId& id) {
    const std::string name = path.empty() ? "." : path;
    const std::wstring w = wide(name);
    if (is_device(w)) {
        set_errno(EINVAL);
        return false;
    }
    HANDLE h = CreateFileW(w.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = last_errno();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!on_disk(h) || GetFileInformationByHandle(h, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(h);
        set_errno(ENOTDIR);
        return false;
    }
    id = to_id(info);
    dir.handle = reinterpret_cast<std::intptr_t>(h);
    dir.path = path;
    if (!dir.path.empty() && !is_separator(dir.path.back())) dir.path += '\\';
    return true;
}

// A move onto a name that is free comes first: where the directory is read
// whole to find a name in another case (wine), a look at the name before
// would cost a second reading. Only a name that is taken is looked at.
bool place_file(const Dir& from_dir, const std::string& from_base, const Dir& to_dir,
                const std::string& to_base) {
    const std::string from = from_dir.path + from_base, to = to_dir.path + to_base;
    if (is_device(from) || is_device(to)) {
        set_errno(EINVAL);
        return false;
    }
    const std::wstring wfrom = wide(from), wto = wide(to);
    if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
        errno = last_errno();
        return false;
    }
    const DWORD in_way = GetFileAttributesW(wto.c_str());
    if (in_way == INVALID_FILE_ATTRIBUTES || !is_plain_file(in_way) ||
        (in_way & FILE_ATTRIBUTE_READONLY) != 0) {
        set_errno(in_way != INVALID_FILE_ATTRIBUTES && is_plain_file(in_way) ? EACCES : EINVAL);
        return false;
    }
    if (MoveFileExW(wfrom.c_str(), wto.c_str(),
                    MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    errno = last_errno();
    return false;
}

// Each file is flushed on its own (FlushFileBuffers) before it is moved.
bool can_sync_file_system() {
    return false;
}

bool sync_file_system(const Dir&) {
    set_errno(ENOTSUP);
    return false;
}

void close_dir(Dir& dir) {
    if (dir.handle >= 0) CloseHandle(reinterpret_cast<HANDLE>(dir.handle));
    dir = {};
}

// A directory is locked by a mutex of the session named after its identity:
// the runs of one user take turns, and the system releases the mutex when
// its owner ends, also when it is killed.
LockState try_lock(const Dir& dir, std::intptr_t& lock) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(dir.handle), &info) == 0)
        return LockState::none;
    const FileId id = to_id(info);
    const std::wstring name =
        L"Local\\tessaret-dir-" + std::to_wstring(id.device) + L"-" + std::to_wstring(id.index);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    // One that a run with other rights made may still be waited for.
    if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
        mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    // The name held by an object that is no mutex (CreateMutexW then fails
    // with ERROR_INVALID_HANDLE), or by one that cannot be waited for: no
    // run can lock the directory, and none may go on as if it had.
    if (mutex == nullptr) return LockState::blocked;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return waited == WAIT_TIMEOUT ? LockState::busy : LockState::blocked;
    }
    lock = reinterpret_cast<std::intptr_t>(mutex);
    return LockState::held;
}

void unlock(std::intptr_t lock) {
    HANDLE h = reinterpret_cast<HANDLE>(lock);
    ReleaseMutex(h);
    CloseHandle(h);
}

bool is_help_switch(std::string_view arg) {
    return arg == "/?";
}

bool local_time(std::time_t t, std::tm& tm) {
    return ::localtime_s(&tm, &t) == 0;
}

void binary_stdout() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

void open_standard_streams() {
    // The runtime keeps descriptors 0 to 2 for the standard streams: a file
    // never takes their numbers here. There are no signals for pipes.
}

bool command_line(std::vector<std::string>& args) {
    int n = 0;
    struct Free {
        void operator()(LPWSTR* p) const { LocalFree(p); }
    };
    const std::unique_ptr<LPWSTR, Free> argv(CommandLineToArgvW(GetCommandLineW(), &n));
    if (!argv) throw std::bad_alloc();  // it fails for want of memory only
    args.clear();
    for (int i = 0; i < n; ++i) args.push_back(utf8(argv.get()[i]));
    return true;
}

bool show_name(std::string_view name, std::string& shown) {
    return spell(name, GetACP(), shown);
}

// The interpreter reads a batch file in its console's code page, the OEM one
// unless the user has changed it.
bool batch_name(std::string_view name, std::string& bytes) {
    return spell(name, GetOEMCP(), bytes);
}

// As names: no best fit, so that no character becomes another.
bool text_argument(std::string_view arg, std::string& text) {
    return spell(arg, GetACP(), text);
}

}  // namespace sys

}  // namespace dos
