// cleave: split a text file into numbered files, a new one at every
// occurrence of a keyword.
#include <string>
#include <string_view>

#include "dosio.h"
#include "mendword.h"

namespace {

constexpr int last_number = 9999;

// The numbered file being written.
struct Part {
    dos::TextFile writefp;
    int number = 0;
    std::string name;
};

bool put(Part& part, std::string_view text) {
    if (part.writefp.write(text)) return true;
    dos::say("Cannot write " + part.name + ".\n");
    return false;
}

// Creates the numbered file part.name and writes its first line.
bool open_part(Part& part) {
    if (!part.writefp.open(part.name, "w")) {
        dos::say("Cannot create " + part.name + ".\n");
        return false;
    }
    return put(part, "== " + part.name + " =====\n");
}

bool close_part(Part& part) {
    if (!part.writefp.close()) {
        dos::say("Cannot write " + part.name + ".\n");
        return false;
    }
    dos::say(part.name + " Created.\n");
    return true;
}

std::string numbered_name(int number) {
    return std::to_string(number) + ".txt";
}

// Distributes the lines of read_fp over the numbered files from part on.
// Every line is read whole, so an occurrence is found wherever it stands.
bool split(dos::TextFile& read_fp, const std::string& keyword, Part& part) {
    std::string_view buf;
    while (read_fp.read_view(buf, std::string::npos)) {
        for (long d1st; (d1st = discover1st(buf, keyword)) >= 0;) {
            const std::size_t at = static_cast<std::size_t>(d1st);
            if (!put(part, buf.substr(0, at)) || !put(part, "\n") || !close_part(part))
                return false;
            if (++part.number > last_number) {
                dos::say("Sorry Your file SO big.\n");
                return false;
            }
            part.name = numbered_name(part.number);
            if (!open_part(part) || !put(part, keyword) || !put(part, "\n")) return false;
            buf.remove_prefix(at + keyword.size());
        }
        if (!put(part, buf)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string work = "cleave.txt";

    // 1. Exactly two arguments.
    if (argc != 3) {
        dos::say("Usage: cleave filename.txt keyword.\n\nCv.exe Ver1.025.\n");
        return 1;
    }

    // 2, 3. The input must open, and must not be the work file.
    const std::string keyword = argv[2];
    const std::string filename = argv[1];
    dos::TextFile read_fp;
    if (!read_fp.open(filename, "r")) {
        dos::say("No exists " + filename);
        return 1;
    }
    read_fp.close();
    if (dos::refuse_work_file(filename, work)) return 1;

    // 4. Repair into the work file. One that a killed run left behind goes
    // first: should the input fail to open now, it must not pass for the repair.
    if (dos::is_regular(work)) dos::remove_file(work);
    if (!repairfossil(filename, keyword, "dammy", work)) return 1;

    // 5.
    if (!read_fp.open(work, "r")) {
        dos::say("Error No Exist. Cleave.txt as TMP-Files.\n");
        return 1;
    }

    // 6. The first numbered file.
    Part part;
    part.name = numbered_name(part.number);
    dos::say(part.name + "\n");
    if (!open_part(part)) return 1;

    // 7. A new file at every occurrence; on failure the work file stays.
    if (!split(read_fp, keyword, part)) return 1;
    if (!read_fp.close()) {
        dos::say("Cannot read " + work + ".\n");
        return 1;
    }

    // 8.
    if (!close_part(part)) return 1;
    dos::remove_file(work);
    dos::say("Process succeeded.\n");
    return 0;
}
