// The file layer: text-mode conversion, limited reads, case-blind names,
// DOS rename, checked writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "files/clock.h"
#include "files/dir_lock.h"
#include "files/files.h"
#include "files/naming.h"
#include "files/new_file.h"
#include "files/place.h"
#include "files/report.h"
#include "files/text_file.h"
#include "harness.h"
#include "names.h"
#include "platform/sys.h"

namespace {

// Text in CR LF form as text mode holds it in memory: every CR LF an LF.
std::string lf_form(std::string_view crlf) {
    std::string out;
    for (std::size_t i = 0; i < crlf.size(); ++i)
        if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) out += crlf[i];
    return out;
}

// The pieces of a file (at most piece_limit characters each), or its whole
// lines, as text mode reads them.
std::vector<std::string> pieces_of(const std::string& path, bool whole_lines) {
    dos::TextFile f;
    EXPECT_TRUE(f.open(path, "r"));
    std::vector<std::string> out;
    if (whole_lines) {
        std::string text;
        char room[4096];
        while (const std::size_t n = f.read_crlf(room, sizeof room)) text.append(room, n);
        text = lf_form(text);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t nl = text.find('\n', at);
            const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
            out.push_back(text.substr(at, end - at));
            at = end;
        }
    } else {
        dos::Pieces pieces(f);
        std::string_view v;
        while (pieces.next(v)) out.push_back(lf_form(v));
    }
    EXPECT_FALSE(f.failed());
    EXPECT_TRUE(f.close());
    return out;
}

// The current directory unheld: names of any parts.
dos::Place by_name(const dos::Folder& here, const std::string& name) {
    return {&here, dos::resolve(name), name};
}

// Renames from to to by any spellings, failing where to exists in any
// spelling, as DOS does.
bool rename_file(const std::string& from, const std::string& to) {
    const dos::Folder here;
    return !dos::exists(to) && dos::move(by_name(here, from), by_name(here, to), false);
}

bool create_work(dos::TextFile& f, const std::string& path) {
    const dos::Folder here;
    return f.create_work(by_name(here, path));
}

struct ReadCase {
    std::string name;
    std::string disk;
    std::vector<std::string> pieces;  // limited reads
    std::vector<std::string> lines;   // whole-line reads
};

class TextRead : public testing::TestWithParam<ReadCase> {};

TEST_P(TextRead, PiecesAndLines) {
    const ReadCase& c = GetParam();
    th::Scratch dir;
    dir.put("f.txt", c.disk);
    EXPECT_EQ(pieces_of(dir.at("f.txt"), false), c.pieces);
    EXPECT_EQ(pieces_of(dir.at("f.txt"), true), c.lines);
}

const std::string a255(255, 'a');
const std::string b300(300, 'b');

INSTANTIATE_TEST_SUITE_P(
    FileLayer, TextRead,
    testing::Values(ReadCase{"empty", "", {}, {}},
                    ReadCase{"crlf_dropped", "ab\r\ncd\r\n", {"ab\n", "cd\n"}, {"ab\n", "cd\n"}},
                    ReadCase{"every_cr_dropped", "a\rb\r\r\nc", {"ab\n", "c"}, {"ab\n", "c"}},
                    ReadCase{"only_cr", "\r\r\r", {}, {}},
                    ReadCase{"ctrl_z_ends",
                             "ab\r\ncd\x1a"
                             "ef\r\n",
                             {"ab\n", "cd"},
                             {"ab\n", "cd"}},
                    ReadCase{"only_ctrl_z", "\x1a\x1a", {}, {}},
                    ReadCase{"nul_carried",
                             std::string("a\0b\r\n\0", 6),
                             {std::string("a\0b\n", 4), std::string(1, '\0')},
                             {std::string("a\0b\n", 4), std::string(1, '\0')}},
                    ReadCase{
                        "exactly_255_then_line_end", a255 + "\r\n", {a255, "\n"}, {a255 + "\n"}},
                    ReadCase{"long_line_in_pieces",
                             b300 + "\r\nx",
                             {b300.substr(0, 255), b300.substr(255) + "\n", "x"},
                             {b300 + "\n", "x"}},
                    ReadCase{"cr_does_not_count_toward_limit",
                             std::string(254, 'c') + "\r\r\r\nz",
                             {std::string(254, 'c') + "\n", "z"},
                             {std::string(254, 'c') + "\n", "z"}}),
    [](const auto& i) { return i.param.name; });

TEST(FileLayer, ReadSpansBlockBoundaries) {
    // Lines far longer than the layer's own block, and many of them.
    th::Scratch dir;
    std::string disk, expect;
    for (int i = 0; i < 50; ++i) {
        const std::string line(1000 + i * 3001, static_cast<char>('a' + i % 26));
        disk += line + "\r\n";
        expect += line + "\n";
    }
    dir.put("big.txt", disk);
    std::string got;
    for (const std::string& l : pieces_of(dir.at("big.txt"), true)) got += l;
    EXPECT_EQ(got, expect);
    got.clear();
    for (const std::string& p : pieces_of(dir.at("big.txt"), false)) {
        EXPECT_LE(p.size(), 255u);
        got += p;
    }
    EXPECT_EQ(got, expect);
}

// The read rule done the plain way: every CR dropped, the first Ctrl-Z ends
// the text, a piece ends after a line end or at limit characters.
std::vector<std::string> plain_pieces(const std::string& disk, std::size_t limit) {
    std::vector<std::string> out;
    std::string cur;
    for (const char c : disk) {
        if (c == '\x1a') break;
        if (c == '\r') continue;
        if (cur.size() == limit) out.push_back(std::move(cur)), cur.clear();
        cur.push_back(c);
        if (c == '\n') out.push_back(std::move(cur)), cur.clear();
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

TEST(FileLayer, ReadAndWriteMatchThePlainRuleAcrossBlocks) {
    // Line ends, lone CRs and CR LF pairs at every offset, block edges included.
    std::mt19937 rng(7);
    std::string disk;
    while (disk.size() < 400000) {
        const unsigned r = rng() % 100;
        disk += r < 3 ? "\r" : r < 10 ? "\r\n" : r < 12 ? "\n" : std::string(rng() % 300, 'a');
    }
    for (const std::size_t edge : {65535u, 131071u, 196606u}) disk.replace(edge, 2, "\r\n");
    th::Scratch dir;
    dir.put("r.txt", disk);
    EXPECT_EQ(pieces_of(dir.at("r.txt"), false), plain_pieces(disk, 255));
    EXPECT_EQ(pieces_of(dir.at("r.txt"), true), plain_pieces(disk, std::string::npos));
    dir.put("z.txt", disk.substr(0, 200000) + "\x1a" + disk.substr(200000));
    EXPECT_EQ(pieces_of(dir.at("z.txt"), false), plain_pieces(disk.substr(0, 200000), 255));

    // Written back piece by piece, every "\n" becomes CR LF, wherever a block ends.
    dos::TextFile out;
    ASSERT_TRUE(out.open(dir.at("w.txt"), "w"));
    std::string expect;
    for (const std::string& p : plain_pieces(disk, 255)) {
        EXPECT_TRUE(out.write(p));
        for (const char c : p) expect += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.get("w.txt"), expect);

    // A line end whose CR fills the layer's block, or comes just before or after.
    for (const std::size_t n : {65534u, 65535u, 65536u}) {
        ASSERT_TRUE(out.open(dir.at("e.txt"), "w"));
        EXPECT_TRUE(out.write(std::string(n, 'x') + "\ny\n"));
        EXPECT_TRUE(out.close());
        EXPECT_EQ(dir.get("e.txt"), std::string(n, 'x') + "\r\ny\r\n") << n;
    }
}

// What block-wise reads must give: the text as text mode reads it, each
// line end written CR LF.
std::string crlf_text(const std::string& disk) {
    std::string out;
    for (const std::string& p : plain_pieces(disk, std::string::npos))
        for (const char c : p) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Reads the whole file block-wise with room for `cap` bytes a read; with
// skip_pieces, that many pieces first and then the rest as it is copied.
std::string read_crlf_all(const std::string& path, std::size_t cap, std::size_t skip_pieces) {
    dos::TextFile f;
    EXPECT_TRUE(f.open(path, "r"));
    std::string got;
    if (skip_pieces > 0) {
        dos::Pieces pieces(f);
        std::string_view v;
        for (std::size_t i = 0; i < skip_pieces && pieces.next(v); ++i) got.append(v);
        th::Scratch out;
        dos::TextFile rest;
        EXPECT_TRUE(rest.open(out.at("rest.txt"), "w"));
        EXPECT_TRUE(pieces.copy_rest(rest));
        EXPECT_TRUE(rest.close());
        got += out.get("rest.txt");
    } else {
        std::vector<char> room(cap);
        while (const std::size_t n = f.read_crlf(room.data(), cap)) {
            EXPECT_LE(n, cap);
            got.append(room.data(), n);
        }
    }
    EXPECT_FALSE(f.failed());
    EXPECT_TRUE(f.close());
    return got;
}

TEST(FileLayer, BlockReadsGiveTheTextWithCrLfLineEnds) {
    // Lone CRs and LFs, CR LF pairs across every edge of a read, Ctrl-Z.
    std::mt19937 rng(11);
    std::string disk;
    while (disk.size() < 300000) {
        const unsigned r = rng() % 100;
        disk += r < 3 ? "\r" : r < 10 ? "\r\n" : r < 12 ? "\n" : std::string(rng() % 200, 'a');
    }
    for (const std::size_t edge : {65535u, 131071u}) disk.replace(edge, 2, "\r\n");
    th::Scratch dir;
    const std::string clean = crlf_text(disk);
    dir.put("r.txt", disk);
    dir.put("clean.txt", clean);
    dir.put("z.txt", disk.substr(0, 200000) + "\r\x1a" + disk.substr(200000));
    dir.put("lf.txt", "a\nb\n\nc");
    for (const std::size_t cap : {2u, 3u, 7u, 255u, 65536u, 100000u}) {
        EXPECT_EQ(read_crlf_all(dir.at("r.txt"), cap, 0), clean) << cap;
        EXPECT_EQ(read_crlf_all(dir.at("clean.txt"), cap, 0), clean) << cap;
        EXPECT_EQ(read_crlf_all(dir.at("z.txt"), cap, 0), crlf_text(disk.substr(0, 200000))) << cap;
        EXPECT_EQ(read_crlf_all(dir.at("lf.txt"), cap, 0), "a\r\nb\r\n\r\nc") << cap;
        // After some piece reads, the rest of the text.
        EXPECT_EQ(read_crlf_all(dir.at("r.txt"), cap, 5), clean) << cap;
    }

    // Written back as it is, in runs of any length.
    dos::TextFile out;
    ASSERT_TRUE(out.open(dir.at("w.txt"), "w"));
    for (std::size_t at = 0; at < clean.size();) {
        const std::size_t n = std::min<std::size_t>(clean.size() - at, rng() % 150000);
        EXPECT_TRUE(out.write_crlf(std::string_view(clean).substr(at, n)));
        at += n;
    }
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.get("w.txt"), clean);
}

TEST(FileLayer, WriteTurnsLineEndsIntoCrLf) {
    th::Scratch dir;
    dos::TextFile f;
    ASSERT_TRUE(f.open(dir.at("w.txt"), "w"));
    const std::string big(100000, 'x');
    EXPECT_TRUE(f.write("a\nb"));
    EXPECT_TRUE(f.write(std::string("\0\n", 2)));
    EXPECT_TRUE(f.write(big + "\n\n"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(dir.get("w.txt"), std::string("a\r\nb\0\r\n", 7) + big + "\r\n\r\n");
}

TEST(FileLayer, AppendCreatesAndAdds) {
    th::Scratch dir;
    for (int i = 0; i < 2; ++i) {
        dos::TextFile f;
        ASSERT_TRUE(f.open(dir.at("s.txt"), "a"));
        EXPECT_TRUE(f.write("line\n"));
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(dir.get("s.txt"), "line\r\nline\r\n");
}

TEST(FileLayer, WriteTruncatesOldContent) {
    th::Scratch dir;
    dir.put("t.txt", "a much longer old content\r\n");
    dos::TextFile f;
    ASSERT_TRUE(f.open(dir.at("t.txt"), "w"));
    EXPECT_TRUE(f.write("new\n"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(dir.get("t.txt"), "new\r\n");
}

#ifndef _WIN32
// While it lives, no file of this process may grow beyond limit bytes: a
// write past it fails (EFBIG), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &before_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit r = before_;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit before_{};
};
#endif

TEST(FileLayer, FullDiskIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit to play a full disk with";
#else
    th::Scratch dir;
    dos::TextFile f;
    ASSERT_TRUE(f.open(dir.at("full.txt"), "w"));
    const FileSizeLimit limit(1000);
    f.write(std::string(100000, 'x'));
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.error(), EFBIG);
#endif
}

TEST(FileLayer, BadModesAndMissingFilesDoNotOpen) {
    th::Scratch dir;
    dir.mkdir("d.txt");
    dos::TextFile f;
    EXPECT_FALSE(f.open(dir.at("missing.txt"), "r"));
    EXPECT_FALSE(f.open(dir.at("d.txt"), "r"));
    EXPECT_FALSE(f.open(dir.at("x.txt"), "rw"));
    EXPECT_FALSE(f.open("", "w"));
    EXPECT_FALSE(f.write("x"));
    EXPECT_FALSE(f.close());
}

TEST(FileLayer, NamesMatchWithoutRegardToCase) {
    th::Scratch dir;
    dir.mkdir("Sub");
    dir.put("Sub/Memo.TXT", "old\r\n");
    const std::string typed = dir.at("sub/MEMO.txt");

    EXPECT_EQ(dos::resolve(typed), dir.at("Sub/Memo.TXT"));
    EXPECT_TRUE(dos::exists(typed));
    EXPECT_TRUE(dos::same_file(typed, dir.at("Sub/Memo.TXT")));

    // Opening for writing by another spelling writes the one file.
    {
        dos::TextFile f;
        ASSERT_TRUE(f.open(typed, "w"));
        f.write("new\n");
        ASSERT_TRUE(f.close());
    }
    EXPECT_EQ(dir.files(), (th::Files{{"Sub/Memo.TXT", "new\r\n"}}));

    // Renaming by other spellings; a new name is created as typed.
    EXPECT_TRUE(rename_file(dir.at("SUB/memo.txt"), dir.at("sub/Other.txt")));
    EXPECT_EQ(dir.files(), (th::Files{{"Sub/Other.txt", "new\r\n"}}));
    EXPECT_TRUE(dos::remove_file(dir.at("SUB/OTHER.TXT")));
    EXPECT_TRUE(dir.files().empty());
    EXPECT_FALSE(dos::remove_file(dir.at("SUB/OTHER.TXT")));
}

TEST(FileLayer, ExactSpellingWins) {
    th::Scratch dir;
    dir.put("a.txt", "lower");
    dir.put("A.TXT", "upper");
    if (dir.files().size() < 2) GTEST_SKIP() << "the file system ignores case: one file";
    EXPECT_EQ(dos::resolve(dir.at("A.TXT")), dir.at("A.TXT"));
    EXPECT_EQ(dos::resolve(dir.at("a.txt")), dir.at("a.txt"));
}

TEST(FileLayer, OtherSpellingsFindTheStoredName) {
    th::Scratch dir;
    dir.put("12.TxT", "numbered");
    dir.mkdir("Long Directory");
    dir.put("Long Directory/Notes.Txt", "n");
    EXPECT_EQ(dos::resolve(dir.at("12.txt")), dir.at("12.TxT"));
    EXPECT_EQ(dos::resolve(dir.at("long directory/NOTES.TXT")), dir.at("Long Directory/Notes.Txt"));
    EXPECT_EQ(dos::resolve(dir.at("13.txt")), dir.at("13.txt"));
    EXPECT_EQ(dos::resolve(dir.at("nothing/x.txt")), dir.at("nothing/x.txt"));
    // A wildcard names no file, whatever it would match.
    for (const char* pattern : {"??.txt", "*.txt", "1?.TXT", "long*/notes.txt"}) {
        EXPECT_EQ(dos::resolve(dir.at(pattern)), dir.at(pattern)) << pattern;
        EXPECT_FALSE(dos::exists(dir.at(pattern))) << pattern;
        dos::TextFile f;
        EXPECT_FALSE(f.open(dir.at(pattern), "r")) << pattern;
    }
}

#ifndef _WIN32  // needs a file system that tells the spellings apart
TEST(FileLayer, OfSeveralSpellingsTheSmallestInByteOrder) {
    // Short names are found by trying spellings, long ones by reading the
    // directory: both choose alike.
    th::Scratch dir;
    for (const char* n : {"ab.c", "AB.c", "Ab.C", "notes.txt", "NOTES.txt", "Notes.TXT"})
        dir.put(n, n);
    EXPECT_EQ(dos::resolve(dir.at("aB.c")), dir.at("AB.c"));
    EXPECT_EQ(dos::resolve(dir.at("nOtes.txt")), dir.at("NOTES.txt"));
}

// A listing kept true as the run makes and removes entries gives each name
// the spelling a new listing would: of case twins the smallest one left.
TEST(FileLayer, ListingKeptTrueAsEntriesComeAndGo) {
    th::Scratch dir;
    for (const char* n : {"b.txt", "B.txt", "b.TXT", "c.txt"}) dir.put(n, n);
    dos::Folder kept;
    ASSERT_TRUE(kept.open(dir.path() + "/"));
    ASSERT_NE(kept.listing(), nullptr);
    const struct {
        bool made;
        const char* name;
    } steps[] = {{false, "B.txt"}, {true, "A.TXT"},  {false, "b.TXT"}, {true, "a.txt"},
                 {false, "b.txt"}, {false, "A.TXT"}, {true, "B.TXT"},  {false, "c.txt"}};
    for (const auto& step : steps) {
        if (step.made) {
            dir.put(step.name, step.name);
            kept.made(step.name);
        } else {
            ASSERT_EQ(std::remove(dir.at(step.name).c_str()), 0) << step.name;
            kept.gone(step.name);
        }
        dos::Folder fresh;
        ASSERT_TRUE(fresh.open(dir.path() + "/"));
        ASSERT_NE(fresh.listing(), nullptr);
        for (const char* n : {"a.txt", "A.txt", "b.txt", "B.TXT", "c.TXT"}) {
            EXPECT_EQ(kept.listing()->stored(n), fresh.listing()->stored(n))
                << n << ", after " << (step.made ? "making " : "removing ") << step.name;
            EXPECT_EQ(kept.absent(n), fresh.absent(n)) << n << ", after " << step.name;
        }
    }
}
#endif

// One listing gives every name the spelling resolve would give it, names in
// Shift-JIS and UTF-8 included; a directory that cannot be listed still
// resolves each name.
TEST(FileLayer, SpellingsFromOneListingAsResolveFindsThem) {
    th::Scratch dir;
    std::vector<std::string> stored = {"3.TXT",     "3.Txt",     "4.txt",
                                       "Notes.TXT", "NOTES.txt", names::di.utf8 + "b.TXT"};
    std::vector<std::string> asked = {"3.txt",
                                      "3.TXT",
                                      "3.Txt",
                                      "4.TXT",
                                      "4.txt",
                                      "5.txt",
                                      "notes.txt",
                                      "NOTES.txt",
                                      names::di.utf8 + "B.txt",
                                      names::a.utf8 + "b.txt",
                                      "Nothing.txt"};
#ifndef _WIN32  // Windows holds names in UTF-16: none is Shift-JIS there
    // The second byte of a double-byte character is no letter.
    stored.push_back(names::di.sjis + "b.TXT");
    for (const names::Name& n : {names::di, names::a}) asked.push_back(n.sjis + "B.txt");
#endif
    for (const std::string& n : stored) dir.put(n, n);
    // Listed once, and asked name by name: the spellings resolve finds.
    dos::Folder listed, asking;
    ASSERT_TRUE(listed.open(dir.path() + "/"));
    ASSERT_TRUE(asking.open(dir.path() + "/"));
    ASSERT_NE(listed.listing(), nullptr);
    for (const std::string& n : asked) {
        EXPECT_EQ(dir.at(listed.listing()->stored(n)), dos::resolve(dir.at(n))) << n;
        EXPECT_EQ(dir.at(asking.stored(n)), dos::resolve(dir.at(n))) << n;
    }
    dos::Folder missing;
    EXPECT_FALSE(missing.open(dir.at("missing/")));
}

// A name the listing holds absent is one that reaches no file, in any letter
// case or through another file's short alias: the run may take it unlooked.
// Of names in plain ASCII the listing knows which are taken; of others it
// may only hold a free name taken.
TEST(FileLayer, AbsentFromTheListingReachesNoFile) {
    th::Scratch dir;
    for (const char* n : {"3.TXT", "LongFileName.txt", "a.b"}) dir.put(n, n);
    std::vector<std::string> ascii = {
        "3.TXT", "3.txt", "4.txt", "a.B", "A.b", "a.b.", "a.b ", "longfilename.TXT", "b.a"};
#ifdef _WIN32
    const std::string alias = th::short_name(dir.at("LongFileName.txt"));
    if (!alias.empty()) ascii.push_back(alias);
#endif
    dos::Folder folder;
    ASSERT_TRUE(folder.open(dir.path() + "/"));
    ASSERT_NE(folder.listing(), nullptr);
    for (const std::string& n : ascii) {
        const dos::Place place = dos::place_in(folder, dir.at(n));
        EXPECT_EQ(folder.absent(place.base), !dos::look(place, false).exists) << n;
    }
    const dos::Place other = dos::place_in(folder, dir.at(names::di.utf8 + "b.TXT"));
    EXPECT_TRUE(!folder.absent(other.base) || !dos::look(other, false).exists);
}

#ifdef _WIN32
TEST(FileLayer, WindowsNamesKeepTheirDriveAndSeparators) {
    th::Scratch dir;
    dir.mkdir("Sub");
    dir.put("Sub/Memo.TXT", "m");
    std::string native = dir.path();  // begins with a drive, such as C:\...
    ASSERT_GE(native.size(), 3u);
    ASSERT_EQ(native[1], ':');
    EXPECT_EQ(dos::resolve(native + "\\SUB\\memo.txt"), native + "\\Sub\\Memo.TXT");
    EXPECT_EQ(dos::resolve(native + "/sub\\MEMO.TXT"), native + "/Sub\\Memo.TXT");
    EXPECT_EQ(dos::resolve(native + "\\sub\\new.txt"), native + "\\Sub\\new.txt");
    EXPECT_TRUE(dos::same_file(native + "\\SUB\\MEMO.TXT", dir.at("Sub/Memo.TXT")));
    EXPECT_TRUE(rename_file(native + "\\sub\\memo.txt", native + "\\sub\\Other.txt"));
    EXPECT_EQ(dir.files(), (th::Files{{"Sub/Other.txt", "m"}}));
}

// A device's name is no file's, in any directory and with any extension:
// nothing opens it (a device may never answer), makes it, moves or removes it.
TEST(FileLayer, DeviceNamesAreNoFiles) {
    th::Scratch dir;
    dir.put("memo.txt", "text\r\n");
    for (const std::string device :
         {"nul", "NUL.TXT", "aux", "con.txt", "COM1", "lpt1.x", "memo/../aux.bak", "\\\\.\\nul"}) {
        const std::string name = device[0] == '\\' ? device : dir.at(device);
        dos::TextFile f;
        EXPECT_FALSE(f.open(name, "r")) << device;
        EXPECT_FALSE(f.open(name, "w")) << device;
        EXPECT_FALSE(f.open(name, "a")) << device;
        EXPECT_FALSE(create_work(f, name)) << device;
        EXPECT_FALSE(dos::look(by_name(dos::Folder(), name), true).regular) << device;
        EXPECT_FALSE(dos::replace_file(dir.at("memo.txt"), name)) << device;
        EXPECT_FALSE(dos::remove_file(name)) << device;
    }
    EXPECT_EQ(dir.files(), (th::Files{{"memo.txt", "text\r\n"}}));
}

// A read-only file is not replaced by a file moved onto it; in the backup
// step an older backup gives way all the same (see the backup tests).
TEST(FileLayer, ReplaceLeavesAReadOnlyFile) {
    th::Scratch dir;
    dir.put("from.txt", "from");
    dir.put("output.txt", "kept");
    const std::wstring kept = std::filesystem::u8path(dir.at("output.txt")).wstring();
    ASSERT_NE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_FALSE(dos::replace_file(dir.at("from.txt"), dir.at("OUTPUT.TXT")));
    EXPECT_NE(GetFileAttributesW(kept.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(dir.files(), (th::Files{{"from.txt", "from"}, {"output.txt", "kept"}}));
}

// "w" on Windows empties the file at the exact name in place, never
// removing it first; a read-only file is refused and kept; a file of two
// names is made new, its text staying under the other.
TEST(FileLayer, WritingEmptiesTheFileInPlace) {
    th::Scratch dir;
    dir.put("memo.txt", "old text");
    dir.put("kept.txt", "read-only");
    dir.put("linked.txt", "shared");
    const auto wide = [&](const std::string& rel) {
        return std::filesystem::u8path(dir.at(rel)).wstring();
    };
    ASSERT_NE(CreateHardLinkW(wide("other.txt").c_str(), wide("linked.txt").c_str(), nullptr), 0);
    ASSERT_NE(SetFileAttributesW(wide("kept.txt").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    dos::TextFile probe;
    ASSERT_TRUE(probe.open(dir.at("memo.txt"), "r"));
    const dos::FileId before = probe.id();
    probe.close();
    for (const char* name : {"MEMO.TXT", "linked.txt", "new.txt"}) {
        dos::TextFile f;
        ASSERT_TRUE(f.open(dir.at(name), "w")) << name;
        if (std::string(name) == "MEMO.TXT") {
            EXPECT_EQ(f.id(), before) << "the same file, emptied";
        }
        EXPECT_TRUE(f.write("new\n"));
        EXPECT_TRUE(f.close());
    }
    dos::TextFile f;
    EXPECT_FALSE(f.open(dir.at("kept.txt"), "w"));
    SetFileAttributesW(wide("kept.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(dir.files(), (th::Files{{"memo.txt", "new\r\n"},
                                      {"kept.txt", "read-only"},
                                      {"linked.txt", "new\r\n"},
                                      {"other.txt", "shared"},
                                      {"new.txt", "new\r\n"}}));
}

// A short name denotes its file: the walk gives the long name, and a file
// written through it is that file, with no file of the alias's name made.
TEST(FileLayer, ShortNamesStandForTheirLongNames) {
    th::Scratch dir;
    dir.mkdir("Long Directory");
    dir.put("Long Directory/memorandum.txt", "old\r\n");
    const std::string alias = th::short_name(dir.at("Long Directory/memorandum.txt"));
    const std::string dir_alias = th::short_name(dir.at("Long Directory"));
    if (alias.empty() || dir_alias.empty()) GTEST_SKIP() << "the file system makes no short names";
    const std::string typed = dir.at(dir_alias + "/" + alias);
    EXPECT_EQ(dos::resolve(typed), dir.at("Long Directory/memorandum.txt"));
    EXPECT_EQ(dos::long_name(typed), dir.at("Long Directory/memorandum.txt"));
    // Only an alias is replaced: other spellings stay as given.
    EXPECT_EQ(dos::long_name(dir.at("long directory/MEMORANDUM.TXT")),
              dir.at("long directory/MEMORANDUM.TXT"));
    EXPECT_EQ(dos::long_name(dir.at(dir_alias + "/new.txt")), dir.at("Long Directory/new.txt"));
    EXPECT_TRUE(dos::same_file(typed, dir.at("Long Directory/memorandum.txt")));
    dos::TextFile f;
    ASSERT_TRUE(f.open(typed, "w"));
    EXPECT_TRUE(f.write("new\n"));
    EXPECT_TRUE(f.close());
    ASSERT_TRUE(rename_file(typed, dir.at(dir_alias + "/renamed.txt")));
    EXPECT_EQ(dir.files(), (th::Files{{"Long Directory/renamed.txt", "new\r\n"}}));
}

// A name the run chose answers only to a file of that very name: where only
// another file's short name matches it, in any case, it is that file's, by
// the system's lookup and by a listing alike.
TEST(FileLayer, ChosenNamesMatchNoOtherFilesShortName) {
    th::Scratch dir;
    dir.put("LongFileName.bak", "older");
    dir.put("memo.txt", "m");
    const std::string alias = th::short_name(dir.at("LongFileName.bak"));
    if (alias.empty()) GTEST_SKIP() << "the file system makes no short names";
    std::string lower = alias;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    dos::Folder listed;
    ASSERT_TRUE(listed.open(dir.path() + "/"));
    for (const std::string& chosen : {alias, lower}) {
        const dos::Failure f = dos::check_own_name(dir.at(chosen));
        EXPECT_EQ(f.step, dos::Failure::Step::alias) << chosen;
        EXPECT_EQ(f.file, dir.at(chosen));
        EXPECT_EQ(f.work, dir.at("LongFileName.bak"));
        const dos::Failure g = dos::check_own_listed(listed, chosen);
        EXPECT_EQ(g.step, dos::Failure::Step::alias) << chosen;
        EXPECT_EQ(g.work, dir.path() + "/LongFileName.bak");
        const dos::Failure h = dos::check_own(dos::place_in(listed, dir.at(chosen)));
        EXPECT_EQ(h.step, dos::Failure::Step::alias) << chosen;
        EXPECT_EQ(dos::message({dos::Failure::Step::alias, chosen, 0, "LongFileName.bak"}),
                  "Cannot use " + chosen +
                      ": it is the short name of another file, "
                      "LongFileName.bak.\n");
    }
    // The file's own name, in any case, another file's and no file's are free.
    for (const std::string own : {"LongFileName.bak", "LONGFILENAME.BAK", "memo.txt", "new.txt"}) {
        EXPECT_FALSE(dos::check_own_name(dir.at(own))) << own;
        EXPECT_FALSE(dos::check_own_listed(listed, own)) << own;
        EXPECT_FALSE(dos::check_own(dos::place_in(listed, dir.at(own)))) << own;
    }
    // Of several names, the first that fails.
    const dos::Failure first = dos::check_own_names({dir.at("memo.txt"), dir.at(alias)});
    EXPECT_EQ(first.file, dir.at(alias));
}

// A file another process holds open without sharing it is there: its open
// fails, and says that it is no missing file.
TEST(FileLayer, FileInUseIsNotAbsent) {
    th::Scratch dir;
    dir.put("memo.txt", "text\r\n");
    const std::wstring name = std::filesystem::u8path(dir.at("memo.txt")).wstring();
    const HANDLE held =
        CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    dos::TextFile f;
    EXPECT_FALSE(f.open(dir.at("memo.txt"), "r"));
    EXPECT_FALSE(f.absent()) << "error " << f.unread("").error;
    EXPECT_EQ(dos::message(f.unopened("memo.txt")), "Cannot read memo.txt.\n");
    CloseHandle(held);
    EXPECT_FALSE(f.open(dir.at("nothere.txt"), "r"));
    EXPECT_TRUE(f.absent());
}

// "a" refuses a read-only file, as Windows itself does (wine as root would
// open it) and as "w" does; the file keeps its text.
TEST(FileLayer, AppendRefusesAReadOnlyFile) {
    th::Scratch dir;
    dir.put("sumtxt.txt", "earlier\r\n");
    const std::wstring name = std::filesystem::u8path(dir.at("sumtxt.txt")).wstring();
    ASSERT_NE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    dos::TextFile f;
    EXPECT_FALSE(f.open(dir.at("sumtxt.txt"), "a"));
    EXPECT_FALSE(f.absent());
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(f.open(dir.at("sumtxt.txt"), "a"));
    EXPECT_TRUE(f.write("more\n"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(dir.files(), (th::Files{{"sumtxt.txt", "earlier\r\nmore\r\n"}}));
}

// The directory lock is a mutex named after the directory; an object of
// another kind under that name leaves no lock to take: the run is refused,
// never let through unlocked.
TEST(FileLayer, LockNameHeldByAnotherObjectRefusesTheRun) {
    th::Scratch dir;
    const std::wstring wdir = std::filesystem::u8path(dir.path()).wstring();
    const HANDLE d = CreateFileW(wdir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_NE(GetFileInformationByHandle(d, &info), 0);
    CloseHandle(d);
    const std::wstring lock =
        L"Local\\tessaret-dir-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
        std::to_wstring((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                        info.nFileIndexLow);
    {
        dos::DirLocks locks;
        EXPECT_FALSE(dos::lock_directories({dir.at("memo.txt")}, locks, dos::say))
            << "free, it is taken";
    }
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, lock.c_str());
    ASSERT_NE(event, nullptr);
    dos::DirLocks locks;
    const dos::Failure f = dos::lock_directories({dir.at("memo.txt")}, locks, dos::say);
    CloseHandle(event);
    EXPECT_EQ(f.step, dos::Failure::Step::lock_blocked);
    EXPECT_EQ(dos::message(f), "Cannot lock the directory " + dos::shown(dir.path() + "/") +
                                   ": something else holds the name of its lock; nothing "
                                   "changed.\n");
}
#endif

// ---- names beyond ASCII ----

using names::a;
using names::di;
using names::half_a;
using names::tesuto;

struct FoldCase {
    std::string name;
    std::string a, b;
    bool equal;
};

TEST(Names, FoldingLeavesDoubleByteCharactersAlone) {
    const FoldCase cases[] = {
        {"ascii", "memo.txt", "MEMO.TXT", true},
        {"ascii_differs", "memo.txt", "MEMO.TXU", false},
        {"lengths_differ", "memo.txt", "MEMO.TXT ", false},
        // Second bytes in both letter ranges, 41-5A and 61-7A.
        {"second_byte_41_or_61", a.sjis + ".bak", di.sjis + ".bak", false},
        {"second_byte_5a_or_7a", "\x83\x5a", "\x83\x7a", false},
        {"second_bytes_61_to_7a", tesuto.sjis + ".txt", "\x83\x45\x83\x58\x83\x47.TXT", false},
        {"rest_of_the_name_folds", tesuto.sjis + ".txt", tesuto.sjis + ".TXT", true},
        {"letter_after_a_pair", a.sjis + "a", a.sjis + "A", true},
        {"lead_81",
         "\x81"
         "a",
         "\x81"
         "A",
         false},
        {"lead_9f",
         "\x9f"
         "a",
         "\x9f"
         "A",
         false},
        {"lead_e0",
         "\xe0"
         "a",
         "\xe0"
         "A",
         false},
        {"lead_fc",
         "\xfc"
         "a",
         "\xfc"
         "A",
         false},
        {"lead_at_the_end", "a\x83", "A\x83", true},
        // Bytes that lead nothing: a letter after them folds.
        {"not_a_lead_80",
         "\x80"
         "a",
         "\x80"
         "A",
         true},
        {"not_a_lead_a0",
         "\xa0"
         "a",
         "\xa0"
         "A",
         true},
        {"not_a_lead_fd",
         "\xfd"
         "a",
         "\xfd"
         "A",
         true},
        {"half_width_a1",
         "\xa1"
         "a",
         "\xa1"
         "A",
         true},
        {"half_width_b1", half_a.sjis + "a.txt", half_a.sjis + "A.TXT", true},
        {"half_width_df",
         "\xdf"
         "a",
         "\xdf"
         "A",
         true},
        // UTF-8: every ASCII letter folds, also after bytes that would lead in
        // Shift-JIS (84 of C3 84, 83 86 of E3 83 86); nothing beyond ASCII does.
        {"utf8_after_c3_84", u8"Äpfel.txt", u8"ÄPFEL.TXT", true},
        {"utf8_japanese", tesuto.utf8 + "st.txt", tesuto.utf8 + "ST.TXT", true},
        {"utf8_only_ascii", u8"äpfel", u8"Äpfel", false},
        {"mixed", "MEMO" + tesuto.sjis + half_a.sjis + "a.txt",
         "memo" + tesuto.sjis + half_a.sjis + "A.TXT", true},
    };
    for (const FoldCase& c : cases) {
        EXPECT_EQ(dos::equal_fold(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(dos::equal_fold(c.b, c.a), c.equal) << c.name;
    }
}

TEST(Names, CapitalsLeaveDoubleByteCharactersAlone) {
    const std::pair<std::string, std::string> cases[] = {
        {"memo.txt", "MEMO.TXT"},
        {tesuto.sjis + ".txt", tesuto.sjis + ".TXT"},
        {di.sjis + ".bak", di.sjis + ".BAK"},
        {"\x83"
         "a"
         "a",
         "\x83"
         "a"
         "A"},
        {half_a.sjis + "a.txt", half_a.sjis + "A.TXT"},
        {u8"äpfel.txt", u8"äPFEL.TXT"},
        {tesuto.utf8 + "st", tesuto.utf8 + "ST"},
    };
    for (const auto& [name, capitals] : cases)
        EXPECT_EQ(th::show(dos::upper(name)), th::show(capitals)) << th::show(name);
}

struct LookupCase {
    std::string name;
    std::string stored, typed;
    bool found;
};

void check_lookup(const LookupCase& c) {
    th::Scratch dir;
    dir.put(c.stored, "text");
    const std::string typed = dir.at(c.typed);
    EXPECT_EQ(th::show(dos::resolve(typed)), th::show(dir.at(c.found ? c.stored : c.typed)))
        << c.name;
    EXPECT_EQ(dos::exists(typed), c.found) << c.name;
    dos::TextFile f;
    EXPECT_EQ(f.open(typed, "r"), c.found) << c.name;
}

// Names of few letters are found by trying their spellings, of many by
// reading the directory: both alike.
TEST(Names, LookupOfUtf8Names) {
    const LookupCase cases[] = {
        {"other_case", a.utf8 + ".bak", a.utf8 + ".BAK", true},
        {"other_character", a.utf8 + ".bak", di.utf8 + ".bak", false},
        {"few_letters_after_c3_84", u8"Äp.c", u8"ÄP.C", true},
        {"many_letters_after_c3_84", u8"Äpfel.txt", u8"ÄPFEL.TXT", true},
    };
    for (const LookupCase& c : cases) check_lookup(c);
}

#ifndef _WIN32  // Windows names are UTF-16: no Shift-JIS bytes reach its file system
TEST(Names, LookupOfShiftJisNames) {
    const LookupCase cases[] = {
        {"other_case", a.sjis + ".bak", a.sjis + ".BAK", true},
        {"few_letters_other_character", a.sjis + ".bak", di.sjis + ".bak", false},
        {"many_letters_other_character", a.sjis + "memo.bak", di.sjis + "MEMO.BAK", false},
        {"second_bytes_in_capitals", tesuto.sjis + ".txt", "\x83\x45\x83\x58\x83\x47.TXT", false},
        {"few_letters", tesuto.sjis + ".txt", tesuto.sjis + ".TXT", true},
        {"many_letters", tesuto.sjis + "memo.txt", tesuto.sjis + "MEMO.TXT", true},
        {"half_width", half_a.sjis + "a.txt", half_a.sjis + "A.TXT", true},
    };
    for (const LookupCase& c : cases) check_lookup(c);
}
#endif

// Names that no code page of the system spells (Hangul), and second bytes
// that are separators in Shift-JIS, reach the file system whole.
TEST(Names, EveryCallTakesTheWholeName) {
    th::Scratch dir;
    const std::string first = names::hyo.utf8 + names::so.utf8 + u8"한.txt";
    const std::string second = names::po.utf8 + u8"한.txt";
    dos::TextFile f;
    ASSERT_TRUE(f.open(dir.at(first), "w"));
    EXPECT_TRUE(f.write("x\n"));
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(dos::exists(dir.at(first)));
    EXPECT_TRUE(dos::look(by_name(dos::Folder(), dir.at(first)), true).regular);
    std::vector<dos::DirEntry> entries;
    dos::Folder folder;
    ASSERT_TRUE(folder.open(dir.path()));
    ASSERT_TRUE(dos::list(folder, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(th::show(entries[0].name), th::show(first));
    EXPECT_TRUE(rename_file(dir.at(first), dir.at(second)));
    EXPECT_TRUE(dos::same_file(dir.at(second), dir.at(second)));
    EXPECT_EQ(dir.files(), (th::Files{{second, "x\r\n"}}));
    ASSERT_TRUE(f.open(dir.at(second), "a"));
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(dos::remove_file(dir.at(second)));
    EXPECT_TRUE(dir.files().empty());
}

unsigned code_page() {
#ifdef _WIN32
    return GetACP();
#else
    return 0;  // names are shown as they are
#endif
}

struct ShowCase {
    std::string name;
    unsigned code_page;        // where the row applies
    std::string given, shown;  // shown empty: not checked
    bool spelled;
};

TEST(Names, ShownInTheCodePageWithoutBestFit) {
    const std::string refused = ": the system's code page cannot spell its name.\n";
    const ShowCase cases[] = {
        {"as_they_are_sjis", 0, tesuto.sjis + ".txt", tesuto.sjis + ".txt", true},
        {"as_they_are_utf8", 0, tesuto.utf8 + ".txt", tesuto.utf8 + ".txt", true},
        {"as_they_are_no_characters", 0, "\xff\xfe", "\xff\xfe", true},
        {"932_katakana", 932, tesuto.utf8 + ".txt", tesuto.sjis + ".txt", true},
        {"932_second_byte_5c", 932, names::hyo.utf8 + names::so.utf8, "\x95\x5c\x83\x5c", true},
        {"932_half_width", 932, half_a.utf8 + "a", half_a.sjis + "a", true},
        {"932_latin", 932, u8"é.txt", "?.txt", false},
        {"932_hangul", 932, u8"한.txt", "?.txt", false},
        {"932_wave_dash", 932, u8"\u301c.txt", "", false},  // fits FF5E's bytes at best
        {"1252_latin", 1252, u8"é.txt", "\xe9.txt", true},
        {"1252_katakana", 1252, tesuto.utf8 + ".txt", "???.txt", false},
        {"1252_fullwidth", 1252, u8"ａ.txt", "?.txt", false},  // not "a.txt"
        // One "?" for a character beyond the Basic Multilingual Plane, which
        // UTF-16 holds in two units.
        {"932_beyond_the_bmp", 932, u8"a\U0001F600b.txt", "a?b.txt", false},
        {"1252_beyond_the_bmp", 1252, u8"\U00020BB7\u00e9.txt", "?\xe9.txt", false},
    };
    bool any = false;
    for (const ShowCase& c : cases) {
        if (c.code_page != code_page()) continue;
        any = true;
        if (!c.shown.empty()) {
            EXPECT_EQ(th::show(dos::shown(c.given)), th::show(c.shown)) << c.name;
        }
        EXPECT_EQ(dos::spelled(c.given), c.spelled) << c.name;
        const dos::Failure f = dos::check_spelled(c.given);
        EXPECT_EQ(static_cast<bool>(f), !c.spelled) << c.name;
        if (f && !c.shown.empty()) {
            EXPECT_EQ(dos::message(f), "Cannot use " + c.shown + refused) << c.name;
        }
    }
    // ASCII is shown as it is everywhere, in messages too.
    EXPECT_EQ(dos::shown("Memo 1.TXT"), "Memo 1.TXT");
    EXPECT_EQ(dos::message({dos::Failure::Step::create, "Memo.TXT"}), "Cannot create Memo.TXT.\n");
    if (!any) GTEST_SKIP() << "no names beyond ASCII for code page " << code_page();
}

unsigned batch_code_page() {
#ifdef _WIN32
    return GetOEMCP();
#else
    return 0;
#endif
}

// The command interpreter reads a batch file in the OEM code page, which on a
// Western system is not the one names are shown in.
TEST(Names, InBatchFilesAsTheInterpreterReadsThem) {
    const ShowCase cases[] = {
        {"as_they_are_sjis", 0, tesuto.sjis + ".txt", tesuto.sjis + ".txt", true},
        {"as_they_are_utf8", 0, tesuto.utf8 + ".txt", tesuto.utf8 + ".txt", true},
        {"932_katakana", 932, tesuto.utf8 + ".txt", tesuto.sjis + ".txt", true},
        {"932_latin", 932, u8"é.txt", "?.txt", false},
        {"437_latin", 437, u8"é.txt", "\x82.txt", true},  // E9 in code page 1252
        {"437_euro", 437, u8"€.txt", "?.txt", false},     // 80 in code page 1252
        {"437_katakana", 437, tesuto.utf8 + ".txt", "???.txt", false},
        {"850_latin", 850, u8"é.txt", "\x82.txt", true},
        {"850_euro", 850, u8"€.txt", "?.txt", false},
        {"437_beyond_the_bmp", 437, u8"\U0001F600.txt", "?.txt", false},
        {"850_beyond_the_bmp", 850, u8"\U0001F600.txt", "?.txt", false},
    };
    bool any = false;
    for (const ShowCase& c : cases) {
        if (c.code_page != batch_code_page()) continue;
        any = true;
        std::string bytes;
        EXPECT_EQ(dos::batch_name(c.given, bytes), c.spelled) << c.name;
        EXPECT_EQ(th::show(bytes), th::show(c.shown)) << c.name;
    }
    std::string ascii;
    EXPECT_TRUE(dos::batch_name("Memo 1.TXT", ascii));
    EXPECT_EQ(ascii, "Memo 1.TXT");
    if (!any) GTEST_SKIP() << "no names beyond ASCII for code page " << batch_code_page();
}

TEST(Names, KeywordsInTheCodePage) {
    const unsigned cp = code_page();
    EXPECT_EQ(dos::text_argument("ALPHA"), "ALPHA");
    if (cp == 0) {
        EXPECT_EQ(dos::text_argument(names::kanji.sjis.c_str()), names::kanji.sjis);
    } else if (cp == 932) {
        EXPECT_EQ(th::show(dos::text_argument(names::kanji.utf8.c_str())),
                  th::show(names::kanji.sjis));
    } else if (cp == 1252) {
        EXPECT_EQ(th::show(dos::text_argument(u8"é")), th::show("\xe9"));
    }
    // Never another keyword at best fit: refused as names are.
    struct KeywordCase {
        unsigned code_page;  // where the row applies
        std::string given, text;
        bool spelled;
    };
    const KeywordCase cases[] = {
        {0, names::kanji.sjis, names::kanji.sjis, true},
        {0, u8"caf\u0113", u8"caf\u0113", true},
        {932, names::kanji.utf8, names::kanji.sjis, true},
        {932, u8"café", "caf?", false},
        {1252, u8"アイ", "??", false},
        {1252, u8"caf\u0113", "caf?", false},  // ē, "e" at best fit
        {1252, u8"\uff21", "?", false},        // Ａ, "A" at best fit
    };
    for (const KeywordCase& c : cases) {
        if (c.code_page != cp) continue;
        EXPECT_EQ(th::show(dos::text_argument(c.given.c_str())), th::show(c.text)) << c.given;
        const dos::Failure f = dos::check_text(c.given.c_str());
        EXPECT_EQ(static_cast<bool>(f), !c.spelled) << c.given;
        if (f) {
            EXPECT_EQ(dos::message(f), "Cannot use the keyword " + c.text +
                                           ": the system's code page cannot spell it.\n");
        }
    }
    EXPECT_FALSE(dos::check_text(""));
}

TEST(FileLayer, RenameNeverReplacesButReplaceDoes) {
    th::Scratch dir;
    dir.put("from.txt", "from");
    dir.put("TO.TXT", "to");
    EXPECT_FALSE(rename_file(dir.at("from.txt"), dir.at("to.txt")));
    // Nor is a file renamed onto itself in another spelling.
    EXPECT_FALSE(rename_file(dir.at("from.txt"), dir.at("FROM.TXT")));
    EXPECT_EQ(dir.files(), (th::Files{{"from.txt", "from"}, {"TO.TXT", "to"}}));
    EXPECT_TRUE(dos::replace_file(dir.at("from.txt"), dir.at("to.txt")));
    EXPECT_EQ(dir.files(), (th::Files{{"TO.TXT", "from"}}));
}

#ifndef _WIN32
dos::FileId id_of(const std::string& path) {
    dos::TextFile f;
    f.open(path, "r");
    return f.id();
}

// What "w", "a" and a work file do with what stands at their name.
TEST(FileLayer, NewFilesAreMadeNewAndNeverThroughALink) {
    th::Scratch dir;
    dir.mkdir("outside");
    dir.put("outside/secret.txt", "secret");
    const std::string secret = dir.at("outside/secret.txt");
    const auto written = [](const std::string& path, const char* mode) {
        dos::TextFile f;
        return f.open(path, mode) && f.write("text\n") && f.close();
    };
    const auto worked = [](const std::string& path) {
        dos::TextFile f;
        return create_work(f, path) && f.write("text\n") && f.close();
    };
    // A link at the name, to a file or to nothing: "w" and "a" refuse it and
    // leave it; a work file takes its place.
    for (const std::string& target : {secret, dir.at("outside/none.txt")}) {
        const std::string link = dir.at("link.txt");
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        EXPECT_FALSE(written(link, "w"));
        EXPECT_FALSE(written(link, "a"));
        EXPECT_TRUE(th::entry_of(link).link);
        EXPECT_TRUE(worked(link));
        EXPECT_TRUE(S_ISREG(th::entry_of(link).type));
        EXPECT_EQ(dir.get("link.txt"), "text\r\n");
        EXPECT_EQ(dir.get("outside/secret.txt"), "secret");
        EXPECT_FALSE(dir.has("outside/none.txt"));
        unlink(link.c_str());
    }
    // A named pipe: refused without waiting by "r", "w" and "a"; a work file
    // takes its place.
    const std::string fifo = dir.at("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dos::TextFile f;
    EXPECT_FALSE(f.open(fifo, "r"));
    EXPECT_FALSE(written(fifo, "w"));
    EXPECT_FALSE(written(fifo, "a"));
    EXPECT_TRUE(S_ISFIFO(th::entry_of(fifo).type));
    EXPECT_TRUE(worked(fifo));
    EXPECT_TRUE(S_ISREG(th::entry_of(fifo).type));
    // A device is no text file either; a directory stays whatever asks.
    if (access("/dev/null", R_OK) == 0) {
        EXPECT_FALSE(f.open("/dev/null", "r"));
    }
    dir.mkdir("d.txt");
    EXPECT_FALSE(written(dir.at("d.txt"), "w"));
    EXPECT_FALSE(worked(dir.at("d.txt")));
}

// A whole file takes its name where the name is free or holds a regular
// file; a link, a pipe or a directory there is refused and left as it was.
TEST(FileLayer, PlacedFileTakesOnlyAFreeOrRegularName) {
    th::Scratch dir;
    dir.mkdir("outside");
    dir.put("outside/secret.txt", "secret");
    const std::string secret = dir.at("outside/secret.txt");
    struct Case {
        const char* kind;
        bool takes;
        mode_t left;  // the type left at the name when refused
    };
    for (const Case c : {Case{"none", true, 0}, Case{"file", true, 0}, Case{"link", false, S_IFLNK},
                         Case{"pipe", false, S_IFIFO}, Case{"dir", false, S_IFDIR}}) {
        SCOPED_TRACE(c.kind);
        const std::string kind = c.kind, to = dir.at(kind + ".txt");
        if (kind == "file") dir.put(kind + ".txt", "old");
        if (kind == "link") {
            ASSERT_EQ(symlink(secret.c_str(), to.c_str()), 0);
        }
        if (kind == "pipe") {
            ASSERT_EQ(mkfifo(to.c_str(), 0600), 0);
        }
        if (kind == "dir") dir.mkdir(kind + ".txt");
        dir.put("whole.tmp", "whole");
        const dos::Folder here;
        EXPECT_EQ(dos::place_file(by_name(here, dir.at("whole.tmp")), by_name(here, to)), c.takes);
        EXPECT_EQ(dir.has("whole.tmp"), !c.takes);
        struct stat st {};
        ASSERT_EQ(lstat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.takes ? S_IFREG : c.left);
        if (c.takes) {
            EXPECT_EQ(dir.get(kind + ".txt"), "whole");
        } else {
            ASSERT_EQ(unlink(dir.at("whole.tmp").c_str()), 0);
        }
    }
    EXPECT_EQ(dir.get("outside/secret.txt"), "secret");
}

TEST(FileLayer, NewFilesHoldNoMorePermissionThanAsked) {
    th::Scratch dir;
    const mode_t mask = umask(022);
    dir.put("old.txt", "old");
    chmod(dir.at("old.txt").c_str(), 0666);
    {
        dos::TextFile f;
        ASSERT_TRUE(f.open(dir.at("old.txt"), "w", 0640));  // a new file, not the old one
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(th::entry_of(dir.at("old.txt")).mode & 0777, 0640u);
    {
        dos::TextFile f;
        ASSERT_TRUE(create_work(f, dir.at("work.txt")));
        EXPECT_EQ(th::entry_of(dir.at("work.txt")).mode & 0777, 0600u)
            << "private from its first byte";
        EXPECT_TRUE(f.close());
    }
    chmod(dir.at("old.txt").c_str(), 0751);
    EXPECT_EQ(dos::text_permissions(id_of(dir.at("OLD.TXT"))), 0640u) << "read and write bits only";
    umask(mask);
}
#endif

TEST(FileLayer, LocalDateBeyond2038) {
#ifdef _WIN32
    _putenv_s("TZ", "UTC0");
    _tzset();
#else
    setenv("TZ", "UTC0", 1);
    tzset();
#endif
    dos::LocalDate d;
    ASSERT_TRUE(dos::local_date(2214129600LL, d));  // 2040-02-29 12:00:00
    EXPECT_EQ(d.year, 2040);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(d.weekday, 3);
    EXPECT_EQ(d.hour, 12);
}

// A new file, as the backup step makes its copy from another file system:
// readable by its owner alone; without a name where the system can make such
// a file, so that a run killed meanwhile leaves nothing; and the name it
// takes is never one that is there already.
TEST(FileLayer, NewFileTakesOnlyAFreeName) {
    th::Scratch dir;
    dir.put("src.txt", "the text\r\n");
    dir.put("taken.txt", "theirs\r\n");
    dos::Folder folder;
    ASSERT_TRUE(folder.open(dir.path() + "/"));
    dos::NewFile copy;
    ASSERT_TRUE(copy.make(folder));
    ASSERT_TRUE(copy.copy_from(dos::place_in(folder, "src.txt")));
#ifdef _WIN32
    EXPECT_FALSE(copy.name().empty()) << "Windows has no file without a name";
#endif
    if (copy.name().empty()) {
        EXPECT_EQ(dir.files().size(), 2u) << "the unnamed copy shows a name";
    }
    EXPECT_FALSE(copy.place(dos::place_in(folder, "taken.txt")));
    EXPECT_EQ(dir.get("taken.txt"), "theirs\r\n");
    ASSERT_TRUE(copy.place(dos::place_in(folder, "new.txt")));
    EXPECT_TRUE(copy.drop());  // placed: nothing left to remove
    EXPECT_EQ(dir.files(), (th::Files{{"src.txt", "the text\r\n"},
                                      {"taken.txt", "theirs\r\n"},
                                      {"new.txt", "the text\r\n"}}));
#ifndef _WIN32
    EXPECT_EQ(th::entry_of(dir.at("new.txt")).mode & 0777, 0600u);
#endif

    // A file dropped before it took a name leaves nothing.
    ASSERT_TRUE(copy.make(folder));
    ASSERT_TRUE(copy.copy_from(dos::place_in(folder, "src.txt")));
    EXPECT_TRUE(copy.drop());
    EXPECT_EQ(dir.files().size(), 3u);
}

// Every name a named new file may take is another's: there is then no named
// file, and each of those files keeps its text.
TEST(FileLayer, NamedNewFileNeverTakesAnothersName) {
    th::Scratch dir;
    const unsigned long pid = dos::process_id();
    for (int n = 0; n < 100; ++n) dir.put(dos::hidden_name(pid, n), "theirs");
    dos::Folder folder;
    ASSERT_TRUE(folder.open(dir.path() + "/"));
    dos::NewFile copy;
    const bool made = copy.make(folder);
    EXPECT_TRUE(copy.name().empty()) << copy.name();
#ifdef _WIN32
    EXPECT_FALSE(made) << "only an unnamed file can be made";
#else
    (void)made;
#endif
    EXPECT_TRUE(copy.drop());
    for (int n = 0; n < 100; ++n) EXPECT_EQ(dir.get(dos::hidden_name(pid, n)), "theirs");
}

// What tells a later run that a named copy's maker is gone: no process of
// its number runs. This run's own number, and numbers that name no single
// process (0, and on Linux those kill takes for a group), count as alive.
TEST(FileLayer, ProcessAliveTellsARunThatIsGone) {
#ifdef _WIN32
    EXPECT_TRUE(dos::process_alive(GetCurrentProcessId()));
    EXPECT_FALSE(dos::process_alive(4294967293ul)) << "no process has an odd number";
#else
    EXPECT_TRUE(dos::process_alive(static_cast<unsigned long>(getpid())));
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(dos::process_alive(static_cast<unsigned long>(child)));
    EXPECT_TRUE(dos::process_alive(0));
    EXPECT_TRUE(dos::process_alive(4294967295ul));
#endif
}

}  // namespace
