/*
 * Holds the 26 colour operations to one result however they are reached. ApplyShape and ApplyBlit
 * send a single pixel through an operation's rule, its addressed member and, for blits, the row
 * kernel, check that these agree and return the result. That result is then compared with a table
 * printed by a separate Python script and with values worked by hand. Further tests cover names,
 * dispatch, long rows and a picture of all operations. The script is run through popen, so a
 * Python interpreter must be available at test time.
 */
#include "raster/MColorOp.h"

#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "raster/MPixelRow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Red is the highest byte and alpha the lowest, so 0A141E28 gives (10, 20, 30, 40). Hex writes the
// same order, which lets results be compared as text.
MColor ParseHex(const std::string& text)
{
    const unsigned long word = std::stoul(text, nullptr, 16);
    return MColor(static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                  static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word));
}

std::string Hex(MColor colour)
{
    // Eight digits and the closing zero.
    char text[9];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X", colour.R, colour.G, colour.B, colour.A);
    return text;
}

/** The shape rule through the operation object, and through the addressed member where it exists. */
MColor ApplyShape(int op, MColor target, MColor colour, unsigned coverage)
{
    MColor result = target;
    // Dispatch turns the run-time number into an operation type, and the lambda is compiled once
    // for each. A number outside the operations skips the lambda, and the target comes back
    // unchanged.
    MColorOp::Dispatch(op, colour, [&](auto operation) {
        operation.ShapePixel(result, coverage);
        // This has to be decided at compile time: an ordinary if would still compile the call for
        // the copy operation, which lacks the member.
        if constexpr (!MColorOp::IsCopy<decltype(operation)>)
        {
            MBitmap bitmap(MVector2DT<int>(2, 2));
            // The pixel sits away from the origin, so a member that ignored its coordinates would
            // leave (1, 1) unchanged and differ.
            bitmap.Pixel(1, 1) = target;
            operation.ProcessShapePixel(bitmap, 1, 1, static_cast<unsigned char>(coverage), 0);
            EXPECT_EQ(bitmap.Pixel(1, 1), result) << "ProcessShapePixel differs from the shape rule";
        }
    });
    return result;
}

/** The blit rule through the operation object, its addressed member and the row kernel. */
MColor ApplyBlit(int op, MColor target, MColor source, unsigned char alpha)
{
    MColor result = target;
    // A blit's operation colour carries the overall alpha; the colour itself comes from each
    // source pixel.
    MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
        operation.BlitPixel(result, source);
        MColor row = target;
        MPixelRow::Blit(&row, &source, 1, operation);
        EXPECT_EQ(row, result) << "row kernel differs from the blit rule";
        if constexpr (!MColorOp::IsCopy<decltype(operation)>)
        {
            MBitmap bitmap(MVector2DT<int>(1, 1));
            bitmap.Pixel(0, 0) = target;
            operation.ProcessPixel(bitmap, 0, 0, source, bitmap, 0.0f, 0.0f);
            EXPECT_EQ(bitmap.Pixel(0, 0), result) << "ProcessPixel differs from the blit rule";
        }
    });
    return result;
}
}

TEST(MColorOpTest, EveryOperationMatchesTheIndependentOracle)
{
    const std::string command = std::string(KESTOWE_PYTHON) + " " + KESTOWE_SOURCE_DIR + "/tests/tools/colorop_oracle.py";
    // The deleter closes the pipe if the test leaves early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe) << command;
    std::string text;
    char buffer[1 << 16];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof(buffer), pipe.get())) > 0;)
        text.append(buffer, read);
    // release() gives up ownership, so pclose runs once and not again in the deleter. The exit
    // status is checked before any output is used, because a script that stops halfway may already
    // have printed valid lines.
    ASSERT_EQ(pclose(pipe.release()), 0) << "the oracle failed: " << command;

    std::istringstream lines(text);
    std::string rule, name, target, colour, expected;
    int a = 0, b = 0, checked = 0, failures = 0;
    // Each record has seven fields separated by white space. The loop ends at the first record
    // that does not parse, which is why the number of records is checked at the end.
    while (lines >> rule >> name >> target >> colour >> a >> b >> expected)
    {
        const int op = MColorOp::FindName(name.c_str());
        // An unknown name gives -1 and None gives 0, and neither has an operation to run.
        ASSERT_GE(op, 1) << name;
        // The meaning of b depends on the rule: coverage for shapes, overall alpha for blits. The
        // value a is used only in the failure message.
        const MColor result = rule == "shape"
                                  ? ApplyShape(op, ParseHex(target), ParseHex(colour), static_cast<unsigned>(b))
                                  : ApplyBlit(op, ParseHex(target), ParseHex(colour), static_cast<unsigned char>(b));
        ++checked;
        // Each mismatch is counted, but only the first 20 are printed, so a broken rule does not
        // flood the log.
        if (Hex(result) != expected && ++failures <= 20)
            ADD_FAILURE() << rule << ' ' << name << " target " << target << " colour " << colour << " a " << a << " b "
                          << b << ": expected " << expected << ", got " << Hex(result);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(checked, 100000) << "the oracle's table was not read";
}

TEST(MColorOpTest, WorkedExamplesOfTheRules)
{
    struct Case
    {
        const char* what;
        int op;
        MColor target;
        MColor colour;
        unsigned coverage;
        MColor expected;
    };
    // The blend cases fit (s * W + d * (255 - W)) >> 8, with W = 0 and W = 255 exact. For d = s =
    // 100 at W = 128 this is 25500 >> 8 = 99. Average gives (100 + 200) / 2 = 150, and the
    // one-sided difference takes colour minus target and stops at 0: 100 - 40 = 60, but 100 - 150
    // gives 0.
    const Case cases[] = {
        {"white over white at W 128 loses one", MColorOp::AlphaBlend, {255, 255, 255, 255}, {255, 255, 255, 128}, 255, {254, 254, 254, 255}},
        {"full weight is exact", MColorOp::AlphaBlend, {255, 255, 255, 255}, {255, 255, 255, 255}, 255, {255, 255, 255, 255}},
        {"zero weight keeps the target", MColorOp::AlphaBlend, {10, 20, 30, 40}, {255, 0, 0, 255}, 0, {10, 20, 30, 40}},
        {"d into itself at 128", MColorOp::AlphaBlend, {100, 255, 0, 9}, {100, 255, 0, 128}, 255, {99, 254, 0, 9}},
        {"overlay onto transparent under coverage 0", MColorOp::Overlay, {1, 2, 3, 0}, {50, 60, 70, 255}, 0, {50, 60, 70, 0}},
        {"overlay raises alpha", MColorOp::Overlay, {0, 0, 0, 200}, {255, 255, 255, 100}, 255, {99, 99, 99, 255}},
        {"average replaces transparent", MColorOp::Average, {9, 9, 9, 0}, {40, 50, 60, 128}, 255, {40, 50, 60, 128}},
        {"average of opaque keeps alpha", MColorOp::Average, {100, 100, 100, 255}, {200, 0, 100, 255}, 255, {150, 50, 100, 255}},
        {"difference is one-sided", MColorOp::Difference, {150, 40, 100, 255}, {100, 100, 100, 255}, 255, {0, 60, 0, 255}},
        {"inc contrast with colour 0", MColorOp::IncContrast, {130, 100, 200, 255}, {0, 0, 0, 255}, 255, {178, 0, 255, 255}},
        {"inc contrast with colour 255 is neutral", MColorOp::IncContrast, {130, 100, 200, 255}, {255, 255, 255, 255}, 255, {130, 100, 200, 255}},
        {"dec contrast with colour 0", MColorOp::DecContrast, {0, 100, 255, 255}, {0, 0, 0, 255}, 255, {127, 127, 127, 255}},
        {"dec contrast with colour 255 is neutral", MColorOp::DecContrast, {0, 100, 255, 255}, {255, 255, 255, 255}, 255, {0, 100, 255, 255}},
        {"dodge at k 255", MColorOp::LightenByContrast, {0, 10, 200, 255}, {255, 255, 255, 255}, 255, {255, 255, 255, 255}},
        {"burn at k 255", MColorOp::DarkenByContrast, {0, 10, 200, 255}, {0, 0, 0, 255}, 255, {0, 0, 0, 255}},
        {"lighten black gives grey k", MColorOp::Lighten, {0, 0, 0, 255}, {100, 0, 0, 255}, 255, {100, 100, 100, 255}},
        {"darken black stays black", MColorOp::Darken, {0, 0, 0, 255}, {0, 0, 0, 255}, 255, {0, 0, 0, 255}},
        {"combine at 128 returns s", MColorOp::Combine, {128, 128, 128, 255}, {7, 99, 250, 255}, 255, {7, 99, 250, 255}},
        {"combine at 127 with 255", MColorOp::Combine, {127, 127, 127, 255}, {255, 255, 255, 255}, 255, {254, 254, 254, 255}},
        {"copy at coverage 0 writes alpha 0", MColorOp::Copy, {1, 2, 3, 255}, {40, 50, 60, 255}, 0, {40, 50, 60, 0}},
        {"shape weight at coverage 255 is A", MColorOp::Copy, {1, 2, 3, 255}, {40, 50, 60, 200}, 255, {40, 50, 60, 200}},
        {"shape weight at alpha 255 is the coverage", MColorOp::Copy, {1, 2, 3, 255}, {40, 50, 60, 255}, 128, {40, 50, 60, 128}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(ApplyShape(c.op, c.target, c.colour, c.coverage)), Hex(c.expected)) << c.what;

    // Blit weights: (As + 1) * Aop >> 8.
    EXPECT_EQ(ApplyBlit(MColorOp::Copy, {0, 0, 0, 0}, {9, 8, 7, 255}, 128), MColor(9, 8, 7, 128));
    // (128 + 1) * 255 >> 8 = 128, so full overall alpha keeps the source alpha.
    EXPECT_EQ(ApplyBlit(MColorOp::Copy, {0, 0, 0, 0}, {9, 8, 7, 128}, 255), MColor(9, 8, 7, 128));
    // A clear source gives (0 + 1) * 255 >> 8 = 0, so blending leaves the target as it was.
    EXPECT_EQ(ApplyBlit(MColorOp::AlphaBlend, {5, 5, 5, 77}, {200, 200, 200, 0}, 255), MColor(5, 5, 5, 77));
    // The weight is 0 here as well, but a target with alpha 0 has no visible colour to keep, so
    // Overlay and Average take the source colour whole.
    EXPECT_EQ(ApplyBlit(MColorOp::Overlay, {5, 5, 5, 0}, {200, 100, 50, 0}, 255), MColor(200, 100, 50, 0));
    EXPECT_EQ(ApplyBlit(MColorOp::Average, {5, 5, 5, 0}, {200, 100, 50, 0}, 255), MColor(200, 100, 50, 0));
}

TEST(MColorOpTest, NamesAndLookup)
{
    EXPECT_STREQ(MColorOp::Names[0], "None");
    EXPECT_STREQ(MColorOp::Names[MColorOp::ModulateScreen], "ModulateScreen");
    EXPECT_STREQ(MColorOp::Names[MColorOp::DarkenByContrast], "DarkenByContrast");
    // The list ends with a null entry behind the last name, index 26. A new operation has to keep
    // that end marker and move the counts used in these tests.
    EXPECT_EQ(MColorOp::Names[27], nullptr);
    for (int op = 0; op <= 26; ++op)
        EXPECT_EQ(MColorOp::FindName(MColorOp::Names[op]), op) << MColorOp::Names[op];
    // Lookup ignores case but needs the whole name: a part such as Blend or a longer AlphaBlendX
    // is not found. Failure is -1 because 0 already stands for None.
    EXPECT_EQ(MColorOp::FindName("modulatescreen"), MColorOp::ModulateScreen);
    EXPECT_EQ(MColorOp::FindName("NONE"), MColorOp::None);
    EXPECT_EQ(MColorOp::FindName("Blend"), -1);
    EXPECT_EQ(MColorOp::FindName("AlphaBlendX"), -1);
    EXPECT_EQ(MColorOp::FindName(""), -1);
}

TEST(MColorOpTest, DispatchIgnoresValuesOutsideTheOperations)
{
    int calls = 0;
    // 0 is a valid name but not an operation, so it is refused like the numbers outside the range.
    for (int op : {-1, 0, 27, 1000})
        EXPECT_FALSE(MColorOp::Dispatch(op, MColor(), [&](auto) { ++calls; }));
    for (int op = 1; op <= 26; ++op)
        EXPECT_TRUE(MColorOp::Dispatch(op, MColor(), [&](auto operation) {
            ++calls;
            // Comparing the type's own value with the number catches a dispatch table whose
            // entries are in the wrong order.
            EXPECT_EQ(static_cast<int>(decltype(operation)::Value), op);
        }));
    EXPECT_EQ(calls, 26);
}

TEST(MColorOpTest, RowKernelsEqualThePixelRuleOnRandomRows)
{
    // Long rows reach the vectorised and chunked paths of the kernels.
    const MBitmap source = RasterFixtures::Random(1031, 3, 0x1234);
    const MBitmap target = RasterFixtures::Random(1031, 3, 0x4321);
    for (int op = 1; op <= 26; ++op)
    {
        for (unsigned char alpha : {0, 1, 128, 254, 255})
        {
            // Both copies start from the same target, because the operations read the pixel they
            // overwrite.
            MBitmap fast(target), ordered(target);
            MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
                for (int y = 0; y < 3; ++y)
                {
                    MPixelRow::Blit(fast.Row(y), source.Row(y), 1031, operation);
                    MPixelRow::BlitOrdered(ordered.Row(y), source.Row(y), 1031, operation);
                }
            });
            ASSERT_EQ(std::memcmp(fast.Items.get(), ordered.Items.get(), 1031 * 3 * 4), 0)
                << MColorOp::Names[op] << " alpha " << int(alpha);
        }
        for (unsigned coverage : {0u, 1u, 128u, 255u})
        {
            MBitmap fast(target), single(target);
            MColorOp::Dispatch(op, MColor(90, 160, 230, 200), [&](auto operation) {
                // Only row 1 is drawn, yet the whole buffers are compared, so a kernel that ran
                // past either end of the row would show in rows 0 or 2.
                MPixelRow::Shape(fast.Row(1), 1031, coverage, operation);
                for (int x = 0; x < 1031; ++x)
                    operation.ShapePixel(single.Pixel(x, 1), coverage);
            });
            ASSERT_EQ(std::memcmp(fast.Items.get(), single.Items.get(), 1031 * 3 * 4), 0)
                << MColorOp::Names[op] << " coverage " << coverage;
        }
    }
}

TEST(MColorOpTest, ContactSheetOfTheShapeRule)
{
    // 26 cells of 10 x 10 pixels in a 6 x 5 grid: each cell shows the operation colour drawn
    // over the test background with the coverage rising from 0 at the left to 255 at the right.
    const int cell = 10;
    MBitmap sheet(MVector2DT<int>(6 * cell, 5 * cell));
    // 26 operations leave the last four of the 30 cells undrawn. Filling the sheet first gives
    // them a fixed content for the comparison.
    sheet.Fill(MColor(0, 0, 0, 0));
    const MBitmap background = RasterFixtures::Background(cell, cell);
    for (int op = 1; op <= 26; ++op)
    {
        // Operations start at 1 and cells at 0: operation 8 has cell index 7, which is column 1 of
        // row 1, at pixel (10, 10).
        const int left = ((op - 1) % 6) * cell, top = ((op - 1) / 6) * cell;
        MColorOp::Dispatch(op, MColor(230, 120, 40, 220), [&](auto operation) {
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < cell; ++x)
                {
                    MColor pixel = background.Pixel(x, y);
                    // Dividing by cell - 1 lets the last column reach full coverage: x = 1 gives
                    // 255 / 9 = 28 and x = 9 gives 255.
                    operation.ShapePixel(pixel, static_cast<unsigned>((x * 255) / (cell - 1)));
                    sheet.Pixel(left + x, top + y) = pixel;
                }
        });
    }
    const std::string difference = GoldenImage::Compare(sheet, "colorop_shape_sheet");
    EXPECT_TRUE(difference.empty()) << difference;
}
