#include "files/new_file.h"

#include <cerrno>
#include <vector>

#include "files/files.h"
#include "platform/sys.h"

namespace dos {

bool NewFile::make(const Folder& folder, const std::function<std::string(int)>& name, int tries) {
    (void)drop();
    folder_ = &folder;
    int fd = sys::open_unnamed(folder.dir());
    if (fd < 0 && errno == EOPNOTSUPP) {
        for (int n = 0; n < tries && fd < 0; ++n) {
            // The name is this run's from the moment it holds the file.
            name_ = name(n);
            fd = sys::open_file(folder.dir(), name_, sys::Mode::fresh, private_permissions, id_);
            if (fd < 0) {
                name_.clear();  // the name tried is not this run's
                if (errno != EEXIST) break;
            }
        }
    }
    if (fd < 0) return false;
    fd_ = Descriptor(fd);
    if (!name_.empty()) folder.made(name_);
    if (!id_.known) sys::file_id(fd, id_);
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
        for (long done = 0; done < r;) {
            const long w =
                sys::write(fd_.get(), buf.data() + done, static_cast<std::size_t>(r - done));
            if (w <= 0) {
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
    if (hold_.id() == id_) return true;
    hold_.let_go();
    errno = EEXIST;  // another file has taken its name
    return false;
}

bool NewFile::place(const Place& to) {
    if (folder_ == nullptr || placed_) return false;
    if (name_.empty()) {
        if (!fd_ || !sys::link_unnamed(fd_.get(), folder_->dir(), to.base)) return false;
        folder_->made(to.base);
    } else {
        // The move is the last word: closed first, as Windows moves no open
        // file (a close that fails leaves it unplaced, to go).
        if (fd_ && !fd_.close()) {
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
