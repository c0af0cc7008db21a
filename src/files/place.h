// A directory the run reaches its files through, and a name resolved once in
// it: the words the file layer's operations take.
#ifndef TESSARET_PLACE_H
#define TESSARET_PLACE_H

#include <memory>
#include <string>

#include "files/naming.h"
#include "platform/file_info.h"

namespace dos {

// A directory held open from the moment it is opened (see Dir): every
// operation on one of its entries goes through it, so that a directory
// moved or swapped for a link meanwhile is never followed. It knows the
// spellings of its entries once they are first wanted.
class Folder {
public:
    // The current directory, not held open.
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    ~Folder();

    // Opens the directory part of a name (see directory_of; empty: the
    // current directory), each of its parts in its stored spelling. False,
    // errno set, when it does not open.
    bool open(const std::string& dir);
    // The directory part as given: empty, or ending in a separator.
    const std::string& name() const { return name_; }
    const Dir& dir() const { return dir_; }
    const FileId& id() const { return id_; }
    bool held() const { return dir_.handle >= 0; }

    // The stored spelling of the entry base (see resolve): base itself where
    // an entry of that exact name is there (one look) or the system matches
    // every spelling itself; elsewhere the entry that matches it ignoring
    // case, from the listing (of several, the smallest in byte order); base
    // as given where nothing matches. A base of several parts is walked part
    // by part.
    std::string stored(const std::string& base) const;
    // The spellings of every entry, read once when first wanted; nullptr
    // when the directory cannot be listed.
    const Spellings* listing() const;
    // True when the listing, read already, holds no entry named base (where
    // the system matches names ignoring case, for a plain base of ASCII
    // letters, digits and dots: no entry nor alias that matches it so): then
    // nothing under that name can be any file the run knows of.
    bool absent(const std::string& base) const;
    // Keeps the listing true after the run made, or removed, entry base.
    // Never fails: where there is no memory to change the listing, it is
    // dropped, and read again when next wanted (a step between two moves
    // must not stop halfway).
    void made(const std::string& base) const noexcept;
    void gone(const std::string& base) const noexcept;

private:
    void close();

    Dir dir_;
    std::string name_;
    FileId id_;
    mutable std::unique_ptr<Spellings> spellings_;
    mutable bool listed_ = false;  // a listing was tried
};

// A name the program took, resolved once: the folder that holds it (which
// outlives the place), its entry's stored spelling there, and the name as
// given, which messages show.
struct Place {
    const Folder* folder = nullptr;
    std::string base;
    std::string name;
};

// The entry of folder that name denotes: a held folder's is the name's
// directory part; the current directory unheld takes a name of any parts.
Place place_in(const Folder& folder, const std::string& name);

}  // namespace dos

#endif
