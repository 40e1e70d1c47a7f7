/*
 * Checks how a drawer built on another drawer passes calls to its target, and how a clip guard
 * narrows and restores the target's clip. A recording target at the end of the chain keeps the
 * last arguments in its public fields, and the tests compare them with what was passed to the
 * forwarding drawer. Coordinates given to that drawer are relative to its origin, so they should
 * arrive shifted by it. The guard tests act directly on the recorder and follow its stored clip
 * and change count.
 */
#include "graphics/MDrawer.h"

#include "graphics/MBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
/** A drawer that stores its clip unchanged and records what reaches it. */
class RecordingDrawer : public MDrawer
{
public:
    int GetWidth() override { return 640; }
    int GetHeight() override { return 480; }
    MRectT<int> GetClipRect() const override { return Clip; }
    void SetClipRect(const MRectT<int>& rect) override
    {
        Clip = rect;
        ++ClipChanges;
    }
    void BitBlt(MRectT<int> rect, MBitmap&, MVector2DT<int> position, unsigned char alpha, MColorOp::Enum op) override
    {
        Calls.push_back("BitBlt");
        LastRect = rect;
        LastPosition = position;
        LastAlpha = alpha;
        LastOp = op;
    }
    void PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams&, const MVector2DT<int>& offset) override
    {
        Calls.push_back("PolyLine");
        // Only the address is kept and nothing is read through it, because the polygon test passes
        // raw storage that holds no constructed polygon.
        LastPoints = &points;
        LastPosition = offset;
    }
    void LineF(const MVector2DT<double>& from, const MVector2DT<double>& to, const MLineParams&) override
    {
        Calls.push_back("LineF");
        LastFrom = from;
        LastTo = to;
    }
    MColor GetColor(MStdColor::Enum color) override
    {
        // The enum is written as its number, so expectations on this text depend on the numeric
        // value of the colour.
        Calls.push_back("GetColor " + std::to_string(color));
        return MColor(1, 2, 3, 4);
    }

    MRectT<int> Clip{0, 0, 639, 479};
    // Counts calls to SetClipRect, which tells an untouched clip from one set again to the same
    // value. Assigning Clip directly, as the guard test does, is not counted.
    int ClipChanges = 0;
    std::vector<std::string> Calls;
    MRectT<int> LastRect;
    MVector2DT<int> LastPosition;
    MVector2DT<double> LastFrom, LastTo;
    unsigned char LastAlpha = 0;
    MColorOp::Enum LastOp = MColorOp::None;
    const void* LastPoints = nullptr;
};
}

TEST(MDrawerTest, ForwardingShiftsByTheOrigin)
{
    RecordingDrawer target;
    MDrawer drawer(&target, MVector2DT<int>(100, 20));
    // Without an explicit size the drawer covers what remains of the target past its origin: 640 -
    // 100 = 540 and 480 - 20 = 460.
    EXPECT_EQ(drawer.GetWidth(), 540);
    EXPECT_EQ(drawer.GetHeight(), 460);
    MDrawer sized(&target, MVector2DT<int>(100, 20), 50, 0);
    EXPECT_EQ(sized.GetWidth(), 50);

    drawer.SetClipRect(MRectT<int>(0, 0, 9, 9));
    EXPECT_EQ(target.Clip, MRectT<int>(100, 20, 109, 29));
    // Reading the clip back takes the origin off again, so 100, 20, 109, 29 returns as 0, 0, 9, 9.
    EXPECT_EQ(drawer.GetClipRect(), MRectT<int>(0, 0, 9, 9));

    MBitmap source;
    drawer.BitBltImage(MRectT<int>(1, 2, 3, 4), source, MVector2DT<int>(5, 6), 77, MColorOp::Screen);
    EXPECT_EQ(target.LastRect, MRectT<int>(101, 22, 103, 24));
    EXPECT_EQ(target.LastPosition, MVector2DT<int>(5, 6)) << "the source position is not shifted";
    EXPECT_EQ(target.LastAlpha, 77);
    EXPECT_EQ(target.LastOp, MColorOp::Screen);

    drawer.LineF(MVector2DT<double>(0.5, 1.5), MVector2DT<double>(2.0, 3.0), MLineParams{});
    EXPECT_EQ(target.LastFrom, MVector2DT<double>(100.5, 21.5));
    EXPECT_EQ(target.LastTo, MVector2DT<double>(102.0, 23.0));

    EXPECT_EQ(drawer.GetColor(MStdColor::Red), MColor(1, 2, 3, 4));
    EXPECT_EQ(target.Calls.back(), "GetColor 2");
}

TEST(MDrawerTest, PolygonOperationsShiftOnlyTheOffset)
{
    RecordingDrawer target;
    MDrawer drawer(&target, MVector2DT<int>(5, 5));
    // The forwarding base only passes the list on, so any storage stands in for it here.
    alignas(16) unsigned char storage[64] = {};
    auto& points = *reinterpret_cast<MPolygonT<MVector2DT<int>>*>(storage);
    drawer.PolyLine(points, MLineParams{}, MVector2DT<int>(1, 2));
    EXPECT_EQ(target.LastPosition, MVector2DT<int>(6, 7));
    EXPECT_EQ(target.LastPoints, &points);
}

TEST(MDrawerTest, StyleAnsweringDrawerKeepsItsState)
{
    RecordingDrawer target;
    MDrawerUsingStyle<MDrawer> drawer(&target, MVector2DT<int>(0, 0));
    drawer.SetControlState(MControlState::Set(3));
    EXPECT_EQ(drawer.GetControlState(), MControlState::Set(3));
    EXPECT_EQ(drawer.GetFont(MStdFont::Default), nullptr);
    EXPECT_TRUE(target.Calls.empty()) << "style queries are not forwarded";
}

TEST(MDrawerTest, ClipGuard)
{
    RecordingDrawer target;
    target.Clip = MRectT<int>(10, 10, 20, 20);
    {
        MClipRect guard(target, MRectT<int>(30, 30, 40, 40), 1);
        EXPECT_TRUE(guard.Empty);
        EXPECT_EQ(target.ClipChanges, 0);
    }
    EXPECT_EQ(target.ClipChanges, 0) << "an empty guard restores nothing";
    {
        MClipRect guard(target, MRectT<int>(15, 0, 40, 18), 1);
        EXPECT_FALSE(guard.Empty);
        // The overlap takes the larger left and top and the smaller right and bottom: 15 over 10,
        // 10 over 0, 20 under 40, 18 under 20.
        EXPECT_EQ(target.Clip, MRectT<int>(15, 10, 20, 18));
        guard.Set(MRectT<int>(0, 0, 5, 5), 1);
        EXPECT_TRUE(guard.Empty);
        EXPECT_EQ(target.Clip, MRectT<int>(15, 10, 20, 18)) << "the first clip stays installed";
        guard.Set(MRectT<int>(0, 0, 12, 12), 1);
        // Intersecting with the currently installed clip, whose left edge is 15, would leave
        // nothing up to 12; the saved clip starts at 10.
        EXPECT_EQ(target.Clip, MRectT<int>(10, 10, 12, 12)) << "intersected with the saved clip";
    }
    EXPECT_EQ(target.Clip, MRectT<int>(10, 10, 20, 20));
    // The left edge 5 lies beyond the right edge 4, so the rectangle counts as empty.
    MClipRect inverted(target, MRectT<int>(5, 0, 4, 9), 0);
    EXPECT_TRUE(inverted.Empty);
}
