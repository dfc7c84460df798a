#!/usr/bin/env bash
# cmake --install puts the programs, the manual pages and the completions
# under the prefix, and the installed man pages are found by man, also
# through PATH alone.
# Usage: tests/install/install.sh BUILD-DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failures=0
for f in bin/tolvar-ms bin/quentaro share/man/man1/tolvar-ms.1 share/man/man1/quentaro.1 \
  share/bash-completion/completions/tolvar-ms share/bash-completion/completions/quentaro; do
  if [ ! -s "$prefix/$f" ]; then
    echo "cmake --install did not install $f"
    failures=$((failures + 1))
  fi
done
"$prefix/bin/tolvar-ms" --version | grep -q "Tolvar-MS V2.26" || {
  echo "the installed tolvar-ms does not run"
  failures=$((failures + 1))
}
if command -v man >/dev/null; then
  MANPATH=$prefix/share/man man -w tolvar-ms >/dev/null 2>&1 || {
    echo "man does not find the installed tolvar-ms page"
    failures=$((failures + 1))
  }
  # As the README says: with the prefix's bin on PATH, and no MANPATH, man
  # finds both pages beside it.
  for page in tolvar-ms quentaro; do
    found=$(env -u MANPATH PATH="$prefix/bin:$PATH" man -w "$page" 2>/dev/null || true)
    [ "$found" = "$prefix/share/man/man1/$page.1" ] || {
      echo "with $prefix/bin on PATH, man -w $page gives '$found'"
      failures=$((failures + 1))
    }
  done
fi
exit $((failures > 0))
