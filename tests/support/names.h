// Names beyond ASCII in the two encodings the suite meets them in: UTF-8, as
// Linux and (in UTF-16) Windows keep names, and Shift-JIS, as DOS kept them
// and code page 932 shows them. Shared by every harness (no test framework
// needed).
#ifndef TESSARET_TESTS_SUPPORT_NAMES_H
#define TESSARET_TESTS_SUPPORT_NAMES_H

#include <string>

namespace names {

struct Name {
    std::string utf8, sjis;
};

// A name with ASCII before or after it, in both encodings.
inline Name operator+(const Name& n, const std::string& ascii) {
    return {n.utf8 + ascii, n.sjis + ascii};
}
inline Name operator+(const std::string& ascii, const Name& n) {
    return {ascii + n.utf8, ascii + n.sjis};
}
inline Name operator+(const Name& a, const Name& b) {
    return {a.utf8 + b.utf8, a.sjis + b.sjis};
}

// Katakana whose second Shift-JIS byte is a letter to ASCII: ア 83 41 ("A"),
// ヂ 83 61 ("a"; ア, were it folded), テスト 83 65 83 58 83 67 ("e", "X", "g").
inline const Name a = {u8"ア", "\x83\x41"};
inline const Name di = {u8"ヂ", "\x83\x61"};
inline const Name tesuto = {u8"テスト", "\x83\x65\x83\x58\x83\x67"};
// A half-width katakana: one byte (B1), which never joins the next.
inline const Name half_a = {u8"ｱ", "\xb1"};
// Second bytes that are separators to DOS (5C "\") and to the command
// interpreter (7C "|"): ソ 83 5C, 表 95 5C, ポ 83 7C.
inline const Name so = {u8"ソ", "\x83\x5c"};
inline const Name hyo = {u8"表", "\x95\x5c"};
inline const Name po = {u8"ポ", "\x83\x7c"};
// A full-width letter, 82 81: no ASCII "a", though a code page without it
// may take it for one at best fit.
inline const Name fullwidth_a = {u8"ａ", "\x82\x81"};
// A word of text, 8A BF 8E 9A, and its two characters.
inline const Name kan = {u8"漢", "\x8a\xbf"};
inline const Name ji = {u8"字", "\x8e\x9a"};
inline const Name kanji = kan + ji;

// The name as a code page without its characters shows it: "?" for each.
inline std::string unspelled(const Name& n) {
    std::string out;
    for (const char c : n.utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80)
            out.push_back(c);
        else if (u >= 0xc0)
            out.push_back('?');
    }
    return out;
}

}  // namespace names

#endif
