// cleave: split a text file into numbered files, a new one at every
// occurrence of a keyword.
#include <string>
#include <string_view>

#include "dosio.h"
#include "help.h"
#include "keyword.h"
#include "mendword.h"
#include "program.h"

namespace {

constexpr int last_number = 9999;
using Step = dos::Failure::Step;

// The numbered file being written. It holds the input's text: it may be
// read by no one the input may not be read by.
struct NumberedFile {
    dos::TextFile writefp;
    int number = 0;
    std::string name;
    unsigned permissions = dos::private_permissions;
};

bool put(NumberedFile& file, std::string_view text, dos::Failure& failure) {
    if (file.writefp.write(text)) return true;
    failure = {Step::write, file.name, "", file.writefp.error()};
    return false;
}

// Creates the numbered file file.name and writes its first line.
bool open_numbered(NumberedFile& file, dos::Failure& failure) {
    if (!file.writefp.open(file.name, "w", file.permissions)) {
        failure = {Step::create, file.name};
        return false;
    }
    return put(file, "== " + file.name + " =====\n", failure);
}

bool close_numbered(NumberedFile& file, dos::Failure& failure) {
    if (!file.writefp.close()) {
        failure = {Step::write, file.name, "", file.writefp.error()};
        return false;
    }
    dos::say(file.name + " Created.\n");
    return true;
}

std::string numbered_name(int number) {
    return std::to_string(number) + ".txt";
}

// How a split ended when it did not end well.
enum class Split { done, failed, too_many };

// Distributes the lines of read_fp over the numbered files from file on.
// Every line is read whole, so an occurrence is found wherever it stands.
Split split(dos::TextFile& read_fp, const std::string& keyword, NumberedFile& file,
            dos::Failure& failure) {
    std::string_view buf;
    while (read_fp.read_view(buf, std::string::npos)) {
        for (std::size_t at; (at = discover1st(buf, keyword)) != std::string_view::npos;) {
            if (!put(file, buf.substr(0, at), failure) || !put(file, "\n", failure) ||
                !close_numbered(file, failure))
                return Split::failed;
            if (++file.number > last_number) return Split::too_many;
            file.name = numbered_name(file.number);
            if (!open_numbered(file, failure) || !put(file, keyword, failure) ||
                !put(file, "\n", failure))
                return Split::failed;
            buf.remove_prefix(at + keyword.size());
        }
        if (!put(file, buf, failure)) return Split::failed;
    }
    return Split::done;
}

}  // namespace

static int work(int argc, char* argv[]) {
    const std::string work = "cleave.txt";

    // 1. Exactly two arguments.
    if (argc != 3) {
        dos::say("Usage: cleave filename.txt keyword.\n\nCv.exe Ver1.025.\n");
        return 1;
    }

    // 2, 3. The input must open under a name that can be shown, and must not
    // be the work file.
    const std::string keyword = dos::text_argument(argv[2]);
    const std::string filename = argv[1];
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    dos::TextFile read_fp;
    if (!read_fp.open(filename, "r")) {
        dos::say("No exists " + dos::shown(filename));
        return 1;
    }
    read_fp.close();
    if (const dos::Failure f = dos::check_not_work_file(filename, work)) return dos::report(f);

    // 4. Repair into the work file. One that a killed run left behind goes
    // first: should the input fail to open now, it must not pass for the repair.
    const dos::DirLocks locks = dos::lock_directories({work});
    dos::remove_file(work);
    const Repair repair = repairfossil(filename, keyword, "dammy", work);
    dos::say(message(repair));
    if (repair.status == Repair::Status::failed) return 1;

    // 5.
    if (!read_fp.open(work, "r")) {
        dos::say("Error No Exist. Cleave.txt as TMP-Files.\n");
        return 1;
    }

    // 6. The first numbered file.
    NumberedFile file;
    file.name = numbered_name(file.number);
    file.permissions = dos::text_permissions(filename);
    dos::say(file.name + "\n");
    dos::Failure failure;
    if (!open_numbered(file, failure)) return dos::report(failure);

    // 7. A new file at every occurrence; on failure the work file stays.
    switch (split(read_fp, keyword, file, failure)) {
        case Split::done:
            break;
        case Split::failed:
            return dos::report(failure);
        case Split::too_many:
            dos::say("Sorry Your file SO big.\n");
            return 1;
    }
    if (!read_fp.close()) return dos::report({Step::read, work, "", read_fp.error()});

    // 8.
    if (!close_numbered(file, failure)) return dos::report(failure);
    dos::remove_file(work);
    dos::say("Process succeeded.\n");
    return 0;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::cleave);
}
