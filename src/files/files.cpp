#include "files/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "files/naming.h"
#include "platform/sys.h"

namespace dos {

namespace {

using Kind = AccessEntry::Kind;

bool reads(unsigned perm) {
    return (perm & 04) != 0;
}

// What a file grants each of its readers, as its bits and access list tell:
// its owner, its owning group and others, and each user and group the list
// names (those through the mask). A file whose list is unknown grants what
// is sure: its owner's bits alone.
struct Grants {
    unsigned owner = 0, owning_group = 0, others = 0;
    std::vector<std::pair<std::uint32_t, unsigned>> users, groups;
};

Grants grants_of(const FileId& f) {
    Grants g;
    g.owner = (f.mode >> 6) & 07;
    if (f.access_unknown) return g;
    g.owning_group = (f.mode >> 3) & 07;
    g.others = f.mode & 07;
    unsigned mask = 07;
    for (const AccessEntry& e : f.access)
        if (e.kind == Kind::mask) mask = e.perm;
    for (const AccessEntry& e : f.access) {
        if (e.kind == Kind::owner) g.owner = e.perm;
        if (e.kind == Kind::owning_group) g.owning_group = e.perm & mask;
        if (e.kind == Kind::others) g.others = e.perm;
        if (e.kind == Kind::user) g.users.emplace_back(e.id, e.perm & mask);
        if (e.kind == Kind::group) g.groups.emplace_back(e.id, e.perm & mask);
    }
    return g;
}

bool all_read(const std::vector<std::pair<std::uint32_t, unsigned>>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const auto& e) { return reads(e.second); });
}

// Every group entry a user may fall under grants reading: an entry of a
// user's group decides for that user before others do.
bool every_group_reads(const Grants& t) {
    return reads(t.owning_group) && all_read(t.groups);
}

bool everyone_reads(const Grants& t) {
    return reads(t.others) && every_group_reads(t) && all_read(t.users);
}

// May every member of group read text? A user the list names may be one,
// and reads by that entry alone.
bool group_reads(std::uint32_t group, const FileId& text, const Grants& t) {
    if (!all_read(t.users)) return false;
    if (group == text.group) return reads(t.owning_group);
    for (const auto& [id, perm] : t.groups)
        if (id == group) return reads(perm);
    return everyone_reads(t);
}

// May user read text, as the system decides: by its own entry, else by the
// entries of its groups when it is in any, else as others.
bool user_reads(std::uint32_t user, const FileId& text, const Grants& t) {
    // Its owner may give itself the right; the superuser needs none.
    if (user == text.owner || user == 0) return true;
    for (const auto& [id, perm] : t.users)
        if (id == user) return reads(perm);
    if (reads(t.others) && every_group_reads(t)) return true;
    bool matched = false, granted = false;
    const auto in = [&](std::uint32_t group, unsigned perm) {
        if (!sys::in_group(user, group)) return;
        matched = true;
        granted = granted || reads(perm);
    };
    in(text.group, t.owning_group);
    for (const auto& [id, perm] : t.groups) in(id, perm);
    return matched ? granted : reads(t.others);
}

// The bits of a file of group group that holds text without its list (see
// text_permissions).
unsigned bits_alone(const FileId& text, std::uint32_t group) {
    const Grants t = grants_of(text);
    unsigned bits = (t.owner & 06) << 6;
    // A new file's group is the maker's: the text's group may read it only
    // where that is the text's own group.
    if (text.group == group && group_reads(text.group, text, t)) bits |= (t.owning_group & 06) << 3;
    if (everyone_reads(t)) bits |= t.others & 06;
    return bits;
}

// A name given once, in the current directory unheld.
Place by_name(const Folder& here, const std::string& name) {
    return {&here, system_name(name), name};
}

}  // namespace

// ---- by place ----

EntryInfo look(const Place& place, bool follow) {
    return sys::entry_info(place.folder->dir(), place.base, follow);
}

bool remove(const Place& place) {
    if (!sys::remove(place.folder->dir(), place.base)) return false;
    place.folder->gone(place.base);
    return true;
}

bool move(const Place& from, const Place& to, bool replace) {
    if (!sys::rename_exact(from.folder->dir(), from.base, to.folder->dir(), to.base, replace))
        return false;
    from.folder->gone(from.base);
    to.folder->made(to.base);
    return true;
}

bool replace_unprotected(const Place& from, const Place& to) {
    if (!sys::replace_unprotected(from.folder->dir(), from.base, to.folder->dir(), to.base))
        return false;
    from.folder->gone(from.base);
    to.folder->made(to.base);
    return true;
}

bool place_file(const Place& from, const Place& to) {
    if (!sys::place_file(from.folder->dir(), from.base, to.folder->dir(), to.base)) return false;
    from.folder->gone(from.base);
    to.folder->made(to.base);
    return true;
}

bool adopt_mode(const Place& place, const FileId& written, const FileId& like, bool& group_dropped,
                bool& access_dropped) {
    return sys::adopt_mode(place.folder->dir(), place.base, written, like, group_dropped,
                           access_dropped);
}

bool sync(const Folder& folder) {
    return sys::sync_directory(folder.dir());
}

bool list(const Folder& folder, std::vector<DirEntry>& entries) {
    return sys::list_dir(folder.dir(), true, entries);
}

std::string listed_name(const Folder& folder, const std::string& entry) {
    return sys::listed_name(folder.dir(), entry);
}

Failure check_own(const Place& place) {
    const std::string base = place.name.substr(directory_of(place.name).size());
    std::string holder;
    if (base.empty() || !sys::alias_holder(place.folder->dir(), base, holder)) return {};
    return {Failure::Step::alias, place.name, 0, directory_of(place.name) + holder};
}

Failure check_own_listed(const Folder& folder, const std::string& name) {
    const Spellings* listing = folder.listing();
    if (listing == nullptr) return check_own(place_in(folder, name));
    std::string holder;
    if (!listing->alias_of_another(name, holder)) return {};
    return {Failure::Step::alias, folder.name() + name, 0, folder.name() + holder};
}

Failure check_twin(const Place& place) {
    std::string twin;
    if (!sys::case_twin(place.folder->dir(), place.base, twin)) return {};
    return {Failure::Step::twin, place.name, 0, directory_of(place.name) + twin};
}

// ---- moves that another process could keep from happening ----

bool opens_block_moves() {
    return sys::opens_block_moves();
}

bool MoveHold::take(const Place& place) {
    let_go();
    if (!sys::hold_for_move(place.folder->dir(), place.base, hold_, id_)) return false;
    from_ = place;
    taken_ = true;
    return true;
}

bool MoveHold::move_to(const Place& to) {
    if (!taken_) {
        errno = EINVAL;
        return false;
    }
    const bool moved =
        sys::move_held(hold_, from_.folder->dir(), from_.base, to.folder->dir(), to.base);
    hold_ = -1;  // the move ended it
    taken_ = false;
    if (!moved) return false;
    from_.folder->gone(from_.base);
    to.folder->made(to.base);
    return true;
}

void MoveHold::let_go() {
    if (taken_) sys::let_go(hold_);
    hold_ = -1;
    taken_ = false;
}

bool remove_aside(const Place& place) {
    if (!sys::remove_aside(place.folder->dir(), place.base)) return false;
    place.folder->gone(place.base);
    return true;
}

// ---- by name ----

bool exists(const std::string& name) {
    const Folder here;
    return look(by_name(here, name), false).exists;
}

bool same_file(const std::string& a, const std::string& b) {
    const Folder here;
    return look(by_name(here, a), true).id == look(by_name(here, b), true).id;
}

bool is_work_file(const std::string& input, const std::string& work) {
    return equal_fold(input, work) || same_file(input, work);
}

Failure check_not_work_file(const std::string& input, const std::string& work) {
    if (!is_work_file(input, work)) return {};
    return {Failure::Step::work_file, input, 0, work};
}

bool remove_file(const std::string& name) {
    const Folder here;
    return remove(by_name(here, name));
}

bool replace_file(const std::string& from, const std::string& to) {
    const Folder here;
    return replace_unprotected({&here, resolve(from), from}, {&here, resolve(to), to});
}

bool sync_dir_of(const std::string& name) {
    Folder folder;
    const std::string dir = directory_of(resolve(name));
    return (dir.empty() || folder.open(dir)) && sync(folder);
}

// ---- who may read ----

unsigned text_permissions(const FileId& text, const Folder& folder) {
    if (text.access_unknown) return text.mode & private_permissions;
    return text.access.empty() ? bits_alone(text, sys::new_file_group(folder.dir()))
                               : text.mode & shared_permissions;
}

JoinedPermissions::JoinedPermissions(const Folder& folder)
    : group_(sys::new_file_group(folder.dir())) {}

void JoinedPermissions::add(const FileId& text) {
    if (text.known) permissions_ &= bits_alone(text, group_) | private_permissions;
}

bool may_hold(const FileId& holder, const FileId& text) {
    if (!holder.known || !text.known) return true;
    if (holder.access_unknown) return false;
    const Grants h = grants_of(holder), t = grants_of(text);
    if (reads(h.others) && !everyone_reads(t)) return false;
    if (reads(h.owning_group) && !group_reads(holder.group, text, t)) return false;
    for (const auto& [id, perm] : h.groups)
        if (reads(perm) && !group_reads(id, text, t)) return false;
    for (const auto& [id, perm] : h.users)
        if (reads(perm) && !user_reads(id, text, t)) return false;
    // The owner may always give itself the right to read holder; it counts
    // as a member of holder's group only where it is one.
    return user_reads(holder.owner, text, t);
}

// ---- the process ----

unsigned long process_id() {
    return sys::process_id();
}

bool process_alive(unsigned long pid) {
    return sys::process_alive(pid);
}

std::uint32_t user_id() {
    return sys::user_id();
}

unsigned creation_mask() {
    return sys::creation_mask();
}

}  // namespace dos
