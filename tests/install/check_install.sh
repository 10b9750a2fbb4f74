#!/usr/bin/env bash
# Installs the built project into a scratch prefix and moves the tree elsewhere, so that anything
# naming the place it was installed to shows. Then checks the libraries (soname, exported calls)
# and builds and runs C programs of the codec and of the container against the moved tree, linked shared and static, once through
# the CMake package and once through pkg-config; with a Python and its install folder given, also
# imports the qor package from it.
#   check_install.sh BUILD_DIR SOURCE_DIR VERSION SHARED [PYTHON PYTHON_DIR]
# SHARED is ON when the shared libraries were built; without them qor::codec, qor::file, -lqor and
# -lqorfile give the static ones.
set -euo pipefail
build_dir=$1
source_dir=$2
version=$3
shared=$4
python=${5:-}
python_dir=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/prefix"
prefix=$work/prefix

pc=$(find "$prefix" -name qor.pc | head -n 1)
[ -n "$pc" ] || fail "missing after install: qor.pc"
pcdir=$(dirname "$pc")
libdir=$(dirname "$pcdir")
for f in "$prefix/include/qor/codec.h" "$prefix/include/qor/file.h" "$libdir/libqor.a" \
  "$libdir/libqorfile.a" "$pcdir/qorfile.pc" "$libdir/cmake/qor/qorConfig.cmake"; do
  [ -e "$f" ] || fail "missing after install: ${f#"$prefix"/}"
done

dynamic=static
if [ "$shared" = ON ]; then
  dynamic=shared
  # Each shared library carries the major version in its soname and exports its header's calls
  # and no more.
  for pair in qor:codec qorfile:file; do
    lib=lib${pair%%:*}.so
    header=$prefix/include/qor/${pair#*:}.h
    for f in "$libdir/$lib" "$libdir/$lib.${version%%.*}"; do
      [ -e "$f" ] || fail "missing after install: ${f#"$prefix"/}"
    done
    readelf -d "$libdir/$lib" | grep -q "SONAME.*\[$lib\.${version%%.*}\]" ||
      fail "$lib lacks the soname $lib.${version%%.*}"
    declared=$(sed -n 's/^QOR_API [^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort)
    exported=$(nm -D --defined-only "$libdir/$lib" | awk '{print $3}' | sort)
    [ -n "$declared" ] && [ "$declared" = "$exported" ] ||
      fail "$lib exports [$(echo $exported)], the header declares [$(echo $declared)]"
  done
fi

# Programs linked shared must load libqor.so; those linked static must not.
check_linkage() {
  if readelf -d "$1" | grep -q 'NEEDED.*libqor'; then linked=shared; else linked=static; fi
  [ "$linked" = "$2" ] || fail "$(basename "$1") is linked $linked, not $2"
}

cmake -S "$source_dir/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
check_linkage "$work/consumer/consumer_shared" $dynamic
check_linkage "$work/consumer/consumer_static" static
check_linkage "$work/consumer/file_consumer_shared" $dynamic
check_linkage "$work/consumer/file_consumer_static" static
"$work/consumer/consumer_shared"
"$work/consumer/consumer_static"
"$work/consumer/file_consumer_shared"
"$work/consumer/file_consumer_static"

export PKG_CONFIG_PATH=$pcdir
[ "$(pkg-config --modversion qor)" = "$version" ] || fail "qor.pc gives version $(pkg-config --modversion qor)"
# shellcheck disable=SC2046
cc -o "$work/pc_shared" "$source_dir/consumer/main.c" $(pkg-config --cflags --libs qor)
# shellcheck disable=SC2046
cc -o "$work/pc_static" "$source_dir/consumer/main.c" $(pkg-config --cflags qor) \
  "$(pkg-config --variable=libdir qor)/libqor.a"
check_linkage "$work/pc_shared" $dynamic
check_linkage "$work/pc_static" static
LD_LIBRARY_PATH=$libdir "$work/pc_shared"
"$work/pc_static"
# The container library through its own file, which brings the codec's along.
# shellcheck disable=SC2046
cc -o "$work/pc_file_shared" "$source_dir/consumer/file_main.c" $(pkg-config --cflags --libs qorfile)
# shellcheck disable=SC2046
cc -o "$work/pc_file_static" "$source_dir/consumer/file_main.c" $(pkg-config --cflags qorfile) \
  "$(pkg-config --variable=libdir qorfile)/libqorfile.a" "$(pkg-config --variable=libdir qor)/libqor.a"
check_linkage "$work/pc_file_shared" $dynamic
check_linkage "$work/pc_file_static" static
LD_LIBRARY_PATH=$libdir "$work/pc_file_shared"
"$work/pc_file_static"

if [ -n "$python" ]; then
  PYTHONPATH="$prefix/$python_dir" "$python" -c "
import io, qor, sys
data = b'installed ' * 1000
assert qor.decompress(qor.compress(data)) == data
file = io.BytesIO()
with qor.open(file, 'wb') as f:
    f.write(data)
assert qor.open(io.BytesIO(file.getvalue())).read() == data
assert qor.__version__ == sys.argv[1], qor.__version__
assert qor.__file__.startswith(sys.argv[2]), qor.__file__
print('python: qor', qor.__version__, 'from the install prefix')" "$version" "$prefix"
fi
