// A run's file calls, as the fault library records them
// (TESSARET_FAULT_RECORD), replayed into the states that a kill or a power
// loss can leave behind.
//
// Kill: the files as any prefix of the calls left them.
// Power loss, on a file system that journals its names in order: the writes
// and cuts of each file reach the disk in order, and those after its last
// fsync may be lost (any later prefix of them surviving); the names made,
// moved and removed in one directory likewise, up to that directory's last
// fsync; the two are independent, so a name may survive while the text it
// shows is lost, unless that text was synced first. sync and syncfs make
// everything before them durable. A move between two directories counts as
// a removal in one and a new name in the other.
#ifndef TESSARET_TESTS_FAULT_CRASH_H
#define TESSARET_TESTS_FAULT_CRASH_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fault/fault.h"
#include "harness.h"

namespace crash {

using Ino = unsigned long long;

// One line of the record.
struct Op {
    enum class Kind { create, tmpfile, trunc, write, fsync, sync, link, unlink, rename, out };
    Kind kind = Kind::out;
    Ino dir = 0, dir2 = 0;  // a name's directory; a move's from and to
    std::string name, name2;
    Ino ino = 0;               // the file written, synced or named
    std::uint64_t offset = 0;  // write: where; trunc: the new length
    std::string data;          // write: the bytes; out: what was printed
    unsigned flags = 0;        // rename: RENAME_NOREPLACE, RENAME_EXCHANGE
    bool changes() const { return kind != Kind::out && kind != Kind::fsync && kind != Kind::sync; }
};

constexpr unsigned rename_exchange = 2;  // RENAME_EXCHANGE

// The run's record: what stood below the working directory first, and the
// calls in order.
struct Record {
    std::map<Ino, std::string> files;  // number -> path, regular files
    std::map<Ino, std::string> dirs;   // number -> path ("." the working directory)
    std::vector<Op> ops;
};

inline std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline Record read_record(const std::string& path) {
    Record r;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fault::tab_fields(line);
        const auto num = [&f](std::size_t i) {
            return i < f.size() ? std::strtoull(f[i].c_str(), nullptr, 10) : 0ull;
        };
        const std::string& k = f[0];
        Op op;
        if (k == "init" && f.size() == 4) {
            if (f[3] == "d") r.dirs[num(2)] = f[1];
            if (f[3] == "f") r.files[num(2)] = f[1];
            continue;
        } else if (k == "create" || k == "link" || k == "unlink") {
            op.kind = k == "create" ? Op::Kind::create
                      : k == "link" ? Op::Kind::link
                                    : Op::Kind::unlink;
            op.dir = num(1);
            op.name = f.at(2);
            op.ino = num(3);
        } else if (k == "rename") {
            op.kind = Op::Kind::rename;
            op.dir = num(1);
            op.name = f.at(2);
            op.dir2 = num(3);
            op.name2 = f.at(4);
            op.flags = static_cast<unsigned>(num(5));
            op.ino = num(6);
        } else if (k == "tmpfile") {
            op.kind = Op::Kind::tmpfile;
            op.ino = num(1);
        } else if (k == "trunc") {
            op.kind = Op::Kind::trunc;
            op.ino = num(1);
            op.offset = num(2);
        } else if (k == "write") {
            op.kind = Op::Kind::write;
            op.ino = num(1);
            op.offset = num(2);
            op.data = unhex(f.size() > 3 ? f[3] : "");
        } else if (k == "fsync") {
            op.kind = Op::Kind::fsync;
            op.ino = num(1);
        } else if (k == "sync") {
            op.kind = Op::Kind::sync;
        } else if (k == "out") {
            op.kind = Op::Kind::out;
            op.data = unhex(f.size() > 1 ? f[1] : "");
        } else {
            continue;
        }
        r.ops.push_back(op);
    }
    return r;
}

// How far each stream of the model has got: counts[s], the number of its
// calls that took effect.
using Counts = std::vector<int>;

// The record replayed: its streams (one of data for each file written, one of
// names for each directory changed), and the files of any state.
class Replay {
public:
    Replay(Record record, th::Files before) : r_(std::move(record)), before_(std::move(before)) {
        for (std::size_t i = 0; i < r_.ops.size(); ++i) {
            const Op& op = r_.ops[i];
            std::vector<int> in;
            switch (op.kind) {
                case Op::Kind::write:
                case Op::Kind::trunc:
                    in.push_back(stream(data_, op.ino));
                    break;
                case Op::Kind::create:
                case Op::Kind::link:
                case Op::Kind::unlink:
                    in.push_back(stream(names_, op.dir));
                    break;
                case Op::Kind::rename:
                    in.push_back(stream(names_, op.dir));
                    if (op.dir2 != op.dir) in.push_back(stream(names_, op.dir2));
                    break;
                default:
                    break;
            }
            for (int s : in) ops_of_[static_cast<std::size_t>(s)].push_back(i);
            streams_of_.push_back(in);
        }
        // How far each stream has got, and how much of it is durable, after
        // each prefix of the calls.
        Counts done(ops_of_.size(), 0), durable(ops_of_.size(), 0);
        done_.push_back(done);
        durable_.push_back(durable);
        for (std::size_t i = 0; i < r_.ops.size(); ++i) {
            const Op& op = r_.ops[i];
            for (int s : streams_of_[i]) ++done[static_cast<std::size_t>(s)];
            if (op.kind == Op::Kind::sync) durable = done;
            if (op.kind == Op::Kind::fsync) {
                const auto& of = r_.dirs.count(op.ino) != 0 ? names_ : data_;
                const auto it = of.find(op.ino);
                if (it != of.end())
                    durable[static_cast<std::size_t>(it->second)] =
                        done[static_cast<std::size_t>(it->second)];
            }
            done_.push_back(done);
            durable_.push_back(durable);
        }
    }

    const Record& record() const { return r_; }
    std::size_t size() const { return r_.ops.size(); }
    std::size_t streams() const { return ops_of_.size(); }
    // After the first p calls: how far each stream got, and how far is durable.
    const Counts& done(std::size_t p) const { return done_.at(p); }
    const Counts& durable(std::size_t p) const { return durable_.at(p); }
    // What the run printed before call p.
    std::string printed(std::size_t p) const {
        std::string out;
        for (std::size_t i = 0; i < p; ++i)
            if (r_.ops[i].kind == Op::Kind::out) out += r_.ops[i].data;
        return out;
    }

    // The regular files of the state, by path.
    th::Files files(const Counts& counts) const {
        std::map<Ino, std::map<std::string, Ino>> entries;
        for (const auto& f : r_.files) {
            const std::size_t slash = f.second.rfind('/');
            const std::string dir = slash == std::string::npos ? "." : f.second.substr(0, slash);
            entries[dir_ino(dir)][f.second.substr(slash + 1)] = f.first;
        }
        for (const auto& d : names_) {
            const std::vector<std::size_t>& ops = ops_of_[static_cast<std::size_t>(d.second)];
            const int n = counts[static_cast<std::size_t>(d.second)];
            std::map<std::string, Ino>& in = entries[d.first];
            for (int k = 0; k < n; ++k)
                apply_name(r_.ops[ops[static_cast<std::size_t>(k)]], d.first, in);
        }
        th::Files out;
        for (const auto& d : entries) {
            const auto path = r_.dirs.find(d.first);
            if (path == r_.dirs.end()) continue;
            for (const auto& e : d.second) {
                if (r_.dirs.count(e.second) != 0 || other(e.second)) continue;
                out[path->second == "." ? e.first : path->second + "/" + e.first] =
                    content(e.second, counts);
            }
        }
        return out;
    }

private:
    int stream(std::map<Ino, int>& of, Ino key) {
        const auto it = of.find(key);
        if (it != of.end()) return it->second;
        const int s = static_cast<int>(ops_of_.size());
        ops_of_.emplace_back();
        of[key] = s;
        return s;
    }

    Ino dir_ino(const std::string& path) const {
        for (const auto& d : r_.dirs)
            if (d.second == path) return d.first;
        return 0;
    }

    // An entry that the listing found and that is no regular file.
    bool other(Ino ino) const {
        return r_.files.count(ino) == 0 &&
               std::none_of(r_.ops.begin(), r_.ops.end(), [&](const Op& op) {
                   return (op.kind == Op::Kind::create || op.kind == Op::Kind::tmpfile) &&
                          op.ino == ino;
               });
    }

    static void apply_name(const Op& op, Ino dir, std::map<std::string, Ino>& in) {
        switch (op.kind) {
            case Op::Kind::create:
            case Op::Kind::link:
                in[op.name] = op.ino;
                break;
            case Op::Kind::unlink:
                in.erase(op.name);
                break;
            case Op::Kind::rename: {
                if (op.dir != op.dir2) {
                    if (dir == op.dir) in.erase(op.name);
                    if (dir == op.dir2) in[op.name2] = op.ino;
                    break;
                }
                const auto from = in.find(op.name);
                if ((op.flags & rename_exchange) != 0) {
                    const auto to = in.find(op.name2);
                    if (from != in.end() && to != in.end()) std::swap(from->second, to->second);
                    break;
                }
                const Ino moved = from != in.end() ? from->second : op.ino;
                if (from != in.end()) in.erase(from);
                in[op.name2] = moved;
                break;
            }
            default:
                break;
        }
    }

    std::string content(Ino ino, const Counts& counts) const {
        std::string text;
        const auto was = r_.files.find(ino);
        if (was != r_.files.end()) {
            const auto it = before_.find(was->second);
            if (it != before_.end()) text = it->second;
        }
        const auto s = data_.find(ino);
        if (s == data_.end()) return text;
        const std::vector<std::size_t>& ops = ops_of_[static_cast<std::size_t>(s->second)];
        const int n = counts[static_cast<std::size_t>(s->second)];
        for (int k = 0; k < n; ++k) {
            const Op& op = r_.ops[ops[static_cast<std::size_t>(k)]];
            if (op.kind == Op::Kind::trunc) {
                text.resize(op.offset);
            } else {
                if (text.size() < op.offset + op.data.size())
                    text.resize(op.offset + op.data.size());
                text.replace(op.offset, op.data.size(), op.data);
            }
        }
        return text;
    }

    Record r_;
    th::Files before_;
    std::map<Ino, int> data_, names_;               // file or directory -> its stream
    std::vector<std::vector<std::size_t>> ops_of_;  // stream -> its calls, in order
    std::vector<std::vector<int>> streams_of_;      // call -> the streams it is in
    std::vector<Counts> done_, durable_;            // after each prefix of the calls
};

// A state to rebuild: how far each stream got, and the first crash point
// (the number of calls made) where it can arise.
struct State {
    Counts counts;
    std::size_t at = 0;
};

// Every state a kill can leave: one after each call that changes a file (and
// the one before the first).
inline std::vector<State> kill_states(const Replay& r) {
    std::vector<State> states = {{r.done(0), 0}};
    for (std::size_t p = 1; p <= r.size(); ++p)
        if (r.record().ops[p - 1].changes()) states.push_back({r.done(p), p});
    return states;
}

// The states a power loss can leave, each with the first crash point that
// gives it within its phase (phase(p): what the run had promised by then, so
// that one state is judged against each promise it can meet). All of them
// where they are at most cap; otherwise a fixed sample for each crash point
// (every stream at its durable end and at its full end, and random choices
// between), exact false then.
template <typename Phase>
std::vector<State> power_states(const Replay& r, std::size_t cap, Phase phase, bool& exact) {
    std::vector<std::size_t> points;
    double total = 0;
    for (std::size_t p = 0; p <= r.size(); ++p) {
        if (p > 0 && p < r.size() && !r.record().ops[p - 1].changes() &&
            r.record().ops[p - 1].kind != Op::Kind::out)
            continue;  // a sync changes no state of this point's own
        points.push_back(p);
        double box = 1;
        for (std::size_t s = 0; s < r.streams(); ++s) box *= r.done(p)[s] - r.durable(p)[s] + 1;
        total += box;
    }
    exact = total <= static_cast<double>(cap);
    const std::size_t each =
        std::max<std::size_t>(8, cap / std::max<std::size_t>(1, points.size()));
    std::mt19937_64 random(20261228);
    std::set<std::pair<Counts, int>> seen;
    std::vector<State> states;
    const auto add = [&](const Counts& c, std::size_t p) {
        if (seen.insert({c, phase(p)}).second) states.push_back({c, p});
    };
    for (std::size_t p : points) {
        const Counts& lo = r.durable(p);
        const Counts& hi = r.done(p);
        if (exact) {
            Counts c = lo;
            for (;;) {
                add(c, p);
                std::size_t s = 0;
                for (; s < c.size() && c[s] == hi[s]; ++s) c[s] = lo[s];
                if (s == c.size()) break;
                ++c[s];
            }
            continue;
        }
        add(lo, p);
        add(hi, p);
        for (std::size_t k = 0; k < each; ++k) {
            Counts c = lo;
            for (std::size_t s = 0; s < c.size(); ++s)
                c[s] += static_cast<int>(random() % static_cast<std::uint64_t>(hi[s] - lo[s] + 1));
            add(c, p);
        }
    }
    return states;
}

}  // namespace crash

#endif
