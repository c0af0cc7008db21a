// Keyword search and the repair of keywords that a line end has cut in two.
#ifndef TESSARET_MENDWORD_H
#define TESSARET_MENDWORD_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dosio.h"

// Offset of the first occurrence of keyword in buf; -1 when there is none and
// always -1 for an empty keyword.
inline long discover1st(std::string_view buf, std::string_view keyword) {
    if (keyword.empty()) return -1;
    const std::size_t at = buf.find(keyword);
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

// Offset of the last character of the first occurrence (keyword length - 2
// when there is none).
inline long discoverend(std::string_view buf, std::string_view keyword) {
    return discover1st(buf, keyword) + static_cast<long>(keyword.size()) - 1;
}

[[noreturn]] inline void closeend() {
    std::exit(1);
}

// Finds a keyword cut by the join marker "##": of the variants keyword[0..m)
// + "##" + keyword[m..), m = 1 .. length-1, the one with the smallest m that
// occurs, at its first occurrence.
//
// Every occurrence of a variant holds the marker at offset m, so only the
// places where "##" stands are tried. At each one, a prefix automaton over the
// (length-1) bytes before it gives every m whose keyword head ends there, and
// one over the keyword reversed, run backwards over the bytes after it, every m
// whose keyword tail starts there: O(length) per marker, however long the
// keyword.
class CutFinder {
public:
    explicit CutFinder(std::string_view keyword)
        : kw_(keyword), rkw_(keyword.rbegin(), keyword.rend()) {
        border_ = borders(kw_);
        rborder_ = borders(rkw_);
        mark_.assign(kw_.size() + 1, 0);
        pairs_.assign(256 * 256, false);
        for (std::size_t i = 0; i + 1 < kw_.size(); ++i) pairs_[pair(kw_[i], kw_[i + 1])] = true;
    }

    long find(std::string_view chbuf) {
        const std::size_t kl = kw_.size();
        if (kl < 2) return -1;
        std::size_t best_m = kl;  // no variant has m == kl
        long best_at = -1;
        for (std::size_t h = chbuf.find("##"); h != std::string_view::npos && best_m > 1;
             h = chbuf.find("##", h + 1)) {
            const std::size_t m = smallest_cut(chbuf, h);
            if (m < best_m) {
                best_m = m;
                best_at = static_cast<long>(h - m);
            }
        }
        return best_at;
    }

private:
    static std::vector<std::size_t> borders(const std::string& p) {
        // b[m]: length of the longest proper border of p[0..m).
        std::vector<std::size_t> b(p.size() + 1, 0);
        std::size_t k = 0;
        for (std::size_t i = 1; i < p.size(); ++i) {
            while (k > 0 && p[i] != p[k]) k = b[k];
            if (p[i] == p[k]) ++k;
            b[i + 1] = k;
        }
        return b;
    }

    static std::size_t advance(const std::string& p, const std::vector<std::size_t>& b,
                               std::size_t state, char c) {
        while (state > 0 && p[state] != c) state = b[state];
        return p[state] == c ? state + 1 : 0;
    }

    static std::size_t pair(char a, char b) {
        return static_cast<unsigned char>(a) * 256u + static_cast<unsigned char>(b);
    }

    // The smallest m for which a variant cut after m keyword bytes has its
    // marker at h; kl when there is none.
    std::size_t smallest_cut(std::string_view t, std::size_t h) {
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

    std::string kw_, rkw_;
    std::vector<std::size_t> border_, rborder_;
    std::vector<unsigned> mark_;
    unsigned stamp_ = 0;
    std::vector<bool> pairs_;  // pairs_[pair(a, b)]: a followed by b in the keyword
};

inline long between2line(std::string_view chbuf, std::string_view keyword) {
    CutFinder finder(keyword);
    return finder.find(chbuf);
}

// The repair pass: copies read_filename to out_filename, a header line first,
// putting every keyword cut by a line end back together on a line of its own.
// Returns false when the output could not be written whole (a message has been
// printed and no partial output is left); true otherwise, also when the input
// does not open, in which case no output is made.
inline bool repairfossil(const std::string& read_filename, const std::string& keyword1,
                         const std::string& keyword2, const std::string& out_filename) {
    (void)keyword2;
    dos::say(read_filename + " " + keyword1 + "\n");
    const std::string& keyword = keyword1;
    dos::TextFile in;
    if (in.open(read_filename, "r")) {
        dos::TextFile out;
        if (!out.open(out_filename, "w")) {
            dos::say("Cannot create " + out_filename + ".\n");
            return false;
        }
        CutFinder finder(keyword);
        std::string bufa = "== " + read_filename + " =====";
        bufa.resize(std::min(bufa.size(), bufa.find('\n')));
        std::string chbuf;
        std::string_view bufb;
        while (in.read_view(bufb, std::string::npos)) {
            // A whole line read holds one line end at most, as its last character.
            if (!bufa.empty() && bufa.back() == '\n') bufa.pop_back();
            chbuf.assign(bufa).append("##").append(bufb);
            const long kwflag = finder.find(chbuf);
            if (kwflag < 0) {
                out.write(bufa);
                out.write("\n");
                bufa.assign(bufb);
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(kwflag);
            out.write(std::string_view(chbuf).substr(0, at));
            out.write("\n");
            out.write(keyword);
            out.write("\n");
            bufa.assign(chbuf, at + keyword.size() + 2, std::string::npos);
            dos::say(bufa + "\n");
        }
        out.write(bufa);
        const bool read_ok = !in.failed();
        if (!out.close() || !read_ok) {
            dos::say(read_ok ? "Cannot write " + out_filename + ".\n"
                             : "Cannot read " + read_filename + ".\n");
            dos::remove_file(out_filename);
            return false;
        }
        in.close();
    }
    dos::TextFile again;
    if (!again.open(read_filename, "r")) dos::say("Cannot File open.\n");
    return true;
}

#endif
