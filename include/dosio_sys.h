// What the file layer asks of the platform: one implementation per platform
// (lib/dosio_posix.cpp, lib/dosio_win32.cpp). Only the layer includes this.
#ifndef TESSARET_DOSIO_SYS_H
#define TESSARET_DOSIO_SYS_H

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace dos::sys {

enum class Mode { read, write, append };

// Opens a file (name matched case-blind) for binary I/O; -1 on failure. A
// directory does not open for reading.
int open_file(const std::string& name, Mode mode);
// Each retries an interrupted call; a negative result is an error, in errno.
long read(int fd, char* p, std::size_t n);
long write(int fd, const char* p, std::size_t n);
int close(int fd);
int fsync(int fd);

bool is_separator(char c);
// The length of the part of name that names no directory entry: the root
// separators and, on Windows, a drive ("C:") or a server and share.
std::size_t root_length(const std::string& name);
// True when name, as given, is the stored name: then it needs no lookup.
bool stored_as_given(const std::string& name);
// The spelling under which dir (ending in a separator, or empty for the
// current directory) holds part, matched case-blind; false when none.
// known_missing: dir + part is known not to exist as given.
bool find_stored(const std::string& dir, const std::string& part, bool known_missing,
                 std::string& found);

// The program's arguments where the system gives them otherwise than argv:
// on Windows those of the wide command line, each in UTF-8 (std::bad_alloc
// when the system has no memory to split it). False where argv holds them as
// they are.
bool command_line(std::vector<std::string>& args);
// The bytes that show name (see dos::shown); false when some character of it
// has none in the system's code page.
bool show_name(std::string_view name, std::string& shown);
// A text argument (see dos::text_argument) in the system's code page.
std::string text_argument(std::string_view arg);

// The local time of t; false when the system cannot give it.
bool local_time(std::time_t t, std::tm& tm);
// Makes standard output pass every byte unchanged (no "\n" to CR LF).
void binary_stdout();
// Opens descriptors 0 to 2 on the null device where they are closed, and
// makes a write to a broken pipe fail instead of ending the program.
void open_standard_streams();

}  // namespace dos::sys

#endif
