// Runs a program under the fault injection library (tests/fault/inject.cpp)
// and reads back the trace of its counted calls.
#ifndef TESSARET_TESTS_FAULT_FAULT_H
#define TESSARET_TESTS_FAULT_FAULT_H

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

#ifndef TESSARET_FAULT_LIB
#define TESSARET_FAULT_LIB ""
#endif

namespace fault {

// Does s hold part?
inline bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Is name one of names?
inline bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Empty when faults can be injected here, else the reason why not.
inline std::string unavailable() {
    if (th::wrapped()) return "the programs run under an emulator: no LD_PRELOAD";
    const std::string lib = TESSARET_FAULT_LIB;
    if (lib.empty()) return "fault injection is built on Linux only";
    if (::access(lib.c_str(), R_OK) != 0) return "no fault injection library at " + lib;
    return "";
}

inline bool program_built(const std::string& program) {
    return ::access(th::program_path(program).c_str(), X_OK) == 0;
}

// A file system of its own at a directory (made if missing), from the
// object's making to its end; why() empty when it was mounted. type: tmpfs,
// or ramfs for one that keeps no access lists.
class SecondFileSystem {
public:
    explicit SecondFileSystem(const std::string& at, const char* type = "tmpfs") : at_(at) {
        ::mkdir(at.c_str(), 0755);
        if (::mount("tessaret", at.c_str(), type, MS_NOSUID | MS_NODEV, "size=64m,mode=0755") != 0)
            why_ = std::string("no file system can be mounted here: ") + std::strerror(errno);
    }
    SecondFileSystem(const SecondFileSystem&) = delete;
    SecondFileSystem& operator=(const SecondFileSystem&) = delete;
    ~SecondFileSystem() {
        if (why_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }
    const std::string& why() const { return why_; }

private:
    std::string at_, why_;
};

// Empty when the tests can mount a file system of their own, else why not.
inline const std::string& cannot_mount() {
    static const std::string why = [] {
        th::Scratch dir;
        return SecondFileSystem(dir.at("fs")).why();
    }();
    return why;
}

// The fields of a trace line, split at its tabs.
inline std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return f;
        start = tab + 1;
    }
}

// One counted call (number > 0) or a call on a stream that did not open
// (number 0, note "stray").
struct Call {
    long number = 0;
    std::string call, a, b;
    long result = 0;
    std::string note;
};

inline std::vector<Call> read_trace(const std::string& path) {
    std::vector<Call> calls;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = tab_fields(line);
        if (f.size() != 6) continue;
        Call c;
        c.number = f[0] == "-" ? 0 : std::atol(f[0].c_str());
        c.call = f[1];
        c.a = f[2];
        c.b = f[3];
        c.result = std::atol(f[4].c_str());
        c.note = f[5];
        calls.push_back(c);
    }
    return calls;
}

// How to disturb a run: mode "once", "from" or "kill" at call `at` (0: none),
// failing with `err`; `env` holds further settings (TESSARET_FAULT_...=...).
struct Injection {
    long at = 0;
    std::string mode = "once";
    std::string err = "EIO";
    std::vector<std::string> env = {};
};

struct Outcome {
    th::Result result;
    std::vector<Call> calls;
    th::Files files;
    long counted() const {
        long n = 0;
        for (const Call& c : calls)
            if (c.number > n) n = c.number;
        return n;
    }
    bool reached(long at) const {
        for (const Call& c : calls)
            if (c.number == at) return true;
        return false;
    }
};

inline Outcome run(const th::Scratch& dir, const std::string& program,
                   const std::vector<std::string>& args, const Injection& injection) {
    th::Scratch io;
    const std::string trace = io.at("trace");
    std::vector<std::string> env = {
        std::string("LD_PRELOAD=") + TESSARET_FAULT_LIB,
        "TESSARET_FAULT_TRACE=" + trace,
        "TESSARET_FAULT_AT=" + std::to_string(injection.at),
        "TESSARET_FAULT_MODE=" + injection.mode,
        "TESSARET_FAULT_ERRNO=" + injection.err,
        // A sanitizer build wants its runtime first; ours comes before it.
        "ASAN_OPTIONS=verify_asan_link_order=0",
    };
    env.insert(env.end(), injection.env.begin(), injection.env.end());
    Outcome o;
    o.result = th::run(dir, program, args, env);
    o.calls = read_trace(trace);
    o.files = dir.files();
    return o;
}

// Puts the files in dir, their directories made first.
inline void put_all_in_dirs(const th::Scratch& dir, const th::Files& files) {
    for (const auto& [name, bytes] : files)
        for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
            if (!dir.has(name.substr(0, at))) dir.mkdir(name.substr(0, at));
    dir.put_all(files);
}

// Does text match pattern, where "*" in pattern stands for any run of
// characters?
inline bool matches(const std::string& pattern, const std::string& text) {
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) return pattern == text;
    if (text.compare(0, star, pattern, 0, star) != 0) return false;
    const std::string rest = pattern.substr(star + 1);
    for (std::size_t at = star; at <= text.size(); ++at)
        if (matches(rest, text.substr(at))) return true;
    return false;
}

// The number of the first call that a clean run of program on the files
// before makes as `call` ("open NAME MODE", "write NAME ", "rename FROM TO",
// as the trace shows it; "*" stands for any run of characters, as in a
// hidden name's process number: "write .tessaret-*-1.tmp "); with " #N"
// behind it, or with nth, of the Nth such call (a file made without a name
// is written as its directory and "/(unnamed)", "write ./(unnamed) #2"). The
// files before have their directories made first. 0 when it makes none.
inline long first_call(const th::Files& before, const std::string& program,
                       const std::vector<std::string>& args, const std::string& call,
                       long nth = 1) {
    std::string wanted = call;
    const std::size_t mark = call.rfind(" #");
    if (mark != std::string::npos && mark + 2 < call.size() &&
        call.find_first_not_of("0123456789", mark + 2) == std::string::npos) {
        nth = std::atol(call.c_str() + mark + 2);
        wanted = call.substr(0, mark + 1);
    }
    th::Scratch clean;
    put_all_in_dirs(clean, before);
    for (const Call& c : fault::run(clean, program, args, Injection{}).calls)
        if (c.number > 0 && matches(wanted, c.call + " " + c.a + " " + c.b) && --nth == 0)
            return c.number;
    return 0;
}

}  // namespace fault

#endif
