#pragma once

// Test doubles for the markup: a style whose fonts have fixed advances (or the DejaVu fixture
// fonts), a drawer template that answers the style queries from it, the recording drawer with
// those answers, and a text dump of a document's item tree.

#include "../../common/MRecordingDrawer.h"
#include "../../graphics/FixedAdvanceFont.h"

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "kernel/MFileStream.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/markup/MSTMLObject.h"
#include "mwindows/markup/MSTMLParagraph.h"
#include "mwindows/markup/MSTMLTable.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MarkupTest
{
/**
 * What the test style answers. Fonts: every font advances 10 pixels a character with a line
 * height of 10 (ascent 8), except the large fonts (line height 18, ascent 14). Icons are 16 x 16
 * masks, bitmaps 20 x 10; MaxStdIconSizeX is 16; standard units are multiplied by Scale.
 */
class Style
{
public:
    Style()
    {
        for (int font = 0; font < 8; ++font)
        {
            const bool large = font >= MStdFont::Large1;
            Fonts.push_back(std::make_unique<FixedAdvanceFont>(10, large ? 14 : 8, large ? 18 : 10));
        }
        Icon.Create(MVector2DT<int>(16, 16));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                Icon.Item(x, y) = (x >= 3 && x <= 12 && y >= 3 && y <= 12) ? 255 : 0;
        Icon.Flags = 0;
        Bitmap.Create(MVector2DT<int>(20, 10));
        Bitmap.Fill(MColor(30, 90, 200, 255));
        Bitmap.Flags = 0;
        Metrics[MStyleMetrics::MaxStdIconSizeX] = 16;
    }

    MFont* GetFont(int font)
    {
        if (font < 0 || font >= static_cast<int>(Fonts.size()))
            font = 0;
        return Fonts[font].get();
    }

    MColor GetColor(int color) const
    {
        switch (color)
        {
        case MStdColor::Text: return Text;
        case MStdColor::Shape: return Shape;
        case MStdColor::Red: return MColor(200, 30, 30, 255);
        case MStdColor::Green: return MColor(30, 160, 60, 255);
        case MStdColor::Blue: return MColor(30, 60, 200, 255);
        default: return MColor(0, 0, 0, 255);
        }
    }

    /** One font per MStdFont value. */
    std::vector<std::unique_ptr<MFont>> Fonts;
    MAlphaMask Icon;
    MBitmap Bitmap;
    std::map<int, int> Metrics;
    MColor Text{255, 255, 255, 255};
    MColor Shape{255, 255, 255, 255};
    int Scale = 1;
    /** GetIcon answers null when cleared. */
    bool HasIcons = true;
};

#ifdef KESTOWE_SOURCE_DIR
/**
 * Replaces the style's fonts by the DejaVu fixture fonts (tests/graphics/data/fonts): normal,
 * bold and italic at 12 points, small at 10, large1 and large2 in bold at 16 and 14, large3 and
 * large4 at 20 and 28. MFont::Init must have run.
 */
inline void UseFixtureFonts(Style& style)
{
    const struct
    {
        const char* File;
        double Height;
    } fonts[] = {{"DejaVuSans.ttf", 12}, {"DejaVuSans-Bold.ttf", 12}, {"DejaVuSans-Oblique.ttf", 12},
                 {"DejaVuSans.ttf", 10}, {"DejaVuSans-Bold.ttf", 16}, {"DejaVuSans-Bold.ttf", 14},
                 {"DejaVuSans.ttf", 20}, {"DejaVuSans.ttf", 28}};
    style.Fonts.clear();
    for (const auto& font : fonts)
    {
        const std::string path = std::string(KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/") + font.File;
        MFileStream file(MStringT<60>(path.data(), static_cast<int>(path.size())), MFileStream::FlagRead);
        auto loaded = std::make_unique<MFont>();
        loaded->LoadFile(file, 0, 0, font.Height, 0);
        style.Fonts.push_back(std::move(loaded));
    }
}
#endif

/** A drawer of class Base that answers the style queries from a Style. */
template <class Base>
class StyledDrawer : public Base
{
public:
    template <class... Args>
    explicit StyledDrawer(Style& style, Args&&... args) : Base(std::forward<Args>(args)...), TestStyle(style)
    {
    }

    MAlphaMask* GetIcon(MStdIcon::Enum) override { return TestStyle.HasIcons ? &TestStyle.Icon : nullptr; }
    MBitmap* GetBitmap(MStdBitmap::Enum) override { return &TestStyle.Bitmap; }
    MFont* GetFont(MStdFont::Enum font) override { return TestStyle.GetFont(font); }
    MColor GetColor(MStdColor::Enum color) override { return TestStyle.GetColor(color); }
    MColor AdjustColor(MColor color) override { return color; }
    int GetMetrics(MStyleMetrics::Enum metric) override
    {
        const auto found = TestStyle.Metrics.find(metric);
        return found != TestStyle.Metrics.end() ? found->second : 0;
    }
    int ConvertStandardX(int value) override { return value * TestStyle.Scale; }
    int ConvertStandardY(int value) override { return value * TestStyle.Scale; }

    Style& TestStyle;
};

inline std::string Hex(MColor colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", colour.R, colour.G, colour.B, colour.A);
    return text;
}

/**
 * The recording drawer of the tests (one line per drawing call, queries not recorded) that
 * answers the style queries from a Style.
 */
class RecordingDrawer : public StyledDrawer<MRecordingDrawer>
{
public:
    explicit RecordingDrawer(Style& style) : StyledDrawer<MRecordingDrawer>(style) {}

    /** The calls so far, one line each, then forgets them. */
    std::string Take()
    {
        std::string text = Joined();
        Reset();
        return text;
    }
};

//==============================================================================
// Item tree dump

inline std::string Size(const MSTMLSize& size)
{
    switch (size.Kind)
    {
    case MSTMLSize::Percent: return std::to_string(size.Value) + "%";
    case MSTMLSize::StyleMetric: return "metric" + std::to_string(size.Metric);
    default: return std::to_string(size.Value);
    }
}

inline std::string ItemFields(const MSTMLItem& item)
{
    std::string text;
    if (item.Invert)
        text += " invert";
    if (item.FillAlpha != 0)
        text += " fillalpha=" + std::to_string(item.FillAlpha);
    if (item.Fill.A != 0)
        text += " fill=" + Hex(item.Fill);
    return text;
}

inline std::string ObjectFields(const MSTMLObject& object)
{
    return " w=" + Size(object.RequestedWidth) + " h=" + Size(object.RequestedHeight) +
           " align=" + std::to_string(object.Align) + "," + std::to_string(object.VAlign);
}

inline void DumpItem(const MSTMLItem& item, int depth, std::string& out);

inline void DumpObject(const MSTMLObject& object, int depth, std::string& out)
{
    const std::string indent(2 * depth, ' ');
    if (auto* image = dynamic_cast<const MSTMLImage*>(&object))
        out += indent + "img source=" + std::to_string(image->Source) + " value=" + std::to_string(image->SourceValue) +
               ObjectFields(object) + "\n";
    else if (auto* line = dynamic_cast<const MSTMLLine*>(&object))
        out += indent + "hline size=" + std::to_string(line->LineSize) + " color=" + std::to_string(line->LineColor) +
               " alpha=" + std::to_string(line->LineAlpha) + " space=" + std::to_string(line->HSpace) + "," +
               std::to_string(line->VSpace) + ObjectFields(object) + "\n";
    else if (auto* rectangle = dynamic_cast<const MSTMLRectangle*>(&object))
        out += indent + "rectangle color=" + Hex(rectangle->RectColor) + " border=" + Hex(rectangle->BorderColor) +
               ObjectFields(object) + "\n";
    else if (auto* indicator = dynamic_cast<const MSTMLIndicator*>(&object))
    {
        char values[96];
        std::snprintf(values, sizeof values, " value=%g min=%g max=%g middle=%g", indicator->IndicatorValue,
                      indicator->Min, indicator->Max, indicator->Middle);
        out += indent + "indicator color=" + Hex(indicator->BarColor) + " border=" + Hex(indicator->BorderColor) +
               values + ObjectFields(object) + "\n";
    }
}

inline std::string WordLine(const MSTMLWord& word)
{
    std::string text = "word \"" + word.Text.GetSTDString() + "\"";
    if (word.Font != -1)
        text += " font=" + std::to_string(word.Font);
    if (word.ColorIndex != -1)
        text += " color=" + std::to_string(word.ColorIndex);
    if (word.CustomColor.A != 0)
        text += " custom=" + Hex(word.CustomColor);
    if (word.Alpha != 255)
        text += " alpha=" + std::to_string(word.Alpha);
    if (word.Inverted)
        text += " inverted";
    return text;
}

/**
 * One line per item: its kind and the fields that differ from the defaults. Paragraphs list
 * their words below them, rows their cells, containers their children.
 */
inline void DumpItem(const MSTMLItem& item, int depth, std::string& out)
{
    const std::string indent(2 * depth, ' ');
    if (auto* paragraph = dynamic_cast<const MSTMLParagraph*>(&item))
    {
        out += indent + "p";
        if (paragraph->Flags.GetBits() != 0)
            out += " flags=" + std::to_string(paragraph->Flags.GetBits());
        out += ItemFields(item) + "\n";
        for (const MSTMLWord& word : paragraph->Words)
        {
            out += indent + "  " + WordLine(word) + "\n";
            if (word.Object != nullptr)
                DumpObject(*word.Object, depth + 2, out);
        }
    }
    else if (auto* row = dynamic_cast<const MSTMLTableRow*>(&item))
    {
        out += indent + "tr height=" + Size(row->RowHeight) + " padding=" + std::to_string(row->Padding) +
               " border=" + std::to_string(row->Border) + " borderalpha=" + std::to_string(row->BorderAlpha) +
               " cellspaces=" + std::to_string(row->CellSpaces) + "\n";
        for (const MSTMLTableCell* cell : row->Cells)
            DumpItem(*cell, depth + 1, out);
    }
    else if (auto* cell = dynamic_cast<const MSTMLTableCell*>(&item))
    {
        out += indent + "td width=" + Size(cell->CellWidth) + " padding=" + std::to_string(cell->Padding) +
               " border=" + std::to_string(cell->Border) + " borderalpha=" + std::to_string(cell->BorderAlpha) +
               " valign=" + std::to_string(cell->VAlign) + (cell->AutoSize ? " autosize" : "") + ItemFields(item) +
               "\n";
        for (const MSTMLItem* child : cell->Items)
            DumpItem(*child, depth + 1, out);
    }
    else if (auto* object = dynamic_cast<const MSTMLObject*>(&item))
        DumpObject(*object, depth, out);
    else if (auto* container = dynamic_cast<const MSTMLContainer*>(&item))
    {
        out += indent + "container" + ItemFields(item) + "\n";
        for (const MSTMLItem* child : container->Items)
            DumpItem(*child, depth + 1, out);
    }
}

/** The dump of a document's top-level items. */
inline std::string Dump(const MSTMLContainer& document)
{
    std::string out;
    for (const MSTMLItem* item : document.Items)
        DumpItem(*item, 0, out);
    return out;
}

/** A document loaded from markup. */
inline std::unique_ptr<MSTML> Load(const std::string& markup, bool singleLine = false)
{
    auto document = std::make_unique<MSTML>();
    document->SingleLine = singleLine;
    document->Load(MStringT<60>(markup.c_str()));
    return document;
}

/** The drawing state of a document for a drawer (font normal, the drawer's text colour). */
inline MSTMLState State(MSTML& document, MDrawer& drawer)
{
    MSTMLState state;
    state.Document = &document;
    state.Drawer = &drawer;
    state.Font = MStdFont::Normal;
    state.TextColor = drawer.GetColor(MStdColor::Text);
    return state;
}
} // namespace MarkupTest
