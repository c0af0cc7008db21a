#include "text/keyword.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/file_info.h"

namespace dos {

namespace {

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
    for (const char c : sample.substr(0, block_size)) ++count[static_cast<unsigned char>(c)];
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

std::size_t CutFinder::cut(std::string_view held, std::string_view read, bool line_end) {
    const std::size_t kl = kw_.size();
    // The two sides together must hold the keyword.
    if (kl < 2 || held.size() + read.size() + (line_end ? 1 : 0) < kl) return 0;
    if (held.empty() || (read.empty() && !line_end)) return 0;
    if (!may_join(held.back(), read.empty() ? '\n' : read[0])) return 0;
    // The longest keyword head (shorter than the keyword) that ends held.
    std::size_t a = 0;
    for (std::size_t i = held.size() - std::min(held.size(), kl - 1); i < held.size(); ++i)
        a = advance(kw_, border_, a, held[i]);
    a = proper(border_, a);
    if (a == 0) return 0;
    // The longest keyword tail (shorter than the keyword) that begins the read
    // and its line end.
    std::size_t r = 0;
    const std::size_t to = std::min(read.size(), kl - 1);
    if (line_end && to < kl - 1) r = advance(rkw_, rborder_, r, '\n');
    for (std::size_t i = to; i > 0; --i) r = advance(rkw_, rborder_, r, read[i - 1]);
    r = proper(rborder_, r);
    if (r == 0) return 0;
    const std::size_t k = smallest(a, r);
    return k < kl ? k : 0;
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

}  // namespace dos
