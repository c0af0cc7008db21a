// Replace in place: the step that mendword, tocjoin, tocpull and unpage
// share. The program writes its result into a work file; the step refuses an
// input it must not replace, holds the directories, owns the work file until
// it takes the input's name, and moves the input to its backup name. It
// prints nothing: what it did comes back as values, for the program to show.
#ifndef TESSARET_REPLACE_H
#define TESSARET_REPLACE_H

#include <string>
#include <vector>

#include "files/dir_lock.h"
#include "files/place.h"
#include "files/report.h"
#include "files/text_file.h"
#include "platform/file_info.h"
#include "steps/backup.h"

namespace dos {

class InPlace {
public:
    // input: the input's name as given (see check_name); work: the work
    // file's, in the current directory.
    InPlace(std::string input, std::string work, Variant variant);
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;

    const std::string& input() const { return input_; }
    const std::string& work() const { return work_; }

    // The directories of the input, the work file and others stay the run's
    // until the step ends; show gets the line of a run that must wait. The
    // failure: the run gave up waiting, or cannot hold a directory.
    Failure lock(const Show& show, const std::vector<std::string>& others = {});
    // The place of another file of the run, in the folder the lock holds.
    Place place(const std::string& name) const { return locks_.place(name); }

    // Why the run must leave the input alone, if it must: the input is one
    // of the run's own files (own, in the order given, the work file among
    // them), its backup would be the input itself, one of those names or
    // the backup's is only another file's short alias, or the input's name
    // or its backup's is another file's in other letter case (see
    // check_case_twins).
    Failure refused(const std::vector<std::string>& own) const;

    // Opens the input for reading; it stays open until the replacement.
    // What the step takes of the input (its identity, owner, group and
    // permission bits) is what this open finds.
    bool open_input();
    TextFile& in() { return in_; }
    const FileId& read() const { return read_; }

    // Creates the work file, owned by the step: on every way out before the
    // replacement it goes, unless kept.
    bool create_work();
    TextFile& out() { return out_.text(); }
    // The work file itself, for a pass that makes it (repairfossil).
    WorkFile& work_file() { return out_; }
    // Leaves the work file where it is, whatever follows.
    void keep() { out_.keep(); }
    // Closes and removes the work file now.
    void discard() { out_.discard(); }

    // Ends the copy from the input: the work file is put on the disk (and
    // stays open until the replacement). The failure of the copy: the
    // input's read when it failed, else the work file's write.
    Failure close_copy();

    // The work file, still the one the step made, takes the input's place,
    // and the input its backup name; what the step leaves of the work file
    // stays. An input that changed since it was opened (something wrote to
    // it or cut it while the run read it) is not replaced, and the work file
    // goes. The program shows message() of the result.
    Backup replace();

private:
    std::string input_, work_;
    Variant variant_;
    // Released in reverse: the input is closed before the work file goes
    // (on Windows an open file cannot be removed, and the input may be the
    // work file), and the work file goes while the run still holds its
    // directory.
    DirLocks locks_;
    WorkFile out_;
    TextFile in_;
    FileId read_;
};

}  // namespace dos

#endif
