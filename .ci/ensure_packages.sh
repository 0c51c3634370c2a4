# Sourced by .ci/run and the bench scripts.
#
# ensure_packages CHECK=PACKAGE...: each CHECK (up to the last "=") is a
# command name, an absolute path, or a shell test after "?" (run with bash
# -c); the packages whose check fails are installed from Debian with apt-get
# when running as root, else named in one message and the script stops.
ensure_packages() {
  local need=() pair check package
  for pair in "$@"; do
    check=${pair%=*} package=${pair##*=}
    case $check in
      \?*) bash -c "${check#\?}" >/dev/null 2>&1 && continue ;;
      /*) [ -e "$check" ] && continue ;;
      *) command -v "$check" >/dev/null && continue ;;
    esac
    need+=("$package")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "$(basename "$0"): installing ${need[*]}" >&2
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
  else
    echo "$(basename "$0"): missing packages: ${need[*]} (install them with apt-get)" >&2
    exit 1
  fi
}

# ensure_foreign_debs ARCH DIR PACKAGE...: Debian's PACKAGEs built for another
# machine (dpkg's name for it, ARCH), downloaded with apt-get and unpacked
# under DIR, not installed: for a cross build to link with and its emulator
# to load. ARCH is added to dpkg's architectures when missing (as root; else
# one message and the script stops).
ensure_foreign_debs() {
  local arch=$1 dir=$2 package names=() deb
  shift 2
  for package in "$@"; do names+=("$package:$arch"); done
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    if [ "$(id -u)" != 0 ]; then
      echo "$(basename "$0"): ${names[*]} need the $arch architecture: dpkg --add-architecture $arch && apt-get update" >&2
      exit 1
    fi
    echo "$(basename "$0"): adding the $arch architecture for ${names[*]}" >&2
    dpkg --add-architecture "$arch"
    apt-get update -q
  fi
  rm -rf "$dir"
  mkdir -p "$dir/download"
  # Lists older than the archive name packages it no longer has: read anew
  # once, as root.
  (cd "$dir/download" && apt-get download -q -o APT::Sandbox::User=root "${names[@]}") ||
    { [ "$(id -u)" = 0 ] && apt-get update -q && (cd "$dir/download" && apt-get download -q -o APT::Sandbox::User=root "${names[@]}"); } || {
    echo "$(basename "$0"): cannot download ${names[*]}" >&2
    exit 1
  }
  for deb in "$dir"/download/*.deb; do dpkg-deb -x "$deb" "$dir"; done
}
