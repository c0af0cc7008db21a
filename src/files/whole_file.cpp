#include "files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "files/naming.h"
#include "platform/sys.h"

namespace dos {

namespace {

using Step = Failure::Step;

// A file this long or longer is handed to the disk as soon as it is finished.
constexpr std::uint64_t hinted_length = 64 * 1024;

// The process number in a hidden name (see sys::copy_name); false for any
// other name.
bool hidden_maker(const std::string& name, unsigned long& pid) {
    const std::string head = sys::copy_head, tail = sys::copy_tail;
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const std::size_t dash = middle.find('-');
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

}  // namespace

void remove_dead_files(const std::string& dir) {
    std::vector<DirEntry> entries;
    sys::list_dir(dir, false, entries);  // what was listed, also when not all
    for (const DirEntry& e : entries) {
        unsigned long pid = 0;
        if (!hidden_maker(e.name, pid) || sys::process_alive(pid)) continue;
        const std::string path = dir + e.name;
        const sys::EntryInfo info = sys::entry_info(path, false);
        if (info.regular && info.id.owner == sys::user_id()) sys::remove(path);
    }
}

// ---- WholeFile ----

WholeFile::WholeFile(std::string name, bool work) : name_(std::move(name)), work_(work) {}

bool WholeFile::create(unsigned permissions) {
    discard();
    path_ = resolve(name_);
    if (!work_ && !sys::replaceable(path_)) return false;
    int n = 0;
    // The file is the run's from the first step: should what follows throw,
    // what was made goes.
    made_ = true;
    const int fd = sys::create_hidden(directory_of(path_), permissions, true, n, hidden_);
    made_ = file_.adopt(fd);
    if (made_ && !hidden_.empty()) remove_dead_files(directory_of(path_));
    return made_;
}

Failure WholeFile::place() {
    if (!made_ || placed_) return {Step::create, name_};
    if (!file_.sync()) return failed(file_.failure(Step::write, name_));
    const std::string dir = directory_of(path_);
    if (hidden_.empty()) {
        // Without a name: a link gives it one where none stands, and never
        // replaces a file. One that took the name and then fails to close
        // loses it again.
        if (sys::name_unnamed(file_.descriptor(), path_)) {
            if (!file_.close()) {
                const Failure f = file_.failure(Step::write, name_);
                sys::remove(path_);
                return failed(f);
            }
            placed_ = true;
            return synced(dir);
        }
        int n = 0;
        if (errno != EEXIST || !sys::name_hidden(file_.descriptor(), dir, n, hidden_))
            return failed({Step::create, name_, errno});
        remove_dead_files(dir);
    }
    if (!file_.close()) return failed(file_.failure(Step::write, name_));
    const bool moved =
        work_ ? sys::replace_unprotected(hidden_, path_) : sys::place_file(hidden_, path_);
    if (!moved) return failed({Step::create, name_, errno});
    hidden_.clear();
    placed_ = true;
    return synced(dir);
}

Failure WholeFile::failed(const Failure& f) {
    discard();
    return f;
}

Failure WholeFile::synced(const std::string& dir) const {
    if (!sys::sync_directory(dir)) return {Step::sync, name_, errno};
    return {};
}

void WholeFile::discard() {
    if (!made_ || placed_) return;
    file_ = TextFile();  // closed without being written out
    if (!hidden_.empty()) sys::remove(hidden_);
    hidden_.clear();
    made_ = false;
}

// ---- WholeFiles ----

WholeFiles::~WholeFiles() {
    drop();
    for (std::size_t i = placed_; i < finished_.size(); ++i) sys::remove(finished_[i].hidden);
}

bool WholeFiles::create(const std::string& path, unsigned permissions, bool listed_free) {
    drop();
    const std::string dir = directory_of(path);
    if (placed_ < finished_.size() && dir != dir_) return false;  // one directory at a time
    dir_ = dir;
    if (!listed_free && !sys::replaceable(path)) return false;
    if (!cleared_) {
        remove_dead_files(dir_);
        cleared_ = true;
    }
    // Its place in the list first, so that the file, once made, is never
    // out of it. Named at once: a batch may hold more files than a run may
    // hold open.
    finished_.push_back({std::string(), path});
    const int fd = sys::create_hidden(dir_, permissions, false, next_, finished_.back().hidden);
    if (fd < 0) {
        finished_.pop_back();
        return false;
    }
    writing_ = true;
    return file_.adopt(fd);
}

Failure WholeFiles::finish() {
    if (!writing_) return {Step::write, "", EBADF};
    const std::string path = finished_.back().path;
    if (sys::can_sync_file_system()) {
        // The disk begins on each file of some length as it is finished,
        // while the next is made: the one sync at the end finds little left.
        // Small files are left to that sync, which writes them together.
        std::uint64_t length = 0;
        const bool hint = file_.length(length) && length >= hinted_length;
        if ((hint && !file_.start_to_disk()) || !file_.close())
            return file_.failure(Step::write, path);
        writing_ = false;
        return {};
    }
    // Where each file goes to the disk on its own, it takes its name at once:
    // the directory never holds more than one hidden file of the run (where
    // the system reads a whole directory to find a name, each name it looks
    // for costs a reading). One that cannot take its name goes.
    if (!file_.sync() || !file_.close()) return file_.failure(Step::write, path);
    writing_ = false;
    if (!sys::place_file(finished_.back().hidden, path)) {
        const Failure f{Step::create, path, errno};
        sys::remove(finished_.back().hidden);
        finished_.pop_back();
        return f;
    }
    ++placed_;
    return {};
}

void WholeFiles::drop() {
    if (!writing_) return;
    file_ = TextFile();  // closed without being written out
    sys::remove(finished_.back().hidden);
    finished_.pop_back();
    writing_ = false;
}

Failure WholeFiles::place_all() {
    drop();
    if (placed_ == finished_.size()) return {};
    const std::string& first = finished_[placed_].path;
    if (sys::can_sync_file_system() ? !sys::sync_file_system(dir_) : !sys::sync_directory(dir_))
        return {Step::sync, first, errno};
    for (; placed_ < finished_.size(); ++placed_) {
        const Finished& f = finished_[placed_];
        if (!sys::place_file(f.hidden, f.path)) return {Step::create, f.path, errno};
    }
    if (!sys::sync_directory(dir_)) return {Step::sync, first, errno};
    return {};
}

}  // namespace dos
