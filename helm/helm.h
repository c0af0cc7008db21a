// helm: the control panel's logic, shared by its two builds. Each build hands
// run() its own texts; the files, their order and the argument rule are here.
#ifndef TESSARET_HELM_H
#define TESSARET_HELM_H

#include <cstddef>
#include <string>
#include <string_view>

#include "dir_lock.h"
#include "text_file.h"

namespace helm {

// The lines of one file, each written with a line end after it.
struct Lines {
    const std::string_view* line;
    std::size_t count;

    template <std::size_t N>
    constexpr Lines(const std::string_view (&lines)[N]) : line(lines), count(N) {}
};

struct Texts {
    Lines gogo;
    Lines go31;
    Lines godos;
    Lines odrform;
};

// Makes name anew and writes lines into it. False when the file could not be
// created, written or closed; a file that did not open is left alone.
inline bool write_file(const std::string& name, const Lines& lines) {
    dos::TextFile writefp;
    if (!writefp.open(name, "w")) return false;
    bool ok = true;
    for (std::size_t i = 0; i < lines.count && ok; ++i) {
        ok = writefp.write(lines.line[i]) && writefp.write("\n");
    }
    const bool closed = writefp.close();
    return ok && closed;
}

// The whole run; its result is the exit status: 0 when every file was
// written, 1 when any could not be.
inline int run(int argc, const Texts& texts) {
    const dos::DirLocks locks = dos::lock_directories({"odrform.txt"});
    bool ok = true;
    // 1. Without an argument, the three launchers first.
    if (argc < 2) {
        ok = write_file("gogo.bat", texts.gogo) && ok;
        ok = write_file("go31.bat", texts.go31) && ok;
        ok = write_file("godos.bat", texts.godos) && ok;
    }
    // 2. The order form in every case.
    ok = write_file("odrform.txt", texts.odrform) && ok;
    // 3. Nothing is shown; only the status tells of a failure.
    return ok ? 0 : 1;
}

}  // namespace helm

#endif
