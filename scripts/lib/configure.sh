# Configures a CMake preset: with Ninja where it is installed, otherwise
# CMake's default generator; a build directory keeps the generator it was
# first configured with.
configure_preset() {
    local preset=$1 generator=()
    if [ ! -f "build/$preset/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake --preset "$preset" "${generator[@]}" >/dev/null
}
