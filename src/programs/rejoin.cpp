// rejoin: join the numbered files 0.txt up to a last number into output.txt.
#include <string>
#include <string_view>
#include <vector>

#include "files/dir_lock.h"
#include "files/files.h"
#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "help.h"

namespace {

// The number at the head of text as the standard decimal conversion reads it
// (white space, an optional sign, the digits up to the first other character;
// none gives 0), reduced modulo 65536 to a 16-bit signed value.
int last_number(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = (value * 10 + static_cast<unsigned>(*text - '0')) % 65536;
    if (negative) value = (65536 - value) % 65536;
    return value > 32767 ? static_cast<int>(value) - 65536 : static_cast<int>(value);
}

// Copies the whole text of read_fp, in bounded pieces, behind its header line.
// False when read_fp could not be read.
bool copy_file(dos::TextFile& read_fp, const std::string& filename, dos::TextFile& writefp) {
    writefp.write("==" + filename + "=====\n");
    constexpr std::size_t piece = 64 * 1024;
    std::string_view buf;
    while (read_fp.read_view(buf, piece)) {
        if (!writefp.write(buf)) break;
    }
    return read_fp.close();
}

// It holds the numbered files' text: readable by no one else that one of
// them is not readable by.
unsigned joined_permissions(int last) {
    std::vector<std::string> names;
    for (int i = 0; i <= last; ++i) names.push_back(std::to_string(i) + ".txt");
    return dos::text_permissions(names);
}

}  // namespace

static int work(int argc, char* argv[]) {
    // 1. One argument; more are ignored after the usage line, none ends the run.
    if (argc != 2) dos::say("Usage: rejoin Untilnumberlastfile.\n");
    if (argc < 2) return 1;
    const int last = last_number(dos::text_argument(argv[1]).c_str());

    // 2. The joined text takes the name output.txt only when whole; until
    // then the name keeps what it held.
    const std::string output = "output.txt";
    dos::DirLocks locks;
    if (const dos::Failure f = dos::lock_directories({output}, locks)) return dos::report(f);
    dos::WholeFile joined(output);
    if (!joined.create(joined_permissions(last)))
        return dos::report({dos::Failure::Step::create, output});
    dos::TextFile& writefp = joined.text();

    // 3-6. The counter is wider than the number, so that 32767 ends the loop.
    // A numbered file that is output.txt itself would grow without end, and
    // one that is a link to the name output.txt would be output.txt once the
    // run is done: both count as missing (a second name of the output.txt
    // that was there is another file, and keeps its text). One that is there
    // but cannot be opened or read, or a link of another user, is named, and
    // the run goes on and ends with status 1.
    int status = 0;
    dos::TextFile read_fp;
    for (int i = 0; i <= last; ++i) {
        const std::string filename = std::to_string(i) + ".txt";
        const bool opened = read_fp.open_chosen(filename);
        if (opened && read_fp.id() != writefp.id() && !dos::is_link_to(filename, output)) {
            if (!copy_file(read_fp, filename, writefp))
                status = dos::report(read_fp.failure(dos::Failure::Step::read, filename));
        } else if (opened || read_fp.absent()) {
            dos::say("No exists " + filename + ".\n");
            writefp.write("==" + filename + " is No Exist.=====\n");
        } else {
            status = dos::report(read_fp.unopened(filename));
        }
        if (writefp.failed()) break;
    }

    // 7. On the disk under its name before the run ends.
    if (const dos::Failure f = joined.place()) return dos::report(f);
    return status;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::rejoin);
}
