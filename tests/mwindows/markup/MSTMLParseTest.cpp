/*
 * Loads markup and compares the resulting item tree, written out as indented text by Dump, with
 * the expected tree. Two tables of cases cover the grammar: styles, words and paragraphs in one,
 * objects, rows and bullets in the other. The tests after them look at what a dump does not show,
 * such as the stacks a parse leaves behind, the limits on nesting and replayed tag sets, errors
 * halfway, registered pictures and copies. The stacks can be inspected after Load because tags
 * that were never ended keep their entries.
 */
#include "mwindows/markup/MSTML.h"

#include "MarkupTestSupport.h"
#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

//==============================================================================
// Parsing: the item tree that markup builds. The tokenizer turns every run of white space,
// the end of the text included, into one blank, so texts that end the markup end in a blank.
//==============================================================================

using MarkupTest::Dump;
using MarkupTest::Load;

namespace
{
struct DumpCase
{
    const char* Name;
    const char* Markup;
    // Dump's text: one line per item or word, two blanks deeper per level. Font, alpha, flags and
    // inversion of a word or paragraph appear only where they differ from the default.
    const char* Expected;
};

// Takes a range, so tables of different lengths can share it. A failing case does not stop the
// others; the trace gives its name and the message its markup.
void ExpectDumps(const DumpCase* begin, const DumpCase* end)
{
    for (const DumpCase* c = begin; c != end; ++c)
    {
        SCOPED_TRACE(c->Name);
        EXPECT_EQ(Dump(*Load(c->Markup)), c->Expected) << c->Markup;
    }
}
}

// A self-closing tag runs as a start tag and then as an end tag, which is why <spacer/> adds two
// blanks. The end tag of a tag set replays the definition as end tags, so </em> takes back both b
// and cred. Sets of one name add up instead of replacing each other.
TEST(MSTMLParseTest, StylesParagraphsAndWords)
{
    // A change of style starts a new word, except that a word still empty is restyled, so
    // <ci><b>inv makes one word and not two. b and i share one font stack, and an end tag removes
    // the top entry whichever tag put it there: in <b>y</i>z the </i> ends the bold. alpha reads
    // decimal and keeps 8 bits, so -1 gives 255; fillalpha reads hex, so 50 gives 80.
    const DumpCase cases[] = {
        {"a bold word, then plain text: the blank after the end tag starts the second word",
         "<b>bold</b> plain",
         "p\n"
         "  word \"bold\" font=1\n"
         "  word \" plain \"\n"},
        {"blanks at the start of a paragraph are dropped", "   lead",
         "p\n"
         "  word \"lead \"\n"},
        {"text, p, text: two paragraphs", "one<p>two",
         "p\n"
         "  word \"one\"\n"
         "p\n"
         "  word \"two \"\n"},
        {"text, two p tags, text: three paragraphs, the middle one empty", "one<p><p>two",
         "p\n"
         "  word \"one\"\n"
         "p\n"
         "  word \"\"\n"
         "p\n"
         "  word \"two \"\n"},
        {"text after the end of center starts a new paragraph that is still centred", "<center>a</center>b",
         "p flags=1\n"
         "  word \"a\"\n"
         "p flags=1\n"
         "  word \"b \"\n"},
        {"left after a centred part aligns left again", "<center>a</center><left>b",
         "p flags=1\n"
         "  word \"a\"\n"
         "p\n"
         "  word \"b \"\n"},
        {"a header after text: empty paragraph, title in large1, empty paragraph, text in the previous font",
         "<i>text<header1>Title</header1>more",
         "p\n"
         "  word \"text\" font=2\n"
         "p\n"
         "  word \"\" font=2\n"
         "p\n"
         "  word \"Title\" font=4\n"
         "  word \"\" font=2\n"
         "p\n"
         "  word \"\" font=2\n"
         "p\n"
         "  word \"more \" font=2\n"},
        {"a custom colour, and back to the colour before after its end", "<c color=ff0000>red</c> back",
         "p\n"
         "  word \"red\" color=0 custom=FF0000FF\n"
         "  word \" back \"\n"},
        {"c without a color attribute pushes nothing, but its end still starts a new word", "<c>x</c>y",
         "p\n"
         "  word \"x\"\n"
         "  word \"y \"\n"},
        {"cd inside cred: red again after cd ends", "<cred>r<cd>d</cd>r2</cred>",
         "p\n"
         "  word \"r\" color=2\n"
         "  word \"d\" color=0\n"
         "  word \"r2\" color=2\n"
         "  word \" \"\n"},
        {"alpha without an end tag dims all that follows; alpha without value pushes 255",
         "<alpha value=100>dim<alpha>full</alpha>dim<p>still",
         "p\n"
         "  word \"dim\" alpha=100\n"
         "  word \"full\"\n"
         "  word \"dim\" alpha=100\n"
         "p\n"
         "  word \"still \" alpha=100\n"},
        {"alpha keeps the low 8 bits of its value", "<alpha value=-1>a",
         "p\n"
         "  word \"a \"\n"},
        {"ci marks the words inverted; several style tags restyle one empty word", "a<ci><b>inv</b></ci>",
         "p\n"
         "  word \"a\"\n"
         "  word \"inv\" font=1 inverted\n"
         "  word \" \"\n"},
        {"end tags never remove the first entry of a stack", "</b></b>x<b>y</i>z",
         "p\n"
         "  word \"x\"\n"
         "  word \"y\" font=1\n"
         "  word \"z \"\n"},
        {"a tag set named after a word makes text bold and red, and its end tag neither",
         "<tagset name=em><b><cred></tagset><em>word</em> plain",
         "p\n"
         "  word \"word\" font=1 color=2\n"
         "  word \" plain \"\n"},
        {"tag sets of one name replay in definition order; names ignore case",
         "<tagset name=Mark><b></tagset><tagset name=MARK><cgreen></tagset><mark>x</mark>y",
         "p\n"
         "  word \"x\" font=1 color=3\n"
         "  word \"y \"\n"},
        {"a tag set may use another tag set", "<tagset name=a><i></tagset><tagset name=q><a><cblue></tagset><q>x</q>y",
         "p\n"
         "  word \"x\" font=2 color=4\n"
         "  word \"y \"\n"},
        {"text inside a tag set definition is processed as usual", "<tagset name=a>shown<i></tagset><a>x",
         "p\n"
         "  word \"shown\"\n"
         "  word \"x \" font=2\n"},
        {"unknown tags do nothing", "a<unknown x=1>b</unknown>c",
         "p\n"
         "  word \"abc \"\n"},
        {"spacer at the start adds nothing", "<spacer>a",
         "p\n"
         "  word \"a \"\n"},
        {"spacer after text adds one blank", "a<spacer>b",
         "p\n"
         "  word \"a b \"\n"},
        {"a self-closing spacer adds two blanks", "a<spacer/>b",
         "p\n"
         "  word \"a  b \"\n"},
        {"paragraph attributes: singleline and the generic attributes", "<p singleline=1 fill=102030 fillalpha=50 invert=1>x",
         "p flags=16 invert fillalpha=80 fill=102030FF\n"
         "  word \"x \"\n"},
        {"the last of an attribute given twice wins", "<p fillalpha=10 fillalpha=-1 singleline=1 singleline=0>x",
         "p fillalpha=255\n"
         "  word \"x \"\n"},
        {"escapes in text are converted", "a &lt;b&gt; &amp; &bogus;",
         "p\n"
         "  word \"a <b> & &bogus; \"\n"},
    };
    ExpectDumps(std::begin(cases), std::end(cases));
}

// An image becomes a word of its paragraph; lines, rectangles, indicators and rows are items
// beside the paragraphs. An hline closes the paragraph and a rectangle does not, so text after a
// rectangle goes on in the paragraph above it. While a row is open but none of its cells is, there
// is no current container, and text, images and lines are dropped.
TEST(MSTMLParseTest, ObjectsRowsAndBullets)
{
    // Some values worked out: id=AB is 65 + 66 x 256 = 16961, the first character lowest;
    // alpha=300 keeps 300 - 256 = 44; height=4294967296 is held at 10000, where cutting it to 32
    // bits would give 0. Bullet size 1 selects icon 89, no size 90, and size 7 icon 91. A bullet
    // that is not ended takes the next one into its text cell, as three goes into the cell of two.
    const DumpCase cases[] = {
        {"an image is an inline word followed by an empty word", "a<img icon=save width=50% height=MaxStdIconSizeX>b",
         "p\n"
         "  word \"a\"\n"
         "  word \" \"\n"
         "    img source=1 value=36 w=50% h=metric18 align=0,1\n"
         "  word \"b \"\n"},
        {"image sources: id packs four characters, number, bitmap; unknown names give 0",
         "<img id=AB><img number=-7 align=right valign=bottom><img bitmap=question><img icon=nosuch align=nosuch>",
         "p\n"
         "  word \" \"\n"
         "    img source=0 value=16961 w=0 h=0 align=0,1\n"
         "  word \" \"\n"
         "    img source=0 value=-7 w=0 h=0 align=2,2\n"
         "  word \" \"\n"
         "    img source=2 value=3 w=0 h=0 align=0,1\n"
         "  word \" \"\n"
         "    img source=1 value=0 w=0 h=0 align=1,1\n"
         "  word \" \"\n"},
        {"a rectangle between two texts leaves both in the paragraph above it", "a<rectangle bordercolor=00FF00>b",
         "p\n"
         "  word \"ab \"\n"
         "rectangle color=FF0000FF border=00FF00FF w=0 h=0 align=0,1\n"},
        {"an hline closes the paragraph: the text after it starts a new one below",
         "a<hline size=2 color=red alpha=300 hspace=1 vspace=-3>b",
         "p\n"
         "  word \"a\"\n"
         "hline size=2 color=2 alpha=44 space=1,-3 w=100% h=0 align=0,1\n"
         "p\n"
         "  word \"b \"\n"},
        {"an hline with an unknown colour takes the shape colour; the final blank opens a paragraph below it",
         "<hline color=nosuch width=40>",
         "hline size=1 color=1 alpha=200 space=6,6 w=40 h=0 align=0,1\n"
         "p\n"
         "  word \"\"\n"},
        {"an indicator reads numbers with a comma as decimal point",
         "<indicator value=0,75 min=-1 max=1e1 middle=x color=00ff0080>",
         "indicator color=00FF0080 border=000000FF value=0.75 min=-1 max=10 middle=0 w=0 h=0 align=0,1\n"
         "p\n"
         "  word \"\"\n"},
        {"a row and its cells with their attributes",
         "<tr height=100% padding=-2 border=1 borderalpha=40 cellspaces=4><td width=24 valign=bottom autosize=257>"
         "a</td><td width=MaxStdIconSizeX valign=nosuch invert=1 fillalpha=ff>b</td></tr>",
         "tr height=100% padding=-2 border=1 borderalpha=64 cellspaces=4\n"
         "  td width=24 padding=2 border=0 borderalpha=255 valign=2 autosize\n"
         "    p\n"
         "      word \"a\"\n"
         "  td width=metric18 padding=2 border=0 borderalpha=255 valign=1 invert fillalpha=255\n"
         "    p\n"
         "      word \"b\"\n"
         "p\n"
         "  word \"\"\n"},
        {"lengths are held within 10000 either way where they are read",
         "<tr padding=70000 border=-40000 cellspaces=-99999><td width=999999999999 padding=-10001 border=12345>a</td>"
         "</tr><hline size=99999 hspace=-99999 vspace=10000 height=4294967296>",
         "tr height=0 padding=10000 border=-10000 borderalpha=255 cellspaces=-10000\n"
         "  td width=10000 padding=-10000 border=10000 borderalpha=255 valign=0\n"
         "    p\n"
         "      word \"a\"\n"
         "hline size=10000 color=1 alpha=200 space=-10000,10000 w=100% h=10000 align=0,1\n"
         "p\n"
         "  word \"\"\n"},
        {"an img directly after tr (no cell yet) creates nothing; text there is dropped", "<tr><img icon=save>x<td>y",
         "tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "    p\n"
         "      word \"y \"\n"},
        {"after a cell ends nothing goes anywhere until the next cell", "<tr><td>a</td>lost<hline><td>b</td></tr>c",
         "tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "    p\n"
         "      word \"a\"\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "    p\n"
         "      word \"b\"\n"
         "p\n"
         "  word \"c \"\n"},
        {"a nested row goes into the cell; ending it returns to the enclosing cell",
         "<tr><td>a<tr><td>b</td></tr>c</td></tr>",
         "tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "    p\n"
         "      word \"a\"\n"
         "    tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
         "      td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "        p\n"
         "          word \"b\"\n"
         "    p\n"
         "      word \"c\"\n"
         "p\n"
         "  word \"\"\n"},
        {"td and tr end tags without an open row are ignored", "<td>a</td></tr>b",
         "p\n"
         "  word \"ab \"\n"},
        {"a bullet's end without an open row still closes the paragraph", "a</li>b",
         "p\n"
         "  word \"a\"\n"
         "p\n"
         "  word \"b \"\n"},
        {"a bullet: an autosized icon cell and the text cell; the end returns to the document",
         "<li size=1>item</li>after<li>two<li size=7>three",
         "tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=1 autosize\n"
         "    img source=1 value=89 w=0 h=0 align=0,1\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "    p\n"
         "      word \"item\"\n"
         "p\n"
         "  word \"after\"\n"
         "tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=1 autosize\n"
         "    img source=1 value=90 w=0 h=0 align=0,1\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "    p\n"
         "      word \"two\"\n"
         "    tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
         "      td width=0% padding=2 border=0 borderalpha=255 valign=1 autosize\n"
         "        img source=1 value=91 w=0 h=0 align=0,1\n"
         "      td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "        p\n"
         "          word \"three \"\n"},
        {"ending a bullet with no row open makes the document current", "<tr><td>a</td></li>b",
         "tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
         "  td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
         "    p\n"
         "      word \"a\"\n"
         "p\n"
         "  word \"b \"\n"},
        {"an object's end tag replays the tag sets of its name as an end", "<tagset name=img><b></tagset><b>a<img/>x",
         "p\n"
         "  word \"a\" font=1\n"
         "  word \" \" font=1\n"
         "    img source=0 value=0 w=0 h=0 align=0,1\n"
         "  word \"x \"\n"},
    };
    ExpectDumps(std::begin(cases), std::end(cases));
}

// An ignored tr or li is not put on the row stack either. The single </tr> therefore closes the
// one row there is, and y lands in the document.
TEST(MSTMLParseTest, RowsWhereNoContainerIsCurrentAreIgnored)
{
    // Between a tr and its first td there is nowhere to put a row.
    EXPECT_EQ(Dump(*Load("<tr><tr><li><td>x</td></tr>y")),
              "tr height=0 padding=0 border=0 borderalpha=255 cellspaces=0\n"
              "  td width=0% padding=2 border=0 borderalpha=255 valign=0\n"
              "    p\n"
              "      word \"x\"\n"
              "p\n"
              "  word \"y \"\n");
}

// Of twelve tr and td pairs the first eight nest. The last four tr are ignored while their td
// still open cells, so the eighth row has 1 + 4 = 5.
TEST(MSTMLParseTest, RowsNestOnlyEightDeep)
{
    std::string markup;
    for (int i = 0; i < 12; ++i)
        markup += "<tr><td>";
    markup += "deep";
    auto document = Load(markup);
    // The markup ends no row, so the stack still holds every row that was accepted.
    EXPECT_EQ(document->RowStack.size(), 8u);
    // The ninth and later rows are ignored: their cells are added to the eighth row.
    const MSTMLTableRow* deepest = nullptr;
    // Walks down through the first item of each container and the last cell of each row, until the
    // first item is not a row but the paragraph with the text.
    const MSTMLContainer* container = document.get();
    int depth = 0;
    while (container->Items.Count > 0)
    {
        const auto* row = dynamic_cast<const MSTMLTableRow*>(container->Items[0]);
        if (row == nullptr)
            break;
        deepest = row;
        ++depth;
        // Text goes into the cell opened last. Rows one to seven have a single cell; in the eighth
        // this is the fifth.
        container = row->Cells[row->Cells.Count - 1];
    }
    EXPECT_EQ(depth, 8);
    // Ends the test on failure, since the next check reads through the pointer.
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->Cells.Count, 5);
    EXPECT_EQ(Dump(*container), "p\n  word \"deep \"\n");
}

// Without the limit the set would call itself until the program's stack ran out. The x met at the
// limit does nothing; as the sixteen replays return, each adds its b above the one entry that is
// always there. The pushes all restyle the same empty word, so z is a single word.
TEST(MSTMLParseTest, SelfReplayingTagSetStopsAtDepthSixteen)
{
    // x replays itself before its own b: sixteen nested replays each push one b.
    auto document = Load("<tagset name=x><x><b></tagset><x>z");
    EXPECT_EQ(document->FontStack.size(), 1u + 16u);
    EXPECT_EQ(Dump(*document), "p\n  word \"z \" font=1\n");
}

TEST(MSTMLParseTest, ExponentialTagSetsAreBoundedInWork)
{
    // Each level replays the one below twice: 2^15 b tags at the bottom, ten sets per level
    // would be 10^15. The replayed tags are counted and stop at the bound.
    std::string markup = "<tagset name=t0><b><hline></tagset>";
    // The depth limit does not help here, because t15 down to t0 nest just sixteen deep. With ten
    // copies on each of fifteen levels, only a count of all replays keeps the work finite in
    // practice.
    for (int level = 1; level < 16; ++level)
    {
        markup += "<tagset name=t" + std::to_string(level) + ">";
        for (int copy = 0; copy < 10; ++copy)
            markup += "<t" + std::to_string(level - 1) + ">";
        markup += "</tagset>";
    }
    markup += "<t15>";
    // A steady clock does not jump when the system time is set, so the measured span is real
    // elapsed time.
    const auto start = std::chrono::steady_clock::now();
    auto document = Load(markup);
    // A generous bound that only an unbounded replay could exceed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // A replayed tag adds at most one font entry, so the bound on replays bounds the stack as
    // well; the 1 is the entry present from the start.
    EXPECT_LE(document->FontStack.size(), 1u + MSTML::MaxReplays);
    EXPECT_LE(document->Items.Count, MSTML::MaxReplays);
    // The lower limit shows that a good part of the replays took place and that the set was not
    // simply refused.
    EXPECT_GT(document->Items.Count, 1000);
}

// Unbounded, each of the 20000 uses would replay 20000 sets, 4 x 10^8 in all. Counting tags alone
// would miss them, as none of the sets holds a tag.
TEST(MSTMLParseTest, ManyTagSetsOfOneNameAreBoundedInWork)
{
    // Every set replayed counts, even an empty one; unknown names cost a lookup.
    std::string markup;
    for (int i = 0; i < 20000; ++i)
        markup += "<tagset name=x></tagset>";
    for (int i = 0; i < 20000; ++i)
        markup += "<x><unknown>";
    markup += "end";
    const auto start = std::chrono::steady_clock::now();
    auto document = Load(markup);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Reaching the bound stops the replaying, not the parsing: the text that follows is still
    // read.
    EXPECT_EQ(Dump(*document), "p\n  word \"end \"\n");
}

// The second Load begins with a single font entry and a new replay count. It also drops the tag
// sets of the first; otherwise x would be defined twice and every use would replay both
// definitions.
TEST(MSTMLParseTest, ReplayBoundsRestartWithEveryLoad)
{
    MSTML document;
    const char* markup = "<tagset name=x><x><b></tagset><x>";
    document.Load(markup);
    document.Load(markup);
    EXPECT_EQ(document.FontStack.size(), 1u + 16u);
    EXPECT_TRUE(document.TagSets.size() == 1);
}

// Flag 16 is the one that singleline=1 sets on a paragraph; loading the document as a single line
// gives it to both paragraphs. The remaining 2 is the right alignment, which carries over past the
// p tag: 16 + 2 = 18.
TEST(MSTMLParseTest, SingleLineDocumentsMakeSingleLineParagraphs)
{
    EXPECT_EQ(Dump(*Load("<right>a<p>b", true)),
              "p flags=18\n"
              "  word \"a\"\n"
              "p flags=18\n"
              "  word \"b \"\n");
}

// A < followed by a blank cannot begin a tag, and the tokenizer throws. The document is declared
// here and loaded in place, because it has to outlive the exception for its items to be examined.
// The text up to the < is already in the tree by then.
TEST(MSTMLParseTest, SyntaxErrorsOfTheTokenizerKeepWhatCameBefore)
{
    MSTML document;
    EXPECT_THROW(document.Load("<b>kept</b> and a < b"), MException);
    EXPECT_EQ(Dump(document), "p\n  word \"kept\" font=1\n  word \" and a \"\n");
}

TEST(MSTMLParseTest, AddImageHashesIdsAndRefusesWhenFull)
{
    MSTML document;
    MBitmap bitmap;
    // Ids 1 and 0x101 hash to slots 1 and 0 (1 ^ 1); 0x100 also wants slot 1 and steps on to 2.
    ASSERT_TRUE(document.AddImage(1, &bitmap, nullptr));
    ASSERT_TRUE(document.AddImage(0x101, &bitmap, nullptr));
    // A picture with neither bitmap nor mask is accepted as well and takes up a slot.
    ASSERT_TRUE(document.AddImage(0x100, nullptr, nullptr));
    EXPECT_EQ(document.Images[1].Id, 1);
    EXPECT_EQ(document.Images[0].Id, 0x101);
    EXPECT_EQ(document.Images[2].Id, 0x100);
    EXPECT_EQ(document.FindImage(0x100), &document.Images[2]);
    // The refusal depends on the id alone; the entry registered first stays as it is.
    EXPECT_FALSE(document.AddImage(1, nullptr, nullptr)) << "an id is registered once";
    EXPECT_FALSE(document.AddImage(-1, nullptr, nullptr)) << "-1 marks free slots";
    // Three slots are taken already, and the ids 1000 to 1060 are 61 more, which fills all 64.
    for (int id = 1000; id < 1061; ++id)
        ASSERT_TRUE(document.AddImage(id, &bitmap, nullptr)) << id;
    EXPECT_FALSE(document.AddImage(5000, &bitmap, nullptr)) << "the 65th picture is refused";
    // A full table has no free slot at which a search could end, so looking for an unknown id has
    // to stop after one round.
    EXPECT_EQ(document.FindImage(5000), nullptr);
    EXPECT_NE(document.FindImage(1060), nullptr);
}

TEST(MSTMLParseTest, CopiesCarryItemsPicturesAndSingleLineWithAFreshState)
{
    // Row and cell are not ended, so when the document is copied it still has a tag set, an entry
    // on the row stack and a current container inside the row.
    auto document = Load("<tagset name=x><b></tagset><tr><td><x>a<img icon=save>", true);
    MBitmap bitmap;
    document->AddImage(7, &bitmap, nullptr);
    const MSTML copy(*document);
    EXPECT_EQ(Dump(copy), Dump(*document));
    EXPECT_TRUE(copy.SingleLine);
    // The picture entries are copied, but they point to the same bitmap, which stays the caller's.
    EXPECT_EQ(copy.FindImage(7)->Bitmap, &bitmap);
    EXPECT_TRUE(copy.TagSets.empty());
    EXPECT_TRUE(copy.RowStack.empty());
    // The current container has to be the copy itself. The pointer taken over from the source
    // would lead into the source's items, and whatever was added next would end up there.
    EXPECT_EQ(copy.CurrentContainer, &copy);
    // The copy's objects are its own.
    const auto* cell = static_cast<const MSTMLTableRow*>(copy.Items[0])->Cells[0];
    const auto* original = static_cast<const MSTMLTableRow*>(document->Items[0])->Cells[0];
    // Words[0] is the text a and Words[1] the blank that carries the image, so two image objects
    // are compared here. Sharing one would tie the copy to the life of the original.
    EXPECT_NE(static_cast<const MSTMLParagraph*>(cell->Items[0])->Words[1].Object.get(),
              static_cast<const MSTMLParagraph*>(original->Items[0])->Words[1].Object.get());
    // A duplicate of a document is a plain container.
    const auto duplicate = document->Duplicate();
    EXPECT_EQ(dynamic_cast<const MSTML*>(duplicate.get()), nullptr);
    // The items are all there, nested as before; only the outer type has changed.
    EXPECT_EQ(Dump(*static_cast<const MSTMLContainer*>(duplicate.get())), Dump(*document));
}

// Text that begins with a digit is a number, read up to the first other character: a % right
// behind it makes it a percentage, otherwise it is in units, and the rest is ignored. The other
// texts are taken as metric names regardless of case; -5 is not a known one and gives
// XSpaceInMContent. Empty text means 0 units. Numbers above 10000 are held there, even when they
// have too many digits for any integer type.
TEST(MSTMLParseTest, SizesAreUnitsPercentagesOrMetricNames)
{
    struct Case
    {
        const char* Text;
        int32_t Kind;
        int32_t Value;
        MStyleMetrics::Enum Metric;
    };
    // Each case starts from Kind 2, Value 7 and metric 5: fields a case does not name stay.
    const Case cases[] = {
        {"50%", MSTMLSize::Percent, 50, MStyleMetrics::Enum(5)},
        {"12 and letters", MSTMLSize::Units, 12, MStyleMetrics::Enum(5)},
        {"1%2", MSTMLSize::Percent, 1, MStyleMetrics::Enum(5)},
        {"maxstdiconsizex", MSTMLSize::StyleMetric, 7, MStyleMetrics::MaxStdIconSizeX},
        {"-5", MSTMLSize::StyleMetric, 7, MStyleMetrics::XSpaceInMContent},
        {"", MSTMLSize::Units, 0, MStyleMetrics::Enum(5)},
        {"99999999999999999999", MSTMLSize::Units, 10000, MStyleMetrics::Enum(5)},
        {"10001%", MSTMLSize::Percent, 10000, MStyleMetrics::Enum(5)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Text);
        // Set up anew for each case. Value 7 and metric 5 come from none of the texts, so a field
        // that still holds them was left alone by ParseString.
        MSTMLSize size{MSTMLSize::StyleMetric, 7, MStyleMetrics::Enum(5)};
        size.ParseString(c.Text);
        EXPECT_EQ(size.Kind, c.Kind);
        EXPECT_EQ(size.Value, c.Value);
        EXPECT_EQ(size.Metric, c.Metric);
    }
}
