// mendword: repair every keyword that a line end has cut in two, in place.
#include <string>

#include "backup.h"
#include "dir_lock.h"
#include "files.h"
#include "help.h"
#include "mendword.h"
#include "naming.h"
#include "program.h"
#include "report.h"
#include "text_file.h"

static int work(int argc, char* argv[]) {
    // 1. Two arguments; more are ignored after the usage line.
    if (argc != 3) dos::say("Usage: mendword filename.txt keyword.\n");
    if (argc < 3) return 1;
    // The name ends at a newline among its first 21 characters, as the backup
    // step cuts it, so that the file repaired is the file replaced.
    std::string filename = argv[1];
    cut_newline(filename);
    std::string work = "mendword.txt";

    // 2. The input must open, under a name that can be shown.
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    dos::TextFile read_fp;
    if (!read_fp.open(filename, "r")) {
        dos::say("Cannot file open " + dos::shown(filename) + ".");
        return 1;
    }
    read_fp.close();
    if (const dos::Failure f = dos::check_not_work_file(filename, work)) return dos::report(f);
    if (backup_is_self(filename)) {
        dos::say(self_backup_message(filename));
        return 1;
    }

    // 3, 4. Repair into the work file, owned by this run until it takes the
    // input's place. One that a killed run left behind goes first: should the
    // input fail to open now, it must not pass for the repair.
    if (const dos::Failure f = dos::check_text(argv[2])) return dos::report(f);
    const dos::DirLocks locks = dos::lock_directories({work, filename});
    dos::remove_file(work);
    const std::string keyword = dos::text_argument(argv[2]);
    dos::WorkFile owner(work);
    const Repair repair = repairfossil(filename, keyword, "dammy", work);
    if (repair.status != Repair::Status::failed) owner.claim();
    dos::say(message(repair));
    if (repair.status == Repair::Status::failed) return 1;

    // 5. The input becomes its backup; the work file takes its name. Until the
    // backup step is done, a run that cannot go on removes it.
    const Backup backup = filebackup(filename, work, Variant::fileback, repair.written);
    owner.keep();
    dos::say(message(backup));
    if (backup.status != Backup::Status::replaced) return 1;

    // 6, 7.
    dos::remove_file(work);
    dos::say("Process succeeded.\n");
    return 0;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::mendword);
}
