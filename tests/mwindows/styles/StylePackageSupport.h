#pragma once

// Style packages for tests: a root element given as XML text plus items, laid out in the
// resource-library form the style reads (header words, compressed MBX directory, data area).

#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"

#include <cstdint>
#include "../../common/MScratchFolder.h"
#include "../../common/MZLibText.h"
#include "../support/MTestGUI.h"
#include "MBuiltInResources.h"
#include "TexturedStyleSupport.h"
#include "mwindows/styles/MWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace stylepackage
{
struct Item
{
    std::string Id;
    std::string Bytes;
    bool Compress;
};

inline std::string Word(std::uint32_t value)
{
    return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

inline std::string Contents(const MMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

/**
 * The bytes of a package whose root element is `rootXml` (an "mstyle" element; attribute values
 * may be quoted with ' for readability) holding `items`.
 */
inline std::string Build(std::string rootXml, const std::vector<Item>& items)
{
    for (char& c : rootXml)
        if (c == '\'')
            c = '"';
    MMemoryStream text;
    text.Write(rootXml.data(), static_cast<long long>(rootXml.size()));
    text.Seek(0, MStream::SeekFromStart);
    MXmlItem root;
    root.LoadXML(text);
    MXmlItem* list = root.GetSubItem(MStringT<60>("resources"));
    std::string data;
    for (const Item& item : items)
    {
        const std::string stored = item.Compress ? MZLibText(item.Bytes) : item.Bytes;
        MXmlItem* element = list->AddSubItem(MStringT<60>("resource"));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("id")), MVariant(MStringT<60>(item.Id.c_str())));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("offset")), MVariant(std::int64_t(data.size())));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("size")), MVariant(std::int64_t(stored.size())));
        if (item.Compress)
            element->SetAttribute(MStringAndHashT<24>(MStringT<60>("compressed")), MVariant(std::int32_t(1)));
        data += stored;
    }
    MMemoryStream directory;
    root.SaveMBX(directory, true);
    return Word(0) + Word(std::uint32_t(directory.GetSize())) + Word(std::uint32_t(data.size())) + Contents(directory) +
           data;
}

/** The built-in package's bytes: the item "mstyle" of the program's embedded resource library. */
inline std::string BuiltInPackage()
{
    MMemoryStream image;
    image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
    MResourceLibrary library;
    library.Load(image);
    MStream& item = library.Get(MStringT<60>("mstyle")).GetStream();
    std::string bytes;
    char buffer[4096];
    long long count;
    while ((count = item.Read(buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(count));
    return bytes;
}

/** A 32-bit top-left TGA image; rgba holds four bytes R, G, B, A per pixel, rows from the top. */
inline std::string PixelsTGA(int width, int height, const std::string& rgba)
{
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(width);
    out[13] = char(width >> 8);
    out[14] = char(height);
    out[15] = char(height >> 8);
    out[16] = 32;
    out[17] = 0x28;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        out += std::string{rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]};
    return out;
}

/** A 32-bit top-left TGA image of one colour. */
inline std::string SolidTGA(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    std::string rgba;
    for (int i = 0; i < width * height; ++i)
        rgba += std::string{char(r), char(g), char(b), char(a)};
    return PixelsTGA(width, height, rgba);
}

/** A "MASK" image of one coverage value. */
inline std::string SolidMask(int width, int height, std::uint8_t coverage)
{
    return Word(0x4B53414D) + Word(std::uint32_t(width)) + Word(std::uint32_t(height)) + Word(0) + Word(0) +
           std::string(static_cast<size_t>(width) * height, char(coverage));
}
/** Initialises style from the package built into the program at the given resize factor. */
inline void InitializeBuiltIn(MTexturedStyle& style, MWindowsModule& module, const char* resize)
{
    // The configuration names no style file: the package built into the program serves.
    MMemoryStream image;
    image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
    MGlobalsInstance.ResourceLibrary.Load(image);
    MXmlItem configuration("StyleConfiguration");
    configuration.SetAttribute(MStringAndHashT<24>(MStringT<60>("Resize")), MVariant(MStringT<60>(resize)));
    style.LoadConfiguration(configuration);
    style.Initialize(module);
    MGlobalsInstance.ResourceLibrary.Clear();
}

/**
 * A test fixture for styles that load fonts: scratch root and home (font caches), FreeType
 * started, and no system fonts, so that every font comes from the package and a package without
 * one fails the same way on every machine.
 */
class FontFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Scratch.emplace();
        SavedFontFolders = MFont::LinuxFontFolders;
        MFont::LinuxFontFolders = MStringList();
        MFont::Init();
        MFont::SystemFontsScanned = 0;
        MFont::SystemFonts.clear();
    }
    void TearDown() override
    {
        MFont::Close();
        MFont::SystemFontsScanned = 0;
        MFont::SystemFonts.clear();
        MFont::LinuxFontFolders = SavedFontFolders;
        Scratch.reset();
    }

    std::optional<MScratchFolder> Scratch;
    MStringList SavedFontFolders;
};

/** A 300 x 200 window painted by the textured style of the built-in package at factor 1. */
class BuiltInWindowFixture : public FontFixture
{
protected:
    void SetUp() override
    {
        FontFixture::SetUp();
        InitializeBuiltIn(Style, Gui.Module, "1");
        Window = &Gui.MakeWindow("w", MVector2DT<int>(300, 200));
        Window->Style = &Style;
    }
    void TearDown() override
    {
        // The window and its controls go before the style they paint with.
        delete Window;
        FontFixture::TearDown();
    }

    MTestGUI Gui;
    MTexturedStyle Style;
    MControl* Window = nullptr;
};
} // namespace stylepackage

/** A textured test style holding a package of the given items, and markup for painters to load. */
struct PackagedTexturedStyle
{
    explicit PackagedTexturedStyle(const std::vector<stylepackage::Item>& items)
    {
        const std::string bytes = stylepackage::Build("<mstyle/>", items);
        MMemoryStream stream;
        stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
        stream.Seek(0, MStream::SeekFromStart);
        Style.Load(stream);
    }

    /** The element parsed from xml (single quotes stand for double ones); valid until the next call. */
    MXmlItem& Element(const std::string& xml)
    {
        std::string text = xml;
        std::replace(text.begin(), text.end(), '\'', '"');
        MMemoryStream stream;
        stream.Write(text.data(), static_cast<long long>(text.size()));
        stream.Seek(0, MStream::SeekFromStart);
        Xml.LoadXML(stream);
        return Xml;
    }

    MTexturedPainters::ControlPainter Load(const std::string& xml, int scaleMode = 0)
    {
        MTexturedPainters::ControlPainter painter;
        painter.Load(Element(xml), Style, scaleMode);
        return painter;
    }

    TexturedTestStyle Style;
    MXmlItem Xml;
};
