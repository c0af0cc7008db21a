// Files that take their names only when whole. Each is written where no
// name the user sees shows it: a file without a name where the system can
// make one, else one under a hidden name of the run's own (see hidden_name)
// beside the name it is to take. It is put on the disk, then moved onto its
// name in one step, and the directory is put on the disk after the move.
// Whatever a kill or a power loss leaves under the name is the old file or
// the whole new one; once the move is reported done, the new one.
#ifndef TESSARET_WHOLE_FILE_H
#define TESSARET_WHOLE_FILE_H

#include <cstddef>
#include <deque>
#include <string>

#include "files/place.h"
#include "files/report.h"
#include "files/text_file.h"
#include "platform/file_info.h"

namespace dos {

// One file, put on the disk and named as soon as it is written.
class WholeFile {
public:
    // The file that is to take the name at place, in a folder the run
    // holds. work: a work file, which takes the place of whatever stands at
    // its name but a directory; any other takes the place of a regular file
    // only.
    explicit WholeFile(Place place, bool work = false);
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile() { discard(); }

    // Makes the file, with at most permissions; false when it cannot be
    // made, or (not for a work file) when what stands at the name is no
    // regular file: a link, a pipe, a directory is refused and left alone.
    bool create(unsigned permissions = shared_permissions);
    TextFile& text() { return file_; }
    const std::string& name() const { return place_.name; }
    // Writes out what the text buffers, puts the file on the disk and gives
    // it its name, replacing the file there, then puts the directory on the
    // disk. The failure of the step that failed: before the move the file
    // goes and the name keeps what it held.
    Failure place();
    // The file goes without taking its name (unless it took it).
    void discard();

private:
    // The file goes; f is what failed.
    Failure failed(const Failure& f);
    // The failure of the sync of the folder after the move, or none.
    Failure synced() const;

    Place place_;
    bool work_;
    bool made_ = false, placed_ = false;
    std::string hidden_;  // its hidden name, where it has one
    TextFile file_;
};

// Many files in one folder, which take their names together once all are
// written: one sync of their file system puts them all on the disk (where
// the system cannot do that, each is synced, and named, as it is finished).
class WholeFiles {
public:
    WholeFiles() = default;
    WholeFiles(const WholeFiles&) = delete;
    WholeFiles& operator=(const WholeFiles&) = delete;
    // Every file that has not taken its name goes.
    ~WholeFiles();

    // Starts the next file, which is to take the name at place (all in one
    // folder), with at most permissions; false when it cannot be made or
    // what stands there is no regular file. listed_free: a listing of the
    // folder, taken under its lock, showed nothing there, so that it need
    // not be looked at now (what appears there meanwhile is refused when the
    // file takes its name).
    bool create(const Place& place, unsigned permissions, bool listed_free = false);
    TextFile& text() { return file_; }
    // The file started last is written whole: it is closed and waits for
    // place_all (where each file is synced on its own, it takes its name
    // now). The failure: its write (drop it then), or its name, which it
    // could not take (it is gone then).
    Failure finish();
    // The file started last goes.
    void drop();
    // Puts the finished files on the disk and gives each its name in the
    // order they were finished, replacing the file there, then puts the
    // folder on the disk. The failure of the step that failed: the files not
    // yet named go, their names keep what they held.
    Failure place_all();
    // How many have taken their names.
    std::size_t placed() const { return placed_; }

private:
    struct Finished {
        int hidden;  // the number of its hidden name
        Place place;
    };
    Place hidden_of(const Finished& f) const;

    // A deque grows without copying what it holds: thousands of files cost
    // no more than their entries.
    std::deque<Finished> finished_;
    std::size_t placed_ = 0;
    unsigned long pid_ = 0;  // this run's process number, in its hidden names
    const Folder* folder_ = nullptr;
    bool cleared_ = false;  // the leftovers of killed runs are gone
    int next_ = 0;          // the number of the next hidden name
    bool writing_ = false;  // the last of finished_ is being written
    TextFile file_;
};

}  // namespace dos

#endif
