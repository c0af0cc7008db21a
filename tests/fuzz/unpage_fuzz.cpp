// unpage run in process on arbitrary file bytes, against a plain
// transcription of its rules: every piece of at most 255 characters is judged
// as a line, and every output line is a piece unchanged, a prefixed piece with
// its prefix cut, or the one empty line of a run of colon mark lines, in the
// order of the input. A replaced input is in its backup byte for byte; an
// input that ends inside a run stays as it was.
//
// Input: byte 0's top bit maps the text onto a small alphabet ("_", ":", two
// letters and, one byte in four, a line end or a CR), so that marks are
// common; with its bit 0x20 as well, one byte in 128 is a line end or a CR,
// so that lines of several pieces are common. Its bit 0x40 repeats the file's
// bytes to some 160 KiB, beyond the first read, so that reads fall anywhere
// among the pieces. The other bytes are the input file's, CR, Ctrl-Z and NUL
// included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz.h"
#include "plain_repair.h"

int unpage_main(int argc, char* argv[]);

namespace {

const std::string input_name = "fuzz.txt";
const std::string backup_name = "fuzz.bak";
const std::string work_name = "unpage.txt";

// Exactly five characters: three of any kind, ":", the line end.
bool colon_mark(const std::string& p) {
    return p.size() == 5 && p[3] == ':' && p[4] == '\n';
}

// What unpage writes for a text: the cleaned text, and whether the text ends
// inside a run of colon mark lines (no replacement then; written is what the
// work file holds).
struct Unpaged {
    std::string written;
    bool ends_in_run = false;
};

Unpaged unpage(const std::string& text) {
    Unpaged u;
    const std::vector<std::string> ps = fuzz::pieces(text);
    std::size_t i = 0;
    while (i < ps.size()) {
        if (colon_mark(ps[i])) {
            while (i < ps.size() && colon_mark(ps[i])) ++i;
            if (i == ps.size()) {
                u.ends_in_run = true;
                return u;
            }
            u.written += "\n";
        }
        const std::string& p = ps[i++];
        if (p.compare(0, 2, "__") != 0) {
            u.written += p;
            continue;
        }
        if (p.size() >= 10 && p[9] == '_') continue;  // rule line
        std::size_t cut = 0;
        for (std::size_t at = 0; at < 40 && at + 1 < p.size(); ++at)
            if (p[at] == ':' && p[at + 1] == ':') {
                cut = at + 2;
                break;
            }
        u.written += p.substr(cut);
    }
    return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::enter_scratch();
    std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool long_lines = (data[0] & 0x20) != 0;
    if ((data[0] & 0x80) != 0)
        for (char& c : raw) {
            const unsigned u = static_cast<unsigned char>(c);
            c = !long_lines ? "__::\n\rxy"[u % 8] : u < 2 ? "\n\r"[u] : "__::xy"[u % 6];
        }
    if ((data[0] & 0x40) != 0 && !raw.empty())
        while (raw.size() < 160 * 1024) raw += raw.substr(0, 160 * 1024 - raw.size());
    fuzz::spill(input_name, raw);

    const int status = fuzz::run(unpage_main, {"unpage", input_name});

    const std::string text = plain::text_mode(raw);
    const Unpaged want = unpage(text);
    // Made only for a failure: the text may be long.
    const auto what = [&] { return "text \"" + fuzz::escaped(text) + "\": "; };
    const std::vector<std::string> names = fuzz::entries();
    if (want.ends_in_run) {
        if (status != 1)
            fuzz::fail(what() + "ends in a run, exit status " + std::to_string(status));
        if (names != std::vector<std::string>{input_name, work_name})
            fuzz::fail(what() + "ends in a run; files left:" + fuzz::listed(names));
        if (fuzz::slurp(input_name) != raw) fuzz::fail(what() + "ends in a run, yet replaced");
        if (fuzz::slurp(work_name) != fuzz::crlf(want.written))
            fuzz::fail(what() + "the work file holds \"" + fuzz::escaped(fuzz::slurp(work_name)) +
                       "\"");
    } else {
        if (status != 0) fuzz::fail(what() + "exit status " + std::to_string(status));
        if (names != std::vector<std::string>{backup_name, input_name})
            fuzz::fail(what() + "files left:" + fuzz::listed(names));
        if (fuzz::slurp(backup_name) != raw) fuzz::fail(what() + "the backup is not the input");
        const std::string got = fuzz::slurp(input_name);
        if (got != fuzz::crlf(want.written))
            fuzz::fail(what() + "wrote \"" + fuzz::escaped(got) + "\", the rules \"" +
                       fuzz::escaped(fuzz::crlf(want.written)) + "\"");
    }
    fuzz::clear();
    return 0;
}
