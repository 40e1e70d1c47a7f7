// String comparison: the library's CompareStrings (diacritics and A-Z case ignored) against a
// plain case-insensitive comparison of 16-bit text that folds A-Z only.

#include "kernel/MString.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <random>
#include <vector>

namespace {

// Like strcasecmp over 16-bit characters: A-Z folded, nothing else.
int CompareFoldingCaseOnly(const MChar* a, const MChar* b) noexcept
{
    for (;;)
    {
        char16_t x = a->Code;
        char16_t y = b->Code;
        x = (x >= u'A' && x <= u'Z') ? char16_t(x + 32) : x;
        y = (y >= u'A' && y <= u'Z') ? char16_t(y + 32) : y;
        if (x != y || x == 0)
            return int(x) - int(y);
        ++a;
        ++b;
    }
}

// Pairs of 30-character texts that agree up to a random point (case changed on one side), so each
// comparison walks about half the text. With accents, a quarter of the letters carry diacritics.
struct Pairs
{
    std::vector<MString> Left;
    std::vector<MString> Right;
};

Pairs MakePairs(bool accents)
{
    static const char16_t plain[] = u"abcdefghijklmnopqrstuvwxyz0123";
    static const char16_t accented[] = u"\u00e0\u00e9\u00ee\u00f6\u00fc\u00e7\u00f1\u0161";
    std::mt19937 random(7);
    Pairs pairs;
    for (int i = 0; i < 1024; ++i)
    {
        char16_t left[31];
        char16_t right[31];
        const int same = int(random() % 30);
        for (int j = 0; j < 30; ++j)
        {
            char16_t c = plain[random() % 30];
            if (accents && random() % 4 == 0)
                c = accented[random() % 8];
            left[j] = c;
            right[j] = j < same ? ((c >= u'a' && c <= u'z') ? char16_t(c - 32) : c) : plain[random() % 30];
        }
        pairs.Left.emplace_back(reinterpret_cast<const MChar*>(left), 30);
        pairs.Right.emplace_back(reinterpret_cast<const MChar*>(right), 30);
    }
    return pairs;
}

void CompareStringsLibrary(benchmark::State& state)
{
    const Pairs pairs = MakePairs(state.range(0) != 0);
    for (auto _ : state)
    {
        int sum = 0;
        for (size_t i = 0; i < pairs.Left.size(); ++i)
            sum += CompareStrings(pairs.Left[i], 0, pairs.Right[i], 0, INT_MAX) < 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(pairs.Left.size()));
}
BENCHMARK(CompareStringsLibrary)->ArgName("accents")->Arg(0)->Arg(1);

void CompareFoldingCaseOnlyBaseline(benchmark::State& state)
{
    const Pairs pairs = MakePairs(state.range(0) != 0);
    for (auto _ : state)
    {
        int sum = 0;
        for (size_t i = 0; i < pairs.Left.size(); ++i)
            sum += CompareFoldingCaseOnly(pairs.Left[i].GetCharacters(), pairs.Right[i].GetCharacters()) < 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(pairs.Left.size()));
}
BENCHMARK(CompareFoldingCaseOnlyBaseline)->ArgName("accents")->Arg(0)->Arg(1);

} // namespace
