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
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "platform/sys.h"

namespace dos {

namespace {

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
        errno = EINVAL;
        return -1;
    }
    const int fd = ::_wopen(w.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0 && !on_disk(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))) {
        ::_close(fd);
        errno = EINVAL;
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

FileId to_id(const BY_HANDLE_FILE_INFORMATION& info) {
    const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            true,
            0,
            0,
            read_only ? 0444u : 0666u,
            info.dwFileAttributes};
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
            errno = EINVAL;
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
        default:
            return EINVAL;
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
        errno = EINVAL;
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
        errno = EINVAL;
        return -1;
    }
    // Windows refuses to open a read-only file for writing; wine as root
    // would not.
    if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        errno = EACCES;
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

int open_file(const std::string& name, Mode mode, unsigned, FileId& id) {
    int fd;
    if (mode == Mode::write) {
        fd = create_empty(name);
    } else if (mode == Mode::work) {
        fd = create_work(name);
    } else {
        // A device's name names no file here: as a name with nothing at it.
        if (is_device(name)) {
            errno = ENOENT;
            return -1;
        }
        const DWORD attributes = attributes_of(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && !is_plain_file(attributes)) {
            errno = EINVAL;
            return -1;
        }
        fd = open_binary(name, mode == Mode::read ? _O_RDONLY : _O_WRONLY | _O_CREAT | _O_APPEND);
    }
    if (fd >= 0 && mode != Mode::write) descriptor_id(fd, id);
    return fd;
}

// Links carry no owner the suite checks here: as any read.
int open_chosen(const std::string& dir, const std::string& base, FileId& id) {
    return open_file(dir + base, Mode::read, 0, id);
}

bool file_id(int fd, FileId& id) {
    return descriptor_id(fd, id);
}

EntryInfo entry_info(const std::string& path, bool follow) {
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

std::uint32_t new_file_group(const std::string&) {
    return 0;  // no groups: every file's is 0
}

// The current directory's full name, its entry behind it, the whole taken
// as it stands: "\\?\C:\dir\entry" or "\\?\UNC\server\share\dir\entry".
std::string listed_name(const std::string& entry) {
    const DWORD n = GetFullPathNameW(L".", 0, nullptr, nullptr);
    std::wstring dir(n, L'\0');
    const DWORD got = n == 0 ? 0 : GetFullPathNameW(L".", n, dir.data(), nullptr);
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

bool list_dir(const std::string& dir, bool, std::vector<DirEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAW data;
    std::string pattern = dir.empty() ? std::string(".") : dir;
    if (!is_separator(pattern.back())) pattern += '\\';
    pattern += '*';
    const FindHandle found{FindFirstFileW(wide(pattern).c_str(), &data)};
    // A drive's root has no "." and "..": empty, it matches nothing.
    if (found.h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring_view n(data.cFileName);
        if (n == L"." || n == L"..") continue;
        const DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
        entries.push_back({utf8(n), (data.dwFileAttributes & not_regular) == 0});
    } while (FindNextFileW(found.h, &data) != 0);
    // A listing that fails part-way is no listing.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

bool remove(const std::string& path) {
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
bool stored_spelling(const std::string& path, std::string& found) {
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

bool entry_id(const std::string& path, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!identify(path, info, FILE_FLAG_OPEN_REPARSE_POINT)) return false;
    id = to_id(info);
    return true;
}

bool rename_exact(const std::string& from, const std::string& to, bool replace) {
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
bool replace_unprotected(const std::string& from, const std::string& to) {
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

bool same_device(const std::string& file, const std::string& dir) {
    BY_HANDLE_FILE_INFORMATION f, d;
    return identify(file, f) && identify(dir.empty() ? "." : dir, d) &&
           f.dwVolumeSerialNumber == d.dwVolumeSerialNumber;
}

// The read-only attribute is what Windows has of a file's permissions; a
// hidden or system file's new text stays hidden or system as well.
bool adopt_mode(const std::string& path, const FileId& written, const FileId& like,
                bool& group_dropped) {
    group_dropped = false;
    FileId id;
    if (!entry_id(path, id) || (written.known && id != written)) return false;
    const DWORD carried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD model = like.known ? like.attributes : 0;
    if ((model & carried) == 0) return true;
    const DWORD now = attributes_of(path);
    return now != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesW(wide(path).c_str(), now | (model & carried)) != 0;
}

// Puts what the system holds of a file on the disk.
bool flush_to_disk(const std::string& name) {
    const FileHandle f{open_handle(name, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL)};
    return f.h != INVALID_HANDLE_VALUE && FlushFileBuffers(f.h) != 0;
}

// Windows has no file without a name: the copy is named, and the next run
// that copies into the directory removes it when its maker is gone.
bool copy_into(const std::string& path, const std::string& dir, Copy& copy) {
    for (int n = 0; n < 100; ++n) {
        copy.name = copy_name(dir, GetCurrentProcessId(), n);
        if (CopyFileW(wide(path).c_str(), wide(copy.name).c_str(), TRUE) != 0) {
            if (flush_to_disk(copy.name) && entry_id(copy.name, copy.id)) return true;
            drop_copy(copy);
            return false;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    copy.name.clear();  // no copy of this run's stands under the name last tried
    return false;
}

bool adopt_copy_mode(const Copy& copy, const FileId& like, bool& group_dropped) {
    return adopt_mode(copy.name, copy.id, like, group_dropped);
}

bool place_copy(Copy& copy, const std::string& to) {
    if (!rename_exact(copy.name, to, false)) return false;
    copy.name.clear();
    return true;
}

bool drop_copy(Copy& copy) {
    if (!copy.name.empty()) DeleteFileW(wide(copy.name).c_str());
    copy = {};
    return true;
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

bool sync_directory(const std::string&) {
    return true;  // moves are written through (MOVEFILE_WRITE_THROUGH)
}

// Windows has no file without a name: the file is made under a hidden name,
// and the next run that makes one in the directory removes it when its
// maker is gone.
int create_hidden(const std::string& dir, unsigned, bool, int& n, std::string& name) {
    for (const int last = n + 100; n < last;) {
        name = copy_name(dir, GetCurrentProcessId(), n++);
        const int fd = open_binary(name, _O_WRONLY | _O_CREAT | _O_EXCL);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name.clear();  // the name last tried is not this run's
    return -1;
}

bool name_unnamed(int, const std::string&) {
    errno = ENOTSUP;
    return false;
}

bool name_hidden(int, const std::string&, int&, std::string& name) {
    name.clear();
    errno = ENOTSUP;
    return false;
}

bool replaceable(const std::string& path) {
    if (is_device(path)) return false;
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_errno() == ENOENT;
    return is_plain_file(attributes);
}

// A move onto a name that is free comes first: where the directory is read
// whole to find a name in another case (wine), a look at the name before
// would cost a second reading. Only a name that is taken is looked at.
bool place_file(const std::string& from, const std::string& to) {
    if (is_device(from) || is_device(to)) {
        errno = EINVAL;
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
        errno = in_way != INVALID_FILE_ATTRIBUTES && is_plain_file(in_way) ? EACCES : EINVAL;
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

bool sync_file_system(const std::string&) {
    errno = ENOTSUP;
    return false;
}

std::intptr_t open_directory(const std::string& dir, FileId& id) {
    HANDLE h = open_handle(dir.empty() ? "." : dir, 0, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) != 0) id = to_id(info);
    return reinterpret_cast<std::intptr_t>(h);
}

// A directory is locked by a mutex of the session named after its identity:
// the runs of one user take turns, and the system releases the mutex when
// its owner ends, also when it is killed.
LockState try_lock(std::intptr_t& handle) {
    HANDLE dir = reinterpret_cast<HANDLE>(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(dir, &info) == 0) return LockState::none;
    const FileId id = to_id(info);
    const std::wstring name =
        L"Local\\tessaret-dir-" + std::to_wstring(id.device) + L"-" + std::to_wstring(id.index);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    // One that a run with other rights made may still be waited for.
    if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
        mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    if (mutex == nullptr) return LockState::none;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return waited == WAIT_TIMEOUT ? LockState::busy : LockState::none;
    }
    CloseHandle(dir);
    handle = reinterpret_cast<std::intptr_t>(mutex);
    return LockState::held;
}

void release(std::intptr_t handle) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    ReleaseMutex(h);  // fails harmlessly for a directory that was not locked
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
