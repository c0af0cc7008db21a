#include "keyword.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Offsets whose tail states one backward run gives at a time.
constexpr std::size_t tail_segment = 64 * 1024;
// Answers kept by the pair of automaton states (a power of two).
constexpr std::size_t known_slots = 1024;

// b[m]: length of the longest proper border of p[0..m).
std::vector<std::size_t> borders(const std::string& p) {
    std::vector<std::size_t> b(p.size() + 1, 0);
    std::size_t k = 0;
    for (std::size_t i = 1; i < p.size(); ++i) {
        while (k > 0 && p[i] != p[k]) k = b[k];
        if (p[i] == p[k]) ++k;
        b[i + 1] = k;
    }
    return b;
}

// One step of the prefix automaton of p: from the length of the longest
// prefix of p that ends the text read so far to the one after c.
inline std::size_t advance(const std::string& p, const std::vector<std::size_t>& b,
                           std::size_t state, char c) {
    if (state < p.size() && p[state] == c) return state + 1;
    if (state == p.size()) state = b[state];
    while (state > 0 && p[state] != c) state = b[state];
    return p[state] == c ? state + 1 : 0;
}

// The next "##" at or after from in t, or npos.
inline std::size_t next_marker(std::string_view t, std::size_t from) {
    while (from + 1 < t.size()) {
        const void* f = std::memchr(t.data() + from, '#', t.size() - 1 - from);
        if (f == nullptr) break;
        const std::size_t h = static_cast<std::size_t>(static_cast<const char*>(f) - t.data());
        if (t[h + 1] == '#') return h;
        from = h + 2;
    }
    return std::string_view::npos;
}

// A state as a cut sees it: a whole keyword is no part of one.
std::size_t proper(const std::vector<std::size_t>& b, std::size_t state) {
    return state == b.size() - 1 ? b[state] : state;
}

}  // namespace

Searcher::Searcher(std::string_view pattern) : pattern_(pattern) {
    for (std::size_t i = 0; i < pattern_.size(); ++i)
        if (pattern_.find(pattern_[i]) == i) offsets_.push_back(i);
}

// Puts the pattern's bytes in the order of their counts in a sample of the text.
void Searcher::order_bytes(std::string_view sample) {
    std::vector<std::size_t> count(256, 0);
    for (const char c : sample.substr(0, 64 * 1024)) ++count[static_cast<unsigned char>(c)];
    std::stable_sort(offsets_.begin(), offsets_.end(), [&](std::size_t a, std::size_t b) {
        return count[static_cast<unsigned char>(pattern_[a])] <
               count[static_cast<unsigned char>(pattern_[b])];
    });
    ordered_ = true;
}

std::size_t Searcher::find(std::string_view text) {
    const std::size_t kl = pattern_.size();
    if (kl == 0 || text.size() < kl) return std::string_view::npos;
    if (!ordered_) order_bytes(text);
    const std::size_t last = text.size() - kl;  // the last start there is room for
    std::size_t from = 0;
    while (!bm_) {
        if (from > last) return std::string_view::npos;
        const std::size_t r = offsets_[pick_];
        const void* f = std::memchr(text.data() + from + r, pattern_[r], last + 1 - from);
        if (f == nullptr) {
            scanned_ += last + 1 - from;
            return std::string_view::npos;
        }
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(f) - text.data()) - r;
        if (std::memcmp(text.data() + at, pattern_.data(), kl) == 0) return at;
        scanned_ += at + 1 - from;
        from = at + 1;
        if (++hits_ > 64 && hits_ * 32 > scanned_) {
            hits_ = scanned_ = 0;
            if (++pick_ == offsets_.size())
                bm_ = std::make_unique<std::boyer_moore_searcher<std::string_view::const_iterator>>(
                    pattern_.begin(), pattern_.end());
        }
    }
    const std::string_view rest = text.substr(from);
    const auto found = std::search(rest.begin(), rest.end(), *bm_);
    return found == rest.end() ? std::string_view::npos
                               : from + static_cast<std::size_t>(found - rest.begin());
}

std::size_t discover1st(std::string_view buf, std::string_view keyword) {
    Searcher search(keyword);
    return search.find(buf);
}

std::size_t discoverend(std::string_view buf, std::string_view keyword) {
    return discover1st(buf, keyword) + keyword.size() - 1;
}

CutFinder::CutFinder(std::string_view keyword)
    : kw_(keyword), rkw_(keyword.rbegin(), keyword.rend()) {
    border_ = borders(kw_);
    rborder_ = borders(rkw_);
    mark_.assign(kw_.size() + 1, 0);
    pairs_.assign(256 * 256, 0);
    for (std::size_t i = 0; i + 1 < kw_.size(); ++i) pairs_[pair(kw_[i], kw_[i + 1])] = 1;
    known_.assign(known_slots, Known{});
}

std::size_t CutFinder::find(std::string_view chbuf) {
    const std::size_t kl = kw_.size();
    if (kl < 2) return std::string_view::npos;
    const std::size_t len = chbuf.size();
    if (len < kl + 2) return std::string_view::npos;  // no variant fits
    std::size_t best_m = kl;                          // no variant has m == kl
    std::size_t best_at = std::string_view::npos;
    std::size_t fpos = 0, fstate = 0;  // the prefix automaton after chbuf[..fpos)
    std::size_t lazy_work = 0;
    bool segments = false;  // tail states from backward runs over the text
    std::size_t seg_from = 0, seg_to = 0;
    std::size_t last_a = 0, last_r = 0;  // the states at the last marker tried
    // The run of "#" that holds the marker: from run_from, known to reach run_to.
    std::size_t run_from = 0, run_to = 0;
    for (std::size_t h = next_marker(chbuf, 0); h != std::string_view::npos && best_m > 1;
         h = h + 2 < len && chbuf[h + 2] == '#' ? h + 1 : next_marker(chbuf, h + 2)) {
        if (h + 1 > run_to) run_from = h;  // the last marker ended before: a new run
        run_to = std::max(run_to, h + 2);
        if (h >= run_from + kl) {
            // Deep inside a run both contexts are all "#", as at the marker
            // before: the same states, the same answer. On to the run's end.
            while (run_to < h + kl + 1 && run_to < len && chbuf[run_to] == '#') ++run_to;
            if (h + kl + 1 <= run_to) {
                while (run_to < len && chbuf[run_to] == '#') ++run_to;
                h = run_to - kl - 1;
                fpos = h + 1 - (kl - 1);
                fstate = 0;
                continue;
            }
        }
        // A cut after m needs keyword bytes m-1 and m on either side of the
        // marker: most places fail this before any automaton runs.
        if (h == 0 || h + 2 >= len || !pairs_[pair(chbuf[h - 1], chbuf[h + 2])]) continue;
        if (h - fpos > kl - 1) {
            fpos = h - (kl - 1);
            fstate = 0;
        }
        for (; fpos < h; ++fpos) fstate = advance(kw_, border_, fstate, chbuf[fpos]);
        const std::size_t a = proper(border_, fstate);
        if (a == 0) continue;
        std::size_t r;
        if (!segments) {
            lazy_work += std::min(kl - 1, len - h - 2);
            segments = lazy_work > 2 * h + 4 * kl;
        }
        if (segments) {
            if (h + 2 < seg_from || h + 2 >= seg_to) {
                seg_from = h + 2;
                seg_to = std::min(len, seg_from + std::min(tail_segment, 4 * kl + 4096));
                const std::size_t end = std::min(len, seg_to + kl);
                tails_.assign(seg_to - seg_from, 0);
                std::size_t state = 0;
                for (std::size_t i = end; i > seg_from; --i) {
                    state = advance(rkw_, rborder_, state, chbuf[i - 1]);
                    if (i - 1 < seg_to)
                        tails_[i - 1 - seg_from] =
                            static_cast<std::uint32_t>(proper(rborder_, state));
                }
            }
            r = tails_[h + 2 - seg_from];
        } else {
            r = tail_state(chbuf, h);
        }
        // The same two states give the same answer, and no better one.
        if (r == 0 || (a == last_a && r == last_r)) continue;
        last_a = a;
        last_r = r;
        const std::size_t m = smallest(a, r);
        if (m < best_m) {
            best_m = m;
            best_at = h - m;
        }
    }
    return best_at;
}

std::size_t CutFinder::cut_at(std::string_view t, std::size_t h) {
    const std::size_t kl = kw_.size();
    if (kl < 2 || h == 0 || h + 2 >= t.size() || !pairs_[pair(t[h - 1], t[h + 2])]) return kl;
    const std::size_t a = head_state(t, h > kl - 1 ? h - (kl - 1) : 0, h);
    if (a == 0) return kl;
    const std::size_t r = tail_state(t, h);
    if (r == 0) return kl;
    return smallest(a, r);
}

// The longest keyword head (shorter than the keyword) that ends t[from..h).
std::size_t CutFinder::head_state(std::string_view t, std::size_t from, std::size_t h) const {
    std::size_t a = 0;
    for (std::size_t i = from; i < h; ++i) a = advance(kw_, border_, a, t[i]);
    return proper(border_, a);
}

// The longest keyword tail (shorter than the keyword) that starts t at h + 2.
std::size_t CutFinder::tail_state(std::string_view t, std::size_t h) const {
    const std::size_t tail = h + 2;
    const std::size_t to = std::min(t.size(), tail + kw_.size() - 1);
    std::size_t r = 0;
    for (std::size_t i = to; i > tail; --i) r = advance(rkw_, rborder_, r, t[i - 1]);
    return proper(rborder_, r);
}

// The smallest m whose head is a border of the head a and whose tail is a
// border of the tail r; the keyword's length when none. Kept by (a, r).
std::size_t CutFinder::smallest(std::size_t a, std::size_t r) {
    Known& k = known_[(a * 0x9E3779B1u + r) & (known_slots - 1)];
    if (k.a != a || k.r != r) k = {a, r, smallest_uncached(a, r)};
    return k.m;
}

std::size_t CutFinder::smallest_uncached(std::size_t a, std::size_t r) {
    const std::size_t kl = kw_.size();
    if (++stamp_ == 0) {
        mark_.assign(kl + 1, 0);
        stamp_ = 1;
    }
    for (std::size_t m = a; m > 0; m = border_[m]) mark_[m] = stamp_;
    std::size_t best = kl;
    for (std::size_t len = r; len > 0; len = rborder_[len]) {
        const std::size_t m = kl - len;
        if (m >= 1 && mark_[m] == stamp_ && m < best) best = m;
    }
    return best;
}

std::size_t between2line(std::string_view chbuf, std::string_view keyword) {
    CutFinder finder(keyword);
    return finder.find(chbuf);
}

namespace {

// The keyword with every LF as CR LF, where it holds one; else empty.
std::string with_crlf(const std::string& bytes) {
    if (bytes.find('\n') == std::string::npos) return "";
    std::string out;
    for (const char c : bytes) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace

Keyword::Keyword(std::string bytes)
    : bytes_(std::move(bytes)),
      crlf_(with_crlf(bytes_)),
      lines_(bytes_.find('\r') == std::string::npos &&
             bytes_.find('\n') >= (bytes_.empty() ? 0 : bytes_.size() - 1)),
      search_(crlf()),
      cuts_(bytes_) {}
