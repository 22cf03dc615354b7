# Shared by the scripts: where the project is and how a preset is built.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# build_preset NAME: configure (once) and build one preset under build/NAME.
build_preset() {
  local preset=$1
  if [ ! -f "$repo_root/build/$preset/build.ninja" ]; then
    cmake --preset "$preset" -S "$repo_root" >/dev/null
  fi
  cmake --build --preset "$preset" -- -j"$(nproc)"
}
