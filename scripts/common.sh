# Shared by the scripts: where the sources are, how to configure and build.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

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
