// Sorting and hashing of strings by the library's containers, against the standard library.

#include "kernel/MHashMap.h"
#include "kernel/MStringList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Random names like file and preset names: 4 to 40 letters, digits and blanks, a few letters with
// diacritics; about a third are longer than the inline area of a string and live in shared blocks.
std::vector<MString> MakeNames(int count, unsigned seed)
{
    static const char16_t alphabet[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789  \u00e9\u00fc";
    // The array holds 66 characters and the terminating zero, which the subtraction leaves out so
    // that no name contains it.
    const int letters = int(sizeof(alphabet) / sizeof(alphabet[0])) - 1;
    std::mt19937 random(seed);
    std::vector<MString> names;
    names.reserve(size_t(count));
    char16_t buffer[128];
    for (int i = 0; i < count; ++i)
    {
        // The first part gives 4 to 40 characters; about one name in three gets 40 more, making 44
        // to 80. The longest still fits the buffer of 128.
        const int length = 4 + int(random() % 37) + (random() % 3 == 0 ? 40 : 0);
        for (int j = 0; j < length; ++j)
            buffer[j] = alphabet[random() % unsigned(letters)];
        // The length is passed along because the buffer has no terminating zero and still holds
        // the rest of longer names before it.
        names.emplace_back(reinterpret_cast<const MChar*>(buffer), length);
    }
    return names;
}

// Turns the three-way comparison into the less-than test std::stable_sort needs. Equal strings
// give false both ways round, as a strict weak ordering requires.
bool Before(const MString& a, const MString& b)
{
    return CompareStrings(a, 0, b, 0, INT_MAX) < 0;
}

void MergeSortStrings(benchmark::State& state)
{
    const std::vector<MString> names = MakeNames(int(state.range(0)), 1);
    MStringList source;
    for (const MString& name : names)
        source.Add(name);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each iteration sorts a fresh copy, made while the clock is stopped; sorting the source
        // itself would hand later iterations a list already in order.
        MStringList list(source);
        state.ResumeTiming();
        list.MergeSort();
        benchmark::DoNotOptimize(list.Items);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MergeSortStrings)->Arg(1000000)->Unit(benchmark::kMillisecond);

void StdStableSortStrings(benchmark::State& state)
{
    // The same count and seed as in MergeSortStrings, so both sorts get the same names.
    const std::vector<MString> names = MakeNames(int(state.range(0)), 1);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<MString> list(names);
        state.ResumeTiming();
        std::stable_sort(list.begin(), list.end(), Before);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StdStableSortStrings)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Gives the standard map the library's own string hash. It has to agree with KeyEqual: keys that
// compare equal must hash equally, or find would miss them.
struct KeyHash
{
    size_t operator()(const MString& key) const noexcept { return MGetStringHash(key); }
};

struct KeyEqual
{
    bool operator()(const MString& a, const MString& b) const noexcept { return CompareStrings(a, 0, b, 0, INT_MAX) == 0; }
};

// Every key added, then every key looked up once (in a different order).
void HashMapInsertAndLookup(benchmark::State& state)
{
    const std::vector<MString> keys = MakeNames(int(state.range(0)), 2);
    std::vector<MString> lookups(keys);
    // The fixed seed gives the same lookup order in all four map benchmarks. Shuffling keeps the
    // lookups from simply following the order of insertion.
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(3));
    for (auto _ : state)
    {
        MHashMapStringT<int, 0> map;
        for (size_t i = 0; i < keys.size(); ++i)
            map.Add(keys[i], int(i));
        // Needs 64 bits: the values 0 to 99,999 add up to 4,999,950,000, more than a 32-bit
        // integer holds.
        int64_t sum = 0;
        for (const MString& key : lookups)
            sum += *map.Get(key);
        benchmark::DoNotOptimize(sum);
    }
    // Counts keys, not operations: one item here is an insertion together with a lookup.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(HashMapInsertAndLookup)->Arg(100000)->Unit(benchmark::kMillisecond);

void HashMapLookupOnly(benchmark::State& state)
{
    const std::vector<MString> keys = MakeNames(int(state.range(0)), 2);
    std::vector<MString> lookups(keys);
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(3));
    // Filled once before the loop, so only the lookups are timed.
    MHashMapStringT<int, 0> map;
    for (size_t i = 0; i < keys.size(); ++i)
        map.Add(keys[i], int(i));
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (const MString& key : lookups)
            sum += *map.Get(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(HashMapLookupOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

void StdUnorderedMapInsertAndLookup(benchmark::State& state)
{
    const std::vector<MString> keys = MakeNames(int(state.range(0)), 2);
    std::vector<MString> lookups(keys);
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(3));
    for (auto _ : state)
    {
        // A multimap keeps an entry for each key even if a random name occurs twice. It is built
        // anew in each iteration without reserving, so its growth and destruction are timed too.
        std::unordered_multimap<MString, int, KeyHash, KeyEqual> map;
        for (size_t i = 0; i < keys.size(); ++i)
            map.emplace(keys[i], int(i));
        int64_t sum = 0;
        for (const MString& key : lookups)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StdUnorderedMapInsertAndLookup)->Arg(100000)->Unit(benchmark::kMillisecond);

void StdUnorderedMapLookupOnly(benchmark::State& state)
{
    const std::vector<MString> keys = MakeNames(int(state.range(0)), 2);
    std::vector<MString> lookups(keys);
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(3));
    // Filled before the loop like the map in HashMapLookupOnly, with the same keys and values.
    std::unordered_multimap<MString, int, KeyHash, KeyEqual> map;
    for (size_t i = 0; i < keys.size(); ++i)
        map.emplace(keys[i], int(i));
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (const MString& key : lookups)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StdUnorderedMapLookupOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
