// gather: add every text file of the current directory to the end of
// sumtxt.txt, each behind a header line that names it.
#include <algorithm>
#include <cstdint>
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
#include "help.h"

namespace {

const std::string sumtxt = "sumtxt.txt";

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

// sumtxt.txt open for adding through one descriptor for the whole run. It
// knows its length at the start and after the last whole text: a text that
// cannot be read whole goes again, and unless the run ends well (finish())
// sumtxt.txt is cut back to what it held before the run, whatever ends it.
// One that the run makes is readable by its owner alone until then, and
// then by no one else that one of the texts in it is not readable by.
class Collection {
public:
    Collection() = default;
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;
    ~Collection() {
        if (!done_ && started_) restore();
    }

    // A sumtxt.txt made new by the open holds no list of the directory's; it
    // is its owner's alone until the run ends well (a run that holds the
    // directory made it: it was not there).
    bool open(const dos::Place& place) {
        made_ = !dos::look(place, false).exists;
        if (!file_.open(place, "a", dos::private_permissions) || !file_.length(start_))
            return false;
        permitted_ = !made_ || file_.give_access(dos::private_permissions);
        started_ = true;
        mark_ = start_;
        access_ = file_.id();
        return true;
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
    // Puts the texts on the disk and closes the file; false, with the
    // message, when they did not all reach it.
    bool finish() {
        if (made_ && permitted_) permitted_ = file_.give_access(joined_.permissions());
        if (file_.sync() && file_.close()) {
            done_ = true;
            return true;
        }
        fail();
        return false;
    }
    // Reports the failed write and cuts sumtxt.txt back to its start.
    void fail() {
        dos::report(file_.failure(dos::Failure::Step::write, sum_shown));
        restore();
    }

private:
    // Says what it did in fixed words: it may run while an exception goes
    // up, with no memory to spare.
    void restore() {
        done_ = true;
        if (file_.is_open() && file_.cut_back(start_))
            dos::say("Sumtxt.txt is cut back to what it held before the run.\n");
        else
            dos::say("Cannot cut Sumtxt.txt back to what it held before the run.\n");
    }

    dos::TextFile file_;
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
    if (const dos::Failure f = dos::check_own(locks.place(sumtxt))) return dos::report(f);
    std::vector<Listed> listed;
    std::vector<dos::Failure> unused;
    if (!list_text_files(here, listed, unused)) {
        dos::say("Error. No Exist GATHER.TMP as Tmp-Files for operation.. \n");
        return 1;
    }

    // 3. sumtxt.txt opens for adding; created when missing.
    Collection sum;
    if (!sum.open(locks.place(sumtxt))) {
        dos::say("Cannot open Sumtxt.txt for adding.\n");
        return 1;
    }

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
    // 5. Nothing left to remove: no listing file is made. The texts are on
    // the disk before the run ends well.
    if (!sum.finish()) return 1;
    if (!sum.permitted())
        dos::say("Cannot give " + sum_shown + " its permissions: only its owner may read it.\n");
    return status;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::gather);
}
