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
        release();
        held_ = std::move(other.held_);
        other.held_.clear();
    }
    return *this;
}

void DirLocks::release() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) sys::release(*it);
    held_.clear();
}

namespace {

// Waits for the lock of handle, saying so once, until deadline; false when
// the time ran out.
bool wait_for(std::intptr_t& handle, const std::string& dir,
              std::chrono::steady_clock::time_point deadline) {
    if (sys::try_lock(handle) != sys::LockState::busy) return true;
    say(waiting_message(dir));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (sys::try_lock(handle) != sys::LockState::busy) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

}  // namespace

Failure DirLocks::take(const std::vector<std::string>& names) {
    release();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(lock_wait_seconds);
    // Each directory once (a second handle on it would wait for the first),
    // taken in the order of their identities.
    struct Dir {
        FileId id;
        std::size_t held;  // place in held_
        std::string name;
    };
    std::vector<Dir> order;
    // Room made first: a handle once opened is held without another request.
    held_.reserve(names.size());
    order.reserve(names.size());
    for (const std::string& name : names) {
        const std::string dir = directory_of(name);
        FileId id;
        errno = 0;
        const std::intptr_t handle = sys::open_directory(resolve(dir), id);
        if (handle < 0) {
            if (errno != EACCES) continue;
            release();
            return {Failure::Step::lock_unreadable, dir};
        }
        held_.push_back(handle);
        const bool seen =
            std::any_of(order.begin(), order.end(), [&](const Dir& o) { return o.id == id; });
        if (!seen && id.known) order.push_back({id, held_.size() - 1, dir});
    }
    std::sort(order.begin(), order.end(), [](const Dir& a, const Dir& b) {
        return a.id.device != b.id.device ? a.id.device < b.id.device : a.id.index < b.id.index;
    });
    for (const Dir& o : order) {
        if (!wait_for(held_[o.held], o.name, deadline)) {
            release();
            return {Failure::Step::lock_wait, o.name};
        }
    }
    return {};
}

Failure lock_directories(const std::vector<std::string>& names, DirLocks& locks) {
    return locks.take(names);
}

}  // namespace dos
