/*
 * Opens and locks the directories of a list of names, then finds the folder for a name by its
 * directory part. The taking runs in two passes: the first opens each distinct directory and maps
 * every spelling to a position in folders_, the second locks them in sorted order. One deadline
 * covers all the waits, and a failure in either pass releases everything taken so far.
 */
#include "files/dir_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "files/naming.h"
#include "platform/file_info.h"
#include "platform/sys.h"

namespace dos {

DirLocks& DirLocks::operator=(DirLocks&& other) noexcept {
    if (this != &other) {
        // The locks held here end first: overwriting their handles would leave them locked with
        // nothing to release them.
        release();
        folders_ = std::move(other.folders_);
        dirs_ = std::move(other.dirs_);
        locks_ = std::move(other.locks_);
        other.locks_.clear();
    }
    return *this;
}

void DirLocks::release() {
    // Unlocked in the reverse of the order taken, while the folders are still open.
    for (auto it = locks_.rbegin(); it != locks_.rend(); ++it) sys::unlock(*it);
    locks_.clear();
    dirs_.clear();
    folders_.clear();
}

const Folder& DirLocks::folder_of(const std::string& name) const {
    const std::string dir = directory_of(name);
    for (const auto& [part, at] : dirs_)
        if (part == dir) return folders_[at];
    // A directory that take found missing has no entry in dirs_, so its names end here too.
    return here_;
}

namespace {

// Waits for the lock of dir, saying so once, until deadline; the state it
// ends in, busy when the time ran out. lock: the lock's handle once held.
sys::LockState wait_for(const Dir& dir, const std::string& name, std::intptr_t& lock,
                        std::chrono::steady_clock::time_point deadline, const Show& show) {
    sys::LockState state = sys::try_lock(dir, lock);
    if (state != sys::LockState::busy) return state;
    show(waiting_message(name));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = sys::try_lock(dir, lock);
        if (state != sys::LockState::busy) return state;
        // Checked after a try, so a directory reached past the deadline still gets two tries, 50
        // ms apart.
        if (std::chrono::steady_clock::now() >= deadline) return state;
    }
}

}  // namespace

Failure DirLocks::take(const std::vector<std::string>& names, const Show& show) {
    release();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(lock_wait_seconds);
    // Room made first: places point at the folders.
    folders_.reserve(names.size());
    for (const std::string& name : names) {
        const std::string dir = directory_of(name);
        if (std::any_of(dirs_.begin(), dirs_.end(), [&](const auto& d) { return d.first == dir; }))
            continue;
        Folder folder;
        // Cleared so that an old ENOENT cannot pass for a missing directory.
        errno = 0;
        if (!folder.open(dir)) {
            // Nothing there: its names are reported missing when opened.
            if (errno == ENOENT || errno == ENOTDIR) continue;
            const Failure::Step step =
                errno == EACCES ? Failure::Step::lock_unreadable : Failure::Step::lock_failed;
            release();
            return {step, dir};
        }
        // The same directory under two names is held once (a second handle
        // on it would wait for the first).
        const auto same = std::find_if(folders_.begin(), folders_.end(),
                                       [&](const Folder& f) { return f.id() == folder.id(); });
        // Identities that are not known prove nothing, so such a folder gets its own entry.
        if (same != folders_.end() && folder.id().known) {
            // For a/x and ./a/y, both "a/" and "./a/" map to folder 0.
            dirs_.emplace_back(dir, static_cast<std::size_t>(same - folders_.begin()));
            continue;
        }
        folders_.push_back(std::move(folder));
        dirs_.emplace_back(dir, folders_.size() - 1);
    }
    // Taken in the order of their identities.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < folders_.size(); ++i) order.push_back(i);
    // Positions are sorted, not folders, since dirs_ refers to them: indexes 9 and 4 on one device
    // give the order 1, 0.
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        const FileId &x = folders_[a].id(), &y = folders_[b].id();
        return x.device != y.device ? x.device < y.device : x.index < y.index;
    });
    // With room made first, push_back cannot throw and lose a lock just taken.
    locks_.reserve(order.size());
    for (const std::size_t i : order) {
        std::intptr_t lock = -1;
        const sys::LockState state =
            wait_for(folders_[i].dir(), folders_[i].name(), lock, deadline, show);
        if (state == sys::LockState::busy || state == sys::LockState::blocked) {
            // Copied before release clears the folders.
            const std::string name = folders_[i].name();
            release();
            return {state == sys::LockState::busy ? Failure::Step::lock_wait
                                                  : Failure::Step::lock_blocked,
                    name};
        }
        if (state == sys::LockState::held) locks_.push_back(lock);
    }
    return {};
}

Failure lock_directories(const std::vector<std::string>& names, DirLocks& locks, const Show& show) {
    return locks.take(names, show);
}

}  // namespace dos
