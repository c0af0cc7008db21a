// The Japanese manual pages (man/ja) in step with the English ones (man): a
// page for each page, the same sections in the same order, and the same
// examples, messages, synopsis and references byte for byte; the prose
// between them is the translation's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"

namespace {

namespace fs = std::filesystem;

const std::string man_dir = TESSARET_SOURCE_DIR "/man";
const std::string ja_dir = man_dir + "/ja";

using Lines = std::vector<std::string>;

// The manual pages (NAME.1, NAME.7) of a directory, by name, in order.
std::vector<std::string> pages_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, error)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".1" || ext == ".7"))
            names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Lines lines_of(const std::string& path) {
    const std::string text = bytes::read_file(path);
    Lines lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool starts(const std::string& line, const std::string& macro) {
    return line.compare(0, macro.size(), macro) == 0;
}

// The lines of the section titled name, from its .Sh line up to the next.
Lines section(const Lines& page, const std::string& name) {
    Lines out;
    bool in = false;
    for (const std::string& line : page) {
        if (starts(line, ".Sh ")) in = line == ".Sh " + name;
        if (in) out.push_back(line);
    }
    return out;
}

// The lines ahead of the first section: the date, title and system.
Lines prologue(const Lines& page) {
    Lines out;
    for (const std::string& line : page) {
        if (starts(line, ".Sh ")) break;
        out.push_back(line);
    }
    return out;
}

// Every .Sh line as it stands (the standard section names), every .Ss as
// "Ss" (a subsection's title is translated).
Lines outline(const Lines& page) {
    Lines out;
    for (const std::string& line : page) {
        if (starts(line, ".Sh ")) out.push_back(line);
        if (starts(line, ".Ss ")) out.push_back(".Ss");
    }
    return out;
}

// Every example: each literal block whole, each .Dl line.
Lines examples(const Lines& page) {
    Lines out;
    bool literal = false;
    for (const std::string& line : page) {
        if (literal && line == ".Ed") {
            literal = false;
        } else if (literal) {
            out.back() += line + "\n";
        } else if (starts(line, ".Bd -literal")) {
            literal = true;
            out.push_back(line + "\n");
        } else if (starts(line, ".Dl ")) {
            out.push_back(line);
        }
    }
    return out;
}

// The heads of the entries of DIAGNOSTICS: the messages, as the programs
// print them.
Lines messages(const Lines& page) {
    Lines out;
    for (const std::string& line : section(page, "DIAGNOSTICS"))
        if (starts(line, ".It ")) out.push_back(line);
    return out;
}

// The NAME line of the program, without its description (.Nd), which is
// translated.
Lines names(const Lines& page) {
    Lines out;
    for (const std::string& line : section(page, "NAME"))
        if (!starts(line, ".Nd ")) out.push_back(line);
    return out;
}

// Is text UTF-8 throughout (no overlong form, no surrogate)?
bool utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80                ? 1
                              : c >= 0xC2 && c < 0xE0 ? 2
                              : c >= 0xE0 && c < 0xF0 ? 3
                              : c >= 0xF0 && c < 0xF5 ? 4
                                                      : 0;
        if (n == 0 || i + n > text.size()) return false;
        unsigned long code = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = code << 6 | (d & 0x3F);
        }
        if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

TEST(JapanesePages, OneForEachEnglishPage) {
    ASSERT_FALSE(pages_in(man_dir).empty()) << "no manual pages in " << man_dir;
    EXPECT_EQ(pages_in(ja_dir), pages_in(man_dir));
}

class JapanesePage : public testing::TestWithParam<std::string> {
protected:
    const Lines en = lines_of(man_dir + "/" + GetParam());
    const Lines ja = lines_of(ja_dir + "/" + GetParam());
};

TEST_P(JapanesePage, IsUtf8) {
    ASSERT_FALSE(ja.empty()) << "no " << ja_dir << "/" << GetParam();
    EXPECT_TRUE(utf8(bytes::read_file(ja_dir + "/" + GetParam())));
}

TEST_P(JapanesePage, SameSectionsInTheSameOrder) {
    ASSERT_FALSE(ja.empty()) << "no " << ja_dir << "/" << GetParam();
    EXPECT_EQ(outline(ja), outline(en));
}

TEST_P(JapanesePage, SameExamples) {
    ASSERT_FALSE(ja.empty()) << "no " << ja_dir << "/" << GetParam();
    EXPECT_EQ(examples(ja), examples(en));
}

TEST_P(JapanesePage, SameMessages) {
    ASSERT_FALSE(ja.empty()) << "no " << ja_dir << "/" << GetParam();
    EXPECT_EQ(messages(ja), messages(en));
}

// The date, title and version, the name, the synopsis and the references.
TEST_P(JapanesePage, SameHeadSynopsisAndReferences) {
    ASSERT_FALSE(ja.empty()) << "no " << ja_dir << "/" << GetParam();
    EXPECT_EQ(prologue(ja), prologue(en));
    EXPECT_EQ(names(ja), names(en));
    EXPECT_EQ(section(ja, "SYNOPSIS"), section(en, "SYNOPSIS"));
    EXPECT_EQ(section(ja, "SEE ALSO"), section(en, "SEE ALSO"));
}

INSTANTIATE_TEST_SUITE_P(Man, JapanesePage, testing::ValuesIn(pages_in(man_dir)),
                         [](const auto& i) {
                             std::string name = i.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
