// The repair pass from one named file into another, as mendword makes it.
#ifndef TESSARET_TESTS_SUPPORT_REPAIR_FILE_H
#define TESSARET_TESTS_SUPPORT_REPAIR_FILE_H

#include <string>

#include "files/text_file.h"
#include "steps/repair_file.h"
#include "text/keyword.h"

namespace th {

// The output stays, whatever the pass's end.
inline dos::Repair::Status repair_file(const std::string& in, dos::Keyword& keyword,
                                       const std::string& out, const dos::Show& show) {
    dos::TextFile input;
    if (!input.open(in, "r")) return dos::Repair::Status::failed;
    dos::WorkFile work(out);
    const dos::Repair r = dos::repairfossil(input, in, keyword, work, show);
    work.keep();
    return r.status;
}

}  // namespace th

#endif
