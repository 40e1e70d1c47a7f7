/*
 * Checks the conversions between numbers and display texts for volume, frequency, pan, phase and
 * notes. The first test sends a table of function pointers and values through one loop, so a new
 * case is a new row. The frequency parser is checked on typed texts and then on the formatter's
 * own output, and note names with cents have a table of their own. The tests share no state.
 */
#include "kernel/MUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
std::string Text(const MStringT<60>& s) { return s.GetSTDString(); }
} // namespace

TEST(MUnitsTest, VolumeAndFrequencyTexts)
{
    // Volume is 20 * log10(value), so 0.5 gives -6.02 and 0.01 gives -40; zero, negative and tiny
    // values read as silence. Ties go to the even neighbour: 1000.5 Hz gives 1000, 1001.5 Hz gives
    // 1002, and a pan of 0.125 gives 12%.
    const struct
    {
        MStringT<60> (*Function)(double);
        double Value;
        const char* Expected;
    } cases[] = {
        {MVOLUMETOSTRING, 1, "0.00 dB"},        {MVOLUMETOSTRING, 0.5, "-6.02 dB"},
        {MVOLUMETOSTRING, 0.01, "-40.0 dB"},    {MVOLUMETOSTRING, 10, "20.0 dB"},
        {MVOLUMETOSTRING, 0, "silence"},        {MVOLUMETOSTRING, -1, "silence"},
        {MVOLUMETOSTRING, 1e-11, "silence"},
        {MFREQUENCYTOSTRING, 440, "440.0 Hz"},  {MFREQUENCYTOSTRING, 1000, "1000 Hz"},
        {MFREQUENCYTOSTRING, 10000, "10.0 kHz"}, {MFREQUENCYTOSTRING, 0.5, "0.5000 Hz"},
        {MFREQUENCYTOSTRING, 0, "0 Hz"},        {MFREQUENCYTOSTRING, -440, "-440.0 Hz"},
        {MFREQUENCYTOSTRING, 12.345, "12.35 Hz"}, {MFREQUENCYTOSTRING, 5, "5.000 Hz"},
        {MFREQUENCYTOSTRING, 1000.5, "1000 Hz"}, {MFREQUENCYTOSTRING, 1001.5, "1002 Hz"},
        {MFREQUENCYTOSTRING, 22050, "22.1 kHz"},
        {MPANTOSTRING, 0, "center"},            {MPANTOSTRING, -0.25, "25% left"},
        {MPANTOSTRING, 1, "100% right"},        {MPANTOSTRING, 0.125, "12% right"},
        {MPHASETOSTRING, 0.25, "90\xC2\xB0 (25.0%)"}, {MPHASETOSTRING, 0, "0\xC2\xB0 (0%)"},
        {MPHASETOSTRING, -0.5, "-180\xC2\xB0 (-50.0%)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.Function(c.Value)), c.Expected) << c.Value;
}

TEST(MUnitsTest, StringToFrequency)
{
    EXPECT_DOUBLE_EQ(MSTRINGTOFREQUENCY("2.5 kHz"), 2500);
    EXPECT_DOUBLE_EQ(MSTRINGTOFREQUENCY("2.5KHZ"), 2500);
    EXPECT_DOUBLE_EQ(MSTRINGTOFREQUENCY("440 Hz"), 440);
    EXPECT_DOUBLE_EQ(MSTRINGTOFREQUENCY("1,5 khz"), 1500);
    // A unit without a number reads as 0 and does not fail.
    EXPECT_DOUBLE_EQ(MSTRINGTOFREQUENCY("Hz"), 0);
    // The texts written above read back.
    EXPECT_DOUBLE_EQ(MSTRINGTOFREQUENCY(MFREQUENCYTOSTRING(12000)), 12000);
}

TEST(MUnitsTest, NoteWithCents)
{
    // 445 Hz lies 1200 * log2(445 / 440), about 19.6 cents, above A4 and so reads +20. An infinite
    // frequency has no note and gives an empty text.
    const struct
    {
        double Frequency;
        const char* Expected;
    } cases[] = {
        {440, "A4 (+0 cents)"},     {261.63, "C4 (+0 cents)"}, {0.5, "B-2 (+0 cents)"},
        {880, "A5 (+0 cents)"},     {27.5, "A0 (+0 cents)"},   {445, "A4 (+20 cents)"},
        {435, "A4 (-20 cents)"},    {1, "C-4 (-38 cents)"},   {HUGE_VAL, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(MFREQUENCYTOSTRINGASNOTEWITHCENTS(c.Frequency)), c.Expected) << c.Frequency;
    EXPECT_STREQ(MNoteNames[1], "C#");
}
