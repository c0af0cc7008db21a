// mendword: repair every keyword that a line end has cut in two, in place.
#include <string>

#include "files/dir_lock.h"
#include "files/files.h"
#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "help.h"
#include "steps/backup.h"
#include "steps/replace.h"
#include "text/repair.h"

static int work(int argc, char* argv[]) {
    // 1. Two arguments; more are ignored after the usage line.
    if (argc != 3) dos::say("Usage: mendword filename.txt keyword.\n");
    if (argc < 3) return 1;
    // The name ends at a newline among its first 21 characters, as the backup
    // step cuts it, so that the file repaired is the file replaced.
    std::string filename = argv[1];
    cut_newline(filename);
    InPlace step(filename, "mendword.txt", Variant::fileback);
    const std::string& work = step.work();

    // 2. The input must open, under a name that can be shown. The run owns
    // its work file and its input's directory from the first open on: the
    // file opened is the file replaced.
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    if (const dos::Failure f = dos::check_text(argv[2])) return dos::report(f);
    if (const dos::Failure f = step.lock()) return dos::report(f);
    if (!step.open_input()) {
        dos::say("Cannot file open " + dos::shown(filename) + ".");
        return 1;
    }
    if (step.refused({work})) return 1;

    // 3, 4. Repair the input as opened into the work file, owned by this run
    // until it takes the input's place.
    Keyword keyword(dos::text_argument(argv[2]));
    const Repair repair = repairfossil(step.in(), filename, keyword, step.work_file(), dos::say);
    dos::say(message(repair));
    if (repair.status == Repair::Status::failed) return 1;

    // 5. The input becomes its backup; the work file takes its name.
    if (step.replace(repair.written).status != Backup::Status::replaced) return 1;

    // 6, 7.
    dos::remove_file(work);
    dos::say("Process succeeded.\n");
    return 0;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::mendword);
}
