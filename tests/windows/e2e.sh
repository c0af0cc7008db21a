#!/usr/bin/env bash
# The suite used end to end as a user on Windows uses it, through wine's
# command interpreter: the control panel writes the launchers and the order
# form; lines of the form are activated the way its header tells (the "REM "
# deleted, placeholders filled in with 8.3 names, keywords and counts); the
# form, copied to odrform.bat, runs the tools with the suite on the PATH;
# gogo.bat itself runs as a user runs it, its pauses answered and the form
# edited through the program that text files open with.
#
#   tests/windows/e2e.sh WINDOWS_BUILD_DIR
#
# Exit status 0 when every part ran and passed, 1 when a check failed, 77
# when nothing failed but a part was skipped because a program is not built.
set -uo pipefail
export LC_ALL=C

bin=$(cd "${1:?usage: e2e.sh WINDOWS_BUILD_DIR}" && pwd)
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$bin/wineprefix}
wine=$(command -v wine || command -v wine64 || true)
[ -n "$wine" ] || { echo "FAIL: wine is not installed"; exit 1; }

failed=0
skipped=0
fail() {
    echo "FAIL: $*"
    failed=1
}
skip() {
    echo "SKIP: $*"
    skipped=1
}
pass() { echo "ok: $*"; }

# missing PROGRAM... prints the programs that are not built.
missing() {
    local p out=""
    for p in "$@"; do [ -f "$bin/$p.exe" ] || out+=" $p.exe"; done
    printf '%s' "${out# }"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaret-e2e-XXXXXX")
# On the way out, however the script ends: the wine prefix's associations
# put back (parts 6, 7, 9), the scratch directory and the files beside it gone.
associated=""
recording=""
cleanup() {
    [ -z "$associated" ] || unassociate
    [ -z "$recording" ] || unrecord_start
    rm -rf "$scratch" "$scratch".*
}
trap cleanup EXIT

# The suite on the PATH of every command the interpreter runs.
"$wine" winepath -w "$bin" </dev/null >"$scratch/winepath" 2>/dev/null
WINEPATH=$(tr -d '\r' <"$scratch/winepath")
export WINEPATH
[ -n "$WINEPATH" ] || { echo "FAIL: winepath gave no Windows name for $bin"; exit 1; }

# cmd_in DIR COMMAND... runs a command line with wine's cmd in DIR; its
# output (CR removed) in DIR.out. CMD_LOCALE sets the system's locale.
cmd_in() {
    local dir=$1
    shift
    # Through a file: a helper process that wine leaves running would keep a pipe open.
    (cd "$dir" && env ${CMD_LOCALE:+LC_ALL=$CMD_LOCALE} timeout 300 "$wine" cmd /c "$@" \
        </dev/null >"$dir.raw" 2>"$dir.err")
    tr -d '\r' <"$dir.raw" >"$dir.out"
}

# The command block of the order form, lines 7 to 25, byte for byte.
block_lines=(
    "REM datenote "
    "REM gather "
    "REM attach   ????????.TXT ????????.TXT "
    "REM"
    "REM tocjoin  ????????.TXT "
    "REM tocpull  ????????.TXT "
    "REM"
    "REM pagenum  ????????.TXT 25 keyword "
    "REM unpage   ????????.TXT "
    "REM"
    "REM reviver  ????????.BAK "
    "REM"
    "REM cleave   ????????.TXT Keyword "
    "REM rejoin  30 "
    "REM sweeper 30 "
    "REM"
    "REM mendword ????????.TXT Keyword "
    "REM culler   ????????.TXT Keyword "
    "REM xlate    ????????.TXT Keyword1 Keyword2       "
)
block=$(printf '%s\r\n' "${block_lines[@]}")

# activate FORM LINE REPLACEMENT: the user's edit of one command line.
activate() {
    local form=$1 line=$2 with=$3
    grep -qxF -- "$line"$'\r' "$form" || { fail "no line \"$line\" in $(basename "$form")"; return; }
    LINE="$line"$'\r' WITH="$with"$'\r' awk '
        BEGIN { line = ENVIRON["LINE"]; with = ENVIRON["WITH"] }
        $0 == line && !done { print with; done = 1; next }
        { print }' "$form" >"$form.new" && mv "$form.new" "$form"
}

# same_files DIR EXPECTED_DIR WHAT: DIR holds exactly the files of
# EXPECTED_DIR, byte for byte.
same_files() {
    local dir=$1 expect=$2 what=$3 ok=1 f
    local got want
    got=$(cd "$dir" && find . -type f | sort)
    want=$(cd "$expect" && find . -type f | sort)
    if [ "$got" != "$want" ]; then
        fail "$what: files left differ"
        diff <(echo "$want") <(echo "$got") | sed -n 's/^[<>]/  &/p'
        ok=0
    fi
    while read -r f; do
        [ -f "$dir/$f" ] || continue
        if ! cmp -s "$dir/$f" "$expect/$f"; then
            fail "$what: content of ${f#./}"
            echo "  expected: $(od -An -c "$expect/$f" | head -c 600 | tr -s ' \n' ' ')"
            echo "  got:      $(od -An -c "$dir/$f" | head -c 600 | tr -s ' \n' ' ')"
            ok=0
        fi
    done <<<"$want"
    [ $ok -eq 1 ] && pass "$what: every file as expected"
}

# in_order TEXT FRAGMENT...: the fragments occur in TEXT in this order.
in_order() {
    local rest=$1 frag
    shift
    for frag in "$@"; do
        if [[ "$rest" != *"$frag"* ]]; then
            fail "output lacks (in its place): $(printf '%q' "$frag")"
            return 1
        fi
        rest=${rest#*"$frag"}
    done
    return 0
}

echo "== wine prefix $WINEPREFIX, programs from $bin"

# ---- 1. The control panel, run without an argument ----
helm_ok=0
if [ -n "$(missing helmen helmja)" ]; then
    skip "control panel: $(missing helmen helmja) not built"
else
    helm_ok=1
    for h in helmen helmja; do
        mkdir -p "$scratch/$h"
        cmd_in "$scratch/$h" "$h"
        for entry in gogo.bat:24 go31.bat:26 godos.bat:21 odrform.txt:51; do
            f=${entry%%:*}
            n=${entry#*:}
            if [ ! -f "$scratch/$h/$f" ]; then
                fail "$h wrote no $f"
                helm_ok=0
                continue
            fi
            lines=$(grep -c $'\r$' "$scratch/$h/$f")
            total=$(wc -l <"$scratch/$h/$f")
            [ "$lines" = "$n" ] && [ "$total" = "$n" ] ||
                fail "$h: $f has $total lines ($lines with CR LF), not $n"
        done
        [ "$(cd "$scratch/$h" && ls | sort | tr '\n' ' ')" = "go31.bat godos.bat gogo.bat odrform.txt " ] ||
            fail "$h left other files: $(cd "$scratch/$h" && ls | tr '\n' ' ')"
        [ -s "$scratch/$h.out" ] && fail "$h wrote to the screen: $(head -c 200 "$scratch/$h.out")"
        if [ "$(sed -n 7,25p "$scratch/$h/odrform.txt")" = "$block" ]; then
            pass "$h: launchers and order form written, command block byte for byte"
        else
            fail "$h: the order form's command block (lines 7 to 25) differs"
            diff <(printf '%s\n' "$block") <(sed -n 7,25p "$scratch/$h/odrform.txt") | head -20
            helm_ok=0
        fi
    done
fi

# ---- 2. The unedited form runs nothing ----
if [ $helm_ok -eq 1 ]; then
    d=$scratch/unedited
    mkdir -p "$d" "$d.expect"
    cp "$scratch/helmen"/* "$d/"
    (cd "$d" && cp odrform.txt odrform.bat)
    cp "$d"/* "$d.expect/"
    cmd_in "$d" odrform.bat
    same_files "$d" "$d.expect" "unedited odrform.bat"
    # Only the interpreter's echo of each REM line, no word from a program.
    if grep -v -e '^$' -e '>REM' -e '>rem' "$d.out" | grep -q .; then
        fail "unedited odrform.bat printed more than its REM lines:"
        grep -v -e '^$' -e '>REM' "$d.out" | head -5
    else
        pass "unedited odrform.bat ran nothing"
    fi
fi

# ---- 3. godos.bat shows its table of tools ----
if [ $helm_ok -eq 1 ]; then
    for h in helmen helmja; do
        d=$scratch/godos-$h
        mkdir -p "$d"
        cp "$scratch/$h/godos.bat" "$d/"
        # On a Japanese system (code page 932), whose console shows the
        # Shift-JIS texts as they are.
        CMD_LOCALE=ja_JP.UTF-8 cmd_in "$d" godos.bat
        # What its echo lines show: line 2 to 20 without "echo ", "echo." empty.
        expect=$(sed -n 2,20p "$d/godos.bat" | tr -d '\r' | sed -e 's/^echo\.$//' -e 's/^echo //')
        shown=$(grep -v '>echo off' "$d.out" | sed '/^$/{1d}' | head -n 19)
        if [ "$shown" = "$expect" ]; then
            pass "$h godos.bat shows the banner and the table of tools"
        else
            fail "$h godos.bat shows something else"
            diff <(echo "$expect") <(echo "$shown") | head -20
        fi
        [ "$(ls "$d")" = "godos.bat" ] || fail "$h godos.bat left files: $(ls "$d" | tr '\n' ' ')"
    done
fi

# ---- 4. The order form run with nine tools ----
tools=(datenote gather tocjoin tocpull unpage reviver cleave rejoin mendword)
memo=$'item=AL\r\nPHA;next\r\nend\r\n'
memo_after=$'== MEMO.TXT =====\r\nitem=\r\nALPHA\r\n;next\r\nend\r\n'
memo_out=$'MEMO.TXT ALPHA\n;next\n\nBackup Succeeded.\n\nOld file MEMO.bak\nNew file MEMO.TXT\nProcess succeeded.\n'

if [ -z "$(missing "${tools[@]}" helmen)" ] && [ $helm_ok -eq 1 ]; then
    d=$scratch/order
    x=$scratch/order.expect
    g=$scratch/order.gathered
    mkdir -p "$d" "$x" "$g"
    cp "$scratch/helmen"/* "$d/"

    book=$'Chapter one\r\nIt begins.\r\n'
    pages=$'Text before\r\n  1:\r\n  2:\r\nafter marks\r\n__________ rule\r\n__p1 l2::kept text\r\nend\r\n'
    split=$'intro\r\ntextKWmore\r\nKWagainKWend\r\ntail\r\n'
    printf '%s' "$book" >"$d/BOOK.TXT"
    printf '%s' "$pages" >"$d/PAGES.TXT"
    printf '%s' "$split" >"$d/SPLIT.TXT"
    printf '%s' "$memo" >"$d/MEMO.TXT"

    form=$d/odrform.txt
    activate "$form" "REM datenote " "datenote "
    activate "$form" "REM gather " "gather "
    activate "$form" "REM tocjoin  ????????.TXT " "tocjoin  BOOK.TXT "
    activate "$form" "REM tocpull  ????????.TXT " "tocpull  BOOK.TXT "
    activate "$form" "REM unpage   ????????.TXT " "unpage   PAGES.TXT "
    activate "$form" "REM reviver  ????????.BAK " "reviver  BOOK.BAK "
    activate "$form" "REM cleave   ????????.TXT Keyword " "cleave   SPLIT.TXT KW "
    activate "$form" "REM rejoin  30 " "rejoin  3 "
    activate "$form" "REM mendword ????????.TXT Keyword " "mendword MEMO.TXT ALPHA "
    (cd "$d" && cp odrform.txt odrform.bat)
    # What gather finds: every text file, and the dated one made just before.
    for f in "$d"/*.TXT "$d"/*.txt; do cp "$f" "$g/$(basename "$f" | tr a-z A-Z)"; done

    day_before=$(date +%y%m%d)
    cmd_in "$d" odrform.bat
    day_after=$(date +%y%m%d)
    day=$day_before
    [ -f "$d/${day}aa.TXT" ] || day=$day_after
    dated=${day}aa.TXT
    : >"$g/${day}AA.TXT"

    # Every file left, byte for byte.
    cp "$scratch/helmen"/gogo.bat "$scratch/helmen"/go31.bat "$scratch/helmen"/godos.bat "$x/"
    cp "$form" "$x/odrform.txt"
    cp "$form" "$x/odrform.bat"
    : >"$x/$dated"
    skeleton=$'~~Contents~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n\r\n\r\n\r\n\r\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n'
    printf '%s' "$skeleton" >"$x/contents.txt"
    printf 'start contents.txt\r\nstart BOOK.TXT\r\n' >"$x/tocstart.bat"
    printf '%s' "$book" >"$x/BOOK.TXT" # BOOK.bak has become output.txt, then rejoin's
    printf 'Text before\r\n\r\nafter marks\r\nkept text\r\nend\r\n' >"$x/PAGES.TXT"
    printf '%s' "$pages" >"$x/PAGES.bak"
    printf '%s' "$split" >"$x/SPLIT.TXT"
    part0=$'== 0.txt =====\r\n== SPLIT.TXT =====\r\nintro\r\ntext\r\n'
    part1=$'== 1.txt =====\r\nKW\r\nmore\r\n\r\n'
    part2=$'== 2.txt =====\r\nKW\r\nagain\r\n'
    part3=$'== 3.txt =====\r\nKW\r\nend\r\ntail\r\n'
    printf '%s' "$part0" >"$x/0.txt"
    printf '%s' "$part1" >"$x/1.txt"
    printf '%s' "$part2" >"$x/2.txt"
    printf '%s' "$part3" >"$x/3.txt"
    printf '==0.txt=====\r\n%s==1.txt=====\r\n%s==2.txt=====\r\n%s==3.txt=====\r\n%s' \
        "$part0" "$part1" "$part2" "$part3" >"$x/output.txt"
    printf '%s' "$memo_after" >"$x/MEMO.TXT"
    printf '%s' "$memo" >"$x/MEMO.bak"
    # sumtxt.txt is checked by its parts below, in whatever order gather took them.
    [ -f "$d/sumtxt.txt" ] && cp "$d/sumtxt.txt" "$x/sumtxt.txt"
    same_files "$d" "$x" "odrform.bat with nine tools"

    # sumtxt.txt: one header and the whole text for every text file.
    if [ -f "$d/sumtxt.txt" ]; then
        parts=$scratch/order.parts
        mkdir -p "$parts"
        awk -v dir="$parts" '
            /^=====.*===========\r$/ {
                name = substr($0, 6, length($0) - 17)
                printf "" > (dir "/" name)
                next
            }
            name == "" { print "text before the first header" > (dir "/!stray"); next }
            { printf "%s\n", $0 > (dir "/" name) }' "$d/sumtxt.txt"
        same_files "$parts" "$g" "sumtxt.txt, by its headed parts"
        heads=$(grep -c '^=====.*===========' "$d/sumtxt.txt")
        [ "$heads" = "$(ls "$g" | wc -l)" ] || fail "sumtxt.txt has $heads headers, not $(ls "$g" | wc -l)"
    else
        fail "gather left no sumtxt.txt"
    fi

    # The reports, in the form's order.
    out=$(cat "$d.out")
    combined=()
    for f in "$g"/*; do combined+=("$(basename "$f") Combined to Sumtxt.txt."); done
    in_order "$out" "$dated" "Sumtxt.txt." \
        $'ADD Contents Process Succeeded.\nBackup Succeeded.\n\nOld file BOOK.bak\nNew file BOOK.TXT\n' \
        $'Backup Succeeded.\n\nOld file BOOK.bak\nNew file BOOK.TXT\n' \
        $'Backup Succeeded.\n\nOld file PAGES.bak\nNew file PAGES.TXT\n' \
        $'BOOK.BAK changed to output.txt.\nProcess succeeded.\n' \
        $'SPLIT.TXT KW\n0.txt\n0.txt Created.\n1.txt Created.\n2.txt Created.\n3.txt Created.\nProcess succeeded.\n' \
        "$memo_out" &&
        pass "odrform.bat: every tool reported, in the form's order"
    for c in "${combined[@]}"; do
        grep -qxF "$c" "$d.out" || fail "gather did not report: $c"
    done
else
    need=$(missing "${tools[@]}" helmen)
    skip "order form with nine tools: ${need:-the control panel failed}"
    # What runs already: the mendword line of the command block, activated
    # and run by the interpreter from odrform.bat.
    if [ -z "$(missing mendword)" ]; then
        d=$scratch/mendline
        x=$scratch/mendline.expect
        mkdir -p "$d" "$x"
        printf '%s' "$block" >"$d/odrform.txt"
        printf '%s' "$memo" >"$d/MEMO.TXT"
        activate "$d/odrform.txt" "REM mendword ????????.TXT Keyword " "mendword MEMO.TXT ALPHA "
        (cd "$d" && cp odrform.txt odrform.bat)
        cp "$d/odrform.txt" "$x/odrform.txt"
        cp "$d/odrform.txt" "$x/odrform.bat"
        printf '%s' "$memo_after" >"$x/MEMO.TXT"
        printf '%s' "$memo" >"$x/MEMO.bak"
        cmd_in "$d" odrform.bat
        same_files "$d" "$x" "odrform.bat with the mendword line"
        in_order "$(cat "$d.out")" "$memo_out" && pass "odrform.bat: mendword reported"
    fi
fi

# ---- 5. A name with "&" given to tocpull: tocstart.bat runs no second command ----
if [ -z "$(missing tocpull)" ]; then
    d=$scratch/amp
    mkdir -p "$d"
    name='A&mkdir INJECTED&.TXT'
    printf '~~Contents\r\nbody\r\n~~\r\ntext\r\n' >"$d/$name"
    (cd "$d" && timeout 300 "$wine" "$bin/tocpull.exe" "$name" </dev/null >"$d.pull" 2>&1)
    if [ ! -f "$d/tocstart.bat" ]; then
        fail "tocpull wrote no tocstart.bat for \"$name\""
    else
        before=$(cd "$d" && ls | sort)
        cmd_in "$d" tocstart.bat
        after=$(cd "$d" && ls | sort)
        if [ "$before" = "$after" ] && [ ! -e "$d/INJECTED" ]; then
            pass "tocstart.bat for \"$name\" ran no second command"
        else
            fail "tocstart.bat for \"$name\" ran more than start:"
            diff <(echo "$before") <(echo "$after") | sed -n 's/^[<>]/  &/p'
        fi
        # Each line the interpreter ran is one start command.
        if grep '>' "$d.out" | grep -v '>start ' | grep -q .; then
            fail "tocstart.bat ran other commands: $(grep '>' "$d.out" | grep -v '>start ' | head -3)"
        fi
    fi
else
    skip "\"&\" name to tocpull: tocpull.exe not built"
fi

# ---- 6. gogo.bat as a user runs it ----
# Text files open with a console program of the test's own: it keeps a copy
# of the form it was handed and saves the user's edit in its place. The
# pauses are answered one by one, each once the launcher waits at it.
if [ -z "$(missing helmen mendword)" ] && [ $helm_ok -eq 1 ]; then
    d=$scratch/gogo
    x=$scratch/gogo.expect
    mkdir -p "$d" "$x"
    cp "$scratch/helmen"/* "$d/"
    printf 'stale form\r\n' >"$d/odrform.txt"
    printf '%s' "$memo" >"$d/MEMO.TXT"
    # The edit: the mendword line activated in a fresh form.
    cp "$scratch/helmen/odrform.txt" "$scratch/edited.frm"
    activate "$scratch/edited.frm" "REM mendword ????????.TXT Keyword " "mendword MEMO.TXT ALPHA "
    "$wine" winepath -w "$scratch" </dev/null >"$scratch/winepath.gogo" 2>/dev/null
    ws=$(tr -d '\r' <"$scratch/winepath.gogo")
    printf '@echo off\r\ncopy /y %%1 %s\\seen.frm >nul\r\ncopy /y %s\\edited.frm %%1 >nul\r\necho done> %s\\edited.done\r\n' \
        "$ws" "$ws" "$ws" >"$scratch/editor.bat"
    unassociate() {
        "$wine" reg delete 'HKCR\.txt' /f </dev/null >/dev/null 2>&1
        "$wine" reg delete 'HKCR\tessaret.testedit' /f </dev/null >/dev/null 2>&1
    }
    associated=1
    "$wine" reg add 'HKCR\.txt' /ve /d tessaret.testedit /f </dev/null >/dev/null 2>&1
    "$wine" reg add 'HKCR\tessaret.testedit\shell\open\command' /ve \
        /d "cmd.exe /c $ws\\editor.bat \"%1\"" /f </dev/null >/dev/null 2>&1

    # waits_for COUNT: the launcher's output shows its COUNTth pause.
    waits_for() {
        local n=$1 k
        for k in $(seq 1 600); do
            [ "$(grep -o 'Press any key' "$d.raw" 2>/dev/null | wc -l)" -ge "$n" ] && return 0
            sleep 0.1
        done
        return 1
    }
    mkfifo "$scratch/keys"
    (cd "$d" && timeout 300 "$wine" cmd /c gogo.bat <"$scratch/keys" >"$d.raw" 2>"$d.err") &
    launcher=$!
    exec 3>"$scratch/keys"
    answered=0
    for n in 1 2 3 4 5; do
        # The fifth pause waits while the form is edited: the editor first.
        if [ $n -eq 5 ]; then
            for k in $(seq 1 600); do [ -f "$scratch/edited.done" ] && break; sleep 0.1; done
        fi
        waits_for $n || break
        printf 'x' >&3
        answered=$n
    done
    exec 3>&-
    wait $launcher
    unassociate
    associated=""
    tr -d '\r' <"$d.raw" >"$d.out"
    [ $answered -eq 5 ] || fail "gogo.bat: pause $((answered + 1)) never came: $(tail -c 300 "$d.out")"
    [ -f "$scratch/edited.done" ] || fail "gogo.bat: start odrform.txt opened nothing"
    cmp -s "$scratch/seen.frm" "$scratch/helmen/odrform.txt" ||
        fail "gogo.bat: the form opened for editing was not the fresh one of helmen 1"
    cp "$scratch/helmen"/gogo.bat "$scratch/helmen"/go31.bat "$scratch/helmen"/godos.bat "$x/"
    cp "$scratch/edited.frm" "$x/odrform.txt"
    cp "$scratch/edited.frm" "$x/odrform.bat"
    printf '%s' "$memo_after" >"$x/MEMO.TXT"
    printf '%s' "$memo" >"$x/MEMO.bak"
    same_files "$d" "$x" "gogo.bat with the mendword line"
    in_order "$(cat "$d.out")" ">dir *.txt /p" "MEMO.TXT" ">dir *.bak /p" ">helmen 1" \
        ">start odrform.txt" ">copy odrform.txt odrform.bat" "$memo_out" &&
        pass "gogo.bat: listed, refreshed the form, opened it, copied it and ran it"
else
    skip "gogo.bat: $(missing helmen mendword) not built or the control panel failed"
fi

# ---- 7. A Japanese user's order form: names and a keyword typed in Shift-JIS ----
# On a Japanese system (code page 932) the form is edited in Shift-JIS: the
# interpreter reads the names from it, the programs open the files of those
# names and show them in Shift-JIS again. On the host the files' names are
# UTF-8, as wine keeps them.

# sjis TEXT: TEXT in Shift-JIS. to_sjis VAR TEXT: the same into VAR, a final
# line end kept.
sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }
to_sjis() {
    local s
    s=$(sjis "$2.")
    printf -v "$1" '%s' "${s%.}"
}

# record_start: from now on "start" of a .txt file opens it by writing its
# full name into a file beside it, its name and ".opened" (one file each:
# the openings run side by side); unrecord_start puts the class of .txt back.
txt_class=""
record_start() {
    txt_class=$("$wine" reg query 'HKCR\.txt' /ve </dev/null 2>/dev/null | tr -d '\r' |
        sed -n 's/.*REG_SZ *//p')
    recording=1
    "$wine" reg add 'HKCR\.txt' /ve /d tessaret.record /f </dev/null >/dev/null 2>&1
    "$wine" reg add 'HKCR\tessaret.record\shell\open\command' /ve \
        /d 'C:\windows\system32\cmd.exe /c echo "%1">"%1.opened"' /f </dev/null >/dev/null 2>&1
}
unrecord_start() {
    if [ -n "$txt_class" ]; then
        "$wine" reg add 'HKCR\.txt' /ve /d "$txt_class" /f </dev/null >/dev/null 2>&1
    else
        "$wine" reg delete 'HKCR\.txt' /f </dev/null >/dev/null 2>&1
    fi
    "$wine" reg delete 'HKCR\tessaret.record' /f </dev/null >/dev/null 2>&1
    recording=""
}

# start_recorded DIR LOCALE FILE...: DIR's tocstart.bat run by the interpreter
# on a system of LOCALE, until each FILE has been opened (or 30 s have passed).
start_recorded() {
    local dir=$1 loc=$2 f all
    shift 2
    record_start
    CMD_LOCALE=$loc cmd_in "$dir" tocstart.bat
    for _ in $(seq 1 60); do
        all=1
        for f in "$@"; do [ -f "$dir/$f.opened" ] || all=""; done
        [ -n "$all" ] && break
        sleep 0.5
    done
    unrecord_start
}

japanese=(gather tocpull reviver mendword helmja)
if ! locale -a 2>/dev/null | grep -qix 'ja_jp\.utf-\?8'; then
    # Without it wine reads no UTF-8 file names.
    skip "Japanese order form: no locale ja_JP.UTF-8 (scripts/test-windows generates it)"
elif [ -z "$(missing "${japanese[@]}")" ] && [ $helm_ok -eq 1 ]; then
    d=$scratch/japanese
    x=$scratch/japanese.expect
    mkdir -p "$d" "$x"
    cp "$scratch/helmja"/* "$d/"
    sjis $'item=漢\r\n字;next\r\nend\r\n' >"$d/テスト.TXT"
    sjis $'~~目次\r\n~~\r\n本文\r\n' >"$d/表.TXT"
    printf 'old text\r\n' >"$d/ソ.BAK"
    cp "$d/テスト.TXT" "$x/テスト.bak"
    cp "$d/表.TXT" "$x/表.bak"
    cp "$d/ソ.BAK" "$x/output.txt"
    form=$d/odrform.txt
    activate "$form" "REM gather " "gather "
    activate "$form" "REM tocpull  ????????.TXT " "tocpull  $(sjis 表.TXT) "
    activate "$form" "REM reviver  ????????.BAK " "reviver  $(sjis ソ.BAK) "
    activate "$form" "REM mendword ????????.TXT Keyword " "mendword $(sjis テスト.TXT) $(sjis 漢字) "
    (cd "$d" && cp odrform.txt odrform.bat)
    # gather takes the form too; in the byte order of the names shown.
    { printf '=====ODRFORM.TXT===========\r\n' && cat "$form" &&
        sjis $'=====テスト.TXT===========\r\n' && cat "$d/テスト.TXT" &&
        sjis $'=====表.TXT===========\r\n' && cat "$d/表.TXT"; } >"$x/sumtxt.txt"
    CMD_LOCALE=ja_JP.UTF-8 cmd_in "$d" odrform.bat

    cp "$scratch/helmja"/gogo.bat "$scratch/helmja"/go31.bat "$scratch/helmja"/godos.bat "$x/"
    cp "$form" "$x/odrform.txt"
    cp "$form" "$x/odrform.bat"
    sjis $'~~目次\r\n~~\r\n' >"$x/contents.txt"
    sjis $'本文\r\n' >"$x/表.TXT"
    sjis $'start contents.txt\r\nstart 表.TXT\r\n' >"$x/tocstart.bat"
    sjis $'== テスト.TXT =====\r\nitem=\r\n漢字\r\n;next\r\nend\r\n' >"$x/テスト.TXT"
    same_files "$d" "$x" "Japanese odrform.bat"

    to_sjis gathered $'ODRFORM.TXT Combined to Sumtxt.txt.\nテスト.TXT Combined to Sumtxt.txt.\n表.TXT Combined to Sumtxt.txt.\n'
    to_sjis pulled $'Backup Succeeded.\n\nOld file 表.bak\nNew file 表.TXT\n'
    to_sjis revived $'ソ.BAK changed to output.txt.\nProcess succeeded.\n'
    to_sjis mended $'テスト.TXT 漢字\n;next\n\nBackup Succeeded.\n\nOld file テスト.bak\nNew file テスト.TXT\nProcess succeeded.\n'
    in_order "$(cat "$d.out")" "$gathered" "$pulled" "$revived" "$mended" &&
        pass "Japanese odrform.bat: every tool reported, names in Shift-JIS"

    # tocstart.bat, run by the interpreter, opens contents.txt and 表.TXT.
    start_recorded "$d" ja_JP.UTF-8 contents.txt 表.TXT
    d_w=$("$wine" winepath -w "$d" </dev/null 2>/dev/null | tr -d '\r')
    opened=$(cd "$d" && for f in *.opened; do printf '%s: %s\n' "$f" "$(tr -d '\r"' <"$f")"; done)
    want=$(printf '%s\n' "contents.txt.opened: $d_w\\contents.txt" \
        "表.TXT.opened: $d_w\\$(sjis 表.TXT)")
    if [ "$opened" = "$want" ]; then
        pass "Japanese tocstart.bat opened contents.txt and the text file"
    else
        fail "Japanese tocstart.bat opened something else"
        diff <(echo "$want") <(echo "$opened") | sed -n 's/^[<>]/  &/p'
    fi
else
    need=$(missing "${japanese[@]}")
    skip "Japanese order form: ${need:-the control panel failed}"
fi

# ---- 8. gather in the root of an empty drive ----
# A drive's root lists no "." or "..": empty, it matches nothing at all, and
# that is an empty directory, not a failed listing.
if [ -z "$(missing gather)" ]; then
    d=$scratch/drive
    mkdir -p "$d"
    letter=""
    for l in t u v w x y; do
        [ -e "$WINEPREFIX/dosdevices/$l:" ] || { letter=$l; break; }
    done
    if [ -z "$letter" ]; then
        skip "gather in an empty drive's root: no drive letter free in the prefix"
    else
        ln -s "$d" "$WINEPREFIX/dosdevices/$letter:"
        cmd_in "$scratch" "$letter: && gather.exe && echo status 0"
        rm -f "$WINEPREFIX/dosdevices/$letter:"
        if grep -q '^status 0$' "$scratch.out" && [ -f "$d/sumtxt.txt" ] && [ ! -s "$d/sumtxt.txt" ]; then
            pass "gather in an empty drive's root makes an empty sumtxt.txt"
        else
            fail "gather in an empty drive's root: $(head -3 "$scratch.out")"
        fi
    fi
else
    skip "gather in an empty drive's root: gather.exe not built"
fi

# ---- 9. A Western user's name beyond ASCII in tocstart.bat ----
# On a Western system a name is shown in the ANSI code page (1252), but the
# interpreter reads a batch file in the OEM one (437 or 850): the start line
# holds the name in the interpreter's bytes and opens that very file. A name
# that the OEM code page cannot spell (the euro sign, which 1252 has) is left
# off with a word.
if ! locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then
    skip "Western name in tocstart.bat: no locale C.UTF-8 (wine reads no UTF-8 file names without it)"
elif [ -z "$(missing tocpull)" ]; then
    for name in é.TXT €.TXT; do
        d=$scratch/western-$([ "$name" = é.TXT ] && echo latin || echo euro)
        mkdir -p "$d"
        printf '~~Contents\r\n~~\r\ntext\r\n' >"$d/$name"
        (cd "$d" && LC_ALL=C.UTF-8 timeout 300 "$wine" "$bin/tocpull.exe" "$name" </dev/null \
            >"$d.pull" 2>&1)
        printf '%s\n' "$?" >"$d.status"
    done
    d=$scratch/western-latin
    if [ "$(cat "$d.status")" != 0 ] || ! printf 'start contents.txt\r\nstart \x82.TXT\r\n' |
        cmp -s - "$d/tocstart.bat"; then
        fail "tocstart.bat for é.TXT: status $(cat "$d.status"), $(od -c "$d/tocstart.bat" | head -2)"
    else
        start_recorded "$d" C.UTF-8 contents.txt é.TXT
        # Each record is named after the file opened (the bytes inside are
        # the interpreter's own).
        opened=$(cd "$d" && ls -- *.opened)
        want=$(printf '%s\n' contents.txt.opened é.TXT.opened)
        if [ "$opened" = "$want" ]; then
            pass "Western tocstart.bat opened contents.txt and é.TXT"
        else
            fail "Western tocstart.bat opened something else"
            diff <(echo "$want") <(echo "$opened") | sed -n 's/^[<>]/  &/p'
        fi
    fi
    d=$scratch/western-euro
    said=$(printf 'Backup Succeeded.\n\nOld file \x80.bak\nNew file \x80.TXT\nCannot start \x80.TXT from tocstart.bat: the command interpreter'"'"'s code page cannot spell its name.\n')
    if [ "$(cat "$d.status")" = 1 ] && [ "$(cat "$d.pull")" = "$said" ] &&
        printf 'start contents.txt\r\n' | cmp -s - "$d/tocstart.bat"; then
        pass "tocstart.bat for €.TXT holds no start line the interpreter would read as another name"
    else
        fail "tocstart.bat for €.TXT: status $(cat "$d.status"), said $(od -c "$d.pull" | head -3)"
    fi
else
    skip "Western name in tocstart.bat: tocpull.exe not built"
fi

# ---- 10. Two runs at once in one directory take turns ----
# Both use the work file mendword.txt: the directory lock makes the second
# wait, so that each input ends as a run alone leaves it, with its own text.
# The inputs are large enough that the runs overlap.
if [ -z "$(missing mendword)" ]; then
    d=$scratch/together
    x=$scratch/together.expect
    mkdir -p "$d" "$x"
    for f in a b; do
        awk -v f="$f" 'BEGIN { for (i = 0; i < 300000; i++) printf "%s%d=AL\r\nPHA;\r\n", f, i }' \
            >"$x/$f.txt"
    done
    cp "$x"/*.txt "$d/"
    for f in a b; do
        (cd "$x" && timeout 300 "$wine" "$bin/mendword.exe" $f.txt ALPHA </dev/null >"$x.$f" 2>&1)
    done
    pids=()
    for f in a b; do
        (cd "$d" && timeout 300 "$wine" "$bin/mendword.exe" $f.txt ALPHA </dev/null >"$d.$f" 2>&1
            echo $? >"$d.$f.status") &
        pids+=($!)
    done
    wait "${pids[@]}"
    # The run that waits says so first; the rest is as a run alone says it.
    for f in a b; do
        sed -i '1{/^Waiting for the current directory, which another run is using\.$/d}' "$d.$f"
    done
    if [ "$(cat "$d.a.status" "$d.b.status")" = "$(printf '0\n0')" ] && cmp -s "$d.a" "$x.a" &&
        cmp -s "$d.b" "$x.b"; then
        same_files "$d" "$x" "two mendword runs at once"
    else
        fail "two mendword runs at once: status $(cat "$d.a.status") and $(cat "$d.b.status"), said $(tail -c 200 "$d.a" | tr '\n' ' ')"
    fi
else
    skip "two runs at once: mendword.exe not built"
fi

# ---- 11. A short (8.3) name typed for a long-named file ----
# The name that "dir /x" shows denotes the file: the new text lands under the
# long name, the old one in its one backup, in place of an older one; no file
# takes the alias for a long name. On a Western and on a Japanese system.
shortname=(mendword unpage tocpull)
if [ -n "$(missing "${shortname[@]}")" ]; then
    skip "short names: $(missing "${shortname[@]}") not built"
else
    for loc in C ja_JP.UTF-8; do
        for tool in "${shortname[@]}"; do
            d=$scratch/short-$tool-${loc%%.*}
            mkdir -p "$d"
            case $tool in
            mendword) old=$'item=AL\r\nPHA;next\r\n' extra=ALPHA left="" ;;
            unpage) old=$'Text before\r\n  1:\r\nafter marks\r\n' extra="" left="" ;;
            tocpull) old=$'~~Contents\r\nbody\r\n~~\r\ntext\r\n' extra="" left="contents.txt tocstart.bat " ;;
            esac
            printf '%s' "$old" >"$d/memorandum.txt"
            printf 'older\r\n' >"$d/memorandum.bak"
            # The short name beside the long one, as "dir /x" lists them.
            CMD_LOCALE=$loc cmd_in "$d" dir /x memorandum.txt
            alias=$(awk '$NF == "memorandum.txt" && $(NF - 1) ~ /~/ { print $(NF - 1) }' "$d.out")
            if [ -z "$alias" ]; then
                skip "short names ($tool, $loc): wine made no short name"
                continue
            fi
            CMD_LOCALE=$loc cmd_in "$d" "$tool $alias $extra && echo status 0"
            files=$(cd "$d" && ls | sort | tr '\n' ' ')
            want=$(printf '%s\n' $left memorandum.bak memorandum.txt | sort | tr '\n' ' ')
            if grep -q '^status 0$' "$d.out" && [ "$files" = "$want" ] &&
                printf '%s' "$old" | cmp -s - "$d/memorandum.bak" &&
                ! printf '%s' "$old" | cmp -s - "$d/memorandum.txt"; then
                pass "$tool $alias ($loc): memorandum.txt replaced, its old text in memorandum.bak"
            else
                fail "$tool $alias ($loc): files $files; said $(head -c 300 "$d.out" | tr '\n' ' ')"
            fi
        done
    done
fi

# ---- 12. A launcher whose control panel fails stops there ----
# The previous round's edited form (its mendword line activated) stands in
# odrform.txt and odrform.bat. When the panel cannot write a fresh form,
# gogo.bat because odrform.txt is read-only, go31.bat because another
# program holds it open (shared for reading only, as an editor may), the
# launcher says so and stops: nothing of the earlier form runs again, the
# form is not opened, no file changes.
if [ -n "$(missing helmen helmja mendword winhelper)" ] || [ $helm_ok -ne 1 ]; then
    skip "failing panel: $(missing helmen helmja mendword winhelper) not built or the control panel failed"
else
    # run_launcher DIR BAT PAUSES: BAT run in DIR with its first PAUSES
    # pauses answered, one by one as it waits at each; the rest find the
    # end of the input. Its output (CR removed) in DIR.out.
    run_launcher() {
        local dir=$1 bat=$2 pauses=$3 n k
        rm -f "$scratch/keys.$bat"
        mkfifo "$scratch/keys.$bat"
        (cd "$dir" && timeout 300 "$wine" cmd /c "$bat" <"$scratch/keys.$bat" >"$dir.raw" 2>"$dir.err") &
        local launcher=$!
        exec 4>"$scratch/keys.$bat"
        for n in $(seq 1 "$pauses"); do
            for k in $(seq 1 600); do
                [ "$(grep -o 'Press any key' "$dir.raw" 2>/dev/null | wc -l)" -ge "$n" ] && break
                sleep 0.1
            done
            printf 'x' >&4
        done
        exec 4>&-
        wait $launcher
        tr -d '\r' <"$dir.raw" >"$dir.out"
    }
    record_start
    for h in helmen helmja; do
        bat=gogo.bat
        [ $h = helmja ] && bat=go31.bat
        d=$scratch/stop-$bat
        x=$scratch/stop-$bat.expect
        mkdir -p "$d" "$x"
        cp "$scratch/$h"/* "$d/"
        printf '%s' "$memo" >"$d/MEMO.TXT"
        activate "$d/odrform.txt" "REM mendword ????????.TXT Keyword " "mendword MEMO.TXT ALPHA "
        cp "$d/odrform.txt" "$d/odrform.bat"
        cp "$d"/* "$x/"
        release=$scratch/release-$bat
        holder=""
        if [ $bat = gogo.bat ]; then
            chmod a-w "$d/odrform.txt"
        else
            (cd "$d" && exec timeout 300 "$wine" "$bin/winhelper.exe" read odrform.txt "$release" \
                </dev/null >"$d.held" 2>&1) &
            holder=$!
            for _ in $(seq 1 600); do grep -q held "$d.held" 2>/dev/null && break; sleep 0.1; done
            grep -q held "$d.held" || fail "$bat: the helper did not hold odrform.txt: $(cat "$d.held")"
        fi
        run_launcher "$d" $bat 3
        if [ -n "$holder" ]; then
            : >"$release"
            wait "$holder"
        fi
        chmod u+w "$d/odrform.txt"
        same_files "$d" "$x" "$bat with a failing $h 1"
        [ -e "$d/odrform.txt.opened" ] && fail "$bat opened the earlier form after $h 1 failed"
        if grep -q -e '>start ' -e '>copy ' -e '>odrform' -e 'Backup Succeeded' "$d.out"; then
            fail "$bat went on after $h 1 failed: $(grep -e '>start ' -e '>copy ' -e '>odrform' "$d.out" | head -3 | tr '\n' ' ')"
        fi
        in_order "$(cat "$d.out")" ">$h 1" "Cannot create odrform.txt." ">if errorlevel 1 goto stop" \
            "Stopped: odrform.txt could not be made anew." &&
            pass "$bat: $h 1 failed, the launcher said so and stopped"
    done
    unrecord_start
fi

if [ $failed -ne 0 ]; then
    echo "== end to end: FAILED"
    exit 1
fi
if [ $skipped -ne 0 ]; then
    echo "== end to end: passed what is built; skipped parts need the programs named above"
    exit 77
fi
echo "== end to end: passed"
exit 0
