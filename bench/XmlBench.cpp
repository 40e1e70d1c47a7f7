// Load and save of a plugin catalogue of about 20 MB of text XML (generated at start: products
// with attributes, descriptions, files and tags) in the library's three stored forms: text XML,
// MBX and compressed MBX; pugixml parsing the same text and writing the same bytes into the same
// kind of stream as the reference, and libxml2 parsing it into its tree.
// Compare the times per iteration side by side; "stored_MB" is the size of each form. The save
// row SaveXMLAgainstPugixml runs both saves in turn and gives the ratio with its goal's verdict;
// the MBX load row LoadMBXAgainstTreeCopy does so for the MBX load and the tree copy.
//
// The text rows (TextSave/..., TextLoad/..., TextTwin..., TextLoadAgainstCopy) do the same over
// the fixtures of tests/kernel/MXmlTextFixtures.h, shaped like users' data: the program's
// 20,000-plugin catalogue definition and database as the server sends them, the definition with
// a full-precision double in each element, and a settings file with names of other languages and
// characters to escape, with its ASCII twin. Each row alternates the two runs it compares and
// prints the ratio of their medians, the goal and the verdict; "faults" and "peer_faults" are the
// page faults of one run of each. TextLoadManyAttributes reads a record whose root holds 100,000
// attributes in one start tag as the program reads its records, against the lenient read of it.

#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include "../tests/kernel/MXmlTextFixtures.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
constexpr int ProductCount = 36000;

const char* const Words[] = {"warm", "analog", "plate", "reverb", "tape", "delay", "with", "modulation",
                             "vintage", "console", "channel", "strip", "and", "saturation", "for", "mixing",
                             "drums", "vocals", "shimmer", "granular", "spectral", "filter", "bank", "of"};

/** A small deterministic generator (the same catalogue on every run). */
struct Random
{
    uint32_t State = 0x2545F491;
    uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
};

MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name, static_cast<int>(std::char_traits<char>::length(name))));
}

MStringT<60> Text(const std::string& text)
{
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

std::string Sentence(Random& random, int words)
{
    std::string text;
    for (int i = 0; i < words; ++i)
    {
        if (i)
            text += ' ';
        text += Words[random.Next() % (sizeof(Words) / sizeof(Words[0]))];
    }
    return text;
}

std::unique_ptr<MXmlItem> MakeCatalogue()
{
    Random random;
    std::unique_ptr<MXmlItem> root(new MXmlItem(MStringT<60>("catalogue")));
    root->AppendAttribute(Key("version"), MVariant(MStringT<60>("12.4")));
    root->AppendAttribute(Key("vendor"), MVariant(MStringT<60>("Brenmoor")));
    const MStringAndHashT<24> id = Key("id"), name = Key("name"), version = Key("version"),
                              size = Key("size"), price = Key("price"), released = Key("released"),
                              path = Key("path"), md5 = Key("md5"), kind = Key("kind");
    for (int p = 0; p < ProductCount; ++p)
    {
        MXmlItem* product = root->AddSubItem(MStringT<60>("product"));
        product->AppendAttribute(id, MVariant(Text("product-" + std::to_string(p))));
        product->AppendAttribute(name, MVariant(Text(Sentence(random, 2))));
        product->AppendAttribute(version, MVariant(Text(std::to_string(random.Next() % 20) + "." +
                                                        std::to_string(random.Next() % 10))));
        product->AppendAttribute(size, MVariant(static_cast<int64_t>(random.Next()) * 17));
        product->AppendAttribute(price, MVariant(static_cast<double>(random.Next() % 30000) / 100.0));
        product->AppendAttribute(released, MVariant(static_cast<int32_t>(20100101 + random.Next() % 150000)));
        product->SetValue(MVariant(Text(Sentence(random, 12))));
        const int files = 2 + static_cast<int>(random.Next() % 3);
        for (int f = 0; f < files; ++f)
        {
            MXmlItem* file = product->AddSubItem(MStringT<60>("file"));
            file->AppendAttribute(path, MVariant(Text("/Library/Audio/Plug-Ins/VST3/Product" + std::to_string(p) +
                                                      "/Contents/part" + std::to_string(f) + ".bin")));
            file->AppendAttribute(size, MVariant(static_cast<int32_t>(random.Next() % 5000000)));
            char digest[33];
            std::snprintf(digest, sizeof(digest), "%08X%08X%08X%08X", random.Next(), random.Next(), random.Next(),
                          random.Next());
            file->AppendAttribute(md5, MVariant(MStringT<60>(digest, 32)));
        }
        MXmlItem* tag = product->AddSubItem(MStringT<60>("tag"));
        tag->AppendAttribute(kind, MVariant(Text(Sentence(random, 1))));
    }
    return root;
}

/** The catalogue and its three stored forms, made once. */
struct Fixture
{
    std::unique_ptr<MXmlItem> Tree = MakeCatalogue();
    std::string XML = Stored([this](MStream& s) { Tree->SaveXML(s, false, false); });
    std::string MBX = Stored([this](MStream& s) { Tree->SaveMBX(s, false); });
    std::string MBXCompressed = Stored([this](MStream& s) { Tree->SaveMBX(s, true); });

    template <class Saver>
    static std::string Stored(Saver save)
    {
        MMemoryStream stream;
        save(stream);
        return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State& state, const std::string& stored)
{
    state.counters["stored_MB"] = static_cast<double>(stored.size()) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(GetFixture().XML.size()));
}

bool SameBytes(MMemoryStream& stream, const std::string& expected)
{
    return static_cast<size_t>(stream.GetSize()) == expected.size() &&
           std::memcmp(stream.GetData(), expected.data(), expected.size()) == 0;
}

/** Saves the catalogue in each iteration; each output is checked against the stored form. */
template <class Saver>
void Save(benchmark::State& state, const std::string& stored, Saver save)
{
    const MXmlItem& tree = *GetFixture().Tree;
    for (auto _ : state)
    {
        MMemoryStream stream;
        save(tree, stream);
        benchmark::DoNotOptimize(stream.GetData());
        state.PauseTiming();
        if (!SameBytes(stream, stored))
            state.SkipWithError("the save wrote other bytes than the first one");
        state.ResumeTiming();
    }
    Report(state, stored);
}

template <class Loader>
void Load(benchmark::State& state, const std::string& stored, Loader load)
{
    for (auto _ : state)
    {
        MMemoryStream stream;
        stream.Attach(stored.data(), static_cast<long long>(stored.size()));
        std::unique_ptr<MXmlItem> tree(new MXmlItem());
        load(*tree, stream);
        benchmark::DoNotOptimize(tree->GetChildCount());
    }
    Report(state, stored);
}
} // namespace

// Rates are catalogue bytes (the size of its text XML) per second for every form.

static void SaveXML(benchmark::State& state)
{
    Save(state, GetFixture().XML, [](const MXmlItem& t, MStream& s) { t.SaveXML(s, false, false); });
}
static void LoadXML(benchmark::State& state)
{
    Load(state, GetFixture().XML, [](MXmlItem& t, MStream& s) { t.LoadXML(s); });
}
static void SaveMBX(benchmark::State& state)
{
    Save(state, GetFixture().MBX, [](const MXmlItem& t, MStream& s) { t.SaveMBX(s, false); });
}
static void LoadMBX(benchmark::State& state)
{
    Load(state, GetFixture().MBX, [](MXmlItem& t, MStream& s) { t.LoadMBX(s); });
}
static void SaveMBXCompressed(benchmark::State& state)
{
    Save(state, GetFixture().MBXCompressed, [](const MXmlItem& t, MStream& s) { t.SaveMBX(s, true); });
}
static void LoadMBXCompressed(benchmark::State& state)
{
    Load(state, GetFixture().MBXCompressed, [](MXmlItem& t, MStream& s) { t.LoadMBXCompressed(s); });
}
/** The loader that recognises every form, on compressed MBX (its first guess). */
static void LoadAnyFormCompressedMBX(benchmark::State& state)
{
    Load(state, GetFixture().MBXCompressed, [](MXmlItem& t, MStream& s) { t.Load(s); });
}

/**
 * The element model alone: a deep copy of the catalogue (every element and attribute allocated
 * from the pools and linked, names and values copied as shared strings) and its destruction.
 * No loader that builds this model can be faster; loaders also create each string once.
 */
static void ElementModelCopy(benchmark::State& state)
{
    const MXmlItem& source = *GetFixture().Tree;
    for (auto _ : state)
    {
        std::unique_ptr<MXmlItem> tree(new MXmlItem());
        *tree = source;
        benchmark::DoNotOptimize(tree->GetChildCount());
    }
    Report(state, GetFixture().XML);
}

namespace
{
/**
 * The catalogue as users' trees hold it, for the MBX load row: each product's name in another
 * language (accented letters, which MBX keeps as bytes, and CJK and an emoji, which it keeps as
 * UTF-8) and its price a double of full precision. Made once, with its plain MBX.
 */
struct MultilingualFixture
{
    std::unique_ptr<MXmlItem> Tree = Make();
    std::string MBX = Fixture::Stored([this](MStream& s) { Tree->SaveMBX(s, false); });

    static std::unique_ptr<MXmlItem> Make()
    {
        static const char16_t* const names[] = {u"R\u00e9verb Plaque", u"S\u00fc\u00dfe Verz\u00f6gerung", u"\u00d8rsted Kompressor",
                                                u"\u97f3\u97ff \u30c7\u30a3\u30ec\u30a4", u"Tape \u00c9cho \U0001F3B5", u"Granul\u00e4r Wolke"};
        std::unique_ptr<MXmlItem> root = MakeCatalogue();
        const MStringAndHashT<24> name = Key("name"), price = Key("price");
        int index = 0;
        for (MXmlItem* product = root->GetFirstChild(); product; product = product->GetNext(), ++index)
        {
            std::u16string text = names[index % std::size(names)];
            text.push_back(u' ');
            for (const char digit : std::to_string(index))
                text.push_back(static_cast<char16_t>(digit));
            product->SetAttribute(name, MVariant(MStringT<60>(text.data(), static_cast<int>(text.size()))));
            product->SetAttribute(price, MVariant(1000.0 / (index + 7)));
        }
        return root;
    }
};

MultilingualFixture& GetMultilingualFixture()
{
    static MultilingualFixture fixture;
    return fixture;
}
} // namespace

/** The goal of the MBX load row: a load of the catalogue's MBX takes at most this many times its tree copy. */
constexpr double MBXLoadGoalRatio = 1.2;

/**
 * The MBX load row: LoadMBX of a catalogue's plain MBX from memory (as LoadMBX) and the element
 * model's copy of the same tree (as ElementModelCopy), each with the destruction of what it made,
 * in turn, the order swapped each iteration so that both meet the same machine; the iteration's
 * time is the load's, the label holds the ratio of the medians and its verdict against the goal.
 * Argument 0: the catalogue of the other rows; 1: the same with names in other languages and
 * full doubles (MultilingualFixture).
 */
static void LoadMBXAgainstTreeCopy(benchmark::State& state)
{
    const bool multilingual = state.range(0) != 0;
    const std::string& stored = multilingual ? GetMultilingualFixture().MBX : GetFixture().MBX;
    const MXmlItem& source = multilingual ? *GetMultilingualFixture().Tree : *GetFixture().Tree;
    const auto load = [&stored](MXmlItem& tree) {
        MMemoryStream stream;
        stream.Attach(stored.data(), static_cast<long long>(stored.size()));
        tree.LoadMBX(stream);
    };
    {
        MXmlItem loaded;
        load(loaded);
        MMemoryStream again;
        loaded.SaveMBX(again, false);
        if (!SameBytes(again, stored))
            return state.SkipWithError("the loaded tree is not the catalogue");
    }
    std::vector<double> loadTimes, copyTimes;
    bool copyFirst = false;
    for (auto _ : state)
    {
        double seconds[2] = {};
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool copy = (turn == 0) == copyFirst;
            const auto start = std::chrono::steady_clock::now();
            {
                std::unique_ptr<MXmlItem> tree(new MXmlItem());
                if (copy)
                    *tree = source;
                else
                    load(*tree);
                benchmark::DoNotOptimize(tree->GetChildCount());
            }
            seconds[copy] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        copyFirst = !copyFirst;
        loadTimes.push_back(seconds[0]);
        copyTimes.push_back(seconds[1]);
        state.SetIterationTime(seconds[0]);
    }
    const auto median = [](std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
        return times[times.size() / 2];
    };
    const double ratio = median(loadTimes) / median(copyTimes);
    state.counters["ratio"] = ratio;
    char label[96];
    std::snprintf(label, sizeof label, "ratio %.2f of the tree copy's time, goal <= %.1f: %s", ratio, MBXLoadGoalRatio,
                  ratio <= MBXLoadGoalRatio ? "within" : "OVER");
    state.SetLabel(label);
    Report(state, stored);
}

static void PugixmlLoad(benchmark::State& state)
{
    const std::string& text = GetFixture().XML;
    for (auto _ : state)
    {
        pugi::xml_document document;
        const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
        if (!result)
            state.SkipWithError(result.description());
        benchmark::DoNotOptimize(document.first_child());
    }
    Report(state, text);
}

/** libxml2 parsing the same text into its own tree (blank text dropped, as pugixml does). */
static void Libxml2Load(benchmark::State& state)
{
    const std::string& text = GetFixture().XML;
    for (auto _ : state)
    {
        xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
        if (!document)
        {
            state.SkipWithError("libxml2 could not parse the catalogue");
            break;
        }
        benchmark::DoNotOptimize(xmlDocGetRootElement(document));
        xmlFreeDoc(document);
    }
    Report(state, text);
}

namespace
{
/** pugixml's output into the same kind of stream as the library's saves. */
struct StreamWriter : pugi::xml_writer
{
    explicit StreamWriter(MMemoryStream& stream) : Stream(stream) {}
    MMemoryStream& Stream;
    void write(const void* data, size_t size) override { Stream.Write(data, static_cast<long long>(size)); }
};
} // namespace

/**
 * pugixml writing the very text SaveXML writes, into the same kind of stream: its tree is that
 * text parsed with every whitespace run and the declaration kept, written back as it stands, so
 * both write the same bytes, which are checked. The tree's texts are stored as text, where the
 * library's hold numbers as numbers and spell them while writing.
 */
static void PugixmlSave(benchmark::State& state)
{
    // Argument 1: the stream's block is reserved for the whole output first, as SaveXML reserves
    // it from its guess, so both write into one block with the same page advice.
    const bool reserved = state.range(0) != 0;
    const std::string& text = GetFixture().XML;
    pugi::xml_document document;
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_fragment;
    if (!document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8))
        return state.SkipWithError("pugixml could not parse the catalogue");
    for (auto _ : state)
    {
        MMemoryStream stream;
        StreamWriter writer(stream);
        if (reserved)
            stream.ReserveCapacity(static_cast<long long>(text.size()));
        document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        benchmark::DoNotOptimize(stream.GetData());
        state.PauseTiming();
        if (!SameBytes(stream, text))
            state.SkipWithError("pugixml wrote other bytes than SaveXML");
        state.ResumeTiming();
    }
    Report(state, text);
}

namespace
{
/** The goal of the save rows: the library's text XML save takes at most pugixml's time. */
constexpr double SaveGoalRatio = 1.0;
/** The goal of the text load rows against pugixml. */
constexpr double LoadGoalRatio = 2.0;
/** The goal of a text beyond ASCII against its ASCII twin, in save and in load. */
constexpr double TwinGoalRatio = 1.2;
/** The goal of the catalogue's text load against the library's own copy of its tree. */
constexpr double CopyGoalRatio = 1.5;

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

/** One of the two runs a row compares: `Run` is timed; `Check`, after it, tells what went wrong (null: nothing). */
struct Turn
{
    std::function<void()> Run;
    std::function<const char*()> Check;
};

/**
 * Runs `ours` and `peer` in turn, the order swapped each iteration so that both meet the same
 * machine; the iteration's time is ours, the label holds the ratio of the medians and its verdict
 * against `goal`, the counters the page faults of each run.
 */
void Alternate(benchmark::State& state, const Turn& ours, const Turn& peer, double goal, const char* peerName)
{
    std::vector<double> ourTimes, peerTimes;
    std::vector<double> ourFaults, peerFaults;
    bool peerFirst = false;
    for (auto _ : state)
    {
        double seconds[2] = {};
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool isPeer = (turn == 0) == peerFirst;
            const Turn& run = isPeer ? peer : ours;
            const long faults = MinorFaults();
            const auto start = std::chrono::steady_clock::now();
            run.Run();
            seconds[isPeer] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (isPeer ? peerFaults : ourFaults).push_back(static_cast<double>(MinorFaults() - faults));
            if (const char* error = run.Check ? run.Check() : nullptr)
                return state.SkipWithError(error);
        }
        peerFirst = !peerFirst;
        ourTimes.push_back(seconds[0]);
        peerTimes.push_back(seconds[1]);
        state.SetIterationTime(seconds[0]);
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    const double ratio = median(ourTimes) / median(peerTimes);
    state.counters["ratio"] = ratio;
    state.counters["faults"] = median(ourFaults);
    state.counters["peer_faults"] = median(peerFaults);
    char label[128];
    std::snprintf(label, sizeof label, "ratio %.2f of %s's time, goal <= %.1f: %s", ratio, peerName, goal,
                  ratio <= goal ? "within" : "OVER");
    state.SetLabel(label);
}

/** pugixml's tree of a text SaveXML wrote, that writes it back as it stands (see PugixmlSave). */
bool ParseToWriteBack(pugi::xml_document& document, const std::string& text)
{
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_fragment;
    return document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
}

/** pugixml's save of such a tree into a memory stream with room for the whole text. */
void PeerSave(const pugi::xml_document& document, size_t size, MMemoryStream& stream)
{
    StreamWriter writer(stream);
    stream.ReserveCapacity(static_cast<long long>(size));
    document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
}
} // namespace

/**
 * The save row: SaveXML and pugixml's save into a reserved block (PugixmlSave/1) in turn, the
 * order swapped each iteration so that both meet the same machine; the iteration's time is ours,
 * the label holds the ratio of the medians and its verdict against the goal.
 */
static void SaveXMLAgainstPugixml(benchmark::State& state)
{
    const std::string& text = GetFixture().XML;
    const MXmlItem& tree = *GetFixture().Tree;
    pugi::xml_document document;
    if (!ParseToWriteBack(document, text))
        return state.SkipWithError("pugixml could not parse the catalogue");
    MMemoryStream stream;
    const auto check = [&stream, &text]() -> const char* {
        return SameBytes(stream, text) ? nullptr : "the two saves wrote other bytes than the stored text";
    };
    const Turn ours{[&] {
                        stream.Clear();
                        tree.SaveXML(stream, false, false);
                    },
                    check};
    const Turn peer{[&] {
                        stream.Clear();
                        PeerSave(document, text.size(), stream);
                    },
                    check};
    Alternate(state, ours, peer, SaveGoalRatio, "pugixml");
    Report(state, text);
}

namespace
{
/** A fixture of the text rows with its text as SaveXML writes it. */
struct TextFixture
{
    std::string Name;
    std::unique_ptr<MXmlItem> Tree;
    std::string Text;
    /** The text as pugixml writes the same document (MXmlTextFixtures::PugixmlForm). */
    std::string PeerText;
    std::string Twin;
};

std::vector<TextFixture>& GetTextFixtures()
{
    static std::vector<TextFixture> fixtures = [] {
        std::vector<TextFixture> made;
        for (MXmlTextFixtures::Fixture& fixture : MXmlTextFixtures::MakeAll(20000, 400))
        {
            TextFixture& entry = made.emplace_back();
            entry.Name = fixture.Name;
            entry.Twin = fixture.Twin;
            entry.Tree = std::move(fixture.Tree);
            entry.Text = Fixture::Stored([&entry](MStream& s) { entry.Tree->SaveXML(s, false, false); });
            entry.PeerText = MXmlTextFixtures::PugixmlForm(entry.Text);
        }
        return made;
    }();
    return fixtures;
}

const TextFixture& GetTextFixture(const std::string& name)
{
    for (const TextFixture& fixture : GetTextFixtures())
        if (fixture.Name == name)
            return fixture;
    std::abort();
}

void ReportText(benchmark::State& state, const TextFixture& fixture)
{
    state.counters["text_MB"] = static_cast<double>(fixture.Text.size()) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture.Text.size()));
}

/** SaveXML of the fixture into a fresh memory stream, checked against its text. */
Turn OurSave(const TextFixture& fixture, MMemoryStream& stream)
{
    return {[&] {
                stream.Clear();
                fixture.Tree->SaveXML(stream, false, false);
            },
            [&]() -> const char* { return SameBytes(stream, fixture.Text) ? nullptr : "SaveXML wrote other bytes than before"; }};
}

/**
 * LoadXML of the fixture's text into a new tree, which is destroyed in the run too: the settings
 * as the program reads its own records (well-formed XML), the catalogue and the package list as
 * markup from outside.
 */
Turn OurLoad(const TextFixture& fixture)
{
    const MXmlMarkup markup = fixture.Name.rfind("settings", 0) == 0 ? MXmlMarkup::WellFormed : MXmlMarkup::Lenient;
    return {[&fixture, markup] {
                MMemoryStream stream;
                stream.Attach(fixture.Text.data(), static_cast<long long>(fixture.Text.size()));
                std::unique_ptr<MXmlItem> tree(new MXmlItem());
                tree->LoadXML(stream, markup);
                benchmark::DoNotOptimize(tree->GetChildCount());
            },
            nullptr};
}
} // namespace

/** SaveXML against pugixml writing the same bytes into a reserved stream. */
static void TextSave(benchmark::State& state, const std::string& name)
{
    const TextFixture& fixture = GetTextFixture(name);
    pugi::xml_document document;
    if (!ParseToWriteBack(document, fixture.Text))
        return state.SkipWithError("pugixml could not parse the text");
    MMemoryStream ourStream, peerStream;
    const Turn peer{[&] {
                        peerStream.Clear();
                        PeerSave(document, fixture.Text.size(), peerStream);
                    },
                    [&]() -> const char* { return SameBytes(peerStream, fixture.PeerText) ? nullptr : "pugixml wrote other bytes than SaveXML"; }};
    Alternate(state, OurSave(fixture, ourStream), peer, SaveGoalRatio, "pugixml");
    ReportText(state, fixture);
}

/** LoadXML against pugixml parsing the same text into its tree. */
static void TextLoad(benchmark::State& state, const std::string& name)
{
    const TextFixture& fixture = GetTextFixture(name);
    const Turn peer{[&fixture] {
                        pugi::xml_document document;
                        if (document.load_buffer(fixture.Text.data(), fixture.Text.size()))
                            benchmark::DoNotOptimize(document.first_child());
                    },
                    nullptr};
    Alternate(state, OurLoad(fixture), peer, LoadGoalRatio, "pugixml");
    ReportText(state, fixture);
}

/** The fixture's save and load against those of its ASCII twin. */
static void TextTwinSave(benchmark::State& state, const std::string& name)
{
    const TextFixture& fixture = GetTextFixture(name);
    MMemoryStream ourStream, twinStream;
    Alternate(state, OurSave(fixture, ourStream), OurSave(GetTextFixture(fixture.Twin), twinStream), TwinGoalRatio, "its ASCII twin");
    ReportText(state, fixture);
}
static void TextTwinLoad(benchmark::State& state, const std::string& name)
{
    const TextFixture& fixture = GetTextFixture(name);
    Alternate(state, OurLoad(fixture), OurLoad(GetTextFixture(fixture.Twin)), TwinGoalRatio, "its ASCII twin");
    ReportText(state, fixture);
}

/** The catalogue definition's text load against a copy of its tree (ElementModelCopy). */
static void TextLoadAgainstCopy(benchmark::State& state, const std::string& name)
{
    const TextFixture& fixture = GetTextFixture(name);
    const Turn copy{[&fixture] {
                        std::unique_ptr<MXmlItem> tree(new MXmlItem());
                        *tree = *fixture.Tree;
                        benchmark::DoNotOptimize(tree->GetChildCount());
                    },
                    nullptr};
    Alternate(state, OurLoad(fixture), copy, CopyGoalRatio, "the tree copy");
    ReportText(state, fixture);
}

namespace
{
/** The goal of a record's read of many attributes in one tag against the lenient read of the same text. */
constexpr double ManyAttributesGoalRatio = 2.0;
constexpr int ManyAttributes = 100000;

/**
 * A settings record whose root holds ManyAttributes attributes in its one start tag: names of
 * other languages, values with characters to escape, as SaveXML writes them.
 */
const std::string& ManyAttributesText()
{
    static const std::string text = [] {
        static const char16_t* const stems[] = {u"R\u00e9verb\u00e9ration", u"\u00dcber", u"Gr\u00f6\u00dfe", u"\u7a7a\u9593",
                                                u"\u30ea\u30d0\u30fc\u30d6", u"Pi\u00f1ata", u"Delay", u"\u00c7ello"};
        static const char16_t* const values[] = {u"Drums & Bass", u"<Beta>", u"Tom's \"Vintage\"", u"Stra\u00dfe 12", u"\u6b8b\u97ff"};
        MXmlItem root(MStringT<60>("StowbayPackagesSettings"));
        for (int i = 0; i < ManyAttributes; ++i)
        {
            const std::string number = std::to_string(i);
            const std::u16string suffix(number.begin(), number.end());
            root.AppendAttribute(MStringAndHashT<24>(MXmlTextFixtures::Text(stems[i % 8] + (u"-" + suffix))),
                                 MVariant(MXmlTextFixtures::Text(values[i % 5] + (u" " + suffix))));
        }
        return Fixture::Stored([&root](MStream& s) { root.SaveXML(s, false, false); });
    }();
    return text;
}
} // namespace

/**
 * ManyAttributesText read as the program reads its records, every name checked for a repeat,
 * against the lenient read of the same text, which checks none.
 */
static void TextLoadManyAttributes(benchmark::State& state)
{
    const std::string& text = ManyAttributesText();
    int32_t count = 0;
    const auto load = [&text, &count](MXmlMarkup markup) {
        return Turn{[&text, &count, markup] {
                        MMemoryStream stream;
                        stream.Attach(text.data(), static_cast<long long>(text.size()));
                        std::unique_ptr<MXmlItem> tree(new MXmlItem());
                        tree->LoadXML(stream, markup);
                        count = tree->GetAttributeCount();
                    },
                    [&count]() -> const char* { return count == ManyAttributes ? nullptr : "the tree lost attributes"; }};
    };
    Alternate(state, load(MXmlMarkup::WellFormed), load(MXmlMarkup::Lenient), ManyAttributesGoalRatio, "the lenient read");
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

BENCHMARK(SaveXML)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveXMLAgainstPugixml)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
BENCHMARK(SaveMBX)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveMBXCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadXML)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Load)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadMBX)->Unit(benchmark::kMillisecond);
BENCHMARK(ElementModelCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadMBXAgainstTreeCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
BENCHMARK(LoadMBXCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAnyFormCompressedMBX)->Unit(benchmark::kMillisecond);

namespace
{
/**
 * The text rows of every fixture: the large ones in milliseconds over a few iterations, the
 * settings in microseconds over many (a run is too short to time alone).
 */
const bool TextRowsRegistered = [] {
    struct Row
    {
        const char* Name;
        const char* Fixture;
        bool Small;
    };
    const Row rows[] = {{"definition", "definition", false},
                        {"database", "database", false},
                        {"doubles", "definition with doubles", false},
                        {"settings", "settings", true},
                        {"settings_ascii", "settings, ASCII", true}};
    const auto add = [](const std::string& name, void (*row)(benchmark::State&, const std::string&), const char* fixture, bool small) {
        benchmark::RegisterBenchmark(name.c_str(), row, std::string(fixture))
            ->Unit(small ? benchmark::kMicrosecond : benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(small ? 1001 : 31);
    };
    for (const Row& row : rows)
        add(std::string("TextSave/") + row.Name, TextSave, row.Fixture, row.Small);
    for (const Row& row : rows)
        add(std::string("TextLoad/") + row.Name, TextLoad, row.Fixture, row.Small);
    add("TextTwinSave/settings", TextTwinSave, "settings", true);
    add("TextTwinLoad/settings", TextTwinLoad, "settings", true);
    add("TextLoadAgainstCopy/definition", TextLoadAgainstCopy, "definition", false);
    return true;
}();
} // namespace

// Last: its names fill the table of shared names that the rows before it read with.
BENCHMARK(TextLoadManyAttributes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
