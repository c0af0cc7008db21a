// Operations on files: on places (a name resolved once, in a folder the run
// holds), and for a name given once, by name (every call folds letter case:
// the name may be given in any spelling of the stored one).
#ifndef TESSARET_FILES_H
#define TESSARET_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "files/place.h"
#include "files/report.h"
#include "platform/file_info.h"

namespace dos {

// ---- by place ----

// What stands at the place; follow: a final link is followed.
EntryInfo look(const Place& place, bool follow);
// Removes the entry. False when it could not be removed (also when missing).
bool remove(const Place& place);
// Renames from to to; with replace false, never replaces an entry of that
// exact name; with replace, a read-only file (Windows) gives way as well.
bool move(const Place& from, const Place& to, bool replace);
// Renames from to to in one step, replacing an existing to, but not one the
// system keeps from being changed (a read-only file on Windows).
bool replace_unprotected(const Place& from, const Place& to);
// Gives the file at from the name to in one step, written through to the
// disk where the move can be: where nothing stands at to, or a regular file
// that it replaces; anything else at to is refused and left alone.
bool place_file(const Place& from, const Place& to);
// Gives the file at the place, when it is still the file written, the owner,
// group, mode and access list of like (see the platform's adopt_mode).
bool adopt_mode(const Place& place, const FileId& written, const FileId& like, bool& group_dropped,
                bool& access_dropped);
// Puts the folder's entries on the disk; true also on a file system that
// cannot do that for a directory.
bool sync(const Folder& folder);
// The regular files among the folder's entries are marked so (links
// followed); false when the whole listing could not be read.
bool list(const Folder& folder, std::vector<DirEntry>& entries);
// The name that reaches exactly the entry a listing of folder gave.
std::string listed_name(const Folder& folder, const std::string& entry);
// The failure of a name the run chose itself at the place (see
// check_own_name) that only another file's short alias answers to, or none.
Failure check_own(const Place& place);
// The same for the entry name of folder, from the folder's listing (asking
// the system where it has none): for many names at once.
Failure check_own_listed(const Folder& folder, const std::string& name);

// The failure of a name that a file is to be moved to at the place, which
// another entry holds in other letter case where the system's moves may take
// one for the other (see sys::case_twin), or none.
Failure check_twin(const Place& place);

// ---- moves that another process could keep from happening ----

// True where a file another process holds open cannot be moved until it lets
// go (Windows).
bool opens_block_moves();
// A file held for its move (see sys::hold_for_move) until it has moved or
// this goes: no other process can then keep it from moving.
class MoveHold {
public:
    MoveHold() = default;
    MoveHold(const MoveHold&) = delete;
    MoveHold& operator=(const MoveHold&) = delete;
    ~MoveHold() { let_go(); }
    // Holds the file at the place; false, errno set, when it is not there or
    // another process keeps it.
    bool take(const Place& place);
    bool held() const { return taken_; }
    // Its identity, as the hold tells it.
    const FileId& id() const { return id_; }
    // Moves it to to, never replacing an entry of that exact name; the hold
    // ends either way.
    bool move_to(const Place& to);
    // Ends the hold where the file is.
    void let_go();

private:
    Place from_;
    std::intptr_t hold_ = -1;
    bool taken_ = false;
    FileId id_;
};
// Removes a file the run set aside at the place (see sys::remove_aside).
bool remove_aside(const Place& place);

// ---- by name ----

bool exists(const std::string& name);
// True when both names exist and denote the same file (links followed).
bool same_file(const std::string& a, const std::string& b);
// True when input denotes the work file (in any spelling or through a link),
// which the run would destroy.
bool is_work_file(const std::string& input, const std::string& work);
// The failure of a run whose input is its work file, or none.
Failure check_not_work_file(const std::string& input, const std::string& work);
// Removes a file. False when it could not be removed (also when missing).
bool remove_file(const std::string& name);
// Gives from the name to in one step, replacing an existing to (but not a
// read-only one on Windows).
bool replace_file(const std::string& from, const std::string& to);
// Puts the directory holding name (its entries) on the disk.
bool sync_dir_of(const std::string& name);

// ---- who may read ----

// The permission bits that a file made in folder to hold the text of the
// file text (as its open descriptor told) is made with before
// TextFile::give_access gives it text's access list: where text has a list,
// its own bits (the group's being the list's mask), which the list then
// narrows; else its owner's read and write bits, its group's only where the
// new file has that group too and every member of it may read the text,
// others' only where everyone may. A text whose list is unknown gives its
// owner's alone.
unsigned text_permissions(const FileId& text, const Folder& folder = Folder());
// The permission bits that a file holding the texts of several files, with
// no access list of its own, may have: its group and others only where every
// member, or everyone, may read each text (an access list's entries count:
// the owning group's own, and each user and group it names), its group only
// where the new file has each one's group; its owner may read and write it.
// Add each text as it is read.
class JoinedPermissions {
public:
    explicit JoinedPermissions(const Folder& folder = Folder());
    void add(const FileId& text);
    unsigned permissions() const { return permissions_; }

private:
    std::uint32_t group_;
    unsigned permissions_ = shared_permissions;
};

// True when everyone who may read holder may read text as well, so that
// holder may take text in: others only if everyone may read text; holder's
// group, and each group its access list names, only if every member of that
// group may; holder's owner, and each user its list names, only if that user
// may (an owner of text or the superuser, or by text's bits and list as the
// system grants it, a user's groups as in_group tells). Owners, groups, bits
// and lists as the open files told them; true where either is unknown, false
// where holder's list is.
bool may_hold(const FileId& holder, const FileId& text);

// ---- the process ----

unsigned long process_id();
// False only when no process of that number runs.
bool process_alive(unsigned long pid);
// The user the run's new files belong to.
std::uint32_t user_id();
// The bits the process's file creation mask (umask) takes from a new file's.
unsigned creation_mask();

}  // namespace dos

#endif
