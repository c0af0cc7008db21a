/*
 * Makes files that stay out of sight until they are whole, and clears away those that dead
 * processes left. A NewFile goes through make, then copy_from and adopt as needed, optionally
 * hold, then place; drop removes what was not placed. An empty name_ marks a file without a name,
 * which place links into the folder; a file with a hidden name is closed and moved instead.
 */
#include "files/new_file.h"

#include <cerrno>
#include <vector>

#include "files/files.h"
#include "files/naming.h"
#include "platform/sys.h"

namespace dos {

namespace {

const std::string hidden_head = ".tessaret-", hidden_tail = ".tmp";

// The process number in a hidden name; false for any other name.
bool hidden_maker(const std::string& name, unsigned long& pid) {
    // The size test comes first: it keeps the subtractions here and below from wrapping.
    // ".tessaret-12-3.tmp" leaves "12-3", so pid becomes 12.
    if (name.size() <= hidden_head.size() + hidden_tail.size() ||
        name.compare(0, hidden_head.size(), hidden_head) != 0 ||
        name.compare(name.size() - hidden_tail.size(), hidden_tail.size(), hidden_tail) != 0)
        return false;
    const std::string middle =
        name.substr(hidden_head.size(), name.size() - hidden_head.size() - hidden_tail.size());
    const std::size_t dash = middle.find('-');
    // Nine digits at most fit an unsigned long of 32 bits, so stoul below cannot throw. A second
    // dash fails here too: "12-3-4" leaves "3-4".
    const auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 9 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(middle.substr(0, dash)) ||
        !digits(middle.substr(dash + 1)))
        return false;
    pid = std::stoul(middle.substr(0, dash));
    return true;
}

constexpr int hidden_tries = 100;

}  // namespace

std::string hidden_name(unsigned long pid, int n) {
    return hidden_head + std::to_string(pid) + "-" + std::to_string(n) + hidden_tail;
}

std::string aside_name(unsigned long pid, int n) {
    // The ending fails hidden_maker's test, so remove_dead_hidden passes these files by.
    return hidden_head + std::to_string(pid) + "-" + std::to_string(n) + ".old";
}

void remove_dead_hidden(const Folder& folder) {
    const Spellings* listing = folder.listing();
    if (listing == nullptr) return;
    // Gathered first, as entries() is the listing's own set: erasing from it during the loop would
    // invalidate the iterator.
    std::vector<std::string> dead;
    for (const std::string& e : listing->entries()) {
        unsigned long pid = 0;
        if (hidden_maker(e, pid) && !process_alive(pid)) dead.push_back(e);
    }
    for (const std::string& e : dead) {
        const Place file{&folder, e, e};
        const EntryInfo info = look(file, false);
        if (info.regular && info.id.owner == user_id()) remove(file);
    }
}

int create_hidden(const Folder& folder, unsigned permissions, bool unnamed, int& n,
                  std::string& name) {
    name.clear();
    if (unnamed) {
        const int fd = sys::open_unnamed(folder.dir(), permissions);
        // Only a system without unnamed files leads on to a hidden name; another failure goes back
        // to the caller with its errno.
        if (fd >= 0 || errno != EOPNOTSUPP) return fd;
    }
    const unsigned long pid = process_id();
    // The limit is fixed on entry while n moves on: from 5 it tries 5 to 104, and success at 7
    // leaves n at 8.
    for (const int last = n + hidden_tries; n < last;) {
        name = hidden_name(pid, n++);
        FileId id;
        const int fd = sys::open_file(folder.dir(), name, sys::Mode::fresh, permissions, id);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name.clear();  // the name last tried is not this run's
    return -1;
}

bool name_hidden(int fd, const Folder& folder, int& n, std::string& name) {
    const unsigned long pid = process_id();
    for (const int last = n + hidden_tries; n < last;) {
        name = hidden_name(pid, n++);
        if (sys::link_unnamed(fd, folder.dir(), name)) return true;
        if (errno != EEXIST) break;
    }
    name.clear();
    return false;
}

bool NewFile::make(const Folder& folder) {
    (void)drop();
    folder_ = &folder;
    int n = 0;
    const int fd = create_hidden(folder, private_permissions, true, n, name_);
    if (fd < 0) return false;
    fd_ = Descriptor(fd);
    // Noted while the file is open, for hold to compare once it is closed.
    sys::file_id(fd, id_);
    return true;
}

bool NewFile::copy_from(const Place& from) {
    std::vector<char> buf(block_size);
    FileId read;
    const Descriptor in(sys::open_file(from.folder->dir(), from.base, sys::Mode::read, 0, read));
    if (!in || !fd_) return false;
    for (;;) {
        const long r = sys::read(in.get(), buf.data(), buf.size());
        if (r == 0) break;
        if (r < 0) return false;
        // A write may take fewer bytes than asked: of 1000, after 600 the next starts at offset
        // 600 for the other 400.
        for (long done = 0; done < r;) {
            const long w =
                sys::write(fd_.get(), buf.data() + done, static_cast<std::size_t>(r - done));
            if (w <= 0) {
                // A write of nothing sets no errno, so the caller would see a stale one.
                if (w == 0) errno = EIO;
                return false;
            }
            done += w;
        }
    }
    return sys::fsync(fd_.get()) == 0;
}

bool NewFile::adopt(const FileId& like, bool& group_dropped, bool& access_dropped) {
    return fd_ && sys::adopt_mode(fd_.get(), id_, like, group_dropped, access_dropped);
}

bool NewFile::hold() {
    if (folder_ == nullptr || placed_) return false;
    if (name_.empty()) return true;
    if (fd_ && !fd_.close()) {
        closed_ = false;
        return false;
    }
    if (!closed_ || !hold_.take({folder_, name_, name_})) return false;
    // Between the close and the take the name was unguarded, so the identity decides whether this
    // is still the same file.
    if (hold_.id() == id_) return true;
    hold_.let_go();
    errno = EEXIST;  // another file has taken its name
    return false;
}

// The place must lie in the folder given to make: the link uses folder_, not the folder of to.
bool NewFile::place(const Place& to) {
    if (folder_ == nullptr || placed_) return false;
    if (name_.empty()) {
        if (!fd_ || !sys::link_unnamed(fd_.get(), folder_->dir(), to.base)) return false;
        folder_->made(to.base);
    } else {
        // The move is the last word: closed first, as Windows moves no open
        // file (a close that fails leaves it unplaced, to go).
        if (fd_ && !fd_.close()) {
            // Remembered, since fd_ no longer tells: a later hold or place must still refuse the
            // file.
            closed_ = false;
            return false;
        }
        if (!closed_) return false;
        const bool moved =
            hold_.held() ? hold_.move_to(to) : move({folder_, name_, name_}, to, false);
        if (!moved) return false;
        name_.clear();
    }
    placed_ = true;
    return true;
}

bool NewFile::drop() {
    // The close stands first so that it runs even when an earlier one failed.
    const bool closed = fd_.close() && closed_;
    hold_.let_go();  // Windows removes no file held open
    closed_ = true;
    if (!name_.empty() && !placed_ && folder_ != nullptr) remove({folder_, name_, name_});
    name_.clear();
    folder_ = nullptr;
    placed_ = false;
    id_ = {};
    return closed;
}

}  // namespace dos
