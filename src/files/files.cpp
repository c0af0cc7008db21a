#include "files/files.h"

#include <cerrno>

#include "files/naming.h"
#include "platform/sys.h"

namespace dos {

namespace {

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

bool adopt_mode(const Place& place, const FileId& written, const FileId& like,
                bool& group_dropped) {
    return sys::adopt_mode(place.folder->dir(), place.base, written, like, group_dropped);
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

namespace {

unsigned permissions_in(const FileId& text, std::uint32_t group) {
    unsigned permissions = text.mode & shared_permissions;
    // A new file's group is the maker's: the text's group may read it only
    // where that is the text's own group.
    if (text.group != group) permissions &= ~0070u;
    return permissions;
}

}  // namespace

unsigned text_permissions(const FileId& text, const Folder& folder) {
    return permissions_in(text, sys::new_file_group(folder.dir()));
}

JoinedPermissions::JoinedPermissions(const Folder& folder)
    : group_(sys::new_file_group(folder.dir())) {}

void JoinedPermissions::add(const FileId& text) {
    if (text.known) permissions_ &= permissions_in(text, group_) | private_permissions;
}

bool may_hold(const FileId& holder, const FileId& text) {
    if (!holder.known || !text.known) return true;
    const bool others = (text.mode & 0004) != 0;
    const bool same_group = holder.group == text.group && (text.mode & 0040) != 0;
    if ((holder.mode & 0004) != 0 && !others) return false;
    if ((holder.mode & 0040) != 0 && !others && !same_group) return false;
    // The owner may always give itself the right to read holder.
    return holder.owner == text.owner || holder.owner == 0 || others || same_group;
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

}  // namespace dos
