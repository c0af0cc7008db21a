#!/usr/bin/env python3
"""Input generator for the benchmarks.

Writes text files with CR LF line ends, in ASCII or Shift-JIS, made of short
note lines, long paragraph lines (many over 255 bytes) and empty lines, with
keywords that occur at a given rate and are partly cut in two by a line end.
Everything comes from a fixed seed, so two runs make the same bytes.

Used as a module by run.py; as a program it writes one text file:
    gen.py text OUT SIZE_MIB ascii|sjis [--rate PER_MIB] [--cut FRACTION]
"""

import argparse
import os
import random

MIB = 1 << 20
CHUNK = 32 * MIB
SEED = 20240601

# Keywords: 16 and 200 bytes, never found in the generated text by chance.
K16_ASCII = b"QUILLMARKSECTION"


def _ascii_k200():
    rnd = random.Random(SEED + 1)
    words = []
    while sum(len(w) + 1 for w in words) < 200:
        words.append("".join(rnd.choice("ABCDEFGHIJKLMNOPRSTUVWXYZ") for _ in range(rnd.randint(3, 9))))
    return ("-".join(words)).encode()[:200]


K200_ASCII = _ascii_k200()


def _sjis_kanji(rnd, trail_high_only=False):
    """One JIS level-1 kanji in Shift-JIS (lead 0x89..0x97: every trail valid)."""
    lead = rnd.randint(0x89, 0x97)
    if trail_high_only:
        trail = rnd.randint(0x80, 0xFC)  # no ASCII punctuation among the bytes
    else:
        trail = rnd.choice((rnd.randint(0x40, 0x7E), rnd.randint(0x80, 0xFC)))
    return bytes((lead, trail))


def _sjis_keyword(nbytes, seed):
    rnd = random.Random(seed)
    return b"".join(_sjis_kanji(rnd, True) for _ in range(nbytes // 2))


K16_SJIS = _sjis_keyword(16, SEED + 2)
K200_SJIS = _sjis_keyword(200, SEED + 3)


def keywords(encoding):
    return (K16_ASCII, K200_ASCII) if encoding == "ascii" else (K16_SJIS, K200_SJIS)


# ---- line pools ----


def _ascii_pool(rnd):
    vocab = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(1, 10)))
             for _ in range(3000)]
    vocab += ["the", "of", "and", "a", "to", "in", "is", "it", "that", "for"] * 40

    def line(nwords):
        words = rnd.choices(vocab, k=nwords)
        text = " ".join(words)
        if rnd.random() < 0.3:
            text = text[0].upper() + text[1:] + "."
        return text.encode()

    notes = [line(rnd.randint(3, 13)) for _ in range(6000)]
    paras = [line(rnd.randint(40, 220)) for _ in range(1500)]
    return notes, paras


def _sjis_char(rnd):
    r = rnd.random()
    if r < 0.55:  # hiragana
        return bytes((0x82, rnd.randint(0x9F, 0xF1)))
    if r < 0.70:  # katakana
        t = rnd.randint(0x40, 0x96)
        return bytes((0x83, t if t != 0x7F else 0x80))
    if r < 0.92:
        return _sjis_kanji(rnd)
    if r < 0.96:  # ideographic comma, full stop
        return rnd.choice((b"\x81\x41", b"\x81\x42"))
    if r < 0.98:  # half-width katakana
        return bytes((rnd.randint(0xA6, 0xDD),))
    return rnd.choice((b"1", b"2", b"3", b" ", b"A"))


def _sjis_pool(rnd):
    def line(nchars):
        return b"".join(_sjis_char(rnd) for _ in range(nchars))

    notes = [line(rnd.randint(8, 40)) for _ in range(6000)]
    paras = [line(rnd.randint(130, 600)) for _ in range(1500)]
    return notes, paras


_POOLS = {}


def pools(encoding):
    if encoding not in _POOLS:
        rnd = random.Random(SEED + (0 if encoding == "ascii" else 7))
        _POOLS[encoding] = _ascii_pool(rnd) if encoding == "ascii" else _sjis_pool(rnd)
    return _POOLS[encoding]


def _lines(rnd, encoding, nbytes, exact=False):
    """Lines (without line ends) adding up to about nbytes on disk: in batches
    of 4096 lines, or when exact up to the first line that reaches nbytes."""
    notes, paras = pools(encoding)
    out = []
    total = 0
    while total < nbytes:
        kinds = rnd.choices((0, 1, 2), weights=(74, 10, 16), k=4096)
        for k in kinds:
            if exact and total >= nbytes:
                break
            if k == 0:
                s = notes[rnd.randrange(len(notes))]
            elif k == 1:
                s = paras[rnd.randrange(len(paras))]
            else:
                s = b""
            out.append(s)
            total += len(s) + 2
    return out


def _place_keywords(rnd, lines, kws, count, cut, step):
    """Puts count occurrences of each keyword into lines; a fraction cut of
    them is cut in two by a line end (the head ends a line, the tail begins
    the next). Only even lines are used, so no two occurrences touch."""
    slots = len(lines) // 2 - 1
    chosen = rnd.sample(range(slots), min(slots, count * len(kws)))
    for n, slot in enumerate(chosen):
        kw = kws[n % len(kws)]
        i = 2 * slot
        if rnd.random() < cut:
            m = rnd.randrange(1, len(kw) // step) * step
            lines[i] = lines[i] + (b" " if lines[i] else b"") + kw[:m]
            lines[i + 1] = kw[m:] + lines[i + 1]
        else:
            s = lines[i]
            if step == 1:
                spaces = [k for k in range(len(s)) if s[k:k + 1] == b" "]
                at = rnd.choice(spaces) + 1 if spaces and rnd.random() < 0.7 else 0
            else:
                at = rnd.choice((0, len(s)))  # whole characters on both sides
            lines[i] = s[:at] + kw + (b" " if step == 1 and at < len(s) else b"") + s[at:]


def write_text(path, size_mib, encoding, rate=10.0, cut=0.25, count=None, kws=None, seed=SEED):
    """Writes about size_mib MiB of CR LF text. Each keyword of kws (default:
    the encoding's 16- and 200-byte keywords) occurs rate times per MiB, or
    count times in all when count is given."""
    if kws is None:
        kws = keywords(encoding)
    step = 1 if encoding == "ascii" else 2
    rnd = random.Random(seed + int(size_mib * 1000) + (0 if encoding == "ascii" else 1))
    total = int(size_mib * MIB)
    chunks = max(1, (total + CHUNK - 1) // CHUNK)
    with open(path, "wb") as f:
        for c in range(chunks):
            nbytes = min(CHUNK, total - c * CHUNK)
            lines = _lines(rnd, encoding, nbytes)
            if count is not None:
                n = count // chunks + (1 if c < count % chunks else 0)
            else:
                n = round(rate * nbytes / MIB)
            _place_keywords(rnd, lines, kws, n, cut, step)
            f.write(b"\r\n".join(lines))
            f.write(b"\r\n")


def write_paged(path, size_mib, seed=SEED):
    """Text with numbering marks: every line prefixed "__Pnnnn-Lnn::", a rule
    line after each page of 50 lines, and between pages a run of colon mark
    lines ("nnn:"). Ends with a text line."""
    rnd = random.Random(seed + 11)
    total = int(size_mib * MIB)
    rule = b"_" * 60
    with open(path, "wb") as f:
        written = 0
        page = 0
        while written < total:
            lines = _lines(rnd, "ascii", min(CHUNK, total - written))
            out = []
            for n, s in enumerate(lines):
                if n % 50 == 0 and n:
                    page += 1
                    out.append(rule)
                    out.extend(b"%03d:" % (page % 1000) for _ in range(rnd.randint(1, 3)))
                out.append(b"__P%04d-L%02d::" % (page % 10000, n % 50) + s)
            out.append(b"end of text")
            data = b"\r\n".join(out) + b"\r\n"
            f.write(data)
            written += len(data)


CONTENTS_BLOCK = (b"~~Contents~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n" +
                  b"".join(b"Chapter %d ........ page %d\r\n" % (i, 10 * i) for i in range(1, 41)) +
                  b"~" * 40 + b"\r\n")


def write_blocked(path, size_mib, seed=SEED):
    """A contents block followed by text."""
    tmp = path + ".part"
    write_text(tmp, size_mib, "ascii", rate=0, seed=seed + 21)
    with open(path, "wb") as f, open(tmp, "rb") as src:
        f.write(CONTENTS_BLOCK)
        while True:
            b = src.read(CHUNK)
            if not b:
                break
            f.write(b)
    os.remove(tmp)


def write_small_files(directory, count, total_mib, pattern="NOTE%04d.TXT", seed=SEED):
    """count files of varied size adding up to about total_mib MiB."""
    rnd = random.Random(seed + 31)
    os.makedirs(directory, exist_ok=True)
    avg = total_mib * MIB / count
    for i in range(count):
        want = int(avg * rnd.uniform(0.1, 1.9))
        lines = _lines(rnd, "ascii", want, exact=True)
        with open(os.path.join(directory, pattern % i), "wb") as f:
            f.write(b"\r\n".join(lines) + b"\r\n")


def write_hash_lines(path, size_mib, longest=120, seed=SEED):
    """Lines of nothing but "#" (1 to longest of them), CR LF line ends: every
    place of the text is a join marker."""
    rnd = random.Random(seed + 41)
    total = int(size_mib * MIB)
    lines = [b"#" * n for n in range(longest + 1)]
    with open(path, "wb") as f:
        written = 0
        while written < total:
            data = b"\r\n".join(lines[rnd.randint(1, longest)] for _ in range(50000)) + b"\r\n"
            data = data[:total - written] if written + len(data) > total else data
            f.write(data)
            written += len(data)


def write_marked(path, size_mib, seed=SEED):
    """The ASCII text with "##" in place of every blank: a join marker between
    any two words, next to every line end."""
    tmp = path + ".part"
    write_text(tmp, size_mib / 1.15, "ascii", seed=seed + 51)
    total = int(size_mib * MIB)
    with open(path, "wb") as f, open(tmp, "rb") as src:
        written = 0
        while written < total:
            b = src.read(CHUNK)
            if not b:
                break
            b = b.replace(b" ", b"##")[:total - written]
            f.write(b)
            written += len(b)
    os.remove(tmp)


def write_long_line(path, size_mib, byte=b"x"):
    """One line of size_mib MiB of one byte, without a line end."""
    total = int(size_mib * MIB)
    block = byte * MIB
    with open(path, "wb") as f:
        for _ in range(total // MIB):
            f.write(block)
        f.write(byte * (total % MIB))


def main():
    ap = argparse.ArgumentParser(description="Write one benchmark text file.")
    sub = ap.add_subparsers(dest="what", required=True)
    t = sub.add_parser("text")
    t.add_argument("out")
    t.add_argument("size_mib", type=float)
    t.add_argument("encoding", choices=("ascii", "sjis"))
    t.add_argument("--rate", type=float, default=10.0)
    t.add_argument("--cut", type=float, default=0.25)
    t.add_argument("--count", type=int)
    a = ap.parse_args()
    write_text(a.out, a.size_mib, a.encoding, a.rate, a.cut, a.count)


if __name__ == "__main__":
    main()
