/*
 * Checks the text formatter from parsing the template to the finished string. A template is split
 * once, on construction, into literal text and one record per placeholder index; each arg call
 * then fills the next index in turn, wherever that placeholder stands in the text. A large table
 * covers the option syntax, and further tests look at the parsed records, copies, batching in the
 * builder and malformed templates.
 */
#include "kernel/MStringFormatter.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace
{
using Argument = std::variant<long long, unsigned long long, double, const char*>;

// Runs one table row: feeds the arguments in order, then converts the formatter to a string by
// assignment.
std::string Format(const char* templateText, const std::vector<Argument>& arguments)
{
    MStringFormatter formatter = MStringT<60>::Format(MStringT<60>::FromStaticText(templateText));
    for (const Argument& argument : arguments)
    {
        std::visit(
            [&](auto value) {
                // The generic lambda takes its parameter by value, so its type is exactly one of
                // the variant's alternatives. Text is wrapped in a string first, while numbers go
                // directly to the matching overload.
                if constexpr (std::is_same_v<decltype(value), const char*>)
                    formatter.arg(MStringT<60>(value));
                else
                    formatter.arg(value);
            },
            argument);
    }
    MStringT<60> result;
    result = formatter;
    return result.GetSTDString();
}

// One table row. The C++ type of each argument matters as well as its value, since it selects the
// overload: 255LL and 255ULL take different paths.
struct Case
{
    const char* Template;
    std::vector<Argument> Arguments;
    const char* Expected;
};
} // namespace

TEST(MStringFormatterTest, Table)
{
    // A blank or a zero sets the fill, and only the digits after it form the width: "{0:02}" pads
    // 5 to 05, while "{0:5}" pads nothing. The sign is not part of the width, so 42 with "+05"
    // gives +00042, and zero never gets a plus. If an index occurs twice, only its last place is
    // filled, hence "-x". Placeholders without an argument stay empty. Doubles have four decimals
    // unless the template says otherwise. Doubled opening braces give one, and a single closing
    // brace outside a placeholder is dropped.
    const Case cases[] = {
        // order of arguments
        {"{0} of {1}", {3LL, 7LL}, "3 of 7"},
        {"{1} {0}", {"a", "b"}, "b a"},
        {"{0}{1}", {"ab", "cd"}, "abcd"},
        {"{1}{0}", {"ab", "cd"}, "cdab"},
        {"{2}{1}{0}", {"a", "b", "c"}, "cba"},
        {"{0}-{0}", {"x"}, "-x"},
        {"{0} and {1}", {"a"}, "a and "},
        {"no placeholders", {}, "no placeholders"},
        {"{0}", {}, ""},
        // integer width, fill, sign, hexadecimal
        {"{0:02}:{1:02}:{2:02}", {5LL, 7LL, 30LL}, "05:07:30"},
        {"{0:04}-{1:02}-{2:02}", {2024LL, 3LL, 9LL}, "2024-03-09"},
        {"{0:x}", {255LL}, "FF"},
        {"{0:x04}", {255LL}, "00FF"},
        {"{0:+}", {5LL}, "+5"},
        {"{0:+}", {0LL}, "0"},
        {"{0:+}", {-5LL}, "-5"},
        {"{0:+05}", {42LL}, "+00042"},
        {"{0:05}", {-42LL}, "-00042"},
        {"{0: 4}", {7LL}, "   7"},
        {"{0:5}", {7LL}, "7"},
        {"{0:10}", {7LL}, "7"}, // '1' skipped, '0' sets zero fill with an empty width
        {"{0:03}", {12345LL}, "12345"},
        {"{0}", {-9223372036854775807LL - 1}, "-9223372036854775808"},
        {"{0}", {18446744073709551615ULL}, "18446744073709551615"},
        {"{0:+x}", {0ULL}, "0"},
        {"{0:+x}", {255ULL}, "+FF"},
        // floating point
        {"{0}", {1.5}, "1.5000"},
        {"{0.2}", {3.14159}, "3.14"},
        {"{0.0}", {2.5}, "2"},
        {"{0.0}", {3.5}, "4"},
        {"{0.0}", {-2.5}, "-2"},
        {"{0:+.1}", {0.5}, "+0.5"},
        {"{0:+.1}", {0.0}, "0.0"},
        {"{0.12}", {0.1}, "0.1"},
        {"{0.12}", {1e20}, "1e+20"},
        {"{0.4}", {0.0000004}, "0.0000"},
        {"{0.2:x04}", {1234.5678}, "1234.57"}, // width, fill and hexadecimal do not apply
        // beyond the 32-bit range, 0 decimals keep the whole rounded value
        {"{0.0}", {3000000000.0}, "3000000000"},
        {"{0.0}", {-3000000000.5}, "-3000000000"},
        {"{0.0}", {9007199254740993.0}, "9007199254740992"},
        // strings ignore the options
        {"[{0:+x08.3}]", {"abc"}, "[abc]"},
        // braces
        {"{{0}}", {}, "{0}"},
        {"a}b", {}, "ab"},
        {"{{{0}}}", {"v"}, "{v}"},
        {"end}", {}, "end"},
        // indices outside 0..31 and surplus arguments receive nothing
        {"{40}x{0}", {"a", "b"}, "xa"},
        {"{0}", {"a", "b", 1LL, 2.0}, "a"},
    };
    for (const Case& c : cases)
    {
        // Names the template in a failure message, since all rows share the same check.
        SCOPED_TRACE(c.Template);
        EXPECT_EQ(Format(c.Template, c.Arguments), c.Expected);
    }
}

TEST(MStringFormatterTest, TemplateEndingInsidePlaceholderThrows)
{
    // Each template stops at a different stage: in the index, right after the brace, after the
    // fill, after the decimal point and within the width.
    for (const char* templateText : {"{0", "{", "x{1:0", "{0.", "{0: 1"})
    {
        SCOPED_TRACE(templateText);
        try
        {
            // The constructor itself must throw, before an argument is supplied.
            MStringFormatter formatter(MStringT<60>::FromStaticText(templateText));
            ADD_FAILURE() << "no exception";
        }
        catch (MException& e)
        {
            EXPECT_EQ(e.GetMessage().GetSTDString(), "Formatting string ends in an argument specification.");
            EXPECT_EQ(e.GetCode(), 0);
            EXPECT_TRUE(e.GetTitle().IsEmpty());
        }
    }
}

TEST(MStringFormatterTest, ParsedRecords)
{
    // Position counts the literal characters before the placeholder: 1 after "a" and 2 after "ab".
    // Placeholders 0 and 31 share position 2, so Order tells which comes first. The options may
    // come in any sequence, as the plus after the decimals shows, and a minus makes the width
    // negative.
    MStringFormatter formatter("a{1:x 3.2+}b{0}{31:0-5}");
    EXPECT_EQ(formatter.GetCount(), 32);
    const auto& first = formatter.GetRecord(1);
    EXPECT_EQ(first.Position, 1);
    EXPECT_EQ(first.Flags, MStringFormatter::FlagHexadecimal | MStringFormatter::FlagPlus);
    EXPECT_EQ(first.Width, 3);
    EXPECT_EQ(first.Fill, ' ');
    EXPECT_EQ(first.Decimals, 2);
    EXPECT_EQ(formatter.GetRecord(0).Position, 2);
    EXPECT_EQ(formatter.GetRecord(0).Order, 0);
    EXPECT_EQ(formatter.GetRecord(31).Position, 2);
    EXPECT_EQ(formatter.GetRecord(31).Order, 1);
    EXPECT_EQ(formatter.GetRecord(31).Width, -5);
    EXPECT_EQ(formatter.GetRecord(31).Fill, '0');
    // An index that the template does not use is marked by position -1 and keeps the default of
    // four decimals.
    EXPECT_EQ(formatter.GetRecord(5).Position, -1);
    EXPECT_EQ(formatter.GetRecord(5).Decimals, 4);
    // Without arguments the result is just the literal text, with nothing left of the
    // placeholders.
    EXPECT_EQ(formatter.GetResult().GetSTDString(), "ab");
}

TEST(MStringFormatterTest, AllThirtyTwoPlaceholders)
{
    // Indices written in reverse: the k-th argument must land at place 31 - k.
    std::string templateText;
    for (int i = 31; i >= 0; --i)
        templateText += "{" + std::to_string(i) + "},";
    MStringFormatter formatter{MStringT<60>(templateText.c_str())};
    EXPECT_EQ(formatter.GetCount(), 32);
    // Arguments arrive in index order but belong in the text from back to front: 0 goes last and
    // 31 first. An insertion must therefore not disturb the places still to be filled.
    for (int i = 0; i < 32; ++i)
        formatter.arg(i);
    formatter.arg(99); // a 33rd argument has no place
    std::string expected;
    for (int i = 31; i >= 0; --i)
        expected += std::to_string(i) + ",";
    EXPECT_EQ(MStringT<60>(formatter).GetSTDString(), expected);
}

TEST(MStringFormatterTest, LongLiteralTextIsFlushedInBatches)
{
    // 600 literal characters: the builder flushes at 255, 510 and at the end.
    std::string literal;
    for (int i = 0; i < 600; ++i)
        literal += static_cast<char>('a' + i % 26);
    const std::string templateText = literal + "{0}";
    MStringT<60> result;
    // The formatter is a temporary that lives until the end of this statement, so the chain has to
    // be turned into a string here.
    result = MStringT<60>::Format(MStringT<60>(templateText.c_str())).arg(MStringT<60>("!"));
    EXPECT_EQ(result.GetSTDString(), literal + "!");
    EXPECT_EQ(result.GetLength(), 601);
}

TEST(MStringFormatterTest, SixteenBitTemplateAndArguments)
{
    const MStringT<60> templateText(u"é {0} ü {1}");
    MStringT<24> key(u"clé");
    MStringT<60> result;
    result = MStringT<60>::Format(templateText).arg(key).argchar(u'ß');
    // GetSTDString returns UTF-8, so this check needs the compiler to read the source and encode
    // plain literals as UTF-8.
    EXPECT_EQ(result.GetSTDString(), "é clé ü ß");
}

TEST(MStringFormatterTest, ArgcharOfZeroInsertsBlank)
{
    MStringT<60> result;
    // A zero character would end the text early, so a blank takes its place and the text after it
    // survives.
    result = MStringT<60>::Format("[{0}{1}]").argchar(0).argchar('z');
    EXPECT_EQ(result.GetSTDString(), "[ z]");
}

TEST(MStringFormatterTest, CopyKeepsRecordsAndResult)
{
    MStringFormatter original = MStringT<60>::Format("{0}/{1}");
    original.arg(1);
    // The copy is made halfway through and must also take over which index comes next, so its
    // first argument goes to {1}. From then on the two results are independent.
    MStringFormatter copy(original);
    copy.arg(2);
    original.arg(3);
    EXPECT_EQ(copy.GetResult().GetSTDString(), "1/2");
    EXPECT_EQ(original.GetResult().GetSTDString(), "1/3");
}

TEST(MStringFormatterTest, BuilderFlushStopsAtZeroCharacter)
{
    MStringT<60> target("x");
    // The builder collects characters and appends them to target on Flush, so target must outlive
    // it.
    MStringBuilder builder(target);
    builder.Add('a');
    builder.Add(0);
    builder.Add('b');
    // The zero ends the batch, so 'b' is lost, yet the count still returns to 0. A batch that
    // starts with a zero, as in the second flush, appends nothing.
    builder.Flush();
    EXPECT_EQ(target.GetSTDString(), "xa");
    EXPECT_EQ(builder.GetCount(), 0);
    builder.Add(0);
    builder.Flush();
    EXPECT_EQ(target.GetSTDString(), "xa");
}

TEST(MStringFormatterTest, ExceptionFromFormatterCarriesText)
{
    try
    {
        // The formatter is a temporary of the throw expression and is gone when the handler runs,
        // so the exception has to carry the finished text.
        throw MException("",
                         MStringT<60>::Format("File \"{0}\" could not be opened. Make sure that it exists.")
                             .arg(MStringT<60>("/tmp/X")),
                         257);
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), "File \"/tmp/X\" could not be opened. Make sure that it exists.");
        EXPECT_EQ(e.GetCode(), 257);
        EXPECT_TRUE(e.GetTitle().IsEmpty());
    }
}
