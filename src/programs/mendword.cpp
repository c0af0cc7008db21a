// mendword: repair every keyword that a line end has cut in two, in place.
#include <string>

#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "help.h"
#include "steps/backup.h"
#include "steps/repair_file.h"
#include "steps/replace.h"
#include "text/keyword.h"

static int work(int argc, char* argv[]) {
    // 1. Two arguments; more are ignored after the usage line.
    if (argc != 3) dos::say("Usage: mendword filename.txt keyword.\n");
    if (argc < 3) return 1;
    const std::string filename = argv[1];
    dos::InPlace step(filename, "mendword.txt", dos::Variant::fileback);

    // 2. The input must open, under a name that a text can hold and the
    // screen show. The run owns its work file and its input's directory from
    // the first open on: the file opened is the file replaced.
    if (const dos::Failure f = dos::check_name(filename)) return dos::report(f);
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    if (const dos::Failure f = dos::check_text(argv[2])) return dos::report(f);
    if (const dos::Failure f = step.lock(dos::say)) return dos::report(f);
    if (!step.open_input()) {
        dos::say("Cannot file open " + dos::shown(filename) + ".");
        dos::explain(step.in().unread(filename));
        return 1;
    }
    if (const dos::Failure f = step.refused({step.work()})) return dos::report(f);

    // 3, 4. Repair the input as opened into the work file, owned by this run
    // until it takes the input's place.
    dos::Keyword keyword(dos::text_argument(argv[2]));
    const dos::Repair repair =
        dos::repairfossil(step.in(), filename, keyword, step.work_file(), dos::say);
    if (repair.status == dos::Repair::Status::failed) return dos::report(repair.failure);

    // 5-7. The input becomes its backup; the work file takes its name.
    const dos::Backup backup = step.replace();
    dos::say(dos::message(backup));
    if (backup.status != dos::Backup::Status::replaced) return 1;
    dos::say("Process succeeded.\n");
    return 0;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::mendword);
}
