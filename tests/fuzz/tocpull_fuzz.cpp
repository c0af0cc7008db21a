// tocpull run in process on arbitrary file bytes. With an opening line:
// contents.txt and the new text joined give the text as read in text mode (CRs
// dropped, up to the first Ctrl-Z); the block runs from the first line through
// the first later piece (of at most 255 characters) beginning with "~"; the
// backup holds the input byte for byte, and tocstart.bat names both files.
// Without a closing line the input stays and contents.txt holds all of it.
// Without an opening line nothing is written.
//
// Input: byte 0's top bit maps the text onto a small alphabet ("~", line
// ends, CR and two letters), so that blocks are common; the other bytes are
// the input file's, CR, Ctrl-Z and NUL included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz.h"
#include "plain_repair.h"

int tocpull_main(int argc, char* argv[]);

namespace {

const std::string input_name = "fuzz.txt";
const std::string backup_name = "fuzz.bak";
const std::string contents_name = "contents.txt";
const std::string bat_name = "tocstart.bat";

// The length of the block at the head of text: through the first piece after
// the first that begins with "~"; npos without an opening line, the whole text
// without a closing one. closed tells which.
std::size_t block_length(const std::string& text, bool& closed) {
    closed = false;
    const std::vector<std::string> ps = fuzz::pieces(text);
    if (ps.empty() || ps[0].compare(0, 2, "~~") != 0) return std::string::npos;
    std::size_t length = ps[0].size();
    for (std::size_t i = 1; i < ps.size() && !closed; ++i) {
        length += ps[i].size();
        closed = ps[i][0] == '~';
    }
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::enter_scratch();
    std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 0x80) != 0)
        for (char& c : raw) c = "~~\n\n\rxy~"[static_cast<unsigned char>(c) % 8];
    fuzz::spill(input_name, raw);

    const int status = fuzz::run(tocpull_main, {"tocpull", input_name});

    const std::string text = plain::text_mode(raw);
    const std::string what = "text \"" + fuzz::escaped(text) + "\": ";
    const std::vector<std::string> names = fuzz::entries();
    bool closed = false;
    const std::size_t block = block_length(text, closed);
    if (block == std::string::npos) {
        if (status != 1) fuzz::fail(what + "no block, exit status " + std::to_string(status));
        if (names != std::vector<std::string>{input_name} || fuzz::slurp(input_name) != raw)
            fuzz::fail(what + "no block, yet files changed:" + fuzz::listed(names));
        fuzz::clear();
        return 0;
    }
    if (status != 0) fuzz::fail(what + "exit status " + std::to_string(status));
    const std::vector<std::string> want_names =
        closed ? std::vector<std::string>{contents_name, backup_name, input_name, bat_name}
               : std::vector<std::string>{contents_name, input_name, bat_name};
    if (names != want_names) fuzz::fail(what + "files left:" + fuzz::listed(names));
    const std::string contents = fuzz::slurp(contents_name);
    const std::string rest = closed ? fuzz::slurp(input_name) : fuzz::crlf(text.substr(block));
    if (contents + rest != fuzz::crlf(text))
        fuzz::fail(what + "contents \"" + fuzz::escaped(contents) + "\" and text \"" +
                   fuzz::escaped(rest) + "\" do not join to the input");
    if (contents != fuzz::crlf(text.substr(0, block)))
        fuzz::fail(what + "the block is \"" + fuzz::escaped(contents) + "\"");
    if (fuzz::slurp(closed ? backup_name : input_name) != raw)
        fuzz::fail(what + (closed ? "the backup is not the input" : "the input changed"));
    if (fuzz::slurp(bat_name) != fuzz::crlf("start contents.txt\nstart " + input_name + "\n"))
        fuzz::fail(what + "tocstart.bat holds \"" + fuzz::escaped(fuzz::slurp(bat_name)) + "\"");
    fuzz::clear();
    return 0;
}
