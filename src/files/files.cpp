#include "files/files.h"

#include <cerrno>

#include "files/naming.h"
#include "platform/sys.h"

namespace dos {

bool exists(const std::string& name) {
    return sys::entry_info(system_name(name), false).exists;
}

bool is_regular(const std::string& name) {
    return sys::entry_info(system_name(name), true).regular;
}

bool same_file(const std::string& a, const std::string& b) {
    return sys::entry_info(system_name(a), true).id == sys::entry_info(system_name(b), true).id;
}

bool is_link_to(const std::string& link, const std::string& target) {
    const sys::EntryInfo entry = sys::entry_info(system_name(link), false);
    return entry.exists && !entry.regular && same_file(link, target);
}

bool is_work_file(const std::string& input, const std::string& work) {
    return equal_fold(input, work) || same_file(input, work);
}

Failure check_not_work_file(const std::string& input, const std::string& work) {
    if (!is_work_file(input, work)) return {};
    return {Failure::Step::work_file, input, 0, work};
}

unsigned text_permissions(const std::string& name) {
    const sys::EntryInfo info = sys::entry_info(system_name(name), true);
    return info.id.known ? text_permissions(info.id) : shared_permissions;
}

unsigned text_permissions(const FileId& text) {
    unsigned permissions = text.mode & shared_permissions;
    // A new file's group is the maker's: the text's group may read it only
    // where that is the text's own group.
    if (text.group != sys::new_file_group("")) permissions &= ~0070u;
    return permissions;
}

unsigned text_permissions(const std::vector<std::string>& names) {
    unsigned permissions = shared_permissions;
    for (const std::string& name : names)
        permissions &= text_permissions(name) | private_permissions;
    return permissions;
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

bool remove_file(const std::string& name) {
    return sys::remove(system_name(name));
}

bool rename_file(const std::string& from, const std::string& to) {
    if (exists(to)) {
        errno = EEXIST;
        return false;
    }
    return sys::rename_exact(resolve(from), resolve(to), false);
}

bool replace_file(const std::string& from, const std::string& to) {
    return sys::replace_unprotected(resolve(from), resolve(to));
}

bool sync_dir_of(const std::string& name) {
    return sys::sync_directory(directory_of(resolve(name)));
}

bool list_dir(const std::string& dir, std::vector<DirEntry>& entries) {
    return sys::list_dir(dir.empty() ? dir : system_name(dir), true, entries);
}

}  // namespace dos
