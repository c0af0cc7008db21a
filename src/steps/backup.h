// Backup-and-replace: the input moves to its backup name and the work file
// takes the input's name. One routine for the suite's two forms, which differ
// only in what they report.
#ifndef TESSARET_BACKUP_H
#define TESSARET_BACKUP_H

#include <string>

#include "files/report.h"
#include "platform/file_info.h"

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
        failed,          // a step of the replacement failed; the input is in place
        unsynced,        // replaced, but the directory could not be put on the disk
    };
    Status status = Status::failed;
    Variant variant = Variant::fileback;
    std::string org, tmp, bak;  // the names as used
    int error = 0;  // failed: errno after the step that failed (POSIX; Windows sets it rarely)
    // replaced, unsynced: the input's group could not be kept, and the new
    // file grants no group what the input granted its group.
    bool group_dropped = false;
    // replaced, unsynced: the input's access list could not be given to the
    // new file, which grants none but its owner anything.
    bool access_dropped = false;
};

// Moves filename_org to its backup name and new_real_mass_filename, which
// must still be the file the caller wrote (written), to filename_org. Both
// names end at a newline among their first 21 characters, in the caller's
// own strings. read: the input as the caller's open of it found it; the name
// must still hold that very file (a link to it is another entry), and the
// new text takes its owner, group, permission bits and access list. The input's stored
// name is looked up once and kept: the new text takes it, and a failed step
// puts the input back under it.
Backup filebackup(std::string& filename_org, std::string& new_real_mass_filename, Variant variant,
                  const dos::FileId& read, const dos::FileId& written);

// The report of the step (the success report too); empty where the variant
// stays silent.
std::string message(const Backup& backup);

// A newline among the first 21 characters ends the name there.
void cut_newline(std::string& name);
// The name with the three characters after the first "." of its last part
// (the file's own name) replaced by "bak", a double-byte character counting
// as one: the backup stands beside the file. False when that part has no ".".
bool backup_name(const std::string& name, std::string& bak);
// True when the name's backup would be the file itself (memo.bak, MEMO.BAK).
bool backup_is_self(const std::string& name);
// The report of a run refused because of that.
std::string self_backup_message(const std::string& name);

#endif
