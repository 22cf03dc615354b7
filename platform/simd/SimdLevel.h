#pragma once
// Which vector instructions the program's fast paths may use. Every job that has such paths keeps one
// table of kernels, plainest first, and runs the fastest row allowed here; KEYBLEND_SIMD lowers the
// level for every job at once (to compare speeds, or to test the plain paths on any machine).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace simd {

// Each level includes the ones before it.
enum class Level : std::uint8_t { scalar, sse2, ssse3, avx2 };

// Every level, plainest first: what tests and documents go through.
std::vector<Level> levels();
const char* name(Level level);
std::optional<Level> level_named(std::string_view name);
// The level names, plainest first, separated by `separator` ("scalar|sse2|...").
std::string level_names(std::string_view separator);

// Whether this processor runs `level`'s instructions.
bool processor_runs(Level level);
Level processor_best();

// The highest level wanted: KEYBLEND_SIMD's value (a level name), or any level when it is unset or
// empty. std::nullopt for any other value.
std::optional<Level> wanted_level(const char* environment_value);

// The highest level the fast paths use: the processor's best, lowered by KEYBLEND_SIMD (read once, at
// the first call; a value that names no level is reported on stderr and ignored).
Level ceiling();
// For tests and benchmarks: another ceiling, never above what the processor runs.
void set_ceiling(Level level);

inline bool allowed(Level level) { return level <= ceiling(); }

// One way of doing a job: `run` needs the instructions of `needs`.
template <class Function>
struct Kernel {
    const char* name;
    Level needs;
    Function run;
};

// The last allowed row of `table`, whose first row needs nothing.
template <class Function>
const Kernel<Function>& fastest(std::span<const Kernel<Function>> table) {
    const Kernel<Function>* best = table.data();
    for (const Kernel<Function>& kernel : table) {
        if (allowed(kernel.needs)) best = &kernel;
    }
    return *best;
}

}  // namespace simd
