// tocpull: separate the contents block at the head of a text file.
#include <string>
#include <string_view>

#include "files/files.h"
#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "help.h"
#include "steps/backup.h"
#include "steps/replace.h"

// Where the current piece goes.
enum : short { not_judged = 0, in_block = 1, after_block = -1 };

// Is the name safe on a "start" line as it stands? Blanks and the characters
// that the command interpreter splits at or expands are not, nor a leading
// "/" (it would be read as a switch of start).
static bool plain_name(const std::string& name) {
    if (!name.empty() && name[0] == '/') return false;
    return name.find_first_of(" \t&|<>^%\"(),;") == std::string::npos;
}

// The second line of tocstart.bat, without its line end, for a name as shown;
// false when the name cannot be written so that the command interpreter opens
// exactly that file.
static bool start_line(const std::string& name, std::string& cmdstr) {
    if (plain_name(name)) {
        cmdstr = "start " + name;
        return true;
    }
    if (name.find('"') != std::string::npos) return false;
    cmdstr = "start \"\" \"";
    for (char c : name) {
        if (c == '%') cmdstr += '%';
        cmdstr += c;
    }
    cmdstr += '"';
    return true;
}

using Step = dos::Failure::Step;

// Writes tocstart.bat at its place, which it takes only when whole. The exit
// status of the run.
static int write_tocstart(const std::string& read_filename, const dos::Place& at) {
    const std::string& bat = at.name;
    std::string in_batch, cmdstr;
    const bool readable = dos::batch_name(read_filename, in_batch);
    const bool named = readable && start_line(in_batch, cmdstr);
    dos::WholeFile file(at);
    if (!file.create()) return dos::report(file.text().unmade(bat));
    dos::TextFile& writefp = file.text();
    writefp.write("start contents.txt\n");
    if (named) writefp.write(cmdstr + "\n");
    if (const dos::Failure f = file.place()) return dos::report(f);
    if (!readable) {
        dos::say("Cannot start " + dos::shown(read_filename) + " from " + bat +
                 ": the command interpreter's code page cannot spell its name.\n");
        return 1;
    }
    if (!named) {
        dos::say("Cannot start " + dos::shown(read_filename) + " from " + bat +
                 ": the name holds a \".\n");
        return 1;
    }
    return 0;
}

static int work(int argc, char* argv[]) {
    // 1. One argument; with several the first is used.
    if (argc != 2) dos::say("Usage:tocpull filename.txt\n");
    const std::string read_filename = argc > 1 ? argv[1] : "";

    // 2, 3. The input must open under a name that a text can hold and the
    // screen show, and must be none of the files this run writes. The run
    // owns them and its input's directory from the first read on.
    if (const dos::Failure f = dos::check_name(read_filename)) return dos::report(f);
    if (const dos::Failure f = dos::check_spelled(read_filename)) return dos::report(f);
    const std::string contents = "contents.txt", bat = "tocstart.bat";
    dos::InPlace step(read_filename, "tocpull.txt", dos::Variant::backup);
    const std::string& work = step.work();
    if (const dos::Failure f = step.lock(dos::say, {contents})) return dos::report(f);
    if (!step.open_input()) {
        dos::say("Cannot file open.\n");
        return 1;
    }
    if (const dos::Failure f = step.refused({contents, work, bat})) return dos::report(f);
    const dos::Place bat_place = step.place(bat);
    dos::TextFile probe;
    if (dos::look(bat_place, false).exists && !probe.open(bat_place, "a"))
        return dos::report({Step::create, bat});
    probe.close();

    // 4. The first line must open a block.
    dos::TextFile& read_fp = step.in();
    dos::Pieces pieces(read_fp);
    std::string_view buf;
    short flagwfp = not_judged;
    if (!pieces.next(buf) || buf.compare(0, 2, "~~") != 0) {
        if (read_fp.failed()) return dos::report(read_fp.failure(Step::read, read_filename));
        dos::say("This Text-file has No Contents.\n");
        dos::say("Or 1st line's left side is not Correct.\n");
        return 1;
    }

    // 5. Both outputs are made before either is written; the text file is
    // emptied first, so that a leftover of an earlier run never survives. Until
    // the text is whole, the work file goes on every way out. The block takes
    // the name contents.txt only when whole: until then the name keeps what
    // it held.
    if (!step.create_work()) return dos::report({Step::create, work});
    dos::TextFile& textfp = step.out();
    dos::WholeFile block(step.place(contents));
    // The block is readable by no one who cannot read the input as it was
    // opened (not by its name again: that may be another file now), and
    // takes its access list.
    if (!block.create(dos::private_permissions)) return dos::report(block.text().unmade(contents));
    dos::TextFile& blockfp = block.text();
    const std::string access_note =
        blockfp.give_access(dos::text_permissions(step.read(), *step.place(contents).folder),
                            &step.read())
            ? ""
            : "Cannot give " + contents + " the access list of " + dos::shown(read_filename) +
                  ": only its owner may read it.\n";
    flagwfp = in_block;
    blockfp.write_crlf(buf);

    // 6. The block up to its closing line, then the text.
    while (flagwfp == in_block && pieces.next(buf)) {
        blockfp.write_crlf(buf);
        if (buf[0] == '~') flagwfp = after_block;
    }
    if (flagwfp == after_block && !blockfp.failed()) pieces.copy_rest(textfp);

    // 7. A failed read counts first, then the block's write. The block is on
    // the disk under its name before the input can lose it.
    dos::Failure failure = step.close_copy();
    if (blockfp.failed() && failure.step != Step::read)
        failure = blockfp.failure(Step::write, contents);
    if (!failure) failure = block.place();
    if (failure) {
        dos::report(failure);
        step.discard();
        return 1;
    }
    // Without a closing line there is no text to take the input's place.
    if (flagwfp == in_block) {
        textfp.close();
        if (!dos::remove(step.place(work))) return dos::report({Step::remove, work});
    }

    // 8, 9. The text takes the input's place. Without a closing line there is
    // no work file, and the backup step says nothing; with one, the work file
    // was just written: one that is gone is a fault. contents.txt stays: what
    // its access list is follows the report.
    using Status = dos::Backup::Status;
    const dos::Backup backup = step.replace();
    dos::say(dos::message(backup));
    const Status s = backup.status;
    if (s != Status::replaced && s != Status::unsynced && s != Status::work_unopened &&
        s != Status::input_unopened) {
        dos::say(access_note);
        return 1;
    }
    const bool text_made = flagwfp == after_block;
    if (text_made && s == Status::work_unopened) dos::say(dos::message({Step::read, work}));

    // 10. Without a closing line nothing was to be replaced; with one, a file
    // left unreplaced is no success.
    const int status = write_tocstart(read_filename, bat_place);
    dos::say(access_note);
    return s == Status::replaced || !text_made ? status : 1;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::tocpull);
}
