// The repair pass between files: from an open input into a file of the run.
#ifndef TESSARET_REPAIR_FILE_H
#define TESSARET_REPAIR_FILE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "files/report.h"
#include "files/text_file.h"
#include "platform/file_info.h"
#include "text/keyword.h"
#include "text/repair.h"

namespace dos {

// How a repair pass into a work file ended.
struct Repair {
    enum class Status {
        done,    // the output is whole
        failed,  // the output could not be made or written whole
    };
    Status status = Status::done;
    Failure failure = {};  // failed: the step that did
};

// The header line of a file repaired from the file named name, without its
// line end: "== NAME =====".
std::string header_line(const std::string& name);

// The source of a repair pass: the text of the open file in.
Source text_of(TextFile& in);

// Copies the open input `in`, named read_filename, to the work file out, a
// header line first, putting every keyword cut by a line end back together
// on a line of its own. out is made here, new and private, and is on the disk
// once the pass is done, still open; its owner decides what becomes of it.
// Shows the input and keyword, and the rest of every repaired line, as it
// goes.
Repair repairfossil(TextFile& in, const std::string& read_filename, Keyword& keyword, WorkFile& out,
                    const Show& show);

// The pass from the open input `in`, named read_filename, into out, named
// out_name, which is closed at the end (with keep_open, put on the disk and
// left open); the rest of every repaired line is shown but for the first
// `quiet` repairs. The failure: the input's read, else the output's write;
// none after a whole pass.
Failure repair_into(TextFile& in, const std::string& read_filename, Keyword& keyword, TextFile& out,
                    const std::string& out_name, const Show& show, std::size_t quiet = 0,
                    bool keep_open = false);

// What a run shows of the pass's end: nothing after a whole pass.
std::string message(const Repair& repair);
// Shows it, with the system's reason on standard error (see explain).
void report(const Repair& repair);

}  // namespace dos

#endif
