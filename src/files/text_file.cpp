#include "files/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/files.h"
#include "files/naming.h"
#include "platform/sys.h"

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

}  // namespace

bool Descriptor::close() {
    if (fd_ < 0) return true;
    return sys::close(std::exchange(fd_, -1)) == 0;
}

// ---- TextFile ----

TextFile::~TextFile() {
    release();
}

void TextFile::release() {
    if (fd_ && writing_) flush();
    fd_.close();
}

void TextFile::fail() {
    if (!failed_) error_ = errno;
    failed_ = true;
}

bool TextFile::open(const std::string& name, const char* mode, unsigned permissions) {
    // A file made new keeps the spelling of the one it replaces (where the
    // file system is case-blind, the system itself keeps it).
    return open_stored(system_name(name), mode, permissions);
}

bool TextFile::renew(const std::string& name) {
    release();
    id_ = {};
    open_error_ = name.empty() ? ENOENT : 0;
    return !name.empty();
}

bool TextFile::open_stored(const std::string& path, const char* mode, unsigned permissions) {
    if (!renew(path)) return false;
    sys::Mode m;
    if (!parse_mode(mode, m)) {
        open_error_ = EINVAL;
        return false;
    }
    return start(sys::open_file(path, m, permissions, id_), m != sys::Mode::read, false);
}

const FileId& TextFile::id() const {
    if (!id_.known && fd_) sys::file_id(fd_.get(), id_);
    return id_;
}

bool TextFile::open_chosen(const std::string& name) {
    if (!renew(name)) return false;
    const std::string path = system_name(name);
    const std::string dir = directory_of(path);
    return start(sys::open_chosen(dir, path.substr(dir.size()), id_), false, false);
}

bool TextFile::create_work(const std::string& name) {
    if (!renew(name)) return false;
    return start(sys::open_file(resolve(name), sys::Mode::work, private_permissions, id_), true,
                 true);
}

bool TextFile::adopt(int fd) {
    release();
    id_ = {};
    return start(fd, true, false);
}

bool TextFile::absent() const {
    return open_error_ == ENOENT || open_error_ == ENOTDIR;
}

bool TextFile::link_refused() const {
    return open_error_ == ELOOP;
}

bool TextFile::start(int fd, bool writing, bool durable) {
    open_error_ = fd < 0 ? errno : 0;
    fd_ = Descriptor(fd);
    if (!fd_) return false;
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
    if (eof_ || !fd_) return false;
    const long r = sys::read(fd_.get(), buf_.data(), buf_.size());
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
    if (!fd_ || writing_) return false;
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
    if (fd_ && !writing_ && pos_ < len_ && limit > 0) {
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
    if (!fd_ || writing_ || cap < 2) return 0;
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
            const long r = sys::read(fd_.get(), dst + n, cap - n);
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
        const long w = sys::write(fd_.get(), p + done, n - done);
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
            sys::start_writeback(fd_.get(), hinted_, written_ - hinted_);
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
    if (!fd_ || !writing_ || failed_) return false;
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
    if (!fd_ || !writing_) return false;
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

bool TextFile::length(std::uint64_t& n) {
    if (!fd_ || !writing_ || failed_ || !flush()) return false;
    if (sys::file_length(fd_.get(), n)) return true;
    fail();
    return false;
}

bool TextFile::cut_back(std::uint64_t n) {
    if (!fd_ || !writing_) return false;
    len_ = 0;
    return sys::cut_to(fd_.get(), n) && sys::fsync(fd_.get()) == 0;
}

bool TextFile::sync() {
    if (!fd_) return false;
    if (writing_ && !flush()) return false;
    if (sys::fsync(fd_.get()) != 0) fail();
    return !failed_;
}

bool TextFile::start_to_disk() {
    if (!fd_ || (writing_ && !flush())) return false;
    sys::start_writeback(fd_.get(), 0, 0);
    return !failed_;
}

bool TextFile::close() {
    if (!fd_) return false;
    bool ok = true;
    if (writing_ && !flush()) ok = false;
    if (ok && durable_ && !sync()) ok = false;
    if (!fd_.close()) {
        fail();
        ok = false;
    }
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
    file_ = TextFile();  // closed without being written out: it goes
    remove_file(name_);
    owned_ = false;
}

}  // namespace dos
