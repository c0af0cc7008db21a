// Runs a fuzz target over files and directories of saved inputs (the
// regression cases and the seed corpus) without libFuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz.h"

namespace {

void replay_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char* argv[]) {
    long count = 0;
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
            std::fprintf(stderr, "%s\n", f.c_str());
            replay_file(f);
            ++count;
        }
    }
    std::printf("%ld inputs replayed\n", count);
    return 0;
}
