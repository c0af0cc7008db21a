#include "steps/backup.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/files.h"
#include "files/naming.h"
#include "files/report.h"
#include "files/text_file.h"
#include "platform/file_info.h"
#include "platform/sys.h"

namespace {

using Status = Backup::Status;

// The copy that the step makes from another file system, which goes again
// unless it took a name.
class Copy {
public:
    Copy() = default;
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy() { dos::sys::drop_copy(copy); }
    dos::sys::Copy copy;
};

// The process number in the name of a named copy (see sys::copy_name);
// false for any other name.
bool copy_maker(const std::string& name, unsigned long& pid) {
    const std::string head = dos::sys::copy_head, tail = dos::sys::copy_tail;
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const std::size_t dash = middle.find('-');
    const auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 9 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(middle.substr(0, dash)) ||
        !digits(middle.substr(dash + 1)))
        return false;
    pid = std::stoul(middle.substr(0, dash));
    return true;
}

// Removes the named copies in dir that runs killed while they copied have
// left: those of a process that no longer runs, regular files of this user.
// The caller holds dir, so no run of the suite is copying into it.
void remove_dead_copies(const std::string& dir) {
    std::vector<dos::DirEntry> entries;
    dos::sys::list_dir(dir, false, entries);  // what was listed, also when not all
    for (const dos::DirEntry& e : entries) {
        unsigned long pid = 0;
        if (!copy_maker(e.name, pid) || dos::sys::process_alive(pid)) continue;
        const std::string path = dir + e.name;
        const dos::sys::EntryInfo info = dos::sys::entry_info(path, false);
        if (info.regular && info.id.owner == dos::sys::user_id()) dos::sys::remove(path);
    }
}

// Moves b.org to b.bak and b.tmp to b.org, on the names the file system
// holds; a name that holds no file, or the input's name holding another file
// than was read, leaves everything as it was. What the new text takes of the
// input (owner, group, permission bits, access list) is what the read found. The new text
// reaches the disk with the old one's permissions before it takes the name,
// so that no moment after the report can leave an empty or half-written file
// under the user's name. From another file system it first goes into the
// input's directory as a copy: the last move then cannot fail for the
// distance. Where the system can make such a file, the copy has no name
// until it takes the input's. On any failure the input stays, or is put
// back, under its own name; b.error: the failed step's error number.
Status replace_with_backup(Backup& b, const dos::FileId& read, const dos::FileId& written) {
    const auto failed = [&b] {
        b.error = errno;
        return Status::failed;
    };
    const std::string org_s = dos::resolve(b.org), bak_s = dos::resolve(b.bak);
    const std::string tmp_s = dos::resolve(b.tmp), dir = dos::directory_of(org_s);
    dos::FileId at_org, at_tmp;
    if (!dos::sys::entry_id(org_s, at_org)) return Status::input_unopened;
    if (!dos::sys::entry_id(tmp_s, at_tmp)) return Status::work_unopened;
    if (at_org != read) return Status::changed;
    if (at_tmp != written) {
        b.error = EEXIST;  // another file has taken the work file's name
        return Status::failed;
    }
    Copy copy;
    const bool copied = !dos::sys::same_device(tmp_s, dir);
    if (copied) {
        remove_dead_copies(dir);
        if (!dos::sys::copy_into(tmp_s, dir, copy.copy)) return failed();
    }
    if (copied ? !dos::sys::adopt_copy_mode(copy.copy, read, b.group_dropped, b.access_dropped)
               : !dos::sys::adopt_mode(tmp_s, at_tmp, read, b.group_dropped, b.access_dropped))
        return failed();
    // The input takes the place of the previous backup in one step: when that
    // fails, nothing has changed. When the last move fails after all (the
    // checks above found it possible), the input is put back under its name;
    // the previous backup is gone, replaced by the input.
    if (!dos::sys::rename_exact(org_s, bak_s, true)) return failed();
    if (copied ? !dos::sys::place_copy(copy.copy, org_s)
               : !dos::sys::rename_exact(tmp_s, org_s, false)) {
        const Status status = failed();
        dos::sys::rename_exact(bak_s, org_s, false);
        return status;
    }
    // The copy's close is its last word on whether its text is in the file.
    const bool closed = dos::sys::drop_copy(copy.copy);
    if (copied) dos::remove_file(tmp_s);
    const std::string bak_dir = dos::directory_of(bak_s);
    const bool synced = closed && dos::sys::sync_directory(dir) &&
                        (bak_dir == dir || dos::sys::sync_directory(bak_dir));
    return synced ? Status::replaced : Status::unsynced;
}

Status check_and_replace(Backup& b, const dos::FileId& read, const dos::FileId& written) {
    if (b.bak.empty()) return Status::no_dot;
    if (backup_is_self(b.org)) return Status::onto_itself;
    return replace_with_backup(b, read, written);
}

std::string files(const char* head, const std::string& old_name, const std::string& new_name) {
    return std::string(head) + "Old file " + dos::shown(old_name) + "\nNew file " +
           dos::shown(new_name) + "\n";
}

// The line that says the new file's group is not the input's.
std::string group_note(const Backup& b) {
    if (!b.group_dropped) return "";
    return "Cannot keep the group of " + dos::shown(b.org) +
           ": its group permission bits are cleared.\n";
}

// The line that says the new file has not the input's access list.
std::string access_note(const Backup& b) {
    if (!b.access_dropped) return "";
    return "Cannot keep the access list of " + dos::shown(b.org) +
           ": only its owner may read it.\n";
}

}  // namespace

void cut_newline(std::string& name) {
    const std::size_t nl = name.find('\n');
    if (nl != std::string::npos && nl <= 20) name.resize(nl);
}

bool backup_name(const std::string& name, std::string& bak) {
    // The rule takes the file's own name: a dot of a directory part is none
    // of its dots, and the backup stays in the file's directory.
    const std::size_t base = dos::directory_of(name).size();
    const std::size_t dot = name.find('.', base);
    if (dot == std::string::npos) return false;
    // A double-byte character is one of the three, never cut in two.
    const std::vector<std::size_t> starts = dos::char_starts(name);
    const auto after = std::upper_bound(starts.begin(), starts.end(), dot);
    const std::size_t rest = starts.end() - after > 3 ? *(after + 3) : name.size();
    bak = name.substr(0, dot + 1) + "bak" + name.substr(rest);
    return true;
}

bool backup_is_self(const std::string& name) {
    std::string bak;
    return backup_name(name, bak) && (dos::equal_fold(bak, name) || dos::same_file(bak, name));
}

std::string self_backup_message(const std::string& name) {
    return "Cannot Back up " + dos::shown(name) + " onto itself.\n";
}

Backup filebackup(std::string& filename_org, std::string& new_real_mass_filename, Variant variant,
                  const dos::FileId& read, const dos::FileId& written) {
    cut_newline(filename_org);
    cut_newline(new_real_mass_filename);
    Backup b;
    b.variant = variant;
    b.org = dos::long_name(filename_org);  // a short name's file under its own name
    b.tmp = new_real_mass_filename;
    if (!backup_name(b.org, b.bak)) b.bak.clear();
    b.status = check_and_replace(b, read, written);
    return b;
}

std::string message(const Backup& b) {
    const bool fileback = b.variant == Variant::fileback;
    switch (b.status) {
        case Status::replaced:
            return files("Backup Succeeded.\n\n", b.bak, b.org) + group_note(b) + access_note(b);
        case Status::unsynced:
            return files("Backup Succeeded.\n\n", b.bak, b.org) + group_note(b) + access_note(b) +
                   "Cannot put " + dos::shown(b.org) + " on the disk.\n";
        case Status::no_dot:
            return std::string(fileback ? "Cannot Back up without filename.??? style.\n"
                                        : "Cannot Back up.\n") +
                   "\nOld file :" + dos::shown(b.org) + "\nNew file :" + dos::shown(b.tmp) + "\n";
        case Status::onto_itself:
            return self_backup_message(b.org);
        case Status::changed:
            return "Cannot Back up " + dos::shown(b.org) + ": it is not the file that was read.\n";
        case Status::work_unopened:
            if (!fileback) return "";
            [[fallthrough]];
        case Status::input_unopened:
        case Status::failed:
            break;
    }
    return files("Backup fault. Please check \n\n", b.org, b.tmp);
}
