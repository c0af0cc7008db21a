// Backup-and-replace that ends the program on every failure: the caller
// returns 1 from main when filebackup returns false.
#ifndef TESSARET_FILEBACK_H
#define TESSARET_FILEBACK_H

#include <string>

#include "dosio.h"
#include "replace.h"

inline bool filebackup(std::string& filename_org, std::string& new_real_mass_filename) {
    std::string filename_bak;
    if (!prepare_backup(filename_org, new_real_mass_filename,
                        "Cannot Back up without filename.??? style.\n", filename_bak))
        return false;
    dos::TextFile org, tmp;
    if (!org.open(filename_org, "r") || !tmp.open(new_real_mass_filename, "r")) {
        report_fault(filename_org, new_real_mass_filename);
        return false;
    }
    org.close();
    tmp.close();
    return replace_with_backup(filename_org, filename_bak, new_real_mass_filename);
}

#endif
