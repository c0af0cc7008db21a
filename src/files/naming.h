// Names: their characters, matching without regard to case, the spelling
// under which the file system holds them, and the bytes that show them.
//
// A name is read as UTF-8 when it is valid UTF-8 (as every name is on
// Windows), otherwise as Shift-JIS: a lead byte (81-9F, E0-FC) and the byte
// after it are one character, every other byte (half-width katakana A1-DF
// included) is one of its own. A letter is an ASCII letter that is a
// character of its own: only letters are folded or capitalised, as DOS
// compares names. On Windows names are held in UTF-8 (as run_program gives
// them and list_dir finds them) and reach the system as UTF-16.
#ifndef TESSARET_NAMING_H
#define TESSARET_NAMING_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "files/report.h"
#include "platform/file_info.h"

namespace dos {

// ---- characters and case ----

// The offsets at which the characters of name begin.
std::vector<std::size_t> char_starts(std::string_view name);
// The offsets of the letters of name.
std::vector<std::size_t> letter_offsets(std::string_view name);
// Equal but for the case of letters; never equal across a double-byte
// character.
bool equal_fold(std::string_view a, std::string_view b);
std::string upper(std::string_view name);

// ---- the stored spelling ----

// The name under which the file system holds name: name itself when it exists
// as given (POSIX), otherwise the one entry of its directory that matches it
// ignoring ASCII case (each directory part likewise; of several, the smallest
// in byte order). Unmatched parts stay as given.
std::string resolve(const std::string& name);
// The name as given, but for each part that is a short (8.3) alias of a file
// with a long name (Windows), which becomes that long name: the file it
// denotes under its own name. Where names have no aliases, name itself.
std::string long_name(const std::string& name);
// The name to hand the system to reach the file name denotes: where the file
// system matches names without regard to case itself, name as given;
// elsewhere its stored spelling.
std::string system_name(const std::string& name);
// The stored spellings of one directory's entries, read once: a run that
// works on many files there while it holds the directory's lock finds each
// one's spelling here instead of asking the file system for every name.
class Spellings {
public:
    Spellings() = default;
    // Its index points into its own entries: never copied.
    Spellings(const Spellings&) = delete;
    Spellings& operator=(const Spellings&) = delete;

    // Lists dir; false when it cannot be listed.
    bool read(const Dir& dir);
    // The stored name of the entry called name, as resolve gives it: name
    // itself when none matches.
    std::string stored(const std::string& name) const;
    bool has(const std::string& name) const { return exact_.count(name) != 0; }
    // The names the listing gave.
    const std::unordered_set<std::string>& entries() const { return exact_; }
    // An entry the run made, or removed, since the listing.
    void add(const std::string& name);
    void erase(const std::string& name);
    // True when name matches no entry's own name but another entry's short
    // (8.3) alias; holder: that entry's own name.
    bool alias_of_another(const std::string& name, std::string& holder) const;
    // True when no entry's name nor alias matches name ignoring case.
    bool matches_none(const std::string& name) const;

private:
    std::unordered_set<std::string> exact_;
    // By fold_key: the smallest spelling (an element of exact_, whose
    // elements stay where they are), and how many entries match.
    struct Folded {
        const std::string* smallest = nullptr;
        std::size_t count = 0;
    };
    std::unordered_map<std::string, Folded> folded_;
    std::unordered_map<std::string, std::string> aliases_;  // fold_key of an alias: its file
};

// The name that reaches exactly the entry of dir that a listing gave (as
// NUL.TXT, a real file there, would otherwise name a device); elsewhere than
// on Windows the entry itself.
std::string listed_name(const Dir& dir, const std::string& entry);
// The failure of a name the run chose itself (a work file, a backup name,
// output.txt, a numbered file) that only another file's short (8.3) alias
// answers to: reading or writing it would reach that file. None where a file
// of that very name is there, or nothing is.
Failure check_own_name(const std::string& name);
// The same for each name in turn: the first failure.
Failure check_own_names(const std::vector<std::string>& names);

// The directory part of name, up to and with its last separator (or its
// drive); empty for a name in the current directory.
std::string directory_of(const std::string& name);

// ---- names shown ----

// The bytes that show name on the screen or in a file: on Windows the name in
// the system's ANSI code page, elsewhere the name as it is. A character that
// the code page cannot spell is never shown as another: it comes out as "?",
// and spelled(name) is false.
std::string shown(std::string_view name);
bool spelled(std::string_view name);
// The failure of a name that the code page cannot spell, or none.
Failure check_spelled(const std::string& name);
// Whether a text can hold name: a header line or a message written with it
// reads back as that name. A line end (CR, LF) would end the line there, and
// a Ctrl-Z the text itself.
bool carried(std::string_view name);
// The failure of a name argument that a text cannot hold, or none: such a
// name is refused before anything is read or changed.
Failure check_name(const std::string& name);
// The bytes of name in a batch file, as the command interpreter reads it: on
// Windows in the OEM code page (on a Japanese system the ANSI one too), else
// the name as it is. False, with "?" for each character that has none, when
// the interpreter cannot read it as that name.
bool batch_name(std::string_view name, std::string& bytes);

// A command-line argument that is text to compare with a file's bytes (a
// keyword), not a name: on Windows in the ANSI code page, as the system gives
// a program its narrow arguments; elsewhere as it is. A character that the
// code page cannot spell is never taken for another: it comes out as "?",
// and check_text(arg) fails.
std::string text_argument(const char* arg);
// The failure of a text argument that the code page cannot spell, or none.
Failure check_text(const char* arg);

}  // namespace dos

#endif
