# Shared pieces of the project scripts. Sourced, not run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

log() { printf '\n== %s\n' "$*"; }

# Installs the Debian packages that are missing; does nothing when all are present.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

BASE_PACKAGES=(cmake ninja-build g++ gcc clang libclang-rt-14-dev libgtest-dev libgmock-dev
               googletest libbenchmark-dev libcli11-dev graphviz pkgconf)

# configure + build one preset
build_preset() {
  local preset="$1"
  log "configure $preset"
  cmake --preset "$preset" -S "$ROOT" >/dev/null
  log "build $preset"
  cmake --build --preset "$preset" -j "$JOBS"
}
