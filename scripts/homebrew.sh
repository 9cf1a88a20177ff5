# shellcheck shell=bash
# Sourced by the scripts on macOS. Finds Homebrew also where the shell's set-up line
# (eval "$(brew shellenv)") is missing, as in a fresh Terminal after Homebrew's installer, and puts
# its tools first on PATH and its prefix where CMake looks for Qt.
#   homebrew_env    sets brew (the program) and brew_prefix; false when there is no Homebrew

homebrew_env() {
  brew=$(command -v brew 2>/dev/null) || brew=
  if [ -z "$brew" ]; then
    # Apple silicon first, then Intel: the two places Homebrew's installer uses.
    local candidate
    for candidate in /opt/homebrew/bin/brew /usr/local/bin/brew; do
      if [ -x "$candidate" ]; then
        brew=$candidate
        break
      fi
    done
  fi
  [ -n "$brew" ] || return 1
  brew_prefix=$("$brew" --prefix)
  export PATH="$brew_prefix/bin:$brew_prefix/sbin:$PATH"
  export CMAKE_PREFIX_PATH="$brew_prefix${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
}
