#include "dir_lock.h"

#include <algorithm>
#include <utility>

#include "file_info.h"
#include "naming.h"
#include "sys.h"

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

DirLocks lock_directories(const std::vector<std::string>& names) {
    DirLocks locks;
    // Each directory once (a second handle on it would wait for the first),
    // taken in the order of their identities.
    std::vector<std::pair<FileId, std::size_t>> order;  // identity, place in held_
    // Room made first: a handle once opened is held without another request.
    locks.held_.reserve(names.size());
    order.reserve(names.size());
    for (const std::string& name : names) {
        FileId id;
        const std::intptr_t handle = sys::open_directory(resolve(directory_of(name)), id);
        if (handle < 0) continue;
        locks.held_.push_back(handle);
        const bool seen =
            std::any_of(order.begin(), order.end(), [&](const auto& o) { return o.first == id; });
        if (!seen && id.known) order.push_back({id, locks.held_.size() - 1});
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first.device != b.first.device ? a.first.device < b.first.device
                                                : a.first.index < b.first.index;
    });
    for (const auto& o : order) sys::lock(locks.held_[o.second]);
    return locks;
}

}  // namespace dos
