#!/usr/bin/env bash
# Set-up, build, run and test in one place, so that the README's two commands
# and CI do exactly the same thing on a fresh Debian 12 machine (as root).
#   scripts/ksn.sh run    install what is missing, build (Release), start the program
#   scripts/ksn.sh test   install what is missing, build, run every test under Xvfb
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KSN_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

# xdg-utils: the program opens web pages (Help > Tutorials) with xdg-open.
packages=(cmake g++ make pkg-config libwxgtk3.2-dev libgtest-dev libgmock-dev libbenchmark-dev
          libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libpng-dev libjpeg-dev libtiff-dev zlib1g-dev
          libfreetype-dev fonts-dejavu-core libtinyobjloader-dev libosd-dev libmeshoptimizer-dev xvfb xauth xdg-utils)

install_missing() {
    # One query for all packages: a second run with nothing missing costs a moment.
    local installed missing=()
    installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
                 awk '/ install ok installed$/ { print $1 }')" || true
    for p in "${packages[@]}"; do
        grep -qxF "$p" <<<"$installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# The value of a cache entry (NAME:TYPE=value) in the build folder, empty when absent.
cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null | head -n 1
}

# Configures only when the build folder has no cache yet (or no build files:
# an interrupted first configure), belongs to another source folder, or holds
# other options than this mode asks for ("-DNAME=value" arguments); a changed
# CMakeLists makes the build step configure again by itself. Then builds what
# is out of date.
configure_and_build() {
    local options=(-DCMAKE_BUILD_TYPE=Release "$@") configure=0
    if [ ! -f "$build/CMakeCache.txt" ] || [ "$(cached CMAKE_HOME_DIRECTORY)" != "$here" ] ||
       { [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; }; then
        configure=1
    else
        local o name value
        for o in "${options[@]}"; do
            name="${o#-D}"; name="${name%%=*}"; value="${o#*=}"
            [ "$(cached "$name")" = "$value" ] || configure=1
        done
    fi
    if ((configure)); then
        cmake -S "$here" -B "$build" "${options[@]}"
    fi
    cmake --build "$build" -j "$jobs"
}

case "${1:-}" in
    run)
        install_missing
        configure_and_build -DKSN_BUILD_TESTS=OFF -DKSN_BUILD_BENCH=OFF
        shift
        exe="$build/bin/KestruneVessuna"
        if [ ! -x "$exe" ]; then
            exe="$build/bin/ksn-selfcheck"
        fi
        # The program finds its data by walking up from the working folder.
        cd "$here"
        if [ -z "${DISPLAY:-}" ]; then
            exec xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" "$@"
        fi
        exec "$exe" "$@"
        ;;
    test)
        install_missing
        configure_and_build -DKSN_BUILD_TESTS=ON -DKSN_BUILD_BENCH=ON
        cd "$build"
        # One X server for the whole suite: GL and window tests draw for real on Mesa.
        xvfb-run -a -s "-screen 0 1280x1024x24" \
            ctest --output-on-failure --timeout 600 -j "$jobs"
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
