// cleave run in process on arbitrary file bytes: its numbered files, each
// less its first line and the line ends put around the keyword, joined again
// give the repaired text; every file from 1.txt on begins with the keyword;
// the keyword stands in no other line; there is one file more than there are
// occurrences (non-overlapping, left to right in each line of the repaired
// text); the input stays as it was and no work file is left.
//
// Input: byte 0 gives the keyword length (low 4 bits); its top bit maps
// keyword and text onto a small alphabet ("ab#" and line ends), so that
// occurrences, cut keywords and join markers are common; the next bit repeats
// the file's bytes to some 160 KiB, beyond the first read, so that reads and
// the runs the repair hands on end anywhere. Then the keyword (a command-line
// argument: no NUL, no line end), then the bytes of the input file, CR,
// Ctrl-Z and NUL included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz.h"
#include "plain_repair.h"

int cleave_main(int argc, char* argv[]);

namespace {

const std::string input_name = "fuzz.txt";

std::string numbered(std::size_t n) {
    return std::to_string(n) + ".txt";
}

// Occurrences of keyword taken left to right without overlap in each line.
std::size_t occurrences(const std::string& text, const std::string& keyword) {
    if (keyword.empty()) return 0;  // never found
    std::size_t count = 0;
    for (const std::string& line : plain::lines(text)) {
        // A view of the rest, not a copy: a long line may hold many.
        std::string_view rest = line;
        for (std::size_t at; (at = rest.find(keyword)) != std::string_view::npos; ++count)
            rest.remove_prefix(at + keyword.size());
    }
    return count;
}

// A file's bytes as text: every CR must be the one of a CR LF.
std::string as_text(const std::string& name, const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
                fuzz::fail(name + ": a CR without its line end at " + std::to_string(i));
            continue;
        }
        text.push_back(bytes[i]);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::enter_scratch();
    const bool small = (data[0] & 0x80) != 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (small)
        for (char& c : rest) c = "ab#\n"[static_cast<unsigned char>(c) % 4];
    const std::size_t kl = std::min<std::size_t>(data[0] & 0x0f, rest.size());
    std::string keyword = rest.substr(0, kl);
    for (char& c : keyword)
        if (c == '\0' || c == '\n' || c == '\r') c = small ? 'a' : ' ';
    std::string raw = rest.substr(kl);
    const bool repeated = (data[0] & 0x40) != 0 && !raw.empty();
    if (repeated)
        while (raw.size() < 160 * 1024) raw += raw.substr(0, 160 * 1024 - raw.size());
    const std::string repaired = plain::repair(plain::text_mode(raw), input_name, keyword);
    const std::size_t count = occurrences(repaired, keyword);
    // Beyond the numbered names: not judged here. A repeated text with many
    // occurrences makes thousands of files, each name looked up in a
    // directory of thousands: not worth the time.
    if (count > (repeated ? 100u : 9999u)) return 0;
    fuzz::spill(input_name, raw);

    const int status = fuzz::run(cleave_main, {"cleave", input_name, keyword});

    // Made only for a failure: the text may be long.
    const auto what = [&] {
        return "keyword \"" + fuzz::escaped(keyword) + "\", text \"" +
               fuzz::escaped(plain::text_mode(raw)) + "\": ";
    };
    if (status != 0) fuzz::fail(what() + "exit status " + std::to_string(status));

    std::vector<std::string> want_names;
    for (std::size_t n = 0; n <= count; ++n) want_names.push_back(numbered(n));
    want_names.push_back(input_name);
    std::sort(want_names.begin(), want_names.end());
    const std::vector<std::string> names = fuzz::entries();
    if (names != want_names)
        fuzz::fail(what() + std::to_string(count) +
                   " occurrences; files left:" + fuzz::listed(names));
    if (fuzz::slurp(input_name) != raw) fuzz::fail(what() + "the input changed");

    std::string joined;
    for (std::size_t n = 0; n <= count; ++n) {
        const std::string name = numbered(n);
        const std::string text = as_text(name, fuzz::slurp(name));
        const std::string first = "== " + name + " =====\n";
        if (text.compare(0, first.size(), first) != 0)
            fuzz::fail(what() + name + " does not begin with its own first line");
        std::string body = text.substr(first.size());
        if (n > 0) {
            if (body.compare(0, kl + 1, keyword + "\n") != 0)
                fuzz::fail(what() + name + " does not begin with the keyword on a line");
            body.erase(kl, 1);
        }
        if (n < count) {
            if (body.empty() || body.back() != '\n')
                fuzz::fail(what() + name + " does not end with a line end");
            body.pop_back();
        }
        // Only the occurrence that starts the file is one.
        const std::size_t from = n > 0 ? kl : 0;
        for (const std::string& line : plain::lines(body.substr(from)))
            if (plain::discover1st(line, keyword) != plain::none)
                fuzz::fail(what() + name + " holds the keyword in the line \"" +
                           fuzz::escaped(line) + "\"");
        joined += body;
    }
    if (joined != repaired)
        fuzz::fail(what() + "the files join to \"" + fuzz::escaped(joined) + "\", not to \"" +
                   fuzz::escaped(repaired) + "\"");
    fuzz::clear();
    return 0;
}
