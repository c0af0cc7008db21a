// tocjoin: put a contents block at the head of a text file.
#include <string>
#include <string_view>

#include "backup.h"
#include "dir_lock.h"
#include "files.h"
#include "help.h"
#include "naming.h"
#include "program.h"
#include "report.h"
#include "text_file.h"

// Copies every piece of from to out as read. False on a read error.
static bool copy_pieces(dos::TextFile& from, dos::TextFile& out) {
    return from.copy_rest(out);
}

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

    // 2. The name ends at its first newline.
    std::string read_filename = argv[1];
    const std::size_t nl = read_filename.find('\n');
    if (nl != std::string::npos) read_filename.resize(nl);
    std::string work = "tocjoin.txt";
    using Step = dos::Failure::Step;
    if (const dos::Failure f = dos::check_spelled(read_filename)) return dos::report(f);
    if (const dos::Failure f = dos::check_not_work_file(read_filename, work)) return dos::report(f);
    if (backup_is_self(read_filename)) {
        dos::say(self_backup_message(read_filename));
        return 1;
    }

    // 3. The temporary result, owned by this run until it takes the input's
    // place: on every way out before that, it goes.
    const std::string contents = "contents.txt";
    const dos::DirLocks locks = dos::lock_directories({work, read_filename, contents});
    dos::WorkFile out(work);
    if (!out.create()) return dos::report({Step::create, work});
    dos::TextFile& writefp = out.text();

    // 4. The block: contents.txt as it is, or the skeleton when there is none.
    // One that is there but does not open holds the user's block: no skeleton
    // may take its place.
    dos::TextFile read_fp;
    if (read_fp.open(contents, "r")) {
        if (!copy_pieces(read_fp, writefp))
            return dos::report(read_fp.failure(Step::read, contents));
        read_fp.close();
    } else if (dos::exists(contents)) {
        return dos::report({Step::read, contents});
    } else {
        write_skeleton(writefp);
    }

    // 5. The input; a name that reaches only the temporary file has no input.
    if (!read_fp.open(read_filename, "r") || dos::same_file(read_filename, work)) {
        dos::say(dos::shown(read_filename) + " Text-File No exist.");
        return 1;
    }

    // 6. The text after the block.
    if (!copy_pieces(read_fp, writefp))
        return dos::report(read_fp.failure(Step::read, read_filename));
    read_fp.close();
    if (!writefp.close()) return dos::report(writefp.failure(Step::write, work));

    // 7, 8. The joined text takes the input's place.
    dos::say("ADD Contents Process Succeeded.\n");
    // A file left unreplaced is no success; the work file was just written,
    // so one that does not open is a fault of its own.
    const Backup backup = filebackup(read_filename, work, Variant::backup, writefp.id());
    out.keep();  // what the backup step leaves of the work file stays
    dos::say(message(backup));
    if (backup.status == Backup::Status::work_unopened) return dos::report({Step::read, work});
    return backup.status == Backup::Status::replaced ? 0 : 1;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::tocjoin);
}
