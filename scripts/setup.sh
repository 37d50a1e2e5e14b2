# shellcheck shell=bash
# Installs the Debian packages the build and the tests need, when some are missing.
# Sourced by ./test and ./run.
yarn_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev ncurses-term tmux clang libclang-rt-14-dev libcups2-dev cups-daemon cups-client
  zlib1g-dev
  dpkg-dev lintian clang-format shellcheck screen xterm xvfb xdotool
  emscripten chromium
  graphviz neovim
  epubcheck
  fonts-dejavu-core)

yarn_setup() {
  local missing=() p
  for p in "${yarn_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}
