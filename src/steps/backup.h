// Backup-and-replace: the input moves to its backup name and the work file
// takes the input's name. One routine for the suite's two forms, which differ
// only in what they report.
#ifndef TESSARET_BACKUP_H
#define TESSARET_BACKUP_H

#include <string>

#include "files/place.h"
#include "files/report.h"
#include "files/text_file.h"
#include "platform/file_info.h"

namespace dos {

// fileback (mendword, unpage) reports every file that does not open and has
// its own message for a name without "."; backup (tocjoin, tocpull) is silent
// about a work file that does not open: the caller knows whether it made one.
enum class Variant { fileback, backup };

struct Backup {
    enum class Status {
        replaced,        // the input is the backup, the work file the input
        no_dot,          // the name has no "." and so no backup name
        onto_itself,     // the backup name is the input itself (memo.bak)
        input_unopened,  // the input is gone: nothing changed
        work_unopened,   // the work file is gone: nothing changed
        changed,         // the input's name holds another file than was read: nothing changed
        read_changed,    // the input changed while it was read: nothing changed
        failed,          // a step of the replacement failed; the input is in place
        stranded,        // the last move and the move back failed: the input is the backup
        unsynced,        // replaced, but the directory could not be put on the disk
        twin,        // a name the input must take is another file's in other case: nothing changed
        aside_kept,  // replaced, but the older backup set aside could not be removed
    };
    Status status = Status::failed;
    Variant variant = Variant::fileback;
    std::string org, tmp, bak;  // the names as shown
    int error = 0;  // failed, stranded: the system's error number of the step that failed
    // twin: the name the input must take, and the file that holds it.
    std::string taken, twin;
    // Where another process's open can keep a file from moving, the older
    // backup is set aside under a name of the run's own until the new text
    // has the input's name, and put back if a later move fails. older: that
    // name, where the older backup is still there because it could not go
    // back (its text is then there alone); left: that name, where the text
    // that no longer needs to be kept could not be removed.
    std::string older, left;
    // replaced, unsynced: the input's group could not be kept, and the new
    // file grants no group what the input granted its group.
    bool group_dropped = false;
    // replaced, unsynced: the input's access list could not be given to the
    // new file, which grants none but its owner anything.
    bool access_dropped = false;
};

// Moves org to its backup name beside it, and tmp, which must still be the
// file the caller wrote (written), to org. Where another process's open can
// keep a file from moving, tmp is held before the first move (see MoveHold),
// and the older backup set aside until the last move is done. read: the input as the caller's
// open of it found it; org must still hold that very file (a link to it is
// another entry), and the new text takes its owner, group, permission bits
// and access list. now: what the caller's descriptor shows of the input just before the
// step; where it is not what read saw (something wrote to the file or cut
// it), nothing moves. work: the work file, where the caller still holds it
// open (written to the disk): it takes the input's mode through its own
// descriptor, and is closed before it moves. Every move goes through the
// folders that org and tmp are in.
Backup filebackup(const Place& org, const Place& tmp, Variant variant, const FileId& read,
                  const FileId& written, const FileId& now, TextFile* work = nullptr);

// The report of the step (the success report too); empty where the variant
// stays silent.
std::string message(const Backup& backup);

// The name with the three characters after the first "." of its last part
// (the file's own name) replaced by "bak", a double-byte character counting
// as one: the backup stands beside the file. False when that part has no ".".
bool backup_name(const std::string& name, std::string& bak);
// The failure of a run whose input's backup would be the input itself
// (memo.bak, MEMO.BAK, or a link to it), or none.
Failure check_not_self_backup(const Place& input);
// The failure of a run whose input's name (which the new text takes, and the
// input if it must go back) or backup name another file holds in other
// letter case, where the system's moves may take one for the other (see
// check_twin), or none.
Failure check_case_twins(const Place& input);

}  // namespace dos

#endif
