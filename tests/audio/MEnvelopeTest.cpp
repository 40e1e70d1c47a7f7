/*
 * Checks the envelope as a data container: defaults, keyword parsing, selection and deletion,
 * repair, sorting, curvature texts, smoothing windows and assignment. Most tests place points
 * directly in `Points`, run one operation and read the points back. Two pieces of state accompany
 * the points: `ChangeCounter`, which moves when a change is counted, and `FixedPoints`, a copy
 * that is refreshed only at certain moments. The point flags decide what repair, sorting and
 * deletion may do to a point.
 */
#include "audio/MEnvelope.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// Adds heap copies in the given order, with no sorting, clamping or counting, so a test can set up
// the disorder that `Repair` or `Sort` has to deal with.
void SetPoints(MEnvelope& envelope, std::initializer_list<MEnvelopeItem> points)
{
    envelope.Points.Clear();
    for (const MEnvelopeItem& point : points)
        envelope.Points.Add(new MEnvelopeItem(point));
}

std::vector<double> Xs(const MEnvelope& envelope)
{
    std::vector<double> xs;
    for (int i = 0; i < envelope.GetCount(); ++i)
        xs.push_back(envelope.GetPoint(i).x);
    return xs;
}

// Replaces the whole flag byte. Callers that want the defaults as well must include 0x8C in
// `flags`.
MEnvelopeItem WithFlags(double x, double y, uint8_t flags)
{
    MEnvelopeItem point(x, y);
    point.Flags = flags;
    return point;
}

TEST(MEnvelopeTest, NewEnvelopesAndPointsHaveTheirDefaults)
{
    MEnvelope envelope;
    EXPECT_EQ(envelope.GetCount(), 0);
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Normal);
    EXPECT_EQ(envelope.MinX, 0.0);
    EXPECT_EQ(envelope.MaxX, 1.0);
    EXPECT_EQ(envelope.MinY, 0.0);
    EXPECT_EQ(envelope.MaxY, 1.0);
    EXPECT_TRUE(envelope.ShowEnvPoints);
    EXPECT_TRUE(envelope.Assignable);
    EXPECT_FALSE(envelope.UseFixedPoints || envelope.StoreRanges || envelope.BellsAllowed);
    EXPECT_NE(envelope.ChangeCounter, -1);

    const MEnvelopeItem point(0.25, 0.5, 0.1);
    EXPECT_EQ(point.Flags, 0x8C);
    EXPECT_EQ(point.Type, MEnvelopeItemType::Mode2);
    EXPECT_EQ(point.c, 0.1);
    EXPECT_FALSE(point.IsDefault());
    EXPECT_TRUE(MEnvelopeItem(0.25, 0.5).IsDefault());
    MEnvelopeItem selected(0.0, 0.0);
    selected.Flags |= MEnvelopeItem::FlagSelected | MEnvelopeItem::FlagFixed;
    // Being default depends on some flags only: selecting or fixing a point leaves it default,
    // while clearing the proportional flag does not.
    EXPECT_TRUE(selected.IsDefault()) << "other flags do not matter";
    selected.Flags &= static_cast<uint8_t>(~MEnvelopeItem::FlagProportional);
    EXPECT_FALSE(selected.IsDefault());
}

TEST(MEnvelopeTest, KeywordTablesMatchWithoutLetterCase)
{
    EXPECT_EQ(MEnvelopeItemType::ParseString("mode 3"), MEnvelopeItemType::Mode3);
    EXPECT_EQ(MEnvelopeItemType::ParseString("SINES"), MEnvelopeItemType::Sines);
    // Unknown and empty texts do not fail; each table falls back to one fixed entry, "Mode 2" for
    // segment types and "Mode 1" for smoothing.
    EXPECT_EQ(MEnvelopeItemType::ParseString("Wobble"), MEnvelopeItemType::Mode2);
    EXPECT_EQ(MEnvelopeItemType::ParseString(""), MEnvelopeItemType::Mode2);
    EXPECT_EQ(MEnvelopeSmoothingType::ParseString("mode 2"), MEnvelopeSmoothingType::Mode2);
    EXPECT_EQ(MEnvelopeSmoothingType::ParseString("fast"), MEnvelopeSmoothingType::Mode1);
    EXPECT_EQ(MEnvelopeMode::ParseString("bells"), MEnvelopeMode::Bells);
    EXPECT_EQ(MEnvelopeMode::ParseString("x"), MEnvelopeMode::Normal);
    EXPECT_EQ(MEnvelopeItemType::Infos[MEnvelopeItemType::Free1].Bits, 0x03u);
    EXPECT_STREQ(MEnvelopeItemType::Infos[MEnvelopeItemType::Saw].Description,
                 "Saw, curvature controls the number of saw teeth.");
}

TEST(MEnvelopeTest, AddEnvelopePointsMakesTwoFixedPointsThatSelectionCannotDelete)
{
    MEnvelope envelope;
    envelope.MinX = -1.0;
    envelope.MaxX = 3.0;
    // A known start makes the count visible: adding the two end points counts two changes, 100 to
    // 102. The points go to `MinX` and `MaxX`, so the range has to be set before the call.
    envelope.ChangeCounter = 100;
    envelope.AddEnvelopePoints(0.2, 0.8);
    ASSERT_EQ(envelope.GetCount(), 2);
    EXPECT_EQ(envelope.GetPoint(0).x, -1.0);
    EXPECT_EQ(envelope.GetPoint(1).x, 3.0);
    EXPECT_EQ(envelope.GetPoint(1).y, 0.8);
    EXPECT_EQ(envelope.GetPoint(0).Flags, 0x8D);
    EXPECT_EQ(envelope.FixedPoints[1].y, 0.8);
    EXPECT_EQ(envelope.ChangeCounter, 102);

    envelope.SelectAll();
    EXPECT_EQ(envelope.GetSelectedCount(), 2);
    envelope.DeleteSelection();
    EXPECT_EQ(envelope.GetCount(), 2);

    // A point added by hand has only the default flags, so deletion removes it while the two end
    // points, still selected, stay. This shows that the flags protect them and that
    // `DeleteSelection` does work.
    envelope.Points.Add(new MEnvelopeItem(1.0, 0.5));
    envelope.GetPoint(2).Flags |= MEnvelopeItem::FlagSelected;
    envelope.DeleteSelection();
    EXPECT_EQ(envelope.GetCount(), 2);
    envelope.ClearSelection();
    EXPECT_EQ(envelope.GetSelectedCount(), 0);
}

TEST(MEnvelopeTest, TheChangeCounterWrapsToZero)
{
    MEnvelope envelope;
    // The largest int would overflow when incremented, and every negative start also leads to 0,
    // so a counted change never leaves a negative value. Ordinary values go up by one.
    for (const auto& [from, to] : {std::pair{0x7FFFFFFF, 0}, std::pair{-5, 0}, std::pair{-1, 0}, std::pair{-2, 0}, std::pair{41, 42}})
    {
        envelope.ChangeCounter = from;
        envelope.CountChange();
        EXPECT_EQ(envelope.ChangeCounter, to) << from;
    }
}

TEST(MEnvelopeTest, RepairOrdersXWithoutMovingHeldPoints)
{
    MEnvelope envelope;
    // In Normal mode the order of the points is kept: 0.3 is raised to its predecessor's 0.5
    // instead of being sorted before it.
    SetPoints(envelope, {{0.5, 0.1}, {0.3, 0.2}, {0.7, 0.3}});
    envelope.Repair();
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.5, 0.5, 0.7}));

    // The locked point may not move, so its neighbours give way. They end up 1e-10 to either side
    // of 0.6, which keeps x strictly increasing around it.
    SetPoints(envelope, {{0.9, 0.0}, WithFlags(0.6, 0.0, 0x8C | MEnvelopeItem::FlagLocked), {0.2, 0.0}});
    envelope.Repair();
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.6 - 1e-10, 0.6, 0.6 + 1e-10}));

    // Clamping into the ranges, and in Bells mode only that and sorting.
    SetPoints(envelope, {{1.5, 2.0}, {-0.5, -1.0}, {0.25, 0.5}});
    envelope.Mode = MEnvelopeMode::Bells;
    envelope.Repair();
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.0, 0.25, 1.0}));
    EXPECT_EQ(envelope.GetPoint(2).y, 1.0);
    EXPECT_EQ(envelope.GetPoint(0).y, 0.0);
}

TEST(MEnvelopeTest, RepairRefreshesTheFixedPointsOnlyWhenXChanged)
{
    MEnvelope envelope;
    envelope.UseFixedPoints = true;
    SetPoints(envelope, {{0.1, 0.1}, {0.5, 0.5}});
    envelope.RefreshFixedPoints();
    envelope.GetPoint(1).y = 0.9;
    envelope.Repair();
    EXPECT_EQ(envelope.FixedPoints[1].y, 0.5) << "only y changed";
    // 2.0 is clamped to `MaxX` = 1, so repair changes an x and refreshes the copy. The refresh
    // takes whole points, which is how the earlier y = 0.9 arrives too.
    envelope.GetPoint(1).x = 2.0;
    envelope.Repair();
    EXPECT_EQ(envelope.FixedPoints[1].x, 1.0);
    EXPECT_EQ(envelope.FixedPoints[1].y, 0.9);

    const int32_t before = envelope.ChangeCounter;
    // The points are already in order after the previous call, yet the counter still moves:
    // `RepairFull` counts a change even with nothing to correct.
    envelope.RepairFull();
    EXPECT_NE(envelope.ChangeCounter, before);
}

TEST(MEnvelopeTest, SortingPutsFixedUndeletablePointsFirstAmongEqualX)
{
    constexpr uint8_t both = 0x8C | MEnvelopeItem::FlagFixed | MEnvelopeItem::FlagUndeletable;
    MEnvelope envelope;
    // The y values serve as labels. Points 1e-11 apart count as having equal x, so the one with
    // both flags comes first although its x is slightly larger.
    SetPoints(envelope, {{0.5, 1.0}, WithFlags(0.5 + 1e-11, 2.0, both), {0.1, 3.0}});
    envelope.Sort();
    EXPECT_EQ(envelope.GetPoint(0).y, 3.0);
    EXPECT_EQ(envelope.GetPoint(1).y, 2.0);
    EXPECT_EQ(envelope.GetPoint(2).y, 1.0);

    // One of the two flags is not enough: the points keep the order in which they were added.
    SetPoints(envelope, {{0.5, 1.0}, WithFlags(0.5, 2.0, 0x8C | MEnvelopeItem::FlagFixed)});
    envelope.Sort();
    EXPECT_EQ(envelope.GetPoint(0).y, 1.0);
}

TEST(MEnvelopeTest, CurvatureTextsFollowTheType)
{
    auto text = [](int type, double c, double cx = 0.0, uint8_t flags = 0x8C) {
        MEnvelopeItem point(0.0, 0.0, c);
        point.Type = type;
        point.cx = cx;
        point.Flags = flags;
        return point.GetCurvatureString().GetSTDString();
    };
    EXPECT_EQ(text(MEnvelopeItemType::Mode1, 0.25), "25%");
    EXPECT_EQ(text(MEnvelopeItemType::Double2, -0.005), "0%") << "halfway rounds to even";
    // "Free 1" shows `cx` before `c`; the other percentage types show `c` alone.
    EXPECT_EQ(text(MEnvelopeItemType::Free1, -0.5, 0.25), "25% x -50%");
    // The expected counts fit 64 · c², so the sign of c plays no part: 0.25 gives 4, -0.5 gives 16
    // and -1 gives 64. For 0.1 the result is 0.64, shown as 1.
    EXPECT_EQ(text(MEnvelopeItemType::Stairs, 0.1), "1 stair");
    EXPECT_EQ(text(MEnvelopeItemType::Pulses, 0.25), "4 pulses");
    EXPECT_EQ(text(MEnvelopeItemType::Saw, -0.5), "16 teeth");
    EXPECT_EQ(text(MEnvelopeItemType::Triangles, 0.0, 0.0, 0x0C), "1 triangle") << "half a triangle without whole counts";
    EXPECT_EQ(text(MEnvelopeItemType::Sines, -1.0), "64 waves");
    EXPECT_EQ(text(MEnvelopeItemType::Smooth2, 0.5), "");
}

TEST(MEnvelopeTest, SegmentIndexAndSmoothingWindow)
{
    MEnvelope envelope;
    SetPoints(envelope, {{0.2, 0.0}, {0.4, 1.0}, {0.8, 0.0}});
    // -1 means before the first point. A position on a point belongs to the segment that starts
    // there, and at the last point the result is the number of points, 3, not the index 2.
    EXPECT_EQ(envelope.GetSegmentIndex(0.1), -1);
    EXPECT_EQ(envelope.GetSegmentIndex(0.2), 0);
    EXPECT_EQ(envelope.GetSegmentIndex(0.5), 1);
    EXPECT_EQ(envelope.GetSegmentIndex(0.8), 3);

    MEnvelopeItem& middle = envelope.GetPoint(1);
    middle.SmoothX1 = 1.0;
    middle.SmoothX2 = 1.0;
    double left;
    double right;
    // A width of 1 reaches halfway to the neighbour: 0.1 on the left, 0.2 on the right. With the
    // default flags both sides take the smaller reach, giving 0.3 … 0.5.
    envelope.GetSmoothWidthPosition(1, left, right);
    EXPECT_DOUBLE_EQ(left, 0.3);
    EXPECT_DOUBLE_EQ(right, 0.5);

    // Without the proportional flag each side uses its own width. The right end is now 0.4 + 0.5 ·
    // 0.2 = 0.5, the same number as before by another route.
    middle.Flags = 0x80;
    middle.SmoothX2 = 0.5;
    envelope.GetSmoothWidthPosition(1, left, right);
    EXPECT_DOUBLE_EQ(left, 0.3);
    EXPECT_DOUBLE_EQ(right, 0.5) << "halfway to the middle towards 0.8";

    MEnvelopeItem& last = envelope.GetPoint(2);
    last.Flags = 0x80;
    last.SmoothX1 = 1.0;
    last.SmoothX2 = 1.0;
    // The left end is half the gap of 0.4 before the point, 0.8 - 0.2 = 0.6. The right side has a
    // window too, although no point follows.
    envelope.GetSmoothWidthPosition(2, left, right);
    EXPECT_DOUBLE_EQ(left, 0.6);
    EXPECT_DOUBLE_EQ(right, 1.0);

    envelope.Mode = MEnvelopeMode::Bells;
    envelope.GetSmoothWidthPosition(2, left, right);
    EXPECT_DOUBLE_EQ(left, 0.6);
    EXPECT_DOUBLE_EQ(right, 1.0);
}

TEST(MEnvelopeTest, AssignmentCopiesTheContentButNotTheIdentity)
{
    MEnvelope source;
    SetPoints(source, {{0.0, 0.5}, {1.0, 0.25}});
    source.Mode = MEnvelopeMode::Drawing;
    source.MaxY = 2.0;
    source.OverrideUnitsX = 4;
    source.Assignable = false;
    source.UseFixedPoints = true;
    source.BellsAllowed = true;
    source.StoreRanges = true;
    // Fills the source's copy first; assignment carries `FixedPoints` over even though
    // `UseFixedPoints` itself is not taken.
    source.RefreshFixedPoints();

    MEnvelope target;
    target.ChangeCounter = 10;
    target = source;
    EXPECT_EQ(target.GetCount(), 2);
    // The points are duplicated, so editing one envelope afterwards leaves the other as it is.
    EXPECT_NE(&target.GetPoint(0), &source.GetPoint(0));
    EXPECT_EQ(target.GetPoint(1).y, 0.25);
    EXPECT_EQ(target.Mode, MEnvelopeMode::Drawing);
    EXPECT_EQ(target.MaxY, 2.0);
    EXPECT_EQ(target.OverrideUnitsX, 4);
    EXPECT_TRUE(target.StoreRanges);
    EXPECT_EQ(target.FixedPoints[0].y, 0.5);
    // These three settings keep the target's own values, while `StoreRanges` is content and is
    // copied. The counter is not copied either: it goes on from 10 to 11, so a computer built from
    // the target notices the new content.
    EXPECT_TRUE(target.Assignable);
    EXPECT_FALSE(target.UseFixedPoints);
    EXPECT_FALSE(target.BellsAllowed);
    EXPECT_EQ(target.ChangeCounter, 11);

    // The first two points agree in y and differ by 1e-11 in x, so they count as duplicates and
    // one goes. The third shares the x but not the y; it forms a jump and has to stay.
    SetPoints(target, {{0.1, 0.1}, {0.1 + 1e-11, 0.1}, {0.1 + 1e-11, 0.3}});
    target.DeleteDuplicities();
    EXPECT_EQ(target.GetCount(), 2);
}
} // namespace
