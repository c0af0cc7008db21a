// The file layer on Windows: the file system matches every spelling of a
// name itself, so names reach the system as given. Names are held in UTF-8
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

#include "dosio.h"
#include "dosio_sys.h"

namespace dos {

namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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

bool entry_exists(const std::string& name) {
    return GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int open_binary(const std::string& name, int flags) {
    return ::_wopen(wide(name).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h =
        CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

// ---- what the platform-free part asks for ----

namespace sys {

int open_file(const std::string& name, Mode mode) {
    const int flags = mode == Mode::read    ? _O_RDONLY
                      : mode == Mode::write ? _O_WRONLY | _O_CREAT | _O_TRUNC
                                            : _O_WRONLY | _O_CREAT | _O_APPEND;
    return open_binary(name, flags);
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

// Every spelling exists here: each part takes the stored one.
bool stored_as_given(const std::string&) {
    return false;
}

// As the file system's own case-blind lookup finds it. A wildcard is never
// part of a name here, and an alias (a short 8.3 name) keeps its spelling.
bool find_stored(const std::string& dir, const std::string& part, bool, std::string& found) {
    if (part.find_first_of("*?") != std::string::npos) return false;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(wide(dir + part).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    const std::string stored = utf8(data.cFileName);
    found = equal_fold(stored, part) ? stored : part;
    return true;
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

// No best fit: a character without its own bytes in the code page is "?",
// and a name is spelled only when its bytes give it back whole.
bool show_name(std::string_view name, std::string& shown) {
    shown.clear();
    if (name.empty()) return true;
    const std::wstring w = wide(name);
    if (w.empty()) {  // no UTF-8: no characters to spell
        for (const char c : name) shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        return false;
    }
    const UINT cp = GetACP();
    if (cp == CP_UTF8) {
        shown.assign(name);
        return true;
    }
    BOOL used_default = FALSE;
    shown = narrow(w, cp, WC_NO_BEST_FIT_CHARS, &used_default);
    if (used_default) return false;
    const int size = static_cast<int>(shown.size());
    std::wstring back(w.size(), L'\0');
    return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, shown.data(), size, back.data(),
                               static_cast<int>(back.size())) == static_cast<int>(w.size()) &&
           back == w;
}

std::string text_argument(std::string_view arg) {
    const UINT cp = GetACP();
    if (cp == CP_UTF8) return std::string(arg);
    return narrow(wide(arg), cp, 0, nullptr);
}

}  // namespace sys

// ---- name operations ----

bool exists(const std::string& name) {
    return entry_exists(name);
}

bool is_regular(const std::string& name) {
    struct _stat64 st;
    return ::_wstat64(wide(name).c_str(), &st) == 0 && (st.st_mode & _S_IFREG) != 0;
}

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return identify(a, ia) && identify(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool remove_file(const std::string& name) {
    return DeleteFileW(wide(name).c_str()) != 0;
}

bool rename_file(const std::string& from, const std::string& to) {
    // Refused also when to is from in another spelling, which Windows
    // would take as a change of case.
    if (entry_exists(to)) {
        errno = EEXIST;
        return false;
    }
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0) != 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool sync_file(const std::string& name) {
    const int fd = open_binary(name, _O_RDWR);
    if (fd < 0) return false;
    const bool ok = sys::fsync(fd) == 0;
    return sys::close(fd) == 0 && ok;
}

bool sync_dir_of(const std::string&) {
    return true;  // directory entries are committed by the file system
}

void copy_mode(const std::string&, const std::string&) {
    // Windows files carry no permission bits.
}

bool list_dir(const std::string& dir, std::vector<DirEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAW data;
    std::string pattern = dir.empty() ? std::string(".") : dir;
    if (!sys::is_separator(pattern.back())) pattern += '\\';
    pattern += '*';
    HANDLE h = FindFirstFileW(wide(pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring_view n(data.cFileName);
        if (n == L"." || n == L"..") continue;
        const DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
        entries.push_back({utf8(n), (data.dwFileAttributes & not_regular) == 0});
    } while (FindNextFileW(h, &data) != 0);
    FindClose(h);
    return true;
}

}  // namespace dos
