# Shared by the scripts: where the project is and how a preset is built.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# configure_preset NAME: configure build/NAME once; its output only if that fails.
configure_preset() {
  local preset=$1 output
  [ -f "$repo_root/build/$preset/build.ninja" ] && return 0
  if ! output=$(cmake --preset "$preset" -S "$repo_root" 2>&1); then
    printf '%s\n' "$output" >&2
    return 1
  fi
}

# build_preset NAME: configure (once) and build the whole preset under build/NAME, every line shown.
build_preset() {
  configure_preset "$1"
  cmake --build --preset "$1" -- -j"$(nproc)"
}

# build_quietly NAME [TARGET...]: configure (once) and build only those targets (all without any),
# with one progress line on a terminal instead of every build line; the whole log if it fails.
build_quietly() {
  local preset=$1
  shift
  configure_preset "$preset"
  local targets=() log status
  [ $# -gt 0 ] && targets=(--target "$@")
  log=$(mktemp)
  set +e
  NINJA_STATUS="[%f/%t] " cmake --build --preset "$preset" "${targets[@]}" -- -j"$(nproc)" 2>&1 |
    tee "$log" | show_progress "Building ${*:-$preset}"
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return "$status"
}

# show_progress LABEL: turns ninja's "[done/total] ..." lines into one line rewritten in place.
show_progress() {
  local label=$1 line step="" width
  if [ ! -t 1 ]; then
    cat >/dev/null
    return 0
  fi
  width=$(tput cols 2>/dev/null || echo 80)
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+/[0-9]+)\] ]] || continue
    step=${BASH_REMATCH[1]}
    printf '\r\033[K%s' "${label:0:width-12} [$step]"
  done
  [ -n "$step" ] && printf '\r\033[K%s\n' "${label:0:width-12} [$step]"
  return 0
}

# without_aslr COMMAND...: runs COMMAND with address randomisation off for it and its children, where
# the system lets a process turn it off for itself (no root needed; a container's seccomp may not),
# else as it is. ThreadSanitizer of GCC 12 and clang 14 cannot lay out its shadow memory beside the
# wider randomisation of some recent kernels (vm.mmap_rnd_bits = 32, as Ubuntu's 6.8 has; 28 works) and
# stops with "FATAL: ThreadSanitizer: unexpected memory mapping".
without_aslr() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    setarch "$(uname -m)" -R "$@"
  else
    "$@"
  fi
}
