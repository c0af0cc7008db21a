// The repair pass: puts back together every keyword that a line end has cut
// in two. It reads and writes no file: the text comes from a source and goes
// to an emitter that the caller hands in.
#ifndef TESSARET_REPAIR_H
#define TESSARET_REPAIR_H

#include <cstddef>
#include <functional>
#include <string_view>

#include "text/keyword.h"

namespace dos {

// Puts the next run of the text into dst (at most cap bytes, every line end
// CR LF, as a text file's block reader gives it); 0 at the end of the text.
using Source = std::function<std::size_t(char* dst, std::size_t cap)>;
// Takes the repaired text piece after piece, every line end CR LF; false
// stops the pass.
using Emit = std::function<bool(std::string_view)>;
// Takes what the pass shows as it goes.
using Show = std::function<void(std::string_view)>;

// How the pass ended: the whole text passed, or emit stopped it. Whether
// the source ended for want of a read is the source's to tell.
enum class Pass { done, stopped };

// The repair pass proper: the header line (without its line end), then the
// repaired text of source, go to emit; the rest of every repaired line is
// shown but for the first `quiet` repairs (a run that makes the same text
// again shows only what it did not show before). repairs counts the repairs
// made. The text is worked on block by block: a line is held only while a
// join needs it, and once.
Pass repair_stream(const Source& source, std::string_view header, Keyword& keyword,
                   const Emit& emit, const Show& show, std::size_t quiet, std::size_t& repairs);

}  // namespace dos

#endif
