/*
 * Checks which 16-bit codes each MCharFilter accepts and which mask it reports, then uses the
 * filters with CutOffInsideT to strip a string down to the accepted characters.
 */
#include "kernel/MCharFilter.h"

#include <gtest/gtest.h>

#include <string>

TEST(MCharFilterTest, AcceptedCharactersAndMasks)
{
    const struct
    {
        const MCharFilter::Interface& Filter;
        const char* Accepted;
        int Mask;
    } filters[] = {
        {MCharFilter::All, nullptr, 23},
        {MCharFilter::AlphaStrict, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 3},
        {MCharFilter::Integer, "0123456789-", 2},
        {MCharFilter::Float, "0123456789-.,", 6},
    };
    for (const auto& f : filters)
    {
        EXPECT_EQ(f.Filter.GetCharacterMask(), f.Mask);
        for (int code = 0; code < 0x10000; ++code)
        {
            // A null Accepted stands for every code, zero included. The bound of 128 keeps
            // char(code) from cutting a higher code down to an accepted one: 0x130 would otherwise
            // become '0'.
            const bool expected = f.Accepted == nullptr || (code > 0 && code < 128 && std::string(f.Accepted).find(char(code)) != std::string::npos);
            ASSERT_EQ(f.Filter.IsGoodCharacter(MChar(code)), expected) << f.Mask << " " << code;
        }
    }
    EXPECT_TRUE(MCharFilter::Float.IsGoodCharacter(','));
    EXPECT_FALSE(MCharFilter::Float.IsGoodCharacter('+'));
    EXPECT_FALSE(MCharFilter::Integer.IsGoodCharacter('.'));
}

TEST(MCharFilterTest, CutOffInsideKeepsAcceptedCharacters)
{
    MStringT<60> text(u"-1.5e+3,\u00E92x");
    // The filters run one after another on the same text, each on what the last one left. First
    // 'e', '+', the accented letter and 'x' go, then '.' and ',', then '-'.
    text.CutOffInsideT(CutOffClassificators::Filter{MCharFilter::Float});
    EXPECT_EQ(text.GetSTDString(), "-1.53,2");
    text.CutOffInsideT(CutOffClassificators::Filter{MCharFilter::Integer});
    EXPECT_EQ(text.GetSTDString(), "-1532");
    text.CutOffInsideT(CutOffClassificators::Filter{MCharFilter::AlphaStrict});
    EXPECT_EQ(text.GetSTDString(), "1532");
    MStringT<60> all("a b");
    all.CutOffInsideT(CutOffClassificators::Filter{MCharFilter::All});
    EXPECT_EQ(all.GetSTDString(), "a b");
}
