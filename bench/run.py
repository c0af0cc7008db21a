#!/usr/bin/env python3
"""Speed and memory of the suite's programs beside the tools a user would
pick instead, on the same generated inputs, in one run.

Every command is timed as a separate process (wall time, median of --runs)
by the small wrapper peak.cpp, which also takes its peak resident memory from
wait4(). Programs that are not built are
reported as skipped; the standard tools are measured all the same. Targets are
printed as met or missed; nothing here fails on a time. The run fails only
when a measured command itself fails (non-zero exit status).

Normally started through bench/run.sh.
"""

import argparse
import contextlib
import datetime
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

MIB = 1 << 20

# Whole-line repair of a cut keyword, the way a user would write it: slurp
# the file, allow CR LF between any two keyword bytes, and put a cut keyword
# on a line of its own.
PERL_MEND = (r'BEGIN{$k=shift; $r=join "(?:\r\n)?", map quotemeta, split //, $k}'
             r' s/($r)/ $1 =~ m{\r\n} ? "\r\n$k\r\n" : $1 /ge')

# The marks unpage removes, in sed: a run of colon mark lines becomes one
# empty line, rule lines go, and a "__...::" prefix is cut.
SED_UNPAGE = [
    "-e", r'/^...:\r$/{:a;N;/\n...:\r$/{s/\n[^\n]*$//;ba};s/^[^\n]*\n/\r\n/;P;D}',
    "-e", r'/^__.\{7\}_/d',
    "-e", r's/^__[^:]*:://',
]


class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.abspath(args.bin)
        self.scratch = os.path.abspath(args.scratch)
        self.runs = args.runs
        self.batch = None  # the jobs of together(), while in one
        self.discarded = []
        self.results = {}  # key -> (median seconds, peak KiB)
        self.failures = []
        self.skipped = []
        self.present = []
        self.lines = []
        self.env = dict(os.environ, LC_ALL="C")
        self.peak = os.path.join(self.scratch, "peak")
        self.peak_out = os.path.join(self.scratch, "peak.out")
        here = os.path.dirname(os.path.abspath(__file__))
        cxx = os.environ.get("CXX") or shutil.which("c++") or "g++"
        subprocess.run([cxx, "-std=c++17", "-O2", "-o", self.peak,
                        os.path.join(here, "peak.cpp")], check=True)

    # ---- output ----

    def out(self, text=""):
        print(text, flush=True)
        self.lines.append(text)

    def table_head(self, title):
        self.out()
        self.out("### " + title)
        self.out()
        self.out("| command | median s | peak MiB | ratio | to |")
        self.out("|---|---:|---:|---:|---|")

    def row(self, key, label, base=None, base_label=None):
        if key not in self.results:
            self.out(f"| {label} | skipped | | | |")
            return
        t, kib = self.results[key]
        ratio = ""
        if base and base in self.results and self.results[base][0] > 0:
            ratio = f"{t / self.results[base][0]:.2f}"
        self.out(f"| {label} | {t:.3f} | {kib / 1024:.1f} | {ratio} | {base_label or ''} |")

    # ---- running ----

    def have(self, prog):
        path = os.path.join(self.bin, prog)
        ok = os.path.isfile(path) and os.access(path, os.X_OK)
        if ok and prog not in self.present:
            self.present.append(prog)
        if not ok and prog not in self.skipped:
            self.skipped.append(prog)
        return ok

    def prog(self, name):
        return os.path.join(self.bin, name)

    def measure(self, key, argv, cwd, setup=None, runs=None, shell=False):
        """Times argv (a list, or a shell command when shell is true) in cwd,
        setup() first before each run. Records the median and the peak.
        Within together() the runs wait for the end of the block."""
        job = {"key": key, "argv": argv, "cwd": cwd, "setup": setup, "shell": shell,
               "runs": runs or self.runs, "times": [], "peak": 0, "failed": False}
        if self.batch is not None:
            self.batch.append(job)
            return
        while not job["failed"] and len(job["times"]) < job["runs"]:
            self.run_once(job)
        self.record(job)

    @contextlib.contextmanager
    def together(self):
        """The commands measured within take turns, one run each a round, so
        that the disk's drift over the minutes falls on all of them alike and
        their ratios hold. Directories discarded within go at the end."""
        self.batch, self.discarded = [], []
        try:
            yield
            jobs = self.batch
            self.batch = None
            for _ in range(max((j["runs"] for j in jobs), default=0)):
                for job in jobs:
                    if not job["failed"] and len(job["times"]) < job["runs"]:
                        self.run_once(job)
            for job in jobs:
                self.record(job)
        finally:
            self.batch = None
            for d in self.discarded:
                shutil.rmtree(d, ignore_errors=True)
            self.discarded = []

    def discard(self, d):
        """Removes a work directory, at the end of together() within one."""
        if self.batch is not None:
            self.discarded.append(d)
        else:
            shutil.rmtree(d)

    def run_once(self, job):
        key = job["key"]
        log = os.path.join(self.scratch, "logs", key.replace("/", "_") + ".log")
        if job["setup"]:
            job["setup"]()
        # Dirty pages of earlier runs go to the disk now, not while this
        # command is timed.
        os.sync()
        with open(log, "wb") as lf:
            cmd = ["/bin/bash", "-c", job["argv"]] if job["shell"] else job["argv"]
            p = subprocess.run([self.peak, self.peak_out] + cmd, cwd=job["cwd"], stdout=lf,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=self.env)
        with open(self.peak_out) as f:
            fields = f.read().split()
        elapsed, maxrss = float(fields[0]), int(fields[1])
        if p.returncode != 0:
            with open(log, "rb") as lf:
                tail = lf.read()[-600:].decode("latin-1")
            self.failures.append(f"{key}: exit status {p.returncode}: {tail!r}")
            print(f"FAILED {key} (exit {p.returncode}); output tail:\n{tail}", flush=True)
            job["failed"] = True
            return
        job["times"].append(elapsed)
        job["peak"] = max(job["peak"], maxrss)

    def record(self, job):
        if not job["failed"] and job["times"]:
            self.results[job["key"]] = (statistics.median(job["times"]), job["peak"])

    def ratio(self, a, b):
        if a in self.results and b in self.results and self.results[b][0] > 0:
            return self.results[a][0] / self.results[b][0]
        return None

    # ---- file helpers ----

    def workdir(self, name):
        d = os.path.join(self.scratch, "work", name)
        if os.path.isdir(d):
            shutil.rmtree(d)
        os.makedirs(d)
        return d

    @staticmethod
    def clear(d, keep=()):
        with os.scandir(d) as it:
            for e in it:
                if e.name not in keep:
                    if e.is_dir(follow_symlinks=False):
                        shutil.rmtree(e.path)
                    else:
                        os.unlink(e.path)

    def fresh(self, d, links, keep=()):
        """A setup: d emptied (but for keep), then each (master, name) of
        links hard-linked into it. Programs that rewrite a file rename it
        away and write a new one, so the master is never changed."""
        def setup():
            self.clear(d, keep)
            for master, name in links:
                os.link(master, os.path.join(d, name))
        return setup

    def master(self, name):
        return os.path.join(self.scratch, "inputs", name)

    def warm(self, path):
        with open(path, "rb") as f:
            while f.read(8 * MIB):
                pass

    # ---- sections ----

    def make_inputs(self):
        a = self.args
        os.makedirs(os.path.join(self.scratch, "inputs"), exist_ok=True)
        os.makedirs(os.path.join(self.scratch, "logs"), exist_ok=True)
        t0 = time.perf_counter()
        gen.write_text(self.master("ascii.txt"), a.size, "ascii", rate=a.rate)
        gen.write_text(self.master("sjis.txt"), a.size, "sjis", rate=a.rate)
        gen.write_text(self.master("many.txt"), a.many_mib, "ascii", count=a.many - 1,
                       kws=[gen.K16_ASCII], cut=0)
        gen.write_paged(self.master("paged.txt"), a.size)
        gen.write_blocked(self.master("blocked.txt"), a.size)
        with open(self.master("contents.txt"), "wb") as f:
            f.write(gen.CONTENTS_BLOCK)
        gen.write_small_files(self.master("small"), a.small, a.small_mib)
        for n in ("ascii.txt", "sjis.txt", "many.txt", "paged.txt", "blocked.txt"):
            self.warm(self.master(n))
        self.stamps = {}
        for n in ("ascii.txt", "sjis.txt", "paged.txt", "blocked.txt"):
            st = os.stat(self.master(n))
            self.stamps[n] = (st.st_size, st.st_mtime_ns)
        sizes = {n: os.path.getsize(self.master(n)) / MIB
                 for n in ("ascii.txt", "sjis.txt", "many.txt", "paged.txt", "blocked.txt")}
        self.out("## Inputs")
        self.out()
        self.out(f"Generated in {time.perf_counter() - t0:.1f} s (fixed seed), CR LF line ends:")
        self.out()
        self.out(f"- ascii.txt {sizes['ascii.txt']:.1f} MiB, sjis.txt {sizes['sjis.txt']:.1f} MiB "
                 f"(Shift-JIS): note lines, paragraph lines (about 1 in 10 lines over 255 bytes), "
                 f"empty lines; a 16-byte and a 200-byte keyword each {a.rate:g} times per MiB, "
                 f"a quarter of them cut in two by a line end")
        self.out(f"- many.txt {sizes['many.txt']:.1f} MiB with {a.many - 1} occurrences of the "
                 f"16-byte keyword ({a.many} numbered files)")
        self.out(f"- paged.txt {sizes['paged.txt']:.1f} MiB with numbering marks; blocked.txt "
                 f"{sizes['blocked.txt']:.1f} MiB with a contents block; contents.txt 42 lines")
        self.out(f"- {a.small} small files adding up to about {a.small_mib:g} MiB")

    def floors(self, name, synced=True):
        """cat of a master, plain and (synced) with its result put on the disk."""
        d = self.workdir("floor-" + name)
        m = self.master(name)
        self.measure(f"cat/{name}", f"cat {shlex.quote(m)} > out.txt", d,
                     setup=self.fresh(d, []), shell=True)
        if synced:
            self.measure(f"catsync/{name}", f"cat {shlex.quote(m)} > out.txt && sync out.txt",
                         d, setup=self.fresh(d, []), shell=True)
        # cat copies file to file inside the kernel (copy_file_range); dd shows
        # what moving the bytes through a process costs.
        self.measure(f"dd/{name}", ["dd", "if=" + m, "of=out.txt", "bs=64K", "status=none"], d,
                     setup=self.fresh(d, []))
        self.discard(d)

    def sec_mendword(self):
        have = self.have("mendword")
        for enc in ("ascii", "sjis"):
            name = enc + ".txt"
            with self.together():
                self.floors(name)
                d = self.workdir("mendword-" + enc)
                for kw, kl in zip(gen.keywords(enc), (16, 200)):
                    setup = self.fresh(d, [(self.master(name), "in.txt")])
                    if have:
                        self.measure(f"mendword/{enc}/{kl}",
                                     [self.prog("mendword"), "in.txt", kw], d, setup=setup)
                    self.measure(f"perl/{enc}/{kl}",
                                 ["/bin/sh", "-c",
                                  'perl -0777 -i.bak -pe "$1" "$2" in.txt && sync in.txt',
                                  "sh", PERL_MEND, kw], d, setup=setup)
                self.discard(d)
            self.table_head(f"mendword, {name}")
            self.row(f"cat/{name}", "cat")
            self.row(f"dd/{name}", "dd bs=64K (read and write)", f"cat/{name}", "cat")
            self.row(f"catsync/{name}", "cat, result synced")
            for kl in (16, 200):
                self.row(f"mendword/{enc}/{kl}", f"mendword, {kl}-byte keyword",
                         f"catsync/{name}", "cat synced")
                self.row(f"perl/{enc}/{kl}", f"perl -0777 -i one-liner, {kl}-byte keyword, synced",
                         f"catsync/{name}", "cat synced")
            self.row("mendword/%s/200" % enc, "mendword 200 / mendword 16", f"mendword/{enc}/16",
                     "mendword 16")
            self.row("mendword/%s/16" % enc, "mendword 16 / perl 16", f"perl/{enc}/16", "perl 16")

    def csplit_cmd(self, input_name, kw):
        return ["csplit", "-s", "-f", "", "-b", "%d.txt", input_name, b"/" + kw + b"/", "{*}"]

    def sec_cleave(self):
        have = self.have("cleave")
        for enc in ("ascii", "sjis"):
            name = enc + ".txt"
            d = self.workdir("cleave-" + enc)
            # The floor of a split: the text moved through a process, and as
            # many empty files made as cleave makes at the 16-byte keyword.
            made = self.files_made(d, name, gen.keywords(enc)[0]) if have else 0
            # The floor of a split that is on the disk: the same numbered files
            # (those cleave made, kept aside) copied in and synced once.
            pieces = self.master("pieces-" + enc)
            if made:
                self.keep_pieces(d, pieces)
            # cat and dd again, beside cleave: the figures of the mendword
            # section were taken minutes before.
            with self.together():
                self.floors(name, synced=False)
                if made:
                    self.measure(f"ddfiles/{enc}", self.split_floor(self.master(name), made), d,
                                 setup=self.fresh(d, []), shell=True)
                    self.measure(f"cpsync/{enc}",
                                 f"cp {shlex.quote(pieces)}/*.txt . && sync -f .", d,
                                 setup=self.fresh(d, []), shell=True)
                for kw, kl in zip(gen.keywords(enc), (16, 200)):
                    setup = self.fresh(d, [(self.master(name), "in.txt")])
                    if have:
                        self.measure(f"cleave/{enc}/{kl}", [self.prog("cleave"), "in.txt", kw],
                                     d, setup=setup)
                    self.measure(f"csplit/{enc}/{kl}", self.csplit_cmd("in.txt", kw), d,
                                 setup=setup)
            # What the last run, csplit at the 200-byte keyword, left.
            nfiles = len(os.listdir(d)) - 1
            shutil.rmtree(d)
            self.table_head(f"cleave, {name} (about {nfiles} numbered files)")
            self.row(f"cat/{name}", "cat")
            self.row(f"dd/{name}", "dd bs=64K (read and write)", f"cat/{name}", "cat")
            for kl in (16, 200):
                self.row(f"cleave/{enc}/{kl}", f"cleave, {kl}-byte keyword", f"cat/{name}", "cat")
                self.row(f"cleave/{enc}/{kl}", f"cleave {kl} / dd", f"dd/{name}", "dd")
                self.row(f"csplit/{enc}/{kl}", f"csplit, {kl}-byte keyword", f"cat/{name}", "cat")
            self.row(f"cleave/{enc}/200", "cleave 200 / cleave 16", f"cleave/{enc}/16", "cleave 16")
            for kl in (16, 200):
                self.row(f"cleave/{enc}/{kl}", f"cleave / csplit, {kl}-byte keyword",
                         f"csplit/{enc}/{kl}", "csplit")
            self.row(f"ddfiles/{enc}", f"dd bs=64K and {made} empty files made")
            self.row(f"cleave/{enc}/16", "cleave 16 / dd and the files", f"ddfiles/{enc}",
                     "dd + files")
            self.row(f"cpsync/{enc}", f"cp of the same {made} numbered files, then one sync")
            self.row(f"cleave/{enc}/16", "cleave 16 / the same files copied and synced",
                     f"cpsync/{enc}", "cp + sync")
            if os.path.isdir(pieces):
                shutil.rmtree(pieces)

    def files_made(self, d, name, kw):
        """How many numbered files cleave makes of a master at kw."""
        self.fresh(d, [(self.master(name), "in.txt")])()
        subprocess.run([self.prog("cleave"), "in.txt", kw], cwd=d, env=self.env,
                       stdout=subprocess.DEVNULL, check=True)
        return len([n for n in os.listdir(d) if n[:-4].isdigit() and n.endswith(".txt")])

    @staticmethod
    def keep_pieces(d, pieces):
        """Moves the numbered files that a run left in d to the directory pieces."""
        if os.path.isdir(pieces):
            shutil.rmtree(pieces)
        os.makedirs(pieces)
        for n in os.listdir(d):
            if n[:-4].isdigit() and n.endswith(".txt"):
                os.rename(os.path.join(d, n), os.path.join(pieces, n))

    @staticmethod
    def split_floor(master, files):
        """A shell command that copies master with dd and makes 0.txt up to
        the files' last number, empty, each by the shell's own open."""
        return (f"dd if={shlex.quote(master)} of=out.txt bs=64K status=none && "
                f"i=0; while [ $i -lt {files} ]; do : > $i.txt; i=$((i + 1)); done")

    def numbered(self, d, input_path):
        """Numbered files 0.txt ... made from input_path by csplit at the
        16-byte keyword; returns the last number."""
        subprocess.run(self.csplit_cmd(input_path, gen.K16_ASCII), cwd=d, check=True,
                       env=self.env)
        return len([n for n in os.listdir(d) if n.endswith(".txt")]) - 1

    def rejoin_pair(self, key, d, last):
        keep = {f"{i}.txt" for i in range(last + 1)}
        setup = self.fresh(d, [], keep=keep)
        if self.have("rejoin"):
            self.measure(f"rejoin/{key}", [self.prog("rejoin"), str(last)], d, setup=setup)
        self.measure(f"catjoin/{key}", f"cat $(seq -f %g.txt 0 {last}) > output.txt", d,
                     setup=setup, shell=True)
        self.measure(f"catjoinsync/{key}",
                     f"cat $(seq -f %g.txt 0 {last}) > output.txt && sync output.txt", d,
                     setup=setup, shell=True)

    def sec_rejoin(self):
        d = self.workdir("rejoin")
        last = self.numbered(d, self.master("ascii.txt"))
        with self.together():
            self.rejoin_pair("ascii", d, last)
        shutil.rmtree(d)
        self.table_head(f"rejoin, the {last + 1} files of ascii.txt split at the 16-byte keyword")
        self.row("catjoin/ascii", "cat of the same files")
        self.row("catjoinsync/ascii", "cat of the same files, the joined file synced")
        self.row("rejoin/ascii", f"rejoin {last}", "catjoin/ascii", "cat")
        self.row("rejoin/ascii", f"rejoin {last} / cat synced", "catjoinsync/ascii", "cat synced")

    def sec_many(self):
        d = self.workdir("many")
        setup = self.fresh(d, [(self.master("many.txt"), "in.txt")])
        if self.have("cleave"):
            self.measure("cleave/many", [self.prog("cleave"), "in.txt", gen.K16_ASCII], d,
                         setup=setup)
        self.measure("csplit/many", self.csplit_cmd("in.txt", gen.K16_ASCII), d, setup=setup)
        self.clear(d)
        last = self.numbered(d, self.master("many.txt"))
        self.rejoin_pair("many", d, last)
        shutil.rmtree(d)
        self.table_head(f"{last + 1} numbered files (many.txt)")
        self.row("csplit/many", f"csplit into {last + 1} files")
        self.row("cleave/many", f"cleave into {last + 1} files", "csplit/many", "csplit")
        self.row("catjoin/many", f"cat of {last + 1} files")
        self.row("catjoinsync/many", f"cat of {last + 1} files, the joined file synced")
        self.row("rejoin/many", f"rejoin {last}", "catjoin/many", "cat")
        self.row("rejoin/many", f"rejoin {last} / cat synced", "catjoinsync/many", "cat synced")

    def sec_gather(self):
        d = self.workdir("gather")
        src = self.master("small")
        names = sorted(os.listdir(src))
        for n in names:
            os.link(os.path.join(src, n), os.path.join(d, n))
        setup = self.fresh(d, [], keep=set(names))
        with self.together():
            if self.have("gather"):
                self.measure("gather", [self.prog("gather")], d, setup=setup)
            self.measure("catgather", "cat *.TXT >> sumtxt.txt", d, setup=setup, shell=True)
            self.measure("catgathersync", "cat *.TXT >> sumtxt.txt && sync sumtxt.txt", d,
                         setup=setup, shell=True)
            self.discard(d)
        self.table_head(f"gather, {len(names)} small files")
        self.row("catgather", "cat *.TXT >> sumtxt.txt")
        self.row("catgathersync", "cat *.TXT >> sumtxt.txt, synced")
        self.row("gather", "gather", "catgather", "cat")
        self.row("gather", "gather / cat synced", "catgathersync", "cat synced")

    def sec_unpage(self):
        with self.together():
            self.floors("paged.txt")
            d = self.workdir("unpage")
            setup = self.fresh(d, [(self.master("paged.txt"), "in.txt")])
            if self.have("unpage"):
                self.measure("unpage", [self.prog("unpage"), "in.txt"], d, setup=setup)
            self.measure("sedunpage",
                         ["/bin/sh", "-c", 'sed -i.bak "$@" in.txt && sync in.txt', "sh"]
                         + SED_UNPAGE, d, setup=setup)
            self.discard(d)
        self.table_head("unpage, paged.txt")
        self.row("cat/paged.txt", "cat")
        self.row("dd/paged.txt", "dd bs=64K (read and write)", "cat/paged.txt", "cat")
        self.row("catsync/paged.txt", "cat, result synced")
        self.row("sedunpage", "sed -i.bak removing the marks, synced", "catsync/paged.txt",
                 "cat synced")
        self.row("unpage", "unpage", "catsync/paged.txt", "cat synced")
        self.row("unpage", "unpage / sed", "sedunpage", "sed")

    def sec_toc(self):
        with self.together():
            self.floors("blocked.txt")
            d = self.workdir("tocjoin")
            setup = self.fresh(d, [(self.master("blocked.txt"), "in.txt"),
                                   (self.master("contents.txt"), "contents.txt")])
            if self.have("tocjoin"):
                self.measure("tocjoin", [self.prog("tocjoin"), "in.txt"], d, setup=setup)
            self.measure("cattocjoin", "cat contents.txt in.txt > join.tmp && sync join.tmp && "
                         "mv in.txt in.bak && mv join.tmp in.txt", d, setup=setup, shell=True)
            self.measure("sedtocjoin", ["/bin/sh", "-c",
                                        "sed -i.bak '1e cat contents.txt' in.txt && sync in.txt"],
                         d, setup=setup)
            setup = self.fresh(d, [(self.master("blocked.txt"), "in.txt")])
            if self.have("tocpull"):
                self.measure("tocpull", [self.prog("tocpull"), "in.txt"], d, setup=setup)
            self.measure("sedtocpull",
                         ["/bin/sh", "-c",
                          "sed -e '1,/^~/{w contents.txt' -e 'd;}' in.txt > pull.tmp && "
                          "sync contents.txt pull.tmp && mv in.txt in.bak && mv pull.tmp in.txt"],
                         d, setup=setup)
            self.discard(d)
        self.table_head("tocjoin and tocpull, blocked.txt")
        self.row("cat/blocked.txt", "cat")
        self.row("dd/blocked.txt", "dd bs=64K (read and write)", "cat/blocked.txt", "cat")
        self.row("catsync/blocked.txt", "cat, result synced")
        self.row("cattocjoin", "cat contents.txt in.txt, synced, renamed", "catsync/blocked.txt",
                 "cat synced")
        self.row("tocjoin", "tocjoin", "catsync/blocked.txt", "cat synced")
        self.row("tocjoin", "tocjoin / cat way", "cattocjoin", "cat way")
        self.row("sedtocjoin", "sed -i.bak '1e cat contents.txt', synced", "catsync/blocked.txt",
                 "cat synced")
        self.row("tocjoin", "tocjoin / sed", "sedtocjoin", "sed")
        self.row("sedtocpull", "sed splitting off the block, synced, renamed",
                 "catsync/blocked.txt", "cat synced")
        self.row("tocpull", "tocpull", "catsync/blocked.txt", "cat synced")
        self.row("tocpull", "tocpull / sed", "sedtocpull", "sed")

    def sec_small_tools(self):
        n = self.args.calls
        d = self.workdir("reviver")

        def setup_bak():
            self.clear(d)
            for i in range(n):
                with open(os.path.join(d, f"r{i:03d}.bak"), "wb") as f:
                    f.write(b"note\r\n" * 100)

        if self.have("reviver"):
            self.measure("reviver", f'for f in r*.bak; do {shlex.quote(self.prog("reviver"))} '
                         f'"$f"; done', d, setup=setup_bak, shell=True)
        self.measure("mv", 'for f in r*.bak; do mv -f "$f" output.txt; done', d, setup=setup_bak,
                     shell=True)
        # reviver puts the directory on the disk after the rename: so does this one.
        self.measure("mvsync", 'for f in r*.bak; do mv -f "$f" output.txt && sync .; done', d,
                     setup=setup_bak, shell=True)
        today = datetime.date.today().strftime("%y%m%d") + "aa.TXT"
        setup = self.fresh(d, [])
        if self.have("datenote"):
            self.measure("datenote", f'for i in $(seq {n}); do '
                         f'{shlex.quote(self.prog("datenote"))}; done', d, setup=setup, shell=True)
        self.measure("touch", f"for i in $(seq {n}); do touch {today}; done", d, setup=setup,
                     shell=True)
        shutil.rmtree(d)
        self.table_head(f"reviver and datenote, {n} calls in a shell loop")
        self.row("mv", "mv -f x.bak output.txt")
        self.row("mvsync", "mv -f x.bak output.txt && sync . (directory synced)")
        self.row("reviver", "reviver x.bak", "mv", "mv")
        self.row("reviver", "reviver / mv with the directory synced", "mvsync", "mv, sync .")
        self.row("touch", f"touch {today}")
        self.row("datenote", "datenote", "touch", "touch")

    def sec_small_file(self):
        """The cost of a run on a small file: mendword on a 1 KB text, called
        in a shell loop, beside the in-place editors a user would pick."""
        n = self.args.calls
        d = self.workdir("small-file")
        text = self.master("small.txt")
        with open(text, "wb") as f:
            f.write((b"a line of a small text, item=AL\r\nPHA;next\r\n" * 24)[:1024])
        setup = self.fresh(d, [(text, "in.txt")])
        loop = f"for i in $(seq {n}); do %s; done"
        with self.together():
            if self.have("mendword"):
                self.measure("small/mendword",
                             loop % f"{shlex.quote(self.prog('mendword'))} in.txt ALPHA", d,
                             setup=setup, shell=True)
            self.measure("small/sed", loop % "sed -i s/ALPHA/ALPHA/ in.txt", d, setup=setup,
                         shell=True)
            self.measure("small/sedsync", loop % "sed -i s/ALPHA/ALPHA/ in.txt && sync in.txt",
                         d, setup=setup, shell=True)
            self.measure("small/perl", loop % "perl -pi -e s/ALPHA/ALPHA/ in.txt", d,
                         setup=setup, shell=True)
            self.discard(d)
        os.remove(text)
        self.table_head(f"A 1 KB file, {n} calls in a shell loop")
        self.row("small/sed", "sed -i (not synced)")
        self.row("small/sedsync", "sed -i, then sync of the file")
        self.row("small/perl", "perl -pi (not synced)")
        self.row("small/mendword", "mendword (backup, work file synced, directory synced)",
                 "small/sed", "sed -i")
        self.row("small/mendword", "mendword / sed -i synced", "small/sedsync", "sed synced")
        self.row("small/mendword", "mendword / perl -pi", "small/perl", "perl -pi")

    def sec_adversarial(self):
        """Texts full of join markers ("##"), with keywords made of "#", against
        plain text of the same size (ascii.txt, 16-byte keyword)."""
        a = self.args
        size = os.path.getsize(self.master("ascii.txt")) / MIB
        gen.write_hash_lines(self.master("hashes.txt"), size, longest=60)
        gen.write_marked(self.master("marked.txt"), size)
        gen.write_long_line(self.master("hashline.txt"), size, b"#")
        for n in ("hashes.txt", "marked.txt", "hashline.txt"):
            self.warm(self.master(n))
        # hashes.txt: lines of at most 60 "#", so that no join holds a variant
        # of a 200- or 1000-byte keyword of "#" and cleave finds no occurrence.
        # (A shorter keyword of "#" is repaired at every join, each time at the
        # head of the held text, so that all of the text is held, and shown
        # again with every repair: its report alone grows with the square of
        # the text, the same before this round.) marked.txt: "##" between any
        # two words (cleave with the keyword "##" would split at every blank
        # and stop at its 9999th numbered file). hashline.txt: one line of "#" without a line end (held
        # once); a keyword that ends in "x" is never found and never cut there.
        hashes = [b"#" * k for k in (2, 16, 200, 1000)]
        runs = [("hashes.txt", p, kw) for p in ("mendword", "cleave") for kw in hashes[2:]]
        runs += [("marked.txt", "mendword", kw) for kw in hashes]
        runs += [("marked.txt", "cleave", kw) for kw in hashes[1:]]
        runs += [("hashline.txt", "mendword", b"#" * 16),
                 ("hashline.txt", "mendword", b"#" * 999 + b"x"),
                 ("hashline.txt", "cleave", b"#" * 999 + b"x")]
        self.adversarial = []
        for name, prog, kw in runs:
            if not self.have(prog):
                continue
            d = self.workdir(f"adv-{prog}")
            shown = f"\"#\" x {len(kw)}" if kw.endswith(b"#") else f"\"#\" x {len(kw) - 1} + \"x\""
            key = f"adv/{prog}/{name}/{shown}"
            self.measure(key, [self.prog(prog), "in.txt", kw], d,
                         setup=self.fresh(d, [(self.master(name), "in.txt")]))
            shutil.rmtree(d)
            self.adversarial.append((key, prog, name, shown))
        self.table_head(f"Join markers everywhere ({size:.0f} MiB each), against plain text "
                        f"of the same size")
        for prog in ("mendword", "cleave"):
            self.row(f"{prog}/ascii/16", f"{prog}, ascii.txt, 16-byte keyword")
        for key, prog, name, shown in self.adversarial:
            self.row(key, f"{prog} {name}, {shown}", f"{prog}/ascii/16", "plain")
        for n in ("hashes.txt", "marked.txt", "hashline.txt"):
            os.remove(self.master(n))

    def sec_long_line(self):
        """Peak memory with one line far longer than a read block."""
        mib = self.args.line_mib
        gen.write_long_line(self.master("line.txt"), mib, b"x")
        d = self.workdir("line")
        for prog in ("mendword", "cleave"):
            if self.have(prog):
                self.measure(f"line/{prog}", [self.prog(prog), "in.txt", gen.K16_ASCII], d,
                             setup=self.fresh(d, [(self.master("line.txt"), "in.txt")]), runs=1)
        shutil.rmtree(d)
        os.remove(self.master("line.txt"))
        self.out()
        self.out(f"### One line of {mib} MiB without a line end")
        self.out()
        self.out("| program | peak MiB | peak less the line, MiB |")
        self.out("|---|---:|---:|")
        for prog in ("mendword", "cleave"):
            r = self.results.get(f"line/{prog}")
            if r:
                self.out(f"| {prog} | {r[1] / 1024:.1f} | {r[1] / 1024 - mib:.1f} |")

    def sec_memory(self):
        """Peak memory of each program at a small and a large input."""
        a = self.args
        progs = [p for p in ("mendword", "cleave", "unpage", "tocjoin", "tocpull", "rejoin",
                             "gather") if self.have(p)]
        if not progs:
            self.out()
            self.out("### Peak memory against input size")
            self.out()
            self.out("No program to measure.")
            return
        sizes = (1, a.mem_size)
        for size in sizes:
            tag = f"mem{size}"
            text = self.master(f"{tag}.txt")
            paged = self.master(f"{tag}-paged.txt")
            blocked = self.master(f"{tag}-blocked.txt")
            # Fewer keywords per MiB than elsewhere: cleave stops at 9999 files.
            gen.write_text(text, size, "ascii", rate=min(a.rate, 4000 / size))
            if "unpage" in progs:
                gen.write_paged(paged, size)
            if "tocjoin" in progs or "tocpull" in progs:
                gen.write_blocked(blocked, size)
            d = self.workdir("mem")
            if "mendword" in progs:
                self.measure(f"mem/mendword/{size}", [self.prog("mendword"), "in.txt",
                                                      gen.K16_ASCII], d,
                             setup=self.fresh(d, [(text, "in.txt")]), runs=1)
            if "cleave" in progs:
                self.measure(f"mem/cleave/{size}", [self.prog("cleave"), "in.txt", gen.K200_ASCII],
                             d, setup=self.fresh(d, [(text, "in.txt")]), runs=1)
            if "unpage" in progs:
                self.measure(f"mem/unpage/{size}", [self.prog("unpage"), "in.txt"], d,
                             setup=self.fresh(d, [(paged, "in.txt")]), runs=1)
            if "tocjoin" in progs:
                self.measure(f"mem/tocjoin/{size}", [self.prog("tocjoin"), "in.txt"], d,
                             setup=self.fresh(d, [(blocked, "in.txt")]), runs=1)
            if "tocpull" in progs:
                self.measure(f"mem/tocpull/{size}", [self.prog("tocpull"), "in.txt"], d,
                             setup=self.fresh(d, [(blocked, "in.txt")]), runs=1)
            if "rejoin" in progs:
                self.clear(d)
                last = self.numbered(d, text)
                self.measure(f"mem/rejoin/{size}", [self.prog("rejoin"), str(last)], d, runs=1)
            if "gather" in progs:
                self.clear(d)
                count = 16
                gen.write_small_files(d, count, size)
                self.measure(f"mem/gather/{size}", [self.prog("gather")], d, runs=1)
            shutil.rmtree(d)
            for p in (text, paged, blocked):
                if os.path.exists(p):
                    os.remove(p)
        self.out()
        self.out(f"### Peak memory against input size ({sizes[0]} MiB and {sizes[1]} MiB)")
        self.out()
        self.out(f"| program | peak MiB at {sizes[0]} MiB | peak MiB at {sizes[1]} MiB | growth MiB |")
        self.out("|---|---:|---:|---:|")
        for p in progs:
            lo = self.results.get(f"mem/{p}/{sizes[0]}")
            hi = self.results.get(f"mem/{p}/{sizes[1]}")
            if lo and hi:
                self.out(f"| {p} | {lo[1] / 1024:.2f} | {hi[1] / 1024:.2f} | "
                         f"{(hi[1] - lo[1]) / 1024:.2f} |")

    # ---- targets ----

    def targets(self):
        checks = []

        def at_most(label, a, b, limit):
            r = self.ratio(a, b)
            checks.append((label, r, f"<= {limit:g}", None if r is None else r <= limit))

        def below(label, a, b):
            r = self.ratio(a, b)
            checks.append((label, r, "< 1", None if r is None else r < 1))

        at_most("rejoin / cat (ascii.txt split)", "rejoin/ascii", "catjoin/ascii", 2)
        at_most("rejoin / cat, the joined file synced (ascii.txt split)", "rejoin/ascii",
                "catjoinsync/ascii", 1.2)
        at_most("gather / cat", "gather", "catgather", 2)
        at_most("gather / cat synced", "gather", "catgathersync", 1.2)
        at_most("tocjoin / cat synced", "tocjoin", "catsync/blocked.txt", 1.3)
        at_most("tocpull / cat synced", "tocpull", "catsync/blocked.txt", 1.3)
        at_most("unpage / cat synced", "unpage", "catsync/paged.txt", 1.3)
        for enc in ("ascii", "sjis"):
            at_most(f"mendword 16 / cat synced ({enc})", f"mendword/{enc}/16",
                    f"catsync/{enc}.txt", 1.25)
            at_most(f"mendword 200 / mendword 16 ({enc})", f"mendword/{enc}/200",
                    f"mendword/{enc}/16", 1.1)
            at_most(f"cleave 16 / cat ({enc})", f"cleave/{enc}/16", f"cat/{enc}.txt", 1.5)
            at_most(f"cleave 16 / dd and its files ({enc})", f"cleave/{enc}/16", f"ddfiles/{enc}",
                    1.5)
            at_most(f"cleave 16 / its files copied and synced once ({enc})", f"cleave/{enc}/16",
                    f"cpsync/{enc}", 1.2)
            at_most(f"cleave 200 / cleave 16 ({enc})", f"cleave/{enc}/200", f"cleave/{enc}/16",
                    1.1)
            for kl in (16, 200):
                at_most(f"cleave / csplit ({enc}, {kl})", f"cleave/{enc}/{kl}",
                        f"csplit/{enc}/{kl}", 0.5)
        below("unpage / sed", "unpage", "sedunpage")
        at_most("cleave / csplit, many files", "cleave/many", "csplit/many", 2)
        at_most("rejoin / cat, many files", "rejoin/many", "catjoin/many", 2)
        for key, prog, name, shown in getattr(self, "adversarial", []):
            at_most(f"{prog} {name}, {shown} / plain text", key, f"{prog}/ascii/16", 5)
        self.out()
        self.out("### Targets (informational)")
        self.out()
        self.out("| target | ratio | wanted | result |")
        self.out("|---|---:|---|---|")
        for label, r, want, ok in checks:
            res = "skipped" if ok is None else ("met" if ok else "MISSED")
            rs = "" if r is None else f"{r:.2f}"
            self.out(f"| {label} | {rs} | {want} | {res} |")
        for prog in ("mendword", "cleave"):
            r = self.results.get(f"line/{prog}")
            if r:
                extra = r[1] / 1024 - self.args.line_mib
                self.out(f"| {prog}, a {self.args.line_mib} MiB line: peak beyond the line, MiB | "
                         f"{extra:.1f} | <= 8 | {'met' if extra <= 8 else 'MISSED'} |")
        sizes = (1, self.args.mem_size)
        for p in ("mendword", "cleave", "unpage", "tocjoin", "tocpull", "rejoin", "gather"):
            lo = self.results.get(f"mem/{p}/{sizes[0]}")
            hi = self.results.get(f"mem/{p}/{sizes[1]}")
            if lo and hi:
                g = (hi[1] - lo[1]) / 1024
                self.out(f"| {p} peak memory growth, MiB | {g:.2f} | <= 1 | "
                         f"{'met' if g <= 1 else 'MISSED'} |")
            else:
                self.out(f"| {p} peak memory growth | | <= 1 | skipped |")

    def machine(self):
        cpu = platform.processor() or "?"
        try:
            with open("/proc/cpuinfo") as f:
                for line in f:
                    if line.startswith("model name"):
                        cpu = line.split(":", 1)[1].strip()
                        break
        except OSError:
            pass
        mem = "?"
        try:
            with open("/proc/meminfo") as f:
                mem = f"{int(f.readline().split()[1]) / MIB:.1f} GiB"
        except OSError:
            pass
        df = subprocess.run(["df", "-h", "--output=source,fstype,size,avail", self.scratch],
                            capture_output=True, text=True).stdout.strip().splitlines()
        self.out("## Machine")
        self.out()
        self.out(f"- date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}")
        self.out(f"- nproc: {os.cpu_count()}; CPU: {cpu}; memory: {mem}")
        self.out(f"- scratch disk: {' '.join(df[-1].split()) if df else '?'} "
                 f"(source, type, size, free)")
        self.out(f"- kernel: {platform.release()}; runs per command: {self.runs} (median)")


SECTIONS = ("mendword", "cleave", "rejoin", "many", "gather", "unpage", "toc", "small_tools",
            "small_file", "adversarial", "long_line", "memory")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--bin", required=True, help="directory holding the built programs")
    ap.add_argument("--scratch", required=True, help="scratch directory (emptied, then removed)")
    ap.add_argument("--short", action="store_true", help="small inputs, one run: a smoke test")
    ap.add_argument("--runs", type=int)
    ap.add_argument("--size", type=float, help="MiB of each large text (default 256)")
    ap.add_argument("--mem-size", type=float, help="MiB of the large memory input (default 1024)")
    ap.add_argument("--keep", action="store_true", help="keep the scratch directory")
    ap.add_argument("--report", help="also write the report (Markdown) to this file")
    ap.add_argument("--only", help="run only these sections, comma-separated (e.g. cleave,rejoin)")
    a = ap.parse_args()
    short = a.short
    a.runs = a.runs or (1 if short else 5)
    a.size = a.size or (2 if short else 256)
    a.mem_size = int(a.mem_size or (4 if short else 1024))
    a.rate = 10.0
    a.many = 99 if short else 9999
    a.many_mib = 0.2 if short else 20
    a.small = 40 if short else 4000
    a.small_mib = 0.5 if short else 64
    a.calls = 10 if short else 100
    a.line_mib = 4 if short else 64
    if os.path.exists(a.scratch):
        shutil.rmtree(a.scratch)
    os.makedirs(a.scratch)
    b = Bench(a)
    try:
        b.out(f"# Benchmark run{' (short)' if short else ''}")
        b.out()
        b.machine()
        b.out()
        b.make_inputs()
        b.out()
        b.out("## Figures")
        for section in SECTIONS:
            if not a.only or section in a.only.split(","):
                getattr(b, "sec_" + section)()
        b.targets()
        for n, (size, mtime) in b.stamps.items():
            st = os.stat(b.master(n))
            if (st.st_size, st.st_mtime_ns) != (size, mtime):
                b.failures.append(f"input {n} was changed by a run")
        b.out()
        b.out(f"Measured: {', '.join(b.present) or 'none'}. "
              f"Not built (skipped): {', '.join(b.skipped) or 'none'}.")
    finally:
        if not a.keep:
            shutil.rmtree(a.scratch, ignore_errors=True)
    if a.report:
        with open(a.report, "w") as f:
            f.write("\n".join(b.lines) + "\n")
    if b.failures:
        print("\nbench: failed commands:\n  " + "\n  ".join(b.failures))
        return 1
    print("\nbench: done" + (" (short)" if short else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
