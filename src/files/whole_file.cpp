#include "files/whole_file.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

#include "files/files.h"
#include "files/new_file.h"
#include "platform/sys.h"

namespace dos {

namespace {

using Step = Failure::Step;

// A file this long or longer is handed to the disk as soon as it is finished.
constexpr std::uint64_t hinted_length = block_size;

// Nothing stands at the place, or a regular file.
bool replaceable(const Place& place) {
    const EntryInfo info = look(place, false);
    return !info.exists || info.regular;
}

}  // namespace

// ---- WholeFile ----

WholeFile::WholeFile(Place place, bool work) : place_(std::move(place)), work_(work) {}

bool WholeFile::create(unsigned permissions) {
    discard();
    if (!work_ && !replaceable(place_)) {
        file_.refuse(EEXIST);
        return false;
    }
    int n = 0;
    // The file is the run's from the first step: should what follows throw,
    // what was made goes.
    made_ = true;
    const int fd = create_hidden(*place_.folder, permissions, true, n, hidden_);
    made_ = file_.adopt(fd);
    if (made_ && !hidden_.empty()) remove_dead_hidden(*place_.folder);
    return made_;
}

Failure WholeFile::place() {
    if (!made_ || placed_) return {Step::create, place_.name};
    if (!file_.sync()) return failed(file_.failure(Step::write, place_.name));
    const Folder& folder = *place_.folder;
    if (hidden_.empty()) {
        // Without a name: a link gives it one where none stands, and never
        // replaces a file. One that took the name and then fails to close
        // loses it again.
        if (sys::link_unnamed(file_.descriptor(), folder.dir(), place_.base)) {
            folder.made(place_.base);
            if (!file_.close()) {
                const Failure f = file_.failure(Step::write, place_.name);
                remove(place_);
                return failed(f);
            }
            placed_ = true;
            return synced();
        }
        int n = 0;
        if (errno != EEXIST || !name_hidden(file_.descriptor(), folder, n, hidden_))
            return failed({Step::create, place_.name, errno});
        remove_dead_hidden(folder);
    }
    if (!file_.close()) return failed(file_.failure(Step::write, place_.name));
    const Place hidden{&folder, hidden_, hidden_};
    const bool moved = work_ ? replace_unprotected(hidden, place_) : place_file(hidden, place_);
    if (!moved) return failed({Step::create, place_.name, errno});
    hidden_.clear();
    placed_ = true;
    return synced();
}

Failure WholeFile::failed(const Failure& f) {
    discard();
    return f;
}

Failure WholeFile::synced() const {
    if (!sync(*place_.folder)) return {Step::sync, place_.name, errno};
    return {};
}

void WholeFile::discard() {
    if (!made_ || placed_) return;
    file_ = TextFile();  // closed without being written out
    if (!hidden_.empty()) remove({place_.folder, hidden_, hidden_});
    hidden_.clear();
    made_ = false;
}

// ---- WholeFiles ----

WholeFiles::~WholeFiles() {
    try {
        drop();
        for (std::size_t i = placed_; i < finished_.size(); ++i) remove(hidden_of(finished_[i]));
    } catch (const std::bad_alloc&) {
        // Without memory for their names they stay, hidden, until a later
        // run finds their process gone and removes them.
    }
}

Place WholeFiles::hidden_of(const Finished& f) const {
    const std::string name = hidden_name(pid_, f.hidden);
    return {folder_, name, name};
}

bool WholeFiles::create(const Place& place, unsigned permissions, bool listed_free) {
    drop();
    if (placed_ < finished_.size() && place.folder != folder_) return false;  // one at a time
    folder_ = place.folder;
    if (!listed_free && !replaceable(place)) {
        file_.refuse(EEXIST);
        return false;
    }
    if (!cleared_) {
        remove_dead_hidden(*folder_);
        pid_ = process_id();
        cleared_ = true;
    }
    // Its place in the list first, so that the file, once made, is never
    // out of it. Named at once: a batch may hold more files than a run may
    // hold open.
    finished_.push_back({0, place});
    std::string name;
    int fd = -1;
    try {
        fd = create_hidden(*folder_, permissions, false, next_, name);
    } catch (const std::bad_alloc&) {
        // Memory may have run out once the file was made: the number tried
        // last is the one the list must hold.
        finished_.back().hidden = next_ - 1;
        throw;
    }
    finished_.back().hidden = next_ - 1;
    if (!file_.adopt(fd)) {  // records why it was not made
        finished_.pop_back();
        return false;
    }
    writing_ = true;
    return true;
}

Failure WholeFiles::finish() {
    if (!writing_) return {Step::write, "", EBADF};
    const std::string name = finished_.back().place.name;
    if (sys::can_sync_file_system()) {
        // The disk begins on each file of some length as it is finished,
        // while the next is made: the one sync at the end finds little left.
        // Small files are left to that sync, which writes them together.
        const bool hint = file_.written() >= hinted_length;
        if ((hint && !file_.start_to_disk()) || !file_.close())
            return file_.failure(Step::write, name);
        writing_ = false;
        return {};
    }
    // Where each file goes to the disk on its own, it takes its name at once:
    // the directory never holds more than one hidden file of the run (where
    // the system reads a whole directory to find a name, each name it looks
    // for costs a reading). One that cannot take its name goes.
    if (!file_.sync() || !file_.close()) return file_.failure(Step::write, name);
    writing_ = false;
    const Finished& f = finished_.back();
    const Place hidden = hidden_of(f);
    if (!place_file(hidden, f.place)) {
        const Failure failure{Step::create, name, errno};
        remove(hidden);
        finished_.pop_back();
        return failure;
    }
    ++placed_;
    return {};
}

void WholeFiles::drop() {
    if (!writing_) return;
    file_ = TextFile();  // closed without being written out
    remove(hidden_of(finished_.back()));
    finished_.pop_back();
    writing_ = false;
}

Failure WholeFiles::place_all() {
    drop();
    if (placed_ == finished_.size()) return {};
    const std::string first = finished_[placed_].place.name;
    if (sys::can_sync_file_system() ? !sys::sync_file_system(folder_->dir()) : !sync(*folder_))
        return {Step::sync, first, errno};
    for (; placed_ < finished_.size(); ++placed_) {
        const Finished& f = finished_[placed_];
        if (!place_file(hidden_of(f), f.place)) return {Step::create, f.place.name, errno};
    }
    if (!sync(*folder_)) return {Step::sync, first, errno};
    return {};
}

}  // namespace dos
