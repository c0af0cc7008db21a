// between2line and a reused CutFinder against the plain variant search.
//
// Input: byte 0 gives the keyword length (low 5 bits) and, with its top bit,
// a small alphabet ("AB#x") that makes cut keywords and borders common; then
// the keyword, then join texts separated by "\n".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz.h"
#include "keyword.h"
#include "plain_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool small = (data[0] & 0x80) != 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (small)
        for (char& c : rest)
            if (c != '\n') c = "AB#x"[static_cast<unsigned char>(c) % 4];
    const std::size_t kl = std::min<std::size_t>(data[0] & 0x1f, rest.size());
    const std::string keyword = rest.substr(0, kl);
    CutFinder finder(keyword);
    std::size_t start = kl;
    while (start <= rest.size()) {
        const std::size_t nl = rest.find('\n', start);
        const std::size_t end = nl == std::string::npos ? rest.size() : nl;
        const std::string chbuf = rest.substr(start, end - start);
        const std::size_t want = plain::between2line(chbuf, keyword);
        const std::size_t once = between2line(chbuf, keyword);
        const std::size_t reused = finder.find(chbuf);
        if (once != want || reused != want)
            fuzz::fail("between2line(\"" + fuzz::escaped(chbuf) + "\", \"" +
                       fuzz::escaped(keyword) + "\") = " + std::to_string(once) + ", reused " +
                       std::to_string(reused) + ", plain " + std::to_string(want));
        start = end + 1;
    }
    return 0;
}
