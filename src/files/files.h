// Operations on files by name. Every call folds letter case: the name may be
// given in any spelling of the stored one.
#ifndef TESSARET_FILES_H
#define TESSARET_FILES_H

#include <string>
#include <vector>

#include "files/report.h"
#include "platform/file_info.h"

namespace dos {

bool exists(const std::string& name);
bool is_regular(const std::string& name);
// True when both names exist and denote the same file (links followed).
bool same_file(const std::string& a, const std::string& b);
// True when link is a link (not a second name of a file) that leads to the
// file at target.
bool is_link_to(const std::string& link, const std::string& target);
// True when input denotes the work file (in any spelling or through a link),
// which the run would destroy.
bool is_work_file(const std::string& input, const std::string& work);
// The failure of a run whose input is its work file, or none.
Failure check_not_work_file(const std::string& input, const std::string& work);

// The permission bits that a file made in the current directory, holding
// name's text, may have: its read and write bits, its group's only where the
// new file has that group too (shared_permissions when name cannot be looked
// at).
unsigned text_permissions(const std::string& name);
// The same for the text of the file open as text.
unsigned text_permissions(const FileId& text);
// The permission bits that a file holding the text of all of names may have:
// others get no more than each of them gives; its owner may read and write it.
unsigned text_permissions(const std::vector<std::string>& names);

// True when everyone who may read holder may read text as well, so that
// holder may take text in: others only if others may read text; holder's
// group only if others or that same group may; holder's owner only if it
// owns text too, is the superuser, or others or holder's group may read
// text (owners, groups and bits as the open files told them). True where
// either is unknown.
bool may_hold(const FileId& holder, const FileId& text);

// Removes a file. False when it could not be removed (also when missing).
bool remove_file(const std::string& name);
// Renames from to to. Fails, as on DOS, when to already exists.
bool rename_file(const std::string& from, const std::string& to);
// Gives from the name to in one step, replacing an existing to (but not a
// read-only one on Windows).
bool replace_file(const std::string& from, const std::string& to);
// Puts the directory holding name (its entries) on the disk; true also on a
// file system that cannot do that for a directory.
bool sync_dir_of(const std::string& name);

// The entries of a directory, "." and ".." left out, in no set order; false
// when the whole listing could not be read.
bool list_dir(const std::string& dir, std::vector<DirEntry>& entries);

}  // namespace dos

#endif
