/*
 * Tests the value classes that carry a unit: how they print, parse, scale, step and correct their
 * numbers. Most tests build a value, change it by number, ratio, typed text or tapped time, and
 * compare the stored number or the text. Where a value calls out through a global hook, HookScope
 * swaps in a recording or naming function for the length of the test. The recorders write to
 * globals of this file, which the test that uses them resets first.
 */
#include "mwindows/values/MValueUnits.h"

#include "kernel/MStringFormatter.h"
#include "mwindows/values/MValueHooks.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace ValueTestSupport;

namespace
{
using Storage = MTypeStorage<double, double>;

// The text-entry dialog is never touched by the values themselves: they hand it to the hooks.
MEditTextDialog& AnyDialog()
{
    // These aligned bytes only give the reference something to bind to. No dialog is ever
    // constructed here, so the result may be passed on but must not be used as a dialog; both
    // recorders ignore it.
    alignas(16) static unsigned char placeholder[16];
    return *reinterpret_cast<MEditTextDialog*>(placeholder);
}

// Installs a hook for the lifetime of the object.
template <class Hook>
class HookScope
{
public:
    // Saved copies the old hook in the initializer list, before the body overwrites it. The
    // destructor puts it back even when a failed ASSERT leaves the test early, so later tests see
    // the hook they expect.
    HookScope(Hook& hook, Hook replacement) : Slot(hook), Saved(hook) { hook = replacement; }
    ~HookScope() { Slot = Saved; }

private:
    Hook& Slot;
    Hook Saved;
};

std::vector<std::pair<double, double>> PianoRanges;
void RecordPiano(MEditTextDialog&, double lowest, double highest)
{
    PianoRanges.emplace_back(lowest, highest);
}

int TimeEditors = 0;
void RecordTimeEditor(MEditTextDialog&, MValue&)
{
    ++TimeEditors;
}

// A value of kind T (built from the arguments) holding a number.
template <class T, class... Arguments>
std::shared_ptr<MValue> Holding(double number, Arguments... arguments)
{
    // The number goes in through SetValue after construction, so it must fit the limits of T or it
    // gets corrected before the text is made.
    auto value = std::make_shared<T>(arguments...);
    value->SetValue(number);
    return value;
}

MStringT<60> ShapeName(double shape)
{
    return MStringT<60>::Format("shape {0.2}").arg(shape);
}
} // namespace

TEST(MValueUnitsTest, TextsOfTheUnitKinds)
{
    // Several pairs sit on both sides of a change of format: 50.0% against 0.50%, 250 ms against
    // 0.50 ms, and 1000 Hz, which stays in Hz, against 12.3 kHz. The logarithmic frequency holds
    // log10 of the hertz but prints the hertz.
    const struct
    {
        std::shared_ptr<MValue> Value;
        const char* Text;
    } cases[] = {
        {Holding<MValuePercents>(0.5), "50.0%"},
        {Holding<MValuePercents>(0.005), "0.50%"},
        {Holding<MValueDegrees01>(0.25, Storage(0.0), 0, 1), "90\xC2\xB0 (25.0%)"},
        {Holding<MValueVolume>(1), "0.00 dB"},
        {Holding<MValueVolume>(0), "silence"},
        {Holding<MValuePanorama>(-0.25), "25% left"},
        {Holding<MValuePanorama>(0), "center"},
        {Holding<MValuePitch>(0), "0"},
        {Holding<MValuePitch>(1.5), "+1.50"},
        {Holding<MValuePitch>(-12), "-12.00"},
        {Holding<MValueTimeMS>(0.25), "250 ms"},
        {Holding<MValueTimeMS>(0.0005), "0.50 ms"},
        {Holding<MValueFrequencyLinear>(440), "440.0 Hz"},
        {Holding<MValueFrequencyLinear>(12345), "12.3 kHz"},
        {Holding<MValueFrequencyLinear>(1000), "1000 Hz"},
        {Holding<MValueFrequencyLog>(std::log10(440.0)), "440.0 Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.Value->GetText()), c.Text);
}

TEST(MValueUnitsTest, TypedTexts)
{
    MValuePercents percents;
    // Typed numbers are in the shown unit, not the stored one: 25 means 25 % and is stored as
    // 0.25, 180 degrees as 0.5 of a turn, 40 ms as 0.04 s.
    EXPECT_TRUE(percents.SetText_("25"));
    EXPECT_DOUBLE_EQ(percents.GetValue(), 0.25);

    MValueVolume volume;
    volume.SetText_("-6 dB");
    // The stored number is the gain: 10^(-6 / 20) is about 0.501.
    EXPECT_NEAR(volume.GetValue(), 0.501, 0.0005);

    MValuePanorama pan;
    pan.SetText_("50");
    EXPECT_DOUBLE_EQ(pan.GetValue(), 0.5);

    MValueDegrees01 phase(Storage(0.0), 0, 1);
    phase.SetText_("180");
    EXPECT_DOUBLE_EQ(phase.GetValue(), 0.5);

    MValuePitch pitch;
    EXPECT_TRUE(pitch.SetText_("+3.5"));
    EXPECT_DOUBLE_EQ(pitch.GetValue(), 3.5);

    MValueTimeMS time;
    time.SetText_("40");
    EXPECT_DOUBLE_EQ(time.GetValue(), 0.04);

    MValueFrequencyLinear linear;
    linear.SetText_("2 kHz");
    EXPECT_DOUBLE_EQ(linear.GetValue(), 2000);

    MValueFrequencyLog logarithm;
    // The value stores log10(1000) = 3. Zero and negative frequencies have no logarithm, so those
    // texts are refused and the 3 stays.
    EXPECT_TRUE(logarithm.SetText_("1000"));
    EXPECT_DOUBLE_EQ(logarithm.GetValue(), 3);
    EXPECT_FALSE(logarithm.SetText_("0"));
    EXPECT_FALSE(logarithm.SetText_("-5 Hz"));
    EXPECT_DOUBLE_EQ(logarithm.GetValue(), 3);
    EXPECT_EQ(logarithm.ParseRatioText("0"), 0);
}

TEST(MValueUnitsTest, TappedTimes)
{
    MValueTimeMS time;
    // SetTime takes seconds. A time value stores them directly, so 7 is cut to its upper limit of
    // 1 and the call still reports success.
    EXPECT_TRUE(time.SetTime(0.5));
    EXPECT_DOUBLE_EQ(time.GetValue(), 0.5);
    EXPECT_TRUE(time.SetTime(7));
    EXPECT_DOUBLE_EQ(time.GetValue(), 1) << "corrected into the limits";

    MValueFrequencyLinear linear;
    // A frequency takes the time as a period: 1 / 0.002 = 500 Hz. A period of 0 or one as tiny as
    // 1e-10 is refused and leaves the 500 in place.
    EXPECT_TRUE(linear.SetTime(0.002));
    EXPECT_DOUBLE_EQ(linear.GetValue(), 500);
    EXPECT_FALSE(linear.SetTime(0));
    EXPECT_FALSE(linear.SetTime(1e-10));
    EXPECT_DOUBLE_EQ(linear.GetValue(), 500);

    MValueFrequencyLog logarithm;
    EXPECT_TRUE(logarithm.SetTime(0.01));
    // A period of 0.01 s is 100 Hz, stored as log10(100) = 2.
    EXPECT_DOUBLE_EQ(logarithm.GetValue(), 2);
    EXPECT_FALSE(logarithm.SetTime(-1));

    // A kind that is neither a time nor a frequency refuses a tapped time.
    EXPECT_FALSE(MValuePercents().SetTime(1));
}

TEST(MValueUnitsTest, StartingSettingsOfDefinitions)
{
    // Except for the shape, the steps follow from the limits: a 4000th of the range for the small
    // one and a 400th for the large one. Pitch spans 24, which gives 0.006 and 0.06. An origin of
    // 0.5 belongs to the ranges that run equally far to both sides of 0.
    const struct
    {
        MValueNumberDouble* Value;
        double Number, Default, Lower, Upper, Small, Large, Origin;
    } cases[] = {
        {new MValuePercents(), 0, 0, 0, 1, 0.00025, 0.0025, 0},
        {new MValueVolume(), 1, 1, 0, 1, 0.00025, 0.0025, 0},
        {new MValuePanorama(), 0, 0, -1, 1, 0.0005, 0.005, 0.5},
        {new MValuePitch(), 0, 0, -12, 12, 0.006, 0.06, 0.5},
        {new MValueTimeMS(), 1, 1, 0, 1, 0.00025, 0.0025, 0},
        {new MValueStepDouble(), 0, 0, 0, 1, 0.00025, 0.0025, 0},
        {new MValueSignalGeneratorShape(), 5, 5, 0, 15, 0.01, 0.1, 0},
        {new MValueFrequencyLog(), std::log10(440.0), std::log10(440.0), std::log10(20.0), std::log10(20000.0), 0.00075,
         0.0075, 0},
    };
    for (const auto& c : cases)
    {
        // The table holds raw pointers from new; each one is owned from here on and freed at the
        // end of its round.
        std::unique_ptr<MValue> owner(c.Value);
        SCOPED_TRACE(typeid(*c.Value).name());
        EXPECT_DOUBLE_EQ(c.Value->GetValue(), c.Number);
        EXPECT_DOUBLE_EQ(c.Value->GetDefaultValue(), c.Default);
        EXPECT_DOUBLE_EQ(c.Value->GetLower(), c.Lower);
        EXPECT_DOUBLE_EQ(c.Value->GetUpper(), c.Upper);
        EXPECT_NEAR(c.Value->GetSmallStep(), c.Small, 1e-15);
        EXPECT_NEAR(c.Value->GetLargeStep(), c.Large, 1e-14);
        EXPECT_DOUBLE_EQ(c.Value->GetOriginRatio(), c.Origin);
        EXPECT_FALSE(c.Value->IsValueSet());
    }
    MValueFrequencyLinear linear;
    EXPECT_EQ(linear.GetValue(), 1000);
    EXPECT_EQ(linear.GetSmallStep(), 1);
    EXPECT_EQ(linear.GetLargeStep(), 100);
    // This range is 50 wide and gets steps of 0.5 and 5, a hundredth and a tenth of it, instead of
    // the 1 and 100 of the default range.
    MValueFrequencyLinear narrow(Storage(30.0), 20, 70);
    EXPECT_DOUBLE_EQ(narrow.GetSmallStep(), 0.5);
    EXPECT_DOUBLE_EQ(narrow.GetLargeStep(), 5);

    // The default of 0 lies below the lower limit of 20, so the starting number is corrected to 20
    // and never equals the default. The steps are 19980 / 4000 = 4.995 and ten times that.
    MValueScaleLogT<MValueFrequencyLinear> logScale;
    EXPECT_EQ(logScale.GetValue(), 20);
    EXPECT_EQ(logScale.GetDefaultValue(), 0);
    EXPECT_DOUBLE_EQ(logScale.GetSmallStep(), 4.995);
    EXPECT_DOUBLE_EQ(logScale.GetLargeStep(), 49.95);
    EXPECT_FALSE(logScale.IsDefault());
    EXPECT_TRUE(logScale.SetDefault()) << "writes 0, which the correction turns into 20";
    EXPECT_EQ(logScale.GetValue(), 20);

    MValuePercentsCO centred(Storage(0.0), -1, 1);
    EXPECT_DOUBLE_EQ(centred.GetOrigin(), 0.5);
}

TEST(MValueUnitsTest, LogarithmicScale)
{
    MValueScaleLogT<MValueFrequencyLinear> value(Storage(20.0));
    // The ratio is log(hertz / 20) / log(20000 / 20), so each decade takes a third of the range. 5
    // Hz lies below the lower limit and gives 0 instead of a negative ratio.
    const struct
    {
        double Hertz;
        double Ratio;
    } cases[] = {{20, 0}, {200, 1.0 / 3}, {2000, 2.0 / 3}, {20000, 1}, {5, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(value.ValueToRatio(c.Hertz), c.Ratio, 1e-12) << c.Hertz;
    // Half the range is the geometric mean of the limits: sqrt(20 * 20000) = 632.46.
    EXPECT_NEAR(value.RatioToValue(0.5), 632.4555320336759, 1e-9);
    value.SetRatio(1.0 / 3);
    EXPECT_NEAR(value.GetValue(), 200, 1e-9);
    EXPECT_NEAR(value.GetRatio(), 1.0 / 3, 1e-12);
    EXPECT_EQ(Text(value.GetRatioText(1)), "20.0 kHz");
    EXPECT_NEAR(value.ParseRatioText("2 kHz"), 2.0 / 3, 1e-12);

    std::vector<double> ratios{0, 0.5, 1};
    // The array is converted in place: ratios go in and values come out of the same buffer.
    value.RatioToValueArray(ratios.data(), 3);
    EXPECT_NEAR(ratios[0], 20, 1e-9);
    EXPECT_NEAR(ratios[1], 632.4555320336759, 1e-9);
    EXPECT_NEAR(ratios[2], 20000, 1e-7);
    std::vector<float> floats{0, 1};
    value.RatioToValueArray(floats.data(), 2);
    EXPECT_NEAR(floats[1], 20000, 0.1);

    // One unit of Increase moves a 4000th of the shown range.
    value.SetValue(20);
    // 4000 units therefore cross the whole range, from 20 to 20000.
    EXPECT_TRUE(value.Increase(4000));
    EXPECT_NEAR(value.GetValue(), 20000, 1e-7);

    // The limits change: the logarithms follow.
    value.SetLimits(100, 1000);
    // The old 20000 is corrected to the new upper limit. The middle is now sqrt(100 * 1000) =
    // 316.23.
    EXPECT_EQ(value.GetValue(), 1000);
    EXPECT_NEAR(value.ValueToRatio(316.22776601683796), 0.5, 1e-12);
}

TEST(MValueUnitsTest, LogarithmicScaleWithoutAUsableRangeGivesRatioZero)
{
    // A lower limit of 0 or below has no logarithm, and equal limits would divide by zero. Each
    // case must give ratio 0 and the lower limit, never NaN, which would spread into the stored
    // value through Increase.
    for (auto limits : {std::pair{0.0, 1000.0}, std::pair{-10.0, 10.0}, std::pair{50.0, 50.0}})
    {
        MValueScaleLogT<MValueFrequencyLinear> value(Storage(50.0), limits.first, limits.second);
        SCOPED_TRACE(limits.first);
        EXPECT_EQ(value.GetRatio(), 0);
        EXPECT_EQ(value.ValueToRatio(500), 0);
        EXPECT_EQ(value.RatioToValue(0.7), limits.first);
        EXPECT_FALSE(std::isnan(value.GetRatioVisual()));
        std::vector<double> ratios{0.2, 0.9};
        value.RatioToValueArray(ratios.data(), 2);
        EXPECT_EQ(ratios, (std::vector<double>{limits.first, limits.first}));
        value.Increase(100);
        EXPECT_FALSE(std::isnan(value.GetValue()));
    }
}

TEST(MValueUnitsTest, PowerScale)
{
    // The value is the ratio to the fourth power: 0.5^4 = 0.0625, and back, 0.1^(1/4) = 0.562.
    MValueScalePowerT<MValueTimeMS, 4> value(Storage(0.0625), 0, 1);
    EXPECT_DOUBLE_EQ(value.GetRatio(), 0.5);
    EXPECT_NEAR(value.ValueToRatio(0.1), 0.5623413251903491, 1e-12) << "the first tenth takes 56 % of the shown range";
    value.SetRatio(0.5);
    EXPECT_DOUBLE_EQ(value.GetValue(), 0.0625);
    EXPECT_EQ(Text(value.GetRatioText(0.5)), "62 ms");
    std::vector<double> ratios{0.5, 1};
    value.RatioToValueArray(ratios.data(), 2);
    EXPECT_EQ(ratios, (std::vector<double>{0.0625, 1}));
    std::vector<float> floats{0.5f};
    value.RatioToValueArray(floats.data(), 1);
    EXPECT_EQ(floats[0], 0.0625f);
    value.SetValue(0);
    // 2000 units are half of the 4000 that span the range, so the ratio moves from 0 to 0.5 and
    // the value to 0.0625.
    value.Increase(2000);
    EXPECT_DOUBLE_EQ(value.GetValue(), 0.0625);
}

TEST(MValueUnitsTest, StepKind)
{
    MValueStepDouble value(Storage(0.0), 0, 10);
    value.SetStep(0.25);
    // Values snap to the nearest multiple of the step: 0.3 / 0.25 = 1.2 goes to one step, 0.375 /
    // 0.25 = 1.5 to two.
    value.SetValue(0.3);
    EXPECT_DOUBLE_EQ(value.GetValue(), 0.25);
    value.SetValue(0.375);
    EXPECT_DOUBLE_EQ(value.GetValue(), 0.5) << "halves go upward";
    value.SetSteps(0.1, 1);
    // The move to 0.6 snaps back to 0.5, so nothing changes and Increase returns false. Small
    // steps below half the snapping step cannot move the value one unit at a time.
    EXPECT_FALSE(value.Increase(1)) << "less than half a step";
    EXPECT_DOUBLE_EQ(value.GetValue(), 0.5);
    value.SetStep(0);
    EXPECT_DOUBLE_EQ(value.GetStep(), 0.25) << "a step of 0 is not taken";

    auto defined = Defined<MValueStepDouble>(R"(<value type="stepdouble" step="0.25" value="0.3"/>)");
    EXPECT_DOUBLE_EQ(defined->GetValue(), 0.3) << "corrected with the step 0.01 in force before";
    EXPECT_DOUBLE_EQ(defined->GetStep(), 0.25);
    // Loading does not correct the value again with the new step; EnsureRange does, and 0.3
    // becomes 0.25.
    defined->EnsureRange();
    EXPECT_DOUBLE_EQ(defined->GetValue(), 0.25);
}

TEST(MValueUnitsTest, SignalGeneratorShapeTexts)
{
    HookScope<MValueHooks::ShapeTextFunction> scope(MValueHooks::ShapeText, &ShapeName);
    MValueSignalGeneratorShape shape;
    EXPECT_EQ(Text(shape.GetText()), "shape 5.00");
    shape.SetValue(5.3);
    EXPECT_EQ(Text(shape.GetText()), "shape 5.30");
    shape.SetLimits(2, 4);
    // The ratio is taken over the full 0 to 15, so 0.2 gives 3 although the limits are now 2 to 4.
    EXPECT_EQ(Text(shape.GetRatioText(1)), "shape 15.00") << "the ratio text ignores the limits";
    EXPECT_EQ(Text(shape.GetRatioText(0.2)), "shape 3.00");
}

TEST(MValueUnitsTest, TextEditorAdditions)
{
    HookScope<MValueHooks::PianoEditorBuilder> piano(MValueHooks::AddFrequencyPiano, &RecordPiano);
    HookScope<MValueHooks::TimeEditorBuilder> time(MValueHooks::AddTimeEditor, &RecordTimeEditor);
    PianoRanges.clear();
    TimeEditors = 0;

    // A range that only starts at 20000 Hz gets no piano, so the recorder must stay empty.
    MValueFrequencyLinear high(Storage(30000.0), 20000, 40000);
    high.CustomizeTextEditor(AnyDialog());
    EXPECT_TRUE(PianoRanges.empty());
    MValueFrequencyLinear audible(Storage(440.0), 20, 20000);
    audible.CustomizeTextEditor(AnyDialog());
    ASSERT_EQ(PianoRanges.size(), 1u);
    EXPECT_EQ(PianoRanges[0], (std::pair<double, double>{20, 20000}));
    MValueFrequencyLog logarithm;
    logarithm.CustomizeTextEditor(AnyDialog());
    ASSERT_EQ(PianoRanges.size(), 2u);
    // The logarithmic value stores its limits as logarithms but hands them to the piano in hertz,
    // hence the tolerance for the way back through the power of ten.
    EXPECT_NEAR(PianoRanges[1].first, 20, 1e-9);
    EXPECT_NEAR(PianoRanges[1].second, 20000, 1e-9);

    MValueTimeMS timeValue;
    timeValue.CustomizeTextEditor(AnyDialog());
    EXPECT_EQ(TimeEditors, 1);
    // Percents add no time editor, so the count stays at 1.
    MValuePercents().CustomizeTextEditor(AnyDialog());
    EXPECT_EQ(TimeEditors, 1);
}

TEST(MValueUnitsTest, PanoramaRatioTextRoundsToSinglePrecision)
{
    MValuePanorama pan;
    EXPECT_EQ(Text(pan.GetRatioText(0)), "100% left");
    EXPECT_EQ(Text(pan.GetRatioText(0.5)), "center");
    // The ratio maps to the position as 2 * 0.625 - 1 = 0.25, and positive positions are on the
    // right.
    EXPECT_EQ(Text(pan.GetRatioText(0.625)), "25% right");
}
