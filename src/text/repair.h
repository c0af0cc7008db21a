// The repair pass: puts back together every keyword that a line end has cut
// in two.
#ifndef TESSARET_REPAIR_H
#define TESSARET_REPAIR_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "files/report.h"
#include "files/text_file.h"
#include "platform/file_info.h"
#include "text/keyword.h"

// How a repair pass ended.
struct Repair {
    enum class Status {
        done,    // the output is whole
        failed,  // the output could not be made or written whole
    };
    Status status = Status::done;
    dos::Failure failure = {};  // failed: the step that did
    dos::FileId written = {};   // done: the output file made
};

// Takes what the pass shows as it goes.
using Show = std::function<void(std::string_view)>;

// Copies the open input `in`, named read_filename, to the work file out, a
// header line first, putting every keyword cut by a line end back together
// on a line of its own. out is made here, new and private, and is on the disk
// once the pass is done; its owner decides what becomes of it. Shows the
// input and keyword, and the rest of every repaired line, as it goes.
Repair repairfossil(dos::TextFile& in, const std::string& read_filename, Keyword& keyword,
                    dos::WorkFile& out, const Show& show);

// The pass from the open input `in`, named read_filename, into out, named
// out_name, which is closed at the end; the rest of every repaired line is
// shown but for the first `quiet` repairs. The failure: the input's read,
// else the output's write; none after a whole pass.
dos::Failure repair_into(dos::TextFile& in, const std::string& read_filename, Keyword& keyword,
                         dos::TextFile& out, const std::string& out_name, const Show& show,
                         std::size_t quiet = 0);

// What a run shows of the pass's end: nothing after a whole pass.
std::string message(const Repair& repair);

// Takes the repaired text piece after piece, every line end CR LF (as
// TextFile::write_crlf writes it); false stops the pass.
using Emit = std::function<bool(std::string_view)>;

// How the pass over an open input ended.
enum class Pass { done, read_failed, stopped };

// The repair pass proper, over the open input `in` named read_filename: the
// header line and the repaired text go to emit; the rest of every repaired
// line is shown but for the first `quiet` repairs (a run that makes the same
// text again shows only what it did not show before). repairs counts the
// repairs made. The text is worked on block by block: a line is held only
// while a join needs it, and once.
Pass repair_stream(dos::TextFile& in, const std::string& read_filename, Keyword& keyword,
                   const Emit& emit, const Show& show, std::size_t quiet, std::size_t& repairs);

#endif
