/*
 * Runs the commands that spread, mirror, randomize, delete and replace envelope points on small
 * hand-made envelopes and checks the points left afterwards. Fill builds the points, AllOf gathers
 * pointers to them as targets, and a command then changes the envelope in place. Because targets
 * hold addresses, they are gathered again after a refill. Flags on the points decide which
 * coordinate, or which whole point, a command has to leave alone.
 */
#include "instruments/MEnvelopePointCommands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace
{
struct PointSpec
{
    double x;
    double y;
    uint8_t extraFlags = 0;
};

void Fill(MEnvelope& envelope, std::initializer_list<PointSpec> points)
{
    envelope.Points.Clear();
    for (const PointSpec& spec : points)
    {
        auto* point = new MEnvelopeItem(spec.x, spec.y);
        // Added to the flags the constructor has set, so a spec can switch flags on but not off.
        point->Flags |= spec.extraFlags;
        envelope.Points.Add(point);
    }
}

MEnvelopeTargets AllOf(MEnvelope& envelope)
{
    MEnvelopeTargets targets;
    for (int i = 0; i < envelope.GetCount(); ++i)
        targets.Add(&envelope.GetPoint(i));
    return targets;
}

std::vector<double> Xs(const MEnvelope& envelope)
{
    std::vector<double> xs;
    for (int i = 0; i < envelope.GetCount(); ++i)
        xs.push_back(envelope.GetPoint(i).x);
    return xs;
}

// These two names tell which coordinate the flag holds: a FlagFixed point keeps its x but still
// gets a new level, while a FlagUndeletable point keeps its level. ClearPoints spares both kinds.
constexpr uint8_t FixedX = MEnvelopeItem::FlagFixed;
constexpr uint8_t FixedY = MEnvelopeItem::FlagUndeletable;
constexpr uint8_t Locked = MEnvelopeItem::FlagLocked;
} // namespace

TEST(MEnvelopePointCommandsTest, DistributeSpacesTheInnerTargetsAndLeavesLockedOnes)
{
    MEnvelope envelope;
    Fill(envelope, {{0.0, 0.5}, {0.1, 0.5}, {0.2, 0.5}, {0.9, 0.5}});
    MEnvelopePointCommands::Distribute(envelope, AllOf(envelope));
    const std::vector<double> xs = Xs(envelope);
    ASSERT_EQ(xs.size(), 4u);
    // The outer targets stay and the span is shared evenly: 0.9 / 3 = 0.3 per gap, so the inner
    // points land on 0.3 and 0.6.
    EXPECT_DOUBLE_EQ(xs[1], 0.3);
    EXPECT_DOUBLE_EQ(xs[2], 0.6);
    EXPECT_EQ(xs[3], 0.9);

    Fill(envelope, {{0.0, 0.5}, {0.1, 0.5, Locked}, {0.2, 0.5}, {0.9, 0.5}});
    MEnvelopePointCommands::Distribute(envelope, AllOf(envelope));
    // The third x is compared with itself here because 0.6 may carry a rounding error; the next
    // line checks it with a tolerance. It is still 0.6, so the locked point keeps its slot in the
    // count although it does not move.
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.0, 0.1, Xs(envelope)[2], 0.9}));
    EXPECT_DOUBLE_EQ(Xs(envelope)[2], 0.6);
}

TEST(MEnvelopePointCommandsTest, MirrorXMovesEachPointObjectWithItsProperties)
{
    MEnvelope envelope;
    Fill(envelope, {{0.1, 0.2}, {0.5, 0.9}, {0.8, 0.3}});
    envelope.GetPoint(2).Type = MEnvelopeItemType::Saw;
    envelope.GetPoint(2).c = 0.25;
    // The object at index 0 stays where it is and receives the values of the point at the other
    // end, including its type and c.
    const MEnvelopeItem* firstObject = &envelope.GetPoint(0);
    MEnvelopePointCommands::MirrorX(envelope, AllOf(envelope));

    ASSERT_EQ(envelope.GetCount(), 3);
    EXPECT_EQ(&envelope.GetPoint(0), firstObject);
    // Mirroring is about the middle of the default range, x to 1 - x, which also reverses the
    // order: 0.8 becomes 0.2 and comes first with its level 0.3.
    const double wantedX[] = {0.2, 0.5, 0.9};
    const double wantedY[] = {0.3, 0.9, 0.2};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(envelope.GetPoint(i).x, wantedX[i], 1e-15) << i;
        EXPECT_EQ(envelope.GetPoint(i).y, wantedY[i]) << i;
    }
    EXPECT_EQ(envelope.GetPoint(0).Type, MEnvelopeItemType::Saw);
    EXPECT_EQ(envelope.GetPoint(0).c, 0.25);
    EXPECT_EQ(envelope.GetPoint(2).Type, MEnvelopeItemType::Mode2);
}

TEST(MEnvelopePointCommandsTest, MirrorXKeepsFixedEndsSwappingTheirLevelsAndLeavesLockedPoints)
{
    MEnvelope envelope;
    Fill(envelope, {{0.0, 0.1, FixedX}, {0.3, 0.4}, {0.8, 0.6}, {1.0, 0.9, FixedX}});
    MEnvelopePointCommands::MirrorX(envelope, AllOf(envelope));
    EXPECT_EQ(envelope.GetPoint(0).x, 0.0);
    EXPECT_EQ(envelope.GetPoint(3).x, 1.0);
    // The ends cannot trade places, so they trade levels: 0.1 and 0.9 change sides.
    EXPECT_EQ(envelope.GetPoint(0).y, 0.9);
    EXPECT_EQ(envelope.GetPoint(3).y, 0.1);
    EXPECT_NEAR(envelope.GetPoint(1).x, 0.2, 1e-15);
    EXPECT_EQ(envelope.GetPoint(1).y, 0.6);

    // A locked end keeps its place and level; the end paired with it takes its mirror image.
    Fill(envelope, {{0.0, 0.1, Locked}, {0.4, 0.5}, {0.7, 0.8}});
    // Held from before the command, so that the object itself is checked and not just whatever
    // sits at index 0 later.
    MEnvelopeItem* locked = &envelope.GetPoint(0);
    MEnvelopePointCommands::MirrorX(envelope, AllOf(envelope));
    EXPECT_EQ(locked->x, 0.0);
    EXPECT_EQ(locked->y, 0.1);
    EXPECT_EQ(envelope.GetPoint(0).x, 0.0);
    // The middle point is its own partner and goes from 0.4 to 1 - 0.4. It stays at index 1
    // because the last point takes 1 - 0.0 from the locked end instead of its own image at 0.3.
    EXPECT_NEAR(envelope.GetPoint(1).x, 0.6, 1e-15);
}

TEST(MEnvelopePointCommandsTest, MirrorYSparesYFixedAndLockedPoints)
{
    MEnvelope envelope;
    envelope.MinY = -1.0;
    envelope.MaxY = 3.0;
    Fill(envelope, {{0.0, 0.5}, {0.3, 0.5, FixedY}, {0.6, 0.5, Locked}, {0.9, 0.5, FixedX}});
    MEnvelopePointCommands::MirrorY(envelope, AllOf(envelope));
    // Levels are mirrored inside the envelope's range: MinY + MaxY - y = -1 + 3 - 0.5 = 1.5.
    EXPECT_EQ(envelope.GetPoint(0).y, 1.5);
    EXPECT_EQ(envelope.GetPoint(1).y, 0.5);
    EXPECT_EQ(envelope.GetPoint(2).y, 0.5);
    EXPECT_EQ(envelope.GetPoint(3).y, 1.5);
}

TEST(MEnvelopePointCommandsTest, RandomizeDrawsTheCLibrarySequenceAndSparesFixedAndLockedLevels)
{
    MEnvelope envelope;
    envelope.MinY = 0.0;
    envelope.MaxY = 10.0;
    Fill(envelope, {{0.0, 5.0}, {0.1, 5.0, FixedY}, {0.2, 5.0}, {0.3, 5.0, Locked}, {0.4, 5.0}, {0.5, 5.0, FixedX}});
    const uint64_t seed = 0x1234ABCD5678ULL;
    MRand generator(seed);
    MEnvelopePointCommands::Randomize(envelope, generator);

    // jrand48 expects its 48-bit state as three 16-bit words, lowest first: 0x5678, 0xABCD,
    // 0x1234.
    unsigned short state[3] = {static_cast<unsigned short>(seed), static_cast<unsigned short>(seed >> 16),
                               static_cast<unsigned short>(seed >> 32)};
    for (int i = 0; i < envelope.GetCount(); ++i)
    {
        const MEnvelopeItem& point = envelope.GetPoint(i);
        // Spared points are skipped before the draw, so they use up no random number. A point with
        // FixedX alone is not spared.
        if (point.Flags & (FixedY | Locked))
        {
            EXPECT_EQ(point.y, 5.0) << i;
            continue;
        }
        const auto v = static_cast<uint32_t>(jrand48(state));
        // Maps 0 to -1 and larger values evenly towards 1; the largest value wraps to -1 instead
        // of reaching 1.
        const double r = v == 0xFFFFFFFFu ? -1.0 : 2.0 * v / 4294967295.0 - 1.0;
        // The level moves by at most a tenth of the range, here 10 * 0.1 = 1. The comparison is
        // exact, so the order of the operations matters.
        EXPECT_EQ(point.y, 5.0 + r * 10.0 * 0.1) << i;
        EXPECT_LE(std::abs(point.y - 5.0), 1.0) << i;
    }
}

TEST(MEnvelopePointCommandsTest, RandomizeClampsIntoTheRange)
{
    MEnvelope envelope;
    Fill(envelope, {{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.999}});
    MRand generator(77);
    // One generator runs through the rounds, so each round draws new numbers. Points starting on
    // or near the limits would soon leave 0..1 without the clamp.
    for (int round = 0; round < 50; ++round)
        MEnvelopePointCommands::Randomize(envelope, generator);
    for (int i = 0; i < envelope.GetCount(); ++i)
    {
        EXPECT_GE(envelope.GetPoint(i).y, 0.0);
        EXPECT_LE(envelope.GetPoint(i).y, 1.0);
    }
}

TEST(MEnvelopePointCommandsTest, ClearPointsSparesFixedAndLockedPointsAndForgetsTheDeletedTargets)
{
    MEnvelope envelope;
    Fill(envelope, {{0.0, 0.5, FixedX}, {0.2, 0.5}, {0.4, 0.5, Locked}, {0.6, 0.5, FixedY}, {0.8, 0.5}});
    MEnvelopeTargets targets = AllOf(envelope);
    const auto result = MEnvelopePointCommands::ClearPoints(envelope, targets, 0);
    EXPECT_EQ(result.Count, 2);
    // Points spared for their flags do not count as a cut; that is reported when the minimum stops
    // the deletion.
    EXPECT_FALSE(result.Cut);
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.0, 0.4, 0.6}));
    // What the targets still name are the points that are left (AddressSanitizer checks the reads).
    ASSERT_EQ(targets.Count, 3);
    for (int i = 0; i < targets.Count; ++i)
        EXPECT_EQ(targets.Items[i], &envelope.GetPoint(i));
}

TEST(MEnvelopePointCommandsTest, ClearPointsKeepsTheMinimumAndReportsTheCut)
{
    MEnvelope envelope;
    Fill(envelope, {{0.0, 0.5}, {0.2, 0.5}, {0.4, 0.5}, {0.6, 0.5}, {0.8, 0.5}});
    MEnvelopeTargets targets = AllOf(envelope);
    const auto result = MEnvelopePointCommands::ClearPoints(envelope, targets, 2);
    EXPECT_EQ(result.Count, 3);
    EXPECT_TRUE(result.Cut);
    // With five points and a minimum of two, three are deleted from the end and the first two
    // remain.
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.0, 0.2}));
    EXPECT_EQ(targets.Count, 2);

    // The minimum is already reached, so nothing is deleted, yet the cut is still reported.
    const auto none = MEnvelopePointCommands::ClearPoints(envelope, targets, 2);
    EXPECT_EQ(none.Count, 0);
    EXPECT_TRUE(none.Cut);
    EXPECT_EQ(envelope.GetCount(), 2);
}

TEST(MEnvelopePointCommandsTest, DeletingTheSelectionSparesLockedPoints)
{
    MEnvelope envelope;
    Fill(envelope, {{0.0, 0.5, Locked}, {0.5, 0.5}, {1.0, 0.5}});
    envelope.SelectAll();
    envelope.DeleteSelection();
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.0}));
}

TEST(MEnvelopePointCommandsTest, StepsBecomeOneMoreStairsPointsKeepingTheFixedEnds)
{
    MEnvelope envelope;
    envelope.MinX = -2.0;
    envelope.MaxX = 2.0;
    Fill(envelope, {{-2.0, 0.0, FixedX}, {0.0, 0.3}, {2.0, 1.0}});
    const double values[32] = {0.1, 0.2, 0.3, 0.4, 0.5};
    const int32_t counter = envelope.ChangeCounter;
    MEnvelopePointCommands::ReplaceBySteps(envelope, 5, values);

    ASSERT_EQ(envelope.GetCount(), 6);
    for (int i = 0; i <= 5; ++i)
    {
        const MEnvelopeItem& point = envelope.GetPoint(i);
        EXPECT_EQ(point.x, i * 4.0 / 5 - 2.0) << i;
        // Five steps need six points; the sixth only closes the range and repeats the fifth level,
        // 0.5, rather than taking the zero in values[5].
        EXPECT_EQ(point.y, values[i < 5 ? i : 4]) << i;
        EXPECT_EQ(point.Type, MEnvelopeItemType::Stairs) << i;
    }
    EXPECT_EQ(envelope.GetPoint(5).x, 2.0);
    EXPECT_TRUE(envelope.GetPoint(0).Flags & FixedX);
    // The old last point had no FixedX, so the new one must not gain it.
    EXPECT_FALSE(envelope.GetPoint(5).Flags & FixedX);
    EXPECT_NE(envelope.ChangeCounter, counter);
}
