#include <algorithm>
#include <string_view>

#include "mendword.h"

Repair repairfossil(const std::string& read_filename, const std::string& keyword1,
                    const std::string& keyword2, const std::string& out_filename) {
    (void)keyword2;
    using Step = dos::Failure::Step;
    dos::say(dos::shown(read_filename) + " " + keyword1 + "\n");
    const std::string& keyword = keyword1;
    dos::TextFile in;
    dos::FileId written;
    if (in.open(read_filename, "r")) {
        dos::TextFile out;
        if (!out.create_work(out_filename))
            return {Repair::Status::failed, {Step::create, out_filename}};
        CutFinder finder(keyword);
        std::string bufa = "== " + dos::shown(read_filename) + " =====";
        bufa.resize(std::min(bufa.size(), bufa.find('\n')));
        std::string chbuf;
        std::string_view bufb;
        while (in.read_view(bufb, std::string::npos)) {
            // A whole line read holds one line end at most, as its last character.
            if (!bufa.empty() && bufa.back() == '\n') bufa.pop_back();
            chbuf.assign(bufa).append("##").append(bufb);
            const std::size_t at = finder.find(chbuf);
            if (at == std::string_view::npos) {
                out.write(bufa);
                out.write("\n");
                bufa.assign(bufb);
                continue;
            }
            out.write(std::string_view(chbuf).substr(0, at));
            out.write("\n");
            out.write(keyword);
            out.write("\n");
            bufa.assign(chbuf, at + keyword.size() + 2, std::string::npos);
            dos::say(bufa + "\n");
        }
        out.write(bufa);
        const bool read_ok = !in.failed();
        if (!out.close() || !read_ok) {
            const dos::Failure failure =
                read_ok ? dos::Failure{Step::write, out_filename, "", out.error()}
                        : dos::Failure{Step::read, read_filename, "", in.error()};
            dos::remove_file(out_filename);
            return {Repair::Status::failed, failure};
        }
        in.close();
        written = out.id();
    }
    dos::TextFile again;
    if (!again.open(read_filename, "r")) return {Repair::Status::input_unopened};
    return {Repair::Status::done, {}, written};
}

std::string message(const Repair& repair) {
    switch (repair.status) {
        case Repair::Status::done:
            break;
        case Repair::Status::input_unopened:
            return "Cannot File open.\n";
        case Repair::Status::failed:
            return dos::message(repair.failure);
    }
    return "";
}
