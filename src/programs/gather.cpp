// gather: add every text file of the current directory to the end of
// sumtxt.txt, each behind a header line that names it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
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

namespace {

const std::string sumtxt = "sumtxt.txt";
// The note of sumtxt.txt's length and identity, made on the disk before a
// run adds and removed once what it added is on the disk: a run that finds
// one left by a run that was killed, or lost its power, cuts sumtxt.txt back
// to that length first.
const std::string note_name = "sumtxt.len";

struct Listed {
    std::string shown;  // the name in capitals, as headers and messages show it
    std::string real;   // the name on disk
};

bool is_text_name(const std::string& name) {
    return name.size() > 4 && dos::equal_fold(name.substr(name.size() - 4), ".txt");
}

// The directory's regular text files, sumtxt.txt itself left out, in the byte
// order of their names in capitals as shown. Those whose names a text cannot
// hold or the code page cannot spell go to unused, each with its failure, in
// the byte order of their names.
bool list_text_files(const dos::Folder& here, std::vector<Listed>& listed,
                     std::vector<dos::Failure>& unused) {
    std::vector<dos::DirEntry> entries;
    if (!dos::list(here, entries)) return false;
    for (const dos::DirEntry& e : entries) {
        if (!e.regular || !is_text_name(e.name) || dos::equal_fold(e.name, sumtxt)) continue;
        if (const dos::Failure f = dos::check_name(e.name))
            unused.push_back(f);
        else if (const dos::Failure g = dos::check_spelled(e.name))
            unused.push_back(g);
        else
            listed.push_back({dos::shown(dos::upper(e.name)), e.name});
    }
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return a.shown != b.shown ? a.shown < b.shown : a.real < b.real;
    });
    std::sort(unused.begin(), unused.end(),
              [](const dos::Failure& a, const dos::Failure& b) { return a.file < b.file; });
    return true;
}

// done: in sumtxt.txt; skipped: gone since the listing; unread: there but
// not to be opened or read, named, the run goes on; failed: the run ends.
enum class Added { done, skipped, unread, failed };

const std::string sum_shown = "Sumtxt.txt";

// What a note says: sumtxt.txt's length before a run, and which file it was.
struct Note {
    std::uint64_t length = 0;
    dos::FileId id;
    std::uint32_t owner = 0;  // who made the note
};

// The note's one line: the length, the device and the file's number there.
std::string note_line(const Note& n) {
    return std::to_string(n.length) + " " + std::to_string(n.id.device) + " " +
           std::to_string(n.id.index) + "\n";
}

// Reads a note's line, its line end CR LF; false when the text is no note (a
// file of that name left by something else).
bool parse_note(std::string_view line, Note& n) {
    std::uint64_t v[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t start = at;
        while (at < line.size() && at - start < 19 && line[at] >= '0' && line[at] <= '9')
            v[k] = v[k] * 10 + static_cast<std::uint64_t>(line[at++] - '0');
        const std::string_view end = k < 2 ? " " : "\r\n";
        if (at == start || line.substr(at, end.size()) != end) return false;
        at += end.size();
    }
    if (at != line.size()) return false;
    n.length = v[0];
    n.id.device = v[1];
    n.id.index = v[2];
    n.id.known = true;
    return true;
}

// The note that an interrupted run left at place, if any: found tells.
// False, with the message, when something stands at its name that cannot be
// read.
bool read_note(const dos::Place& place, bool& found, Note& n) {
    found = false;
    dos::TextFile in;
    if (!in.open_chosen(place)) {
        if (in.absent()) return true;
        dos::report(in.unopened(note_name));
        return false;
    }
    // A note is one short line: more than that is no note.
    constexpr std::size_t most = 64;
    char text[most + 2];
    std::size_t len = 0;
    while (len <= most) {
        const std::size_t got = in.read_crlf(text + len, sizeof text - len);
        if (got == 0) break;
        len += got;
    }
    if (in.failed()) {
        dos::report(in.failure(dos::Failure::Step::read, note_name));
        return false;
    }
    found = len <= most && parse_note(std::string_view(text, len), n);
    n.owner = in.id().owner;
    return true;
}

// sumtxt.txt open for adding through one descriptor for the whole run. It
// knows its length at the start and after the last whole text: a text that
// cannot be read whole goes again, and unless the run ends well (finish())
// sumtxt.txt is cut back to what it held before the run, whatever ends it.
// Before anything is added, that length is noted on the disk (sumtxt.len),
// and the note goes once what the run added is on the disk: should the run
// be killed, or the power fail, in between, the next run cuts sumtxt.txt
// back to it. One that the run makes is readable by its owner alone until then, and
// then by no one else that one of the texts in it is not readable by.
class Collection {
public:
    Collection() = default;
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;
    ~Collection() {
        if (done_ || !started_ || !restore()) return;
        try {
            drop_note();
        } catch (const std::bad_alloc&) {
            // The note stays, of the length just restored: the next run
            // finds nothing to cut.
        }
    }

    // Opens sumtxt.txt at place, cut back first to what an interrupted
    // run's note at note says it held, and notes its length there. False,
    // with the message, when it cannot be opened, cut or noted. A sumtxt.txt
    // made new by the open holds no list of the directory's; it is its
    // owner's alone until the run ends well (a run that holds the directory
    // made it: it was not there).
    bool open(const dos::Place& place, const dos::Place& note) {
        note_ = note;
        bool noted = false;
        Note left;
        if (!read_note(note_, noted, left)) return false;
        made_ = !dos::look(place, false).exists;
        if (!file_.open(place, "a", dos::private_permissions) || !file_.length(start_)) {
            dos::say("Cannot open Sumtxt.txt for adding.\n");
            dos::explain(file_.unread(sum_shown));
            return false;
        }
        permitted_ = !made_ || file_.give_access(dos::private_permissions);
        access_ = file_.id();
        // A note of another file, or of more than it holds, is no longer
        // sumtxt.txt's: this run's own takes its place. So is one that
        // neither the user running nor sumtxt.txt's owner made: it could cut
        // back texts its maker may not touch.
        const bool trusted = left.owner == dos::user_id() || left.owner == access_.owner;
        if (noted && trusted && left.id == access_ && left.length < start_) {
            if (!file_.cut_back(left.length)) {
                dos::say("Cannot cut Sumtxt.txt back to what it held before an interrupted run.\n");
                dos::explain(file_.failure(dos::Failure::Step::write, sum_shown));
                return false;
            }
            start_ = left.length;
            dos::say("Sumtxt.txt is cut back to what it held before an interrupted run.\n");
        }
        mark_ = start_;
        // What it holds is on the disk before the note of its length.
        if (!file_.sync()) {
            dos::report(file_.failure(dos::Failure::Step::write, sum_shown));
            return false;
        }
        return write_note();
    }
    dos::TextFile& file() { return file_; }
    // Who may read sumtxt.txt, as its descriptor told at the start.
    const dos::FileId& access() const { return access_; }
    // False when sumtxt.txt, made new, could not be given its permissions
    // (those of the texts it holds): only its owner may read it.
    bool permitted() const { return permitted_; }
    // The text since the last mark is whole: false when it did not reach
    // the file. It may be read by those who may read it.
    bool mark(const dos::FileId& text) {
        if (!file_.flush()) return false;
        mark_ = start_ + file_.written();
        joined_.add(text);
        return true;
    }
    // Drops the text since the last mark; false when that fails.
    bool drop() { return file_.cut_back(mark_); }
    // Puts the texts on the disk, closes the file and removes the note;
    // false, with the message, when they did not all reach it or the note
    // stays.
    bool finish() {
        if (made_ && permitted_) permitted_ = file_.give_access(joined_.permissions());
        if (!file_.sync() || !file_.close()) {
            fail();
            return false;
        }
        done_ = true;
        return drop_note();
    }
    // Reports the failed write and cuts sumtxt.txt back to its start.
    void fail() {
        dos::report(file_.failure(dos::Failure::Step::write, sum_shown));
        if (restore()) drop_note();
    }

private:
    // Makes the note of sumtxt.txt's length on the disk; from then on the
    // run has begun. False, with the message, when it cannot be made.
    bool write_note() {
        dos::WholeFile note(note_, true);
        if (!note.create(dos::private_permissions)) {
            dos::report(note.text().unmade(note_name));
            return false;
        }
        note.text().write(note_line({start_, access_}));
        if (const dos::Failure f = note.place()) {
            dos::report(f);
            // A note that took its name, but may not be on the disk, goes.
            if (f.step == dos::Failure::Step::sync) dos::remove(note_);
            return false;
        }
        started_ = true;
        return true;
    }
    // Cuts sumtxt.txt back to its start and puts that on the disk. Says what
    // it did in fixed words: it may run while an exception goes up, with no
    // memory to spare.
    bool restore() {
        done_ = true;
        if (file_.is_open() && file_.cut_back(start_)) {
            dos::say("Sumtxt.txt is cut back to what it held before the run.\n");
            return true;
        }
        dos::say("Cannot cut Sumtxt.txt back to what it held before the run.\n");
        return false;
    }
    // Removes the note and puts its removal on the disk; false, with the
    // message, when it stays (the next run would cut back what this one
    // added).
    bool drop_note() {
        using Step = dos::Failure::Step;
        if (!dos::remove(note_)) {
            dos::report({Step::remove, note_name, errno});
            return false;
        }
        if (!dos::sync(*note_.folder)) {
            dos::report({Step::sync, note_name, errno});
            return false;
        }
        return true;
    }

    dos::TextFile file_;
    dos::Place note_;
    dos::FileId access_;
    dos::JoinedPermissions joined_;
    std::uint64_t start_ = 0, mark_ = 0;
    bool made_ = false, started_ = false, done_ = false, permitted_ = true;
};

// Appends the text of read_fp, open on file, behind its header.
Added append(const Listed& file, dos::TextFile& read_fp, Collection& sum) {
    dos::TextFile& writefp = sum.file();
    bool ok = writefp.write("=====" + file.shown + "===========\n");
    if (ok) read_fp.copy_rest(writefp);
    ok = ok && !writefp.failed();
    if (ok && read_fp.failed()) {
        // Only whole texts stay: what was added of this one goes.
        dos::report(read_fp.failure(dos::Failure::Step::read, dos::upper(file.real)));
        if (!sum.drop()) {
            sum.fail();
            return Added::failed;
        }
        return Added::unread;
    }
    if (!ok || !sum.mark(read_fp.id())) {
        sum.fail();
        return Added::failed;
    }
    return Added::done;
}

// Appends one file behind its header. Skipped when the file is no longer
// there, or is sumtxt.txt itself under another name; named when it is there
// but does not open, is a link of another user, or may be read by fewer
// people than sumtxt.txt.
Added add_file(const Listed& file, const dos::Folder& here, dos::TextFile& read_fp,
               Collection& sum) {
    const std::string name = dos::listed_name(here, file.real);
    if (!read_fp.open_chosen(dos::Place{&here, name, name})) {
        if (read_fp.absent()) return Added::skipped;
        dos::report(read_fp.unopened(dos::upper(file.real)));
        return Added::unread;
    }
    if (read_fp.id() == sum.access()) return Added::skipped;
    if (!dos::may_hold(sum.access(), read_fp.id())) {
        dos::say(file.shown + " left out: Sumtxt.txt can be read by some who cannot read it.\n");
        return Added::unread;
    }
    const Added added = append(file, read_fp, sum);
    read_fp.close();
    return added;
}

}  // namespace

static int work(int, char*[]) {
    // 1, 2. The list of text files, taken before sumtxt.txt is opened.
    dos::DirLocks locks;
    if (const dos::Failure f = dos::lock_directories({sumtxt}, locks, dos::say))
        return dos::report(f);
    const dos::Folder& here = locks.folder_of(sumtxt);
    for (const std::string& name : {sumtxt, note_name})
        if (const dos::Failure f = dos::check_own(locks.place(name))) return dos::report(f);
    std::vector<Listed> listed;
    std::vector<dos::Failure> unused;
    if (!list_text_files(here, listed, unused)) {
        dos::say("Error. No Exist GATHER.TMP as Tmp-Files for operation.. \n");
        return 1;
    }

    // 3. sumtxt.txt opens for adding; created when missing, cut back first
    // where a run that was interrupted left its note.
    Collection sum;
    if (!sum.open(locks.place(sumtxt), locks.place(note_name))) return 1;

    // 4. A file whose name a text cannot hold or the screen show is left out,
    // with a word; each other file behind its header, the message once it is
    // in sumtxt.txt.
    for (const dos::Failure& f : unused) dos::report(f);
    int status = unused.empty() ? 0 : 1;
    dos::TextFile read_fp;  // kept from one file to the next: its buffer is made once
    for (const Listed& file : listed) {
        const Added added = add_file(file, here, read_fp, sum);
        if (added == Added::failed) return 1;
        if (added == Added::unread) status = 1;
        if (added == Added::done) dos::say(file.shown + " Combined to Sumtxt.txt.\n");
    }
    // 5. No listing file is made. The texts are on the disk, and the note
    // gone, before the run ends well.
    if (!sum.finish()) return 1;
    if (!sum.permitted())
        dos::say("Cannot give " + sum_shown + " its permissions: only its owner may read it.\n");
    return status;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::gather);
}
