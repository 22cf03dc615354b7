#include "platform/simd/SimdLevel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace simd {
namespace {

struct LevelRow {
    Level level;
    const char* name;
    bool (*runs)();
};

// Whether the processor has a feature (off x86-64, none); __builtin_cpu_init makes the check safe
// before constructors have run. The feature must be a literal, hence a macro.
#if defined(__x86_64__)
#define KEYBLEND_CPU_HAS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature) != 0)
#else
#define KEYBLEND_CPU_HAS(feature) false
#endif

// In the order of Level: a new level is one row here and one name in Level.
constexpr LevelRow kLevels[] = {
    {Level::scalar, "scalar", [] { return true; }},
    {Level::sse2, "sse2", [] { return KEYBLEND_CPU_HAS("sse2"); }},  // part of x86-64
    {Level::ssse3, "ssse3", [] { return KEYBLEND_CPU_HAS("ssse3"); }},
    {Level::avx2, "avx2", [] { return KEYBLEND_CPU_HAS("avx2"); }},
};

static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kLevels); ++i) {
            if (kLevels[i].level != static_cast<Level>(i)) return false;
        }
        return true;
    }(),
    "one row per level, in the order of Level");

const LevelRow& row(Level level) { return kLevels[static_cast<std::size_t>(level)]; }

Level initial_ceiling() {
    const char* value = std::getenv("KEYBLEND_SIMD");
    const std::optional<Level> wanted = wanted_level(value);
    if (!wanted) {
        std::fprintf(stderr, "KEYBLEND_SIMD=%s: not one of %s; ignored\n", value, level_names(", ").c_str());
    }
    const Level best = processor_best();
    return wanted && *wanted < best ? *wanted : best;
}

std::atomic<Level>& current_ceiling() {
    static std::atomic<Level> ceiling{initial_ceiling()};
    return ceiling;
}

}  // namespace

const char* name(Level level) { return row(level).name; }

std::vector<Level> levels() {
    std::vector<Level> all;
    for (const LevelRow& r : kLevels) all.push_back(r.level);
    return all;
}

std::optional<Level> level_named(std::string_view name) {
    for (const LevelRow& r : kLevels) {
        if (name == r.name) return r.level;
    }
    return std::nullopt;
}

std::string level_names(std::string_view separator) {
    std::string names;
    for (const LevelRow& r : kLevels) {
        if (!names.empty()) names += separator;
        names += r.name;
    }
    return names;
}

bool processor_runs(Level level) { return row(level).runs(); }

// The highest level below which nothing is missing.
Level processor_best() {
    Level best = Level::scalar;
    for (const LevelRow& r : kLevels) {
        if (!r.runs()) break;
        best = r.level;
    }
    return best;
}

std::optional<Level> wanted_level(const char* environment_value) {
    if (environment_value == nullptr || *environment_value == '\0') return std::prev(std::end(kLevels))->level;
    return level_named(environment_value);
}

Level ceiling() { return current_ceiling().load(std::memory_order_relaxed); }

void set_ceiling(Level level) {
    const Level best = processor_best();
    current_ceiling().store(level < best ? level : best, std::memory_order_relaxed);
}

}  // namespace simd
