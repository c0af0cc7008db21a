#include "files/naming.h"

#include <algorithm>

#include "platform/sys.h"

namespace dos {

namespace {

// The length of the UTF-8 sequence that begins at s[at]; 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t utf8_length(std::string_view s, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return 1;
    const std::size_t n = c >= 0xc2 && c <= 0xdf   ? 2
                          : c >= 0xe0 && c <= 0xef ? 3
                          : c >= 0xf0 && c <= 0xf4 ? 4
                                                   : 0;
    if (n == 0 || s.size() - at < n) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[at + k]) & 0xc0) != 0x80) return 0;
    const unsigned char d = static_cast<unsigned char>(s[at + 1]);
    if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) ||
        (c == 0xf4 && d > 0x8f))
        return 0;
    return n;
}

bool is_utf8(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = utf8_length(s, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

bool sjis_lead(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x81 && u <= 0x9f) || (u >= 0xe0 && u <= 0xfc);
}

// The size of the character at s[at]: in UTF-8 its sequence, in Shift-JIS a
// lead byte and the byte after it.
std::size_t char_size(std::string_view s, std::size_t at, bool utf8) {
    if (utf8) return utf8_length(s, at);
    return sjis_lead(s[at]) && at + 1 < s.size() ? 2 : 1;
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The current directory, which paths are relative to.
Dir here() {
    return {};
}

bool entry_exists(const std::string& path) {
    return sys::entry_info(here(), path, false).exists;
}

// The entries of the directory path (ending in a separator, or empty).
bool list_path(const std::string& path, std::vector<DirEntry>& entries) {
    if (path.empty()) return sys::list_dir(here(), false, entries);
    Dir dir;
    FileId id;
    if (!sys::open_dir(path, dir, id)) return false;
    const bool listed = sys::list_dir(dir, false, entries);
    sys::close_dir(dir);
    return listed;
}

// Tries every upper/lower spelling of a part with few letters: cheaper than
// reading a large directory (numbered files such as 12.txt). Of several that
// exist, the smallest in byte order, as a directory scan would choose.
constexpr std::size_t max_spelled_letters = 4;

// The caller has found no entry spelled as part itself.
bool find_by_spelling(const std::string& dir, const std::string& part,
                      const std::vector<std::size_t>& letters, std::string& found) {
    const unsigned variants = 1u << letters.size();
    std::string spelled = part;
    bool any = false;
    for (unsigned mask = 0; mask < variants; ++mask) {
        for (std::size_t k = 0; k < letters.size(); ++k) {
            const char lower = static_cast<char>(part[letters[k]] | 0x20);
            spelled[letters[k]] = (mask >> k) & 1u ? static_cast<char>(lower & ~0x20) : lower;
        }
        if (spelled != part && entry_exists(dir + spelled) && (!any || spelled < found)) {
            found = spelled;
            any = true;
        }
    }
    return any;
}

// The entry of dir that matches part ignoring case; the smallest in byte
// order when several do.
bool find_folded(const std::string& dir, const std::string& part, std::string& found) {
    const std::vector<std::size_t> letters = letter_offsets(part);
    if (letters.size() <= max_spelled_letters) return find_by_spelling(dir, part, letters, found);
    std::vector<DirEntry> entries;
    if (!list_path(dir, entries)) return false;
    bool any = false;
    for (const DirEntry& e : entries) {
        if (equal_fold(e.name, part) && (!any || e.name < found)) {
            found = e.name;
            any = true;
        }
    }
    return any;
}

// The spelling under which dir (ending in a separator, or empty) holds part.
// known_missing: dir + part is known not to exist as given.
bool find_stored(const std::string& dir, const std::string& part, bool known_missing,
                 std::string& found) {
    // An alias (a short 8.3 name) gives the long name it stands for.
    if (sys::case_blind()) return sys::stored_spelling(here(), dir + part, found);
    if (!known_missing && entry_exists(dir + part)) {
        found = part;
        return true;
    }
    return find_folded(dir, part, found);
}

// Equal for two names exactly when equal_fold holds: the letters folded, and
// whether the name is read as UTF-8.
std::string fold_key(std::string_view name) {
    std::string key(name);
    for (const std::size_t at : letter_offsets(name)) key[at] = fold(key[at]);
    key.push_back(is_utf8(name) ? 'u' : 's');
    return key;
}

}  // namespace

std::vector<std::size_t> char_starts(std::string_view name) {
    const bool utf8 = is_utf8(name);
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < name.size(); at += char_size(name, at, utf8))
        starts.push_back(at);
    return starts;
}

std::vector<std::size_t> letter_offsets(std::string_view name) {
    const bool utf8 = is_utf8(name);
    std::vector<std::size_t> letters;
    for (std::size_t at = 0, n; at < name.size(); at += n) {
        n = char_size(name, at, utf8);
        if (n == 1 && sys::is_letter(name[at])) letters.push_back(at);
    }
    return letters;
}

bool equal_fold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Folding keeps a name valid UTF-8 or not: names read differently differ.
    const bool utf8 = is_utf8(a);
    if (utf8 != is_utf8(b)) return false;
    // Both are read alike up to a difference: a letter is never a lead byte,
    // so equal bytes so far begin their characters at the same offsets.
    for (std::size_t i = 0, n; i < a.size(); i += n) {
        n = utf8 ? 1 : char_size(a, i, false);
        if (n == 1 ? fold(a[i]) != fold(b[i]) : a.substr(i, n) != b.substr(i, n)) return false;
    }
    return true;
}

std::string upper(std::string_view name) {
    std::string r(name);
    for (const std::size_t at : letter_offsets(name))
        if (r[at] >= 'a') r[at] = static_cast<char>(r[at] - ('a' - 'A'));
    return r;
}

namespace {

// The name with each existing part in its stored spelling; with keep_case, a
// part whose stored spelling differs only in case stays as given.
std::string walk(const std::string& name, bool keep_case) {
    std::size_t start = sys::root_length(name);
    std::string done = name.substr(0, start);  // resolved prefix
    while (start < name.size()) {
        std::size_t end = start;
        while (end < name.size() && !sys::is_separator(name[end])) ++end;
        const std::string part = name.substr(start, end - start);
        std::size_t next = end;
        while (next < name.size() && sys::is_separator(name[next])) ++next;
        std::string found = part;
        if (part != "." && part != ".." && !find_stored(done, part, done + part == name, found))
            return done + name.substr(start);  // the rest does not exist yet
        if (keep_case && equal_fold(found, part)) found = part;
        done += found + name.substr(end, next - end);
        start = next;
    }
    return done;
}

}  // namespace

std::string resolve(const std::string& name) {
    if (name.empty() || (!sys::case_blind() && entry_exists(name))) return name;
    return walk(name, false);
}

std::string long_name(const std::string& name) {
    return sys::case_blind() && !name.empty() ? walk(name, true) : name;
}

bool Spellings::read(const Dir& dir) {
    exact_.clear();
    folded_.clear();
    aliases_.clear();
    std::vector<DirEntry> entries;
    if (!sys::list_dir(dir, false, entries)) return false;
    for (DirEntry& e : entries) {
        if (!e.alias.empty()) aliases_.emplace(fold_key(e.alias), e.name);
        add(e.name);
    }
    return true;
}

void Spellings::add(const std::string& name) {
    const auto [at, added] = exact_.insert(name);
    if (!added) return;
    Folded& f = folded_[fold_key(name)];
    if (f.count++ == 0 || name < *f.smallest) f.smallest = &*at;
}

void Spellings::erase(const std::string& name) {
    const auto gone = exact_.find(name);
    if (gone == exact_.end()) return;
    const std::string key = fold_key(name);
    const auto at = folded_.find(key);
    const bool was_smallest = at != folded_.end() && at->second.smallest == &*gone;
    exact_.erase(gone);
    if (at == folded_.end()) return;
    Folded& f = at->second;
    if (--f.count == 0) {
        folded_.erase(at);
        return;
    }
    if (!was_smallest) return;
    // The next smallest spelling of that name: only where case twins are
    // left is the listing walked.
    f.smallest = nullptr;
    for (const std::string& e : exact_)
        if ((f.smallest == nullptr || e < *f.smallest) && fold_key(e) == key) f.smallest = &e;
}

bool Spellings::alias_of_another(const std::string& name, std::string& holder) const {
    if (aliases_.empty()) return false;
    const std::string key = fold_key(name);
    const auto at = aliases_.find(key);
    if (at == aliases_.end() || folded_.count(key) != 0) return false;
    holder = at->second;
    return true;
}

bool Spellings::matches_none(const std::string& name) const {
    const std::string key = fold_key(name);
    return folded_.count(key) == 0 && aliases_.count(key) == 0;
}

std::string Spellings::stored(const std::string& name) const {
    // As given when the directory holds it so, otherwise the smallest
    // spelling that matches.
    if (exact_.count(name) != 0) return name;
    const auto at = folded_.find(fold_key(name));
    return at == folded_.end() ? name : *at->second.smallest;
}

std::string system_name(const std::string& name) {
    return sys::case_blind() ? name : resolve(name);
}

Failure check_own_name(const std::string& name) {
    std::string holder;
    if (name.empty() || !sys::alias_holder(here(), name, holder)) return {};
    return {Failure::Step::alias, name, 0, directory_of(name) + holder};
}

Failure check_own_names(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (const Failure f = check_own_name(name)) return f;
    return {};
}

std::string listed_name(const Dir& dir, const std::string& entry) {
    return sys::listed_name(dir, entry);
}

std::string directory_of(const std::string& name) {
    std::size_t end = name.size();
    while (end > 0 && !sys::is_separator(name[end - 1])) --end;
    return name.substr(0, std::max(end, std::min(sys::root_length(name), name.size())));
}

std::string shown(std::string_view name) {
    std::string bytes;
    sys::show_name(name, bytes);
    return bytes;
}

bool spelled(std::string_view name) {
    std::string bytes;
    return sys::show_name(name, bytes);
}

Failure check_spelled(const std::string& name) {
    if (spelled(name)) return {};
    return {Failure::Step::spell, name};
}

bool carried(std::string_view name) {
    return name.find_first_of("\r\n\x1a") == std::string_view::npos;
}

Failure check_name(const std::string& name) {
    if (carried(name)) return {};
    return {Failure::Step::bad_name, name};
}

bool batch_name(std::string_view name, std::string& bytes) {
    return sys::batch_name(name, bytes);
}

std::string text_argument(const char* arg) {
    std::string text;
    sys::text_argument(arg, text);
    return text;
}

Failure check_text(const char* arg) {
    std::string text;
    if (sys::text_argument(arg, text)) return {};
    return {Failure::Step::spell_text, arg};
}

}  // namespace dos
