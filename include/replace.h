// What both variants of filebackup share: the backup name and the
// replacement itself.
#ifndef TESSARET_REPLACE_H
#define TESSARET_REPLACE_H

#include <string>

#include "dosio.h"

// A newline among the first 21 characters ends the name there.
inline void cut_newline(std::string& name) {
    const std::size_t nl = name.find('\n');
    if (nl != std::string::npos && nl <= 20) name.resize(nl);
}

// The name with the three characters after its first "." replaced by "bak";
// false when the name has no ".".
inline bool backup_name(const std::string& name, std::string& bak) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    bak = name.substr(0, dot + 1) + "bak";
    if (name.size() > dot + 4) bak += name.substr(dot + 4);
    return true;
}

// True when the name's backup would be the file itself (memo.bak, MEMO.BAK).
inline bool backup_is_self(const std::string& name) {
    std::string bak;
    return backup_name(name, bak) && (dos::equal_fold(bak, name) || dos::same_file(bak, name));
}

inline void report_no_dot(const char* head, const std::string& org, const std::string& tmp) {
    dos::say(std::string(head) + "\nOld file :" + org + "\nNew file :" + tmp + "\n");
}

inline void report_self_backup(const std::string& org) {
    dos::say("Cannot Back up " + org + " onto itself.\n");
}

// The steps both variants take before they look at the files: both names cut
// at a newline, the backup name made. False, reported with no_dot_head or as
// a backup onto itself, when the input cannot be backed up.
inline bool prepare_backup(std::string& org, std::string& tmp, const char* no_dot_head,
                           std::string& bak) {
    cut_newline(org);
    cut_newline(tmp);
    if (!backup_name(org, bak)) {
        report_no_dot(no_dot_head, org, tmp);
        return false;
    }
    if (backup_is_self(org)) {
        report_self_backup(org);
        return false;
    }
    return true;
}

inline void report_files(const char* head, const std::string& old_name,
                         const std::string& new_name) {
    dos::say(std::string(head) + "Old file " + old_name + "\nNew file " + new_name + "\n");
}

inline void report_fault(const std::string& org, const std::string& tmp) {
    report_files("Backup fault. Please check \n\n", org, tmp);
}

// Moves org to bak and tmp to org. The new file is put on the disk with the
// old one's permissions before it takes the name, so that no moment after the
// report can leave an empty or half-written file under the user's name. On
// any failure the input stays, or is put back, under its own name; false then.
inline bool replace_with_backup(const std::string& org, const std::string& bak,
                                const std::string& tmp) {
    dos::copy_mode(org, tmp);
    if (!dos::sync_file(tmp)) {
        report_fault(org, tmp);
        return false;
    }
    // The input takes the place of the previous backup in one step, so that a
    // move that fails costs neither of them.
    if (!dos::replace_file(org, bak)) {
        report_fault(org, tmp);
        return false;
    }
    if (!dos::rename_file(tmp, org)) {
        dos::rename_file(bak, org);
        report_fault(org, tmp);
        return false;
    }
    dos::sync_dir_of(org);
    report_files("Backup Succeeded.\n\n", bak, org);
    return true;
}

#endif
