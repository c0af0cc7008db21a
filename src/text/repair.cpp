// The repair pass.
//
// The pass tests each line end for a keyword it cuts: the held line (without
// its line end) ending with the keyword's head and the next read beginning
// with the rest. Worked on text in CR LF form, in a window that holds the
// text as read: the held line is the stretch before a line end, the next read
// the one behind it. Where the bytes either side of a line end are no
// adjacent pair of the keyword, the line end cuts nothing; the rest passes on
// in whole runs.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "platform/file_info.h"
#include "text/repair.h"

namespace dos {

namespace {

// What the window reads at a time, at least.
constexpr std::size_t read_size = block_size;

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
    Mender(const Source& source, std::string_view header, Keyword& keyword, const Emit& emit,
           const Show& show, std::size_t quiet)
        : source_(source),
          kl_(keyword.size()),
          emit_(emit),
          show_(show),
          quiet_(quiet),
          finder_(keyword.cuts()) {
        inserted_.append("\r\n").append(keyword.crlf()).append("\r\n");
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
    bool hand_on(std::size_t to);
    std::size_t low() const;
    void join(std::size_t re, bool line_end);
    void cut(std::size_t k, std::size_t re, bool line_end);
    std::size_t refill();

    const Source& source_;
    std::size_t kl_;
    const Emit& emit_;
    const Show& show_;
    std::size_t quiet_;
    CutFinder& finder_;
    std::string inserted_;  // a repaired keyword on its own line
    Window w_;
    // Offsets in the window. The held line is [hs_, he_), its line end at
    // he_; the next read starts at he_ + 2. Bytes before out_ are handed on;
    // those from out_ to hs_ are settled.
    std::size_t n_ = 0, out_ = 0, hs_ = 0, he_ = 0;
    std::size_t scan_ = 0;  // the search for the next line end goes on here
    // The last repair took the read's line end into the keyword: the held
    // line is empty and has none; the line end at he_ stands for the empty
    // line that a further read writes.
    bool bare_ = false;
    std::size_t repairs_ = 0;
    bool stopped_ = false;
};

bool Mender::hand_on(std::size_t to) {
    if (!stopped_ && to > out_ && !emit_(at(out_, to))) stopped_ = true;
    out_ = std::max(out_, to);
    return !stopped_;
}

// The first byte of the held line that the next cut may take: a keyword head
// is shorter than the keyword.
std::size_t Mender::low() const {
    if (kl_ < 2) return he_;  // no keyword of fewer than two bytes is ever cut
    return he_ - std::min(he_ - hs_, kl_ - 1);
}

// The line end at he_, the next read ending at re (with a line end there
// where line_end is set).
void Mender::join(std::size_t re, bool line_end) {
    const std::size_t k = finder_.cut(at(low(), he_), at(he_ + 2, re), line_end);
    if (k != 0) return cut(k, re, line_end);
    hs_ = he_ + 2;
}

// The keyword that the line end cuts after its first k bytes comes out whole
// on a line of its own; the rest of the read, to re, is held.
void Mender::cut(std::size_t k, std::size_t re, bool line_end) {
    if (!hand_on(he_ - k) || !emit_(inserted_)) {
        stopped_ = true;
        return;
    }
    const std::size_t rest = he_ + 2 + (kl_ - k);
    bare_ = rest > re;  // the keyword ends with the read's line end
    out_ = hs_ = bare_ ? re : rest;
    if (++repairs_ > quiet_) {
        // The rest of the line, shown from the window itself: it may be long.
        show_(at(hs_, re));
        show_(line_end && !bare_ ? "\n\n" : "\n");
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
            n_ = live;
        } else {
            w_.reserve(std::max(w_.capacity() / 2 * 3, n_ + 2 * read_size));
        }
    }
    const std::size_t got = source_(w_.data() + n_, w_.capacity() - n_);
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
            const std::size_t rs = he_ + 2;
            bare_ = false;
            if (he_ > hs_ && finder_.may_join(w[he_ - 1], rs < re ? w[rs] : '\n'))
                join(re, true);
            else
                hs_ = rs;
            he_ = re;
            scan_ = re + 2;
            continue;
        }
        scan_ = n_;
        if (refill() == 0) break;
        any = true;
    }
    if (stopped_) return Pass::stopped;
    if (!any) {
        hand_on(he_);  // the header line alone, without a line end
    } else if (he_ + 2 < n_) {
        bare_ = false;
        join(n_, false);  // a last line without a line end
        hand_on(n_);
    } else {
        hand_on(bare_ ? he_ : n_);
    }
    return stopped_ ? Pass::stopped : Pass::done;
}

}  // namespace

Pass repair_stream(const Source& source, std::string_view header, Keyword& keyword,
                   const Emit& emit, const Show& show, std::size_t quiet, std::size_t& repairs) {
    repairs = 0;
    Mender mender(source, header, keyword, emit, show, quiet);
    const Pass pass = mender.run();
    repairs = mender.repairs();
    return pass;
}

}  // namespace dos
