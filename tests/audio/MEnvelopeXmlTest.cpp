/*
 * Checks how an envelope is written to XML and read back, by comparing whole saved texts and the
 * fields left after a load. Each test builds its own MEnvelope, so the tests share no state and
 * can run in any order. Several loads go into an envelope that already holds points or settings,
 * because a load replaces them instead of adding to them. FlagsB holds the flag byte as a signed
 * number, so 0x8D appears as -115, 0x8C as -116 and 0x88 as -120.
 */
#include "EnvelopeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace EnvelopeTest;

namespace
{
TEST(MEnvelopeXmlTest, TwoPointEnvelopesSaveInTheCompactForm)
{
    MEnvelope envelope;
    // The two arguments are the levels at the left and right ends. Each call replaces the points
    // already there, so the later calls on this envelope still save two points.
    envelope.AddEnvelopePoints(0.0, 1.0);
    // The codes in this test fit first + 4 × second, with 0 for the minimum, 1 for the middle and
    // 2 for the maximum: (0, 1) gives 0 + 4 × 2 = 8, (0.5, 0) gives 1 and (0, 0.5) gives 4.
    EXPECT_EQ(Save(envelope), Declaration + "<Envelope ENVPRESET=\"8\"/>\n");

    MEnvelope other;
    // The ranges differ from 0 … 1 to show that a preset stores levels relative to the loading
    // envelope: code 8 becomes y = -1 and y = 3 here. Mode and ShowEnvPoints start away from their
    // defaults so that their reset by the load can be seen.
    other.MinY = -1.0;
    other.MaxY = 3.0;
    other.MaxX = 2.0;
    other.Mode = MEnvelopeMode::Drawing;
    other.ShowEnvPoints = false;
    const int32_t before = other.ChangeCounter;
    Load(other, "<Envelope ENVPRESET=\"8\"/>");
    ASSERT_EQ(other.GetCount(), 2);
    EXPECT_EQ(other.GetPoint(0).x, 0.0);
    EXPECT_EQ(other.GetPoint(0).y, -1.0);
    EXPECT_EQ(other.GetPoint(1).x, 2.0);
    EXPECT_EQ(other.GetPoint(1).y, 3.0);
    EXPECT_EQ(other.GetPoint(1).Flags, 0x8D);
    EXPECT_EQ(other.Mode, MEnvelopeMode::Normal);
    EXPECT_TRUE(other.ShowEnvPoints);
    EXPECT_NE(other.ChangeCounter, before);

    // Middle levels have code 1; a level that is none of the three prevents the compact form.
    envelope.AddEnvelopePoints(0.5, 0.0);
    EXPECT_EQ(Save(envelope), Declaration + "<Envelope ENVPRESET=\"1\"/>\n");
    envelope.AddEnvelopePoints(0.0, 0.5);
    EXPECT_EQ(Save(envelope), Declaration + "<Envelope ENVPRESET=\"4\"/>\n");
    // 0.3 is neither end nor the middle of 0 … 1, so the points are written one by one. The first
    // has no x because 0 is the default.
    envelope.AddEnvelopePoints(0.3, 1.0);
    EXPECT_EQ(Save(envelope), Declaration +
                                  "<Envelope Mode=\"Normal\">\n"
                                  "\t<Point y=\"0.3\" FlagsB=\"-115\"/>\n"
                                  "\t<Point x=\"1\" y=\"1\" FlagsB=\"-115\"/>\n"
                                  "</Envelope>\n");
}

TEST(MEnvelopeXmlTest, TheFullFormLeavesDefaultsOut)
{
    MEnvelope envelope;
    AddPoint(envelope, 0.0, 0.3);
    // A curvature other than 0 already implies Mode 3, so this point is saved without a Type. The
    // next point has the same type but no curvature, and must name it.
    AddPoint(envelope, 0.5, 1.0, 0.4, MEnvelopeItemType::Mode3);
    AddPoint(envelope, 1.0, 0.25, 0.0, MEnvelopeItemType::Mode3);
    MEnvelopeItem& last = envelope.GetPoint(2);
    last.SmoothX1 = 0.5;
    last.SmoothX2 = 0.75;
    last.SmoothingType = MEnvelopeSmoothingType::Mode2;
    // Going from 0x8C to 0x88 clears bit 0x04, which ties SmoothX2 to SmoothX1. This point
    // therefore saves its own SmoothX2, while the last point, with the bit still set, drops its
    // 0.75.
    envelope.GetPoint(1).Flags = 0x88;
    envelope.GetPoint(1).SmoothX2 = 0.5;
    envelope.GetPoint(0).cx = -0.25;
    envelope.Assignable = false;
    envelope.OverrideUnitsX = 4;
    envelope.SnapToGridY = true;
    envelope.ShowEnvPoints = false;
    EXPECT_EQ(Save(envelope),
              Declaration +
                  "<Envelope Assignable=\"0\" Mode=\"Normal\" SnapToGridY=\"1\" OverrideUnitsX=\"4\" ShowEnvPoints=\"0\">\n"
                  "\t<Point y=\"0.3\" cx=\"-0.25\" FlagsB=\"-116\"/>\n"
                  "\t<Point x=\"0.5\" y=\"1\" c=\"0.4\" FlagsB=\"-120\" SmoothX2=\"0.5\"/>\n"
                  "\t<Point x=\"1\" y=\"0.25\" Type=\"Mode 3\" FlagsB=\"-116\" SmoothingType=\"Mode 2\" SmoothX1=\"0.5\"/>\n"
                  "</Envelope>\n");

    // With StoreRanges the ranges that differ from 0 … 1 are written.
    envelope.StoreRanges = true;
    // MinX and MaxY stay at 0 and 1, so they do not appear between the attributes searched for
    // below.
    envelope.MinY = -2.0;
    envelope.MaxX = 4.0;
    const std::string text = Save(envelope);
    EXPECT_NE(text.find("ShowEnvPoints=\"0\" MinY=\"-2\" MaxX=\"4\">"), std::string::npos) << text;
}

TEST(MEnvelopeXmlTest, SaveLoadSaveGivesTheSameText)
{
    MEnvelope envelope;
    envelope.StoreRanges = true;
    envelope.MinX = -1.0;
    envelope.MaxY = 10.0;
    envelope.Mode = MEnvelopeMode::Drawing;
    envelope.SnapToGridX = true;
    envelope.OverrideUnitsY = 12;
    AddPoint(envelope, -1.0, 0.0, -0.7, MEnvelopeItemType::Free1);
    envelope.GetPoint(0).cx = 0.3;
    AddPoint(envelope, 0.125, 7.5, 0.1, MEnvelopeItemType::Sines);
    AddPoint(envelope, 0.5, 2.25, 0.0, MEnvelopeItemType::Smooth2);
    // These three flags make 0x43. Bit 0x04 is not among them, so the two different smoothing
    // values below both have to survive the round trip.
    envelope.GetPoint(2).Flags = MEnvelopeItem::FlagFixed | MEnvelopeItem::FlagUndeletable | MEnvelopeItem::FlagLocked;
    envelope.GetPoint(2).SmoothX1 = 0.2;
    envelope.GetPoint(2).SmoothX2 = 0.9;
    AddPoint(envelope, 1.0, 10.0);
    const std::string first = Save(envelope);

    MEnvelope loaded;
    // Has to be set here too, since the second save would otherwise leave the ranges out and
    // differ from the first text.
    loaded.StoreRanges = true;
    Load(loaded, first);
    EXPECT_EQ(loaded.MinX, -1.0);
    EXPECT_EQ(loaded.Mode, MEnvelopeMode::Drawing);
    EXPECT_EQ(loaded.GetPoint(2).Flags, 0x43);
    EXPECT_EQ(loaded.GetPoint(1).Type, MEnvelopeItemType::Sines);
    EXPECT_EQ(Save(loaded), first);
}

TEST(MEnvelopeXmlTest, OlderKeysAndOddValuesLoad)
{
    MEnvelope envelope;
    // Each point tries another case. Flags="5" loads as 0x85, with bit 0x80 added, and c = 3.5 is
    // limited to 1. Without any flags a point gets 0x0C, and fixed="1" makes that 0x0D. The fourth
    // point has bit 0x04 from this default, so its SmoothX2 follows SmoothX1; FlagsB="0" clears
    // the bit and the last point keeps 0.9.
    Load(envelope, "<Envelope Mode=\"Bells\" DrawingMode=\"0\">"
                   "<Point x=\"0.1\" Flags=\"5\" c=\"3.5\"/>"
                   "<Point x=\"0.2\" fixed=\"1\" c=\"0.25\" Type=\"\"/>"
                   "<Point x=\"0.3\" c=\"-0.5\" Type=\"Wobble\" SmoothingType=\"mode 2\"/>"
                   "<Point x=\"0.4\" c=\"-0.5\" SmoothX1=\"0.5\" SmoothX2=\"0.9\"/>"
                   "<Point x=\"0.5\" FlagsB=\"0\" SmoothX1=\"0.5\" SmoothX2=\"0.9\"/>"
                   "</Envelope>");
    ASSERT_EQ(envelope.GetCount(), 5);
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Normal);
    EXPECT_EQ(envelope.GetPoint(0).Flags, 0x85);
    EXPECT_EQ(envelope.GetPoint(0).c, 1.0);
    EXPECT_EQ(envelope.GetPoint(0).Type, MEnvelopeItemType::Mode3) << "implied by the curvature";
    EXPECT_EQ(envelope.GetPoint(1).Flags, 0x0D);
    EXPECT_EQ(envelope.GetPoint(1).c, 0.25);
    EXPECT_EQ(envelope.GetPoint(1).Type, MEnvelopeItemType::Mode2) << "an empty name";
    EXPECT_EQ(envelope.GetPoint(2).Type, MEnvelopeItemType::Mode2) << "an unknown name";
    EXPECT_EQ(envelope.GetPoint(2).SmoothingType, MEnvelopeSmoothingType::Mode2);
    EXPECT_EQ(envelope.GetPoint(3).Flags, 0x0C);
    EXPECT_EQ(envelope.GetPoint(3).SmoothX2, 0.5) << "locked sides take SmoothX1";
    EXPECT_EQ(envelope.GetPoint(4).SmoothX2, 0.9);

    Load(envelope, "<Envelope Mode=\"Bells\"/>");
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Normal);
    // The same mode name that fell back to Normal is accepted once bells are allowed, and its case
    // does not matter.
    envelope.BellsAllowed = true;
    Load(envelope, "<Envelope Mode=\"bells\"/>");
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Bells);
    // DrawingMode="1" wins over the Mode attribute, whereas the "0" in the first load had no
    // effect on the mode.
    Load(envelope, "<Envelope Mode=\"Normal\" DrawingMode=\"1\"/>");
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Drawing);
    // An element without attributes or points still resets the envelope: the mode returns from
    // Drawing to Normal.
    Load(envelope, "<Envelope/>");
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Normal);
    EXPECT_TRUE(envelope.Assignable);
    EXPECT_EQ(envelope.GetCount(), 0);
}

TEST(MEnvelopeXmlTest, BellsAreSavedOnlyWhereAllowed)
{
    MEnvelope envelope;
    AddPoint(envelope, 0.0, 0.5);
    AddPoint(envelope, 0.5, 0.7);
    AddPoint(envelope, 1.0, 0.5);
    envelope.Mode = MEnvelopeMode::Bells;
    const int32_t counter = envelope.ChangeCounter;
    EXPECT_NE(Save(envelope).find("Mode=\"Normal\""), std::string::npos);
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Bells) << "saving changes nothing";
    EXPECT_EQ(envelope.ChangeCounter, counter);
    envelope.BellsAllowed = true;
    EXPECT_NE(Save(envelope).find("Mode=\"Bells\""), std::string::npos);
}

TEST(MEnvelopeXmlTest, LoadingRemovesDuplicatesAndRepairsOnRequest)
{
    // The points at 0.5 are equal in all respects. Those at 0.2 differ in the fixed bit 0x01,
    // since the default is 0x0C and -115 is 0x8D.
    const std::string points = "<Envelope>"
                               "<Point x=\"0.5\" y=\"0.5\"/><Point x=\"0.5\" y=\"0.5\"/>"
                               "<Point x=\"0.2\" y=\"0.1\"/><Point x=\"0.2\" y=\"0.1\" FlagsB=\"-115\"/>"
                               "</Envelope>";
    MEnvelope envelope;
    Load(envelope, points);
    EXPECT_EQ(envelope.GetCount(), 3) << "only the pair that agrees on the fixed flag merges";

    // With fixed points in use, even the equal pair at 0.5 is kept, so all four points remain.
    envelope.UseFixedPoints = true;
    Load(envelope, points);
    EXPECT_EQ(envelope.GetCount(), 4);

    envelope.UseFixedPoints = false;
    // The argument 1 asks for the repair: the points are put in order of x, which moves 0.5 from
    // index 0 to 1, and y = 2 is limited to MaxY = 1.
    Load(envelope, "<Envelope><Point x=\"0.5\" y=\"0.5\"/><Point x=\"0.2\" y=\"0.1\"/><Point x=\"0.9\" y=\"2\"/></Envelope>", 1);
    ASSERT_EQ(envelope.GetCount(), 3);
    EXPECT_EQ(envelope.GetPoint(1).x, 0.5);
    EXPECT_EQ(envelope.GetPoint(2).y, 1.0);
    EXPECT_EQ(envelope.FixedPoints[2].x, 0.9);
}

TEST(MEnvelopeXmlTest, PresetsOfOtherRangesAreMappedIntoTheEnvelope)
{
    MEnvelope envelope;
    // The last argument marks the text as a preset. Its missing limits default to 0 and 1, so x
    // runs over -1 … 1 and y over 0 … 2. In the envelope's own 0 … 1, x = 0 becomes (0 + 1) / 2 =
    // 0.5 and y = 1 becomes 1 / 2 = 0.5.
    Load(envelope, "<Envelope MaxY=\"2\" MinX=\"-1\"><Point x=\"0\" y=\"1\"/></Envelope>", 0, true);
    ASSERT_EQ(envelope.GetCount(), 1);
    EXPECT_EQ(envelope.GetPoint(0).y, 0.5);
    EXPECT_EQ(envelope.GetPoint(0).x, 0.5);

    // Without the preset mark nothing is mapped; a source range of no width maps nothing either.
    Load(envelope, "<Envelope MaxY=\"2\"><Point x=\"0.25\" y=\"1\"/></Envelope>");
    EXPECT_EQ(envelope.GetPoint(0).y, 1.0);
    Load(envelope, "<Envelope MaxX=\"0\" MaxY=\"0\"><Point x=\"0.25\" y=\"0.75\"/></Envelope>", 0, true);
    EXPECT_EQ(envelope.GetPoint(0).x, 0.25);
    EXPECT_EQ(envelope.GetPoint(0).y, 0.75);
}
} // namespace
