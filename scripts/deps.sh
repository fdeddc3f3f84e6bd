# Debian packages Kelvarin needs, in two lists; sourced by the scripts.
#   kelvarin_build_packages  building and running Kelvarin (scripts/example)
#   kelvarin_test_packages   the test suite on top of that: GoogleTest, the
#                            peers the tests run (binkd, crashmail), strace,
#                            faketime, mkfs.ext4, man, the fuzzing toolchain
#                            and the Debian package tools (scripts/package)
# kelvarin_ensure_packages [PACKAGE...] installs the missing ones of the
# packages named (all of both lists when none are named) when run as root,
# otherwise names them and stops.

kelvarin_build_packages="g++ cmake ninja-build nlohmann-json3-dev"
kelvarin_test_packages="googletest libgtest-dev faketime strace crashmail binkd e2fsprogs man-db clang libclang-rt-14-dev debhelper dpkg-dev fakeroot lintian"
kelvarin_packages="$kelvarin_build_packages $kelvarin_test_packages"

kelvarin_ensure_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && read -r -a wanted <<<"$kelvarin_packages"
  local missing=()
  local pkg
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
      || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
