// tocjoin: put a contents block at the head of a text file.
#include <string>
#include <string_view>

#include "files/files.h"
#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "help.h"
#include "steps/backup.h"
#include "steps/replace.h"

static void write_skeleton(dos::TextFile& out) {
    out.write("~~Contents~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
    for (int j = 0; j < 4; ++j) out.write("\n");
    out.write("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
}

static int work(int argc, char* argv[]) {
    // 1. Exactly one argument.
    if (argc != 2) {
        dos::say("Usage:tocjoin filename.txt\n");
        return 1;
    }

    // 2. A name that a text can hold and the screen show.
    const std::string read_filename = argv[1];
    dos::InPlace step(read_filename, "tocjoin.txt", dos::Variant::backup);
    const std::string& work = step.work();
    using Step = dos::Failure::Step;
    if (const dos::Failure f = dos::check_name(read_filename)) return dos::report(f);
    if (const dos::Failure f = dos::check_spelled(read_filename)) return dos::report(f);
    if (const dos::Failure f = step.refused({work})) return dos::report(f);

    // 3. The temporary result, owned by this run until it takes the input's
    // place: on every way out before that, it goes.
    const std::string contents = "contents.txt";
    if (const dos::Failure f = step.lock(dos::say, {contents})) return dos::report(f);
    if (const dos::Failure f = dos::check_own(step.place(contents))) return dos::report(f);
    if (!step.create_work()) return dos::report(step.out().unmade(work));
    dos::TextFile& writefp = step.out();

    // 4. The block: contents.txt as it is, or the skeleton when there is none.
    // One that is there but does not open holds the user's block: no skeleton
    // may take its place. The run chose the name: another user's link there
    // is not followed.
    dos::TextFile block;
    if (block.open_chosen(step.place(contents))) {
        if (!block.copy_rest(writefp)) return dos::report(block.failure(Step::read, contents));
        block.close();
    } else if (!block.absent()) {
        return dos::report(block.unopened(contents));
    } else {
        write_skeleton(writefp);
    }

    // 5. The input; one that is there but cannot be read is no missing one,
    // and a name that reaches only the temporary file has no input.
    const bool opened = step.open_input();
    if (!opened && !step.in().absent()) return dos::report(step.in().unread(read_filename));
    if (!opened || step.read() == writefp.id()) {
        dos::say(dos::shown(read_filename) + " Text-File No exist.");
        if (!opened) dos::explain(step.in().unread(read_filename));
        return 1;
    }

    // 6. The text after the block.
    step.in().copy_rest(writefp);
    if (const dos::Failure f = step.close_copy()) return dos::report(f);

    // 7, 8. The joined text takes the input's place. A file left unreplaced
    // is no success; the work file was just written, so one that is gone is
    // a fault of its own.
    dos::say("ADD Contents Process Succeeded.\n");
    const dos::Backup backup = step.replace();
    dos::say(dos::message(backup));
    if (backup.status == dos::Backup::Status::work_unopened) return dos::report({Step::read, work});
    return backup.status == dos::Backup::Status::replaced ? 0 : 1;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::tocjoin);
}
