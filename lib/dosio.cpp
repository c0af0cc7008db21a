// The platform-free part of the file layer: buffering, text mode, case
// folding, the walk that finds a name's stored spelling, failure reports.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "dosio.h"
#include "dosio_sys.h"

namespace dos {

namespace {

constexpr std::size_t block_size = 64 * 1024;
constexpr char ctrl_z = 26;
// A durable file is handed to the disk in steps of this many bytes.
constexpr std::uint64_t writeback_step = 8 * 1024 * 1024;

bool parse_mode(const char* mode, sys::Mode& m) {
    if (std::strcmp(mode, "r") == 0)
        m = sys::Mode::read;
    else if (std::strcmp(mode, "w") == 0)
        m = sys::Mode::write;
    else if (std::strcmp(mode, "a") == 0)
        m = sys::Mode::append;
    else
        return false;
    return true;
}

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

constexpr std::size_t stretch = 128;

// Non-zero when some byte of p[0..stretch) is a CR without an LF after it
// or is followed by an LF without being a CR. A loop of a fixed length that
// the compiler runs on vectors.
unsigned odd_stretch(const unsigned char* p) {
    unsigned char odd = 0;
    for (int j = 0; j < static_cast<int>(stretch); ++j)
        odd |= static_cast<unsigned char>((p[j] == '\r') ^ (p[j + 1] == '\n'));
    return odd;
}

// True when p holds every CR as the first byte of a CR LF and every LF as
// the second: the text is in CR LF form as it stands.
bool crlf_form(const char* text, std::size_t n) {
    if (n == 0) return true;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (p[0] == '\n' || p[n - 1] == '\r') return false;
    std::size_t i = 0;
    for (; i + stretch < n; i += stretch)
        if (odd_stretch(p + i) != 0) return false;
    for (; i + 1 < n; ++i)
        if ((p[i] == '\r') != (p[i + 1] == '\n')) return false;
    return true;
}

// The text in CR LF form: a CR that begins no CR LF dropped, an LF without
// its CR given one.
void to_crlf_form(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') out.push_back(c);
            continue;
        }
        if (c == '\n' && (out.empty() || out.back() != '\r')) out.push_back('\r');
        out.push_back(c);
    }
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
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

std::string shown(std::string_view name) {
    std::string bytes;
    sys::show_name(name, bytes);
    return bytes;
}

bool spelled(std::string_view name) {
    std::string bytes;
    return sys::show_name(name, bytes);
}

bool batch_name(std::string_view name, std::string& bytes) {
    return sys::batch_name(name, bytes);
}

Failure check_spelled(const std::string& name) {
    if (spelled(name)) return {};
    return {Failure::Step::spell, name};
}

std::string text_argument(const char* arg) {
    return sys::text_argument(arg);
}

std::string resolve(const std::string& name) {
    if (name.empty() || sys::stored_as_given(name)) return name;
    std::size_t start = sys::root_length(name);
    std::string done = name.substr(0, start);  // resolved prefix
    while (start < name.size()) {
        std::size_t end = start;
        while (end < name.size() && !sys::is_separator(name[end])) ++end;
        const std::string part = name.substr(start, end - start);
        std::size_t next = end;
        while (next < name.size() && sys::is_separator(name[next])) ++next;
        std::string found = part;
        if (part != "." && part != ".." &&
            !sys::find_stored(done, part, done + part == name, found)) {
            return done + name.substr(start);  // the rest does not exist yet
        }
        done += found + name.substr(end, next - end);
        start = next;
    }
    return done;
}

std::string directory_of(const std::string& name) {
    std::size_t end = name.size();
    while (end > 0 && !sys::is_separator(name[end - 1])) --end;
    return name.substr(0, std::max(end, std::min(sys::root_length(name), name.size())));
}

DirLocks::DirLocks(DirLocks&& other) noexcept : held_(std::move(other.held_)) {
    other.held_.clear();
}

DirLocks& DirLocks::operator=(DirLocks&& other) noexcept {
    if (this != &other) {
        release();
        held_ = std::move(other.held_);
        other.held_.clear();
    }
    return *this;
}

DirLocks::~DirLocks() {
    release();
}

void DirLocks::release() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) sys::release(*it);
    held_.clear();
}

DirLocks lock_directories(const std::vector<std::string>& names) {
    DirLocks locks;
    // Each directory once (a second handle on it would wait for the first),
    // taken in the order of their identities.
    std::vector<std::pair<FileId, std::size_t>> order;  // identity, place in held_
    // Room made first: a handle once opened is held without another request.
    locks.held_.reserve(names.size());
    order.reserve(names.size());
    for (const std::string& name : names) {
        FileId id;
        const std::intptr_t handle = sys::open_directory(resolve(directory_of(name)), id);
        if (handle < 0) continue;
        locks.held_.push_back(handle);
        const bool seen =
            std::any_of(order.begin(), order.end(), [&](const auto& o) { return o.first == id; });
        if (!seen && id.known) order.push_back({id, locks.held_.size() - 1});
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first.device != b.first.device ? a.first.device < b.first.device
                                                : a.first.index < b.first.index;
    });
    for (const auto& o : order) sys::lock(locks.held_[o.second]);
    return locks;
}

bool rename_file(const std::string& from, const std::string& to) {
    if (exists(to)) {
        errno = EEXIST;
        return false;
    }
    return sys::rename_exact(resolve(from), resolve(to), false);
}

bool replace_file(const std::string& from, const std::string& to) {
    return sys::rename_exact(resolve(from), resolve(to), true);
}

bool sync_dir_of(const std::string& name) {
    return sys::sync_directory(directory_of(resolve(name)));
}

bool is_work_file(const std::string& input, const std::string& work) {
    return equal_fold(input, work) || same_file(input, work);
}

std::string message(const Failure& failure) {
    using Step = Failure::Step;
    switch (failure.step) {
        case Step::none:
            break;
        case Step::create:
            return "Cannot create " + shown(failure.file) + ".\n";
        case Step::read:
            return "Cannot read " + shown(failure.file) + ".\n";
        case Step::write:
            return "Cannot write " + shown(failure.file) + ".\n";
        case Step::remove:
            return "Cannot remove " + shown(failure.file) + ".\n";
        case Step::work_file:
            return "Cannot use " + shown(failure.file) + ": it is the work file " +
                   shown(failure.work) + ".\n";
        case Step::spell:
            return "Cannot use " + shown(failure.file) +
                   ": the system's code page cannot spell its name.\n";
    }
    return "";
}

unsigned text_permissions(const std::string& name) {
    return sys::permissions(name) & shared_permissions;
}

unsigned text_permissions(const std::vector<std::string>& names) {
    unsigned permissions = shared_permissions;
    for (const std::string& name : names)
        permissions &= text_permissions(name) | private_permissions;
    return permissions;
}

int report(const Failure& failure) {
    say(message(failure));
    return 1;
}

Failure check_not_work_file(const std::string& input, const std::string& work) {
    if (!is_work_file(input, work)) return {};
    return {Failure::Step::work_file, input, work};
}

bool local_date(std::int64_t seconds, LocalDate& date) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return false;
    std::tm tm{};
    if (!sys::local_time(t, tm)) return false;
    date = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
            tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    return true;
}

void say(std::string_view text) {
    sys::binary_stdout();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::int64_t now_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// ---- TextFile ----

TextFile::TextFile(TextFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writing_(other.writing_),
      durable_(other.durable_),
      written_(other.written_),
      hinted_(other.hinted_),
      id_(other.id_),
      eof_(other.eof_),
      failed_(other.failed_),
      error_(other.error_),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      len_(other.len_),
      next_nl_(other.next_nl_),
      next_cr_(other.next_cr_),
      next_z_(other.next_z_),
      spill_(std::move(other.spill_)),
      cr_held_(other.cr_held_),
      pending_(std::move(other.pending_)) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        writing_ = other.writing_;
        durable_ = other.durable_;
        written_ = other.written_;
        hinted_ = other.hinted_;
        id_ = other.id_;
        eof_ = other.eof_;
        failed_ = other.failed_;
        error_ = other.error_;
        buf_ = std::move(other.buf_);
        pos_ = other.pos_;
        len_ = other.len_;
        next_nl_ = other.next_nl_;
        next_cr_ = other.next_cr_;
        next_z_ = other.next_z_;
        spill_ = std::move(other.spill_);
        cr_held_ = other.cr_held_;
        pending_ = std::move(other.pending_);
    }
    return *this;
}

TextFile::~TextFile() {
    release();
}

void TextFile::release() {
    if (fd_ < 0) return;
    if (writing_) flush();
    sys::close(fd_);
    fd_ = -1;
}

void TextFile::fail() {
    if (!failed_) error_ = errno;
    failed_ = true;
}

bool TextFile::open(const std::string& name, const char* mode, unsigned permissions) {
    release();
    id_ = {};
    sys::Mode m;
    if (!parse_mode(mode, m) || name.empty()) return false;
    return start(sys::open_file(name, m, permissions, id_), m != sys::Mode::read, false);
}

bool TextFile::create_work(const std::string& name) {
    release();
    id_ = {};
    if (name.empty()) return false;
    return start(sys::open_file(name, sys::Mode::work, private_permissions, id_), true, true);
}

bool TextFile::start(int fd, bool writing, bool durable) {
    fd_ = fd;
    if (fd_ < 0) return false;
    writing_ = writing;
    durable_ = durable;
    written_ = hinted_ = 0;
    eof_ = false;
    failed_ = false;
    error_ = 0;
    buf_.resize(block_size);
    pos_ = len_ = 0;
    next_nl_ = next_cr_ = next_z_ = std::string::npos;
    cr_held_ = false;
    pending_.clear();
    return true;
}

bool TextFile::fill() {
    if (eof_ || fd_ < 0) return false;
    const long r = sys::read(fd_, buf_.data(), buf_.size());
    if (r <= 0) {
        if (r < 0) fail();
        eof_ = true;
        return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(r);
    next_nl_ = next_cr_ = next_z_ = std::string::npos;
    return true;
}

// The offset of the next byte c at or after pos_, len_ when the block holds
// none. Remembered in at, so no byte of a block is searched twice for c.
std::size_t TextFile::next(char c, std::size_t& at) {
    if (at == std::string::npos || at < pos_) {
        const void* f = std::memchr(buf_.data() + pos_, c, len_ - pos_);
        at = f ? static_cast<std::size_t>(static_cast<const char*>(f) - buf_.data()) : len_;
    }
    return at;
}

bool TextFile::read_piece(std::string& piece, std::size_t limit) {
    piece.clear();
    if (fd_ < 0 || writing_) return false;
    while (piece.size() < limit) {
        if (pos_ == len_ && !fill()) break;
        const std::size_t stop =
            std::min({next('\n', next_nl_), next('\r', next_cr_), next(ctrl_z, next_z_)});
        const std::size_t want = limit - piece.size();
        if (stop == len_ || stop - pos_ >= want) {  // no line end within reach
            const std::size_t n = std::min(stop - pos_, want);
            piece.append(buf_.data() + pos_, n);
            pos_ += n;
            continue;
        }
        piece.append(buf_.data() + pos_, stop - pos_);
        pos_ = stop + 1;
        const char c = buf_[stop];
        if (c == '\r') {
            if (pos_ == len_ || buf_[pos_] != '\n') continue;
            ++pos_;  // CR LF, the usual line end
            piece.push_back('\n');
            return true;
        }
        if (c == ctrl_z) {
            eof_ = true;
            pos_ = len_ = 0;
            break;
        }
        piece.push_back('\n');
        return true;
    }
    return !piece.empty();
}

bool TextFile::read_view(std::string_view& piece, std::size_t limit) {
    if (fd_ >= 0 && !writing_ && pos_ < len_ && limit > 0) {
        const std::size_t stop =
            std::min({next('\n', next_nl_), next('\r', next_cr_), next(ctrl_z, next_z_)});
        const char* at = buf_.data() + pos_;
        if (stop < len_ && stop - pos_ < limit) {
            if (buf_[stop] == '\n') {
                piece = std::string_view(at, stop + 1 - pos_);
                pos_ = stop + 1;
                return true;
            }
            if (buf_[stop] == '\r' && stop + 1 < len_ && buf_[stop + 1] == '\n') {
                buf_[stop] = '\n';  // the CR of CR LF gives way to the line end
                piece = std::string_view(at, stop + 1 - pos_);
                pos_ = stop + 2;
                return true;
            }
        } else if (stop - pos_ >= limit) {
            piece = std::string_view(at, limit);
            pos_ += limit;
            return true;
        }
    }
    // A lone CR, a Ctrl-Z, or a piece that reaches the end of the block.
    const bool got = read_piece(spill_, limit);
    piece = spill_;
    return got;
}

std::size_t TextFile::read_crlf(char* dst, std::size_t cap) {
    if (fd_ < 0 || writing_ || cap < 2) return 0;
    for (;;) {
        if (!pending_.empty()) {
            const std::size_t n = std::min(cap, pending_.size());
            std::memcpy(dst, pending_.data(), n);
            pending_.erase(0, n);
            return n;
        }
        if (eof_ && pos_ == len_) {
            cr_held_ = false;  // a CR that ends the text begins no CR LF
            return 0;
        }
        std::size_t n = 0;
        if (cr_held_) dst[n++] = '\r';
        cr_held_ = false;
        std::size_t got;
        if (pos_ < len_) {  // what piece reads left in the buffer
            got = std::min(cap - n, len_ - pos_);
            std::memcpy(dst + n, buf_.data() + pos_, got);
            pos_ += got;
        } else {
            const long r = sys::read(fd_, dst + n, cap - n);
            if (r <= 0) {
                if (r < 0) fail();
                eof_ = true;
                continue;
            }
            got = static_cast<std::size_t>(r);
        }
        if (const void* z = std::memchr(dst + n, ctrl_z, got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(z) - (dst + n));
            eof_ = true;
            pos_ = len_ = 0;
        }
        n += got;
        if (!eof_ && n > 0 && dst[n - 1] == '\r') {
            cr_held_ = true;
            --n;
        }
        if (!crlf_form(dst, n)) {
            to_crlf_form(std::string_view(dst, n), pending_);
            continue;
        }
        if (n > 0) return n;
    }
}

bool TextFile::copy_rest(TextFile& out) {
    std::vector<char> block(block_size);
    while (const std::size_t n = read_crlf(block.data(), block.size()))
        if (!out.write_crlf(std::string_view(block.data(), n))) break;
    return !failed();
}

bool TextFile::put(const char* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const long w = sys::write(fd_, p + done, n - done);
        if (w <= 0) {
            if (w == 0) errno = EIO;
            fail();
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    if (durable_) {
        // The disk starts on the text while more is made, so that the sync
        // at the close finds little left to write.
        written_ += n;
        if (written_ - hinted_ >= writeback_step) {
            sys::start_writeback(fd_, hinted_, written_ - hinted_);
            hinted_ = written_;
        }
    }
    return true;
}

bool TextFile::flush() {
    const bool ok = put(buf_.data(), len_);
    len_ = 0;
    return ok;
}

bool TextFile::write_crlf(std::string_view text) {
    if (fd_ < 0 || !writing_ || failed_) return false;
    while (!text.empty()) {
        if (len_ == buf_.size() && !flush()) return false;
        if (len_ == 0 && text.size() >= buf_.size()) {
            // Whole blocks straight from the caller's text.
            const std::size_t n = text.size() - text.size() % buf_.size();
            if (!put(text.data(), n)) return false;
            text.remove_prefix(n);
            continue;
        }
        const std::size_t n = std::min(buf_.size() - len_, text.size());
        std::memcpy(buf_.data() + len_, text.data(), n);
        len_ += n;
        text.remove_prefix(n);
    }
    return true;
}

bool TextFile::write(std::string_view text) {
    if (fd_ < 0 || !writing_) return false;
    if (failed_) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        // The buffer goes out only when full: whole blocks for the system.
        if (len_ == buf_.size() && !flush()) return false;
        const std::size_t n = std::min(buf_.size() - len_, text.size() - i);
        const void* nl = std::memchr(text.data() + i, '\n', n);
        const std::size_t run =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - (text.data() + i)) : n;
        std::memcpy(buf_.data() + len_, text.data() + i, run);
        len_ += run;
        i += run;
        if (nl) {
            buf_[len_++] = '\r';  // run < n, so there was room for it
            if (len_ == buf_.size() && !flush()) return false;
            buf_[len_++] = '\n';
            ++i;
        }
    }
    return true;
}

bool TextFile::sync() {
    if (fd_ < 0) return false;
    if (writing_ && !flush()) return false;
    if (sys::fsync(fd_) != 0) fail();
    return !failed_;
}

bool TextFile::close() {
    if (fd_ < 0) return false;
    bool ok = true;
    if (writing_ && !flush()) ok = false;
    if (ok && durable_ && !sync()) ok = false;
    if (sys::close(fd_) != 0) {
        fail();
        ok = false;
    }
    fd_ = -1;
    return ok && !failed_;
}

// ---- WorkFile ----

bool WorkFile::create() {
    owned_ = true;
    owned_ = file_.create_work(name_);
    return owned_;
}

void WorkFile::discard() {
    if (!owned_) return;
    file_ = TextFile();  // closed without being put on the disk: it goes
    remove_file(name_);
    owned_ = false;
}

}  // namespace dos
