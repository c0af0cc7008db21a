/*
 * Reads and writes text through a descriptor, with the line ends and the Ctrl-Z rule of DOS. Each
 * way of opening a TextFile ends in start, which records the open's error or resets the state for
 * a new file. Reading brings blocks into CR LF form in read_crlf; writing gathers bytes in buf_,
 * which flush hands to put. The first read or write error is kept and makes later writes fail, so
 * a caller may check once, at close. Pieces cuts what read_crlf gives into lines or parts of
 * lines, and WorkFile removes a file that was not handed on.
 */
#include "files/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/files.h"
#include "files/naming.h"
#include "platform/sys.h"

namespace dos {

namespace {

constexpr char ctrl_z = 26;
// A durable file is handed to the disk in steps of this many bytes.
constexpr std::uint64_t writeback_step = 8 * 1024 * 1024;

// Only the bare letters match: "rb" or "r+" gives false and leaves m unset, which open turns into
// EINVAL.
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
    // The exclusive or is 1 when just one side holds: CR LF gives 1 ^ 1 = 0, "a" before an LF
    // gives 0 ^ 1 = 1. The last step reads p[stretch], so the caller must have stretch + 1
    // readable bytes.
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
    // The loops below judge neighbouring pairs, so they cannot see an LF with nothing before it or
    // a CR with nothing after it.
    if (p[0] == '\n' || p[n - 1] == '\r') return false;
    std::size_t i = 0;
    // The strict < leaves one byte past the stretch to look at. With n = 129 one stretch compares
    // all 128 pairs; with n = 128 none runs and the loop below compares the 127 pairs.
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
        // out ends in a CR only when the branch above has just kept it for this very LF, so no CR
        // is doubled. CR CR LF comes out as CR LF, and LF LF as CR LF CR LF.
        if (c == '\n' && (out.empty() || out.back() != '\r')) out.push_back('\r');
        out.push_back(c);
    }
}

// The entries of permission bits alone.
std::vector<AccessEntry> bits_entries(unsigned bits) {
    using Kind = AccessEntry::Kind;
    // Each group of three bits becomes an entry: 0640 gives the owner 6, the owning group 4 and
    // others 0.
    return {{Kind::owner, (bits >> 6) & 07, 0},
            {Kind::owning_group, (bits >> 3) & 07, 0},
            {Kind::others, bits & 07, 0}};
}

// text's access list for a file of group that may grant the bits allowed.
std::vector<AccessEntry> copied_access(const FileId& text, std::uint32_t group, unsigned allowed) {
    using Kind = AccessEntry::Kind;
    std::vector<AccessEntry> list = text.access;
    for (AccessEntry& e : list) {
        if (e.kind == Kind::owner) e.perm &= allowed >> 6;
        if (e.kind == Kind::mask) e.perm &= (allowed >> 3) & 07;
        if (e.kind == Kind::others) e.perm &= allowed & 07;
        // The entry was meant for the members of the text's group. In a file of another group it
        // would grant the same rights to other people, so it is emptied.
        if (e.kind == Kind::owning_group && group != text.group) e.perm = 0;
    }
    return list;
}

}  // namespace

bool Descriptor::close() {
    // Closing twice is harmless: the number is swapped for -1 before the system call, so even a
    // close that fails is not tried again on a number that may by then belong to another file.
    if (fd_ < 0) return true;
    return sys::close(std::exchange(fd_, -1)) == 0;
}

// ---- TextFile ----

TextFile::~TextFile() {
    release();
}

// The results of the flush and the close are dropped here, and a durable file is not synced; a
// caller who needs to know calls close first. A file that was moved from has no descriptor, so
// nothing happens.
void TextFile::release() {
    if (fd_ && writing_) flush();
    fd_.close();
}

// Must come straight after the call that failed, before anything else can change errno. Later
// errors do not replace the first, which is the one that explains the rest.
void TextFile::fail() {
    if (!failed_) {
        error_ = errno;
        system_ = sys::last_error();
    }
    failed_ = true;
}

bool TextFile::renew(const Place& place) {
    release();
    id_ = {};
    linked_ = false;
    // An empty name counts as a file that is not there: ENOENT makes absent() true.
    open_error_ = place.base.empty() ? ENOENT : 0;
    open_system_ = 0;
    return !place.base.empty();
}

bool TextFile::open(const Place& place, const char* mode, unsigned permissions) {
    if (!renew(place)) return false;
    sys::Mode m;
    if (!parse_mode(mode, m)) {
        open_error_ = EINVAL;
        return false;
    }
    const bool opened = start(sys::open_file(place.folder->dir(), place.base, m, permissions, id_),
                              m != sys::Mode::read, false);
    // The folder is told of the name only after an open that may have created it; "r" creates
    // nothing.
    if (opened && m != sys::Mode::read) place.folder->made(place.base);
    return opened;
}

bool TextFile::open(const std::string& name, const char* mode, unsigned permissions) {
    // A file made new keeps the spelling of the one it replaces (where the
    // file system is case-blind, the system itself keeps it).
    const Folder here;
    return open(Place{&here, system_name(name), name}, mode, permissions);
}

const FileId& TextFile::id() const {
    // The answer is kept in id_, so it tells of the file as it was when first asked; look() asks
    // the system afresh and leaves id_ alone.
    if (!id_.known && fd_) sys::file_id(fd_.get(), id_);
    return id_;
}

FileId TextFile::look() const {
    FileId now;
    if (fd_) sys::file_state(fd_.get(), now);
    return now;
}

bool TextFile::open_chosen(const Place& place) {
    if (!renew(place)) return false;
    return start(sys::open_chosen(place.folder->dir(), place.base, id_, linked_), false, false);
}

bool TextFile::open_chosen(const std::string& name) {
    // The link's directory is the one its owner is compared with.
    const std::string path = system_name(name);
    // dir has to be the exact leading part of path, since whatever follows its length is taken as
    // the name within the folder.
    const std::string dir = directory_of(path);
    Folder folder;
    if (!dir.empty() && !folder.open(dir)) {
        renew({});
        open_error_ = errno;
        return false;
    }
    return open_chosen(Place{&folder, path.substr(dir.size()), name});
}

bool TextFile::create_work(const Place& place) {
    if (!renew(place)) return false;
    // The last argument makes the file durable, so close will sync it. It starts with
    // private_permissions; give_access widens them later.
    const bool opened = start(
        sys::open_file(place.folder->dir(), place.base, sys::Mode::work, private_permissions, id_),
        true, true);
    if (opened) place.folder->made(place.base);
    return opened;
}

bool TextFile::give_access(unsigned permissions, const FileId* text) {
    return give_access(permissions, text, sys::creation_mask());
}

bool TextFile::give_access(unsigned permissions, const FileId* text, unsigned mask) {
    // When the text's access list could not be learned, nothing is granted, rather than rights its
    // owner may not have given.
    if (!fd_ || !writing_ || (text != nullptr && text->access_unknown)) return false;
    // The identity includes the access list, which is about to change, so the kept one is
    // forgotten and id() will look it up again.
    id_ = {};
    // A bit has to pass all three: it is asked for, lies within shared_permissions and is not in
    // the mask. A mask of 027 takes away the group's write bit and all bits of others.
    const unsigned allowed = permissions & shared_permissions & ~mask;
    if (text == nullptr || text->access.empty())
        return sys::set_access(fd_.get(), bits_entries(allowed));
    FileId made;
    return sys::file_id(fd_.get(), made) &&
           sys::set_access(fd_.get(), copied_access(*text, made.group, allowed));
}

bool TextFile::adopt(int fd) {
    release();
    id_ = {};
    return start(fd, true, false);
}

void TextFile::refuse(int error) {
    fd_ = Descriptor();  // closed without being written out
    open_error_ = error;
    open_system_ = 0;
}

bool TextFile::absent() const {
    // ENOTDIR means that a part of the path before the name is no directory, so nothing can stand
    // at the name either.
    return open_error_ == ENOENT || open_error_ == ENOTDIR;
}

bool TextFile::link_refused() const {
    return open_error_ == ELOOP;
}

bool TextFile::start(int fd, bool writing, bool durable) {
    // The error of the open that gave fd is read first, before the calls below could change it.
    open_error_ = fd < 0 ? errno : 0;
    open_system_ = fd < 0 ? sys::last_error() : 0;
    fd_ = Descriptor(fd);
    if (!fd_) return false;
    writing_ = writing;
    durable_ = durable;
    written_ = hinted_ = read_ = 0;
    // A new file counts as unsynced though nothing is written yet, so that an empty durable file
    // is put on the disk too.
    unsynced_ = true;
    eof_ = false;
    failed_ = false;
    error_ = 0;
    system_ = 0;
    if (writing) buf_.resize(block_size);
    len_ = 0;
    cr_held_ = false;
    pending_.clear();
    return true;
}

std::size_t TextFile::read_crlf(char* dst, std::size_t cap) {
    // Two bytes are the least that work: a held CR may take the first, and a read asked for 0
    // bytes would look like the end of the file.
    if (!fd_ || writing_ || cap < 2) return 0;
    for (;;) {
        if (!pending_.empty()) {
            const std::size_t n = std::min(cap, pending_.size());
            std::memcpy(dst, pending_.data(), n);
            pending_.erase(0, n);
            return n;
        }
        if (eof_) {
            cr_held_ = false;  // a CR that ends the text begins no CR LF
            return 0;
        }
        std::size_t n = 0;
        // The CR held back by the last call goes ahead of the new bytes, so that it is judged with
        // what follows. For "a" CR, then LF "b", the first call gives "a" and the second CR LF
        // "b".
        if (cr_held_) dst[n++] = '\r';
        cr_held_ = false;
        const long r = sys::read(fd_.get(), dst + n, cap - n);
        if (r <= 0) {
            if (r < 0) fail();
            // An error ends the text as well: this call and later ones return 0, and failed()
            // tells the difference.
            eof_ = true;
            continue;
        }
        std::size_t got = static_cast<std::size_t>(r);
        read_ += got;
        // A known size spares the extra read that would return 0. A size of 0 is not taken as the
        // end, since files such as those under /proc on Linux report 0 and still hold text.
        if (id_.known && id_.size > 0 && read_ >= id_.size) eof_ = true;
        if (const void* z = std::memchr(dst + n, ctrl_z, got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(z) - (dst + n));
            eof_ = true;
        }
        n += got;
        // Whether this CR begins a CR LF depends on a byte not read yet, so it waits. Once eof_ is
        // set nothing can follow, and the CR stays in place for the conversion below to drop.
        if (!eof_ && n > 0 && dst[n - 1] == '\r') {
            cr_held_ = true;
            --n;
        }
        // The conversion can make the text longer than the caller's room (four LFs become eight
        // bytes), so it goes to pending_ and is handed out from there in parts. pending_ is empty
        // at this point, as it is served first.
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
    // Only this file's reading is judged; the loop also stops when out fails, so the caller must
    // check out as well.
    return !failed();
}

bool TextFile::put(const char* p, std::size_t n) {
    std::size_t done = 0;
    // The system may take fewer bytes than offered, so the rest is offered again until all are
    // gone.
    while (done < n) {
        const long w = sys::write(fd_.get(), p + done, n - done);
        if (w <= 0) {
            // A write that takes nothing sets no error number, and fail() would pick up a stale
            // one.
            if (w == 0) errno = EIO;
            fail();
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    written_ += n;
    if (n > 0) unsynced_ = true;
    // Only bytes since the last hint count, so the system is asked once per 8 MiB or more, not at
    // each block.
    if (durable_ && written_ - hinted_ >= writeback_step) {
        // The disk starts on the text while more is made, so that the sync
        // at the close finds little left to write.
        sys::start_writeback(fd_.get(), hinted_, written_ - hinted_);
        hinted_ = written_;
    }
    return true;
}

bool TextFile::flush() {
    if (!fd_ || !writing_ || failed_) return false;
    const bool ok = put(buf_.data(), len_);
    // The buffer is emptied even after a failure: those bytes are lost, and failed_ stops further
    // writes from leaving a gap in the file.
    len_ = 0;
    return ok;
}

bool TextFile::write_crlf(std::string_view text) {
    if (!fd_ || !writing_ || failed_) return false;
    while (!text.empty()) {
        if (len_ == buf_.size() && !flush()) return false;
        // The buffer must be empty for this shortcut, or the text would overtake bytes still
        // waiting. With a buffer of 100 and a text of 250, 200 bytes go out at once and the last
        // 50 are buffered.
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

// Copies the run up to each LF, then writes CR LF in its place. A CR in the text passes through,
// so text already in CR LF form would get a second CR here and belongs in write_crlf.
bool TextFile::write(std::string_view text) {
    if (!fd_ || !writing_ || failed_) return false;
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
            // The CR may have filled the buffer, in which case the pair is split over two blocks
            // and the LF opens the next one.
            if (len_ == buf_.size() && !flush()) return false;
            buf_[len_++] = '\n';
            ++i;
        }
    }
    return true;
}

bool TextFile::length(std::uint64_t& n) {
    if (!flush()) return false;
    if (sys::file_length(fd_.get(), n)) return true;
    fail();
    return false;
}

// len_ is cleared so that a later flush or close cannot add the dropped bytes after the cut.
// failed_ stays as it was, and written() still counts the bytes cut off.
bool TextFile::cut_back(std::uint64_t n) {
    if (!fd_ || !writing_) return false;
    len_ = 0;
    return sys::cut_to(fd_.get(), n) && sys::fsync(fd_.get()) == 0;
}

bool TextFile::adopt_mode(const FileId& like, bool& group_dropped, bool& access_dropped) {
    group_dropped = access_dropped = false;
    if (!fd_) return false;
    return sys::adopt_mode(fd_.get(), id(), like, group_dropped, access_dropped);
}

bool TextFile::sync() {
    if (!fd_) return false;
    if (writing_ && !flush()) return false;
    if (sys::fsync(fd_.get()) != 0) fail();
    // After a failure the file stays marked as unsynced, as its bytes may not be on the disk.
    unsynced_ = failed_;
    return !failed_;
}

bool TextFile::start_to_disk() {
    if (!fd_ || (writing_ && !flush())) return false;
    sys::start_writeback(fd_.get(), 0, 0);
    return !failed_;
}

// The order is flush, sync, close: a sync is pointless once the flush has failed, but the
// descriptor is closed in any case. A file that is not open, such as one closed before, gives
// false.
bool TextFile::close() {
    if (!fd_) return false;
    bool ok = true;
    if (writing_ && !flush()) ok = false;
    if (ok && durable_ && unsynced_ && !sync()) ok = false;
    if (!fd_.close()) {
        fail();
        ok = false;
    }
    return ok && !failed_;
}

// ---- Pieces ----

bool Pieces::next(std::string_view& piece) {
    // What shows where a piece ends: its characters and the CR LF after them.
    constexpr std::size_t reach = piece_limit + 2;
    // The room beyond a block holds the unread tail that is moved to the front, so a refill still
    // has space for a full block.
    if (buf_.empty()) buf_.resize(block_size + reach);
    if (more_ && n_ - at_ < reach) {
        std::memmove(buf_.data(), buf_.data() + at_, n_ - at_);
        n_ -= at_;
        at_ = 0;
        // read_crlf may return a short run before the end of the text, so only a length of 0 ends
        // the reading.
        while (more_ && n_ < reach) {
            const std::size_t got = in_.read_crlf(buf_.data() + n_, buf_.size() - n_);
            n_ += got;
            more_ = got > 0;
        }
    }
    if (at_ == n_) return false;
    const char* p = buf_.data() + at_;
    const std::size_t look = std::min(n_ - at_, reach - 1);
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', look));
    const std::size_t size =
        lf ? static_cast<std::size_t>(lf + 1 - p) : std::min(look, piece_limit);
    piece = std::string_view(p, size);
    at_ += size;
    return true;
}

bool Pieces::copy_rest(TextFile& out) {
    // What next() has read ahead but not given out must go first, or the copy would miss those
    // bytes.
    if (at_ < n_) out.write_crlf(std::string_view(buf_.data() + at_, n_ - at_));
    at_ = n_ = 0;
    return !more_ ? !in_.failed() : in_.copy_rest(out);
}

// ---- WorkFile ----

bool WorkFile::create() {
    // Set before the file exists: if the creation throws, the destructor still removes what was
    // made. An ordinary failure sets it back to false, so a file that is not this run's is left
    // alone.
    owned_ = true;
    if (place_.folder != nullptr) {
        owned_ = file_.create_work(place_);
    } else {
        const Folder here;
        owned_ = file_.create_work(Place{&here, resolve(place_.base), place_.name});
    }
    return owned_;
}

void WorkFile::discard() {
    if (!owned_) return;
    // The file is closed before its name is removed, as Windows commonly refuses to remove a file
    // that is open.
    file_ = TextFile();  // closed without being written out: it goes
    if (place_.folder != nullptr)
        remove(place_);
    else
        remove_file(place_.name);
    owned_ = false;
}

}  // namespace dos
