#!/usr/bin/env bash
# Installs what one step needs, if it is missing:
#   scripts/install-deps.sh run     building and running the programs
#                                   (scripts/run.sh)
#   scripts/install-deps.sh test    that, and what the tests, the sanitizer
#                                   build, the benchmarks' build and the fuzz
#                                   targets need (scripts/test.sh; the default)
#   scripts/install-deps.sh bench   that of run, and what bench/run.sh needs
#                                   (Google Benchmark, lrzsz, valgrind, tmux)
#   scripts/install-deps.sh fuzz    that of run, and clang with libFuzzer
#                                   (scripts/fuzz.sh)
# What is there is found by trying it (a command, a header that compiles and
# links), so it works alike on every distribution; what is missing is
# installed with apt-get, dnf, pacman, zypper or apk, as root or through
# sudo. Without any of them, or without the right to install, it says which
# packages to install and stops with status 1.
#   --print   only says what is missing and the command that installs it
set -euo pipefail
step=test
print_only=0
for arg in "$@"; do
  case "$arg" in
    run | test | bench | fuzz) step=$arg ;;
    --print) print_only=1 ;;
    -h | --help)
      sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "install-deps.sh: unknown step '$arg' (run, test, bench or fuzz)" >&2
      exit 2
      ;;
  esac
done

# The package manager, or none.
manager=none
for m in apt-get dnf pacman zypper apk; do
  if command -v "$m" >/dev/null 2>&1; then
    manager=$m
    break
  fi
done
[ -n "${TOLVAR_PACKAGE_MANAGER:-}" ] && manager=$TOLVAR_PACKAGE_MANAGER

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
compiler=$(command -v c++ || command -v g++ || command -v clang++ || true)
# Whether a C++ program with these includes and libraries compiles and links.
links() {  # links "HEADER..." "LIBS..." [COMPILER-FLAGS...]
  [ -n "$compiler" ] || return 1
  local headers=$1 libs=$2
  shift 2
  {
    for h in $headers; do echo "#include <$h>"; done
    echo 'int main() { return 0; }'
  } >"$scratch/t.cpp"
  # shellcheck disable=SC2086
  "$compiler" -std=c++20 "$@" "$scratch/t.cpp" -o "$scratch/t" $libs >/dev/null 2>&1
}
has() { command -v "$1" >/dev/null 2>&1; }

# Each need: how to tell it is there, and its packages by manager
# (apt-get dnf pacman zypper apk; "-" for none).
check_need() {  # check_need NEED -> 0 when it is there
  case "$1" in
    compiler) [ -n "$compiler" ] && has make ;;
    cmake) has cmake ;;
    ninja) has ninja || has samu ;;
    ncurses) links "curses.h" "-lncurses" || links "ncursesw/curses.h" "-lncursesw" ;;
    gtest) links "gtest/gtest.h gmock/gmock.h" "-lgmock -lgtest -pthread" ;;
    benchmark) links "benchmark/benchmark.h" "-lbenchmark -pthread" ;;
    sanitizers) links "cstdio" "" -fsanitize=address,undefined ;;
    clang) has clang++ && printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' >"$scratch/f.cpp" &&
      clang++ -fsanitize=fuzzer,address,undefined "$scratch/f.cpp" -o "$scratch/f" >/dev/null 2>&1 ;;
    terminfo) has infocmp && infocmp h19-u >/dev/null 2>&1 ;;
    tmux) has tmux ;;
    groff) has groff ;;
    man) has man ;;
    vim) has vim ;;
    less) has less ;;
    nano) has nano ;;
    procps) has ps && has pgrep ;;
    lrzsz) has sx && has rz ;;
    valgrind) has valgrind ;;
    time) [ -x /usr/bin/time ] ;;
    python3) has python3 ;;
  esac
}
packages_of() {  # packages_of NEED MANAGER
  local apt dnf pacman zypper apk
  case "$1" in
    compiler) apt="build-essential" dnf="gcc-c++ make" pacman="base-devel" zypper="gcc-c++ make"
      apk="build-base" ;;
    cmake) apt=cmake dnf=cmake pacman=cmake zypper=cmake apk=cmake ;;
    ninja) apt=ninja-build dnf=ninja-build pacman=ninja zypper=ninja apk=samurai ;;
    ncurses) apt=libncurses-dev dnf=ncurses-devel pacman=ncurses zypper=ncurses-devel
      apk=ncurses-dev ;;
    gtest) apt="libgtest-dev libgmock-dev" dnf="gtest-devel gmock-devel" pacman=gtest
      zypper="gtest gmock" apk="gtest-dev" ;;
    benchmark) apt=libbenchmark-dev dnf=google-benchmark-devel pacman=benchmark
      zypper=google-benchmark-devel apk=benchmark-dev ;;
    sanitizers) apt="-" dnf="libasan libubsan" pacman="-" zypper="libasan8 libubsan1"
      apk="-" ;;
    clang) apt=clang dnf="clang compiler-rt" pacman="clang compiler-rt" zypper="clang llvm"
      apk="clang compiler-rt" ;;
    terminfo) apt=ncurses-term dnf=ncurses-term pacman=ncurses zypper=terminfo apk=ncurses-terminfo ;;
    tmux) apt=tmux dnf=tmux pacman=tmux zypper=tmux apk=tmux ;;
    groff) apt=groff-base dnf=groff-base pacman=groff zypper=groff apk=groff ;;
    man) apt="man-db manpages" dnf="man-db man-pages" pacman="man-db man-pages"
      zypper="man man-pages" apk="mandoc man-pages" ;;
    vim) apt=vim dnf=vim-enhanced pacman=vim zypper=vim apk=vim ;;
    less) apt=less dnf=less pacman=less zypper=less apk=less ;;
    nano) apt=nano dnf=nano pacman=nano zypper=nano apk=nano ;;
    procps) apt=procps dnf=procps-ng pacman=procps-ng zypper=procps apk=procps ;;
    lrzsz) apt=lrzsz dnf=lrzsz pacman=lrzsz zypper=lrzsz apk=lrzsz ;;
    valgrind) apt=valgrind dnf=valgrind pacman=valgrind zypper=valgrind apk=valgrind ;;
    time) apt=time dnf=time pacman=time zypper=time apk=-  ;;
    python3) apt=python3 dnf=python3 pacman=python zypper=python3 apk=python3 ;;
  esac
  case "$2" in
    apt-get) echo "$apt" ;;
    dnf) echo "$dnf" ;;
    pacman) echo "$pacman" ;;
    zypper) echo "$zypper" ;;
    apk) echo "$apk" ;;
    *) echo "$apt" ;;  # no manager: the Debian names, said as such
  esac
}

run_needs=(compiler cmake ninja ncurses)
case "$step" in
  run) needs=("${run_needs[@]}") ;;
  # The tests' real hosts (vim, less, nano, man) and the terminfo entries
  # of the terminal tests, tmux for the screen tests, groff for the manual
  # pages; the test command also builds the benchmarks and the fuzz targets.
  test) needs=("${run_needs[@]}" gtest benchmark sanitizers clang terminfo tmux groff man vim less
    nano procps python3) ;;
  bench) needs=("${run_needs[@]}" gtest benchmark tmux lrzsz valgrind time python3 procps) ;;
  fuzz) needs=("${run_needs[@]}" clang) ;;
esac

missing=()
packages=()
for need in "${needs[@]}"; do
  check_need "$need" && continue
  missing+=("$need")
  for p in $(packages_of "$need" "$manager"); do
    [ "$p" = - ] || packages+=("$p")
  done
done
if [ ${#missing[@]} -eq 0 ]; then
  [ "$print_only" = 1 ] && echo "nothing is missing for '$step'"
  exit 0
fi

case "$manager" in
  apt-get) install=(apt-get install -y -qq) ;;
  dnf) install=(dnf install -y -q) ;;
  pacman) install=(pacman -S --needed --noconfirm) ;;
  zypper) install=(zypper --non-interactive install) ;;
  apk) install=(apk add) ;;
  *) install=() ;;
esac
if [ ${#packages[@]} -eq 0 ]; then
  echo "install-deps.sh: missing for '$step': ${missing[*]}; no package of $manager is known" \
    "to give it: please install it by hand" >&2
  exit 1
fi
if [ ${#install[@]} -eq 0 ]; then
  echo "install-deps.sh: missing for '$step': ${missing[*]}." >&2
  echo "No apt-get, dnf, pacman, zypper or apk here: please install the packages that give" \
    "them (on Debian: ${packages[*]}) and run this again." >&2
  exit 1
fi
if [ "$print_only" = 1 ]; then
  echo "missing for '$step': ${missing[*]}"
  echo "${install[*]} ${packages[*]}"
  exit 0
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: missing for '$step': ${missing[*]}. Please install as root:" >&2
    echo "  ${install[*]} ${packages[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing for '$step' (missing: ${missing[*]}): ${packages[*]}"
case "$manager" in
  apt-get)
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}" "${packages[@]}"
    ;;
  apk) "${as_root[@]}" apk update -q && "${as_root[@]}" "${install[@]}" "${packages[@]}" ;;
  *) "${as_root[@]}" "${install[@]}" "${packages[@]}" ;;
esac
