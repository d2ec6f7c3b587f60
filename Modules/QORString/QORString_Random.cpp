// The program's one random generator: additive lagged-Fibonacci, 30-bit values,
// lags 24 and 55 (x[j] += x[k] with k running 31 ahead of j, both modulo 55).
// The rule itself is TQORRandomGenerator (QORString.h); this file keeps the
// shared instance.
//
// The state is shared by every thread that draws. A small lock keeps the two
// indices in range when draws interleave; without it two threads could both
// step an index past 54 and write outside the state. The sequence each
// thread sees is still only repeatable while one thread draws.
#include <ctime>
#include <mutex>

#include "QORString.h"
#include "QORString_Internal.h"

namespace {

struct TRandomState {
    TQORRandomGenerator generator;
    bool seeded = false;
    std::mutex mutex;
};

TRandomState& State()
{
    static TRandomState state;
    return state;
}

void EnsureSeededLocked(TRandomState& s)
{
    if (!s.seeded) {
        s.generator.Seed(int32_t(std::time(nullptr)));
        s.seeded = true;
    }
}

} // namespace

void QORSetRandomSeed(int32_t seed)
{
    TRandomState& s = State();
    std::scoped_lock lock(s.mutex);
    s.generator.Seed(seed);
    s.seeded = true;
}

int32_t QORrandom(int32_t n)
{
    TRandomState& s = State();
    std::scoped_lock lock(s.mutex);
    EnsureSeededLocked(s);
    return s.generator.Draw(n);
}

int32_t QORRandomRaw()
{
    TRandomState& s = State();
    std::scoped_lock lock(s.mutex);
    EnsureSeededLocked(s);
    return s.generator.Raw();
}

int32_t QORRandomStreamSeed(int32_t seed, int32_t position)
{
    // A 64-bit finaliser (splitmix64's) over the pair, so that neighbouring
    // positions land far apart in the seed space.
    uint64_t z = (uint64_t(uint32_t(seed)) << 32 | uint32_t(position)) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return int32_t(z & 0x3FFFFFFF);
}
