// What the file layer asks of the platform: one implementation per platform
// (lib/sys_linux.cpp, lib/sys_win32.cpp). Every call takes names exactly as
// the system is to see them (the layer has resolved them) and never calls
// back into the layer. Only the layer includes this.
#ifndef TESSARET_SYS_H
#define TESSARET_SYS_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_info.h"

namespace dos::sys {

// An ASCII letter: the only letters whose case names ignore.
inline bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ---- names ----

bool is_separator(char c);
// The length of the part of name that names no directory entry: the root
// separators and, on Windows, a drive ("C:") or a server and share.
std::size_t root_length(const std::string& name);
// True where the file system matches every spelling of a name itself.
bool case_blind();
// Where the file system is case-blind: the spelling under which the
// directory holds the last part of path, as its own lookup finds it; false
// when nothing is there.
bool stored_spelling(const std::string& path, std::string& found);

// What an entry is. follow: a final link is followed.
struct EntryInfo {
    bool exists = false;
    bool regular = false;
    FileId id;  // with its owner, group and permission bits
};
EntryInfo entry_info(const std::string& path, bool follow);
// The group a file made now in dir (empty: the current directory) belongs to.
std::uint32_t new_file_group(const std::string& dir);

// The name that reaches exactly the entry that a listing of the current
// directory gave: on Windows its full \\?\ path, which no device and no
// alias can stand for; elsewhere the entry itself.
std::string listed_name(const std::string& entry);

// The entries of dir (empty: the current directory), "." and ".." left out;
// with kinds, whether each is a regular file (links followed). False when
// the whole listing could not be read.
bool list_dir(const std::string& dir, bool kinds, std::vector<DirEntry>& entries);

// ---- files ----

// read, write and append as TextFile::open's "r", "w" and "a"; work as
// TextFile::create_work.
enum class Mode { read, write, append, work };

// Opens a file for binary I/O, never waiting; -1 on failure, errno set. Only
// a regular file opens. id: its identity, where the system tells it at once
// (on Windows not for Mode::write, which wine takes long to tell for every
// one of thousands of files written: file_id tells it when asked).
int open_file(const std::string& path, Mode mode, unsigned permissions, FileId& id);
// Opens entry base of directory dir (empty: the current one) for reading, as
// open_file's read, for a name the program chose: a final link is followed
// only when the user running or the directory's owner owns it (as the
// descriptor of the link itself tells); another is refused with ELOOP.
int open_chosen(const std::string& dir, const std::string& base, FileId& id);
// The identity of the open file fd; false when the system cannot tell it.
bool file_id(int fd, FileId& id);
// Each retries an interrupted call; a negative result is an error, in errno.
long read(int fd, char* p, std::size_t n);
long write(int fd, const char* p, std::size_t n);
int close(int fd);
int fsync(int fd);
// The length of the file open at fd; false when the system cannot tell.
bool file_length(int fd, std::uint64_t& length);
// Cuts the file open at fd to length bytes.
bool cut_to(int fd, std::uint64_t length);
// Asks the system to begin writing length bytes of fd from offset to the
// disk (length 0: all from offset on), without waiting; a hint, whose
// failure the later fsync reports.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

bool remove(const std::string& path);

// ---- the backup step ----

// The identity of the entry path itself (a link is not followed).
bool entry_id(const std::string& path, FileId& id);
// Renames from to to; with replace false, never replaces an entry of that
// exact name (in one step where the file system offers one). With replace, a
// read-only file (Windows) gives way as well, as an older backup must.
bool rename_exact(const std::string& from, const std::string& to, bool replace);
// Renames from to to, replacing an entry of that name in one step, but never
// a file that the system keeps from being changed (on Windows a read-only
// one: the rename fails). POSIX has none: only the directory's permission
// counts, as for rename_exact.
bool replace_unprotected(const std::string& from, const std::string& to);
// True when a rename can take file into dir: both on one device.
bool same_device(const std::string& file, const std::string& dir);
// Gives path, when it is still the file written (not a link), the owner,
// group and permission bits that like holds, and puts that on the disk. The
// group is given on its own where the owner cannot be; where neither can,
// the file grants its own group nothing: group_dropped then tells that like
// granted its group something.
bool adopt_mode(const std::string& path, const FileId& written, const FileId& like,
                bool& group_dropped);
// A copy of a file made in another directory (see copy_into): a file
// without a name, open at handle, where the system can make one; else a
// private file under name. With neither, there is no copy.
struct Copy {
    std::intptr_t handle = -1;
    std::string name;
    FileId id;  // the copy as made
};
// The name a run gives its nth named copy in dir: the run's process number
// in it tells whether the run that made it still lives.
constexpr const char* copy_head = ".tessaret-";
constexpr const char* copy_tail = ".tmp";
inline std::string copy_name(const std::string& dir, unsigned long pid, int n) {
    return dir + copy_head + std::to_string(pid) + "-" + std::to_string(n) + copy_tail;
}
// Copies path into dir (ending in a separator, or empty for the current
// directory), put on the disk, readable by its owner alone. A run killed
// meanwhile leaves no copy, where the copy has no name. copy, empty before,
// holds the copy from the moment it is made; when false, there is none.
bool copy_into(const std::string& path, const std::string& dir, Copy& copy);
// adopt_mode for the copy.
bool adopt_copy_mode(const Copy& copy, const FileId& like, bool& group_dropped);
// Gives the copy the name to, never replacing an entry of that exact name
// (as rename_exact does). The copy is then no longer the run's to remove.
bool place_copy(Copy& copy, const std::string& to);
// Ends the copy: closes its handle and removes its name, if it has them.
// False when the close fails: what was written may not be in the file.
bool drop_copy(Copy& copy);
// False when no process of that number runs (one of another user runs).
bool process_alive(unsigned long pid);
// The user this run's new files belong to (0 on Windows, as FileId's owner).
std::uint32_t user_id();
// Puts the entries of dir on the disk; true also where the file system
// cannot do that for a directory.
bool sync_directory(const std::string& dir);

// ---- files made whole before they take their names ----

// A new file for writing in dir (ending in a separator, or empty for the
// current directory) that no name shows: with unnamed, one without a name
// where the system can make one (name left empty); else one under the first
// free name copy_name(dir, this run, n) from n on (name holds it, n is one
// past it). At most permissions, as open_file gives them. -1 with errno set
// when none can be made.
int create_hidden(const std::string& dir, unsigned permissions, bool unnamed, int& n,
                  std::string& name);
// Gives the file without a name open at fd the name to; never replaces an
// entry (EEXIST).
bool name_unnamed(int fd, const std::string& to);
// Gives the file without a name open at fd the first free name copy_name(dir,
// this run, n) from n on, as create_hidden; false when none is free.
bool name_hidden(int fd, const std::string& dir, int& n, std::string& name);
// True when nothing stands at path, or a regular file (no link, directory,
// device or pipe).
bool replaceable(const std::string& path);
// Gives the file at from the name to in one step, written through to the
// disk where the move can be (Windows): where nothing stands at to, or a
// regular file that it replaces. Anything else at to (a link, a directory,
// a device, a pipe; on Windows a read-only file) is refused (EINVAL,
// EACCES) and left alone.
bool place_file(const std::string& from, const std::string& to);
// True where sync_file_system puts every file of a file system on the disk
// at once; elsewhere each file is synced on its own (fsync).
bool can_sync_file_system();
// Puts everything written to the file system that holds dir on the disk.
bool sync_file_system(const std::string& dir);

// ---- directory locks ----

// A handle on directory dir (empty: the current one) and its identity; -1
// when it does not open (errno EACCES where the user may not read it).
std::intptr_t open_directory(const std::string& dir, FileId& id);
// Takes exclusive use of the directory when no other run has it, without
// waiting: held, busy (another run has it), or none (the file system has no
// such lock). The handle may change into that of the lock itself.
enum class LockState { held, busy, none };
LockState try_lock(std::intptr_t& handle);
// Closes the handle, and so ends its lock.
void release(std::intptr_t handle);

// ---- the process ----

// The program's arguments where the system gives them otherwise than argv:
// on Windows those of the wide command line, each in UTF-8 (std::bad_alloc
// when the system has no memory to split it). False where argv holds them as
// they are.
bool command_line(std::vector<std::string>& args);
// The bytes that show name (see dos::shown); false when some character of it
// has none in the system's code page.
bool show_name(std::string_view name, std::string& shown);
// The same in the code page in which the command interpreter reads a batch
// file (see dos::batch_name).
bool batch_name(std::string_view name, std::string& bytes);
// A text argument (see dos::text_argument) in the system's code page; false,
// with "?" for each character that has no bytes of its own there, when the
// code page cannot spell it.
bool text_argument(std::string_view arg, std::string& text);

// The local time of t; false when the system cannot give it.
bool local_time(std::time_t t, std::tm& tm);
// Makes standard output pass every byte unchanged (no "\n" to CR LF).
void binary_stdout();
// True for the platform's own way of asking a program for help ("/?" on
// Windows), besides "--help".
bool is_help_switch(std::string_view arg);
// Opens descriptors 0 to 2 on the null device where they are closed, and
// makes a write to a broken pipe, or past the file-size limit, fail instead
// of ending the program.
void open_standard_streams();

}  // namespace dos::sys

#endif
