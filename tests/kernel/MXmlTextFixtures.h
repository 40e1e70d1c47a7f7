#pragma once

// The trees that text XML is measured on (bench/XmlBench.cpp) and checked on
// (MXmlTextFixturesTest.cpp), shaped like users' data: the program's catalogue definition and
// package database as the server sends them, the definition with a full-precision double in each
// element, and a package settings file whose names and folders hold letters of other languages
// (accents, CJK, an emoji) and characters to escape, with its ASCII twin: the same tree with an
// ASCII letter for each character beyond ASCII.

#include "../../tools/kestowe-demo/MDemoCatalogue.h"

#include "kernel/MMemoryStream.h"
#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MXmlTextFixtures
{
/** A tree and its name; `Twin` names the fixture that is its ASCII twin (empty: none). */
struct Fixture
{
    std::string Name;
    std::unique_ptr<MXmlItem> Tree;
    std::string Twin;
};

/** The tree of a text XML document (which must load). */
inline std::unique_ptr<MXmlItem> Parsed(const std::string& text)
{
    MMemoryStream stream;
    stream.Attach(text.data(), static_cast<long long>(text.size()));
    std::unique_ptr<MXmlItem> tree(new MXmlItem());
    tree->LoadXML(stream);
    return tree;
}

/** A small deterministic generator (the same trees on every run). */
struct Random
{
    uint32_t State = 0x9E3779B9u;
    uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
};

inline MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name, static_cast<int>(std::char_traits<char>::length(name))));
}

inline MStringT<60> Text(const std::u16string& text)
{
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

/** The definition with an attribute "gain" in every element: a double of seventeen significant digits. */
inline std::unique_ptr<MXmlItem> WithDoubles(std::unique_ptr<MXmlItem> tree)
{
    Random random;
    const MStringAndHashT<24> gain = Key("gain");
    MXmlItem::IteratorRecursive walk;
    walk.Reset(tree.get());
    while (++walk)
    {
        const double fraction = (static_cast<double>(random.Next()) * 16777216.0 + random.Next()) / 281474976710656.0;
        walk->AppendAttribute(gain, MVariant((fraction - 0.5) * 2400.0 / (1 + random.Next() % 97)));
    }
    return tree;
}

/**
 * A package settings file of `packages` packages: the options, the download and offline folders
 * of a user with an accented name, and per package its name (words of several languages, some
 * with "&", "<", quotes or apostrophes), its state and versions.
 */
inline std::unique_ptr<MXmlItem> MakeSettings(int packages)
{
    static const char16_t* const words[] = {
        u"R\u00e9verb\u00e9ration", u"Hall",   u"\u00c9chantillon", u"\u00dcber",          u"Gr\u00f6\u00dfe",
        u"Stra\u00dfe",            u"\u00d8resund", u"\u00c6r\u00f8",   u"\u00c7ello",      u"\u00d1and\u00fa",
        u"Pi\u00f1ata",            u"\u017buraw", u"\u0160koda",       u"\u7a7a\u9593",    u"\u30ea\u30d0\u30fc\u30d6",
        u"\u6b8b\u97ff",           u"\u9f13",   u"\U0001F3B9 Keys",   u"Tape",            u"Delay",
        u"Drums & Bass",           u"<Beta>",   u"Tom's",            u"\"Vintage\"",      u"Comp",
        u"Chorus",                 u"Plate",    u"Spring",           u"Echo",            u"Tube"};
    static const char16_t* const suffixes[] = {u"-mac", u"-pc", u"-presets"};
    Random random;
    std::unique_ptr<MXmlItem> root(new MXmlItem(MStringT<60>("StowbayPackagesSettings")));
    root->AppendAttribute(Key("Scale"), MVariant(1.5));
    for (const char* option : {"CheckVST", "CheckVST3", "CheckAU", "CheckAAX", "CheckAutoPkgUpdate", "CheckAutoSelfUpdate"})
        root->AppendAttribute(Key(option), MVariant(static_cast<int32_t>(random.Next() % 2)));
    root->AppendAttribute(Key("DownloadPath"), MVariant(Text(u"/Users/J\u00fcrgen/T\u00e9l\u00e9chargements/Brenmoor")));
    root->AppendAttribute(Key("OfflineFolderPath"), MVariant(Text(u"/Volumes/Musique & Son/\u97f3\u697d/Offline")));
    const MStringAndHashT<24> name = Key("name"), download = Key("Download"), downloaded = Key("Downloaded"),
                              install = Key("Install"), installed = Key("Installed"), uninstall = Key("Uninstall"),
                              version = Key("Version"), installedVersion = Key("InstalledPackageVersion"), path = Key("Path");
    constexpr int wordCount = static_cast<int>(sizeof(words) / sizeof(words[0]));
    for (int i = 0; i < packages; ++i)
    {
        const std::u16string product = std::u16string(words[random.Next() % wordCount]) + u" " + words[random.Next() % wordCount];
        MXmlItem* item = root->AddSubItem(MStringT<60>("item"));
        item->AppendAttribute(name, MVariant(Text(product + suffixes[i % 3])));
        for (const MStringAndHashT<24>* flag : {&download, &downloaded, &install, &installed, &uninstall})
            item->AppendAttribute(*flag, MVariant(static_cast<int32_t>(random.Next() % 2)));
        const std::string number = std::to_string(1 + random.Next() % 9) + "." + std::to_string(random.Next() % 20);
        item->AppendAttribute(version, MVariant(MStringT<60>(number.data(), static_cast<int>(number.size()))));
        item->AppendAttribute(installedVersion, MVariant(MStringT<60>(number.data(), static_cast<int>(number.size()))));
        if (i % 3 != 2)
            item->AppendAttribute(path, MVariant(Text(u"/Library/Audio/Plug-Ins/VST3/" + product + u".vst3")));
    }
    return root;
}

/** The text with an ASCII letter for each of its characters beyond ASCII (each unit of a surrogate pair). */
inline MStringT<60> AsciiText(const MStringT<60>& text)
{
    std::u16string units;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        const char16_t unit = static_cast<char16_t>(text.GetAt(i).Code);
        units.push_back(unit < 0x80 ? unit : static_cast<char16_t>(u'a' + unit % 26));
    }
    return Text(units);
}

/** The tree with every text value made ASCII (AsciiText); names and numbers as they are. */
inline std::unique_ptr<MXmlItem> AsciiTwin(const MXmlItem& source)
{
    std::unique_ptr<MXmlItem> twin(new MXmlItem());
    *twin = source;
    MXmlItem::IteratorRecursive walk;
    walk.Reset(twin.get());
    while (++walk)
    {
        if (walk->GetValue().GetType() == MVariant::TypeString)
            walk->SetValue(MVariant(AsciiText(walk->GetValue().GetString())));
        for (MAttribute* a = walk->GetFirstAttribute(); a != nullptr; a = a->Next)
            if (a->Value.GetType() == MVariant::TypeString)
                a->Value = MVariant(AsciiText(a->Value.GetString()));
    }
    return twin;
}

/**
 * A text SaveXML wrote as pugixml writes the same document back (parsed with its whitespace
 * kept, written raw): the writer's form but for the references pugixml does not write, since
 * the character stands for itself there: "&apos;" and "&gt;" in an attribute's value, "&apos;",
 * "&quot;" and "&#10;" (a line feed) in an element's text.
 */
inline std::string PugixmlForm(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    bool inTag = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '&')
        {
            const auto is = [&](const char* reference) { return text.compare(i, std::char_traits<char>::length(reference), reference) == 0; };
            const char* found = nullptr;
            char replaced = 0;
            if (is("&apos;") && (quote || !inTag))
                found = "&apos;", replaced = '\'';
            else if (is("&gt;") && quote)
                found = "&gt;", replaced = '>';
            else if (is("&quot;") && !inTag)
                found = "&quot;", replaced = '"';
            else if (is("&#10;") && !inTag)
                found = "&#10;", replaced = '\n';
            if (found)
            {
                result.push_back(replaced);
                i += std::char_traits<char>::length(found) - 1;
                continue;
            }
        }
        if (inTag && (c == '"' || c == '\''))
            quote = quote == 0 ? c : (quote == c ? 0 : quote);
        else if (!quote && c == '<')
            inTag = true;
        else if (!quote && c == '>')
            inTag = false;
        result.push_back(c);
    }
    return result;
}

/** Every fixture, the catalogue's with `plugins` plugins, the settings' with `packages` packages. */
inline std::vector<Fixture> MakeAll(int plugins, int packages)
{
    std::vector<Fixture> fixtures;
    fixtures.push_back({"definition", Parsed(MDemoCatalogue::MakeDefinition(plugins)), ""});
    fixtures.push_back({"database", Parsed(MDemoCatalogue::MakeDatabase(plugins)), ""});
    fixtures.push_back({"definition with doubles", WithDoubles(Parsed(MDemoCatalogue::MakeDefinition(plugins))), ""});
    fixtures.push_back({"settings", MakeSettings(packages), "settings, ASCII"});
    fixtures.push_back({"settings, ASCII", AsciiTwin(*fixtures.back().Tree), ""});
    return fixtures;
}
} // namespace MXmlTextFixtures
