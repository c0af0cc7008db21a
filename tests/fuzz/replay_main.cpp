// Runs a fuzz target over files and directories of saved inputs (the
// regression cases and the seed corpus) without libFuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz.h"

namespace {

// The bytes of a saved input; false when it does not read.
bool read_file(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
    return !in.bad() && in.is_open();
}

}  // namespace

int main(int argc, char* argv[]) {
    // Every input is read before the first run: a target may change the
    // working directory, which relative names depend on.
    std::vector<std::pair<std::string, std::string>> inputs;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (::stat(argv[i], &st) != 0) continue;  // no cases of this kind yet
        std::vector<std::string> files;
        if (S_ISDIR(st.st_mode)) {
            DIR* d = ::opendir(argv[i]);
            if (d == nullptr) return 1;
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') files.push_back(std::string(argv[i]) + "/" + e->d_name);
            ::closedir(d);
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(argv[i]);
        }
        for (const std::string& f : files) {
            std::string bytes;
            if (!read_file(f, bytes)) {
                std::fprintf(stderr, "%s: cannot read\n", f.c_str());
                return 1;
            }
            inputs.emplace_back(f, bytes);
        }
    }
    for (const auto& [name, bytes] : inputs) {
        std::fprintf(stderr, "%s\n", name.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
