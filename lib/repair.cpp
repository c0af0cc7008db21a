// The repair pass.
//
// The pass joins each held line (without its line end) and the next one with
// the marker "##" and repairs the first cut keyword of the join. Worked on
// text in CR LF form, the line end between two lines takes exactly the place
// of the marker: the window below holds the text as read, and the join of the
// held text and the next line is the stretch of it from the held text to the
// next line's end, its line end read as the marker. Where neither line holds
// a "#", the marker is the only one and its answer depends on the few bytes
// beside it alone; the rest passes on in whole runs.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "repair.h"

namespace {

constexpr std::size_t read_size = 64 * 1024;

struct FreeMemory {
    void operator()(char* p) const { std::free(p); }
};

// The text read and not yet handed on, with room to read more. It grows in
// place where the system can (a long line is then held once, not copied).
class Window {
public:
    char* data() { return p_.get(); }
    const char* data() const { return p_.get(); }
    std::size_t capacity() const { return cap_; }
    void reserve(std::size_t cap) {
        if (cap <= cap_) return;
        char* p = static_cast<char*>(std::realloc(p_.get(), cap));
        if (p == nullptr) throw std::bad_alloc();
        (void)p_.release();
        p_.reset(p);
        cap_ = cap;
    }

private:
    std::unique_ptr<char, FreeMemory> p_;
    std::size_t cap_ = 0;
};

class Mender {
public:
    Mender(dos::TextFile& in, const std::string& header, Keyword& keyword, const Emit& emit,
           const Show& show, std::size_t quiet)
        : in_(in),
          kw_(keyword.bytes()),
          emit_(emit),
          show_(show),
          quiet_(quiet),
          finder_(keyword.cuts()) {
        inserted_ = "\r\n" + kw_ + "\r\n";
        w_.reserve(header.size() + 2 + 2 * read_size);
        std::memcpy(w_.data(), header.data(), header.size());
        he_ = header.size();
        w_.data()[he_] = '\r';
        w_.data()[he_ + 1] = '\n';
        n_ = scan_ = he_ + 2;
    }

    Pass run();
    std::size_t repairs() const { return repairs_; }

private:
    std::string_view at(std::size_t from, std::size_t to) {
        return std::string_view(w_.data() + from, to - from);
    }
    // The usual line end, at re: no "#" known near it, and bytes beside it
    // that no cut joins. The next line simply becomes the held one.
    bool plain_line_end(std::size_t re) const {
        const std::size_t rs = he_ + 2;
        const char* w = w_.data();
        if (he_ > hs_ && rs < re && finder_.may_join(w[he_ - 1], w[rs])) return false;
        return hs_ >= hash_from_ && hash_at_ >= re && (hash_at_ < hash_to_ || hash_to_ >= re);
    }
    bool hand_on(std::size_t to);
    std::size_t low();
    void join(std::size_t re, bool line_end);
    void cut(std::size_t c, std::size_t re, bool line_end);
    std::size_t refill();
    std::size_t next_hash(std::size_t from);
    void forget_hashes() { hash_from_ = hash_at_ = hash_to_ = 0; }

    dos::TextFile& in_;
    const std::string& kw_;
    const Emit& emit_;
    const Show& show_;
    std::size_t quiet_;
    CutFinder& finder_;
    std::string inserted_;  // a repaired keyword on its own line
    Window w_;
    // Offsets in the window. The held text is [hs_, he_), its line end at
    // he_; the next line starts at he_ + 2. Bytes before out_ are handed
    // on; those from out_ to hs_ are settled.
    std::size_t n_ = 0, out_ = 0, hs_ = 0, he_ = 0;
    std::size_t scan_ = 0;     // the search for the next line end goes on here
    std::size_t settled_ = 0;  // no marker before it cuts a keyword
    // No "#" in [hash_from_, hash_at_); hash_at_ < hash_to_: one stands there.
    std::size_t hash_from_ = 0, hash_at_ = 0, hash_to_ = 0;
    std::size_t repairs_ = 0;
    bool stopped_ = false;
};

bool Mender::hand_on(std::size_t to) {
    if (!stopped_ && to > out_ && !emit_(at(out_, to))) stopped_ = true;
    out_ = std::max(out_, to);
    return !stopped_;
}

// The first '#' at or after from, or n_.
std::size_t Mender::next_hash(std::size_t from) {
    if (from < hash_from_ || from > hash_to_ || (hash_at_ < hash_to_ && from > hash_at_))
        hash_from_ = hash_at_ = hash_to_ = from;
    if (hash_at_ == hash_to_ && hash_to_ < n_) {
        const void* f = std::memchr(w_.data() + hash_to_, '#', n_ - hash_to_);
        hash_at_ = f ? static_cast<std::size_t>(static_cast<const char*>(f) - w_.data()) : n_;
        hash_to_ = n_;
    }
    return hash_at_;
}

// The first byte of the held text that the next join may still need: all of
// it where it holds a "#", else the bytes a keyword head can take.
std::size_t Mender::low() {
    const std::size_t kl = finder_.size();
    if (kl < 2) return he_;  // no keyword of fewer than two bytes is ever cut
    if (next_hash(hs_) < he_ || he_ - hs_ < kl) return hs_;
    return he_ - (kl - 1);
}

// The join of the held text and the next line, which ends at re.
void Mender::join(std::size_t re, bool line_end) {
    const std::size_t rs = he_ + 2;
    const std::size_t kl = finder_.size();
    if (kl < 2) {  // no keyword of fewer than two bytes is ever cut
        hs_ = rs;
        return;
    }
    char* w = w_.data();
    const std::size_t lo = low();
    if (next_hash(lo) >= re) {
        // The line end is the only marker: the bytes beside it decide.
        if (he_ > lo && rs < re && finder_.may_join(w[he_ - 1], w[rs])) {
            const std::size_t m = finder_.cut_at(at(lo, re), he_ - lo);
            if (m < kl) return cut(he_ - m, re, line_end);
        }
        hs_ = rs;
        return;
    }
    // Markers before settled_ are known to cut nothing: the join searched
    // last held them with as much text around them or more.
    const std::size_t from = settled_ > lo + (kl - 1) ? settled_ - (kl - 1) : lo;
    w[he_] = w[he_ + 1] = '#';
    forget_hashes();
    const std::size_t found = finder_.find(at(from, re));
    if (found != std::string_view::npos) return cut(from + found, re, line_end);
    w[he_] = '\r';
    w[he_ + 1] = '\n';
    forget_hashes();
    hs_ = rs;
    settled_ = re > kl + 1 ? re - (kl + 1) : 0;
}

// The keyword cut at c comes out whole on a line of its own; the rest of the
// join, to re, is held.
void Mender::cut(std::size_t c, std::size_t re, bool line_end) {
    if (!hand_on(c) || !emit_(inserted_)) {
        stopped_ = true;
        return;
    }
    out_ = hs_ = c + kw_.size() + 2;
    settled_ = 0;
    if (++repairs_ > quiet_) {
        // The rest of the line, shown from the window itself: it may be long.
        show_(at(hs_, re));
        show_(line_end ? "\n\n" : "\n");
    }
}

// Reads more text behind what the window holds; 0 at the end.
std::size_t Mender::refill() {
    const std::size_t keep = std::min(low(), he_ + 2);
    if (!hand_on(keep)) return 0;
    if (w_.capacity() - n_ < read_size) {
        const std::size_t live = n_ - keep;
        // Moving what is kept costs no more than what was handed on.
        if (keep >= live && live + read_size <= w_.capacity()) {
            std::memmove(w_.data(), w_.data() + keep, live);
            out_ -= keep;
            hs_ = std::max(hs_, keep) - keep;
            he_ -= keep;
            scan_ -= keep;
            settled_ = std::max(settled_, keep) - keep;
            n_ = live;
            if (hash_from_ >= keep) {
                hash_from_ -= keep;
                hash_at_ -= keep;
                hash_to_ -= keep;
            } else {
                forget_hashes();
            }
        } else {
            w_.reserve(std::max(w_.capacity() / 2 * 3, n_ + 2 * read_size));
        }
    }
    const std::size_t got = in_.read_crlf(w_.data() + n_, w_.capacity() - n_);
    n_ += got;
    return got;
}

Pass Mender::run() {
    bool any = false;
    while (!stopped_) {
        const char* w = w_.data();
        const void* f = std::memchr(w + scan_, '\n', n_ - scan_);
        if (f != nullptr) {
            // Every LF of the window follows its CR.
            const std::size_t re = static_cast<std::size_t>(static_cast<const char*>(f) - w) - 1;
            if (plain_line_end(re))
                hs_ = he_ + 2;
            else
                join(re, true);
            he_ = re;
            scan_ = re + 2;
            continue;
        }
        scan_ = n_;
        if (refill() == 0) break;
        any = true;
    }
    if (stopped_) return Pass::stopped;
    if (in_.failed()) return Pass::read_failed;
    if (!any) {
        hand_on(he_);  // the header line alone, without a line end
    } else {
        if (he_ + 2 < n_) join(n_, false);  // a last line without a line end
        hand_on(n_);
    }
    return stopped_ ? Pass::stopped : Pass::done;
}

// CR LF for every "\n" of text.
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// The pass line by line, for a keyword that holds a CR or a line end itself
// (so that it might match across the line ends of the text): each line is
// joined to the held one in a buffer of its own.
Pass mend_lines(dos::TextFile& in, std::string bufa, Keyword& kw, const Emit& emit,
                const Show& show, std::size_t quiet, std::size_t& repairs) {
    CutFinder& finder = kw.cuts();
    const std::string& keyword = kw.bytes();
    std::string chbuf;
    std::string_view bufb;
    while (in.read_view(bufb, std::string::npos)) {
        // A whole line read holds one line end at most, as its last character.
        if (!bufa.empty() && bufa.back() == '\n') bufa.pop_back();
        chbuf.assign(bufa).append("##").append(bufb);
        const std::size_t c = finder.find(chbuf);
        if (c == std::string_view::npos) {
            if (!emit(crlf(bufa + "\n"))) return Pass::stopped;
            bufa.assign(bufb);
            continue;
        }
        if (!emit(crlf(chbuf.substr(0, c) + "\n" + keyword + "\n"))) return Pass::stopped;
        bufa.assign(chbuf, c + keyword.size() + 2, std::string::npos);
        if (++repairs > quiet) {
            show(bufa);
            show("\n");
        }
    }
    if (in.failed()) return Pass::read_failed;
    return emit(crlf(bufa)) ? Pass::done : Pass::stopped;
}

}  // namespace

Pass repair_stream(dos::TextFile& in, const std::string& read_filename, Keyword& keyword,
                   const Emit& emit, const Show& show, std::size_t quiet, std::size_t& repairs) {
    std::string header = "== " + dos::shown(read_filename) + " =====";
    header.resize(std::min(header.size(), header.find('\n')));
    repairs = 0;
    if (keyword.bytes().find_first_of("\r\n") != std::string::npos)
        return mend_lines(in, header, keyword, emit, show, quiet, repairs);
    Mender mender(in, header, keyword, emit, show, quiet);
    const Pass pass = mender.run();
    repairs = mender.repairs();
    return pass;
}

Repair repairfossil(const std::string& read_filename, Keyword& keyword,
                    const std::string& out_filename, const Show& show) {
    using Step = dos::Failure::Step;
    show(dos::shown(read_filename) + " " + keyword.bytes() + "\n");
    dos::TextFile in;
    dos::FileId written;
    dos::WorkFile out(out_filename);
    if (in.open(read_filename, "r")) {
        if (!out.create()) return {Repair::Status::failed, {Step::create, out_filename}};
        dos::TextFile& text = out.text();
        std::size_t repairs = 0;
        // A write that fails leaves the pass running, to show all it shows;
        // the close reports the failure.
        const Pass pass = repair_stream(
            in, read_filename, keyword,
            [&text](std::string_view t) {
                (void)text.write_crlf(t);
                return true;
            },
            show, 0, repairs);
        const bool read_ok = pass != Pass::read_failed;
        if (!text.close() || !read_ok) {
            return {Repair::Status::failed,
                    read_ok ? dos::Failure{Step::write, out_filename, "", text.error()}
                            : dos::Failure{Step::read, read_filename, "", in.error()}};
        }
        in.close();
        written = text.id();
    }
    dos::TextFile again;
    const bool reopened = again.open(read_filename, "r");
    // The repaired text stays for the caller, whatever it is told.
    out.keep();
    if (!reopened) return {Repair::Status::input_unopened};
    return {Repair::Status::done, {}, written};
}

std::string message(const Repair& repair) {
    switch (repair.status) {
        case Repair::Status::done:
            break;
        case Repair::Status::input_unopened:
            return "Cannot File open.\n";
        case Repair::Status::failed:
            return dos::message(repair.failure);
    }
    return "";
}
