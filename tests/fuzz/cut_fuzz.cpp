// One dos::CutFinder, reused over many line ends, against the plain cut test.
//
// Input: byte 0 gives the keyword length (low 5 bits) and, with its top bit,
// a small alphabet ("AB#x") that makes cut keywords and borders common; then
// the keyword, then line ends separated by "\n": each the held line and the
// next read, split at the first "##" (or in the middle), the read followed
// by its line end where the two hold an odd number of bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz.h"
#include "plain_repair.h"
#include "text/keyword.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool small = (data[0] & 0x80) != 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (small)
        for (char& c : rest)
            if (c != '\n') c = "AB#x"[static_cast<unsigned char>(c) % 4];
    const std::size_t kl = std::min<std::size_t>(data[0] & 0x1f, rest.size());
    const std::string keyword = rest.substr(0, kl);
    dos::CutFinder finder(keyword);
    std::size_t start = kl;
    while (start <= rest.size()) {
        const std::size_t nl = rest.find('\n', start);
        const std::size_t end = nl == std::string::npos ? rest.size() : nl;
        const std::string both = rest.substr(start, end - start);
        const std::size_t marker = both.find("##");
        const std::size_t split = marker == std::string::npos ? both.size() / 2 : marker;
        const std::string held = both.substr(0, split);
        const std::string read = both.substr(std::min(both.size(), split + 2));
        const bool line_end = both.size() % 2 == 1;
        const std::size_t want = plain::cut(held, line_end ? read + "\n" : read, keyword);
        const std::size_t got = finder.cut(held, read, line_end);
        if (got != want)
            fuzz::fail("cut(\"" + fuzz::escaped(held) + "\", \"" + fuzz::escaped(read) + "\", " +
                       (line_end ? "line end" : "none") + ") of \"" + fuzz::escaped(keyword) +
                       "\" = " + std::to_string(got) + ", plain " + std::to_string(want));
        start = end + 1;
    }
    return 0;
}
