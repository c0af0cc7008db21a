#include "steps/replace.h"

#include <utility>

#include "files/files.h"
#include "files/naming.h"

InPlace::InPlace(std::string input, std::string work, Variant variant)
    : input_(std::move(input)), work_(std::move(work)), variant_(variant), out_(work_) {}

bool InPlace::refused(const std::vector<std::string>& own) const {
    for (const std::string& file : own) {
        if (const dos::Failure f = dos::check_not_work_file(input_, file)) {
            dos::report(f);
            return true;
        }
    }
    if (backup_is_self(input_)) {
        dos::say(self_backup_message(input_));
        return true;
    }
    // Names the run chose reach no other file through its short alias.
    std::vector<std::string> chosen = own;
    std::string bak;
    if (backup_name(dos::long_name(input_), bak)) chosen.push_back(bak);
    if (const dos::Failure f = dos::check_own_names(chosen)) {
        dos::report(f);
        return true;
    }
    return false;
}

dos::Failure InPlace::lock(const std::vector<std::string>& others) {
    std::vector<std::string> names = {work_, input_};
    names.insert(names.end(), others.begin(), others.end());
    return dos::lock_directories(names, locks_);
}

bool InPlace::open_input() {
    if (!in_.open(input_, "r")) return false;
    read_ = in_.id();
    return true;
}

bool InPlace::create_work() {
    return out_.create();
}

dos::Failure InPlace::close_copy() {
    using Step = dos::Failure::Step;
    const bool written = out().close();
    if (in_.failed()) return in_.failure(Step::read, input_);
    if (!written) return out().failure(Step::write, work_);
    return {};
}

Backup InPlace::replace(const dos::FileId& written) {
    in_.close();  // a file held open cannot be renamed everywhere
    Backup backup = filebackup(input_, work_, variant_, read_, written);
    out_.keep();
    dos::say(message(backup));
    return backup;
}
