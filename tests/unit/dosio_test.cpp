// The file layer: text-mode conversion, limited reads, case-blind names,
// DOS rename, checked writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dosio.h"
#include "harness.h"

namespace {

// The pieces of a file, read by copy; the reads by view must give the same.
std::vector<std::string> pieces_of(const std::string& path, bool whole_lines) {
    // With no limit a piece ends only at a line end or at the end of the text; with
    // dos::piece_limit a long line comes in several pieces.
    const std::size_t limit = whole_lines ? std::string::npos : dos::piece_limit;
    dos::TextFile f;
    EXPECT_TRUE(f.open(path, "r"));
    std::vector<std::string> out;
    std::string p;
    while (f.read_piece(p, limit)) out.push_back(p);
    EXPECT_FALSE(f.failed());
    EXPECT_TRUE(f.close());

    // The object just closed is opened again, so this second pass also checks that nothing of the
    // first one, such as its end of text, is left over.
    EXPECT_TRUE(f.open(path, "r"));
    std::vector<std::string> viewed;
    std::string_view v;
    while (f.read_view(v, limit)) viewed.emplace_back(v);
    EXPECT_FALSE(f.failed());
    EXPECT_TRUE(f.close());
    // Each view was copied into a string of its own before the next read, so this compares the
    // texts and the places where they were cut.
    EXPECT_EQ(viewed, out);
    return out;
}

struct ReadCase {
    std::string name;
    std::string disk;
    std::vector<std::string> pieces;  // limited reads
    std::vector<std::string> lines;   // whole-line reads
};

class TextRead : public testing::TestWithParam<ReadCase> {};

// One disk text is read under both rules, each of them by copy and by view in pieces_of, so a row
// covers four passes over the file.
TEST_P(TextRead, PiecesAndLines) {
    const ReadCase& c = GetParam();
    th::Scratch dir;
    dir.put("f.txt", c.disk);
    EXPECT_EQ(pieces_of(dir.at("f.txt"), false), c.pieces);
    EXPECT_EQ(pieces_of(dir.at("f.txt"), true), c.lines);
}

// One string fills a piece exactly, the other overflows it: 300 characters give a piece of 255 and
// one of 45 plus the line end.
const std::string a255(255, 'a');
const std::string b300(300, 'b');

// With 255 characters before it, the line end no longer fits and comes as a piece of its own; with
// 254 it fits, and the three CRs between take no room. The literal after Ctrl-Z is split because
// "e" and "f" are hex digits and would otherwise be read as part of the \x1a escape. Texts holding
// a NUL are given their length, since a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Dosio, TextRead,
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

TEST(Dosio, ReadSpansBlockBoundaries) {
    // Lines far longer than the layer's own block, and many of them.
    th::Scratch dir;
    std::string disk, expect;
    for (int i = 0; i < 50; ++i) {
        // Line lengths run from 1000 to 148049 characters, and the letter changes from line to
        // line, so a block that is lost, repeated or swapped shows in the comparison.
        const std::string line(1000 + i * 3001, static_cast<char>('a' + i % 26));
        disk += line + "\r\n";
        expect += line + "\n";
    }
    dir.put("big.txt", disk);
    std::string got;
    // Where the pieces are cut does not matter here: joined together, they must give back the text
    // without its CRs under either limit.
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
        // The full piece is put out only when a further character arrives, so a text that ends at
        // exactly limit characters leaves no empty piece behind. CRs were skipped above and cannot
        // trigger it. A moved-from string has no promised content, hence the clear(). With npos as
        // the limit the test never holds.
        if (cur.size() == limit) out.push_back(std::move(cur)), cur.clear();
        cur.push_back(c);
        if (c == '\n') out.push_back(std::move(cur)), cur.clear();
    }
    // A last line without a line end still counts as a piece; an empty text, or one of CRs alone,
    // gives none.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The seed is fixed, so every run sees the same text. Of a hundred draws about 3 give a lone CR, 7
// a CR LF, 2 a lone LF and 88 a run of 0 to 299 letters.
TEST(Dosio, ReadAndWriteMatchThePlainRuleAcrossBlocks) {
    // Line ends, lone CRs and CR LF pairs at every offset, block edges included.
    std::mt19937 rng(7);
    std::string disk;
    while (disk.size() < 400000) {
        const unsigned r = rng() % 100;
        disk += r < 3 ? "\r" : r < 10 ? "\r\n" : r < 12 ? "\n" : std::string(rng() % 300, 'a');
    }
    // Two bytes replace two, so later offsets stay put. At 65535 and 131071 the CR is the last
    // byte before a multiple of 65536 and its LF the first byte after it; at 196606 the whole pair
    // lies just before 196608.
    for (const std::size_t edge : {65535u, 131071u, 196606u}) disk.replace(edge, 2, "\r\n");
    th::Scratch dir;
    dir.put("r.txt", disk);
    EXPECT_EQ(pieces_of(dir.at("r.txt"), false), plain_pieces(disk, 255));
    EXPECT_EQ(pieces_of(dir.at("r.txt"), true), plain_pieces(disk, std::string::npos));
    // The Ctrl-Z lands at offset 200000, past the third multiple of 65536, so the text has to end
    // in the middle of a later block and what follows must not appear.
    dir.put("z.txt", disk.substr(0, 200000) + "\x1a" + disk.substr(200000));
    EXPECT_EQ(pieces_of(dir.at("z.txt"), false), plain_pieces(disk.substr(0, 200000), 255));

    // Written back piece by piece, every "\n" becomes CR LF, wherever a block ends.
    dos::TextFile out;
    ASSERT_TRUE(out.open(dir.at("w.txt"), "w"));
    std::string expect;
    // The pieces include parts of long lines without a line end, so write must add CR LF only
    // where it meets "\n", not after each call.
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
    // Reading without a limit drops each CR first, so lone ones vanish and only line ends get one
    // back: "a\rb\nc" becomes "ab\r\nc".
    std::string out;
    for (const std::string& p : plain_pieces(disk, std::string::npos))
        for (const char c : p) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Reads the whole file block-wise with room for `cap` bytes a read.
std::string read_crlf_all(const std::string& path, std::size_t cap, std::size_t skip_pieces) {
    dos::TextFile f;
    EXPECT_TRUE(f.open(path, "r"));
    std::string got;
    std::string_view v;
    // The skipped pieces are added in the same CR LF form, so the result is the whole text
    // whatever skip_pieces is. This checks that block reads take over exactly where piece reads
    // stopped.
    for (std::size_t i = 0; i < skip_pieces && f.read_view(v); ++i)
        for (const char c : v) got += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::vector<char> room(cap);
    // A return of 0 ends the loop, whether from the end of the text or from an error; failed()
    // below tells the two apart.
    while (const std::size_t n = f.read_crlf(room.data(), cap)) {
        EXPECT_LE(n, cap);
        got.append(room.data(), n);
    }
    EXPECT_FALSE(f.failed());
    EXPECT_TRUE(f.close());
    return got;
}

TEST(Dosio, BlockReadsGiveTheTextWithCrLfLineEnds) {
    // Lone CRs and LFs, CR LF pairs across every edge of a read, Ctrl-Z.
    std::mt19937 rng(11);
    std::string disk;
    while (disk.size() < 300000) {
        const unsigned r = rng() % 100;
        disk += r < 3 ? "\r" : r < 10 ? "\r\n" : r < 12 ? "\n" : std::string(rng() % 200, 'a');
    }
    // As in the test above, the CR and LF of these pairs fall on either side of a multiple of
    // 65536.
    for (const std::size_t edge : {65535u, 131071u}) disk.replace(edge, 2, "\r\n");
    th::Scratch dir;
    // The expected text comes from the plain rule, not from the layer under test. It is also
    // stored as a file, since text already in CR LF form must pass through unchanged.
    const std::string clean = crlf_text(disk);
    dir.put("r.txt", disk);
    dir.put("clean.txt", clean);
    // The CR right before Ctrl-Z belongs to no line end, so it must be dropped even though the
    // text stops there.
    dir.put("z.txt", disk.substr(0, 200000) + "\r\x1a" + disk.substr(200000));
    dir.put("lf.txt", "a\nb\n\nc");
    // A cap of 2 has room for one CR LF pair and no more; the odd caps make pairs meet the end of
    // the room, where a read must neither overrun it nor lose half a pair. The largest exceeds
    // 65536.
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
        // A run may be 0 bytes long, which must succeed and write nothing, and a cut may fall
        // between a CR and its LF, where no second CR may be added.
        const std::size_t n = std::min<std::size_t>(clean.size() - at, rng() % 150000);
        EXPECT_TRUE(out.write_crlf(std::string_view(clean).substr(at, n)));
        at += n;
    }
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.get("w.txt"), clean);
}

TEST(Dosio, WriteTurnsLineEndsIntoCrLf) {
    th::Scratch dir;
    dos::TextFile f;
    ASSERT_TRUE(f.open(dir.at("w.txt"), "w"));
    const std::string big(100000, 'x');
    // The first write ends in the middle of a line and the second goes on with it. The NUL is
    // ordinary text, kept by giving the length, and the 100000 letters exceed 65536 bytes.
    EXPECT_TRUE(f.write("a\nb"));
    EXPECT_TRUE(f.write(std::string("\0\n", 2)));
    EXPECT_TRUE(f.write(big + "\n\n"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(dir.get("w.txt"), std::string("a\r\nb\0\r\n", 7) + big + "\r\n\r\n");
}

TEST(Dosio, AppendCreatesAndAdds) {
    th::Scratch dir;
    // The first round finds no file and creates it, the second must add after the line already
    // there.
    for (int i = 0; i < 2; ++i) {
        dos::TextFile f;
        ASSERT_TRUE(f.open(dir.at("s.txt"), "a"));
        EXPECT_TRUE(f.write("line\n"));
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(dir.get("s.txt"), "line\r\nline\r\n");
}

TEST(Dosio, WriteTruncatesOldContent) {
    th::Scratch dir;
    // The old text is longer than the new one, so any of it left behind would show after "new".
    dir.put("t.txt", "a much longer old content\r\n");
    dos::TextFile f;
    ASSERT_TRUE(f.open(dir.at("t.txt"), "w"));
    EXPECT_TRUE(f.write("new\n"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(dir.get("t.txt"), "new\r\n");
}

TEST(Dosio, FullDiskIsReported) {
    // Every write to /dev/full fails with "no space left".
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    dos::TextFile f;
    ASSERT_TRUE(f.open("/dev/full", "w"));
    // The result is not checked: a text this short may be held back until the file is closed. What
    // counts is that close() reports the failure and that failed() still says so afterwards.
    f.write("some text\n");
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.failed());
}

TEST(Dosio, BadModesAndMissingFilesDoNotOpen) {
    th::Scratch dir;
    dir.mkdir("d.txt");
    dos::TextFile f;
    EXPECT_FALSE(f.open(dir.at("missing.txt"), "r"));
    EXPECT_FALSE(f.open(dir.at("d.txt"), "r"));
    EXPECT_FALSE(f.open(dir.at("x.txt"), "rw"));
    EXPECT_FALSE(f.open("", "w"));
    // None of the four opens succeeded, so writing and closing work on an object without a file,
    // and both must say false.
    EXPECT_FALSE(f.write("x"));
    EXPECT_FALSE(f.close());
}

TEST(Dosio, NamesMatchWithoutRegardToCase) {
    th::Scratch dir;
    dir.mkdir("Sub");
    dir.put("Sub/Memo.TXT", "old\r\n");
    const std::string typed = dir.at("sub/MEMO.txt");

    // Each part of the path is matched by itself: both the directory and the file come back in
    // their stored spelling.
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
    // Had the typed spelling been created as a second file, two entries would be listed here.
    EXPECT_EQ(dir.files(), (th::Files{{"Sub/Memo.TXT", "new\r\n"}}));

    // Renaming by other spellings; a new name is created as typed.
    EXPECT_TRUE(dos::rename_file(dir.at("SUB/memo.txt"), dir.at("sub/Other.txt")));
    // The directory keeps its stored name "Sub", though typed as "sub"; only the new file name is
    // taken as typed.
    EXPECT_EQ(dir.files(), (th::Files{{"Sub/Other.txt", "new\r\n"}}));
    EXPECT_TRUE(dos::remove_file(dir.at("SUB/OTHER.TXT")));
    EXPECT_TRUE(dir.files().empty());
    EXPECT_FALSE(dos::remove_file(dir.at("SUB/OTHER.TXT")));
}

TEST(Dosio, ExactSpellingWins) {
    th::Scratch dir;
    dir.put("a.txt", "lower");
    dir.put("A.TXT", "upper");
    // Where case is ignored, the second put wrote into the first file, so there are no two
    // spellings to choose between.
    if (dir.files().size() < 2) GTEST_SKIP() << "the file system ignores case: one file";
    EXPECT_EQ(dos::resolve(dir.at("A.TXT")), dir.at("A.TXT"));
    EXPECT_EQ(dos::resolve(dir.at("a.txt")), dir.at("a.txt"));
}

TEST(Dosio, OtherSpellingsFindTheStoredName) {
    th::Scratch dir;
    dir.put("12.TxT", "numbered");
    dir.mkdir("Long Directory");
    dir.put("Long Directory/Notes.Txt", "n");
    EXPECT_EQ(dos::resolve(dir.at("12.txt")), dir.at("12.TxT"));
    EXPECT_EQ(dos::resolve(dir.at("long directory/NOTES.TXT")), dir.at("Long Directory/Notes.Txt"));
    // A name without a match comes back as typed, which is what creating a new file needs; so does
    // a path whose directory is missing.
    EXPECT_EQ(dos::resolve(dir.at("13.txt")), dir.at("13.txt"));
    EXPECT_EQ(dos::resolve(dir.at("nothing/x.txt")), dir.at("nothing/x.txt"));
    // A wildcard names no file, whatever it would match.
    for (const char* pattern : {"??.txt", "*.txt", "1?.TXT", "long*/notes.txt"}) {
        // Two of the patterns would match 12.TxT, and the last has its wildcard in the directory
        // part, so each part of a path has to refuse them.
        EXPECT_EQ(dos::resolve(dir.at(pattern)), dir.at(pattern)) << pattern;
        EXPECT_FALSE(dos::exists(dir.at(pattern))) << pattern;
        dos::TextFile f;
        EXPECT_FALSE(f.open(dir.at(pattern), "r")) << pattern;
    }
}

#ifndef _WIN32  // needs a file system that tells the spellings apart
TEST(Dosio, OfSeveralSpellingsTheSmallestInByteOrder) {
    // Short names are found by trying spellings, long ones by reading the
    // directory: both choose alike.
    th::Scratch dir;
    for (const char* n : {"ab.c", "AB.c", "Ab.C", "notes.txt", "NOTES.txt", "Notes.TXT"})
        dir.put(n, n);
    // The typed spelling is not stored, so no exact match decides. Capitals sort before small
    // letters in ASCII: "AB.c" comes before "Ab.C" at the second letter, and both before "ab.c".
    EXPECT_EQ(dos::resolve(dir.at("aB.c")), dir.at("AB.c"));
    EXPECT_EQ(dos::resolve(dir.at("nOtes.txt")), dir.at("NOTES.txt"));
}
#endif

#ifdef _WIN32
TEST(Dosio, WindowsNamesKeepTheirDriveAndSeparators) {
    th::Scratch dir;
    dir.mkdir("Sub");
    dir.put("Sub/Memo.TXT", "m");
    std::string native = dir.path();  // begins with a drive, such as C:\...
    // The length is asserted first because the next line reads the second character.
    ASSERT_GE(native.size(), 3u);
    ASSERT_EQ(native[1], ':');
    EXPECT_EQ(dos::resolve(native + "\\SUB\\memo.txt"), native + "\\Sub\\Memo.TXT");
    EXPECT_EQ(dos::resolve(native + "/sub\\MEMO.TXT"), native + "/Sub\\Memo.TXT");
    // Only the existing directory takes its stored spelling; the new file's name stays as typed.
    // Each separator also stays the way it was written, even when both kinds are mixed.
    EXPECT_EQ(dos::resolve(native + "\\sub\\new.txt"), native + "\\Sub\\new.txt");
    EXPECT_TRUE(dos::same_file(native + "\\SUB\\MEMO.TXT", dir.at("Sub/Memo.TXT")));
    EXPECT_TRUE(dos::rename_file(native + "\\sub\\memo.txt", native + "\\sub\\Other.txt"));
    EXPECT_EQ(dir.files(), (th::Files{{"Sub/Other.txt", "m"}}));
}
#endif

TEST(Dosio, RenameNeverReplacesButReplaceDoes) {
    th::Scratch dir;
    dir.put("from.txt", "from");
    dir.put("TO.TXT", "to");
    EXPECT_FALSE(dos::rename_file(dir.at("from.txt"), dir.at("to.txt")));
    // Nor is a file renamed onto itself in another spelling.
    EXPECT_FALSE(dos::rename_file(dir.at("from.txt"), dir.at("FROM.TXT")));
    EXPECT_EQ(dir.files(), (th::Files{{"from.txt", "from"}, {"TO.TXT", "to"}}));
    EXPECT_TRUE(dos::replace_file(dir.at("from.txt"), dir.at("to.txt")));
    // The replaced file's stored name survives with the new text in it, and the source name is
    // gone.
    EXPECT_EQ(dir.files(), (th::Files{{"TO.TXT", "from"}}));
}

TEST(Dosio, CopyModeKeepsAPrivateFilePrivate) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files carry no permission bits";
#endif
    th::Scratch dir;
    dir.put("note.txt", "secret");
    dir.put("new.txt", "secret too");
    // Both modes are set outright, so the umask in force does not matter. The target starts out
    // readable by everyone, and the copy has to take that away.
    chmod(dir.at("note.txt").c_str(), 0600);
    chmod(dir.at("new.txt").c_str(), 0644);
    dos::copy_mode(dir.at("note.txt"), dir.at("new.txt"));
    struct stat st;
    ASSERT_EQ(stat(dir.at("new.txt").c_str(), &st), 0);
    // st_mode also holds the file type, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Dosio, LocalDateBeyond2038) {
#ifdef _WIN32
    // The hour, and near midnight the date, depend on the time zone, so it is fixed to UTC; the C
    // library picks up the changed variable through tzset.
    _putenv_s("TZ", "UTC0");
    _tzset();
#else
    setenv("TZ", "UTC0", 1);
    tzset();
#endif
    dos::LocalDate d;
    // The value is above 2147483647, the most a signed 32-bit time can hold, so it fails wherever
    // the time is narrowed. It also falls on a leap day.
    ASSERT_TRUE(dos::local_date(2214129600LL, d));  // 2040-02-29 12:00:00
    EXPECT_EQ(d.year, 2040);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    // Weekdays count from Sunday as 0, so 3 is Wednesday; months count from 1, unlike tm_mon in
    // the C library.
    EXPECT_EQ(d.weekday, 3);
    EXPECT_EQ(d.hour, 12);
}

}  // namespace
