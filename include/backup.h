// Backup-and-replace that returns to its caller when a file to replace does
// not open; it ends the program (returns false) only for a name it cannot
// back up and for a replacement that failed.
#ifndef TESSARET_BACKUP_H
#define TESSARET_BACKUP_H

#include <string>

#include "dosio.h"
#include "replace.h"

// How far a filebackup that returned true got: the input replaced, or left as
// it was because it did not open (reported) or the new file did not open (not
// reported: the caller knows whether it made one).
enum class Replaced { no, yes, input_unopened, work_unopened };

inline bool filebackup(std::string& filename_org, std::string& new_real_mass_filename,
                       Replaced& replaced) {
    replaced = Replaced::no;
    std::string filename_bak;
    if (!prepare_backup(filename_org, new_real_mass_filename, "Cannot Back up.\n", filename_bak))
        return false;
    dos::TextFile org;
    if (!org.open(filename_org, "r")) {
        report_fault(filename_org, new_real_mass_filename);
        replaced = Replaced::input_unopened;
        return true;
    }
    org.close();
    dos::TextFile tmp;
    if (!tmp.open(new_real_mass_filename, "r")) {
        replaced = Replaced::work_unopened;
        return true;
    }
    tmp.close();
    if (!replace_with_backup(filename_org, filename_bak, new_real_mass_filename)) return false;
    replaced = Replaced::yes;
    return true;
}

inline bool filebackup(std::string& filename_org, std::string& new_real_mass_filename) {
    Replaced replaced;
    return filebackup(filename_org, new_real_mass_filename, replaced);
}

#endif
