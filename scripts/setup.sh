#!/usr/bin/env bash
# The machine set-up that both scripts/test.sh and scripts/run.sh need: the Debian
# packages of the build (installed when missing) and the instance's local groups.
# Sourced, so that a missing group stops the caller with the command that mends it.

setup_packages=(build-essential cmake ninja-build pkg-config libgtest-dev libacl1-dev acl procps
                libpam0g-dev libpam-wrapper libnss-wrapper libsqlite3-dev sqlite3 libssl-dev
                qt6-base-dev fonts-dejavu-core e2fsprogs)
# tshark decodes the protocol engine's captures in its tests.
setup_packages+=(tshark)
# clang with libFuzzer builds the fuzzing harnesses (scripts/test.sh, fuzz/run.sh).
setup_packages+=(clang libclang-rt-dev)
# lld links faster than the default linker; the build uses it when present.
setup_optional=(ccache systemd lld)
# PostgreSQL: libpq for the database layer's server backend; the server, whose
# private clusters the database suites (label "pg") and run.sh --db pg start.
setup_packages+=(postgresql libpq-dev)
# The server's headers, for the message database's C function (dbudfunc).
setup_packages+=(postgresql-server-dev-15)
# Printing: libcups for the printers, pdftotext for the tests that read printed PDFs;
# cupsd, lpadmin and cups-pdf let the CUPS test run a private print server.
setup_packages+=(libcups2-dev poppler-utils)
setup_optional+=(cups-daemon cups-client printer-driver-cups-pdf)
# REXX: Regina's interpreter and its SAA header and library, for the REXX function
# packages and the procedures of their tests.
setup_packages+=(regina-rexx libregina3-dev)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
can_be_root() { [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; }

# Installs the packages that are missing; quiet when nothing is.
setup_install_packages() {
  local missing=() p
  for p in "${setup_packages[@]}" "${setup_optional[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${setup_packages[@]}" >/dev/null
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${setup_optional[@]}" >/dev/null || true
}

# Creates the groups the instance's shared objects belong to, and the service
# account, where we may.
setup_groups() {
  local g
  can_be_root || return 0
  for g in zibolsys zibollpp; do getent group "$g" >/dev/null || as_root groupadd "$g"; done
  setup_service_account
  setup_object_folder /run/zibol
}

# The object folder (default /run/zibol) and its mailslot folder: made here,
# so that no other account can make them first; the service account's, of
# the instance's group, and sticky (mode 3770), so that a member of the group
# cannot remove or rename an object he did not make, while the services can
# still remove what an ended process of any account left there.
setup_object_folder() {
  local dir="$1" user="${2:-${ZIBOL_SERVICE_USER:-zibolsvc}}" d
  can_be_root || return 0
  for d in "$dir" "$dir/mailslot"; do
    as_root install -d -o "$user" -g zibolsys -m 3770 "$d"
    as_root chown "$user:zibolsys" "$d"
    # The printing group reaches the objects as the instance's group does.
    as_root setfacl -m g:zibollpp:rwx,d:g:zibollpp:rwx "$d" 2>/dev/null || true
    as_root chmod 3770 "$d"
  done
}

# Makes the service account and its group (default "zibolsvc" for both) when
# missing: the instance's data belongs to them and no operator is in the group;
# the services run under the account (see README.md, "Installation").
setup_service_account() {
  local user="${1:-${ZIBOL_SERVICE_USER:-zibolsvc}}" group="${2:-${ZIBOL_SERVICE_GROUP:-zibolsvc}}"
  can_be_root || return 0
  getent group "$group" >/dev/null || as_root groupadd --system "$group"
  getent passwd "$user" >/dev/null ||
    as_root useradd --system --gid "$group" --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$user"
  # The instance's kernel objects are made for its group: the services must be in it.
  if getent group zibolsys >/dev/null && ! id -nG "$user" | tr ' ' '\n' | grep -qx zibolsys; then
    as_root usermod -aG zibolsys "$user"
  fi
}

# Fails with the commands to run when a group is missing or the user may not
# use the instance's objects (root may use them all).
setup_check_groups() {
  local g missing=()
  for g in zibolsys zibollpp; do getent group "$g" >/dev/null || missing+=("$g"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "The local groups ${missing[*]} are missing: the instance's shared objects belong to them." >&2
    echo "Create them with:  sudo groupadd zibolsys && sudo groupadd zibollpp" >&2
    return 1
  fi
  [ "$(id -u)" -eq 0 ] && return 0
  if ! id -nG | tr ' ' '\n' | grep -qx zibolsys; then
    echo "The user $(id -un) is not a member of the group zibolsys." >&2
    echo "Add it with:  sudo usermod -aG zibolsys,zibollpp $(id -un)   (then log on again)" >&2
    return 1
  fi
}
