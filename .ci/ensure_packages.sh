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
