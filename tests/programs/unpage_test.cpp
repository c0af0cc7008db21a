#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "about.h"
#include "harness.h"

namespace {

using th::crlf;

const std::string backed_up = "Backup Succeeded.\n\nOld file memo.bak\nNew file memo.txt\n";

// A run on memo.txt that cleans before into after.
th::Case cleans(const std::string& name, const std::string& before, const std::string& after) {
    return {name,
            "unpage",
            {"memo.txt"},
            {{"memo.txt", before}},
            backed_up,
            0,
            {{"memo.txt", after}, {"memo.bak", before}}};
}

const std::string filler37(37, 'a');  // "__" and these: 39 characters

const std::vector<th::Case> mark_cases = {
    // Colon mark lines: every run becomes one empty line.
    cleans("one_colon_mark", "text\n 12:\nmore\n", crlf("text\n\nmore\n")),
    cleans("run_of_colon_marks", "text\n001:\n002:\nab3:\nmore\n", crlf("text\n\nmore\n")),
    cleans("two_runs", "a\n001:\nmid\n002:\n003:\nb\n", crlf("a\n\nmid\n\nb\n")),
    cleans("colon_mark_then_empty_line", "a\n001:\n\nb\n", crlf("a\n\n\nb\n")),
    cleans("colon_mark_first", "001:\nb\n", crlf("\nb\n")),
    cleans("underscored_colon_mark", "a\n__1:\nb\n", crlf("a\n\nb\n")),
    cleans("run_ends_at_rule_line", "a\n001:\n__________\nb\n", crlf("a\n\nb\n")),
    cleans("run_ends_at_prefixed_line", "001:\n__p::b\n", crlf("\nb\n")),
    cleans("last_colon_line_without_line_end", "a\n001:", "a\r\n001:"),
    cleans("three_or_six_characters_are_text", "01:\n0001:\n", crlf("01:\n0001:\n")),

    // Rule lines: dropped when the 10th character is "_".
    cleans("rule_line_of_ten", "a\n__abcdefg_\nb\n", crlf("a\nb\n")),
    cleans("rule_line_longer", "a\n__________________\nb\n", crlf("a\nb\n")),
    cleans("nine_characters_no_rule", "__abcdef_\n", crlf("__abcdef_\n")),
    cleans("tenth_not_underscore", "__abcdefgh_\n", crlf("__abcdefgh_\n")),
    cleans("last_rule_line_without_line_end", "a\n__________", "a\r\n"),

    // Prefixed lines: everything up to the first "::" among the first 40.
    cleans("prefix_cut", "__p12 L3::text::more\n", crlf("text::more\n")),
    cleans("prefix_only_line", "a\n__x::\nb\n", crlf("a\n\nb\n")),
    cleans("pair_at_40_and_41", "__" + filler37 + "::rest\n", crlf("rest\n")),
    cleans("pair_at_41_and_42", "__" + filler37 + "a::rest\n", crlf("__" + filler37 + "a::rest\n")),
    cleans("single_colons_kept", "__a:b:c\n", crlf("__a:b:c\n")),
    cleans("single_underscore_is_text", "_a::b\n_b________\n", crlf("_a::b\n_b________\n")),
    cleans("tenth_underscore_wins_over_prefix", "__a::efgh_rest\n", ""),

    // Each piece of a long line is judged on its own.
    cleans("long_line_piece_prefixed", std::string(255, 'x') + "__p::tail\n",
           std::string(255, 'x') + "tail\r\n"),
    cleans("long_line_piece_colon_mark", std::string(255, 'x') + "001:\nnext\n",
           std::string(255, 'x') + "\r\nnext\r\n"),

    // No marks: unchanged, still backed up; CR LF in, CR LF out.
    cleans("no_marks", "plain\r\ntext\n\n", crlf("plain\ntext\n\n")),
    cleans("empty_file", "", ""),
};

TH_CASES(Cases, UnpageMarks, Run, mark_cases);

// ---- marks where the blocks read end ----

// Marks, pieces and line ends that may fall on either side of a block's end,
// each with what unpage writes for it.
struct EdgeItem {
    std::string name;
    std::string text;     // CR LF line ends
    std::string cleaned;  // as unpage writes it
    bool ends_in_run = false;
};

void PrintTo(const EdgeItem& item, std::ostream* os) {
    *os << item.name;
}

const std::string y254(254, 'y'), y255(255, 'y'), y256(256, 'y');
// 255 characters, "x" and "_": the pieces of a line of them begin at its
// "x"s; one begun at nearly any "_" would be a rule line.
const std::string underscored = "x" + std::string(254, '_');

// Each ends with a line end and outside a run of colon mark lines: one may
// follow another.
const std::vector<EdgeItem> edge_items = {
    // The piece after the first 255 characters of a line is judged as a line.
    {"second_piece_rule", crlf(y255 + "__________x\nnext\n"), crlf(y255 + "next\n")},
    {"second_piece_prefixed", crlf(y255 + "__p::tail\n"), crlf(y255 + "tail\n")},
    {"second_piece_colon_mark", crlf(y255 + "001:\nnext\n"), crlf(y255 + "\nnext\n")},
    {"third_piece_prefixed", crlf(y255 + y255 + "__p::t\n"), crlf(y255 + y255 + "t\n")},
    {"marks_one_character_off", crlf(y254 + "__p::a\n" + y256 + "__p::b\n"),
     crlf(y254 + "__p::a\n" + y256 + "__p::b\n")},
    {"underscores_between_pieces", crlf(underscored + underscored + "x___\n"),
     crlf(underscored + underscored + "x___\n")},
    // 255 characters with the line end are one piece; 256 are two.
    {"line_of_255_then_rule", crlf(y254 + "\n__________\nn\n"), crlf(y254 + "\nn\n")},
    {"line_of_256_then_colon_mark", crlf(y255 + "\n001:\nn\n"), crlf(y255 + "\n\nn\n")},
    {"run_of_colon_marks", crlf("001:\n002:\n003:\n__p::x\n"), crlf("\nx\n")},
    {"pair_at_40_and_41", crlf("__" + filler37 + "::rest\n__" + filler37 + "a::rest\n"),
     crlf("rest\n__" + filler37 + "a::rest\n")},
    // A lone CR is no character of the text.
    {"lone_cr", "__p:\r:x\r\n00\r1:\r\nt\r\n", crlf("x\n\nt\n")},
};

// Items that end the text.
const std::vector<EdgeItem> last_items = {
    {"ctrl_z", "__p::a\x1a__q::b\r\n", "a"},
    {"lone_cr_last", "__p::text\r", "text"},
    {"ends_in_run", crlf("a\n001:\n002:\n"), crlf("a\n"), true},
};

// Plain lines of exactly n bytes (2 at least), CR LF line ends, no marks.
std::string plain_lines(std::size_t n) {
    std::string text;
    while (n - text.size() >= 128) text += std::string(62, 'f') + "\r\n";
    return text + std::string(n - text.size() - 2, 'f') + "\r\n";
}

// The text with LF line ends in the place of CR LF; the layer widens them
// again before it hands the text over in blocks.
std::string lf_only(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text.compare(i, 2, "\r\n") != 0) out.push_back(text[i]);
    return out;
}

// A run on memo.txt holding file, text in CR LF form that unpage cleans
// into cleaned.
th::Case edge_case(const std::string& name, const std::string& file, const std::string& cleaned,
                   bool ends_in_run) {
    th::Case c = cleans(name, file, cleaned);
    if (ends_in_run) {
        c.out = "";
        c.status = 1;
        c.after = {{"memo.txt", file}, {"unpage.txt", cleaned}};
    }
    return c;
}

// The first read ends after 64 KiB. Each item stands after plain lines so
// that it begins k bytes before that end, for each k of edge_shifts.
constexpr std::size_t first_read = 64 * 1024;
const std::size_t edge_shifts[] = {0,   1,   2,   3,   5,   6,   10,  11,  41,  42,
                                   128, 200, 230, 250, 253, 255, 256, 257, 258, 266};

class UnpageEdge : public testing::TestWithParam<EdgeItem> {};

TEST_P(UnpageEdge, AtTheEndOfTheFirstRead) {
    const EdgeItem& item = GetParam();
    std::vector<th::Case> cases;
    for (const std::size_t k : edge_shifts) {
        const std::string before = plain_lines(first_read - k);
        const std::string text = before + item.text, cleaned = before + item.cleaned;
        const std::string name = item.name + "_" + std::to_string(k);
        cases.push_back(edge_case(name, text, cleaned, item.ends_in_run));
        cases.push_back(edge_case(name + "_lf", lf_only(text), cleaned, item.ends_in_run));
    }
    th::check_each(cases);
}

std::vector<EdgeItem> all_edge_items() {
    std::vector<EdgeItem> items = edge_items;
    items.insert(items.end(), last_items.begin(), last_items.end());
    return items;
}

INSTANTIATE_TEST_SUITE_P(Items, UnpageEdge, testing::ValuesIn(all_edge_items()),
                         [](auto& i) { return i.param.name; });

// Some 4 MiB of the items over and over, plain lines of every length between
// them: every block ends somewhere else among them, and what a block leaves
// to be written or judged goes on into the next.
TEST(UnpageBlocks, MarksAcrossManyBlocks) {
    std::string text, cleaned;
    for (std::size_t i = 0; text.size() < 4 * 1024 * 1024; ++i) {
        const std::string plain = plain_lines(2 + i % 131);
        const EdgeItem& item = edge_items[i % edge_items.size()];
        text += plain + item.text;
        cleaned += plain + item.cleaned;
    }
    for (const EdgeItem& last : last_items) {
        SCOPED_TRACE(last.name);
        th::check(
            edge_case("many_blocks", text + last.text, cleaned + last.cleaned, last.ends_in_run));
        th::check(edge_case("many_blocks_lf", lf_only(text + last.text), cleaned + last.cleaned,
                            last.ends_in_run));
    }
}

const std::string cannot_back_up =
    "Cannot Back up without filename.??? style.\n\nOld file :README\nNew file :unpage.txt\n";

const std::vector<th::Case> run_cases = {
    // The input ends inside a run: nothing replaced, the temporary stays.
    {"ends_in_colon_mark_run",
     "unpage",
     {"memo.txt"},
     {{"memo.txt", "a\n__b::c\n001:\n002:\n"}},
     "",
     1,
     {{"memo.txt", "a\n__b::c\n001:\n002:\n"}, {"unpage.txt", "a\r\nc\r\n"}}},
    {"only_a_colon_mark",
     "unpage",
     {"memo.txt"},
     {{"memo.txt", "001:\n"}},
     "",
     1,
     {{"memo.txt", "001:\n"}, {"unpage.txt", ""}}},

    {"older_backup_replaced",
     "unpage",
     {"memo.txt", "ignored", "args"},
     {{"memo.txt", "x\n"}, {"memo.bak", "old"}},
     backed_up,
     0,
     {{"memo.txt", "x\r\n"}, {"memo.bak", "x\n"}}},
    {"missing_input", "unpage", {"nosuch.txt"}, {}, "No file exists nosuch.txt", 1, {}},
    // A directory is there: it is no missing file.
    {"directory_input",
     "unpage",
     {"notes.txt"},
     {{"other.txt", "x\n"}},
     "Cannot read notes.txt.\n",
     1,
     {{"other.txt", "x\n"}},
     {"notes.txt"}},
    {"no_argument",
     "unpage",
     {},
     {{"memo.txt", "x\n"}},
     "No file exists (null)",
     1,
     {{"memo.txt", "x\n"}}},
    {"no_dot_name",
     "unpage",
     {"README"},
     {{"README", "a\n__________\n"}},
     cannot_back_up,
     1,
     {{"README", "a\n__________\n"}, {"unpage.txt", "a\r\n"}}},

    // Refusals: nothing is touched.
    {"refuse_temp_file",
     "unpage",
     {"unpage.txt"},
     {{"unpage.txt", "001:\nx\n"}},
     "Cannot use unpage.txt: it is the work file unpage.txt.\n",
     1,
     {{"unpage.txt", "001:\nx\n"}}},
    {"refuse_temp_file_other_spelling",
     "unpage",
     {"./UnPage.TXT"},
     {{"unpage.txt", "001:\nx\n"}},
     "Cannot use ./UnPage.TXT: it is the work file unpage.txt.\n",
     1,
     {{"unpage.txt", "001:\nx\n"}}},
    {"refuse_own_backup_name",
     "unpage",
     {"Memo.Bak"},
     {{"memo.bak", "001:\nx\n"}},
     "Cannot Back up Memo.Bak onto itself.\n",
     1,
     {{"memo.bak", "001:\nx\n"}}},
    {"temp_cannot_be_created",
     "unpage",
     {"memo.txt"},
     {{"memo.txt", "001:\nx\n"}},
     "Cannot create unpage.txt.\n",
     1,
     {{"memo.txt", "001:\nx\n"}},
     {"unpage.txt"}},

    // ---- --help and --version, only as the one argument ----
    th::help_case("memo", "unpage", {{"memo.txt", "001:\nx\n"}, {"unpage.txt", "old work"}}),
    th::version_case("memo", "unpage", {{"memo.txt", "001:\nx\n"}, {"memo.bak", "older"}}),
    {"help_after_the_file_ignored",
     "unpage",
     {"memo.txt", "--help"},
     {{"memo.txt", "001:\nx\n"}},
     backed_up,
     0,
     {{"memo.txt", "\r\nx\r\n"}, {"memo.bak", "001:\nx\n"}}},
    {"help_names_the_file",
     "unpage",
     {"--help", "memo.txt"},
     {{"memo.txt", "x\n"}},
     "No file exists --help",
     1,
     {{"memo.txt", "x\n"}}},
    {"short_help", "unpage", {"-h"}, {}, "No file exists -h", 1, {}},
    {"help_with_a_blank", "unpage", {"--help "}, {}, "No file exists --help ", 1, {}},
    th::slash_question_case({"slash_question",
                             "unpage",
                             {"/?"},
                             {{"memo.txt", "x\n"}},
                             "No file exists /?",
                             1,
                             {{"memo.txt", "x\n"}}}),
};

TH_CASES(Cases, UnpageRun, Run, run_cases);

// Names beyond ASCII: the report shows the name in the bytes of the code
// page; ヂ.txt is not ア.txt in another case.
std::vector<th::Case> japanese_cases(th::Setting s) {
    const names::Name name = names::tesuto + ".txt", other = names::di + ".txt";
    const std::string disk = th::on_disk(name, s), a = th::on_disk(names::a + ".txt", s);
    return {
        th::as_spelled(
            {"marks_removed",
             "unpage",
             {disk},
             {{disk, "001:\nx\n"}},
             "Backup Succeeded.\n\nOld file " + th::shown(names::tesuto + ".bak", s) +
                 "\nNew file " + th::shown(name, s) + "\n",
             0,
             {{disk, "\r\nx\r\n"}, {th::on_disk(names::tesuto + ".bak", s), "001:\nx\n"}}},
            name, s),
        th::as_spelled({"other_character",
                        "unpage",
                        {th::on_disk(other, s)},
                        {{a, "001:\nx\n"}},
                        "No file exists " + th::shown(other, s),
                        1,
                        {{a, "001:\nx\n"}}},
                       other, s),
    };
}

TH_CASES_IN_EACH_SETTING(UnpageNames, japanese_cases);

}  // namespace
