#!/usr/bin/env bash
# Installs what the build needs (when missing), prepares the local groups and a
# non-root test user, builds everything and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages the build and the tests need.
packages=(build-essential cmake ninja-build pkg-config libgtest-dev libacl1-dev acl procps
          libpam0g-dev libpam-wrapper libnss-wrapper libsqlite3-dev sqlite3 libssl-dev
          qt6-base-dev fonts-dejavu-core e2fsprogs)
optional=(ccache systemd)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}" "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${optional[@]}" >/dev/null || true
fi

# The instance's local groups, and an unprivileged user in both for the
# access-denied cases (root passes every permission check).
if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; then
  for g in zibolsys zibollpp; do getent group "$g" >/dev/null || as_root groupadd "$g"; done
  getent group zibolts >/dev/null || as_root groupadd zibolts
  if ! getent passwd zibolts >/dev/null; then
    as_root useradd -M -N -g zibolts -G zibolsys,zibollpp -s /usr/sbin/nologin zibolts
  fi
  getent group zibolnone >/dev/null || as_root groupadd zibolnone
  if ! getent passwd zibolnone >/dev/null; then
    as_root useradd -M -N -g zibolnone -s /usr/sbin/nologin zibolnone
  fi
fi

build=${ZIBOL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja ${ZIBOL_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
