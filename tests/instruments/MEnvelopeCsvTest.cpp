/*
 * Turns envelopes into semicolon-separated text and back, and checks the text, the points and the
 * counts each way. Most tests stay in memory: Fill sets up the points, Exported collects what
 * Write produces, and Imported feeds a string to Read with the replace flag and the point limits.
 * One export goes through a real file instead, so that an independent reader can judge the format.
 * The result of an import is also passed to GetResultMessage, whose wording has to match the
 * counts.
 */
#include "instruments/MEnvelopeCsv.h"

#include "../audio/AudioTestSupport.h"
#include "../common/MScratchFolder.h"

#include "kernel/MFileStream.h"
#include "kernel/MRand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace AudioTest;

namespace
{
// Empties the list first, so an envelope can be filled again. The items are created here and
// handed over to the list; no test deletes them.
void Fill(MEnvelope& envelope, const std::vector<std::pair<double, double>>& points)
{
    envelope.Points.Clear();
    for (const auto& [x, y] : points)
        envelope.Points.Add(new MEnvelopeItem(x, y));
}

// The length is passed along with the data pointer, because the stream's bytes carry no
// terminating zero to rely on.
std::string Exported(const MEnvelope& envelope)
{
    MMemoryStream stream;
    MEnvelopeCsv::Write(stream, envelope);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

// With replace 1 the old points give way to the file's, with 0 the file's are added to them. The
// default limits, 0 and the largest int, leave the number of points practically free.
MEnvelopeCsv::ImportResult Imported(MEnvelope& envelope, const std::string& text, char replace, int minPoints = 0,
                                    int maxPoints = 2147483647)
{
    const Bytes bytes(text.begin(), text.end());
    ByteStream stream(bytes);
    return MEnvelopeCsv::Read(stream, envelope, replace, minPoints, maxPoints);
}
} // namespace

TEST(MEnvelopeCsvTest, ExportWritesSixDecimalsAndCrLfAfterEveryLine)
{
    MEnvelope envelope;
    Fill(envelope, {{0.0, 0.0}, {1.0, 1.0}});
    EXPECT_EQ(Exported(envelope), "0.000000;0.000000\r\n1.000000;1.000000\r\n");

    struct Case
    {
        double x, y;
        const char* line;
    };
    // A value that rounds to zero must lose its minus sign, as -4e-7 and -0.0 do, while -0.0000016
    // rounds to -0.000002 and keeps it. The -1e20 case needs 21 digits before the point and shows
    // that no exponent form is used.
    const Case cases[] = {
        {-0.5, 0.275, "-0.500000;0.275000"},
        {-4e-7, 4e-7, "0.000000;0.000000"},
        {-0.0, 0.0000015, "0.000000;0.000002"},
        {-0.0000016, 123456.5, "-0.000002;123456.500000"},
        {0.4380004, -1e20, "0.438000;-100000000000000000000.000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(MEnvelopeCsv::FormatLine(c.x, c.y)), c.line) << c.line;
}

TEST(MEnvelopeCsvTest, PythonsCsvReaderReadsTheExportBack)
{
    MScratchFolder scratch;
    MEnvelope envelope;
    envelope.MinX = -1000.0;
    envelope.MaxX = 1000.0;
    envelope.MinY = -1000.0;
    envelope.MaxY = 1000.0;
    MRand generator(12345);
    std::vector<std::pair<double, double>> points;
    // The x values climb in steps of 10 with less than 1 added for draws below 2^32, so the last
    // one lies between 990 and 991. The points are thus already in order, which the comparison by
    // index below depends on.
    for (int i = 0; i < 200; ++i)
        points.emplace_back(-1000.0 + 10.0 * i + generator.Draw() / 4294967296.0, generator.Draw() / 2147483648.0 - 1.0);
    // Both coordinates change when rounded to six decimals: x is written as 1000.000000 and y as
    // zero. The errors, 4e-7 and 3e-7, stay inside the 1e-6 tolerance.
    points.emplace_back(999.9999996, -3e-7);
    Fill(envelope, points);

    const std::string path = std::string(std::getenv("TMPDIR")) + "/points.csv";
    {
        // The inner scope destroys the stream before the other process opens the same path.
        MFileStream file(PathOf(path), MFileStream::FlagWrite | MFileStream::FlagCreate);
        MEnvelopeCsv::Write(file, envelope);
    }
    // Each row comes back as its field count and two numbers. The empty newline argument hands the
    // CR LF pairs to the csv module untouched.
    const std::string output = RunTool(
        "/usr/bin/python3 -c 'import csv,sys\n"
        "for row in csv.reader(open(sys.argv[1], newline=\"\"), delimiter=\";\"): print(len(row), repr(float(row[0])), repr(float(row[1])))' " +
        path);
    std::istringstream lines(output);
    size_t index = 0;
    int fields = 0;
    double x = 0.0;
    double y = 0.0;
    // Reading stops at the first text that is not a number, so an error message from the tool ends
    // the loop early and shows up in the final count.
    while (lines >> fields >> x >> y)
    {
        ASSERT_LT(index, points.size());
        EXPECT_EQ(fields, 2);
        EXPECT_NEAR(x, points[index].first, 1e-6) << index;
        EXPECT_NEAR(y, points[index].second, 1e-6) << index;
        ++index;
    }
    EXPECT_EQ(index, points.size());
}

TEST(MEnvelopeCsvTest, ImportReadsEachLineByItsFirstSeparator)
{
    struct Case
    {
        const char* line;
        bool point;
        double x, y;
    };
    // A semicolon wins over a comma, so "0,25;0,75" has decimal commas and gives 0.25 and 0.75,
    // while "0.5,0.25" is split at its comma. Fields after the second are ignored, and text that
    // is no number reads as 0. "7;-3" is clamped to the default ranges and becomes (1, 0). Lines
    // without a separator or with a value that is not finite give no point; 1e999 is among them
    // because it overflows to infinity.
    const Case cases[] = {
        {"0.5;0.25", true, 0.5, 0.25},
        {"0.5,0.25", true, 0.5, 0.25},
        {"0.5\t0.25", true, 0.5, 0.25},
        {"0.5;0.25;9", true, 0.5, 0.25},
        {"0,25;0,75", true, 0.25, 0.75},
        {"7;-3", true, 1.0, 0.0},
        {"x;y", true, 0.0, 0.0},
        {" 0.125 ; 0.5 ", true, 0.125, 0.5},
        {"0.5;0.25\r", true, 0.5, 0.25},
        {"", false, 0, 0},
        {"letters only", false, 0, 0},
        {"nan;1", false, 0, 0},
        {"0.5;nan", false, 0, 0},
        {"inf;0", false, 0, 0},
        {"0;-inf", false, 0, 0},
        {"1e999;0.5", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        MEnvelope envelope;
        // A fresh envelope for each case means that the count comes from this line alone. The case
        // that already ends in a carriage return gets a second one here.
        const auto result = Imported(envelope, std::string(c.line) + "\r\n", 1);
        ASSERT_EQ(envelope.GetCount(), c.point ? 1 : 0) << c.line;
        EXPECT_EQ(result.Imported, c.point ? 1 : 0) << c.line;
        if (c.point)
        {
            EXPECT_EQ(envelope.GetPoint(0).x, c.x) << c.line;
            EXPECT_EQ(envelope.GetPoint(0).y, c.y) << c.line;
            EXPECT_TRUE(envelope.GetPoint(0).IsDefault()) << c.line;
        }
    }
}

TEST(MEnvelopeCsvTest, NothingUsableLeavesNoPointsAndSaysSo)
{
    MEnvelope envelope;
    Fill(envelope, {{0.1, 0.1}, {0.9, 0.9}});
    // The four lines are blank, without a separator, not finite and blank again, with both kinds
    // of line ending. Replace is on and the minimum is 0, so the two old points go although
    // nothing takes their place.
    const auto result = Imported(envelope, "\r\nheader\r\nnan;nan\n\n", 1);
    EXPECT_EQ(envelope.GetCount(), 0);
    EXPECT_EQ(Text(MEnvelopeCsv::GetResultMessage(result, 0, 2147483647)), "0 points have been imported.");
}

TEST(MEnvelopeCsvTest, ReplaceOffAddsToThePointsInOrderOfX)
{
    MEnvelope envelope;
    Fill(envelope, {{0.1, 0.1}, {0.9, 0.9}});
    // The file is out of order itself, so the import has to sort its points and not just append
    // them.
    const std::string file = "0.5;0.5\n0.05;0.2\n";
    EXPECT_EQ(Imported(envelope, file, 0).Imported, 2);
    // Importing the same file again keeps the duplicates: 2 old points and twice 2 new ones make
    // the 6 expected below, with equal x values side by side.
    EXPECT_EQ(Imported(envelope, file, 0).Imported, 2);
    ASSERT_EQ(envelope.GetCount(), 6);
    const double xs[] = {0.05, 0.05, 0.1, 0.5, 0.5, 0.9};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(envelope.GetPoint(i).x, xs[i]) << i;

    Imported(envelope, file, 1);
    EXPECT_EQ(envelope.GetCount(), 2);
}

TEST(MEnvelopeCsvTest, ALargeImportIsSortedInAndRepairedOnce)
{
    std::string file;
    // The lines run from x = 0.9999 down to 0, the exact reverse of the wanted order. Steps of
    // 0.0001 survive the six decimals of to_string, so the x values stay distinct and the strict
    // comparison below can hold.
    for (int i = 9999; i >= 0; --i)
        file += std::to_string(i / 10000.0) + ";" + std::to_string((i % 7) / 7.0) + "\r\n";
    MEnvelope envelope;
    envelope.ChangeCounter = 10;
    EXPECT_EQ(Imported(envelope, file, 1).Imported, 10000);
    ASSERT_EQ(envelope.GetCount(), 10000);
    for (int i = 1; i < envelope.GetCount(); ++i)
        ASSERT_LT(envelope.GetPoint(i - 1).x, envelope.GetPoint(i).x) << i;
    // One change for clearing, one for the single repair.
    EXPECT_EQ(envelope.ChangeCounter, 12);
}

TEST(MEnvelopeCsvTest, ThePointLimitsHoldAndTheCutIsReported)
{
    MEnvelope envelope;
    Fill(envelope, {{0.1, 0.1}, {0.9, 0.9}});
    std::string file;
    for (int i = 0; i < 10; ++i)
        file += "0." + std::to_string(i) + ";0.5\n";
    // Two points are there already and 6 are allowed, so 4 of the 10 lines fit and 6 are left out.
    const auto kept = Imported(envelope, file, 0, 0, 6);
    EXPECT_EQ(kept.Imported, 4);
    EXPECT_EQ(kept.LeftOut, 6);
    EXPECT_EQ(envelope.GetCount(), 6);
    EXPECT_EQ(Text(MEnvelopeCsv::GetResultMessage(kept, 0, 6)),
              "4 points have been imported. 6 further points were left out, as the graph holds at most 6 points.");

    // One point would replace all the others but 3 are required, so the import has to be refused
    // before the old points are cleared.
    const auto refused = Imported(envelope, "0.5;0.5\n", 1, 3, 6);
    EXPECT_TRUE(refused.Refused);
    EXPECT_EQ(refused.Imported, 0);
    EXPECT_EQ(envelope.GetCount(), 6);
    EXPECT_EQ(Text(MEnvelopeCsv::GetResultMessage(refused, 3, 6)),
              "0 points have been imported. The graph needs at least 3 points, so it was left as it was.");
}

TEST(MEnvelopeCsvTest, AnExportedFileImportsToTheSamePoints)
{
    MEnvelope envelope;
    envelope.MinY = -2.0;
    // These coordinates are exact in six decimals, 0.125 being written as 0.125000, so the
    // comparison below needs no tolerance. MinY is -2 on both sides because the default range
    // would clamp -1.5.
    Fill(envelope, {{0.0, -1.5}, {0.125, 0.5}, {0.75, 0.25}, {1.0, 1.0}});
    const std::string file = Exported(envelope);
    MEnvelope loaded;
    loaded.MinY = -2.0;
    EXPECT_EQ(Imported(loaded, file, 1).Imported, 4);
    ASSERT_EQ(loaded.GetCount(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(loaded.GetPoint(i).x, envelope.GetPoint(i).x);
        EXPECT_EQ(loaded.GetPoint(i).y, envelope.GetPoint(i).y);
    }
}
