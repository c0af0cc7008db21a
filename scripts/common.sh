# Shared by the scripts: where the sources are, how to configure and build
# (with TESSARET_JOBS jobs at once, by default one a processor).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${TESSARET_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Installs the Debian packages named for the commands or files that are missing.
need() {
    local missing=()
    while [ $# -gt 0 ]; do
        local probe=$1 pkg=$2
        shift 2
        if [ "${probe#/}" != "$probe" ]; then
            [ -e "$probe" ] || missing+=("$pkg")
        else
            command -v "$probe" >/dev/null 2>&1 || missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    install_packages "${missing[@]}"
}

# Installs the Debian packages named.
install_packages() {
    echo "installing: $*"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null
}

# The test scripts build with warnings as errors; a user's build does not.
strict=-DTESSARET_WERROR=ON

generator() {
    if command -v ninja >/dev/null 2>&1; then echo "-G Ninja"; fi
}

# configure_build DIR [cmake options...]
configure_build() {
    local dir=$1
    shift
    # shellcheck disable=SC2046
    cmake -S "$root" -B "$dir" $(generator) "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

# The failures of every pass, for the summary at the end of scripts/test:
# each pass adds a line "PASS: WHAT" for every test or check that failed to
# the file TESSARET_FAILURES names (set by scripts/test; a pass run by itself
# prints only its own output).
failed() {
    local pass=$1
    shift
    [ -n "${TESSARET_FAILURES:-}" ] || return 0
    printf '%s: %s\n' "$pass" "$*" >>"$TESSARET_FAILURES"
}

# A test's name as ctest gives it, without the parameter that GoogleTest
# adds to it.
test_name() {
    echo "${1%%  # GetParam() = *}"
}

# run_tests PASS DIR [ctest options...]: the tests of the build in DIR; each
# one that fails is recorded under PASS.
run_tests() {
    local pass=$1 dir=$2 rc=0 log test
    shift 2
    log="$dir/Testing/Temporary/LastTestsFailed.log"
    rm -f "$log"
    (cd "$dir" && ctest -j "$jobs" --output-on-failure --no-tests=error --timeout 300 "$@") || rc=$?
    [ $rc -eq 0 ] && return 0
    if [ -s "$log" ]; then
        while IFS= read -r test; do failed "$pass" "$(test_name "${test#*:}")"; done <"$log"
    else
        failed "$pass" "ctest ended with status $rc"
    fi
    return $rc
}
