/*
 * Answers questions about files by name and changes directory entries, leaving the system calls to
 * sys. Queries and removal pass names through system_name, while renaming, replacing and directory
 * syncing use resolve. No state is kept between calls.
 */
#include "files.h"

#include <cerrno>

#include "naming.h"
#include "sys.h"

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

bool is_work_file(const std::string& input, const std::string& work) {
    // Spellings that differ only in case match without asking the system; other names match when
    // their ids are equal.
    return equal_fold(input, work) || same_file(input, work);
}

Failure check_not_work_file(const std::string& input, const std::string& work) {
    if (!is_work_file(input, work)) return {};
    return {Failure::Step::work_file, input, 0, work};
}

unsigned text_permissions(const std::string& name) {
    const sys::EntryInfo info = sys::entry_info(system_name(name), true);
    // A missing file counts as having all shared permissions, so it restricts nothing in a list.
    return (info.exists ? info.mode : shared_permissions) & shared_permissions;
}

unsigned text_permissions(const std::vector<std::string>& names) {
    unsigned permissions = shared_permissions;
    // A shared bit outside private_permissions survives only if every file has it; an empty list
    // keeps them all.
    for (const std::string& name : names)
        permissions &= text_permissions(name) | private_permissions;
    return permissions;
}

bool remove_file(const std::string& name) {
    return sys::remove(system_name(name));
}

bool rename_file(const std::string& from, const std::string& to) {
    if (exists(to)) {
        // The refusal comes before the rename is tried, so errno is set by hand.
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
