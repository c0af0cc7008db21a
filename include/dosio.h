// dosio: the suite's own file layer.
//
// Every program reads and writes files through this layer so that it behaves
// the same on every platform:
//   - text mode done here, over binary I/O: reading drops every CR and stops
//     at the first Ctrl-Z; writing turns "\n" into CR LF;
//   - every other byte (NUL included) passes through unchanged;
//   - names are matched without regard to ASCII case, as on DOS: every call
//     below that takes a file name folds letter case (open, create_work,
//     resolve, exists, is_regular, same_file, is_work_file, text_permissions,
//     lock_directories, remove_file, rename_file, replace_file, sync_dir_of,
//     list_dir's directory); equal_fold and upper are the folding itself,
//     which never touches a byte of a double-byte character;
//   - on Windows names are held in UTF-8 (as run_program gives them and
//     list_dir finds them) and reach the system as UTF-16; shown gives the
//     bytes in which a name appears on the screen or in a file;
//   - rename never replaces an existing target;
//   - every write, flush and close is checked.
// The layer prints nothing: it returns what failed, and the program reports.
#ifndef TESSARET_DOSIO_H
#define TESSARET_DOSIO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dos {

// The longest piece one limited read delivers: a 257-character buffer less
// the terminator and the read's own end mark.
constexpr std::size_t piece_limit = 255;

// Permission bits of a new file (the umask still applies): one anybody may
// read, and one only its owner may.
constexpr unsigned shared_permissions = 0666;
constexpr unsigned private_permissions = 0600;

// A file's identity: its device and its number there.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool known = false;
    // What the look that found the identity saw of the file (for an open
    // file, its descriptor): its owner, group and permission bits. On Windows
    // mode is 0444 for a read-only file, else 0666, and owner and group are 0.
    std::uint32_t owner = 0, group = 0;
    unsigned mode = 0;

    friend bool operator==(const FileId& a, const FileId& b) {
        return a.known && b.known && a.device == b.device && a.index == b.index;
    }
    friend bool operator!=(const FileId& a, const FileId& b) { return !(a == b); }
};

// A file opened in text mode "r", "w" or "a". Closes itself when it goes out
// of scope; call close() to learn whether everything reached the file.
class TextFile {
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;
    ~TextFile();

    // Opens name (matched case-blind) with mode "r", "w" or "a", without
    // ever waiting: only a regular file opens.
    //   "r": links are followed;
    //   "w": a new, empty file in the place of the regular file of that name,
    //        if any, with at most the permission bits given; a link, pipe,
    //        device or directory at the name is refused and left alone;
    //   "a": the regular file, or a new one; a link or other kind refused.
    bool open(const std::string& name, const char* mode, unsigned permissions = shared_permissions);
    // Creates the work file name, new and private: whatever stands at the
    // name (a leftover of an earlier run, a link, a pipe; not a directory)
    // is removed first, never followed. A work file is put on the disk when
    // it is closed.
    bool create_work(const std::string& name);
    bool is_open() const { return fd_ >= 0; }
    // The identity of the open file (known once it opened).
    const FileId& id() const { return id_; }

    // One read of at most limit characters, ending after a line end or at the
    // end of the file (limit std::string::npos: a whole line of any length).
    // Returns false when nothing more was read (end of file or a read error;
    // failed() tells them apart).
    bool read_piece(std::string& piece, std::size_t limit = piece_limit);
    // As read_piece, but without a copy where it can: piece stays valid until
    // the next read or close of this file. A piece within one block is a view
    // of the read buffer itself.
    bool read_view(std::string_view& piece, std::size_t limit = piece_limit);
    // Block-wise reading: puts the next run of the text, about a block of it,
    // into dst (at most cap bytes, cap at least 2) as text mode reads it, but
    // with every line end written CR LF: a CR that begins no CR LF dropped, an
    // LF without its CR given one, nothing from the first Ctrl-Z on. A run may
    // end anywhere, inside a line too. Returns its length; 0 when nothing more
    // was read (end of file or a read error; failed() tells them apart).
    // Pieces read before are not read again.
    std::size_t read_crlf(char* dst, std::size_t cap);

    // Appends text that is already in that form (every line end CR LF),
    // unchanged. False once any write has failed.
    bool write_crlf(std::string_view text);
    // Copies the rest of this file's text to out block by block, as the
    // pieces would come out one by one. False on a read error; a write error
    // is out's, as after its own writes.
    bool copy_rest(TextFile& out);

    // Appends text, "\n" written as CR LF. False once any write has failed.
    bool write(std::string_view text);
    // Flushes buffered data and asks the system to put it on the disk.
    bool sync();
    // Flushes and closes; true only when every read, write, flush and the
    // close itself succeeded.
    bool close();

    // True after a read or write error; error() is the system's error number
    // of the first one.
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    bool fill();
    bool flush();
    bool put(const char* p, std::size_t n);
    void fail();
    void release();
    bool start(int fd, bool writing, bool durable);
    std::size_t next(char c, std::size_t& at);

    int fd_ = -1;
    bool writing_ = false;
    bool durable_ = false;  // synced before it is closed
    // A durable file's bytes written, and how many of them the system was
    // asked to begin writing to the disk.
    std::uint64_t written_ = 0;
    std::uint64_t hinted_ = 0;
    FileId id_;
    bool eof_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    // Reading: offsets in buf_ of the next "\n", "\r" and Ctrl-Z at or after
    // pos_ (len_ when there is none); unknown while npos or below pos_.
    std::size_t next_nl_ = std::string::npos;
    std::size_t next_cr_ = std::string::npos;
    std::size_t next_z_ = std::string::npos;
    std::string spill_;  // a piece of read_view that spans blocks
    // read_crlf: a CR that ended the last read, whose LF may follow; text
    // already in CR LF form that did not fit the caller's room.
    bool cr_held_ = false;
    std::string pending_;
};

// The owner of a work file being written: on the way out of its scope (a
// failure, or an exception such as running out of memory) it closes and
// removes the file, unless the run hands the file on with keep().
class WorkFile {
public:
    explicit WorkFile(std::string name) : name_(std::move(name)) {}
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    ~WorkFile() { discard(); }

    // Creates the file, new and private (TextFile::create_work); false when
    // it does not open. Owned from the first step: should the creation throw,
    // what it made goes.
    bool create();
    // Takes on the file at the name, which this run made through an owner
    // that handed it on.
    void claim() { owned_ = true; }
    TextFile& text() { return file_; }
    const std::string& name() const { return name_; }
    // Hands the file on: it stays, whatever follows.
    void keep() { owned_ = false; }
    // Closes and removes the file now, if this owner created it.
    void discard();

private:
    std::string name_;
    TextFile file_;
    bool owned_ = false;
};

// The name under which the file system holds name: name itself when it exists
// as given (POSIX), otherwise the one entry of its directory that matches it
// ignoring ASCII case (each directory part likewise). Unmatched parts stay as
// given.
std::string resolve(const std::string& name);

// The directory part of name, up to and with its last separator (or its
// drive); empty for a name in the current directory.
std::string directory_of(const std::string& name);

bool exists(const std::string& name);
bool is_regular(const std::string& name);
// True when both names exist and denote the same file (links followed).
bool same_file(const std::string& a, const std::string& b);
// True when input denotes the work file (in any spelling or through a link),
// which the run would destroy.
bool is_work_file(const std::string& input, const std::string& work);
// The permission bits that a file holding name's text may have: its read
// and write bits (shared_permissions when name cannot be looked at).
unsigned text_permissions(const std::string& name);
// The permission bits that a file holding the text of all of names may have:
// others get no more than each of them gives; its owner may read and write it.
unsigned text_permissions(const std::vector<std::string>& names);

// Exclusive use of directories by one run of the suite, from lock_directories
// until it is destroyed: another run that asks for one of them waits.
class DirLocks {
public:
    DirLocks() = default;
    DirLocks(const DirLocks&) = delete;
    DirLocks& operator=(const DirLocks&) = delete;
    DirLocks(DirLocks&& other) noexcept;
    DirLocks& operator=(DirLocks&& other) noexcept;
    ~DirLocks();

private:
    friend DirLocks lock_directories(const std::vector<std::string>& names);
    void release();
    std::vector<std::intptr_t> held_;
};
// Locks the directories that hold the named files (the same one once), in
// one order for every run, so that two runs never wait for each other. A
// directory that cannot be opened or locked (a file system without locks)
// is passed over.
DirLocks lock_directories(const std::vector<std::string>& names);

// Removes a file. False when it could not be removed (also when missing).
bool remove_file(const std::string& name);
// Renames from to to. Fails, as on DOS, when to already exists.
bool rename_file(const std::string& from, const std::string& to);
// Gives from the name to in one step, replacing an existing to.
bool replace_file(const std::string& from, const std::string& to);

// Puts the directory holding name (its entries) on the disk; true also on a
// file system that cannot do that for a directory.
bool sync_dir_of(const std::string& name);

struct DirEntry {
    std::string name;
    bool regular = false;
};
// The entries of a directory, "." and ".." left out, in no set order; false
// when the whole listing could not be read.
bool list_dir(const std::string& dir, std::vector<DirEntry>& entries);

struct LocalDate {
    int year = 0;     // e.g. 2026
    int month = 0;    // 1 to 12
    int day = 0;      // 1 to 31
    int weekday = 0;  // 0 Sunday to 6 Saturday
    int hour = 0, minute = 0, second = 0;
};
// The local date and time of a 64-bit count of seconds since 1970.
bool local_date(std::int64_t seconds, LocalDate& date);
std::int64_t now_seconds();

// Writes text to standard output unchanged (no line end conversion).
void say(std::string_view text);

// A step on a file that failed, for the one place that reports it.
struct Failure {
    enum class Step { none, create, read, write, remove, work_file, spell };
    Step step = Step::none;
    std::string file;
    std::string work = "";  // work_file: the work file that file denotes
    int error = 0;          // the system's error number, 0 where none applies

    explicit operator bool() const { return step != Step::none; }
};
// The report of a failure: "Cannot create NAME.\n", ...
std::string message(const Failure& failure);
// Shows the failure's message; the exit status of a run that ends on it.
int report(const Failure& failure);
// The failure of a run whose input is its work file, or none.
Failure check_not_work_file(const std::string& input, const std::string& work);

// ---- names as characters ----
// A name is read as UTF-8 when it is valid UTF-8 (as every name is on
// Windows), otherwise as Shift-JIS: a lead byte (81-9F, E0-FC) and the byte
// after it are one character, every other byte (half-width katakana A1-DF
// included) is one of its own. A letter is an ASCII letter that is a
// character of its own: only letters are folded or capitalised, as DOS
// compares names.

// The offsets at which the characters of name begin.
std::vector<std::size_t> char_starts(std::string_view name);
// The offsets of the letters of name.
std::vector<std::size_t> letter_offsets(std::string_view name);
bool equal_fold(std::string_view a, std::string_view b);
std::string upper(std::string_view name);

// ---- names shown ----
// The bytes that show name on the screen or in a file: on Windows the name in
// the system's ANSI code page, elsewhere the name as it is. A character that
// the code page cannot spell is never shown as another: it comes out as "?",
// and spelled(name) is false.
std::string shown(std::string_view name);
bool spelled(std::string_view name);
// The failure of a name that the code page cannot spell, or none.
Failure check_spelled(const std::string& name);
// The bytes of name in a batch file, as the command interpreter reads it: on
// Windows in the OEM code page (on a Japanese system the ANSI one too), else
// the name as it is. False, with "?" for each character that has none, when
// the interpreter cannot read it as that name.
bool batch_name(std::string_view name, std::string& bytes);

// A command-line argument that is text to compare with a file's bytes (a
// keyword), not a name: on Windows in the ANSI code page, as the system gives
// a program its narrow arguments; elsewhere as it is.
std::string text_argument(const char* arg);

}  // namespace dos

#endif
