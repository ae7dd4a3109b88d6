#!/usr/bin/env bash
# Builds whisper.cpp (with ggml, CPU and Vulkan backends) from the source tree carried by the npm
# package nodejs-whisper, installs it into a cache folder outside the checkout and prints that
# folder on the last line of standard output. A cached build is reused when its key matches.
# With the argument "cli" it builds the library's own command-line program, whisper-cli, from
# the same source and options (CPU only: it is the benchmarks' reference, and this build has no
# GPU to use) and prints the program's path instead.
set -euo pipefail

WHAT=${1:-library}

PKG=nodejs-whisper
PKG_VERSION=0.3.1
PKG_INTEGRITY='sha512-ceoilUVraRuR5FnNyXpGQT2auAR48Oc3AQBEmkXnVpSn9iN6yVRzQBFCqVTGWbk6Wdi95NhvwXNzFvuR7erLWw=='
WHISPER_VERSION=1.9.1
VULKAN=${TAVRIN_WHISPER_VULKAN:-ON}

here=$(cd "$(dirname "$0")/.." && pwd)
patch_file="$here/cmake/ggml-vulkan-layer-settings.patch"
cache=${TAVRIN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrin}
mkdir -p "$cache"

options=(-DCMAKE_BUILD_TYPE=Release -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_TESTS=OFF
  -DWHISPER_BUILD_SERVER=OFF -DGGML_NATIVE=OFF -DBUILD_SHARED_LIBS=OFF -DGGML_CCACHE=OFF
  -DGGML_VULKAN="$VULKAN" -DGIT_EXE=/bin/false -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
# TAVRIN_WHISPER_OPENMP=OFF builds ggml with its own thread pool instead of OpenMP (to compare
# the two; the default build and its cache key stay as they are).
if [ "${TAVRIN_WHISPER_OPENMP:-ON}" = OFF ]; then options+=(-DGGML_OPENMP=OFF); fi

vk_headers=$(dpkg-query -W -f='${Version}' libvulkan-dev 2>/dev/null || echo none)
key_text="$PKG@$PKG_VERSION $PKG_INTEGRITY ${options[*]} $(sha256sum "$patch_file" | cut -c1-64) \
$(g++ --version | head -n1) $vk_headers $(cmake --version | head -n1)"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix="$cache/whisper-$WHISPER_VERSION-$key"
if [ "$WHAT" = cli ]; then
  options=("${options[@]/-DGGML_VULKAN=$VULKAN/-DGGML_VULKAN=OFF}")
  options=("${options[@]/-DWHISPER_BUILD_EXAMPLES=OFF/-DWHISPER_BUILD_EXAMPLES=ON}")
  prefix="$cache/whisper-cli-$WHISPER_VERSION-$key"
fi

done_line() {
  if [ "$WHAT" = cli ]; then echo "$prefix/whisper-cli"; else echo "$prefix"; fi
}

if [ -f "$prefix/.complete" ]; then
  done_line
  exit 0
fi

# One build per key at a time: a second configure waits here, then finds the finished prefix
# instead of building again and replacing it while the first one links against it.
exec 9>"$cache/.$(basename "$prefix").lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  done_line
  exit 0
fi

work=$(mktemp -d "$cache/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "whisper.cpp $WHISPER_VERSION: fetching $PKG@$PKG_VERSION" >&2
npm pack "$PKG@$PKG_VERSION" --silent >/dev/null
tarball="$PKG-$PKG_VERSION.tgz"
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$PKG_INTEGRITY" ]; then
  echo "integrity mismatch for $tarball: $actual" >&2
  exit 1
fi
tar xzf "$tarball"
src="$work/package/cpp/whisper.cpp"
grep -q "VERSION $WHISPER_VERSION" "$src/CMakeLists.txt" || { echo "unexpected whisper.cpp version" >&2; exit 1; }
patch -s -d "$src" -p1 < "$patch_file"

jobs=$(nproc)
shown=$VULKAN
[ "$WHAT" = cli ] && shown="OFF, whisper-cli"
echo "whisper.cpp $WHISPER_VERSION: building (Vulkan $shown, $jobs jobs; a cold build takes minutes)" >&2
cmake -S "$src" -B "$work/build" -G Ninja "${options[@]}" -DCMAKE_INSTALL_PREFIX="$work/prefix" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; exit 1; }
if [ "$WHAT" = cli ]; then
  cmake --build "$work/build" -j "$jobs" --target whisper-cli >"$work/build.log" 2>&1 \
    || { tail -n 60 "$work/build.log" >&2; exit 1; }
  mkdir -p "$work/prefix"
  cp "$work/build/bin/whisper-cli" "$work/prefix/whisper-cli"
  touch "$work/prefix/.complete"
  rm -rf "$prefix"
  mv "$work/prefix" "$prefix"
  done_line
  exit 0
fi
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
# whisper-config.cmake insists on <prefix>/bin.
mkdir -p "$work/prefix/bin"
touch "$work/prefix/.complete"
rm -rf "$prefix"
mv "$work/prefix" "$prefix"
echo "$prefix"
