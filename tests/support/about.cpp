/*
 * Builds the help and version text a program must print and wraps it in cases that expect exit
 * status 0 and unchanged files. The text comes from the help files and LICENSE in the source tree,
 * read when a case is built, so edits there need no change here.
 */
#include "about.h"

#include "version.h"

namespace th {

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again. from must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The copyright line of LICENSE.
std::string copyright() {
    const std::string licence = read_file(TESSARET_SOURCE_DIR "/LICENSE");
    const std::size_t at = licence.find("\nCopyright ");
    if (at == std::string::npos) return "(LICENSE has no copyright line)";
    // If the line is the last and has no line end, the length comes out larger than the rest, and
    // substr stops at the end.
    return licence.substr(at + 1, licence.find('\n', at + 1) - at - 1);
}

}  // namespace

std::string help_text(const std::string& program) {
    const std::string dir = TESSARET_SOURCE_DIR "/data/help/";
    return read_file(dir + program + ".txt") +
           replaced(read_file(dir + "options.txt"), "@NAME@", program);
}

std::string version_line(const std::string& program) {
    return program + " (tessaret) " TESSARET_VERSION "\n" + copyright() +
           "\nLicense MIT: the MIT License <https://opensource.org/licenses/MIT>.\n";
}

Case about_case(const std::string& name, const std::string& program, const std::string& arg,
                const Files& files) {
    // Anything but "--version" expects the help, which is how "/?" gets it.
    const std::string out = arg == "--version" ? version_line(program) : help_text(program);
    return {name, program, {arg}, files, out, 0, files};
}

Case help_case(const std::string& name, const std::string& program, const Files& files) {
    return about_case(name + "_help", program, "--help", files);
}

Case version_case(const std::string& name, const std::string& program, const Files& files) {
    return about_case(name + "_version", program, "--version", files);
}

Case slash_question_case(const Case& ordinary) {
    // The programs under a wrapper are the Windows build.
    if (!wrapped()) return ordinary;
    return about_case(ordinary.name, ordinary.program, "/?", ordinary.before);
}

}  // namespace th
