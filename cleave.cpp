// cleave: split a text file into numbered files, a new one at every
// occurrence of a keyword.
//
// One pass: the repair pass hands the repaired text straight on to the
// numbered files. The work file cleave.txt is made before anything is
// written, and receives the repaired text only where a run must leave it
// behind (a numbered file that fails, more than 9999 occurrences): the pass
// then runs once more, into it.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dir_lock.h"
#include "file_info.h"
#include "files.h"
#include "help.h"
#include "keyword.h"
#include "mendword.h"
#include "naming.h"
#include "program.h"
#include "report.h"
#include "text_file.h"

namespace {

constexpr int last_number = 9999;
using Step = dos::Failure::Step;

// The numbered file being written. It holds the input's text: it may be
// read by no one the input may not be read by.
struct NumberedFile {
    dos::TextFile writefp;
    int number = 0;
    std::string name;
    unsigned permissions = dos::private_permissions;
};

std::string numbered_name(int number) {
    return std::to_string(number) + ".txt";
}

// Creates the numbered file file.name.
bool create_numbered(NumberedFile& file) {
    return file.writefp.open(file.name, "w", file.permissions);
}

// Creates the work file.
bool create_work(dos::WorkFile& work) {
    return work.create();
}

// Finds the keyword in the runs of the text. A start is tried where one
// byte of the keyword stands, found with memchr: at first the keyword's byte
// that is rarest in the first run; where that byte comes too often, the next
// rarest; where every one does (a text of few distinct bytes), Boyer-Moore,
// which never goes back, takes over.
struct KeywordSearch {
    explicit KeywordSearch(std::string kw) : keyword(std::move(kw)) {
        for (std::size_t i = 0; i < keyword.size(); ++i)
            if (keyword.find(keyword[i]) == i) offsets.push_back(i);
    }
    // The searcher points into keyword: neither is ever copied or moved.
    KeywordSearch(const KeywordSearch&) = delete;
    KeywordSearch& operator=(const KeywordSearch&) = delete;
    std::string keyword;
    std::vector<std::size_t> offsets;   // where each distinct byte first stands
    bool ordered = false;               // offsets sorted, rarest byte first
    std::size_t pick = 0;               // the byte memchr looks for: keyword[offsets[pick]]
    std::size_t hits = 0, scanned = 0;  // starts tried and bytes passed with that byte
    std::unique_ptr<std::boyer_moore_searcher<std::string::const_iterator>> bm;
};

// Puts the keyword's bytes in the order of their counts in a sample of the text.
void order_bytes(KeywordSearch& k, std::string_view sample) {
    std::vector<std::size_t> count(256, 0);
    for (const char c : sample.substr(0, 64 * 1024)) ++count[static_cast<unsigned char>(c)];
    std::stable_sort(k.offsets.begin(), k.offsets.end(), [&](std::size_t a, std::size_t b) {
        return count[static_cast<unsigned char>(k.keyword[a])] <
               count[static_cast<unsigned char>(k.keyword[b])];
    });
    k.ordered = true;
}

// The first occurrence of the keyword in text, or npos.
std::size_t find_keyword(KeywordSearch& k, std::string_view text) {
    const std::size_t kl = k.keyword.size();
    if (kl == 0 || text.size() < kl) return std::string_view::npos;
    if (!k.ordered) order_bytes(k, text);
    const std::size_t last = text.size() - kl;  // the last start there is room for
    std::size_t from = 0;
    while (!k.bm) {
        if (from > last) return std::string_view::npos;
        const std::size_t r = k.offsets[k.pick];
        const void* f = std::memchr(text.data() + from + r, k.keyword[r], last + 1 - from);
        if (f == nullptr) {
            k.scanned += last + 1 - from;
            return std::string_view::npos;
        }
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(f) - text.data()) - r;
        if (std::memcmp(text.data() + at, k.keyword.data(), kl) == 0) return at;
        k.scanned += at + 1 - from;
        from = at + 1;
        if (++k.hits > 64 && k.hits * 32 > k.scanned) {
            k.hits = k.scanned = 0;
            if (++k.pick == k.offsets.size())
                k.bm = std::make_unique<std::boyer_moore_searcher<std::string::const_iterator>>(
                    k.keyword.begin(), k.keyword.end());
        }
    }
    const std::string_view rest = text.substr(from);
    const auto found = std::search(rest.begin(), rest.end(), *k.bm);
    return found == rest.end() ? std::string_view::npos
                               : from + static_cast<std::size_t>(found - rest.begin());
}

// The numbered files, made from the repaired text as it comes.
struct Split {
    explicit Split(const std::string& kw) : keyword(kw), search(kw) {}
    std::string keyword;
    KeywordSearch search;
    bool by_lines = false;  // the keyword holds a CR or a line end: searched line by line
    NumberedFile file;
    int created = 0;   // numbered files written whole
    std::string tail;  // the last bytes, not yet written, which may begin an occurrence
    std::string line;  // by_lines: the line so far
    std::string joint;
    // The split reads the repaired text as text mode would read it back: a CR
    // that begins no CR LF dropped, nothing from the first Ctrl-Z on. Only
    // the header line (the input's name) and the keyword can hold either.
    bool as_read = false;
    bool cr_held = false;  // a CR that ended the last run
    bool ended = false;    // a Ctrl-Z was met
    std::string read;
    bool too_many = false;
    dos::Failure failure;
};

// Writes text in CR LF form, or (as_text) text whose "\n" are written CR LF.
bool put(Split& s, std::string_view text, bool as_text = false) {
    dos::TextFile& f = s.file.writefp;
    if (text.empty() || (as_text ? f.write(text) : f.write_crlf(text))) return true;
    s.failure = f.failure(Step::write, s.file.name);
    return false;
}

bool close_numbered(Split& s) {
    if (!s.file.writefp.close()) {
        s.failure = s.file.writefp.failure(Step::write, s.file.name);
        return false;
    }
    ++s.created;
    return true;
}

// Starts the numbered file file.number with its first line.
bool open_numbered(Split& s) {
    s.file.name = numbered_name(s.file.number);
    if (!create_numbered(s.file)) {
        s.failure = {Step::create, s.file.name};
        return false;
    }
    return put(s, "== " + s.file.name + " =====\r\n");
}

// An occurrence: the text before it ends the current file, the keyword
// begins the next one.
bool next_file(Split& s, std::string_view before) {
    if (!put(s, before) || !put(s, "\r\n") || !close_numbered(s)) return false;
    if (++s.file.number > last_number) {
        s.too_many = true;
        return false;
    }
    return open_numbered(s) && put(s, s.keyword, true) && put(s, "\r\n");
}

// One line of the repaired text (its line end "\n"), split as it stands.
bool split_line(Split& s, std::string_view buf) {
    for (std::size_t at; (at = discover1st(buf, s.keyword)) != std::string_view::npos;) {
        if (!next_file(s, buf.substr(0, at))) return false;
        buf.remove_prefix(at + s.keyword.size());
    }
    return put(s, buf, true);
}

// The next run of the repaired text (CR LF line ends), for a keyword
// searched line by line.
bool feed_lines(Split& s, std::string_view text) {
    s.line.append(text);
    std::size_t from = 0;
    for (std::size_t nl; (nl = s.line.find('\n', from)) != std::string::npos; from = nl + 1) {
        // Every line end of the repaired text is CR LF.
        const std::string buf = s.line.substr(from, nl - 1 - from) + "\n";
        if (!split_line(s, buf)) return false;
    }
    s.line.erase(0, from);
    return true;
}

// The next run of the repaired text. An occurrence never holds a line end,
// so it is searched in the runs as they come; the last bytes of a run wait
// for the next, where an occurrence may go on.
bool feed(Split& s, std::string_view text) {
    if (s.by_lines) return feed_lines(s, text);
    const std::size_t kl = s.keyword.size();
    if (kl == 0) return put(s, text);  // an empty keyword is never found
    if (!s.tail.empty()) {
        const std::size_t take = std::min(text.size(), kl - 1);
        s.joint.assign(s.tail).append(text.substr(0, take));
        const std::size_t at = find_keyword(s.search, s.joint);
        if (at != std::string::npos && at < s.tail.size()) {
            if (!next_file(s, std::string_view(s.joint).substr(0, at))) return false;
            text.remove_prefix(at + kl - s.tail.size());
            s.tail.clear();
        } else if (at == std::string::npos && take < kl - 1) {
            // Too little yet to tell: all of it waits, but what no occurrence can begin.
            s.tail.swap(s.joint);
            const std::size_t settled = s.tail.size() - std::min(s.tail.size(), kl - 1);
            if (!put(s, std::string_view(s.tail).substr(0, settled))) return false;
            s.tail.erase(0, settled);
            return true;
        } else {
            if (!put(s, s.tail)) return false;
            s.tail.clear();
        }
    }
    for (std::size_t at; (at = find_keyword(s.search, text)) != std::string_view::npos;) {
        if (!next_file(s, text.substr(0, at))) return false;
        text.remove_prefix(at + kl);
    }
    const std::size_t keep = std::min(text.size(), kl - 1);
    if (!put(s, text.substr(0, text.size() - keep))) return false;
    s.tail.assign(text.substr(text.size() - keep));
    return true;
}

// The next run of the repaired text, as text mode would read it back.
bool feed_as_read(Split& s, std::string_view text) {
    if (s.ended) return true;
    std::string& r = s.read;
    r.clear();
    if (s.cr_held && !text.empty() && text[0] == '\n') r.push_back('\r');
    s.cr_held = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x1a') {
            s.ended = true;
            break;
        }
        if (c == '\r' && i + 1 == text.size()) s.cr_held = true;
        if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) continue;
        r.push_back(c);
    }
    return feed(s, r);
}

// The end of the repaired text: the last file is complete.
bool finish(Split& s) {
    if (s.by_lines ? !split_line(s, s.line) : !put(s, s.tail)) return false;
    return close_numbered(s);
}

// What the run shows of the numbered files it made.
std::string made(const Split& s) {
    std::string out = "0.txt\n";
    for (int i = 0; i < s.created; ++i) out += numbered_name(i) + " Created.\n";
    return out;
}

// The split stopped: the repaired text goes whole into the work file, the
// pass showing what it has not shown yet. The failure to report, or none.
dos::Failure leave_behind(const std::string& filename, const std::string& keyword,
                          std::size_t shown, dos::WorkFile& work) {
    dos::TextFile in;
    if (!in.open(filename, "r")) return {Step::read, filename};
    dos::TextFile& out = work.text();
    std::size_t repairs = 0;
    // As in any repair pass, a failed write is reported at the close.
    const Pass pass = repair_stream(
        in, filename, keyword,
        [&out](std::string_view t) {
            (void)out.write_crlf(t);
            return true;
        },
        shown, repairs);
    if (pass == Pass::read_failed) return in.failure(Step::read, filename);
    if (!out.close()) return out.failure(Step::write, work.name());
    work.keep();
    return {};
}

}  // namespace

static int work(int argc, char* argv[]) {
    // 1. Exactly two arguments.
    if (argc != 3) {
        dos::say("Usage: cleave filename.txt keyword.\n\nCv.exe Ver1.025.\n");
        return 1;
    }

    // 2, 3. The input must open under a name that can be shown, and must not
    // be the work file.
    const std::string keyword = dos::text_argument(argv[2]);
    const std::string filename = argv[1];
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    dos::TextFile read_fp;
    if (!read_fp.open(filename, "r")) {
        dos::say("No exists " + dos::shown(filename));
        return 1;
    }
    read_fp.close();
    dos::WorkFile work("cleave.txt");
    if (const dos::Failure f = dos::check_not_work_file(filename, work.name()))
        return dos::report(f);
    if (const dos::Failure f = dos::check_text(argv[2])) return dos::report(f);
    const dos::DirLocks locks = dos::lock_directories({work.name()});

    // 4, 5. The repair pass, its input first. The work file is made before
    // anything is written: a run that cannot make it changes nothing. One that
    // a killed run left behind goes as it is made.
    dos::say(dos::shown(filename) + " " + keyword + "\n");
    if (!read_fp.open(filename, "r")) {
        dos::say("Cannot File open.\nError No Exist. Cleave.txt as TMP-Files.\n");
        return 1;
    }
    if (!create_work(work)) return dos::report({Step::create, work.name()});

    // 6, 7. The numbered files from 0.txt on, a new one at every occurrence.
    Split s(keyword);
    s.file.permissions = dos::text_permissions(filename);
    s.by_lines = keyword.find_first_of("\r\n") != std::string::npos;
    s.as_read = (filename.substr(0, filename.find('\n')) + keyword).find_first_of("\r\x1a") !=
                std::string::npos;
    std::size_t shown = 0;
    Pass pass = Pass::stopped;
    if (open_numbered(s))
        pass = repair_stream(
            read_fp, filename, keyword,
            [&s](std::string_view t) { return s.as_read ? feed_as_read(s, t) : feed(s, t); }, 0,
            shown);
    if (pass == Pass::read_failed) return dos::report(read_fp.failure(Step::read, filename));
    read_fp.close();
    if (pass == Pass::done) {
        dos::TextFile again;
        if (!again.open(filename, "r")) dos::say("Cannot File open.\n");
        if (!finish(s)) pass = Pass::stopped;
    }

    // 8. A split that stopped leaves the repaired text in the work file.
    if (pass == Pass::stopped) {
        if (const dos::Failure f = leave_behind(filename, keyword, shown, work))
            return dos::report(f);
        dos::say(made(s));
        if (s.too_many) {
            dos::say("Sorry Your file SO big.\n");
            return 1;
        }
        return dos::report(s.failure);
    }
    work.discard();
    dos::say(made(s) + "Process succeeded.\n");
    return 0;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::cleave);
}
