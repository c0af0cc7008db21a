#include "steps/replace.h"

#include <utility>

#include "files/files.h"
#include "files/naming.h"

namespace dos {

InPlace::InPlace(std::string input, std::string work, Variant variant)
    : input_(std::move(input)), work_(std::move(work)), variant_(variant), out_(work_) {}

Failure InPlace::lock(const Show& show, const std::vector<std::string>& others) {
    std::vector<std::string> names = {work_, input_};
    names.insert(names.end(), others.begin(), others.end());
    if (const Failure f = lock_directories(names, locks_, show)) return f;
    out_.relocate(locks_.place(work_));
    return {};
}

Failure InPlace::refused(const std::vector<std::string>& own) const {
    // The input as its open found it, or else as its name shows it now.
    const Place input = locks_.place(input_);
    const FileId id = read_.known ? read_ : look(input, true).id;
    for (const std::string& file : own) {
        if (equal_fold(input_, file)) return {Failure::Step::work_file, input_, 0, file};
        const Place own_file = locks_.place(file);
        if (id.known && !own_file.folder->absent(own_file.base) && look(own_file, true).id == id)
            return {Failure::Step::work_file, input_, 0, file};
    }
    if (const Failure f = check_not_self_backup(input)) return f;
    // Names the run chose reach no other file through its short alias.
    for (const std::string& file : own)
        if (const Failure f = check_own(locks_.place(file))) return f;
    std::string bak;
    if (backup_name(long_name(input_), bak))
        if (const Failure f = check_own(locks_.place(bak))) return f;
    // Nor does a name the input must take belong to another file in other case.
    return check_case_twins(input);
}

bool InPlace::open_input() {
    if (!in_.open(locks_.place(input_), "r")) return false;
    read_ = in_.id();
    return true;
}

bool InPlace::create_work() {
    return out_.create();
}

Failure InPlace::close_copy() {
    using Step = Failure::Step;
    // On the disk, and held open until it takes the input's mode.
    const bool written = out().sync();
    if (in_.failed()) return in_.failure(Step::read, input_);
    if (!written) return out().failure(Step::write, work_);
    return {};
}

Backup InPlace::replace() {
    const FileId written = out_.text().id();
    // What the input is now, as the descriptor that read it tells.
    const FileId now = in_.is_open() ? in_.look() : read_;
    in_.close();  // a file held open cannot be renamed everywhere
    Backup backup = filebackup(locks_.place(input_), locks_.place(work_), variant_, read_, written,
                               now, &out_.text());
    out_.text().close();  // whatever the step left of it
    // Text added to the input while it was read may be in no other file:
    // the work file, which lacks it, goes.
    if (backup.status == Backup::Status::read_changed)
        out_.discard();
    else
        out_.keep();
    return backup;
}

}  // namespace dos
