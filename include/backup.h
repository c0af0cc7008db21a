// Backup-and-replace that returns to its caller when a file to replace does
// not open; it ends the program (returns false) only for a name it cannot
// back up and for a replacement that failed.
#ifndef TESSARET_BACKUP_H
#define TESSARET_BACKUP_H

#include <string>

#include "dosio.h"
#include "replace.h"

// replaced tells whether the input now holds the new text.
inline bool filebackup(std::string& filename_org, std::string& new_real_mass_filename,
                       bool& replaced) {
    replaced = false;
    cut_newline(filename_org);
    cut_newline(new_real_mass_filename);
    std::string filename_bak;
    if (!backup_name(filename_org, filename_bak)) {
        report_no_dot("Cannot Back up.\n", filename_org, new_real_mass_filename);
        return false;
    }
    if (backup_is_self(filename_org)) {
        report_self_backup(filename_org);
        return false;
    }
    dos::TextFile org;
    if (!org.open(filename_org, "r")) {
        report_fault(filename_org, new_real_mass_filename);
        return true;
    }
    org.close();
    dos::TextFile tmp;
    if (!tmp.open(new_real_mass_filename, "r")) return true;
    tmp.close();
    replaced = replace_with_backup(filename_org, filename_bak, new_real_mass_filename);
    return replaced;
}

inline bool filebackup(std::string& filename_org, std::string& new_real_mass_filename) {
    bool replaced;
    return filebackup(filename_org, new_real_mass_filename, replaced);
}

#endif
