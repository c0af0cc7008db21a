/*
 * Streams an open input through the keyword repair into an output file and turns the outcome into
 * one failure value. repairfossil creates the work file and then hands its text to repair_into,
 * which pulls through text_of and writes through a callback.
 */
#include "steps/repair_file.h"

#include "files/naming.h"

namespace dos {

std::string header_line(const std::string& name) {
    return "== " + shown(name) + " =====";
}

// The returned source keeps a reference to in, so in must outlive it.
Source text_of(TextFile& in) {
    return [&in](char* dst, std::size_t cap) { return in.read_crlf(dst, cap); };
}

Failure repair_into(TextFile& in, const std::string& read_filename, Keyword& keyword, TextFile& out,
                    const std::string& out_name, const Show& show, std::size_t quiet,
                    bool keep_open) {
    using Step = Failure::Step;
    std::size_t repairs = 0;
    // A write that fails leaves the pass running, to show all it shows; the
    // close reports the failure.
    repair_stream(
        text_of(in), header_line(read_filename), keyword,
        [&out](std::string_view t) {
            (void)out.write_crlf(t);
            return true;
        },
        show, quiet, repairs);
    // Runs before either failure is looked at, so out is synced or closed even after a failed
    // read.
    const bool written = keep_open ? out.sync() : out.close();
    // The read comes first: a text cut short by a failed read can still be written without error.
    if (in.failed()) return in.failure(Step::read, read_filename);
    if (!written) return out.failure(Step::write, out_name);
    return {};
}

Repair repairfossil(TextFile& in, const std::string& read_filename, Keyword& keyword, WorkFile& out,
                    const Show& show) {
    // Shown before the create, so the line appears even when the work file cannot be made.
    show(shown(read_filename) + " " + keyword.bytes() + "\n");
    if (!out.create()) return {Repair::Status::failed, out.text().unmade(out.name())};
    if (const Failure f =
            repair_into(in, read_filename, keyword, out.text(), out.name(), show, 0, true))
        return {Repair::Status::failed, f};
    return {Repair::Status::done, {}};
}

void report(const Repair& repair) {
    if (repair.status == Repair::Status::failed) report(repair.failure);
}

std::string message(const Repair& repair) {
    switch (repair.status) {
        case Repair::Status::done:
            break;
        case Repair::Status::failed:
            return message(repair.failure);
    }
    return "";
}

}  // namespace dos
