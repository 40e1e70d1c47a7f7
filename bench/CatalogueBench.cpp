// Building the installer's catalogue of 2,000 plugins (6,002 packages, three versions each): the
// definition and the package database loaded from their text, the package items, the plugin
// items with their settings elements and the links between them, as the controller builds them
// at start-up; beside it the library's loading of the two texts alone, and pugixml loading the
// same texts as the reference for the reading part.

#include "app/MStowbayEngine.h"
#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"

#include "../tools/kestowe-demo/MDemoCatalogue.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

namespace
{
constexpr int PluginCount = 2000;

const std::string& DefinitionText()
{
    static const std::string text = MDemoCatalogue::MakeDefinition(PluginCount);
    return text;
}

const std::string& DatabaseText()
{
    static const std::string text = MDemoCatalogue::MakeDatabase(PluginCount);
    return text;
}

void Load(MXmlItem& item, const std::string& text)
{
    MMemoryStream stream;
    stream.Attach(text.data(), static_cast<long long>(text.size()));
    item.LoadXML(stream);
}

void BM_StowbayBuildCatalogue(benchmark::State& state)
{
    int64_t packages = 0;
    for (auto _ : state)
    {
        MStowbayEngine engine;
        Load(engine.Definition, DefinitionText());
        Load(engine.Database, DatabaseText());
        engine.FillPackageItems();
        engine.BuildPluginItems();
        engine.SetPluginInfoToPkgs();
        packages = engine.PackageItems.Count;
        benchmark::DoNotOptimize(engine.PluginItems.Count);
    }
    state.counters["packages"] = static_cast<double>(packages);
    state.counters["text_MB"] = static_cast<double>(DefinitionText().size() + DatabaseText().size()) / 1e6;
}
BENCHMARK(BM_StowbayBuildCatalogue)->Unit(benchmark::kMillisecond);

void BM_StowbayLoadCatalogueTexts(benchmark::State& state)
{
    for (auto _ : state)
    {
        MXmlItem definition;
        MXmlItem database;
        Load(definition, DefinitionText());
        Load(database, DatabaseText());
        benchmark::DoNotOptimize(database.GetChildCount());
    }
}
BENCHMARK(BM_StowbayLoadCatalogueTexts)->Unit(benchmark::kMillisecond);

void BM_PugixmlLoadCatalogueTexts(benchmark::State& state)
{
    for (auto _ : state)
    {
        pugi::xml_document definition;
        pugi::xml_document database;
        definition.load_buffer(DefinitionText().data(), DefinitionText().size());
        database.load_buffer(DatabaseText().data(), DatabaseText().size());
        benchmark::DoNotOptimize(database.first_child());
    }
}
BENCHMARK(BM_PugixmlLoadCatalogueTexts)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
