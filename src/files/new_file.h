// A file made new in a folder, to take a name only once it is whole and on
// the disk.
#ifndef TESSARET_NEW_FILE_H
#define TESSARET_NEW_FILE_H

#include <string>

#include "files/files.h"
#include "files/place.h"
#include "files/text_file.h"
#include "platform/file_info.h"

namespace dos {

// The name of a run's nth hidden file (".tessaret-PID-N.tmp"): the run's
// process number in it tells a later run whether its maker still lives.
std::string hidden_name(unsigned long pid, int n);
// The name of a run's nth file set aside (".tessaret-PID-N.old"): unlike a
// hidden file, one that a killed run leaves is never removed by a later run.
std::string aside_name(unsigned long pid, int n);
// Removes the hidden files that runs killed meanwhile left in folder: those
// of a process that no longer runs, regular files of this user. The caller
// holds folder, so no run of the suite is writing one there.
void remove_dead_hidden(const Folder& folder);
// A new file for writing in folder that no name shows: with unnamed, one
// without a name where the system can make one (name left empty); else one
// under the first free hidden name of this run from n on (name holds it, n
// is one past it). At most permissions. -1 with errno set when none can be
// made. The folder's listing does not learn of the run's own hidden files:
// no name the run looks up is one of them, and thousands of them would cost
// it their names.
int create_hidden(const Folder& folder, unsigned permissions, bool unnamed, int& n,
                  std::string& name);
// Gives the unnamed file open at fd the first free hidden name of this run
// from n on; false when none is free.
bool name_hidden(int fd, const Folder& folder, int& n, std::string& name);

// Without a name while it is written, where the system can make such a file
// (a run killed meanwhile leaves nothing of it); else under a name of the
// caller's, created new and readable by its owner alone. Until it takes its
// final name it is the run's: it goes when its owner does.
class NewFile {
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() { (void)drop(); }

    // Makes it in folder: unnamed where it can be, else under a hidden name
    // of this run's where nothing stands. False, errno set, when none can be
    // made.
    bool make(const Folder& folder);
    // Copies the bytes of the file at from into it unchanged, and puts them
    // on the disk.
    bool copy_from(const Place& from);
    // Gives it the owner, group, mode and access list of like (see
    // adopt_mode).
    bool adopt(const FileId& like, bool& group_dropped, bool& access_dropped);
    // Readies it to take its name: one under a name of its own is closed and
    // held for its move (see MoveHold), so that no other process can keep it
    // from moving; one without a name needs nothing. False, errno set, when
    // its close fails or it cannot be held.
    bool hold();
    // Gives it the name to, in its folder, never replacing an entry of that
    // exact name. It is then no longer the run's to remove.
    bool place(const Place& to);
    // Closes it, and removes its own name unless it was placed. False when
    // the close failed: what was written may not be in the file.
    bool drop();

    // Its own name while it has one; empty for a file without a name.
    const std::string& name() const { return name_; }
    const FileId& id() const { return id_; }

private:
    const Folder* folder_ = nullptr;
    Descriptor fd_;
    std::string name_;
    FileId id_;
    MoveHold hold_;
    bool placed_ = false;
    bool closed_ = true;  // no close of it has failed
};

}  // namespace dos

#endif
