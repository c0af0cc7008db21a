// gen: the generator of the build, run on the host. It makes, from the
// project's own files, what CMake could only make by parsing them as lists:
//
//   gen copyright NAME LICENSE OUT         Debian's machine-readable copyright
//   gen changelog NAME VERSION MAINTAINER CHANGELOG.md OUT
//                                          Debian's changelog
//   gen helm TEXTS OUT                     a header of the helm texts in Shift-JIS
//
// With --check first it writes nothing and fails when OUT does not already
// hold what it would write. Any fault in a source stops it with a message and
// status 1, OUT left as it was.
#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// What a command makes: the text of OUT, or why it could not.
struct Made {
    std::string text;
    std::string error;
};

Made fail(std::string error) {
    return Made{"", std::move(error)};
}

std::optional<std::string> read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return text;
}

// The lines of text, each without its line end; a last line without one
// counts too.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// ---- copyright, from LICENSE ----

// The text after the line "Copyright (c) HOLDER" as the License field's
// continuation lines, a blank line as " .", leading blank lines dropped.
Made copyright(const std::string& name, const std::string& license) {
    static const std::regex holder_line(R"(Copyright \(c\) (.+))");
    std::string holder;
    std::string text;
    std::smatch m;
    for (const std::string& line : lines_of(license)) {
        if (holder.empty()) {
            if (std::regex_match(line, m, holder_line)) holder = m[1];
        } else if (!line.empty()) {
            text += " " + line + "\n";
        } else if (!text.empty()) {
            text += " .\n";
        }
    }
    if (holder.empty()) return fail("LICENSE has no line \"Copyright (c) YEAR HOLDER\"");
    return Made{
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: " +
            name + "\n\nFiles: *\nCopyright: " + holder + "\nLicense: Expat\n" + text,
        ""};
}

// ---- changelog, from CHANGELOG.md ----

// "Tue, 22 Dec 2026 00:00:00 +0000": midnight UTC of the day, as a Debian
// changelog writes it; nothing for a day that does not exist.
std::optional<std::string> rfc2822(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;  // far from any change of the local clock
    tm.tm_isdst = -1;
    if (std::mktime(&tm) == -1 || tm.tm_mday != day || tm.tm_mon != month - 1) {
        return std::nullopt;
    }
    char out[40];
    // The C locale: English names of days and months.
    if (std::strftime(out, sizeof out, "%a, %d %b %Y 00:00:00 +0000", &tm) == 0) {
        return std::nullopt;
    }
    return std::string(out);
}

// Every "## [VERSION] - YYYY-MM-DD" section becomes an entry and each "- "
// item (with its indented continuation lines) a "*" item; other headings,
// blank lines and sections without a release date go. The latest release
// must be VERSION.
Made changelog(const std::string& name, const std::string& version, const std::string& maintainer,
               const std::string& markdown) {
    static const std::regex release(R"(## \[([0-9][^\]]*)\] - ([0-9]{4})-([0-9]{2})-([0-9]{2}))");
    std::string out;
    std::string entry;
    std::string trailer;
    const auto flush = [&] {
        if (!entry.empty()) out += (out.empty() ? "" : "\n\n") + entry + "\n\n" + trailer;
        entry.clear();
    };
    std::smatch m;
    for (const std::string& line : lines_of(markdown)) {
        if (line.rfind("## ", 0) == 0) {
            flush();
            if (!std::regex_match(line, m, release)) continue;
            const auto date = rfc2822(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
            if (!date) return fail("CHANGELOG.md: no such day: " + line);
            entry = name + " (" + m[1].str() + ") unstable; urgency=medium\n";
            trailer = " -- " + maintainer + "  " + *date;
        } else if (entry.empty()) {
        } else if (line.rfind("- ", 0) == 0) {
            entry += "\n  * " + line.substr(2);
        } else if (line.rfind("  ", 0) == 0) {
            entry += "\n    " + line.substr(2);
        }
    }
    flush();
    if (out.rfind(name + " (" + version + ") ", 0) != 0) {
        return fail("CHANGELOG.md: the latest release is not " + version);
    }
    return Made{out + "\n", ""};
}

// ---- helm texts ----

// text in Shift-JIS (code page 932), or nothing when it has a character
// that the code page lacks or is no UTF-8.
std::optional<std::string> to_cp932(const std::string& text) {
    const iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string in = text;
    std::string out(text.size() * 2 + 1, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size();
    std::size_t ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}

struct HelmFile {
    std::string name;  // as the source spells it: "gogo.bat"
    std::size_t stated = 0;
    std::string body;  // the string views, one a line
    std::size_t count = 0;
};

std::string escaped(const std::string& bytes) {
    std::string out;
    char hex[5];
    for (const unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    }
    return out;
}

// The header OUT of the files' lines, left as it is by clang-format: the
// lines of text are long.
std::string helm_header(const std::string& source, const std::string& out,
                        const std::vector<HelmFile>& files) {
    const std::string from = source.substr(source.find_last_of('/') + 1);
    const std::string name = out.substr(out.find_last_of('/') + 1);
    std::string guard = "TESSARET_";
    for (const unsigned char c : name) {
        guard += static_cast<char>(std::isalnum(c) ? std::toupper(c) : '_');
    }
    std::string text = "// Generated from " + from +
                       " by tools/gen.cpp: the lines in Shift-JIS. Remade, in data/helm/,\n"
                       "// by `gen helm " +
                       from + " " + name + "`; a test fails while it is stale.\n" +
                       "// clang-format off\n#ifndef " + guard + "\n#define " + guard +
                       "\n\n#include <string_view>\n\nnamespace helm_text {\n";
    for (const HelmFile& file : files) {
        std::string id = file.name;
        for (char& c : id) {
            if (c == '.') c = '_';
        }
        text += "\n// " + file.name + "\ninline constexpr std::string_view " + id + "[] = {\n" +
                file.body + "};\n";
    }
    return text + "\n}  // namespace helm_text\n\n#endif\n";
}

// The source: "# " comments and blank lines; "= NAME COUNT" begins file
// NAME of COUNT lines; each of its lines is "LENGTH |TEXT|", TEXT in UTF-8
// and LENGTH its size in bytes in Shift-JIS.
Made helm(const std::string& source, const std::string& utf8, const std::string& out_name) {
    static const std::regex file_row(R"(= ([A-Za-z0-9_.]+) ([0-9]+))");
    static const std::regex line_row(R"( *([0-9]+) \|(.*)\|)");
    std::vector<HelmFile> files;
    std::size_t row_no = 0;
    std::smatch m;
    for (const std::string& row : lines_of(utf8)) {
        const std::string at = source + ":" + std::to_string(++row_no) + ": ";
        if (row.empty() || row[0] == '#') continue;
        for (const unsigned char c : row) {
            if (c < 0x20 || c == 0x7f) return fail(at + "a control character");
        }
        if (std::regex_match(row, m, file_row)) {
            files.push_back(HelmFile{m[1], std::stoul(m[2]), "", 0});
        } else if (std::regex_match(row, m, line_row)) {
            if (files.empty()) return fail(at + "line before the first \"= NAME COUNT\"");
            HelmFile& file = files.back();
            const auto sjis = to_cp932(m[2]);
            if (!sjis) return fail(at + "not convertible to Shift-JIS");
            if (sjis->size() != std::stoul(m[1])) {
                return fail(at + file.name + " line " + std::to_string(file.count + 1) + " is " +
                            std::to_string(sjis->size()) + " bytes in Shift-JIS, " + m[1].str() +
                            " stated");
            }
            file.body += "    std::string_view{\"" + escaped(*sjis) + "\", " +
                         std::to_string(sjis->size()) + "},\n";
            ++file.count;
        } else {
            return fail(at + "cannot parse: " + row);
        }
    }
    for (const HelmFile& file : files) {
        if (file.count != file.stated) {
            return fail(source + ": " + file.name + " has " + std::to_string(file.count) +
                        " lines, " + std::to_string(file.stated) + " stated");
        }
    }
    return Made{helm_header(source, out_name, files), ""};
}

// ---- the command line ----

// args: the command, its parameters, its source and OUT.
Made make(const std::vector<std::string>& args) {
    const std::size_t n = args.size();
    const std::string& command = args[0];
    const bool known = (command == "copyright" && n == 4) || (command == "changelog" && n == 6) ||
                       (command == "helm" && n == 3);
    if (!known)
        return fail("usage: gen [--check] copyright|changelog|helm [ARGUMENTS...] SOURCE OUT");
    const std::string& source = args[n - 2];
    const std::optional<std::string> text = read_file(source);
    if (!text) return fail(source + ": cannot read");
    if (command == "copyright") return copyright(args[1], *text);
    if (command == "changelog") return changelog(args[1], args[2], args[3], *text);
    return helm(source, *text, args[2]);
}

// Writes text to name through a file beside it, renamed over name once
// whole.
bool write_file(const std::string& name, const std::string& text) {
    const std::string part = name + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out && std::rename(part.c_str(), name.c_str()) == 0) return true;
    std::remove(part.c_str());
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string gen = argc > 0 ? argv[0] : "gen";
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool check = !args.empty() && args[0] == "--check";
    if (check) args.erase(args.begin());
    if (args.empty()) args.emplace_back();
    const Made made = make(args);
    const std::string& out = args.back();
    std::string error = made.error;
    if (error.empty() && check && read_file(out) != made.text) {
        std::string remake = gen;
        for (const std::string& arg : args) remake += " " + arg;
        error = out + " is not what its source gives; remake it: " + remake;
    } else if (error.empty() && !check && !write_file(out, made.text)) {
        error = out + ": cannot write";
    }
    if (error.empty()) return 0;
    std::cerr << "gen: " << error << '\n';
    return 1;
}
