// A file made new in a folder, to take a name only once it is whole and on
// the disk.
#ifndef TESSARET_NEW_FILE_H
#define TESSARET_NEW_FILE_H

#include <functional>
#include <string>

#include "files/files.h"
#include "files/place.h"
#include "files/text_file.h"
#include "platform/file_info.h"

namespace dos {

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

    // Makes it in folder: unnamed where it can be, else under the first of
    // name(0), name(1), ... name(tries - 1) where nothing stands. False,
    // errno set, when none can be made.
    bool make(const Folder& folder, const std::function<std::string(int)>& name, int tries);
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
