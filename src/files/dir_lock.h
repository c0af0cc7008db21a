// Exclusive use of directories by one run of the suite.
#ifndef TESSARET_DIR_LOCK_H
#define TESSARET_DIR_LOCK_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/report.h"

namespace dos {

// Held from lock_directories until it is destroyed: another run that asks
// for one of the directories waits.
class DirLocks {
public:
    DirLocks() = default;
    DirLocks(const DirLocks&) = delete;
    DirLocks& operator=(const DirLocks&) = delete;
    DirLocks(DirLocks&& other) noexcept : held_(std::move(other.held_)) { other.held_.clear(); }
    DirLocks& operator=(DirLocks&& other) noexcept;
    ~DirLocks() { release(); }

private:
    friend Failure lock_directories(const std::vector<std::string>& names, DirLocks& locks);
    Failure take(const std::vector<std::string>& names);
    void release();
    std::vector<std::intptr_t> held_;
};

// Locks the directories that hold the named files (the same one once), in
// one order for every run, so that two runs never wait for each other. A run
// that must wait says so at once (waiting_message), and waits at most
// lock_wait_seconds in all: then it holds none of them and the failure says
// it gave up. A directory the user may not read cannot be locked, nor one
// whose lock's name something else holds: the failure says so, before
// anything changed. One on a file system without locks is passed over.
Failure lock_directories(const std::vector<std::string>& names, DirLocks& locks);

}  // namespace dos

#endif
