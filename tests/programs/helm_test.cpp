// helmja and helmen: every byte of the launcher batch files and the order
// form, the argument rule, the differences between the two builds.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "about.h"
#include "fault/fault.h"
#include "harness.h"

namespace {

// One expected line: its length in bytes as written (Shift-JIS), and its text
// in UTF-8.
struct Line {
    // Counted apart from the text and without the line end, so a lone "REM" is 3. HelmContent
    // holds both the converted text and the written line against it, which tells a slip in a table
    // from a slip in a program.
    std::size_t bytes;
    // Held in UTF-8 and turned into Shift-JIS by sjis_pattern only when compared, so its size() is
    // not the written length once it holds anything beyond ASCII.
    std::string text;
};
using Lines = std::vector<Line>;

// ---------------------------------------------------------------------------
// Shift-JIS from its code layout, independent of any converter: ASCII as is,
// half-width katakana in one byte, kana and full-width letters and digits by
// their rows, and the few punctuation marks the texts use. Kanji have no
// such layout: they alone are looked up in the C library's code page 932.

std::string two(unsigned code) {
    // High byte first, as a double-byte character stands in the file: 0x8140 becomes the bytes 81
    // 40.
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
}

std::string kanji(char32_t cp) {
    const iconv_t cd = iconv_open("CP932", "UTF-32LE");
    // iconv_open reports failure with the value -1 cast to iconv_t, not with a null pointer.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no code page 932 converter";
        return "??";
    }
    // The bytes are laid out low first by hand to fit UTF-32LE whatever the host's byte order:
    // U+65B0 becomes B0 65 00 00. The top byte can be a fixed 0 because sjis_of passes nothing
    // above U+9FFF.
    char in[4] = {static_cast<char>(cp & 0xff), static_cast<char>((cp >> 8) & 0xff),
                  static_cast<char>((cp >> 16) & 0xff), 0};
    char out[8];
    char* ip = in;
    char* op = out;
    std::size_t il = sizeof in, ol = sizeof out;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // op has moved past the bytes written, so op - out is their count. A kanji must give exactly
    // two; any other count is treated like a failed conversion.
    if (r == static_cast<std::size_t>(-1) || op - out != 2) {
        ADD_FAILURE() << "kanji without a code: U+" << std::hex << static_cast<unsigned>(cp);
        return "??";
    }
    return std::string(out, 2);
}

// Each range is a run in which Unicode and Shift-JIS advance together, so one offset converts all
// of it. The ranges do not overlap. A character outside them and outside the switch fails the test
// and yields a single "?", so a new mark in a table needs a case here.
std::string sjis_of(char32_t cp) {
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    // The one range beyond ASCII that stays a single byte: U+FF8A gives 0xa1 + 0x29 = 0xca. Two
    // such characters therefore take the width of one full-width kana in the tables.
    if (cp >= 0xff61 && cp <= 0xff9f) return std::string(1, static_cast<char>(0xa1 + cp - 0xff61));
    // Hiragana run from 0x829f to 0x82f1, so unlike the katakana below they never meet the gap at
    // 0x7f.
    if (cp >= 0x3041 && cp <= 0x3093) return two(0x829f + cp - 0x3041);
    if (cp >= 0x30a1 && cp <= 0x30f6) {
        // The katakana row starts at trail byte 0x40 and runs into the unused 0x7f. U+30DF gives
        // 0x8340 + 0x3e = 0x837e and stays; U+30E0 would give 0x837f and moves to 0x8380, as does
        // everything after it by one.
        unsigned code = 0x8340 + cp - 0x30a1;
        if (code >= 0x837f) ++code;  // 0x7f is no trail byte
        return two(code);
    }
    // Digits, capitals and small letters are three separate runs with gaps between them, so each
    // has its own base: U+FF11 gives 0x8250, U+FF34 gives 0x8273.
    if (cp >= 0xff10 && cp <= 0xff19) return two(0x824f + cp - 0xff10);
    if (cp >= 0xff21 && cp <= 0xff3a) return two(0x8260 + cp - 0xff21);
    if (cp >= 0xff41 && cp <= 0xff5a) return two(0x8281 + cp - 0xff41);
    if (cp >= 0x4e00 && cp <= 0x9fff) return kanji(cp);
    // These marks follow no common offset, so each code is given singly.
    switch (cp) {
        case 0x3000:
            return two(0x8140);  // full-width space
        case 0x3001:
            return two(0x8141);
        case 0x3002:
            return two(0x8142);
        case 0xff0e:
            return two(0x8144);
        case 0x30fc:
            return two(0x815b);
        case 0xff08:
            return two(0x8169);
        case 0xff09:
            return two(0x816a);
        case 0xff1d:
            return two(0x8181);
        case 0xff1e:
            return two(0x8184);
        case 0xff0a:
            return two(0x8196);
        default:
            break;
    }
    ADD_FAILURE() << "test table holds a character without a known code: U+" << std::hex
                  << static_cast<unsigned>(cp);
    return "?";
}

// Decodes UTF-8 one character at a time and appends the Shift-JIS bytes of each. It does not check
// that the input is well formed; it is meant for the literals of this test.
std::string sjis_pattern(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length of the sequence: below 0x80 one byte, below 0xe0
        // two, below 0xf0 three, otherwise four.
        std::size_t n = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // The mask drops the length bits of the lead byte, and each following byte adds six bits.
        // For E6 96 B0, n is 3 and the mask 0x0f: 0x6, then 0x196, then 0x65B0.
        char32_t cp = n == 1 ? lead : lead & (0x7f >> n);
        // The second condition keeps a sequence cut off at the end of the text from being read
        // past it; adding n afterwards then ends the outer loop.
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        out += sjis_of(cp);
        i += n;
    }
    return out;
}

bool matches(std::string_view pattern, std::string_view actual) {
    // Plain equality with no wildcards: the question marks in the order form's commands stand for
    // themselves and must appear in the file.
    return pattern == actual;
}

// ---------------------------------------------------------------------------
// The expected lines.

const Line godos_ja_rows[] = {
    {86, "echo 新規ファイル作成。    datenote（リターン）                          :YYMMDDaa.txt"},
    {84, "echo 総括ファイル作成。    gather  （リターン）                          :sumtxt.txt"},
    {83, "echo ファイル繰り込み機能。attach   ファイル名１ ファイル名２            :FILE1.txt"},
    {82, "echo 目次添付機能。        tocjoin  ファイル名                           :FILE.txt"},
    {82, "echo 目次分離機能。        tocpull  ファイル名                           :FILE.txt"},
    {51, "echo 分離目次表示機能。    tocstart（リターン）.bat"},
    {84, "echo 行数頁数添付機能。    pagenum  ファイル名 半角行数(キーワード省略可):output.txt"},
    {82, "echo 行数頁数削除機能。    unpage   ファイル名                           :FILE.txt"},
    {84, "echo ﾊﾞｯｸｱｯﾌﾟファイル復元。reviver  バックアップファイル名（*.bak）      :output.txt"},
    {84, "echo 検索事前強化（改行分割キーワード復元）。                            :output.txt"},
    {84, "echo                       mendword ファイル名 キーワード                :output.txt"},
    {84, "echo ファイル分割。        cleave   ファイル名 キーワード                :0-9999.txt"},
    {84, "echo 分割数字テキスト結合。rejoin   半角で結合する分割ファイル数         :output.txt"},
    {73, "echo 分割数字テキスト清掃。sweeper  半角で清掃する分割ファイル数         "},
    {84, "echo キーワード行抽出。    culler   ファイル名 キーワード                :output.txt"},
    {84, "echo キーワード一括置換。  xlate    ファイル名 キーワード１ キーワード２ :output.txt"},
    {83, "echo ＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝＝"},
};
const Line godos_en_rows[] = {
    {81, "echo Making today-files.   datenote(return)                         :YYMMDDaa.txt"},
    {79, "echo Making Sum-TXT.       gather  (return)                         :sumtxt.txt"},
    {78, "echo Append file.          attach   file1.txt file2.txt             :FILE1.txt"},
    {77, "echo ADD contents to file. tocjoin  filename.txt                    :FILE.txt"},
    {77, "echo SEParation Contents.  tocpull  filename.txt                    :FILE.txt"},
    {48, "echo Contents-Call.        tocstart (return).bat"},
    {80, "echo Segmentize File.      pagenum  filename.txt numberline (Keyword):output.txt"},
    {77, "echo Removing Segment.     unpage   filename.txt                    :FILE.txt"},
    {79, "echo Restore Bakeup-file.  reviver  filename.bak（*.bak）           :output.txt"},
    {79, "echo Repaire CRLFed keyword.                                        :output.txt"},
    {79, "echo                       mendword filename.txt keyword            :output.txt"},
    {79, "echo Desolve by keyword.   cleave   filename.txt keyword            :0-9999.txt"},
    {79, "echo Combine all cleaved.  rejoin   numberoffiles                   :output.txt"},
    {58, "echo Cleanup all cleaved.  sweeper  numberoffiles         "},
    {79, "echo Pickup Keyword-line.  culler   filename.txt keyword            :output.txt"},
    {79, "echo Autotranslation       xlate    filename.txt keyword1 keyword2  :output.txt"},
    {82, "echo ============================================================================="},
};
const Line form_head_ja[] = {
    {44, "REM * 'REM'と半角スペースを削除し、コマンド."},
    {45, "REM * を左に寄せると機能が動作します。      *"},
};
// Takes the same two lines as the Japanese head. Both rows are 46 bytes, as wide as the frames
// around them, so the blanks inside the quotes matter.
const Line form_head_en[] = {
    {46, "REM *Remove 'REM'and Sapce to Command         "},
    {46, "REM * to be left,Then Active the command.    *"},
};
const Line form_commands[] = {
    {13, "REM datenote "},
    {11, "REM gather "},
    {39, "REM attach   \?\?\?\?\?\?\?\?.TXT \?\?\?\?\?\?\?\?.TXT "},
    {3, "REM"},
    {26, "REM tocjoin  \?\?\?\?\?\?\?\?.TXT "},
    {26, "REM tocpull  \?\?\?\?\?\?\?\?.TXT "},
    {3, "REM"},
    {37, "REM pagenum  \?\?\?\?\?\?\?\?.TXT 25 keyword "},
    {26, "REM unpage   \?\?\?\?\?\?\?\?.TXT "},
    {3, "REM"},
    {26, "REM reviver  \?\?\?\?\?\?\?\?.BAK "},
    {3, "REM"},
    {34, "REM cleave   \?\?\?\?\?\?\?\?.TXT Keyword "},
    {15, "REM rejoin  30 "},
    {15, "REM sweeper 30 "},
    {3, "REM"},
    {34, "REM mendword \?\?\?\?\?\?\?\?.TXT Keyword "},
    {34, "REM culler   \?\?\?\?\?\?\?\?.TXT Keyword "},
    {50, "REM xlate    \?\?\?\?\?\?\?\?.TXT Keyword1 Keyword2       "},
};
const Line form_notes_ja[] = {
    {57, "REM *半角星印およびREMタグは命令抑制機能です。           "},
    {57, "REM *必要のないところは絶対に操作しないで下さい。        "},
    {57, "REM *Ｔａｂキー使用禁止です（誤動作のおそれあり）        "},
    {57, "REM *ファイル名にロングファイルネームは使えません。      "},
    {57, "REM *原本内容を変更する機能は、直前の内容を＊．ｂａｋに  "},
    {57, "REM *保存します。reviverでテキスト形式に復元可能。       "},
};
// Must keep six rows like the Japanese notes, because expected() splits both tables at the same
// place and the builds have equal line counts.
const Line form_notes_en[] = {
    {57, "REM *Please absolutely remove other * and REM.           "},
    {57, "REM *  without your purpose.                             "},
    {57, "REM *Cannot use TAB key and DoubleQuartation.            "},
    {57, "REM *Cannot use LongFileName of VFAT/95//NT              "},
    {57, "REM *Making *.bak file when command change original file."},
    {65, "REM *Reviver commnad filename.bak to output.txt.(without append.)"},
};
const Line form_usage_ja[] = {
    {57, "REM *Usage:   機能と出力ファイル名                       "},
    {57, "REM *datenote 本日の日付でファイルを作成(追加mode)       "},
    {56, "REM *gather   全テキストを結合        ＞sumtxt.txt      "},
    {56, "REM *attach   ２テキストを結合        ＞先頭のファイル  "},
    {56, "REM *tocjoin  目次を付加              ＞入力ファイル    "},
    {56, "REM *tocpull  目次を分離              ＞入力ファイル    "},
    {56, "REM *pagenum  頁と行番号付加          ＞output.txt      "},
    {56, "REM *unpage   頁と行番号削除          ＞入力ファイル    "},
    {56, "REM *reviver  ﾊﾞｯｸｱｯﾌﾟを一時テキストに＞output.txt      "},
    {56, "REM *mendword 改行キーワード復元      ＞入力ファイル    "},
    {56, "REM *cleave   キーワードでファイル分割＞数字名ファイル  "},
    {56, "REM *rejoin   cleave生成物を順に再結合＞output.txt      "},
    {56, "REM *sweeper  cleave生成物を除去      ＞除去            "},
    {56, "REM *culler   キーワード該当行を検出  ＞output.txt      "},
    {56, "REM *xlate    キーワード一括置換      ＞output.txt      "},
};
// Row for row the counterpart of the Japanese usage table, with ":" before the receiving file
// where that one has the full-width mark.
const Line form_usage_en[] = {
    {58, "REM *Usage:   Function and Output-filename.               "},
    {58, "REM *datenote Making Today's file.(append-mode):YYMMDD.txt"},
    {58, "REM *gather   Making Sum-TXT.            :sumtxt.txt      "},
    {58, "REM *attach   Append file2 to file1.     :FILE1.txt       "},
    {58, "REM *tocjoin  ADD contents.              :FILE.txt        "},
    {58, "REM *tocpull  Separation Contents.       :FILE.txt        "},
    {58, "REM *pagenum  Tune line-page numbers.    :output.txt      "},
    {58, "REM *unpage   Remove l-p numbers.        :FILE.txt        "},
    {58, "REM *reviver  Restore backupfiles.       :output.txt      "},
    {58, "REM *mendword Repaire CRLFed Keyword.    :FILE.txt        "},
    {58, "REM *cleave   Desolve by Keyword.        :0-9999.txt      "},
    {58, "REM *rejoin   Recombine files cleaved.   :output.txt      "},
    {58, "REM *sweeper  Remove cleaved.            :Remove          "},
    {58, "REM *culler   Pickup keyword-lines.      :output.txt      "},
    {58, "REM *xlate    AutoTranslation.           :output.txt      "},
};

template <std::size_t N>
void add(Lines& to, const Line (&from)[N]) {
    // N comes from the array type, so a table can grow without a count being changed here. The
    // line counts in EveryLineAsTheTablesGiveIt are fixed numbers and would have to follow.
    to.insert(to.end(), from, from + N);
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string stars(std::size_t n) {
    // n counts the asterisks, not the line: stars(42) is 4 + 42 = 46 bytes and stars(53) is 57,
    // the lengths given beside the calls.
    return "REM " + repeat("*", n);
}

// gogo.bat and go31.bat lines 2 to 18; self is the build's own "helmXX 1",
// after which a launcher stops when the panel failed.
Lines launcher_loop(const std::string& self) {
    return {{8, "echo off"},
            {29, "echo ==Display TXT list.====="},
            {27, "echo If you want to BackUp,"},
            {26, "echo Then Stop by Ctrl+C, "},
            {37, "echo and move some TXT file to other."},
            {29, "echo ========================"},
            {0, ""},
            {0, ""},
            {7, "echo on"},
            {5, "pause"},
            {12, "dir *.txt /p"},
            {5, "pause"},
            {12, "dir *.bak /p"},
            {5, "pause"},
            {8, self},
            {25, "if errorlevel 1 goto stop"},
            {5, "pause"}};
}

// The last lines of gogo.bat and go31.bat: where a failed panel leads.
const Lines launcher_stop = {{5, ":stop"},
                             {50, "@echo Stopped: odrform.txt could not be made anew."}};

// What one build is expected to write, line by line and without line ends. The line ends are
// checked separately by split_lines.
struct Build {
    std::string program;
    Lines gogo, go31, godos, odrform;
};

// The credit both builds put into godos.bat line 2 and odrform.txt line 2.
const char credit[] = "(C)1999 Tessaret Team";
// The ending .invalid is a reserved top-level domain that never resolves; the HelmCredit test
// rejects a banner whose mail domain ends otherwise.
const char address[] = "helm@tessaret.invalid";

// Puts the four files together from the tables in file order. The two builds take the same path
// and differ only where ja picks a table or a line, so both come out with the same number of lines
// in each file.
Build expected(bool ja) {
    Build b;
    b.program = ja ? "helmja" : "helmen";
    const std::string self = b.program + " 1";

    // One title line, 17 loop lines, 4 lines of its own and the 2 stop lines make the 24 lines of
    // gogo.bat.
    b.gogo = {{19, "REM ==gogo.bat====="}};
    for (const Line& l : launcher_loop(self)) b.gogo.push_back(l);
    b.gogo.insert(b.gogo.end(), {{17, "start odrform.txt"},
                                 {5, "pause"},
                                 {28, "copy odrform.txt odrform.bat"},
                                 {7, "odrform"}});
    b.gogo.insert(b.gogo.end(), launcher_stop.begin(), launcher_stop.end());

    b.go31 = {{19, "REM ==go31.bat====="}};
    for (const Line& l : launcher_loop(self)) b.go31.push_back(l);
    b.go31.insert(b.go31.end(),
                  {{8, "echo off"},
                   ja ? Line{51, "echo odrform.txtをクリックして命令を選択して下さい."}
                      : Line{47, "echo Please click odrform.txt and command tune."},
                   {7, "echo on"},
                   {5, "pause"},
                   {28, "copy odrform.txt odrform.bat"},
                   {7, "odrform"}});
    b.go31.insert(b.go31.end(), launcher_stop.begin(), launcher_stop.end());

    // Written as UTF-8 here, since sjis_pattern converts it later; it then takes two bytes. The
    // Japanese banner comes to 37 bytes up to the slash, 21 of credit, 2, 21 of address, 4 for two
    // spaces and 1 for the full stop: 86.
    const std::string fw = "\u3000";  // full-width space
    b.godos = {{8, "echo off"},
               ja ? Line{86, "echo Tessarets" + fw + "for" + fw + "text" + fw + "ver.1.021/" +
                                 credit + fw + address + fw + fw + "."}
                  : Line{78, std::string("echo Tessaret for text ver.1.021/") + credit + " " +
                                 address + " ."},
               {5, "echo."}};
    if (ja)
        add(b.godos, godos_ja_rows);
    else
        add(b.godos, godos_en_rows);
    b.godos.push_back({7, "echo on"});

    // The credit ends the title line in both builds with nothing after it, which HelmCredit relies
    // on when it compares what follows the two headings.
    b.odrform = {{46, stars(42)},
                 ja ? Line{51, std::string("REM * テキスト処理機能操作盤. ") + credit}
                    : Line{53, std::string("REM *TXT Action Operating file. ") + credit},
                 {46, stars(42)}};
    if (ja)
        add(b.odrform, form_head_ja);
    else
        add(b.odrform, form_head_en);
    b.odrform.push_back({46, stars(42)});
    add(b.odrform, form_commands);
    b.odrform.push_back({57, stars(53)});
    const Lines notes = ja ? Lines(std::begin(form_notes_ja), std::end(form_notes_ja))
                           : Lines(std::begin(form_notes_en), std::end(form_notes_en));
    b.odrform.insert(b.odrform.end(), notes.begin(), notes.begin() + 4);
    b.odrform.push_back({57, stars(53)});
    b.odrform.insert(b.odrform.end(), notes.begin() + 4, notes.end());
    b.odrform.push_back({57, stars(53)});
    if (ja)
        add(b.odrform, form_usage_ja);
    else
        add(b.odrform, form_usage_en);
    b.odrform.push_back({57, stars(53)});
    b.odrform.push_back({57, stars(53)});
    return b;
}

// Names every file of a run without arguments; the tests loop over it, so a name missing here
// would go uncompared.
const std::vector<std::string> four_files = {"gogo.bat", "go31.bat", "godos.bat", "odrform.txt"};

// Returns a reference into b, so b must outlive its use. Any name that is not one of the three
// launchers is taken for the order form.
const Lines& lines_of(const Build& b, const std::string& file) {
    if (file == "gogo.bat") return b.gogo;
    if (file == "go31.bat") return b.go31;
    if (file == "godos.bat") return b.godos;
    return b.odrform;
}

// The lines of a written file without their line ends. False when a line end
// is not CR LF, the last line has none, or a Ctrl-Z occurs.
bool split_lines(const std::string& bytes, std::vector<std::string>& lines) {
    // On failure lines keeps what was read before the bad line end, so a caller that goes on sees
    // the good part. Empty input counts as correct and gives no lines; the line counts in the
    // tests catch that.
    lines.clear();
    if (bytes.find('\x1a') != std::string::npos) return false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Searching single bytes is sound in Shift-JIS because a trail byte is never below 0x40
        // and so cannot look like LF, CR or Ctrl-Z.
        const std::size_t lf = bytes.find('\n', start);
        // An LF right at the start of a line has no CR of its own before it. Testing for it first
        // also keeps lf - 1 from wrapping round when the file begins with an LF.
        if (lf == std::string::npos || lf == start || bytes[lf - 1] != '\r') return false;
        // Leaves out the CR: for "ab" CR LF from 0, lf is 3 and the length 3 - 1 - 0 = 2. An empty
        // line gives length 0 and is kept, as the launchers have two of them.
        const std::string line = bytes.substr(start, lf - 1 - start);
        // A CR inside a line is refused too; otherwise CR CR LF would pass with a stray CR in the
        // text.
        if (line.find('\r') != std::string::npos) return false;
        lines.push_back(line);
        start = lf + 1;
    }
    return true;
}

// A run without an argument in an empty directory: the files it leaves.
th::Files fresh_run(const std::string& program) {
    th::Scratch dir;
    const th::Result r = th::run(dir, program, {});
    // These checks do not stop the test, so the files are returned even after a bad run and the
    // caller's own comparisons still report what is wrong with them.
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(th::show(r.out), th::show("")) << program;
    return dir.files();
}

// The written lines of one file of a fresh run; fails the test when the file
// is missing or its line ends are wrong.
std::vector<std::string> written_lines(const th::Files& files, const std::string& name) {
    // Stays empty when the file is missing, so callers must check the size or use a checked access
    // before they index it.
    std::vector<std::string> lines;
    const auto it = files.find(name);
    if (it == files.end()) {
        ADD_FAILURE() << "missing " << name;
        return lines;
    }
    // Does not return early: after a wrong line end the lines before it are still handed back and
    // compared.
    EXPECT_TRUE(split_lines(it->second, lines))
        << name << ": every line must end in CR LF, no Ctrl-Z: " << th::show(it->second);
    return lines;
}

// ---------------------------------------------------------------------------
// Every byte of every file, against the tables.

class HelmContent : public testing::TestWithParam<bool> {};

TEST_P(HelmContent, EveryLineAsTheTablesGiveIt) {
    const Build b = expected(GetParam());
    const th::Files files = fresh_run(b.program);
    // Catches extra files, such as a leftover temporary one, which the loop over the four names
    // would not notice.
    EXPECT_EQ(files.size(), 4u) << "exactly the four files";
    // Fixed numbers kept apart from the tables, so a row lost from a table is reported as such and
    // not as a wrong program.
    const std::map<std::string, std::size_t> counts = {
        {"gogo.bat", 24}, {"go31.bat", 26}, {"godos.bat", 21}, {"odrform.txt", 51}};
    for (const std::string& name : four_files) {
        const Lines& want = lines_of(b, name);
        ASSERT_EQ(want.size(), counts.at(name)) << "test table of " << name;
        const std::vector<std::string> got = written_lines(files, name);
        // Must stop the test on a mismatch, because the loop below indexes got with the positions
        // of want.
        ASSERT_EQ(got.size(), counts.at(name)) << b.program << " " << name;
        for (std::size_t i = 0; i < want.size(); ++i) {
            // Three checks with different blame: converted text against the stated length tests
            // the table, the written length tests the program, and the last compares the bytes.
            const std::string pattern = sjis_pattern(want[i].text);
            EXPECT_EQ(pattern.size(), want[i].bytes)
                << "test table of " << name << " line " << i + 1;
            EXPECT_EQ(got[i].size(), want[i].bytes)
                << b.program << " " << name << " line " << i + 1;
            EXPECT_TRUE(matches(pattern, got[i]))
                << b.program << " " << name << " line " << i + 1 << "\n  got  " << th::show(got[i])
                << "\n  want " << th::show(pattern);
        }
    }
}

// The layout in detail: columns, frames, lone "REM" lines,
// trailing blanks.
TEST_P(HelmContent, ColumnsFramesAndBlanks) {
    const bool ja = GetParam();
    const std::string program = ja ? "helmja" : "helmen";
    const th::Files files = fresh_run(program);
    // Takes line numbers from 1, as the messages give them. A line past the end comes back as
    // "<missing>", so the comparison fails with a readable text instead of reading outside the
    // vector.
    const auto at = [](const std::vector<std::string>& lines, std::size_t n) -> std::string {
        return n <= lines.size() ? lines[n - 1] : std::string("<missing>");
    };
    // "ab" with two blanks gives 4 - 1 - 1 = 2. A string of blanks only, or an empty one, has no
    // last character and counts as its whole size.
    const auto blanks_at_end = [](const std::string& s) {
        const std::size_t last = s.find_last_not_of(' ');
        return last == std::string::npos ? s.size() : s.size() - last - 1;
    };

    for (const char* name : {"gogo.bat", "go31.bat"}) {
        const std::vector<std::string> l = written_lines(files, name);
        EXPECT_EQ(at(l, 7), "echo " + std::string(24, '=')) << name;
        EXPECT_EQ(at(l, 8), "") << name;
        EXPECT_EQ(at(l, 9), "") << name;
        EXPECT_EQ(blanks_at_end(at(l, 5)), 1u) << name;
        EXPECT_EQ(at(l, 16), program + " 1") << name;
    }

    const std::vector<std::string> d = written_lines(files, "godos.bat");
    EXPECT_EQ(at(d, 1), "echo off");
    EXPECT_EQ(at(d, 3), "echo.");
    EXPECT_EQ(at(d, 21), "echo on");
    // The Japanese rule is 39 full-width signs of two bytes, the English one 77 of one byte, so
    // the lines are 83 and 82 bytes long.
    EXPECT_EQ(at(d, 20), "echo " + (ja ? repeat("\x81\x81", 39) : repeat("=", 77)));
    EXPECT_EQ(blanks_at_end(at(d, 17)), 9u);
    // The command of every row from byte 28, the ":" before the output file at
    // byte 74 (Japanese) or 69 (English; 70 in the pagenum row).
    const std::map<std::size_t, std::string> commands = {
        {4, "datenote"}, {5, "gather"},   {6, "attach"},   {7, "tocjoin"},  {8, "tocpull"},
        {9, "tocstart"}, {10, "pagenum"}, {11, "unpage"},  {12, "reviver"}, {14, "mendword"},
        {15, "cleave"},  {16, "rejoin"},  {17, "sweeper"}, {18, "culler"},  {19, "xlate"}};
    for (const auto& [n, command] : commands)
        EXPECT_EQ(at(d, n).substr(27, command.size()), command) << "godos.bat line " << n;
    const std::map<std::size_t, std::string> outputs = {
        {4, "YYMMDDaa.txt"}, {5, "sumtxt.txt"},  {6, "FILE1.txt"},   {7, "FILE.txt"},
        {8, "FILE.txt"},     {10, "output.txt"}, {11, "FILE.txt"},   {12, "output.txt"},
        {13, "output.txt"},  {14, "output.txt"}, {15, "0-9999.txt"}, {16, "output.txt"},
        {18, "output.txt"},  {19, "output.txt"}};
    for (const auto& [n, output] : outputs) {
        // Offsets from 0, one less than the byte positions above. The English pagenum row is one
        // byte longer since its arguments fill the column completely.
        const std::size_t colon = ja ? 73 : n == 10 ? 69 : 68;
        // The size is tested first so that a row too short for the column compares as an empty
        // string; substr would throw for it.
        EXPECT_EQ(at(d, n).size() > colon ? at(d, n).substr(colon) : "", ":" + output)
            << "godos.bat line " << n;
    }

    const std::vector<std::string> f = written_lines(files, "odrform.txt");
    // A batch interpreter skips REM lines, and the launchers copy this form to odrform.bat and run
    // it. A line without REM would therefore act before anybody had chosen a command.
    for (std::size_t n = 1; n <= f.size(); ++n)
        EXPECT_EQ(f[n - 1].substr(0, 3), "REM") << "odrform.txt line " << n;
    const std::set<std::size_t> lone = {10, 13, 16, 18, 22};
    for (std::size_t n = 7; n <= 25; ++n) {
        if (lone.count(n)) {
            EXPECT_EQ(at(f, n), "REM") << "odrform.txt line " << n;
            continue;
        }
        const std::string line = at(f, n);
        EXPECT_EQ(line.substr(0, 4), "REM ") << n;
        EXPECT_NE(line[4], ' ') << "tool name from the fifth byte, line " << n;
        EXPECT_EQ(blanks_at_end(line), n == 25 ? 7u : 1u) << "odrform.txt line " << n;
        if (n == 20 || n == 21) {
            EXPECT_EQ(line.substr(11, 3), " 30") << "count from the 13th byte, line " << n;
        } else if (n > 8) {
            EXPECT_EQ(line.substr(12, 10), " ????????.")
                << "argument from the 14th byte, line " << n;
        }
    }
    for (std::size_t n : {1, 3, 6}) EXPECT_EQ(at(f, n), stars(42)) << n;
    for (std::size_t n : {26, 31, 34, 50, 51}) EXPECT_EQ(at(f, n), stars(53)) << n;
    for (std::size_t n = 36; n <= 49; ++n) {
        const std::string line = at(f, n);
        EXPECT_EQ(line.substr(0, 5), "REM *") << n;
        EXPECT_NE(line[5], ' ') << "tool name from the sixth byte, line " << n;
        // "REM *" and a name column of eight make 13 bytes, so a name of full length such as
        // datenote still has one blank before its description.
        EXPECT_EQ(line.substr(13, 1), " ") << n;
        EXPECT_NE(line[14], ' ') << "description from the 15th byte, line " << n;
        if (n >= 37) {
            EXPECT_NE(line.find(ja ? "\x81\x84" : ":"), std::string::npos)
                << "the receiving file's mark, line " << n;
        }
    }
}

// The suffix turns true and false into the program's name, so a failure shows which build it
// belongs to.
INSTANTIATE_TEST_SUITE_P(Builds, HelmContent, testing::Values(true, false),
                         [](const auto& i) { return std::string(i.param ? "helmja" : "helmen"); });

// The credit: the year 1999, no person and no real mail address; the same
// credit closes the order form's title line in both builds.
TEST(HelmCredit, BannerAndTitleLines) {
    const th::Files ja = fresh_run("helmja");
    const th::Files en = fresh_run("helmen");
    // Shift-JIS bytes this time, not UTF-8 as in expected(), because it is compared with the
    // written file directly.
    const std::string fw = "\x81\x40";
    const std::string ja_banner = written_lines(ja, "godos.bat").at(1);
    const std::string en_banner = written_lines(en, "godos.bat").at(1);
    // rfind with position 0 can only match at the start of the string, so a result of 0 means that
    // the line begins with this text.
    EXPECT_EQ(ja_banner.rfind("echo Tessarets" + fw + "for" + fw + "text" + fw + "ver.1.021/", 0),
              0u);
    // Five bytes: two full-width spaces of two bytes each and the full stop.
    EXPECT_EQ(ja_banner.substr(ja_banner.size() - 5), fw + fw + ".");
    EXPECT_EQ(en_banner.rfind("echo Tessaret for text ver.1.021/", 0), 0u);
    EXPECT_EQ(en_banner.substr(en_banner.size() - 2), " .");
    const std::string ja_title = written_lines(ja, "odrform.txt").at(1);
    const std::string en_title = written_lines(en, "odrform.txt").at(1);
    const std::string ja_head = "REM * " + sjis_pattern("テキスト処理機能操作盤") + ".";
    const std::string en_head = "REM *TXT Action Operating file.";
    // Stops the test on a mismatch, since the comparison below cuts both titles at the length of
    // their headings.
    ASSERT_TRUE(matches(ja_head, ja_title.substr(0, ja_head.size()))) << th::show(ja_title);
    ASSERT_EQ(en_title.substr(0, en_head.size()), en_head);
    // Compares the two written endings with each other and not with the credit constant, so the
    // builds must agree whatever the credit says.
    EXPECT_EQ(ja_title.substr(ja_head.size()), en_title.substr(en_head.size()));
    for (const std::string& line : {ja_banner, en_banner, ja_title, en_title}) {
        EXPECT_NE(line.find("1999"), std::string::npos) << th::show(line);
        // A mail address: an "@" standing as a character of its own (0x40 is
        // also a trail byte), its domain up to a blank or a double-byte one.
        std::size_t at = 0;
        // Steps over a double-byte character as a whole. In a full-width space, 81 40, the second
        // byte equals "@"; a plain search would stop there, before the real sign. Half-width
        // katakana, 0xa1 to 0xdf, lie between the two lead ranges and take one step.
        while (at < line.size() && line[at] != '@') {
            const auto c = static_cast<unsigned char>(line[at]);
            at += (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc) ? 2 : 1;
        }
        // The title lines hold the credit but no address and are done here.
        if (at >= line.size()) continue;
        std::size_t end = at + 1;
        // The address is followed by a blank in the English banner and by a full-width space,
        // whose first byte is 0x81, in the Japanese one.
        while (end < line.size() && line[end] != ' ' &&
               static_cast<unsigned char>(line[end]) < 0x80)
            ++end;
        const std::string domain = line.substr(at + 1, end - at - 1);
        // 8 is the length of ".invalid"; asking for more makes sure that a name stands before it.
        EXPECT_TRUE(domain.size() > 8 && domain.substr(domain.size() - 8) == ".invalid")
            << "mail domain " << domain << " must be a reserved one";
    }
}

// Only the lines named here differ between the builds; everything else,
// the command block among it, is the same byte for byte.
TEST(HelmBuilds, DifferExactlyInTheListedLines) {
    const th::Files ja = fresh_run("helmja");
    const th::Files en = fresh_run("helmen");
    std::map<std::string, std::set<std::size_t>> listed = {
        {"gogo.bat", {16}}, {"go31.bat", {16, 20}}, {"godos.bat", {2}}, {"odrform.txt", {2, 4, 5}}};
    for (std::size_t n = 4; n <= 20; ++n) listed["godos.bat"].insert(n);
    for (std::size_t n : {27, 28, 29, 30, 32, 33}) listed["odrform.txt"].insert(n);
    for (std::size_t n = 35; n <= 49; ++n) listed["odrform.txt"].insert(n);

    for (const std::string& name : four_files) {
        const std::vector<std::string> a = written_lines(ja, name);
        const std::vector<std::string> b = written_lines(en, name);
        // Must stop the test on unequal sizes, because the loop reads b at the positions of a.
        ASSERT_EQ(a.size(), b.size()) << name;
        std::set<std::size_t> differ;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) differ.insert(i + 1);
        // Compared as whole sets, so it fails in both directions: when an unlisted line differs,
        // and when a listed one has become the same in both builds.
        EXPECT_EQ(differ, listed[name]) << name;
    }
    const std::vector<std::string> a = written_lines(ja, "odrform.txt");
    const std::vector<std::string> b = written_lines(en, "odrform.txt");
    // The iterators below reach to the 25th line, so both files must be known to be long enough
    // first.
    ASSERT_EQ(a.size(), 51u);
    ASSERT_EQ(b.size(), 51u);
    EXPECT_EQ(std::vector<std::string>(a.begin() + 6, a.begin() + 25),
              std::vector<std::string>(b.begin() + 6, b.begin() + 25))
        << "the command block, lines 7 to 25";
}

// ---------------------------------------------------------------------------
// Program runs: which files a run writes, what it leaves alone, its status and
// its silence. A written file must hold what a fresh run writes, which the
// tests above pin byte for byte.

struct Rule {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique; rules() puts the program in front for that.
    std::string name;
    std::string program;
    std::vector<std::string> args;
    // The directory's files before the run. Whatever written does not name must still be there
    // afterwards with the same bytes.
    th::Files before;
    // Names already taken by folders, so that the program cannot create its file there.
    std::vector<std::string> dirs;
    // Name left in the directory -> the file of a fresh run it must equal.
    std::map<std::string, std::string> written;
    int status;
    // Has a default so that the rows for silent runs can end with the status.
    std::string out = "";  // what the run prints
};

std::vector<Rule> rules() {
    // Longer than anything the programs write: the form has 51 lines of at most 65 bytes and CR
    // LF, so under 3417 bytes, against 5000 here. A file overwritten without being cut would keep
    // a tail of x and fail.
    const std::string old_bytes = th::crlf("old line\n") + std::string(5000, 'x') + th::crlf("\n");
    const th::Files old_launchers = {
        {"gogo.bat", th::crlf("REM mine\n")}, {"go31.bat", old_bytes}, {"godos.bat", "x"}};
    th::Files old_all = old_launchers;
    old_all["odrform.txt"] = old_bytes;
    // A file that belongs to none of the four names, there to show that a run leaves it alone.
    old_all["note.txt"] = th::crlf("kept\n");
    const std::map<std::string, std::string> all = {{"gogo.bat", "gogo.bat"},
                                                    {"go31.bat", "go31.bat"},
                                                    {"godos.bat", "godos.bat"},
                                                    {"odrform.txt", "odrform.txt"}};
    // With an argument only the form is written; what the argument says makes no difference, as
    // the rows with "1", "0" and "x" show.
    const std::map<std::string, std::string> form = {{"odrform.txt", "odrform.txt"}};
    // The two reduced maps are for runs in which one file cannot be made: the other three must
    // still appear.
    std::map<std::string, std::string> all_but_go31 = all;
    all_but_go31.erase("go31.bat");
    std::map<std::string, std::string> launchers = all;
    launchers.erase("odrform.txt");

    std::vector<Rule> out;
    for (const std::string program : {"helmja", "helmen"}) {
        const std::vector<Rule> cases = {
            {"NoArgumentEmptyDir", program, {}, {}, {}, all, 0},
            {"NoArgumentTruncatesLongerFiles", program, {}, old_all, {}, all, 0},
            {"ArgumentOneOnlyForm", program, {"1"}, old_launchers, {}, form, 0},
            {"ArgumentZeroTruncatesForm", program, {"0"}, old_all, {}, form, 0},
            {"ArgumentLetter", program, {"x"}, old_all, {}, form, 0},
            {"TwoArgumentsLikeOne", program, {"1", "2"}, old_all, {}, form, 0},
            // Arguments that only look like --help or --version, or stand
            // beside them, are arguments like any other.
            {"HelpWithMoreArgumentsOnlyForm", program, {"--help", "1"}, old_all, {}, form, 0},
            {"ShortHelpOnlyForm", program, {"-h"}, old_all, {}, form, 0},
            {"VersionInCapitalsOnlyForm", program, {"--VERSION"}, old_all, {}, form, 0},
            // Names are matched without regard to case: the existing file is
            // the one rewritten.
            {"FormOfOtherCase",
             program,
             {"1"},
             {{"ODRFORM.TXT", old_bytes}},
             {},
             {{"ODRFORM.TXT", "odrform.txt"}},
             0},
            // Twins that only a case-sensitive folder tells apart (Windows has
            // such folders; so is a Linux one seen through wine): each file
            // is written on its exact name, and the twin keeps its bytes.
            {"CaseTwinsKeepTheirBytes",
             program,
             {},
             {{"gogo.bat", th::crlf("REM mine\n")},
              {"GOGO.BAT", th::crlf("REM twin\n")},
              {"odrform.txt", old_bytes},
              {"Odrform.txt", th::crlf("edited twin\n")}},
             {},
             all,
             0},
            // A file that cannot be created is named and skipped, the others
            // are still written, and the status tells of it.
            {"LauncherCannotBeCreated",
             program,
             {},
             {},
             {"go31.bat"},
             all_but_go31,
             1,
             "Cannot create go31.bat.\n"},
            {"FormCannotBeCreated",
             program,
             {},
             {},
             {"odrform.txt"},
             launchers,
             1,
             "Cannot create odrform.txt.\n"},
            {"FormCannotBeCreatedWithArgument",
             program,
             {"1"},
             old_launchers,
             {"odrform.txt"},
             {},
             1,
             "Cannot create odrform.txt.\n"},
        };
        // Taken by value because the name is changed. Without the prefix both builds would give
        // the same names, which gtest does not accept within one suite.
        for (Rule r : cases) {
            r.name = program + "_" + r.name;
            out.push_back(r);
        }
        // The argument /? counts as an ordinary one only when the run is not wrapped;
        // about_cases() takes the other case, so each setting tests it in one place.
        if (!th::wrapped())
            out.push_back(
                {program + "_SlashQuestionOnlyForm", program, {"/?"}, old_all, {}, form, 0});
    }
    return out;
}

// --help and --version write nothing, not even the order form.
std::vector<th::Case> about_cases() {
    // Files that an ordinary run would replace, with an edited form among them, so a run that
    // writes in spite of the option is noticed.
    const th::Files edited = {{"gogo.bat", th::crlf("REM mine\n")},
                              {"odrform.txt", th::crlf("mendword MEMO.TXT ALPHA\n")}};
    std::vector<th::Case> out;
    for (const std::string program : {"helmja", "helmen"}) {
        out.push_back(th::help_case(program, program, edited));
        out.push_back(th::version_case(program, program, edited));
        if (th::wrapped())
            out.push_back(th::about_case(program + "_slash_question", program, "/?", edited));
    }
    return out;
}

TH_CASES(Builds, HelmAbout, WritesNothing, about_cases());

// gtest prints a parameter through this operator, found because it shares the namespace of Rule;
// failures then show the name in place of the raw bytes.
std::ostream& operator<<(std::ostream& os, const Rule& r) {
    return os << r.name;
}

class HelmRun : public testing::TestWithParam<Rule> {};

TEST_P(HelmRun, WritesTheFilesOfItsArguments) {
    const Rule& r = GetParam();
    const th::Files fresh = fresh_run(r.program);
    // The expected end state starts as a copy of the files before the run; the loop then replaces
    // only what the rule says is written.
    th::Case c{r.name, r.program, r.args, r.before, r.out, r.status, r.before, r.dirs};
    for (const auto& [left, from] : r.written) {
        // from is the usual name and left the one really in the directory. For FormOfOtherCase
        // they differ: ODRFORM.TXT gets the fresh bytes and no odrform.txt may appear beside it.
        // Erasing comes first because the two are equal in the other rules.
        c.after.erase(from);
        ASSERT_EQ(fresh.count(from), 1u) << from;
        c.after[left] = fresh.at(from);
    }
    th::check(c);
}

INSTANTIATE_TEST_SUITE_P(Rules, HelmRun, testing::ValuesIn(rules()),
                         [](const auto& i) { return i.param.name; });

// The number of the first write to the nth file a clean run of program makes
// (counting from 0): each is made without a name in the current directory,
// which the trace names it by ("./(unnamed)"). 0 when there is none.
long first_write_of(const std::string& program, int nth) {
    th::Scratch clean;
    // Starts at -1 so that the first file opened for writing becomes number 0.
    int made = -1;
    for (const fault::Call& c : fault::run(clean, program, {}, {}).calls) {
        // Calls numbered 0 are passed over, which keeps 0 free to mean that no such write was
        // found.
        if (c.number == 0) continue;
        if (c.call == "open" && c.a == "./(unnamed)" && c.b == "w") ++made;
        // All the files carry the same name in the trace, so a write is credited to the one opened
        // last. For nth 3 the fourth open raises made to 3 and the next write is the answer. This
        // needs each file to be written before the next one is opened.
        if (c.call == "write" && c.a == "./(unnamed)" && made == nth) return c.number;
    }
    return 0;
}

// A failed write or close is named and shows in the exit status; the file
// never takes its name, and the other files are still written in full.
TEST(HelmRunFailure, FullDiskNamesTheFile) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const std::string program : {"helmja", "helmen"}) {
        // In the order they are made: gogo.bat first, odrform.txt last.
        for (const auto& [full, nth] :
             {std::pair<const char*, int>{"odrform.txt", 3}, {"gogo.bat", 0}}) {
            const th::Files fresh = fresh_run(program);
            // Counted again for each program and file, since the number is only good for a run
            // that makes the same calls in the same order.
            const long at = first_write_of(program, nth);
            // Without a write to aim at there would be nothing to fail, so the test stops here
            // with a message.
            ASSERT_GT(at, 0) << program << " makes no write to " << full;
            th::Scratch dir;
            // The chosen write fails with ENOSPC, the error of a full disk, and the run goes on
            // from there.
            const fault::Outcome o = fault::run(dir, program, {}, {at, "once", "ENOSPC"});
            EXPECT_EQ(o.result.status, 1) << program << " " << full;
            EXPECT_EQ(th::show(o.result.out), th::show(std::string("Cannot write ") + full + ".\n"))
                << program;
            EXPECT_TRUE(th::only_reasons(o.result.err, program)) << program << ": " << o.result.err;
            // A fresh run's files without the failed one. Comparing the whole directory shows both
            // that no partial file is left and that the others are complete.
            th::Files want = fresh;
            want.erase(full);
            EXPECT_EQ(dir.files(), want) << program << " " << full;
        }
    }
}

// A read-only directory: every file it cannot make is named, status 1.
TEST(HelmRunFailure, ReadOnlyDirectoryNamesEachFile) {
    const std::string why = fault::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const std::string program : {"helmja", "helmen"}) {
        th::Scratch dir;
        const fault::Outcome o =
            fault::run(dir, program, {}, {0, "once", "EIO", {"TESSARET_FAULT_READONLY_DIR=1"}});
        EXPECT_EQ(o.result.status, 1) << program;
        // All four messages must come, in the order in which the files are made, so the first
        // failure may not end the run. They say "create" and not "write" because no file gets as
        // far as being written.
        EXPECT_EQ(th::show(o.result.out),
                  th::show("Cannot create gogo.bat.\nCannot create go31.bat.\n"
                           "Cannot create godos.bat.\nCannot create odrform.txt.\n"))
            << program;
        // Not even a file of another name may be left behind.
        EXPECT_EQ(dir.files(), th::Files{}) << program;
    }
}

}  // namespace
