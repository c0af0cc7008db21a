// The repair pass on arbitrary file bytes: its output is the plain pass's
// exactly, and it gives the text back once the line ends around the repaired
// keywords are taken out (a "##" of the text stays text).
//
// Input: byte 0 gives the keyword length (low 4 bits); its top bit takes "#"
// out of keyword and text; the next one repeats the file's bytes to some
// 160 KiB, beyond the first read, so that the pass's reads and its buffer's
// moves fall anywhere.
// Then the keyword (a command-line argument: no line ends), then the bytes of
// the input file, CR, Ctrl-Z and NUL included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz.h"
#include "plain_repair.h"
#include "repair_file.h"
#include "text/repair.h"

namespace {

const char* const input_name = "fuzz.txt";
const char* const output_name = "fuzz.out";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::enter_scratch();
    const bool no_marks = (data[0] & 0x80) != 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (no_marks)
        for (char& c : rest)
            if (c == '#') c = '+';
    const std::size_t kl = std::min<std::size_t>(data[0] & 0x0f, rest.size());
    std::string keyword = rest.substr(0, kl);
    for (char& c : keyword)
        if (c == '\n' || c == '\r') c = ' ';
    std::string raw = rest.substr(kl);
    if ((data[0] & 0x40) != 0 && !raw.empty())
        while (raw.size() < 160 * 1024) raw += raw.substr(0, 160 * 1024 - raw.size());
    fuzz::spill(input_name, raw);
    dos::Keyword kw(keyword);
    if (th::repair_file(input_name, kw, output_name, [](std::string_view) {}) !=
        dos::Repair::Status::done)
        fuzz::fail("the pass failed");

    // Every CR written is the one before a line end: nothing else holds one.
    const std::string written = fuzz::slurp(output_name);
    std::string out;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\r') {
            if (i + 1 >= written.size() || written[i + 1] != '\n')
                fuzz::fail("a CR without its line end at " + std::to_string(i));
            continue;
        }
        out.push_back(written[i]);
    }
    const std::string text = plain::text_mode(raw);
    const std::string want = plain::repair(text, input_name, keyword);
    if (out != want)
        fuzz::fail("text \"" + fuzz::escaped(text) + "\" keyword \"" + fuzz::escaped(keyword) +
                   "\": wrote \"" + fuzz::escaped(out) + "\", the plain pass \"" +
                   fuzz::escaped(want) + "\"");
    const long at = plain::restores(out, input_name, text, keyword);
    if (at >= 0)
        fuzz::fail("text \"" + fuzz::escaped(text) + "\" keyword \"" + fuzz::escaped(keyword) +
                   "\": output \"" + fuzz::escaped(out) + "\" departs from the text at " +
                   std::to_string(at));
    return 0;
}
