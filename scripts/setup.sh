#!/usr/bin/env bash
# Prepares a machine for building and testing kovra: the Debian packages the
# engine links against (installed when run as root) and a virtual environment
# made from Python 3.13 with the Python-side dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(g++ cmake ninja-build ccache libparasail-dev libgtest-dev libbenchmark-dev locales)

missing=()
if command -v dpkg-query >/dev/null 2>&1; then
  for p in "${debian_packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == *"install ok installed"* ]] || missing+=("$p")
  done
fi
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: missing Debian packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
fi

# A locale with a decimal comma, so the tests can show that reading numbers
# does not depend on the user's locale.
if [[ $(id -u) -eq 0 ]] && command -v localedef >/dev/null 2>&1 &&
   ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate the de_DE.UTF-8 locale" >&2
fi

find_python313() {
  local candidates=() c
  command -v python3.13 >/dev/null 2>&1 && candidates+=("$(command -v python3.13)")
  candidates+=(/usr/bin/python3.13 /usr/local/bin/python3.13)
  for c in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.13*/bin/python3.13 /root/.pyenv/versions/3.13*/bin/python3.13; do
    candidates+=("$c")
  done
  for c in "${candidates[@]}"; do
    # A pyenv shim exists even when 3.13 is not the selected version: ask it.
    if [[ -x "$c" ]] && "$c" -c 'import sys, venv; assert sys.version_info[:2] == (3, 13)' >/dev/null 2>&1; then
      echo "$c"
      return 0
    fi
  done
  return 1
}

venv=.venv
if ! [[ -x $venv/bin/python ]] || ! $venv/bin/python -c 'import sys; assert sys.version_info[:2] == (3, 13)' >/dev/null 2>&1; then
  python=$(find_python313) || { echo "setup: no Python 3.13 found" >&2; exit 1; }
  echo "setup: creating $venv from $python"
  rm -rf "$venv"
  "$python" -m venv "$venv"
fi

stamp=$venv/.requirements-installed
if ! [[ -f $stamp ]] || ! cmp -s requirements-dev.txt "$stamp"; then
  echo "setup: installing Python requirements"
  $venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt
  cp requirements-dev.txt "$stamp"
fi
