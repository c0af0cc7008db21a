// unpage: remove line and page numbering marks from a text file.
#include <string>
#include <string_view>

#include "backup.h"
#include "dosio.h"
#include "help.h"
#include "program.h"

// Four characters, the fourth ":", then the line end.
static bool colon_mark(std::string_view buf) {
    return buf.size() == 5 && buf[3] == ':' && buf[4] == '\n';
}

// Begins with "__" and its 10th character is "_".
static bool rule_line(std::string_view buf) {
    return buf.size() >= 10 && buf[9] == '_';
}

// Cuts the prefix up to and including the first "::" whose first colon is
// among the first 40 characters.
static void cut_prefix(std::string_view& buf) {
    for (std::size_t ii = 0; ii < 40 && ii + 1 < buf.size(); ++ii) {
        if (buf[ii] == ':' && buf[ii + 1] == ':') {
            buf.remove_prefix(ii + 2);
            return;
        }
    }
}

static int work(int argc, char* argv[]) {
    // 1. The input must open, under a name that can be shown. A name is used
    // up to a newline among its first 21 characters, as the backup step uses
    // it, so that the file read is the file replaced.
    std::string filename = argc > 1 ? argv[1] : "";
    cut_newline(filename);
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    // The run owns its work file and its input's directory from the first
    // read to the replacement.
    std::string work = "unpage.txt";
    const dos::DirLocks locks = dos::lock_directories({work, filename});
    dos::TextFile read_fp;
    if (!read_fp.open(filename, "r")) {
        dos::say("No file exists " + (argc > 1 ? dos::shown(filename) : std::string("(null)")));
        return 1;
    }
    if (const dos::Failure f = dos::check_not_work_file(filename, work)) return dos::report(f);
    if (backup_is_self(filename)) {
        dos::say(self_backup_message(filename));
        return 1;
    }

    // 2.
    dos::TextFile writefp;
    if (!writefp.create_work(work)) return dos::report({dos::Failure::Step::create, work});

    // 3. Every piece is judged as a line.
    std::string_view buf;
    bool have = read_fp.read_view(buf);
    while (have) {
        if (colon_mark(buf)) {
            do have = read_fp.read_view(buf);
            while (have && colon_mark(buf));
            if (!have && !read_fp.failed()) {
                // The input ends inside a run: nothing is replaced.
                read_fp.close();
                writefp.close();
                return 1;
            }
            if (!have) break;
            writefp.write("\n");
        }
        if (buf.compare(0, 2, "__") == 0) {
            if (rule_line(buf)) {
                have = read_fp.read_view(buf);
                continue;
            }
            cut_prefix(buf);
        }
        writefp.write(buf);
        have = read_fp.read_view(buf);
    }

    // 4. A result that is not whole never replaces the input.
    const bool read_ok = !read_fp.failed();
    read_fp.close();
    if (!writefp.close() || !read_ok) {
        dos::remove_file(work);
        return dos::report(read_ok ? dos::Failure{dos::Failure::Step::write, work}
                                   : dos::Failure{dos::Failure::Step::read, filename});
    }

    // 5.
    const Backup backup = filebackup(filename, work, Variant::fileback, writefp.id());
    dos::say(message(backup));
    return backup.status == Backup::Status::replaced ? 0 : 1;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::unpage);
}
