#!/usr/bin/env bash
# Remakes the seed packages of fuzz_package_install with Debian's zip and minisign,
# signed by the fuzz-only key in fuzz/keys (its public half is built into the target).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/fuzz_package_install
key=$here/keys/fuzz-test.key
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Small stand-in for a library: the install never loads it.
head -c 600 /dev/zero | tr '\0' 'L' > libmc.so
minisign -S -s "$key" -m libmc.so -t "version=3.9.0 fuzz seed" >/dev/null
mkdir -p lib && cp libmc.so libmc.so.minisig lib/

rm -f "$out"/*.zip
zip -q -X "$out/signed.zip" libmc.so libmc.so.minisig
zip -q -X -0 "$out/signed_stored.zip" libmc.so libmc.so.minisig
zip -q -X "$out/unsigned.zip" libmc.so
zip -q -X "$out/in_subfolder.zip" lib/libmc.so lib/libmc.so.minisig
printf 'readme' > README.txt
zip -q -X "$out/no_library.zip" README.txt
