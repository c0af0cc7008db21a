// What the file layer knows of a file apart from its text: its identity, its
// kind as a directory lists it, and the permission bits a new file may have.
#ifndef TESSARET_FILE_INFO_H
#define TESSARET_FILE_INFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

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

// An entry of a directory listing.
struct DirEntry {
    std::string name;
    bool regular = false;  // a regular file, links followed
};

}  // namespace dos

#endif
