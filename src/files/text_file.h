// Text files the DOS way, over binary I/O: reading drops every CR and stops
// at the first Ctrl-Z; writing turns "\n" into CR LF; every other byte (NUL
// included) passes through unchanged. Every write, flush and close is
// checked, and a file opened by name matches it without regard to case.
#ifndef TESSARET_TEXT_FILE_H
#define TESSARET_TEXT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/report.h"
#include "platform/file_info.h"

namespace dos {

// The longest piece one limited read delivers: a 257-character buffer less
// the terminator and the read's own end mark.
constexpr std::size_t piece_limit = 255;

// An open descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes it now; false when the close itself failed.
    bool close();

private:
    void reset() { (void)close(); }
    int fd_ = -1;
};

// A file opened in text mode "r", "w" or "a". Closes itself when it goes out
// of scope, what it buffers written first; call close() to learn whether
// everything reached the file.
class TextFile {
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    TextFile(TextFile&&) noexcept = default;
    // Assigning over an open file closes it without writing what it buffers.
    TextFile& operator=(TextFile&&) noexcept = default;
    ~TextFile();

    // Opens name (matched case-blind) with mode "r", "w" or "a", without
    // ever waiting: only a regular file opens.
    //   "r": links are followed;
    //   "w": a new, empty file in the place of the regular file of that name,
    //        if any, with at most the permission bits given; a link, pipe,
    //        device or directory at the name is refused and left alone;
    //   "a": the regular file, or a new one; a link or other kind refused.
    bool open(const std::string& name, const char* mode, unsigned permissions = shared_permissions);
    // As open, on a name already resolved (resolve, Spellings): the system
    // gets it exactly as given.
    bool open_stored(const std::string& path, const char* mode,
                     unsigned permissions = shared_permissions);
    // Opens name (matched case-blind) for reading as "r" does, for a name
    // the program chose rather than one typed: a final link is followed only
    // when the user running or the owner of its directory owns it; another
    // is refused, and link_refused() tells.
    bool open_chosen(const std::string& name);
    // Creates the work file name, new and private: whatever stands at the
    // name (a leftover of an earlier run, a link, a pipe; not a directory)
    // is removed first, never followed. A work file is put on the disk when
    // it is closed.
    bool create_work(const std::string& name);
    // Takes over fd, a file just made for writing (see files/whole_file.h),
    // as open's "w" would have opened it.
    bool adopt(int fd);
    // The open file's descriptor, for the layer's own calls on it.
    int descriptor() const { return fd_.get(); }
    bool is_open() const { return static_cast<bool>(fd_); }
    // After an open that failed: the system's error number, and whether it
    // says that nothing is at the name (as against a file there that cannot
    // be opened: no permission, no descriptor left, a device error, a
    // directory or pipe in its place).
    int open_error() const { return open_error_; }
    bool absent() const;
    bool link_refused() const;
    // The failure of an open that failed on a file that is there (not
    // absent): its link refused, or a read that could not begin.
    Failure unopened(const std::string& name) const {
        return {link_refused() ? Failure::Step::link : Failure::Step::read, name, open_error_, {}};
    }
    // The identity of the open file: known once it opened, or looked up when
    // first asked while it is open (a file opened "w").
    const FileId& id() const;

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
    // A file open for writing: its length, what it buffers written first.
    // False when that write fails or the system cannot tell.
    bool length(std::uint64_t& n);
    // Cuts a file open for writing back to n bytes, dropping what it
    // buffers, and puts it on the disk. A failed write before does not stop
    // it; its result is the cut's and the sync's alone.
    bool cut_back(std::uint64_t n);
    // Flushes buffered data and asks the system to put it on the disk.
    bool sync();
    // Flushes buffered data and asks the system to begin writing the whole
    // file to the disk, without waiting: a later sync finds less to do.
    bool start_to_disk();
    // Flushes and closes; true only when every read, write, flush and the
    // close itself succeeded.
    bool close();

    // True after a read or write error; error() is the system's error number
    // of the first one.
    bool failed() const { return failed_; }
    int error() const { return error_; }
    // The failure of step on this file under name, with its error number.
    Failure failure(Failure::Step step, const std::string& name) const {
        return {step, name, error_, {}};
    }

private:
    bool fill();
    bool flush();
    bool put(const char* p, std::size_t n);
    void fail();
    void release();
    // Closes what is open and forgets it, before an open of name; false (an
    // open that fails with ENOENT) for an empty name.
    bool renew(const std::string& name);
    bool start(int fd, bool writing, bool durable);
    std::size_t next(char c, std::size_t& at);

    Descriptor fd_;
    bool writing_ = false;
    bool durable_ = false;  // synced before it is closed
    // A durable file's bytes written, and how many of them the system was
    // asked to begin writing to the disk.
    std::uint64_t written_ = 0;
    std::uint64_t hinted_ = 0;
    mutable FileId id_;
    int open_error_ = 0;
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

}  // namespace dos

#endif
