# Debian packages Kelvarin needs to build and test; sourced by the scripts.
# Installs the missing ones when run as root, otherwise names them and stops.

kelvarin_packages="g++ cmake ninja-build nlohmann-json3-dev googletest libgtest-dev faketime strace crashmail binkd e2fsprogs man-db clang libclang-rt-14-dev"

kelvarin_ensure_packages() {
  local missing=()
  local pkg
  for pkg in $kelvarin_packages; do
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
