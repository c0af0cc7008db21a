// rejoin: join the numbered files 0.txt up to a last number into output.txt.
#include <string>
#include <string_view>

#include "files/dir_lock.h"
#include "files/files.h"
#include "files/naming.h"
#include "files/place.h"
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

// Copies the whole text of read_fp, block by block, behind its header line.
// False when read_fp could not be read.
bool copy_file(dos::TextFile& read_fp, const std::string& filename, dos::TextFile& writefp) {
    writefp.write("==" + filename + "=====\n");
    read_fp.copy_rest(writefp);
    return read_fp.close();
}

}  // namespace

static int work(int argc, char* argv[]) {
    // 1. One argument; more are ignored after the usage line, none ends the run.
    if (argc != 2) dos::say("Usage: rejoin Untilnumberlastfile.\n");
    if (argc < 2) return 1;
    const int last = last_number(dos::text_argument(argv[1]).c_str());

    // 2. The numbered files' spellings come from one listing of the
    // directory, read under its lock. The joined text takes the name
    // output.txt only when whole; until then the name keeps what it held,
    // and only its owner may read it.
    const std::string output = "output.txt";
    dos::DirLocks locks;
    if (const dos::Failure f = dos::lock_directories({output}, locks, dos::say))
        return dos::report(f);
    const dos::Folder& here = locks.folder_of(output);
    here.listing();
    const dos::Place out = locks.place(output);
    if (const dos::Failure f = dos::check_own(out)) return dos::report(f);
    const dos::FileId before = dos::look(out, true).id;
    dos::WholeFile file(out);
    if (!file.create(dos::private_permissions)) return dos::report(file.text().unmade(output));
    dos::TextFile& writefp = file.text();
    dos::JoinedPermissions joined(here);

    // 3-6. The counter is wider than the number, so that 32767 ends the loop.
    // A numbered file that is a link to the file at output.txt would be the
    // joined text once the run is done: it counts as missing (a second name
    // of that file is another file, and keeps its text). One that is there
    // but cannot be opened or read, or a link of another user, is named, and
    // the run goes on and ends with status 1; so is one that only another
    // file's short alias answers to.
    int status = 0;
    dos::TextFile read_fp;
    for (int i = 0; i <= last; ++i) {
        const std::string filename = std::to_string(i) + ".txt";
        const dos::Place numbered = dos::place_in(here, filename);
        const bool opened = read_fp.open_chosen(numbered);
        const dos::Failure other = opened ? dos::check_own(numbered) : dos::Failure{};
        if (other) {
            read_fp.close();
            status = dos::report(other);
        } else if (opened && read_fp.id() != writefp.id() &&
                   !(read_fp.linked() && read_fp.id() == before)) {
            joined.add(read_fp.id());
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

    // 7. Readable by no one else that one of the files in it is not readable
    // by, as their descriptors told; on the disk under its name before the
    // run ends.
    const bool permitted = writefp.give_access(joined.permissions());
    if (const dos::Failure f = file.place()) return dos::report(f);
    if (!permitted)
        dos::say("Cannot give " + output + " its permissions: only its owner may read it.\n");
    return status;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::rejoin);
}
