// gather: add every text file of the current directory to the end of
// sumtxt.txt, each behind a header line that names it.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "files/dir_lock.h"
#include "files/files.h"
#include "files/naming.h"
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
// order of their names in capitals as shown. Those whose names cannot be
// shown go to unshown, in the byte order of their names.
bool list_text_files(std::vector<Listed>& listed, std::vector<std::string>& unshown) {
    std::vector<dos::DirEntry> entries;
    if (!dos::list_dir("", entries)) return false;
    // Looked up once: a missing sumtxt.txt would otherwise be searched for in
    // the whole directory again for every entry.
    const bool have_sum = dos::exists(sumtxt);
    const std::string sum_name = dos::resolve(sumtxt);
    for (const dos::DirEntry& e : entries) {
        if (!e.regular || !is_text_name(e.name)) continue;
        if (dos::equal_fold(e.name, sumtxt) || (have_sum && dos::same_file(e.name, sum_name)))
            continue;
        if (dos::spelled(e.name))
            listed.push_back({dos::shown(dos::upper(e.name)), e.name});
        else
            unshown.push_back(e.name);
    }
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return a.shown != b.shown ? a.shown < b.shown : a.real < b.real;
    });
    std::sort(unshown.begin(), unshown.end());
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
};

// The note's one line: the length, the device and the file's number there.
std::string note_line(const Note& n) {
    return std::to_string(n.length) + " " + std::to_string(n.id.device) + " " +
           std::to_string(n.id.index) + "\n";
}

// Reads a note's line; false when the text is no note (a file of that name
// left by something else).
bool parse_note(const std::string& line, Note& n) {
    std::uint64_t v[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t start = at;
        while (at < line.size() && at - start < 19 && line[at] >= '0' && line[at] <= '9')
            v[k] = v[k] * 10 + static_cast<std::uint64_t>(line[at++] - '0');
        if (at == start || at >= line.size() || line[at] != (k < 2 ? ' ' : '\n')) return false;
        ++at;
    }
    if (at != line.size()) return false;
    n = {v[0], {v[1], v[2], true}};
    return true;
}

// The note that an interrupted run left, if any: found tells. False, with
// the message, when something stands at its name that cannot be read.
bool read_note(bool& found, Note& n) {
    found = false;
    dos::TextFile in;
    if (!in.open_chosen(note_name)) {
        if (in.absent()) return true;
        dos::report(in.unopened(note_name));
        return false;
    }
    std::string line;
    const bool read = in.read_piece(line, 80);
    if (!read && in.failed()) {
        dos::report(in.failure(dos::Failure::Step::read, note_name));
        return false;
    }
    std::string more;
    found = read && !in.read_piece(more, 1) && parse_note(line, n);
    return true;
}

// sumtxt.txt open for adding through one descriptor for the whole run. It
// knows its length at the start and after the last whole text: a text that
// cannot be read whole goes again, and unless the run ends well (finish())
// sumtxt.txt is cut back to what it held before the run, whatever ends it.
// Before anything is added, that length is noted on the disk (sumtxt.len),
// and the note goes once what the run added is on the disk: should the run
// be killed, or the power fail, in between, the next run cuts sumtxt.txt
// back to it.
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

    // Opens sumtxt.txt, cut back first to what an interrupted run's note
    // says it held, and notes its length. False, with the message, when it
    // cannot be opened, cut or noted.
    bool open(const std::vector<std::string>& names) {
        bool noted = false;
        Note left;
        if (!read_note(noted, left)) return false;
        if (!file_.open(sumtxt, "a", dos::text_permissions(names)) || !file_.length(start_)) {
            dos::say("Cannot open Sumtxt.txt for adding.\n");
            return false;
        }
        access_ = file_.id();
        // A note of another file, or of more than it holds, is no longer
        // sumtxt.txt's: this run's own takes its place.
        if (noted && left.id == access_ && left.length < start_) {
            if (!file_.cut_back(left.length)) {
                dos::say("Cannot cut Sumtxt.txt back to what it held before an interrupted run.\n");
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
        dos::WholeFile note(note_name, true);
        if (!note.create(dos::private_permissions)) {
            dos::report({dos::Failure::Step::create, note_name});
            return false;
        }
        note.text().write(note_line({start_, access_}));
        if (const dos::Failure f = note.place()) {
            dos::report(f);
            if (f.step == dos::Failure::Step::sync) dos::remove_file(note_name);
            return false;
        }
        started_ = true;
        return true;
    }
    dos::TextFile& file() { return file_; }
    // Who may read sumtxt.txt, as its descriptor told at the start.
    const dos::FileId& access() const { return access_; }
    // The text since the last mark is whole: false when it did not reach
    // the file.
    bool mark() { return file_.length(mark_); }
    // Drops the text since the last mark; false when that fails.
    bool drop() { return file_.cut_back(mark_); }
    // Puts the texts on the disk, closes the file and removes the note;
    // false, with the message, when they did not all reach it or the note
    // stays.
    bool finish() {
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
        if (!dos::remove_file(note_name)) {
            dos::report({Step::remove, note_name});
            return false;
        }
        if (!dos::sync_dir_of(note_name)) {
            dos::report({Step::sync, note_name});
            return false;
        }
        return true;
    }

    dos::TextFile file_;
    dos::FileId access_;
    std::uint64_t start_ = 0, mark_ = 0;
    bool started_ = false, done_ = false;
};

// Appends the text of read_fp, open on file, behind its header.
Added append(const Listed& file, dos::TextFile& read_fp, Collection& sum) {
    dos::TextFile& writefp = sum.file();
    bool ok = writefp.write("=====" + file.shown + "===========\n");
    std::string_view buf;
    while (ok && read_fp.read_view(buf)) ok = writefp.write(buf);
    if (ok && read_fp.failed()) {
        // Only whole texts stay: what was added of this one goes.
        dos::report(read_fp.failure(dos::Failure::Step::read, dos::upper(file.real)));
        if (!sum.drop()) {
            sum.fail();
            return Added::failed;
        }
        return Added::unread;
    }
    if (!ok || !sum.mark()) {
        sum.fail();
        return Added::failed;
    }
    return Added::done;
}

// Appends one file behind its header. Skipped when the file is no longer
// there; named when it is there but does not open, is a link of another
// user, or may be read by fewer people than sumtxt.txt.
Added add_file(const Listed& file, dos::TextFile& read_fp, Collection& sum) {
    if (!read_fp.open_chosen(dos::listed_name(file.real))) {
        if (read_fp.absent()) return Added::skipped;
        dos::report(read_fp.unopened(dos::upper(file.real)));
        return Added::unread;
    }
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
    if (const dos::Failure f = dos::lock_directories({sumtxt}, locks)) return dos::report(f);
    std::vector<Listed> listed;
    std::vector<std::string> unshown;
    if (!list_text_files(listed, unshown)) {
        dos::say("Error. No Exist GATHER.TMP as Tmp-Files for operation.. \n");
        return 1;
    }

    // 3. sumtxt.txt opens for adding; created when missing, readable by no one
    // else that one of the files it is to hold is not readable by; cut back
    // first where a run that was interrupted left its note.
    std::vector<std::string> names;
    for (const Listed& file : listed) names.push_back(file.real);
    Collection sum;
    if (!sum.open(names)) return 1;

    // 4. A file whose name cannot be shown is left out, with a word; each
    // other file behind its header, the message once it is in sumtxt.txt.
    for (const std::string& name : unshown) dos::report({dos::Failure::Step::spell, name});
    int status = unshown.empty() ? 0 : 1;
    dos::TextFile read_fp;  // kept from one file to the next: its buffer is made once
    for (const Listed& file : listed) {
        const Added added = add_file(file, read_fp, sum);
        if (added == Added::failed) return 1;
        if (added == Added::unread) status = 1;
        if (added == Added::done) dos::say(file.shown + " Combined to Sumtxt.txt.\n");
    }

    // 5. No listing file is made. The texts are on the disk, and the note
    // gone, before the run ends well.
    if (!sum.finish()) return 1;
    return status;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::gather);
}
