// cleave: split a text file into numbered files, a new one at every
// occurrence of a keyword.
//
// The repair pass writes the repaired text into the work file cleave.txt, and
// the split reads it back from there. Where the input is none of the numbered
// files and reading the text back gives it as written (the keyword holds no
// CR and no Ctrl-Z), the two are one pass: the
// repair pass hands the repaired text straight on to the numbered files, and
// cleave.txt receives it only where a run must leave it behind (a numbered
// file that fails, more than 9999 occurrences): the pass then runs once more,
// into it.
//
// The numbered files are written where no name shows them and take their
// names together, once all are on the disk: whatever a kill or a power loss
// leaves under a numbered name is the file that stood there or the whole new
// one, and the success line comes after the names.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "files/dir_lock.h"
#include "files/files.h"
#include "files/naming.h"
#include "files/place.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "help.h"
#include "steps/repair_file.h"
#include "text/keyword.h"
#include "text/repair.h"

namespace {

using dos::Keyword;
constexpr int last_number = 9999;
using Step = dos::Failure::Step;

std::string numbered_name(int number) {
    return std::to_string(number) + ".txt";
}

// The numbered files, made from the repaired text (every line end CR LF) as
// it comes. Each holds the input's text: it may be read by no one the input
// may not be read by, and takes the input's access list.
struct Split {
    Split(Keyword& kw, const dos::FileId& read, const std::string& filename,
          const dos::Folder& here)
        : keyword(kw),
          text(read),
          input(filename),
          permissions(dos::text_permissions(read, here)),
          mask(dos::creation_mask()),
          folder(here) {}
    Keyword& keyword;
    dos::FileId text;   // the input as it was opened
    std::string input;  // its name
    unsigned permissions;
    unsigned mask;                // the creation mask, asked once for every numbered file
    bool access_dropped = false;  // a numbered file could not take text's access list
    const dos::Folder& folder;    // the current directory, listed under its lock
    dos::WholeFiles files;        // the numbered files, until they take their names
    int number = 0;               // the number of the one being written
    bool partial = false;         // it is made, and not yet written whole
    std::string tail;             // the last bytes of a run, which may begin an occurrence
    std::string joint;
    bool too_many = false;
    dos::Failure failure;
};

bool put(Split& s, std::string_view text) {
    if (text.empty() || s.files.text().write_crlf(text)) return true;
    s.failure = s.files.text().failure(Step::write, numbered_name(s.number));
    return false;
}

// Starts the numbered file s.number with its first line. Once one could not
// take the input's access list, those after it are their owner's alone too.
bool open_numbered(Split& s) {
    const std::string name = numbered_name(s.number);
    const dos::Place place = dos::place_in(s.folder, name);
    // The listing, read under the lock, tells whether anything stands at the
    // name: a look at it now would cost a reading of the whole directory
    // where the system matches names case-blind itself.
    if (!s.files.create(place, dos::private_permissions, s.folder.absent(place.base))) {
        s.failure = s.files.text().unmade(name);
        return false;
    }
    dos::TextFile& file = s.files.text();
    const bool given = s.access_dropped ? file.give_access(s.permissions & dos::private_permissions,
                                                           nullptr, s.mask)
                                        : file.give_access(s.permissions, &s.text, s.mask);
    s.access_dropped = s.access_dropped || !given;
    s.partial = true;
    return put(s, "== " + name + " =====\r\n");
}

bool close_numbered(Split& s) {
    if (const dos::Failure f = s.files.finish()) {
        s.failure = f;
        // A file that could not take its name is gone already.
        if (f.step != Step::write) s.partial = false;
        return false;
    }
    s.partial = false;
    return true;
}

// An occurrence: the text before it ends the current file, the keyword
// begins the next one.
bool next_file(Split& s, std::string_view before) {
    if (!put(s, before) || !put(s, "\r\n") || !close_numbered(s)) return false;
    if (++s.number > last_number) {
        s.too_many = true;
        return false;
    }
    return open_numbered(s) && put(s, s.keyword.crlf()) && put(s, "\r\n");
}

// The next run of the repaired text. The runs may end anywhere: the last
// bytes of one wait for the next, where an occurrence may go on.
bool feed(Split& s, std::string_view text) {
    const std::size_t kl = s.keyword.crlf().size();
    if (kl == 0) return put(s, text);  // an empty keyword is never found
    if (!s.tail.empty()) {
        // An occurrence that begins in the tail ends within kl - 1 bytes of text.
        s.joint.assign(s.tail).append(text.substr(0, kl - 1));
        const std::size_t at = s.keyword.find(s.joint);
        if (at < s.tail.size()) {
            if (!next_file(s, std::string_view(s.joint).substr(0, at))) return false;
            text.remove_prefix(at + kl - s.tail.size());
        } else if (text.size() < kl - 1) {
            text = s.joint;  // too little yet to tell: all of it waits
        } else if (!put(s, s.tail)) {
            return false;
        }
        s.tail.clear();
    }
    for (std::size_t at; (at = s.keyword.find(text)) != Keyword::npos;) {
        if (!next_file(s, text.substr(0, at))) return false;
        text.remove_prefix(at + kl);
    }
    const std::size_t keep = std::min(text.size(), kl - 1);
    if (!put(s, text.substr(0, text.size() - keep))) return false;
    s.tail.assign(text.substr(text.size() - keep));
    return true;
}

// The end of the repaired text: the last file is complete.
bool finish(Split& s) {
    return put(s, s.tail) && close_numbered(s);
}

// The split of the repaired text read back from the work file.
bool split_from(Split& s, dos::TextFile& in, const std::string& name) {
    std::vector<char> run(dos::block_size);
    while (const std::size_t got = in.read_crlf(run.data(), run.size()))
        if (!feed(s, std::string_view(run.data(), got))) return false;
    if (!in.failed()) return finish(s);
    s.failure = in.failure(Step::read, name);
    return false;
}

// The numbered file that a split which stopped left part-written goes,
// without its name; what the run shows of it.
std::string drop_partial(Split& s) {
    if (!s.partial) return "";
    s.files.drop();
    s.partial = false;
    return dos::shown(numbered_name(s.number)) + " is left as it was: the new one was not whole.\n";
}

// Shows the numbered files that took their names, a block of lines at a
// time: thousands of them need not be held at once.
void show_made(const Split& s) {
    std::string out = "0.txt\n";
    for (std::size_t i = 0; i < s.files.placed(); ++i) {
        out += numbered_name(static_cast<int>(i)) + " Created.\n";
        if (out.size() >= dos::block_size / 16) {
            dos::say(out);
            out.clear();
        }
    }
    if (s.access_dropped)
        out += "Cannot give the numbered files the access list of " + dos::shown(s.input) +
               ": only their owner may read them.\n";
    dos::say(out);
}

// Is name one the run writes a numbered file under ("%d.txt", matched
// case-blind)?
bool numbered(const std::string& name) {
    const std::size_t digits = name.size() - std::min<std::size_t>(name.size(), 4);
    if (digits == 0 || digits > 4 || !dos::equal_fold(name.substr(digits), ".txt")) return false;
    if (name[0] == '0' && digits > 1) return false;
    return std::all_of(name.begin(), name.begin() + static_cast<long>(digits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Is, or may, the input (as its open found it) be one of the numbered files,
// under any name or through a link? Writing that one would take its text
// while it is read.
bool may_be_numbered(const dos::FileId& input, const dos::Folder& here) {
    const dos::Spellings* names = here.listing();
    if (names == nullptr) return true;
    return std::any_of(names->entries().begin(), names->entries().end(), [&](const std::string& e) {
        return numbered(e) && dos::look(dos::Place{&here, e, e}, true).id == input;
    });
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
    if (const dos::Failure f = dos::check_name(filename)) return dos::report(f);
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    // One that is there but does not open (in use) is no missing one.
    dos::TextFile read_fp;
    if (!read_fp.open(filename, "r")) {
        if (!read_fp.absent()) return dos::report(read_fp.unread(filename));
        dos::say("No exists " + dos::shown(filename));
        return 1;
    }
    read_fp.close();
    // The lock holds the folder the work file is reached through: it goes
    // after the work file.
    dos::DirLocks locks;
    dos::WorkFile work("cleave.txt");
    if (const dos::Failure f = dos::check_not_work_file(filename, work.name()))
        return dos::report(f);
    if (const dos::Failure f = dos::check_text(argv[2])) return dos::report(f);
    if (const dos::Failure f = dos::lock_directories({work.name()}, locks, dos::say))
        return dos::report(f);
    const dos::Folder& here = locks.folder_of(work.name());
    work.relocate(locks.place(work.name()));
    // No name the run writes is only another file's short alias.
    if (const dos::Failure f = dos::check_own_listed(here, work.name())) return dos::report(f);
    for (int n = 0; n <= last_number; ++n)
        if (const dos::Failure f = dos::check_own_listed(here, numbered_name(n)))
            return dos::report(f);

    // 4. The repair pass, its input first. The work file is made before
    // anything is written: a run that cannot make it changes nothing. One that
    // a killed run left behind goes as it is made.
    dos::say(dos::shown(filename) + " " + keyword.bytes() + "\n");
    if (!read_fp.open(filename, "r")) {
        dos::say("Cannot File open.\nError No Exist. Cleave.txt as TMP-Files.\n");
        return 1;
    }
    if (!work.create()) return dos::report({Step::create, work.name()});
    // Text mode reads back a CR or a Ctrl-Z of the keyword otherwise than it
    // was written.
    const bool two_passes = keyword.bytes().find_first_of("\r\x1a") != std::string::npos ||
                            may_be_numbered(read_fp.id(), here);

    // 5-7. The numbered files from 0.txt on, a new one at every occurrence.
    Split s(keyword, read_fp.id(), filename, here);
    bool whole = false;
    dos::Failure kept;  // where the work file could not take the text
    if (two_passes) {
        if (const dos::Failure f =
                dos::repair_into(read_fp, filename, keyword, work.text(), work.name(), dos::say))
            return dos::report(f);
        read_fp.close();
        dos::TextFile tmp;
        if (!tmp.open(work.name(), "r")) {
            dos::say("Error No Exist. Cleave.txt as TMP-Files.\n");
            return 1;
        }
        // From here on the work file may hold the only whole copy of the text.
        work.keep();
        whole = open_numbered(s) && split_from(s, tmp, work.name());
    } else {
        std::size_t shown = 0;
        bool passed = false;
        if (open_numbered(s))
            passed = dos::repair_stream(
                         dos::text_of(read_fp), dos::header_line(filename), keyword,
                         [&s](std::string_view t) { return feed(s, t); }, dos::say, 0,
                         shown) == dos::Pass::done;
        const bool unread = read_fp.failed();
        if (unread) s.failure = read_fp.failure(Step::read, filename);
        read_fp.close();
        if (passed && !unread) whole = finish(s);
        // A split that stopped leaves the repaired text in the work file;
        // one that could not read the input leaves it there.
        if (!whole && !unread) {
            dos::TextFile again;
            kept = again.open(filename, "r")
                       ? dos::repair_into(again, filename, keyword, work.text(), work.name(),
                                          dos::say, shown)
                       : dos::Failure{Step::read, filename};
            if (!kept) work.keep();
        }
    }

    // 8. The files written whole take their names, all on the disk first;
    // the work file goes only then. A split that stopped tells which file
    // failed, and leaves no part of one under its name.
    const std::string dropped = drop_partial(s);
    const dos::Failure placed = s.files.place_all();
    show_made(s);
    if (!whole) {
        dos::say(s.too_many ? "Sorry Your file SO big.\n" : dos::message(s.failure) + dropped);
        if (!s.too_many) dos::explain(s.failure);
        if (placed) dos::report(placed);
        dos::report(kept);
        return 1;
    }
    if (placed) return dos::report(placed);
    work.claim();
    work.discard();
    dos::say("Process succeeded.\n");
    return 0;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::cleave);
}
