// Interface-text lookups: a cached hit, a text that is no key, the first
// lookup after a language switch (conversion from UTF-8), and a hash map of
// the same texts as the yardstick.
#include "wxts/Translate.h"
#include "wxts/TranslationCatalogue.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>
#include <wx/string.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int kGerman = 7;
constexpr int kFrench = 11;

// The texts of language 0 serve as the lookup keys. The benchmarks index the result and take
// remainders by its size, so the catalogue must hold at least one key.
std::vector<std::wstring> AllKeys()
{
    std::vector<std::wstring> keys;
    for (std::size_t k = 0; k < CatalogueKeyCount(); ++k)
        keys.push_back(wxString::FromUTF8(CatalogueText(k, 0)).ToStdWstring());
    return keys;
}

void BM_TranslateCachedHit(benchmark::State& state)
{
    const std::vector<std::wstring> keys = AllKeys();
    // One untimed pass looks up every key in German, so that the timed loop meets only texts
    // already asked for.
    for (const std::wstring& key : keys)
        benchmark::DoNotOptimize(TranslateTo(key.c_str(), kGerman));
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(TranslateTo(keys[i].c_str(), kGerman));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_TranslateCachedHit);

void BM_TranslateNotAKey(benchmark::State& state)
{
    const wchar_t* text = L"A text the catalogue does not hold";
    for (auto _ : state)
        benchmark::DoNotOptimize(TranslateTo(text, kGerman));
}
BENCHMARK(BM_TranslateNotAKey);

// Every lookup alternates the language, so each one converts its translation.
void BM_TranslateAfterLanguageSwitch(benchmark::State& state)
{
    const std::vector<std::wstring> keys = AllKeys();
    std::size_t i = 0;
    for (auto _ : state)
    {
        // Index 0 asks for French, 1 for German, 2 for French again: it is the step to the next
        // key that switches the language.
        benchmark::DoNotOptimize(TranslateTo(keys[i].c_str(), (i & 1) ? kGerman : kFrench));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_TranslateAfterLanguageSwitch);

void BM_HashMapYardstick(benchmark::State& state)
{
    const std::vector<std::wstring> keys = AllKeys();
    std::unordered_map<std::wstring, std::wstring> map;
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (const char* text = CatalogueText(k, kGerman))
            map.emplace(keys[k], wxString::FromUTF8(text).ToStdWstring());
    std::size_t i = 0;
    for (auto _ : state)
    {
        // The keys are already std::wstring, so a lookup costs hashing and comparing but builds no
        // string.
        const auto it = map.find(keys[i]);
        benchmark::DoNotOptimize(it == map.end() ? keys[i].c_str() : it->second.c_str());
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_HashMapYardstick);

} // namespace

int main(int argc, char** argv)
{
    // Must outlive the benchmarks, which use wxString; hence a main of its own instead of the
    // library's macro.
    wxInitializer toolkit;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
