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

#include "dosio.h"
#include "help.h"
#include "keyword.h"
#include "program.h"
#include "repair.h"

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

// The numbered files, made from the repaired text as it comes.
struct Split {
    explicit Split(Keyword& kw) : keyword(kw) {}
    Keyword& keyword;
    NumberedFile file;
    int created = 0;   // numbered files written whole
    std::string tail;  // the last bytes, not yet written, which may begin an occurrence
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

// Writes text in CR LF form.
bool put(Split& s, std::string_view text) {
    dos::TextFile& f = s.file.writefp;
    if (text.empty() || f.write_crlf(text)) return true;
    s.failure = {Step::write, s.file.name, "", f.error()};
    return false;
}

bool close_numbered(Split& s) {
    if (!s.file.writefp.close()) {
        s.failure = {Step::write, s.file.name, "", s.file.writefp.error()};
        return false;
    }
    ++s.created;
    return true;
}

// Starts the numbered file file.number with its first line.
bool open_numbered(Split& s) {
    s.file.name = numbered_name(s.file.number);
    if (!s.file.writefp.open(s.file.name, "w", s.file.permissions)) {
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
    return open_numbered(s) && put(s, s.keyword.crlf()) && put(s, "\r\n");
}

// The next run of the repaired text. An occurrence never holds a line end,
// so it is searched in the runs as they come; the last bytes of a run wait
// for the next, where an occurrence may go on.
bool feed(Split& s, std::string_view text) {
    const std::size_t kl = s.keyword.crlf().size();
    if (kl == 0) return put(s, text);  // an empty keyword is never found
    if (!s.tail.empty()) {
        const std::size_t take = std::min(text.size(), kl - 1);
        s.joint.assign(s.tail).append(text.substr(0, take));
        const std::size_t at = s.keyword.find(s.joint);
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
    for (std::size_t at; (at = s.keyword.find(text)) != std::string_view::npos;) {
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
    if (!put(s, s.tail)) return false;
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
dos::Failure leave_behind(const std::string& filename, Keyword& keyword, std::size_t shown,
                          dos::WorkFile& work) {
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
        dos::say, shown, repairs);
    if (pass == Pass::read_failed) return {Step::read, filename, "", in.error()};
    if (!out.close()) return {Step::write, work.name(), "", out.error()};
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
    Keyword keyword(dos::text_argument(argv[2]));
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
    const dos::DirLocks locks = dos::lock_directories({work.name()});

    // 4, 5. The repair pass, its input first. The work file is made before
    // anything is written: a run that cannot make it changes nothing. One that
    // a killed run left behind goes as it is made.
    dos::say(dos::shown(filename) + " " + keyword.bytes() + "\n");
    if (!read_fp.open(filename, "r")) {
        dos::say("Cannot File open.\nError No Exist. Cleave.txt as TMP-Files.\n");
        return 1;
    }
    if (!work.create()) return dos::report({Step::create, work.name()});

    // 6, 7. The numbered files from 0.txt on, a new one at every occurrence.
    Split s(keyword);
    s.file.permissions = dos::text_permissions(filename);
    s.as_read =
        (filename.substr(0, filename.find('\n')) + keyword.bytes()).find_first_of("\r\x1a") !=
        std::string::npos;
    std::size_t shown = 0;
    Pass pass = Pass::stopped;
    if (open_numbered(s))
        pass = repair_stream(
            read_fp, filename, keyword,
            [&s](std::string_view t) { return s.as_read ? feed_as_read(s, t) : feed(s, t); },
            dos::say, 0, shown);
    if (pass == Pass::read_failed) return dos::report({Step::read, filename, "", read_fp.error()});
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
