// helm: the control panel's logic, shared by its two builds. Each build hands
// run() its own texts; the files, their order and the argument rule are here.
#ifndef TESSARET_HELM_H
#define TESSARET_HELM_H

#include <cstddef>
#include <string>
#include <string_view>

#include "dir_lock.h"
#include "report.h"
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

// Makes name anew and writes lines into it; the failure, if the file could
// not be created, written or closed. A file that did not open is left alone.
inline dos::Failure write_file(const std::string& name, const Lines& lines) {
    dos::TextFile writefp;
    if (!writefp.open(name, "w")) return {dos::Failure::Step::create, name};
    for (std::size_t i = 0; i < lines.count; ++i) {
        if (!writefp.write(lines.line[i]) || !writefp.write("\n")) break;
    }
    if (!writefp.close()) return writefp.failure(dos::Failure::Step::write, name);
    return {};
}

// The whole run; its result is the exit status: 0 when every file was
// written, 1 when any could not be. A file that fails is named and the
// others are still written.
inline int run(int argc, const Texts& texts) {
    dos::DirLocks locks;
    if (const dos::Failure f = dos::lock_directories({"odrform.txt"}, locks)) return dos::report(f);
    int status = 0;
    const auto write = [&status](const std::string& name, const Lines& lines) {
        if (const dos::Failure f = write_file(name, lines)) status = dos::report(f);
    };
    // 1. Without an argument, the three launchers first.
    if (argc < 2) {
        write("gogo.bat", texts.gogo);
        write("go31.bat", texts.go31);
        write("godos.bat", texts.godos);
    }
    // 2. The order form in every case.
    write("odrform.txt", texts.odrform);
    // 3. Nothing is shown but a file that could not be written.
    return status;
}

}  // namespace helm

#endif
