#!/bin/sh
# docs/library.md's worked example: the page shows examples/Example.cpp as
# it is and what it writes, and the program builds with CMake's
# find_package and with pkg-config against the library, and writes that.
#   ExampleTest.sh SOURCE_DIR BUILD_DIR: the library of BUILD_DIR,
#     installed into a temporary prefix
#   ExampleTest.sh SOURCE_DIR: the library installed on the system
# CXX and CXXFLAGS, when set, are the compiler and its flags.
set -eu
Source=$1
Build=${2:-}
Temp=$(mktemp -d)
trap 'rm -rf "$Temp"' EXIT

# The blocks of the page: the one C++ block, and the text block after it.
awk '/^```cpp$/ { In = 1; next } In && /^```$/ { exit } In' "$Source/docs/library.md" >"$Temp/page.cpp"
awk '/^```cpp$/ { Seen = 1 } Seen && /^```text$/ { In = 1; next } In && /^```$/ { exit } In' \
  "$Source/docs/library.md" >"$Temp/page.out"
cmp "$Temp/page.cpp" "$Source/examples/Example.cpp"
[ -s "$Temp/page.out" ]

Prefix=/usr
CMakeArguments=
if [ -n "$Build" ]; then
  Prefix=$Temp/prefix
  for Component in library library_dev; do
    cmake --install "$Build" --prefix "$Prefix" --component "$Component" >/dev/null
  done
  CMakeArguments=-DCMAKE_PREFIX_PATH=$Prefix
fi

cmake -S "$Source/examples" -B "$Temp/cmake" $CMakeArguments ${CXX:+-DCMAKE_CXX_COMPILER="$CXX"} \
  -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" >"$Temp/configure.log" || { cat "$Temp/configure.log"; exit 1; }
cmake --build "$Temp/cmake" >"$Temp/build.log" || { cat "$Temp/build.log"; exit 1; }
"$Temp/cmake/quorvel-example" >"$Temp/cmake.out"
diff "$Temp/page.out" "$Temp/cmake.out"
echo "built with find_package(Quorvel CONFIG): writes what docs/library.md shows"

# pkg-config looks on the system by itself; an installation into the
# temporary prefix is found through PKG_CONFIG_PATH.
if [ -n "$Build" ]; then
  PcFile=$(find "$Prefix" -path '*/pkgconfig/quorvel.pc' | head -n 1)
  [ -n "$PcFile" ] || { echo "no quorvel.pc below $Prefix" >&2; exit 1; }
  PKG_CONFIG_PATH=$(dirname "$PcFile")
  export PKG_CONFIG_PATH
fi
# shellcheck disable=SC2046 # the flags are words of their own
${CXX:-c++} -std=c++20 ${CXXFLAGS:-} "$Source/examples/Example.cpp" \
  $(pkg-config --cflags --libs quorvel) -o "$Temp/pkg-config-example"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir quorvel) "$Temp/pkg-config-example" \
  >"$Temp/pkg-config.out"
diff "$Temp/page.out" "$Temp/pkg-config.out"
echo "built with pkg-config: writes what docs/library.md shows"
