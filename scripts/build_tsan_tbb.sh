#!/usr/bin/env bash
# Builds the oneTBB that Debian ships, from Debian's own source package, with
# ThreadSanitizer instrumentation, into build/tsan-tbb/prefix. The `tsan`
# CMake preset links the HNSW tests against it: the distribution's libtbb is
# not instrumented, so the sanitizer would report its internal
# synchronisation as races.
#
#   bash scripts/build_tsan_tbb.sh
#   cmake --preset tsan && cmake --build --preset tsan && ctest --preset tsan
#
# Needs root once, to add a deb-src line and the build tools. The preset
# runs the index tests; the whole engine suite also runs clean of races
# under it, except the fork tests, which the sanitizer cannot follow.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/tsan-tbb
prefix=$root/prefix
[[ -f $prefix/lib/cmake/TBB/TBBConfig.cmake ]] && { echo "instrumented oneTBB already in $prefix"; exit 0; }

if ! apt-get source --print-uris onetbb >/dev/null 2>&1; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "apt has no deb-src line: run this script as root once" >&2
    exit 1
  fi
  # The same archives as the binary packages, so the source matches the
  # installed libtbb version.
  cat > /etc/apt/sources.list.d/kovra-deb-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -q >/dev/null
fi
if [[ $(id -u) -eq 0 ]] && ! command -v dpkg-source >/dev/null 2>&1; then
  apt-get install -y -q --no-install-recommends dpkg-dev >/dev/null
fi

version=$(dpkg-query -W -f='${Version}' libtbb-dev 2>/dev/null || true)
mkdir -p "$root/src"
(
  cd "$root/src"
  if ! ls -d onetbb-*/ >/dev/null 2>&1; then
    if [[ -n $version ]]; then apt-get source -q "onetbb=$version"; else apt-get source -q onetbb; fi
  fi
)
srcdir=$(ls -d "$root"/src/onetbb-*/ | head -n1)

cmake -S "$srcdir" -B "$root/obj" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_POLICY_VERSION_MINIMUM=3.5 \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DTBB_SANITIZE=thread \
  -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF \
  -DTBBMALLOC_BUILD=OFF -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON
cmake --build "$root/obj" -j "$(nproc)"
cmake --install "$root/obj" >/dev/null
echo "instrumented oneTBB installed in $prefix"
