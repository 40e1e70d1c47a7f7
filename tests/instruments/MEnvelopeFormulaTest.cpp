/*
 * Fills envelopes from typed formulas and checks the points that result. Generate is called with a
 * formula, a wanted number of points and the graph's lower and upper limit; its result tells
 * whether the text parsed, whether the points were replaced, how many were skipped and whether the
 * limit cut them. A run that is not applied has to leave the envelope untouched, so several tests
 * look at the old points or the change counter afterwards.
 */
#include "instruments/MEnvelopeFormula.h"

#include "../audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

using namespace AudioTest;

namespace
{
// Places points at 0, 0.1, 0.2 and so on, all at height 0.5, as content that a failed run has to
// preserve.
void FormulaFill(MEnvelope& envelope, int count)
{
    envelope.Points.Clear();
    for (int i = 0; i < count; ++i)
        envelope.Points.Add(new MEnvelopeItem(i / 10.0, 0.5));
}
} // namespace

TEST(MEnvelopeFormulaTest, XGivesTheDiagonalFromMinXToMaxX)
{
    MEnvelope envelope;
    const auto result = MEnvelopeFormula::Generate(envelope, "x", 16, 0, 2147483647);
    EXPECT_TRUE(result.Applied);
    ASSERT_EQ(envelope.GetCount(), 16);
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen points leave 15 gaps, so x advances by 1/15. The y values must equal x exactly,
        // as the formula receives the same number that is stored.
        EXPECT_NEAR(envelope.GetPoint(i).x, i / 15.0, 1e-15) << i;
        EXPECT_EQ(envelope.GetPoint(i).y, envelope.GetPoint(i).x) << i;
        EXPECT_TRUE(envelope.GetPoint(i).IsDefault()) << i;
    }
    // The last point has to land on MaxX exactly, without a rounding error from the steps.
    EXPECT_EQ(envelope.GetPoint(15).x, 1.0);
}

TEST(MEnvelopeFormulaTest, ValuesAgreeWithPythonsMath)
{
    struct Case
    {
        const char* formula;
        const char* python;
    };
    const Case cases[] = {
        {"x", "x"},
        {"ln(x^3 + 1) - sin(x*x)", "math.log(x**3 + 1) - math.sin(x*x)"},
        {"sqrt(x)*cos(3*x) + exp(-x)", "math.sqrt(x)*math.cos(3*x) + math.exp(-x)"},
        {"tanh(2*x - 1) / (1 + x^2)", "math.tanh(2*x - 1) / (1 + x**2)"},
        {"atan(x) - 2^x + abs(x - 1.5)", "math.atan(x) - 2**x + abs(x - 1.5)"},
    };
    for (const Case& c : cases)
    {
        MEnvelope envelope;
        envelope.MinX = 0.0;
        envelope.MaxX = 3.0;
        // The y range is this wide so that no value is clamped before it is compared.
        envelope.MinY = -1e6;
        envelope.MaxY = 1e6;
        ASSERT_TRUE(MEnvelopeFormula::Generate(envelope, c.formula, 16, 0, 2147483647).Applied) << c.formula;
        ASSERT_EQ(envelope.GetCount(), 16);
        std::string xs;
        for (int i = 0; i < 16; ++i)
        {
            char number[40];
            // Seventeen significant digits identify a double uniquely, so Python computes at
            // exactly the same x.
            std::snprintf(number, sizeof number, "%.17g,", envelope.GetPoint(i).x);
            xs += number;
        }
        // The line break after the import is needed because Python does not accept a for statement
        // after a semicolon. The comma left behind the last number is allowed in a list.
        const std::string output =
            RunTool(std::string("/usr/bin/python3 -c 'import math\nfor x in [") + xs + "]: print(repr(float(" + c.python + ")))'");
        std::istringstream lines(output);
        for (int i = 0; i < 16; ++i)
        {
            double wanted = 0.0;
            ASSERT_TRUE(lines >> wanted) << c.formula << " " << output;
            EXPECT_NEAR(envelope.GetPoint(i).y, wanted, 1e-12) << c.formula << " at " << i;
        }
    }
}

TEST(MEnvelopeFormulaTest, PointsWithoutAFiniteValueAreLeftOut)
{
    MEnvelope envelope;
    envelope.MaxX = 3.0;
    envelope.MinY = -2.0;
    // The formula language keeps square roots and logarithms defined; "sqrt(x-2)" is 0 left of 2.
    EXPECT_TRUE(MEnvelopeFormula::Generate(envelope, "sqrt(x-2)", 16, 0, 2147483647).Applied);
    EXPECT_EQ(envelope.GetCount(), 16);
    EXPECT_EQ(envelope.GetPoint(0).y, 0.0);

    // x runs from 0 to 3 in steps of 0.2, and asin needs x between 0.1 and 2.1. The points from
    // 0.2 to 2.0 remain, which are 10; the one at 0 and the five from 2.2 to 3.0 are skipped. The
    // shift of 1.1 keeps the samples off the borders, where rounding would decide.
    const auto partly = MEnvelopeFormula::Generate(envelope, "asin(x - 1.1)", 16, 0, 2147483647);
    EXPECT_TRUE(partly.Applied);
    EXPECT_EQ(partly.Skipped, 6);
    ASSERT_EQ(envelope.GetCount(), 10);
    for (int i = 0; i < envelope.GetCount(); ++i)
    {
        EXPECT_TRUE(std::isfinite(envelope.GetPoint(i).y)) << i;
        EXPECT_GT(envelope.GetPoint(i).x, 0.1) << i;
        EXPECT_LT(envelope.GetPoint(i).x, 2.1) << i;
    }

    // Undefined everywhere, or defined at fewer points than the graph's minimum: the envelope
    // stays as it was.
    const auto nowhere = MEnvelopeFormula::Generate(envelope, "asin(x + 5)", 16, 0, 2147483647);
    EXPECT_TRUE(nowhere.Parsed);
    EXPECT_FALSE(nowhere.Applied);
    EXPECT_EQ(envelope.GetCount(), 10);
    // Ten points would be valid, one fewer than the minimum of 11.
    EXPECT_FALSE(MEnvelopeFormula::Generate(envelope, "asin(x - 1.1)", 16, 11, 2147483647).Applied);
    EXPECT_EQ(envelope.GetCount(), 10);
}

TEST(MEnvelopeFormulaTest, TypingLetterByLetterNeverThrowsAndOnlyParsedStepsReplaceThePoints)
{
    const std::string formula = "ln(x^3 + 1) - sin(x*x)";
    MEnvelope envelope;
    envelope.MinY = -1.0;
    FormulaFill(envelope, 3);
    // Length 0 tests the empty text, and the last round the complete formula, whose points the
    // final check uses.
    for (size_t length = 0; length <= formula.size(); ++length)
    {
        const int32_t counter = envelope.ChangeCounter;
        MEnvelopeFormula::Result result;
        EXPECT_NO_THROW(result = MEnvelopeFormula::Generate(envelope, formula.substr(0, length).c_str(), 16, 0,
                                                              2147483647))
            << length;
        // A step that does not parse may not even count a change. One that does replaces the
        // earlier points with 16 new ones.
        if (!result.Parsed)
            EXPECT_EQ(envelope.ChangeCounter, counter) << length;
        else
            EXPECT_EQ(envelope.GetCount(), 16) << length;
    }
    // At x = 1 the formula gives ln 2 - sin 1, about -0.148. This is why MinY was lowered to -1,
    // as the default range would clamp it to 0.
    EXPECT_NEAR(envelope.GetPoint(15).y, std::log(2.0) - std::sin(1.0), 1e-15);
}

TEST(MEnvelopeFormulaTest, CountsAndRangesAreKept)
{
    MEnvelope envelope;
    // The constant 5 lies above the range and is clamped to the default MaxY of 1. In the same way
    // -x ends at 0 below, not at -1.
    MEnvelopeFormula::Generate(envelope, "5", 16, 0, 2147483647);
    for (int i = 0; i < envelope.GetCount(); ++i)
        EXPECT_EQ(envelope.GetPoint(i).y, 1.0);

    MEnvelopeFormula::Generate(envelope, "-x", 2, 0, 2147483647);
    ASSERT_EQ(envelope.GetCount(), 2);
    EXPECT_EQ(envelope.GetPoint(0).x, 0.0);
    EXPECT_EQ(envelope.GetPoint(1).x, 1.0);
    EXPECT_EQ(envelope.GetPoint(1).y, 0.0);

    // Too large a request is quietly lowered to MaxCount, and a request for 1 is raised to
    // MinCount. Cut stays false here, as it reports only the graph's own limit.
    EXPECT_FALSE(MEnvelopeFormula::Generate(envelope, "x", 100000, 0, 2147483647).Cut);
    EXPECT_EQ(envelope.GetCount(), MEnvelopeFormula::MaxCount);
    EXPECT_EQ(MEnvelopeFormula::Generate(envelope, "x", 1, 0, 2147483647).Applied, true);
    EXPECT_EQ(envelope.GetCount(), MEnvelopeFormula::MinCount);

    const auto cut = MEnvelopeFormula::Generate(envelope, "x", 64, 0, 10);
    EXPECT_TRUE(cut.Cut);
    ASSERT_EQ(envelope.GetCount(), 10);
    // The limit reduces the number of points before they are spread: the tenth still lies at MaxX,
    // where cutting off 64 points after the tenth would end at 9/63.
    EXPECT_EQ(envelope.GetPoint(9).x, 1.0);
}
