#pragma once

#include "mwindows/styles/MTexturedStyle.h"

#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"

#include "StylePackageSupport.h"

#include <algorithm>
#include <string>
#include <vector>

/**
 * The textured style for tests, with the GUI module's side left out: no background painting,
 * and no trackers or scroll bars of their own (those controls come later).
 */
class TexturedTestStyle : public MTexturedStyle
{
public:
    MStringT<60> GetInfo() const override { return MStringT<60>(); }
    bool PaintBackground(MControl&, MDrawer&) override { return false; }
    double GetTrackerRatio(MTracker&, int) override { return 0; }
    MRectT<int> GetTrackerButtonArea(MTracker&) override { return MRectT<int>(); }
    MRectT<int> GetVTrackerButtonArea(MVTracker&) override { return MRectT<int>(); }
    void ProcessScrollBarMouseEvent(MScrollBar&, const MSystemEventParams&) override {}
    MStdCursor::Enum GetScrollBarCursor(MScrollBar&, const MVector2DT<int>&, MCursor**) override
    {
        return MStdCursor::Arrow;
    }
};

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
