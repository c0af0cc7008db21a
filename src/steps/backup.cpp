#include "steps/backup.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/files.h"
#include "files/naming.h"
#include "files/new_file.h"
#include "files/report.h"

namespace dos {

namespace {

using Status = Backup::Status;

// The copy of the work file made in the input's folder where the two are on
// different file systems: the last move then cannot fail for the distance.
bool make_copy(const Place& tmp, const Place& org, NewFile& copy) {
    remove_dead_hidden(*org.folder);
    return copy.make(*org.folder) && copy.copy_from(tmp);
}

// Puts what was the input back under its name after a later step failed;
// the status of the run: failed, or stranded when that move fails too.
Status move_back(Backup& b, const Place& bak, const Place& org) {
    b.error = errno;
    return move(bak, org, false) ? Status::failed : Status::stranded;
}

// The input's name, which the new text takes (and the input, should it go
// back), or its backup name, held by another file in other letter case.
Failure twin_of(const Place& org, const Place& bak) {
    const Failure f = check_twin(org);
    return f ? f : check_twin(bak);
}

// Where another process's open can keep a file from moving, the last move
// may fail after the first for that alone: the older backup at bak, a
// regular file, waits under a name of the run's own until the new text has
// the input's name. True also where there is none to set aside. aside: the
// place it went to (base empty where it stays).
bool set_aside(const Place& bak, Place& aside) {
    aside = {};
    if (!opens_block_moves()) return true;
    const EntryInfo at_bak = look(bak, false);
    if (!at_bak.exists || !at_bak.regular) return true;
    const unsigned long pid = process_id();
    const std::string dir = directory_of(bak.name);
    for (int n = 0; n < 100; ++n) {
        const std::string name = aside_name(pid, n);
        const Place to{bak.folder, name, dir + name};
        if (look(to, false).exists) continue;
        MoveHold hold;
        if (!hold.take(bak) || !hold.move_to(to)) return false;
        aside = to;
        return true;
    }
    errno = EEXIST;
    return false;
}

// After a failure, the older backup goes back to bak, unless the input is
// still there (stranded); where it stays aside, the report names it.
void put_back(Backup& b, Status status, const Place& aside, const Place& bak) {
    if (aside.base.empty()) return;
    const int error = errno;
    MoveHold hold;
    if (status == Status::stranded || !hold.take(aside) || !hold.move_to(bak)) b.older = aside.name;
    errno = error;
}

// The last step of a replacement: the older backup, set aside, goes.
void remove_older(Backup& b, const Place& aside) {
    if (!aside.base.empty() && !remove_aside(aside)) b.left = aside.name;
}

// Moves org to bak and tmp to org; a name that holds no file, or the input's
// name holding another file than was read, leaves everything as it was. What
// the new text takes of the input (owner, group, permission bits, access
// list) is what the
// read found. The new text reaches the disk with the old one's permissions
// before it takes the name, so that no moment after the report can leave an
// empty or half-written file under the user's name. From another file system
// it first goes into the input's folder as a copy; where the system can make
// such a file, the copy has no name until it takes the input's. On any
// failure the input stays, or is put back, under its own name.
// The mode of the input for the work file: through its open descriptor
// where the caller holds one (then closed, as Windows moves no open file),
// else by its name.
bool give_mode(Backup& b, const Place& tmp, const FileId& at_tmp, const FileId& read,
               TextFile* work) {
    if (work == nullptr || !work->is_open())
        return adopt_mode(tmp, at_tmp, read, b.group_dropped, b.access_dropped);
    return work->adopt_mode(read, b.group_dropped, b.access_dropped) && work->close();
}

Status replace_with_backup(Backup& b, const Place& org, const Place& bak, const Place& tmp,
                           const FileId& read, const FileId& written, const FileId& now,
                           TextFile* work) {
    const auto failed = [&b] {
        b.error = errno;
        return Status::failed;
    };
    const EntryInfo at_org = look(org, false), at_tmp = look(tmp, false);
    if (!at_org.exists) return Status::input_unopened;
    if (!at_tmp.exists) return Status::work_unopened;
    if (at_org.id != read) return Status::changed;
    if (!same_state(now, read)) return Status::read_changed;
    if (const Failure f = twin_of(org, bak)) {
        b.taken = f.file;
        b.twin = f.work;
        return Status::twin;
    }
    if (at_tmp.id != written) {
        b.error = EEXIST;  // another file has taken the work file's name
        return Status::failed;
    }
    const FileId& dir = org.folder->id();
    const bool copied = dir.known && at_tmp.id.device != dir.device;
    NewFile copy;
    if (copied && work != nullptr && work->is_open() && !work->close()) return failed();
    if (copied &&
        (!make_copy(tmp, org, copy) || !copy.adopt(read, b.group_dropped, b.access_dropped)))
        return failed();
    if (!copied && !give_mode(b, tmp, at_tmp.id, read, work)) return failed();
    // Where another process's open could keep the new text from taking the
    // input's name, it is held from now on: no other process can open it.
    const bool holding = opens_block_moves();
    MoveHold held;
    if (holding && !(copied ? copy.hold() : held.take(tmp))) return failed();
    if (holding && !copied && held.id() != written) {
        errno = EEXIST;  // another file has taken the work file's name
        return failed();
    }
    Place aside;
    if (!set_aside(bak, aside)) return failed();
    // The input takes the place of the previous backup in one step: when that
    // fails, nothing has changed. What the move took must be the file read;
    // else it goes back.
    if (!move(org, bak, aside.base.empty())) {
        const Status s = failed();
        put_back(b, s, aside, bak);
        return s;
    }
    if (look(bak, false).id != read) {
        errno = EEXIST;  // another file stood at the input's name
        const Status s =
            move_back(b, bak, org) == Status::failed ? Status::changed : Status::stranded;
        put_back(b, s, aside, bak);
        return s;
    }
    // When the last move fails after all (the checks above found it
    // possible), the input is put back under its name, and the older backup
    // set aside under its own; where nothing was set aside, the previous
    // backup is gone, replaced by the input.
    const bool placed = copied    ? copy.place(org)
                        : holding ? held.move_to(org)
                                  : move(tmp, org, false);
    if (!placed) {
        const Status s = move_back(b, bak, org);
        put_back(b, s, aside, bak);
        return s;
    }
    // The copy's close is its last word on whether its text is in the file.
    const bool closed = copy.drop();
    if (copied) remove(tmp);
    remove_older(b, aside);
    const bool synced = closed && sync(*org.folder);
    if (!synced) return Status::unsynced;
    return b.left.empty() ? Status::replaced : Status::aside_kept;
}

std::string files(const char* head, const std::string& old_name, const std::string& new_name) {
    return std::string(head) + "Old file " + shown(old_name) + "\nNew file " + shown(new_name) +
           "\n";
}

// The line that says the new file's group is not the input's.
std::string group_note(const Backup& b) {
    if (!b.group_dropped) return "";
    return "Cannot keep the group of " + shown(b.org) +
           ": its group permission bits are cleared.\n";
}

// The line that says the new file has not the input's access list.
std::string access_note(const Backup& b) {
    if (!b.access_dropped) return "";
    return "Cannot keep the access list of " + shown(b.org) + ": only its owner may read it.\n";
}

bool is_self_backup(const Place& input, const Place& bak) {
    if (equal_fold(bak.base, input.base) || equal_fold(bak.name, input.name)) return true;
    if (bak.folder->absent(bak.base)) return false;
    const EntryInfo a = look(input, true), b = look(bak, true);
    return a.id == b.id;
}

// The lines that say where the older backup is, when it is not where it
// belongs or gone as it should be.
std::string aside_notes(const Backup& b) {
    std::string notes;
    if (!b.older.empty())
        notes += "The older backup " + shown(b.bak) + " is now in " + shown(b.older) + ".\n";
    if (!b.left.empty()) notes += message(Failure{Failure::Step::remove, b.left});
    return notes;
}

std::string report_of(const Backup& b) {
    const bool fileback = b.variant == Variant::fileback;
    switch (b.status) {
        case Status::replaced:
            return files("Backup Succeeded.\n\n", b.bak, b.org) + group_note(b) + access_note(b);
        case Status::unsynced:
            return files("Backup Succeeded.\n\n", b.bak, b.org) + group_note(b) + access_note(b) +
                   "Cannot put " + shown(b.org) + " on the disk.\n";
        case Status::aside_kept:
            return files("Backup Succeeded.\n\n", b.bak, b.org) + group_note(b) + access_note(b);
        case Status::twin:
            return message(Failure{Failure::Step::twin, b.taken, 0, b.twin});
        case Status::no_dot:
            return std::string(fileback ? "Cannot Back up without filename.??? style.\n"
                                        : "Cannot Back up.\n") +
                   "\nOld file :" + shown(b.org) + "\nNew file :" + shown(b.tmp) + "\n";
        case Status::onto_itself:
            return message(Failure{Failure::Step::self_backup, b.org});
        case Status::changed:
            return "Cannot Back up " + shown(b.org) + ": it is not the file that was read.\n";
        case Status::read_changed:
            return message(Failure{Failure::Step::changed, b.org});
        case Status::stranded:
            return files("Backup fault. Please check \n\n", b.org, b.tmp) + "The text of " +
                   shown(b.org) + " is now in " + shown(b.bak) + ".\n";
        case Status::work_unopened:
            if (!fileback) return "";
            [[fallthrough]];
        case Status::input_unopened:
        case Status::failed:
            break;
    }
    return files("Backup fault. Please check \n\n", b.org, b.tmp);
}

}  // namespace

bool backup_name(const std::string& name, std::string& bak) {
    // The rule takes the file's own name: a dot of a directory part is none
    // of its dots, and the backup stays in the file's directory.
    const std::size_t base = directory_of(name).size();
    const std::size_t dot = name.find('.', base);
    if (dot == std::string::npos) return false;
    // A double-byte character is one of the three, never cut in two.
    const std::vector<std::size_t> starts = char_starts(name);
    const auto after = std::upper_bound(starts.begin(), starts.end(), dot);
    const std::size_t rest = starts.end() - after > 3 ? *(after + 3) : name.size();
    bak = name.substr(0, dot + 1) + "bak" + name.substr(rest);
    return true;
}

Failure check_not_self_backup(const Place& input) {
    std::string bak;
    if (!backup_name(input.name, bak) || !is_self_backup(input, place_in(*input.folder, bak)))
        return {};
    return {Failure::Step::self_backup, input.name};
}

Failure check_case_twins(const Place& input) {
    std::string bak;
    if (!backup_name(long_name(input.name), bak)) return check_twin(input);
    return twin_of(input, place_in(*input.folder, bak));
}

Backup filebackup(const Place& org, const Place& tmp, Variant variant, const FileId& read,
                  const FileId& written, const FileId& now, TextFile* work) {
    Backup b;
    b.variant = variant;
    b.org = long_name(org.name);  // a short name's file under its own name
    b.tmp = tmp.name;
    if (!backup_name(b.org, b.bak)) {
        b.bak.clear();
        b.status = Status::no_dot;
        return b;
    }
    const Place bak = place_in(*org.folder, b.bak);
    if (is_self_backup(org, bak)) {
        b.status = Status::onto_itself;
        return b;
    }
    b.status = replace_with_backup(b, org, bak, tmp, read, written, now, work);
    return b;
}

std::string message(const Backup& b) {
    return report_of(b) + aside_notes(b);
}

}  // namespace dos
