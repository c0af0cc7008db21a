// datenote: make sure today's dated text file YYMMDDaa.TXT exists and print
// its name.
#include <cerrno>
#include <string>

#include "files/clock.h"
#include "files/files.h"
#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "help.h"

namespace {

std::string two_digits(int n) {
    return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

static int work(int, char*[]) {
    // 1, 2. The local date of the system clock, from a 64-bit time.
    dos::LocalDate date;
    if (!dos::local_date(dos::now_seconds(), date)) {
        dos::say("Cannot read the date.\n");
        return 1;
    }

    // 3. Year, month and day, two digits each, then "aa.TXT".
    const std::string filename =
        two_digits(date.year % 100) + two_digits(date.month) + two_digits(date.day) + "aa.TXT";

    // 4. The name first, so it shows also when the file does not open.
    dos::say(filename);

    // 5, 6. Created empty when missing; an existing file keeps its content.
    // A name that only another file's short alias answers to is that file's.
    // Its name is on the disk before the run ends.
    if (const dos::Failure f = dos::check_own_name(filename)) {
        dos::say("\n");
        return dos::report(f);
    }
    dos::TextFile days;
    if (!days.open(filename, "a")) {
        dos::explain(days.unmade(filename));
        return 1;
    }
    if (!days.close()) {
        dos::explain(days.failure(dos::Failure::Step::write, filename));
        return 1;
    }
    if (!dos::sync_dir_of(filename)) {
        dos::explain({dos::Failure::Step::sync, filename, errno});
        return 1;
    }
    return 0;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::datenote);
}
