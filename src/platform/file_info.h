// What the file layer knows of a file apart from its text: its identity, its
// kind as a directory lists it, and the permission bits a new file may have.
#ifndef TESSARET_FILE_INFO_H
#define TESSARET_FILE_INFO_H

#include <cstdint>
#include <string>

namespace dos {

// Permission bits of a new file (the umask still applies): one anybody may
// read, and one only its owner may.
constexpr unsigned shared_permissions = 0666;
constexpr unsigned private_permissions = 0600;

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

    friend bool operator==(const FileId& a, const FileId& b) {
        return a.known && b.known && a.device == b.device && a.index == b.index;
    }
    friend bool operator!=(const FileId& a, const FileId& b) { return !(a == b); }
};

// An entry of a directory listing.
struct DirEntry {
    std::string name;
    bool regular = false;  // a regular file, links followed
    std::string alias{};   // Windows: its short (8.3) alias, where it has one
};

}  // namespace dos

#endif
