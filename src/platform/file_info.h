// What the file layer knows of a file apart from its text: its identity, its
// kind as a directory lists it, the permission bits a new file may have, and
// a directory held open. The platform and every layer above speak of files
// in these words.
#ifndef TESSARET_FILE_INFO_H
#define TESSARET_FILE_INFO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// The size of one read or write of the system: every buffer of text is one.
constexpr std::size_t block_size = 64 * 1024;

// Permission bits of a new file (the umask still applies): one anybody may
// read, and one only its owner may.
constexpr unsigned shared_permissions = 0666;
constexpr unsigned private_permissions = 0600;

// An entry of a file's access list: whom it names and the bits (read 4,
// write 2, execute 1) it grants them. user and group name one by id; a list
// with either has a mask, which limits them and the owning group.
struct AccessEntry {
    enum class Kind { owner, user, owning_group, group, mask, others };
    Kind kind = Kind::others;
    unsigned perm = 0;
    std::uint32_t id = 0;  // user, group: whose entry
};

// A file's identity: its device and its number there.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool known = false;
    // What the look that found the identity saw of the file (for an open
    // file, its descriptor): its owner, group and permission bits. On Windows
    // mode is 0444 for a read-only file, else 0666, and owner and group are 0.
    std::uint32_t owner = 0, group = 0;
    unsigned mode = 0;
    std::uint32_t attributes = 0;  // Windows: its attributes (read-only, hidden, system)
    // Its length and the times of its last change of text and of state, in
    // the system's own units: equal as long as nothing wrote to it.
    std::uint64_t size = 0;
    std::int64_t modified = 0, changed = 0;
    // Its access list where it has more than its permission bits (the group
    // bits of mode are then the list's mask), as the same look saw it; empty
    // where it has none or the system keeps none. access_unknown: the system
    // could not tell it.
    std::vector<AccessEntry> access{};
    bool access_unknown = false;

    friend bool operator==(const FileId& a, const FileId& b) {
        return a.known && b.known && a.device == b.device && a.index == b.index;
    }
    friend bool operator!=(const FileId& a, const FileId& b) { return !(a == b); }
};

// True when two looks at one file saw the same text: nothing wrote to it or
// cut it between them.
inline bool same_state(const FileId& a, const FileId& b) {
    return a == b && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// An entry of a directory listing.
struct DirEntry {
    std::string name;
    bool regular = false;  // a regular file, links followed
    std::string alias{};   // Windows: its short (8.3) alias, where it has one
};

// What an entry is, as one look found it.
struct EntryInfo {
    bool exists = false;
    bool regular = false;
    FileId id;  // with its owner, group and permission bits
};

// A directory held open, through which every call on one of its entries
// goes. On Linux its descriptor: each call is relative to it, so that a
// directory moved, or swapped for a link, after it was opened is not
// followed. On Windows a handle that keeps it from being moved or removed
// while it is held, and the path its entries are reached by. handle -1 is
// the current directory as the process has it, not held open.
struct Dir {
    std::intptr_t handle = -1;
    std::string path;  // empty, or ending in a separator
};

}  // namespace dos

#endif
