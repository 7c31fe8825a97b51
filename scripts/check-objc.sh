#!/usr/bin/env bash
# Syntax check of every Objective-C++ file (src/**/*.mm) on Linux: clang with the GNUstep
# runtime and ARC, against Debian's GNUstep headers, Qt's headers as a Darwin build sees
# them, and scripts/mm-check/MacSdkGaps.h for the SDK members that GNUstep lacks. It catches
# unknown selectors, wrong argument types, missing bridged casts and other ARC errors; it
# links nothing and runs nothing (see README, "Objective-C++ check").
#
#   bash scripts/check-objc.sh <build-dir>   # a configured build, for the generated headers
#   bash scripts/check-objc.sh <build-dir> file.mm ...
#   bash scripts/check-objc.sh <build-dir> --self-test   # the check must reject two known faults
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check-objc.sh <configured build dir> [files.mm...]}
shift
check=$root/scripts/mm-check

self_test=0
if [ "${1:-}" = "--self-test" ]; then
  self_test=1
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(cd "$root" && git ls-files 'src/*.mm')
fi

# Debian builds GNUstep against GCC's Objective-C runtime; two spots of its runtime.h are
# not valid under ARC with clang. A patched copy goes into the build folder.
runtime_src=$(gcc -print-file-name=include)/objc
runtime=$build/mm-check/objc-runtime
mkdir -p "$runtime/objc"
cp "$runtime_src"/*.h "$runtime/objc/"
sed -i -e 's/object->class_pointer/((struct objc_object *)object)->class_pointer/' \
       -e 's/Protocol \*\*/Protocol * __unsafe_unretained */g' "$runtime/objc/runtime.h"

# Qt declares its NSString/CFString conversions only for Darwin.
read -r -a qt_flags <<<"$(pkg-config --cflags Qt5Widgets)"
flags=(
  -x objective-c++ -std=c++17 -fsyntax-only -fPIC
  -fobjc-runtime=gnustep-2.0 -fobjc-arc
  -Werror=objc-method-access -Werror=incompatible-pointer-types
  -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1
  -DQ_OS_DARWIN -DQ_OS_MACOS
  -I"$check/include" -isystem "$runtime" -isystem /usr/include/GNUstep
  -include "$check/MacSdkGaps.h"
  -I"$root/src" -I"$build/generated" "${qt_flags[@]}"
)

compile() {
  case $1 in /*) path=$1 ;; *) path=$root/$1 ;; esac
  clang++ "${flags[@]}" "$path"
}

# A copy of the window chrome with one fault put in must fail with the expected error.
expect_rejected() {
  local name=$1 sed_expr=$2 diagnostic=$3
  local faulty=$build/mm-check/$name.mm
  sed "$sed_expr" "$root/src/platform/mac/WindowChrome.mm" >"$faulty"
  if cmp -s "$faulty" "$root/src/platform/mac/WindowChrome.mm"; then
    echo "check-objc: self-test $name: the fault was not put in" >&2
    return 1
  fi
  if compile "$faulty" >"$faulty.log" 2>&1 || ! grep -q "$diagnostic" "$faulty.log"; then
    echo "check-objc: self-test $name: not rejected as expected" >&2
    cat "$faulty.log" >&2
    return 1
  fi
  echo "check-objc: self-test $name rejected"
}

if [ $self_test = 1 ]; then
  expect_rejected misspelled-selector 's/setTitlebarAppearsTransparent:/setTitlebarAppearTransparent:/' \
    "declares the selector 'setTitlebarAppearTransparent:'"
  expect_rejected missing-bridged-cast 's/(__bridge NSView \*)/(NSView *)/' 'requires a bridged cast'
  exit 0
fi

status=0
for f in "${files[@]}"; do
  if compile "$f"; then
    echo "check-objc: $f ok"
  else
    echo "check-objc: $f has errors" >&2
    status=1
  fi
done
exit $status
