// Replace in place: the step that mendword, tocjoin, tocpull and unpage
// share. The program writes its result into a work file; the step refuses an
// input it must not replace, holds the directories, owns the work file until
// it takes the input's name, and moves the input to its backup name.
#ifndef TESSARET_REPLACE_H
#define TESSARET_REPLACE_H

#include <string>
#include <vector>

#include "files/dir_lock.h"
#include "files/report.h"
#include "files/text_file.h"
#include "steps/backup.h"

class InPlace {
public:
    // input: the input's name as the program cut it; work: the work file.
    InPlace(std::string input, std::string work, Variant variant);
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;

    const std::string& input() const { return input_; }
    const std::string& work() const { return work_; }

    // Shows why the run must leave the input alone, if it must: the input is
    // one of the run's own files (own, in the order given, the work file
    // among them), its backup would be the input itself, or one of those
    // names or the backup's is only another file's short alias. True then.
    bool refused(const std::vector<std::string>& own) const;

    // The directories of the input, the work file and others stay the run's
    // until the step ends.
    // The failure: the run gave up waiting, or may not read a directory.
    dos::Failure lock(const std::vector<std::string>& others = {});

    // Opens the input for reading; it stays open until the replacement.
    // What the step takes of the input (its identity, owner, group and
    // permission bits) is what this open finds.
    bool open_input();
    dos::TextFile& in() { return in_; }
    const dos::FileId& read() const { return read_; }

    // Creates the work file, owned by the step: on every way out before the
    // replacement it goes, unless kept.
    bool create_work();
    dos::TextFile& out() { return out_.text(); }
    // The work file itself, for a pass that makes it (repairfossil).
    dos::WorkFile& work_file() { return out_; }
    // Leaves the work file where it is, whatever follows.
    void keep() { out_.keep(); }
    // Closes and removes the work file now.
    void discard() { out_.discard(); }

    // Closes the work file after the copy from the input. The failure of
    // the copy: the input's read when it failed, else the work file's write.
    dos::Failure close_copy();

    // The work file, still the one written, takes the input's place, and the
    // input its backup name (what the step leaves of the work file stays);
    // the step's report is shown.
    Backup replace(const dos::FileId& written);

private:
    std::string input_, work_;
    Variant variant_;
    // Released in reverse: the input is closed before the work file goes
    // (on Windows an open file cannot be removed, and the input may be the
    // work file), and the work file goes while the run still holds its
    // directory.
    dos::DirLocks locks_;
    dos::WorkFile out_;
    dos::TextFile in_;
    dos::FileId read_;
};

#endif
