// The file layer on Windows: the file system matches every spelling of a
// name itself, so names reach the system as given.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "dosio.h"
#include "dosio_sys.h"

namespace dos {

namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool entry_exists(const std::string& name) {
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int open_binary(const std::string& name, int flags) {
    return ::_open(name.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// An entry's identity, not through a link (a reparse point) at the name.
bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& info, DWORD flags = 0) {
    HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

FileId to_id(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

bool is_plain_file(DWORD attributes) {
    const DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & not_plain) == 0;
}

// A new file at name; the plain file standing there first goes (for a work
// file anything but a directory).
int create_new(const std::string& name, bool work) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (!work && !is_plain_file(attributes))) {
            errno = EINVAL;
            return -1;
        }
        DeleteFileA(name.c_str());
    }
    return open_binary(name, _O_WRONLY | _O_CREAT | _O_EXCL);
}

}  // namespace

// ---- what the platform-free part asks for ----

namespace sys {

int open_file(const std::string& name, Mode mode, unsigned, FileId& id) {
    int fd;
    if (mode == Mode::write || mode == Mode::work) {
        // A file made new keeps the spelling of the one it replaces.
        fd = create_new(resolve(name), mode == Mode::work);
    } else {
        const DWORD attributes = GetFileAttributesA(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !is_plain_file(attributes)) {
            errno = EINVAL;
            return -1;
        }
        fd = open_binary(name, mode == Mode::read ? _O_RDONLY : _O_WRONLY | _O_CREAT | _O_APPEND);
    }
    if (fd >= 0) file_id(fd, id);
    return fd;
}

bool file_id(int fd, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0) return false;
    id = to_id(info);
    return true;
}

unsigned permissions(const std::string&) {
    return shared_permissions;  // Windows files carry no permission bits
}

long read(int fd, char* p, std::size_t n) {
    return ::_read(fd, p, static_cast<unsigned>(n));
}

long write(int fd, const char* p, std::size_t n) {
    return ::_write(fd, p, static_cast<unsigned>(n));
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
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((dir + part).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    found = equal_fold(data.cFileName, part) ? std::string(data.cFileName) : part;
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
    // A read-only file in the way gives way as on POSIX, where only the
    // directory's permission counts; it stays read-only if the move fails.
    const DWORD in_way = replace ? GetFileAttributesA(to.c_str()) : INVALID_FILE_ATTRIBUTES;
    const bool read_only =
        in_way != INVALID_FILE_ATTRIBUTES && (in_way & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) SetFileAttributesA(to.c_str(), in_way & ~FILE_ATTRIBUTE_READONLY);
    if (MoveFileExA(from.c_str(), to.c_str(), flags) != 0) return true;
    const DWORD error = GetLastError();
    if (read_only) SetFileAttributesA(to.c_str(), in_way);
    SetLastError(error);
    return false;
}

bool same_device(const std::string& file, const std::string& dir) {
    BY_HANDLE_FILE_INFORMATION f, d;
    return identify(file, f) && identify(dir.empty() ? "." : dir, d) &&
           f.dwVolumeSerialNumber == d.dwVolumeSerialNumber;
}

// The read-only attribute is what Windows has of a file's permissions.
bool adopt_mode(const std::string& path, const FileId& written, const std::string& like) {
    FileId id;
    if (!entry_id(path, id) || (written.known && id != written)) return false;
    const DWORD model = GetFileAttributesA(like.c_str());
    if (model == INVALID_FILE_ATTRIBUTES || (model & FILE_ATTRIBUTE_READONLY) == 0) return true;
    const DWORD now = GetFileAttributesA(path.c_str());
    return now != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesA(path.c_str(), now | FILE_ATTRIBUTE_READONLY) != 0;
}

bool copy_into(const std::string& path, const std::string& dir, std::string& temp) {
    for (int n = 0; n < 100; ++n) {
        temp = dir + ".tessaret-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(n) + ".tmp";
        if (CopyFileA(path.c_str(), temp.c_str(), TRUE) != 0) return true;
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool sync_directory(const std::string&) {
    return true;  // moves are written through (MOVEFILE_WRITE_THROUGH)
}

std::intptr_t open_directory(const std::string& dir, FileId& id) {
    const std::string path = dir.empty() ? "." : dir;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) != 0) id = to_id(info);
    return reinterpret_cast<std::intptr_t>(h);
}

// A directory is locked by a mutex of the session named after its identity:
// the runs of one user wait for each other, and the system releases the
// mutex when its owner ends, also when it is killed.
bool lock(std::intptr_t& handle) {
    HANDLE dir = reinterpret_cast<HANDLE>(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(dir, &info) == 0) return false;
    const FileId id = to_id(info);
    const std::string name =
        "Local\\tessaret-dir-" + std::to_string(id.device) + "-" + std::to_string(id.index);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return false;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return false;
    }
    CloseHandle(dir);
    handle = reinterpret_cast<std::intptr_t>(mutex);
    return true;
}

void release(std::intptr_t handle) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    ReleaseMutex(h);  // fails harmlessly for a directory that was not locked
    CloseHandle(h);
}

bool local_time(std::time_t t, std::tm& tm) {
    return ::localtime_s(&tm, &t) == 0;
}

void binary_stdout() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

bool is_help_switch(std::string_view arg) {
    return arg == "/?";
}

void open_standard_streams() {
    // The runtime keeps descriptors 0 to 2 for the standard streams: a file
    // never takes their numbers here. There are no signals for pipes.
}

}  // namespace sys

// ---- name operations ----

bool exists(const std::string& name) {
    return entry_exists(name);
}

bool is_regular(const std::string& name) {
    struct _stat64 st;
    return ::_stat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFREG) != 0;
}

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return identify(a, ia) && identify(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool remove_file(const std::string& name) {
    return DeleteFileA(name.c_str()) != 0;
}

bool list_dir(const std::string& dir, std::vector<DirEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAA data;
    std::string pattern = dir.empty() ? std::string(".") : dir;
    if (!sys::is_separator(pattern.back())) pattern += '\\';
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
}

}  // namespace dos
