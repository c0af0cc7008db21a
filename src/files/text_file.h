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

#include "files/place.h"
#include "files/report.h"
#include "platform/file_info.h"

namespace dos {

// The most characters of a line that a program judges as a line of its own:
// a longer line is judged piece by piece, each of this many characters but
// the last.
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

    // Opens the file at place (or name, matched case-blind) with mode "r",
    // "w" or "a" (see the platform's modes), without ever waiting: only a
    // regular file opens.
    //   "r": links are followed;
    //   "w": an empty regular file at the name, of its own, with at most the
    //        permission bits given; a link, pipe, device or directory at the
    //        name is refused and left alone;
    //   "a": the regular file, or a new one; a link or other kind refused.
    bool open(const Place& place, const char* mode, unsigned permissions = shared_permissions);
    bool open(const std::string& name, const char* mode, unsigned permissions = shared_permissions);
    // Opens for reading as "r" does, for a name the program chose rather
    // than one typed: a final link is followed only when the user running or
    // the owner of its directory owns it; another is refused, and
    // link_refused() tells.
    bool open_chosen(const Place& place);
    bool open_chosen(const std::string& name);
    // After open_chosen: whether it reached the file through a link.
    bool linked() const { return linked_; }
    // Creates the work file at place, new and private: whatever stands at
    // the name (a leftover of an earlier run, a link, a pipe; not a
    // directory) is removed first, never followed. A work file is put on the
    // disk when it is closed.
    bool create_work(const Place& place);
    // Takes over fd, a file just made for writing (see files/whole_file.h),
    // as open's "w" would have opened it.
    bool adopt(int fd);
    // Closes the file and records error as the reason an open failed: what
    // stands at a name was refused before any open was tried.
    void refuse(int error);
    // The open file's descriptor, for the layer's own calls on it.
    int descriptor() const { return fd_.get(); }
    bool is_open() const { return static_cast<bool>(fd_); }
    // After an open that failed: whether the system says that nothing is at
    // the name (as against a file there that cannot be opened: no
    // permission, no descriptor left, a device error, a directory or pipe in
    // its place), and whether a link was refused.
    bool absent() const;
    bool link_refused() const;
    // The failure of an open that failed on a file that is there (not
    // absent): its link refused, or a read that could not begin.
    Failure unopened(const std::string& name) const {
        return {link_refused() ? Failure::Step::link : Failure::Step::read,
                name,
                open_error_,
                {},
                open_system_};
    }
    // The same for a name typed, whatever refused it: "Cannot read NAME."
    Failure unread(const std::string& name) const {
        return {Failure::Step::read, name, open_error_, {}, open_system_};
    }
    // The failure of an open that was to make the file: "Cannot create NAME."
    Failure unmade(const std::string& name) const {
        return {Failure::Step::create, name, open_error_, {}, open_system_};
    }
    // The identity of the open file: known once it opened, or looked up when
    // first asked while it is open (a file opened "w").
    const FileId& id() const;
    // What the descriptor shows of the file now: its identity, size and
    // times (no access list); unknown when the system cannot tell.
    FileId look() const;

    // Reading, block by block: puts the next run of the text, about a block
    // of it, into dst (at most cap bytes, cap at least 2) as text mode reads
    // it, but with every line end written CR LF: a CR that begins no CR LF
    // dropped, an LF without its CR given one, nothing from the first Ctrl-Z
    // on. A run may end anywhere, inside a line too. Returns its length; 0
    // when nothing more was read (end of file or a read error; failed()
    // tells them apart). The text is the file's as long as the open found
    // it: once that many bytes are read, no read more asks for the end.
    std::size_t read_crlf(char* dst, std::size_t cap);
    // Copies the rest of this file's text to out block by block. False on a
    // read error; a write error is out's, as after its own writes.
    bool copy_rest(TextFile& out);

    // Appends text, "\n" written as CR LF. False once any write has failed.
    bool write(std::string_view text);
    // Appends text that is already in CR LF form, unchanged. False once any
    // write has failed.
    bool write_crlf(std::string_view text);
    // Hands what it buffers to the system; false when that write fails.
    bool flush();
    // The bytes written through this file so far, buffered ones included.
    std::uint64_t written() const { return written_ + len_; }
    // A file open for writing: its length, what it buffers written first.
    // False when that write fails or the system cannot tell.
    bool length(std::uint64_t& n);
    // Cuts a file open for writing back to n bytes, dropping what it
    // buffers, and puts it on the disk. A failed write before does not stop
    // it; its result is the cut's and the sync's alone.
    bool cut_back(std::uint64_t n);
    // A file this run has made to hold text, made readable by its owner
    // alone (private_permissions), before anything is written into it (or
    // once everything is, where its permissions are known only then):
    // gives it the permission bits given (the umask still applies) and, where
    // text has one, text's access list as far as those bits allow, its
    // owning group granted nothing unless the file is in text's group. No
    // other list stays, whatever the directory handed down. False where that
    // cannot be done: the file stays its owner's alone, as it was made.
    bool give_access(unsigned permissions, const FileId* text = nullptr);
    // The same with the creation mask (see creation_mask) the caller holds,
    // for a run that gives many files their access.
    bool give_access(unsigned permissions, const FileId* text, unsigned mask);
    // Gives the open file, still the one this open made, the owner, group,
    // mode and access list of like (see the platform's adopt_mode).
    bool adopt_mode(const FileId& like, bool& group_dropped, bool& access_dropped);
    // Flushes buffered data and asks the system to put it on the disk.
    bool sync();
    // Flushes buffered data and asks the system to begin writing the whole
    // file to the disk, without waiting: a later sync finds less to do.
    bool start_to_disk();
    // Flushes and closes; true only when every read, write, flush and the
    // close itself succeeded. A work file is synced first, unless nothing
    // was written since its last sync.
    bool close();

    // True after a read or write error; error() is the system's error number
    // of the first one.
    bool failed() const { return failed_; }
    int error() const { return error_; }
    // The failure of step on this file under name, with its error number.
    Failure failure(Failure::Step step, const std::string& name) const {
        return {step, name, error_, {}, system_};
    }

private:
    bool put(const char* p, std::size_t n);
    void fail();
    void release();
    // Closes what is open and forgets it, before an open of place; false (an
    // open that fails with ENOENT) for an empty name.
    bool renew(const Place& place);
    bool start(int fd, bool writing, bool durable);

    Descriptor fd_;
    bool writing_ = false;
    bool durable_ = false;  // synced before it is closed
    // The bytes handed to the system, and how many of them a durable file
    // asked the system to begin writing to the disk.
    std::uint64_t written_ = 0;
    std::uint64_t hinted_ = 0;
    bool unsynced_ = true;  // written to, or made, since the last sync
    mutable FileId id_;
    int open_error_ = 0;
    std::uint32_t open_system_ = 0;
    bool linked_ = false;
    bool eof_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::uint32_t system_ = 0;
    std::vector<char> buf_;  // writing: what waits to be written
    std::size_t len_ = 0;
    // Reading: the bytes read so far; a CR that ended the last read, whose
    // LF may follow; text already in CR LF form that did not fit the
    // caller's room.
    std::uint64_t read_ = 0;
    bool cr_held_ = false;
    std::string pending_;
};

// The pieces of a text, read block by block: each up to and with its line
// end (CR LF), or else the next piece_limit characters of a longer line.
class Pieces {
public:
    explicit Pieces(TextFile& in) : in_(in) {}
    // The next piece, valid until the next call; false at the end of the
    // text or on a read error (the file's failed() tells).
    bool next(std::string_view& piece);
    // Copies the rest of the text, after the pieces taken, to out.
    bool copy_rest(TextFile& out);

private:
    TextFile& in_;
    std::vector<char> buf_;
    std::size_t n_ = 0, at_ = 0;
    bool more_ = true;
};

// The owner of a work file being written: on the way out of its scope (a
// failure, or an exception such as running out of memory) it closes and
// removes the file, unless the run hands the file on with keep().
class WorkFile {
public:
    // The work file name in the current directory, or at place, in a folder
    // the run holds.
    explicit WorkFile(const std::string& name) : place_{nullptr, name, name} {}
    explicit WorkFile(Place place) : place_(std::move(place)) {}
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    ~WorkFile() { discard(); }

    // Creates the file, new and private (TextFile::create_work); false when
    // it does not open. Owned from the first step: should the creation throw,
    // what it made goes.
    bool create();
    // Makes the file at place instead, when it is not made yet.
    void relocate(Place place) {
        if (!owned_) place_ = std::move(place);
    }
    // Takes on the file at the name, which this run made through an owner
    // that handed it on.
    void claim() { owned_ = true; }
    TextFile& text() { return file_; }
    const std::string& name() const { return place_.name; }
    // Hands the file on: it stays, whatever follows.
    void keep() { owned_ = false; }
    // Closes and removes the file now, if this owner created it.
    void discard();

private:
    Place place_;  // no folder: the name in the current directory
    TextFile file_;
    bool owned_ = false;
};

}  // namespace dos

#endif
