// helmja, helmen: write the suite's launcher batch files and its order form.
// One program built twice: TESSARET_HELM_JA selects the Japanese texts (and
// the name helmja), else the English ones (helmen). Only the texts differ;
// the files, their order and the argument rule are here.
#include <cstddef>
#include <string>
#include <string_view>

#include "files/dir_lock.h"
#include "files/files.h"
#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "help.h"
#if TESSARET_HELM_JA
#include "helm/helm_ja.h"
#else
#include "helm/helm_en.h"
#endif

namespace {

// The lines of one file, each written with a line end after it.
struct Lines {
    const std::string_view* line;
    std::size_t count;

    template <std::size_t N>
    constexpr Lines(const std::string_view (&lines)[N]) : line(lines), count(N) {}
};

// Makes name anew and writes lines into it; the failure, if the file could
// not be created, written, put on the disk or named. The new file takes the
// name only when whole: one that fails, or whose name is only another file's
// short alias, leaves the name as it was.
dos::Failure write_file(const dos::Place& place, const Lines& lines) {
    if (const dos::Failure f = dos::check_own(place)) return f;
    dos::WholeFile file(place);
    if (!file.create()) return file.text().unmade(place.name);
    dos::TextFile& writefp = file.text();
    for (std::size_t i = 0; i < lines.count; ++i) {
        if (!writefp.write(lines.line[i]) || !writefp.write("\n")) break;
    }
    return file.place();
}

// The whole run; its result is the exit status: 0 when every file was
// written, 1 when any could not be. A file that fails is named and the
// others are still written. Only whether an argument is given counts.
int work(int argc, char*[]) {
    dos::DirLocks locks;
    if (const dos::Failure f = dos::lock_directories({"odrform.txt"}, locks, dos::say))
        return dos::report(f);
    int status = 0;
    const auto write = [&status, &locks](const std::string& name, const Lines& lines) {
        if (const dos::Failure f = write_file(locks.place(name), lines)) status = dos::report(f);
    };
    // 1. Without an argument, the three launchers first.
    if (argc < 2) {
        write("gogo.bat", helm_text::gogo_bat);
        write("go31.bat", helm_text::go31_bat);
        write("godos.bat", helm_text::godos_bat);
    }
    // 2. The order form in every case.
    write("odrform.txt", helm_text::odrform_txt);
    // 3. Nothing is shown but a file that could not be written.
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
#if TESSARET_HELM_JA
    return dos::run_program(argc, argv, work, help::helmja);
#else
    return dos::run_program(argc, argv, work, help::helmen);
#endif
}
