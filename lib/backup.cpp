#include "backup.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "file_info.h"
#include "files.h"
#include "naming.h"
#include "report.h"
#include "sys.h"
#include "text_file.h"

namespace {

using Status = Backup::Status;

// A copy that the run makes and removes again, unless it took a name.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (!name.empty()) dos::remove_file(name);
    }
    std::string name;
};

// Moves org to bak and tmp to org, on the names the file system holds.
// The new text reaches the disk with the old one's permissions before it
// takes the name, so that no moment after the report can leave an empty or
// half-written file under the user's name. From another file system it first
// goes into the input's directory as a copy: the last move then cannot fail
// for the distance. On any failure the input stays, or is put back, under
// its own name; error: the failed step's error number.
Status replace_with_backup(const std::string& org, const std::string& bak, const std::string& tmp,
                           const dos::FileId& written, int& error) {
    const auto failed = [&error] {
        error = errno;
        return Status::failed;
    };
    const std::string org_s = dos::resolve(org), bak_s = dos::resolve(bak);
    const std::string tmp_s = dos::resolve(tmp), dir = dos::directory_of(org_s);
    dos::FileId at_tmp;
    if (!dos::sys::entry_id(tmp_s, at_tmp)) return failed();
    if (at_tmp != written) {
        error = EEXIST;  // another file has taken the work file's name
        return Status::failed;
    }
    Temporary copy;
    std::string source = tmp_s;
    if (!dos::sys::same_device(tmp_s, dir)) {
        if (!dos::sys::copy_into(tmp_s, dir, copy.name)) return failed();
        source = copy.name;
        dos::sys::entry_id(source, at_tmp);
    }
    if (!dos::sys::adopt_mode(source, at_tmp, org_s)) return failed();
    // The input takes the place of the previous backup in one step: when that
    // fails, nothing has changed. When the last move fails after all (the
    // checks above found it possible), the input is put back under its name;
    // the previous backup is gone, replaced by the input.
    if (!dos::sys::rename_exact(org_s, bak_s, true)) return failed();
    if (!dos::sys::rename_exact(source, org_s, false)) {
        const Status status = failed();
        dos::sys::rename_exact(bak_s, org_s, false);
        return status;
    }
    if (source == copy.name) {
        copy.name.clear();
        dos::remove_file(tmp_s);
    }
    const std::string bak_dir = dos::directory_of(bak_s);
    const bool synced =
        dos::sys::sync_directory(dir) && (bak_dir == dir || dos::sys::sync_directory(bak_dir));
    return synced ? Status::replaced : Status::unsynced;
}

Status check_and_replace(Backup& b, const dos::FileId& written) {
    if (b.bak.empty()) return Status::no_dot;
    if (backup_is_self(b.org)) return Status::onto_itself;
    dos::TextFile org;
    if (!org.open(b.org, "r")) return Status::input_unopened;
    org.close();
    dos::TextFile tmp;
    if (!tmp.open(b.tmp, "r")) return Status::work_unopened;
    tmp.close();
    return replace_with_backup(b.org, b.bak, b.tmp, written, b.error);
}

std::string files(const char* head, const std::string& old_name, const std::string& new_name) {
    return std::string(head) + "Old file " + dos::shown(old_name) + "\nNew file " +
           dos::shown(new_name) + "\n";
}

}  // namespace

void cut_newline(std::string& name) {
    const std::size_t nl = name.find('\n');
    if (nl != std::string::npos && nl <= 20) name.resize(nl);
}

bool backup_name(const std::string& name, std::string& bak) {
    const std::size_t dot = name.find('.');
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
                  const dos::FileId& written) {
    cut_newline(filename_org);
    cut_newline(new_real_mass_filename);
    Backup b;
    b.variant = variant;
    b.org = dos::long_name(filename_org);  // a short name's file under its own name
    b.tmp = new_real_mass_filename;
    if (!backup_name(b.org, b.bak)) b.bak.clear();
    b.status = check_and_replace(b, written);
    return b;
}

std::string message(const Backup& b) {
    const bool fileback = b.variant == Variant::fileback;
    switch (b.status) {
        case Status::replaced:
            return files("Backup Succeeded.\n\n", b.bak, b.org);
        case Status::unsynced:
            return files("Backup Succeeded.\n\n", b.bak, b.org) + "Cannot put " +
                   dos::shown(b.org) + " on the disk.\n";
        case Status::no_dot:
            return std::string(fileback ? "Cannot Back up without filename.??? style.\n"
                                        : "Cannot Back up.\n") +
                   "\nOld file :" + dos::shown(b.org) + "\nNew file :" + dos::shown(b.tmp) + "\n";
        case Status::onto_itself:
            return self_backup_message(b.org);
        case Status::work_unopened:
            if (!fileback) return "";
            [[fallthrough]];
        case Status::input_unopened:
        case Status::failed:
            break;
    }
    return files("Backup fault. Please check \n\n", b.org, b.tmp);
}
