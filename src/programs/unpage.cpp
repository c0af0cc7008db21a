// unpage: remove line and page numbering marks from a text file.
//
// The text is read block by block in CR LF form and cut into pieces here:
// each piece is judged where it begins, and the unchanged pieces between two
// marks are written in one stretch.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/naming.h"
#include "files/program.h"
#include "files/report.h"
#include "files/text_file.h"
#include "help.h"
#include "steps/backup.h"
#include "steps/replace.h"

// The most bytes read at a time.
constexpr std::size_t read_size = dos::block_size;
// The bytes from a piece's start that show where it ends: piece_limit
// characters and the CR LF of a line end.
constexpr std::size_t reach = dos::piece_limit + 1;

// The text read and not yet written, in CR LF form. Pieces from at on are
// yet to be judged; [from, at) is judged and waits to be written unchanged.
struct Window {
    std::vector<char> buf = std::vector<char>(read_size + reach);
    std::size_t n = 0, at = 0, from = 0;
};

// Writes what waits before to. A failed write shows at the close.
static void write_before(const Window& w, std::size_t to, dos::TextFile& out) {
    if (to > w.from) (void)out.write_crlf(std::string_view(w.buf.data() + w.from, to - w.from));
}

// Writes what waits, moves the pieces yet to be judged to the front and reads
// more behind them. False at the end of the text.
static bool refill(Window& w, dos::TextFile& in, dos::TextFile& out) {
    write_before(w, w.at, out);
    std::memmove(w.buf.data(), w.buf.data() + w.at, w.n - w.at);
    w.n -= w.at;
    w.at = w.from = 0;
    const std::size_t got = in.read_crlf(w.buf.data() + w.n, read_size);
    w.n += got;
    return got > 0;
}

// The piece at the window's at, which holds the rest of the text or reach
// bytes of it: up to and with its line end, or else its first piece_limit
// characters (no CR stands among them).
static std::string_view next_piece(const Window& w) {
    const char* p = w.buf.data() + w.at;
    const std::size_t look = std::min(w.n - w.at, reach);
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', look));
    return {p, lf ? static_cast<std::size_t>(lf + 1 - p) : std::min(look, dos::piece_limit)};
}

// The tests take a piece in CR LF form: before its line end, its bytes are
// its characters.

// Four characters, the fourth ":", then the line end.
static bool colon_mark(std::string_view buf) {
    return buf.size() == 6 && buf[3] == ':' && buf[5] == '\n';
}

// Its 10th character is "_" (the caller has seen "__" at its start).
static bool rule_line(std::string_view buf) {
    return buf.size() >= 10 && buf[9] == '_';
}

// The length of the prefix up to and including the first "::" whose first
// colon is among the first 40 characters; 0 when there is none. buf holds
// two characters at least.
static std::size_t prefix_length(std::string_view buf) {
    const std::size_t end = std::min<std::size_t>(40, buf.size() - 1);  // where a pair may begin
    const char* p = buf.data();
    for (std::size_t ii = 0; ii < end; ++ii) {
        const void* c = std::memchr(p + ii, ':', end - ii);
        if (c == nullptr) break;
        ii = static_cast<std::size_t>(static_cast<const char*>(c) - p);
        if (p[ii + 1] == ':') return ii + 2;
    }
    return 0;
}

// Writes the cleaned text of in to out. False when the text ends inside a
// run of colon mark lines (the run is then not written).
static bool clean(dos::TextFile& in, dos::TextFile& out) {
    Window w;
    bool more = true, run = false;
    for (;;) {
        if (more && w.n - w.at < reach) {
            more = refill(w, in, out);
            continue;
        }
        if (w.at == w.n) break;
        const std::string_view buf = next_piece(w);
        const std::size_t start = w.at;
        w.at += buf.size();
        // The bytes at the piece's front that are not written.
        std::size_t dropped = 0;
        if (colon_mark(buf)) {
            dropped = buf.size();
            run = true;
        } else {
            if (run) (void)out.write_crlf("\r\n");  // nothing waits after a colon mark
            run = false;
            if (buf.size() >= 2 && buf[0] == '_' && buf[1] == '_')
                dropped = rule_line(buf) ? buf.size() : prefix_length(buf);
        }
        if (dropped > 0) {
            write_before(w, start, out);
            w.from = start + dropped;
        }
    }
    write_before(w, w.at, out);
    return !run;
}

static int work(int argc, char* argv[]) {
    // 1. The input must open, under a name that a text can hold and the
    // screen show.
    const std::string filename = argc > 1 ? argv[1] : "";
    if (const dos::Failure f = dos::check_name(filename)) return dos::report(f);
    if (const dos::Failure f = dos::check_spelled(filename)) return dos::report(f);
    // The run owns its work file and its input's directory from the first
    // read to the replacement.
    dos::InPlace step(filename, "unpage.txt", dos::Variant::fileback);
    if (const dos::Failure f = step.lock(dos::say)) return dos::report(f);
    if (!step.open_input()) {
        // One that is there but does not open (in use) is no missing one.
        if (!step.in().absent()) return dos::report(step.in().unread(filename));
        dos::say("No file exists " + (argc > 1 ? dos::shown(filename) : std::string("(null)")));
        if (argc > 1) dos::explain(step.in().unread(filename));
        return 1;
    }
    if (const dos::Failure f = step.refused({step.work()})) return dos::report(f);

    // 2. Owned by this run: it goes on every way out but those that keep it.
    if (!step.create_work()) return dos::report(step.out().unmade(step.work()));

    // 3. Every piece is judged as a line.
    if (!clean(step.in(), step.out()) && !step.in().failed()) {
        // The input ends inside a run: nothing is replaced, the work file
        // stays.
        step.out().close();
        step.keep();
        return 1;
    }

    // 4. A result that is not whole never replaces the input.
    if (const dos::Failure f = step.close_copy()) return dos::report(f);

    // 5. What the backup step leaves of the work file stays.
    const dos::Backup backup = step.replace();
    dos::say(dos::message(backup));
    return backup.status == dos::Backup::Status::replaced ? 0 : 1;
}

int main(int argc, char* argv[]) {
    return dos::run_program(argc, argv, work, help::unpage);
}
