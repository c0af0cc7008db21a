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

// Waits for the lock of handle, saying so once, until deadline; the state
// it ends in, busy when the time ran out.
sys::LockState wait_for(std::intptr_t& handle, const std::string& dir,
                        std::chrono::steady_clock::time_point deadline) {
    sys::LockState state = sys::try_lock(handle);
    if (state != sys::LockState::busy) return state;
    say(waiting_message(dir));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = sys::try_lock(handle);
        if (state != sys::LockState::busy) return state;
        if (std::chrono::steady_clock::now() >= deadline) return state;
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
        const sys::LockState state = wait_for(held_[o.held], o.name, deadline);
        if (state == sys::LockState::busy || state == sys::LockState::blocked) {
            release();
            return {state == sys::LockState::busy ? Failure::Step::lock_wait
                                                  : Failure::Step::lock_blocked,
                    o.name};
        }
    }
    return {};
}

Failure lock_directories(const std::vector<std::string>& names, DirLocks& locks) {
    return locks.take(names);
}

}  // namespace dos
