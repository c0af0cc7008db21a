// The runs that show what a program is: --help and --version as the only
// argument, for the program-run tables.
#ifndef TESSARET_TESTS_SUPPORT_ABOUT_H
#define TESSARET_TESTS_SUPPORT_ABOUT_H

#include <string>

#include "harness.h"

namespace th {

// What program shows for --help: its text in data/help/, with the lines on the
// options that every program shares.
std::string help_text(const std::string& program);
// What program shows for --version: its name, the suite and its version,
// LICENSE's copyright line and the licence.
std::string version_line(const std::string& program);

// program run with arg alone ("--help", "--version", "/?"): it shows its
// help or version, exits 0 and leaves every file of files as it was.
Case about_case(const std::string& name, const std::string& program, const std::string& arg,
                const Files& files);
// --help and --version as cases named NAME_help and NAME_version.
Case help_case(const std::string& name, const std::string& program, const Files& files);
Case version_case(const std::string& name, const std::string& program, const Files& files);

// A run with "/?" alone: on Windows the help, elsewhere an ordinary argument
// with the outcome of ordinary.
Case slash_question_case(const Case& ordinary);

}  // namespace th

#endif
