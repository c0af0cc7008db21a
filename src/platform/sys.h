// What the file layer asks of the platform: one implementation per platform
// (sys_linux.cpp, sys_win32.cpp). Every call takes names exactly as the
// system is to see them (the layer has resolved them) and never calls back
// up. Only the file layer includes this.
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

// ---- directories ----

// Opens the directory path (empty: the current one); false, errno set, when
// it does not open (EACCES where the user may not read it).
bool open_dir(const std::string& path, Dir& dir, FileId& id);
void close_dir(Dir& dir);

// Where the file system is case-blind: the spelling under which dir holds
// base, as its own lookup finds it (an 8.3 alias gives the long name it
// stands for); false when nothing is there.
bool stored_spelling(const Dir& dir, const std::string& base, std::string& found);
// Where files have short (8.3) aliases: true when base matches an entry of
// dir only through that entry's alias, no entry's own name being it
// (case-blind); holder: that entry's own name. False where nothing matches,
// or an entry of that very name is there.
bool alias_holder(const Dir& dir, const std::string& base, std::string& holder);

// What an entry is. follow: a final link is followed.
EntryInfo entry_info(const Dir& dir, const std::string& base, bool follow);
// The group a file made now in dir belongs to.
std::uint32_t new_file_group(const Dir& dir);

// The name that reaches exactly the entry that a listing of dir gave: on
// Windows its full \\?\ path, which no device and no alias can stand for;
// elsewhere the entry itself.
std::string listed_name(const Dir& dir, const std::string& entry);

// The entries of dir, "." and ".." left out; with kinds, whether each is a
// regular file (links followed). False when the whole listing could not be
// read; std::bad_alloc when the system has no memory for it.
bool list_dir(const Dir& dir, bool kinds, std::vector<DirEntry>& entries);

// Puts the entries of dir on the disk; true also where the file system
// cannot do that for a directory.
bool sync_directory(const Dir& dir);

// ---- files ----

// read, write and append as TextFile's "r", "w" and "a"; work and fresh as
// the file layer's work files and new files.
//   read:   the regular file, links followed;
//   write:  an empty regular file at the name, a file of its own: where a
//           regular file stands there, its text goes from the name alone
//           (other links to it, and a reader that holds it open, keep it);
//           else a new one. A link, pipe, device or directory at the name is
//           refused and left alone. (Linux makes the file anew; Windows
//           empties a file of one name in place, so that a case twin in a
//           case-sensitive folder is never touched.)
//   append: the regular file, or a new one; a link or other kind refused;
//   work:   a new file; whatever stands at the name but a directory goes
//           first, never followed;
//   fresh:  a new file where nothing stands at the name; never replaces.
enum class Mode { read, write, append, work, fresh };

// Opens entry base of dir for binary I/O, never waiting; -1 on failure,
// errno set. Only a regular file opens. id: its identity, where the system
// tells it at once (on Windows not for Mode::write, which wine takes long to
// tell for every one of thousands of files written: file_id tells it when
// asked).
int open_file(const Dir& dir, const std::string& base, Mode mode, unsigned permissions, FileId& id);
// As open_file's read, for a name the program chose: a final link is followed
// only when the user running or the directory's owner owns it (as the
// descriptor of the link itself tells); another is refused with ELOOP.
// linked: whether a link was followed.
int open_chosen(const Dir& dir, const std::string& base, FileId& id, bool& linked);
// A new file without a name in dir, open for writing, with at most the
// permission bits given (its owner's alone by default): a run killed
// meanwhile leaves nothing of it. -1 with EOPNOTSUPP where the system or the
// file system has no such file.
int open_unnamed(const Dir& dir, unsigned permissions = private_permissions);
// Gives the unnamed file open at fd the name base in dir, never replacing an
// entry of that exact name.
bool link_unnamed(int fd, const Dir& dir, const std::string& base);

// The identity of the open file fd, its access list included; false when
// the system cannot tell it.
bool file_id(int fd, FileId& id);
// The same without the access list: its identity, size and times.
bool file_state(int fd, FileId& id);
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

bool remove(const Dir& dir, const std::string& base);
// Renames from (in from_dir) to to (in to_dir); with replace false, never
// replaces an entry of that exact name (in one step where the file system
// offers one). With replace, a read-only file (Windows) gives way as well,
// as an older backup must.
bool rename_exact(const Dir& from_dir, const std::string& from, const Dir& to_dir,
                  const std::string& to, bool replace);
// Renames as rename_exact with replace, but never over a file that the
// system keeps from being changed (on Windows a read-only one: the rename
// fails). POSIX has none: only the directory's permission counts.
bool replace_unprotected(const Dir& from_dir, const std::string& from, const Dir& to_dir,
                         const std::string& to);

// ---- moves that another process could keep from happening ----

// True where a file that another process holds open cannot be moved or
// removed until it lets go (Windows: an open that does not share deletion).
bool opens_block_moves();
// Holds entry base of dir for its move: on Windows opened for deletion and
// shared with no one, so that no other process can open it and keep it from
// moving; while another one has it open (an indexer or a virus scanner, for
// a moment), the open is tried again for about two seconds. hold: what ends
// it (-1 where nothing is held); id: the file's identity, from that handle.
// Elsewhere nothing keeps a file from moving: hold -1, id from the entry.
// False, errno set, when it is not there or stays held.
bool hold_for_move(const Dir& dir, const std::string& base, std::intptr_t& hold, FileId& id);
// Renames from (in from_dir), held as hold_for_move gave it, to to in to_dir,
// never replacing an entry of that exact name; the hold ends either way.
bool move_held(std::intptr_t hold, const Dir& from_dir, const std::string& from, const Dir& to_dir,
               const std::string& to);
// Ends a hold without a move.
void let_go(std::intptr_t hold);
// Where a name differs from another entry's in letter case alone, the
// system's moves may take one for the other (Windows over a folder that tells
// case apart, where a move matches names ignoring case): true when an entry
// of dir other than base itself matches base ignoring case; twin: its name.
// False where moves take names exactly (Linux).
bool case_twin(const Dir& dir, const std::string& base, std::string& twin);
// Removes entry base of dir, a file the run set aside: on Windows also when
// it is read-only, after a moment's wait for a process that has it open.
bool remove_aside(const Dir& dir, const std::string& base);

// Gives the file open at fd, when it is still the file written (not a link),
// the owner, group, permission bits and access list that like holds (on
// Windows its read-only, hidden and system attributes). The group is given
// on its own where the owner cannot be; where neither can, the file grants
// its own group nothing: group_dropped then tells that like granted its
// group something. Where like's access list cannot be given (or is
// unknown), the file grants none but its owner anything: access_dropped
// tells. The change reaches the disk with the next sync of the file or of
// its directory.
bool adopt_mode(int fd, const FileId& written, const FileId& like, bool& group_dropped,
                bool& access_dropped);
// The same for entry base of dir, which is not followed if it is a link.
bool adopt_mode(const Dir& dir, const std::string& base, const FileId& written, const FileId& like,
                bool& group_dropped, bool& access_dropped);

// ---- access lists ----

// Gives the file open at fd the access list entries: one each of owner,
// owning group and others, and a mask where a user or a group is named.
// Those three alone are permission bits (its set-id and sticky bits stay),
// given as bits where the file system keeps no lists; so are bits that
// grant none but the owner, when the list cannot be written (the mask of a
// list left behind then grants nothing). False, errno set, when the entries
// could not be given.
bool set_access(int fd, const std::vector<AccessEntry>& entries);
// The permission bits the process's file creation mask (umask) takes from a
// new file's.
unsigned creation_mask();
// True when user is a member of group, its own or a supplementary one: for
// the user running, as its credentials say; for another, as the user and
// group database says.
bool in_group(std::uint32_t user, std::uint32_t group);

// ---- files made whole before they take their names ----

// Gives the file at from (in from_dir) the name to (in to_dir) in one step,
// written through to the disk where the move can be (Windows): where nothing
// stands at to, or a regular file that it replaces. Anything else at to (a
// link, a directory, a device, a pipe; on Windows a read-only file) is
// refused (EINVAL, EACCES) and left alone.
bool place_file(const Dir& from_dir, const std::string& from, const Dir& to_dir,
                const std::string& to);
// True where sync_file_system puts every file of a file system on the disk
// at once; elsewhere each file is synced on its own (fsync).
bool can_sync_file_system();
// Puts everything written to the file system that holds dir on the disk.
bool sync_file_system(const Dir& dir);

// ---- directory locks ----

// Takes exclusive use of dir, held open, when no other run has it, without
// waiting: held (lock is then the handle that ends it), busy (another run has
// it), none (the file system has no such lock), or blocked (the lock's name
// is held by something that is not the lock, so it cannot be taken).
enum class LockState { held, busy, none, blocked };
LockState try_lock(const Dir& dir, std::intptr_t& lock);
// Ends a lock that try_lock gave, before dir is closed (Linux: the lock
// ends with dir's descriptor).
void unlock(std::intptr_t lock);

// ---- the process ----

// The platform's own code of the last error, beside errno (Windows: the
// system's last error); 0 where it has none.
std::uint32_t last_error();
// The system's words for an error, in the console's code page: from its own
// code where given (Windows: its message table), else from the error
// number; empty where it has none.
std::string reason(int error, std::uint32_t system);

// This run's process number, and whether a process of that number runs
// (false only when none does; one of another user runs).
unsigned long process_id();
bool process_alive(unsigned long pid);
// The user this run's new files belong to (0 on Windows, as FileId's owner).
std::uint32_t user_id();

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
