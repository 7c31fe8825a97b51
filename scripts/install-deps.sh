#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (lintian checks the
# kit's DEB packages, python3-jsonschema the published JSON Schemas, qmake builds the qmake host).
# Idempotent: packages already present are left alone.
# --fuzz adds what only scripts/fuzz.sh and scripts/static-checks.sh need (clang with
# libFuzzer, clang-tidy, cppcheck, the GNUstep headers of the Objective-C++ check), so
# that the test command does not install them.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qtbase5-dev qtbase5-private-dev qtbase5-dev-tools qt5-qmake
  libcpp-httplib-dev libsodium-dev libsystemd-dev zlib1g-dev
  minisign zip unzip python3
  lintian python3-jsonschema
  fonts-dejavu-core fonts-wqy-microhei
  qt5-image-formats-plugins
)
fuzz_packages=(clang libclang-rt-14-dev clang-tidy cppcheck libgnustep-gui-dev libgnustep-base-dev)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=("${fuzz_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
