#include "keyword.h"

#include <algorithm>

namespace {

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

std::size_t advance(const std::string& p, const std::vector<std::size_t>& b, std::size_t state,
                    char c) {
    while (state > 0 && p[state] != c) state = b[state];
    return p[state] == c ? state + 1 : 0;
}

std::size_t pair(char a, char b) {
    return static_cast<unsigned char>(a) * 256u + static_cast<unsigned char>(b);
}

}  // namespace

std::size_t discover1st(std::string_view buf, std::string_view keyword) {
    if (keyword.empty()) return std::string_view::npos;
    return buf.find(keyword);
}

std::size_t discoverend(std::string_view buf, std::string_view keyword) {
    return discover1st(buf, keyword) + keyword.size() - 1;
}

CutFinder::CutFinder(std::string_view keyword)
    : kw_(keyword), rkw_(keyword.rbegin(), keyword.rend()) {
    border_ = borders(kw_);
    rborder_ = borders(rkw_);
    mark_.assign(kw_.size() + 1, 0);
    pairs_.assign(256 * 256, false);
    for (std::size_t i = 0; i + 1 < kw_.size(); ++i) pairs_[pair(kw_[i], kw_[i + 1])] = true;
}

std::size_t CutFinder::find(std::string_view chbuf) {
    const std::size_t kl = kw_.size();
    if (kl < 2) return std::string_view::npos;
    std::size_t best_m = kl;  // no variant has m == kl
    std::size_t best_at = std::string_view::npos;
    for (std::size_t h = chbuf.find("##"); h != std::string_view::npos && best_m > 1;
         h = chbuf.find("##", h + 1)) {
        const std::size_t m = smallest_cut(chbuf, h);
        if (m < best_m) {
            best_m = m;
            best_at = h - m;
        }
    }
    return best_at;
}

// The smallest m for which a variant cut after m keyword bytes has its marker
// at h; kl when there is none.
std::size_t CutFinder::smallest_cut(std::string_view t, std::size_t h) {
    const std::size_t kl = kw_.size();
    // A cut after m needs keyword bytes m-1 and m on either side of the
    // marker: most joins fail this before any automaton runs.
    if (h == 0 || h + 2 >= t.size() || !pairs_[pair(t[h - 1], t[h + 2])]) return kl;
    const std::size_t from = h > kl - 1 ? h - (kl - 1) : 0;
    std::size_t a = 0;
    for (std::size_t i = from; i < h; ++i) a = advance(kw_, border_, a, t[i]);
    const std::size_t tail = h + 2;
    const std::size_t to = std::min(t.size(), tail + kl - 1);
    std::size_t r = 0;
    for (std::size_t i = to; i > tail; --i) r = advance(rkw_, rborder_, r, t[i - 1]);
    if (a == 0 || r == 0) return kl;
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
