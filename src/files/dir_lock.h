// Exclusive use of directories by one run of the suite.
#ifndef TESSARET_DIR_LOCK_H
#define TESSARET_DIR_LOCK_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/place.h"
#include "files/report.h"

namespace dos {

// Held from lock_directories until it is destroyed: another run that asks
// for one of the directories waits. It holds each directory open, and the
// run reaches the files named there through it.
class DirLocks {
public:
    DirLocks() = default;
    DirLocks(const DirLocks&) = delete;
    DirLocks& operator=(const DirLocks&) = delete;
    DirLocks(DirLocks&& other) noexcept = default;
    DirLocks& operator=(DirLocks&& other) noexcept;
    ~DirLocks() { release(); }

    // The folder of the directory that holds name, one of the names locked
    // (the current directory, unheld, for another).
    const Folder& folder_of(const std::string& name) const;
    // The entry name denotes, in its folder.
    Place place(const std::string& name) const { return place_in(folder_of(name), name); }

private:
    friend Failure lock_directories(const std::vector<std::string>& names, DirLocks& locks,
                                    const Show& show);
    Failure take(const std::vector<std::string>& names, const Show& show);
    void release();

    // Each directory once; places point into it, so it never grows once
    // taken.
    std::vector<Folder> folders_;
    std::vector<std::pair<std::string, std::size_t>> dirs_;  // a directory part, its folder
    std::vector<std::intptr_t> locks_;
    Folder here_;  // the current directory unheld, for a name not locked
};

// Locks the directories that hold the named files (the same one once), in
// one order for every run, so that two runs never wait for each other, and
// holds them open. A run that must wait says so at once (show gets the
// waiting line), and waits at most lock_wait_seconds in all: then it holds
// none of them and the failure says it gave up. A directory that is not
// there is passed over (nothing in it can change); one the user may not read,
// one whose lock's name something else holds, or one that cannot be opened
// or locked for another reason, refuses the run before anything changed. One
// on a file system without locks is passed over.
Failure lock_directories(const std::vector<std::string>& names, DirLocks& locks, const Show& show);

}  // namespace dos

#endif
