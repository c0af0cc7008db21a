// The repair pass: puts back together every keyword that a line end has cut
// in two.
#ifndef TESSARET_MENDWORD_H
#define TESSARET_MENDWORD_H

#include <string>

#include "dosio.h"
#include "keyword.h"

// How a repair pass ended.
struct Repair {
    enum class Status {
        done,            // the output is whole
        input_unopened,  // the input did not open: no output was made
        failed,          // the output could not be written whole: none is left
    };
    Status status = Status::done;
    dos::Failure failure = {};  // failed: the step that did
    dos::FileId written = {};   // done: the output file made
};

// Copies read_filename to out_filename, a header line first, putting every
// keyword cut by a line end back together on a line of its own. The output
// is made as a work file: new, private, on the disk once the pass is done. Shows the
// input and keyword, and the rest of every repaired line, as it goes.
// keyword2 is not used.
Repair repairfossil(const std::string& read_filename, const std::string& keyword1,
                    const std::string& keyword2, const std::string& out_filename);

// What a run shows of the pass's end: nothing after a whole pass.
std::string message(const Repair& repair);

#endif
