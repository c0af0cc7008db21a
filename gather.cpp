// gather: add every text file of the current directory to the end of
// sumtxt.txt, each behind a header line that names it.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dir_lock.h"
#include "files.h"
#include "help.h"
#include "naming.h"
#include "program.h"
#include "report.h"
#include "text_file.h"

namespace {

const std::string sumtxt = "sumtxt.txt";

struct Listed {
    std::string shown;  // the name in capitals, as headers and messages show it
    std::string real;   // the name on disk
};

bool is_text_name(const std::string& name) {
    return name.size() > 4 && dos::equal_fold(name.substr(name.size() - 4), ".txt");
}

// The directory's regular text files, sumtxt.txt itself left out, in the byte
// order of their names in capitals as shown. Those whose names cannot be
// shown go to unshown, in the byte order of their names.
bool list_text_files(std::vector<Listed>& listed, std::vector<std::string>& unshown) {
    std::vector<dos::DirEntry> entries;
    if (!dos::list_dir("", entries)) return false;
    // Looked up once: a missing sumtxt.txt would otherwise be searched for in
    // the whole directory again for every entry.
    const bool have_sum = dos::exists(sumtxt);
    const std::string sum_name = dos::resolve(sumtxt);
    for (const dos::DirEntry& e : entries) {
        if (!e.regular || !is_text_name(e.name)) continue;
        if (dos::equal_fold(e.name, sumtxt) || (have_sum && dos::same_file(e.name, sum_name)))
            continue;
        if (dos::spelled(e.name))
            listed.push_back({dos::shown(dos::upper(e.name)), e.name});
        else
            unshown.push_back(e.name);
    }
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return a.shown != b.shown ? a.shown < b.shown : a.real < b.real;
    });
    std::sort(unshown.begin(), unshown.end());
    return true;
}

enum class Added { done, skipped, failed };

// The files add_file works with, kept from one file to the next so that
// their buffers are made once, not twice for every file; sum is
// sumtxt.txt's stored name, looked up once.
struct Files {
    dos::TextFile read_fp, writefp;
    std::string sum;
};

Added append(const Listed& file, Files& files) {
    dos::TextFile& read_fp = files.read_fp;
    dos::TextFile& writefp = files.writefp;
    if (!writefp.open(files.sum, "a")) {
        dos::say("Cannot open Sumtxt.txt for adding.\n");
        return Added::failed;
    }
    bool ok = writefp.write("=====" + file.shown + "===========\n");
    std::string_view buf;
    while (ok && read_fp.read_view(buf)) ok = writefp.write(buf);
    if (read_fp.failed()) {
        writefp.close();
        dos::report(read_fp.failure(dos::Failure::Step::read, dos::upper(file.real)));
        return Added::failed;
    }
    if (!writefp.close() || !ok) {
        dos::report(writefp.failure(dos::Failure::Step::write, "Sumtxt.txt"));
        return Added::failed;
    }
    return Added::done;
}

// Appends one file behind its header. Skipped when the file no longer opens.
Added add_file(const Listed& file, Files& files) {
    if (!files.read_fp.open(dos::listed_name(file.real), "r")) return Added::skipped;
    const Added added = append(file, files);
    files.read_fp.close();
    return added;
}

}  // namespace

static int work(int, char*[]) {
    // 1, 2. The list of text files, taken before sumtxt.txt is opened.
    const dos::DirLocks locks = dos::lock_directories({sumtxt});
    std::vector<Listed> listed;
    std::vector<std::string> unshown;
    if (!list_text_files(listed, unshown)) {
        dos::say("Error. No Exist GATHER.TMP as Tmp-Files for operation.. \n");
        return 1;
    }

    // 3. sumtxt.txt opens for adding; created when missing, readable by no one
    // else that one of the files it is to hold is not readable by.
    std::vector<std::string> names;
    for (const Listed& file : listed) names.push_back(file.real);
    dos::TextFile writefp;
    if (!writefp.open(sumtxt, "a", dos::text_permissions(names)) || !writefp.close()) {
        dos::say("Cannot open Sumtxt.txt for adding.\n");
        return 1;
    }

    // 4. A file whose name cannot be shown is left out, with a word; each
    // other file behind its header, the message once it is in sumtxt.txt.
    for (const std::string& name : unshown) dos::report({dos::Failure::Step::spell, name});
    Files files;
    files.sum = dos::resolve(sumtxt);
    for (const Listed& file : listed) {
        const Added added = add_file(file, files);
        if (added == Added::failed) return 1;
        if (added == Added::done) dos::say(file.shown + " Combined to Sumtxt.txt.\n");
    }

    // 5. Nothing left to remove: no listing file is made.
    return unshown.empty() ? 0 : 1;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::gather);
}
