/*
 * Checks how control help texts become an HTML page with pictures. The string helpers are called
 * directly with tables of input and expected output, while the page tests build a small window in
 * a test GUI, call GenerateDoc and read back the files it wrote below a scratch home folder. Some
 * tests pass their own MDocumentationContext instead, which collects the page text, the window IDs
 * already seen and the screenshot, so that these can be inspected without the files. The switches
 * in MWindows are static and outlive a test, so the page fixture sets them before each test and
 * resets them afterwards.
 */
#include "mwindows/core/MDocumentation.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MBitmap.h"
#include "mwindows/core/MControl.h"

#include "../../common/GoldenImage.h"
#include "../../common/MScratchFolder.h"
#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

//==============================================================================
// The documentation generator: help markup to HTML, picture names and sizes, and the page of a
// five-control window with the pictures cut from its screenshot.
//==============================================================================

namespace
{
namespace fs = std::filesystem;
using namespace MDocumentation;

// Reads in binary mode, so that Latin-1 bytes and line ends compare exactly. A file that cannot be
// opened gives an empty string rather than an error.
std::string ReadDocumentationFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces the content of an existing file. The folder must exist already, as a failed open goes
// unreported.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
}

//==============================================================================
// Help text to HTML

TEST(MDocumentationTest, HelpTagsBecomeHTML)
{
    // Tag names match in any case and come out as lower-case classes. An opening p becomes a line
    // break and a closing one vanishes; l1 and header1 give h3, while l2, l3 and header2 give h2.
    // A tag with a space inside it, or an unknown one, passes through unchanged, because escaping
    // belongs to the building of the page and not to this function.
    const struct
    {
        const char* Help;
        const char* Html;
    } cases[] = {
        {"<name>Volume</name> sets it.", "<span class=\"name\">Volume</span> sets it."},
        {"<NAME>Loud</Name>", "<span class=\"name\">Loud</span>"},
        {"Press <shortcut>F1</shortcut> or <shortcutnop>F2</shortcutnop>.",
         "Press <span class=\"shortcut\">F1</span> or <span class=\"shortcutnop\">F2</span>."},
        {"<control>a</control><value>b</value><range>c</range><reference>d</reference>",
         "<span class=\"control\">a</span><span class=\"value\">b</span><span class=\"range\">c</span>"
         "<span class=\"reference\">d</span>"},
        {"<symbol>s</symbol><example>e</example><module>m</module>",
         "<span class=\"symbol\">s</span><span class=\"example\">e</span><span class=\"module\">m</span>"},
        {"<cred>r</cred><cblue>b</cblue><cgreen>g</cgreen>",
         "<span class=\"cred\">r</span><span class=\"cblue\">b</span><span class=\"cgreen\">g</span>"},
        {"One.<p>Two.</p>", "One.<br />Two."},
        {"only</p>", "only"},
        {"<l1>a</l1><header1>b</header1>", "<h3>a</h3><h3>b</h3>"},
        {"<l2>a</l2><l3>b</l3><header2>c</header2>", "<h2>a</h2><h2>b</h2><h2>c</h2>"},
        {"<name >kept</name x>", "<name >kept</name x>"},
        {"<b>other</b>", "<b>other</b>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessDocumentationString(c.Help), c.Html) << c.Help;
}

// The output consists of spans, line breaks and h2 or h3 headings, none of which is a help tag, so
// a second pass must find nothing to convert.
TEST(MDocumentationTest, ConvertingTwiceEqualsOnceForWellFormedTexts)
{
    for (const char* help : {"<name>A</name> <p>b</p><l1>c</l1><control>d</control>",
                             "<header2>x</header2><cgreen>y</cgreen><p>"})
    {
        const std::string once = ProcessDocumentationString(help);
        EXPECT_EQ(ProcessDocumentationString(once), once) << help;
    }
}

TEST(MDocumentationTest, InlineIconsGiveWayToTheSentence)
{
    // What follows the icon decides the result. Before a capital letter or a digit the icon just
    // disappears, since the sentence starts there; before a small letter, a bracket, another icon
    // or the end of the text it becomes "This". An icon that is never closed swallows the rest of
    // the text, and the match needs only the beginning "img icon", so "iconic" counts too.
    const struct
    {
        const char* Text;
        const char* Result;
    } cases[] = {
        {"Press <img icon=\"x\">", "Press This"},
        {"<img icon=\"x\"> Starts it.", " Starts it."},
        {"<img icon=\"x\">5 times", "5 times"},
        {"<IMG ICON=\"x\">(left)", "This(left)"},
        {"<img icon=\"x\"> button starts", "This button starts"},
        {"<img icon=\"a\"><img icon=\"b\"> runs", "ThisThis runs"},
        {"A <img icon=\"never closed", "A This"},
        {"<img iconic>", "This"},
    };
    for (const auto& c : cases)
    {
        // The function edits its argument in place, so each case works on a copy.
        std::string text = c.Text;
        ReplaceImgWithThis(text);
        EXPECT_EQ(text, c.Result) << c.Text;
    }
}

//==============================================================================
// Names, sizes and folders

TEST(MDocumentationTest, AHeadingTakenFromTheHelpReplacesIconsInAnyCase)
{
    // The help text finds its icons without regard to case, so its heading must too: an icon
    // left there would open an element of the page's own.
    for (const char* icon : {"<img icon=\"x\">", "<iMg icon=\"x\">", "<IMG ICON=\"x\">"})
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("Main", MVector2DT<int>(100, 60));
        MControl& control = MTestGUI::Place(window, "a", {0, 0, 49, 29});
        control.ControlType = MControlType::Button;
        // The icon sits inside the name element because the heading is cut from there, a different
        // path from the paragraph below it.
        control.HelpText = MDocumentation::FromUTF8(std::string("<name>Vo ") + icon + " sets</name> the volume.");
        MDocumentationContext context;
        control.GenerateDoc_(context, MStringT<60>(), 1);
        // The whole page is searched without regard to case, which covers the heading and the
        // paragraph at once.
        EXPECT_EQ(MDocumentation::FindNoCase(context.Page, "<img icon", 0), std::string::npos) << icon << "\n" << context.Page;
    }
}

TEST(MDocumentationTest, ListsBoldAndItalicOfTheHelpStayHTMLAndBalanced)
{
    // List items, bold and italic survive only in their plain form; with an attribute or a closing
    // slash they are escaped like any unknown tag. A new item closes the one before, white space
    // between items keeps them in one list, and other text ends the list. A closing tag with
    // nothing open is dropped. In the crossed case the closing b ends the inner i and the closing
    // i then ends the b, so the nesting stays correct although the names were swapped.
    const struct
    {
        const char* Help;
        const char* Paragraph;
    } cases[] = {
        // A graph editor's help: each layer's features are list items after its heading.
        {"<name>Graph</name> edits.<header1>Layer</header1>Shows.<li>Drag moves.</li><li>Wheel zooms.</li>",
         "<span class=\"name\">Graph</span> edits.<h3>Layer</h3>Shows.<ul><li>Drag moves.</li><li>Wheel zooms.</li></ul>"},
        {"<LI>a <Li>b</lI> c", "<ul><li>a </li><li>b</li></ul> c"},
        {"x</li>y", "xy"},
        {"<li>a</li>\n<li>b</li>", "<ul><li>a</li>\n<li>b</li></ul>"},
        {"<b>bold <i>both</b> italic</i> plain", "<b>bold <i>both</i> italic</b> plain"},
        {"<B>open", "<b>open</b>"},
        {"<li><b>x</li>y", "<ul><li><b>x</b></li></ul>y"},
        {"<li class=\"x\">a</li>", "&lt;li class=&quot;x&quot;&gt;a"},
        {"<u>u</u> <b/> <script>s</script>", "&lt;u&gt;u&lt;/u&gt; &lt;b/&gt; &lt;script&gt;s&lt;/script&gt;"},
    };
    for (const auto& c : cases)
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("Main", MVector2DT<int>(100, 60));
        MControl& control = MTestGUI::Place(window, "a", {0, 0, 49, 29});
        control.ControlType = MControlType::Button;
        control.HelpText = MDocumentation::FromUTF8(c.Help);
        MDocumentationContext context;
        control.GenerateDoc_(context, MStringT<60>(), 0);
        // The paragraph tag in front ties the match to the start of the help paragraph, so the
        // same words in the heading cannot satisfy it.
        EXPECT_NE(context.Page.find(std::string("\n<p>\n") + c.Paragraph), std::string::npos) << c.Help << "\n" << context.Page;
    }

    // A name cut inside bold text closes it within the heading.
    MTestGUI gui;
    MControl& window = gui.MakeWindow("Main", MVector2DT<int>(100, 60));
    MControl& control = MTestGUI::Place(window, "a", {0, 0, 49, 29});
    control.ControlType = MControlType::Button;
    control.HelpText = "<name><b>Loud</name> and bold</b>.";
    MDocumentationContext context;
    control.GenerateDoc_(context, MStringT<60>(), 0);
    EXPECT_NE(context.Page.find("\n<b>Loud</b></h6>"), std::string::npos) << context.Page;
}

TEST(MDocumentationTest, PicturesAreShownAtThreeQuartersToEvenAtMost800)
{
    // Three quarters of the width is rounded with halves going to the even neighbour, then capped:
    // 2 gives 1.5 and so 2, 6 gives 4.5 and so 4, 1066 gives 799.5 and so 800, and 1200 gives 900,
    // which the cap brings to 800.
    const std::vector<std::pair<int, int>> widths = {{1200, 800}, {100, 75}, {2, 2}, {6, 4}, {1066, 800}, {1, 1}, {0, 0}};
    for (const auto& [pixels, shown] : widths)
        EXPECT_EQ(DisplayedWidth(pixels), shown) << pixels;
}

TEST(MDocumentationTest, PageNamesStayOneFolderBelowTheBase)
{
    // Slashes and control characters are removed, not replaced, so "../../x" keeps its four dots
    // but can no longer climb. A result of one dot, two dots or nothing would name no folder of
    // its own and becomes "Documentation". The leading word of the first two cases is dropped in
    // any case and even when repeated.
    const struct
    {
        const char* Name;
        const char* Folder;
    } cases[] = {
        {"  Orvalis Mixer  ", "Mixer"},
        {"orvalis ORVALIS Tuner", "Tuner"},
        {"../../x", "....x"},
        {"a/b", "ab"},
        {"..", "Documentation"},
        {".", "Documentation"},
        {"", "Documentation"},
        {"tab\there\n", "tabhere"},
        {"\xc3\x84rger", "\xc3\x84rger"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafePageName(FromUTF8(c.Name)).GetSTDString(), c.Folder) << c.Name;
    // The limit counts characters: 300 are cut to 100.
    EXPECT_EQ(SafePageName(MStringT<60>(std::string(300, 'x').c_str())).GetLength(), 100);
}

TEST(MDocumentationTest, PictureNamesLoseSlashesAndAreCut)
{
    // The second argument takes away from the room for the name: at 100 a name of 300 characters
    // is cut to 150, and at 260 nothing is left, so the result is empty.
    EXPECT_EQ(PictureName(MStringT<60>("a/b\\c"), 10).GetSTDString(), "abc");
    EXPECT_EQ(PictureName(MStringT<60>(std::string(300, 'n').c_str()), 100).GetLength(), 150);
    EXPECT_EQ(PictureName(MStringT<60>("name"), 260).GetLength(), 0);
    // Characters of two bytes: the name still fits a file name with its number and extension.
    std::string umlauts;
    for (int i = 0; i < 300; ++i)
        umlauts += "\xc3\xa4";
    // Here the limit in bytes applies: 248 bytes are 124 characters of two bytes, and with a
    // number of up to three digits and ".png" the file name comes to 255 bytes, the usual limit of
    // file systems.
    EXPECT_EQ(PictureName(FromUTF8(umlauts), 10).GetSTDString().size(), 248u);
}

TEST(MDocumentationTest, PicturesOfTheSameNameAreNumberedAndTheLastNumberIsReused)
{
    MScratchFolder scratch;
    const std::string folder = scratch.Home("images");
    fs::create_directories(folder);
    const MStringT<60> base(folder.c_str());
    // Asks anew on each call, since the answer depends on which files exist in the folder at that
    // moment.
    const auto free = [&] { return fs::path(FreePictureFile(base, MStringT<60>("name")).GetSTDString()).filename().string(); };
    EXPECT_EQ(free(), "name.png");
    WriteFile(folder + "/name.png", "");
    EXPECT_EQ(free(), "name0.png");
    // Together with the plain name this takes every candidate from name0 to name999.
    for (int number = 0; number < 1000; ++number)
        WriteFile(folder + "/name" + std::to_string(number) + ".png", "");
    EXPECT_EQ(free(), "name999.png") << "when every number is taken, the last one is written again";
}

TEST(MDocumentationTest, TheLatin1PageKeepsOtherCharactersAsReferences)
{
    // The input is UTF-8. U+00C4 fits Latin-1 and becomes the single byte C4, while U+20AC and
    // U+1F3B9 do not fit and become the decimal references 8364 and 127929.
    EXPECT_EQ(EncodeLatin1("\xc3\x84rger \xe2\x82\xac \xf0\x9f\x8e\xb9"), "\xc4rger &#8364; &#127929;");
    // A lead byte without its continuation and a byte that UTF-8 never uses each give one question
    // mark; the space between them is kept.
    EXPECT_EQ(EncodeLatin1("bad \xc3 \xff"), "bad ? ?");
    EXPECT_EQ(EscapeHTML("<a href=\"x\">&</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
}

TEST(MDocumentationTest, WindowIDsAreDocumentedOnceWithoutRegardToCase)
{
    // The result is 0 for an ID seen for the first time and 1 for a known one. The context
    // remembers the IDs between the calls, so their order matters.
    MDocumentationContext context;
    EXPECT_EQ(context.AddWindowID(MStringT<60>("Main")), 0);
    EXPECT_EQ(context.AddWindowID(MStringT<60>("other")), 0);
    EXPECT_EQ(context.AddWindowID(MStringT<60>("MAIN")), 1);
    EXPECT_EQ(context.AddWindowID(MStringT<60>("Other")), 1);
}

//==============================================================================
// The page of a window

/** A control kind that describes itself for the catalogue of control types. */
class DescribedControl : public MControl
{
public:
    using MControl::MControl;

    // The base class goes first, so that it cannot overwrite what is set here. The name holds an
    // angle bracket and the descriptions hold help tags and italics, so the catalogue has to cope
    // with both.
    void GetHelpInfo(MXmlItem& help) override
    {
        MControl::GetHelpInfo(help);
        help.SetAttribute(MStringT<60>(HelpInfoControlName), MVariant(MStringT<60>("Knob <small>")));
        help.SetAttribute(MStringT<60>(HelpInfoControlAttribute), MVariant(MStringT<60>("Turns a <value>value</value>.")));
        for (const char* text : {"<control>Drag</control> changes it.", "<i>Wheel</i> too."})
            help.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(text)));
    }
};

// Builds the window that the page tests share: a panel holding a button and a tiny control, then a
// caption and a skipped control. Tests reach the panel as SubControls[0] and the caption as
// SubControls[1], so the order of creation in SetUp must stay as it is.
class MDocumentationPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MWindows::EnableTestFeatures = false;
        MWindows::EnableDocumentation = 1;
        Window = &Gui.MakeWindow("docs", MVector2DT<int>(200, 120));
        Window->HelpText = "<name>Documented window</name> shows five controls.";
        Window->ControlType = MControlType::Window;
        MControl& panel = MTestGUI::Place(*Window, "panel", MRectT<int>(0, 0, 199, 59));
        panel.ControlType = MControlType::Panel;
        MControl& button = MTestGUI::Place(panel, "button", MRectT<int>(10, 10, 49, 29));
        button.ControlType = MControlType::Button;
        button.HelpText = "<name>Start & stop</name> <img icon=\"go\"> starts <u>it</u>.";
        auto& tiny = *new DescribedControl(panel, "tiny");
        // Automatic sizing is turned off so that the control keeps its 7 x 7 pixels, which
        // SectionsNestTheirHeadingLevels relies on for the small heading.
        tiny.Flags.AutoSize = false;
        tiny.Position = MVector2DT<int>(60, 10);
        tiny.Size = MVector2DT<int>(7, 7);
        tiny.ControlType = MControlType::Button;
        tiny.HelpText = "Tiny <control>knob</control>.";
        MControl& caption = MTestGUI::Place(*Window, "caption", MRectT<int>(0, 60, 99, 89));
        caption.ControlType = MControlType::Static;
        // One caption covers three paths: a letter that Latin-1 has, markup that must be escaped,
        // and the euro sign, which needs a numeric reference.
        caption.CaptionText = MStringT<60>(u"\u00c4rger <script>\"x\"</script> \u20ac");
        caption.HelpText = "Shows the state.";
        MControl& skipped = MTestGUI::Place(*Window, "skipped", MRectT<int>(100, 60, 199, 89));
        // The skipped control has a help text so that its absence from the page is due to the flag
        // and not to having nothing to say.
        skipped.HelpText = "Never documented.";
        skipped.DocFlags.Skipped = true;
        MTestGUI::Show(*Window);
    }

    void TearDown() override
    {
        MWindows::EnableDocumentation = 0;
        MWindows::EnableTestFeatures = false;
    }

    // The folder that receives pages while EnableTestFeatures is false. Each page gets a folder of
    // its own directly below it.
    std::string Base() const { return Scratch.Home("Library/Application Support/Brenmoor/Documentations/HTML"); }

    // Declared before Gui, so the scratch folder is constructed first and destroyed last.
    MScratchFolder Scratch;
    MTestGUI Gui;
    MControl* Window = nullptr;
};

TEST_F(MDocumentationPageTest, ThePageEqualsItsGoldenAndIsLatin1WithEscapedCaptions)
{
    const std::string path = Window->GenerateDoc(0).GetSTDString();
    ASSERT_EQ(fs::path(path).filename(), "index.htm");
    ASSERT_EQ(fs::path(path).parent_path().parent_path(), fs::path(Base())) << path;
    const std::string page = ReadDocumentationFile(path);
    const std::string golden = std::string(KESTOWE_TEST_DATA) + "/documentation/index.htm";
    // With this variable set, the page becomes the new golden file before the comparison, which
    // then compares the page with itself.
    if (std::getenv("KESTOWE_UPDATE_GOLDEN") != nullptr)
        WriteFile(golden, page);
    EXPECT_EQ(page, ReadDocumentationFile(golden));
    EXPECT_NE(page.find("\xc4rger &lt;script&gt;&quot;x&quot;&lt;/script&gt; &#8364;"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<u>"), std::string::npos) << "only the help tags become markup";
    EXPECT_EQ(page.find("Never documented"), std::string::npos);
    EXPECT_EQ(page.find("</html>"), std::string::npos) << "the page ends with its body";
    // Only the owner may enter the base folder; the mask strips the file type from the mode.
    struct stat info;
    ASSERT_EQ(stat(Base().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The pictures cut from the window: the names the page uses, the sizes it states.
    for (const char* name : {"docs", "docs_panel", "docs_panel_button", "docs_panel_tiny", "docs_caption"})
    {
        // A picture is named after the IDs from the window down to the control, joined by
        // underscores: docs, panel and button give docs_panel_button.png.
        const std::string file = fs::path(path).parent_path() / "images" / (std::string(name) + ".png");
        EXPECT_NE(page.find(std::string("src=\"images/") + name + ".png\""), std::string::npos) << name;
        MBitmap picture;
        ASSERT_TRUE(GoldenImage::LoadPng(picture, file)) << file;
        EXPECT_EQ(GoldenImage::Compare(picture, std::string("documentation/") + name), "");
    }
}

TEST_F(MDocumentationPageTest, PicturesPassPngcheckAndHaveTheStatedSizes)
{
    if (std::system("command -v pngcheck >/dev/null && command -v identify >/dev/null") != 0)
        GTEST_SKIP() << "pngcheck or ImageMagick is not installed";
    const fs::path folder = fs::path(Window->GenerateDoc(0).GetSTDString()).parent_path();
    const std::string page = ReadDocumentationFile((folder / "index.htm").string());
    int pictures = 0;
    // Walks through every picture reference on the page. The 12 added below is the length of the
    // searched text, so the name runs from there to the closing quote.
    for (std::size_t at = page.find("src=\"images/"); at != std::string::npos; at = page.find("src=\"images/", at + 1))
    {
        const std::size_t end = page.find('"', at + 12);
        const std::string name = page.substr(at + 12, end - at - 12);
        const std::size_t widthAt = page.find("width=\"", end);
        // The number starts after the 7 characters of the attribute's opening, and stoi stops at
        // the closing quote.
        const int stated = std::stoi(page.substr(widthAt + 7));
        const std::string file = (folder / "images" / name).string();
        EXPECT_EQ(std::system(("pngcheck -q '" + file + "' >/dev/null").c_str()), 0) << name;
        const std::string sizeFile = (folder / "size.txt").string();
        ASSERT_EQ(std::system(("identify -format %w '" + file + "' > '" + sizeFile + "'").c_str()), 0);
        // The page states the displayed width, not the width of the file, so a picture of 100
        // pixels has to be stated as 75.
        EXPECT_EQ(DisplayedWidth(std::stoi(ReadDocumentationFile(sizeFile))), stated) << name;
        ++pictures;
    }
    // Guards against a loop that found no reference and so checked nothing. The five documented
    // controls each have a picture.
    EXPECT_GE(pictures, 5);
}

TEST_F(MDocumentationPageTest, ThePageParsesAsHTMLWithBalancedSections)
{
    if (std::system("command -v xmllint >/dev/null && command -v python3 >/dev/null") != 0)
        GTEST_SKIP() << "xmllint or python3 is not installed";
    Window->SubControls[1]->CaptionText = "<div><script>alert(1)</script>";
    // A help tag inside the name becomes HTML in the heading too.
    Window->HelpText = "<name>Documented <control>window</control></name> shows five controls.";
    // List items and bold text stay elements, balanced even where the help leaves them open.
    Window->SubControls[0]->HelpText = "<name>Panel</name> holds<li>a <b>button</li><li>a box</li> and <i>more";
    const std::string path = Window->GenerateDoc(0).GetSTDString();
    // The end of the first item also closes its bold text, both items share one list, and the
    // italic left open is closed at the end of the paragraph.
    EXPECT_NE(ReadDocumentationFile(path).find("<ul><li>a <b>button</b></li><li>a box</li></ul> and <i>more</i>"), std::string::npos);
    // The path is quoted for the shell because it contains the space of "Application Support".
    EXPECT_EQ(std::system(("xmllint --html --noout '" + path + "'").c_str()), 0);
    EXPECT_EQ(std::system(("python3 " KESTOWE_TEST_DATA "/documentation/check_page.py '" + path + "'").c_str()), 0);
}

TEST_F(MDocumentationPageTest, SwitchesChooseTheFramingTexts)
{
    MWindows::EnableDocumentation = 2;
    const std::string introduction = ReadDocumentationFile(Window->GenerateDoc(0).GetSTDString());
    EXPECT_EQ(introduction.find("Used controls"), std::string::npos);
    // The closing body tag and its newline are 8 characters, so nothing may follow the body.
    EXPECT_EQ(introduction.substr(introduction.size() - 8), "</body>\n");

    MWindows::EnableDocumentation = 0;
    Window->Collapsed.Set(0);
    const std::string plain = ReadDocumentationFile(Window->GenerateDoc(0).GetSTDString());
    EXPECT_NE(plain.find("Used controls"), std::string::npos);
    EXPECT_NE(plain.find("images/docs_panel_button.png"), std::string::npos) << "pictures are still taken";
}

TEST_F(MDocumentationPageTest, ASecondRunReplacesThePageAndItsPictures)
{
    const fs::path folder = fs::path(Window->GenerateDoc(0).GetSTDString()).parent_path();
    // One file is planted among the pictures and one beside the page: a new run clears the images
    // folder but leaves other files in the page folder alone.
    WriteFile((folder / "images" / "stale.png").string(), "old");
    WriteFile((folder / "notes.txt").string(), "kept");
    Window->GenerateDoc(0);
    EXPECT_FALSE(fs::exists(folder / "images" / "stale.png"));
    EXPECT_TRUE(fs::exists(folder / "images" / "docs.png"));
    // A numbered name would mean that the old picture was still there when the new one looked for
    // a free name.
    EXPECT_FALSE(fs::exists(folder / "images" / "docs0.png")) << "a fresh folder numbers nothing";
    EXPECT_EQ(ReadDocumentationFile((folder / "notes.txt").string()), "kept");
}

TEST_F(MDocumentationPageTest, ALinkPlantedAsTheImagesFolderIsRemovedNotFollowed)
{
    const fs::path folder = fs::path(Window->GenerateDoc(0).GetSTDString()).parent_path();
    const fs::path target = Scratch.Home("precious");
    fs::create_directories(target);
    WriteFile((target / "keep.txt").string(), "mine");
    // The real folder has to go first, so that the link can take its name.
    fs::remove_all(folder / "images");
    fs::create_directory_symlink(target, folder / "images");
    Window->GenerateDoc(0);
    EXPECT_FALSE(fs::is_symlink(folder / "images"));
    EXPECT_TRUE(fs::exists(folder / "images" / "docs.png"));
    // The surviving file shows that clearing the images folder did not reach through the link, and
    // the missing picture below shows that writing did not either.
    EXPECT_EQ(ReadDocumentationFile((target / "keep.txt").string()), "mine");
    EXPECT_FALSE(fs::exists(target / "docs.png"));
}

TEST_F(MDocumentationPageTest, ALinkedOrForeignPageFolderIsRefused)
{
    fs::create_directories(Base());
    const fs::path elsewhere = Scratch.Home("elsewhere");
    fs::create_directories(elsewhere);
    // The link takes the place of the window's own page folder. Unlike a linked images folder, it
    // is not replaced: the run throws and leaves the link's target empty.
    fs::create_directory_symlink(elsewhere, fs::path(Base()) / "docs");
    EXPECT_THROW(Window->GenerateDoc(0), MException);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(MDocumentationPageTest, AControlsCaptionNamesItsFolderAndStaysBelowTheBase)
{
    MControl* caption = Window->SubControls[1];
    // SafePageName turns these into "....x", "ab" and "Documentation", each a single folder name.
    for (const char* name : {"../../x", "a/b", ".."})
    {
        caption->CaptionText = name;
        const fs::path path = caption->GenerateDoc(0).GetSTDString();
        EXPECT_EQ(path.parent_path().parent_path(), fs::path(Base())) << name;
    }
    EXPECT_FALSE(fs::exists(Scratch.Home("Library/Application Support/x")));
}

TEST_F(MDocumentationPageTest, TestFeaturesWriteBelowTheHomeFolder)
{
    MWindows::EnableTestFeatures = true;
    // The switch moves the output to another base below the home folder, while the page keeps its
    // folder "docs" and its file name.
    EXPECT_EQ(Window->GenerateDoc(0).GetSTDString(), Scratch.Home("DOCUMENTATION/HTML/docs/index.htm"));
}

TEST_F(MDocumentationPageTest, AWindowThatVanishedEndsTheRun)
{
    Window->SubControls[0]->Flags.Visible = false;
    MDocumentationContext context;
    EXPECT_THROW(Window->SubControls[0]->GenerateDoc(context, MStringT<60>(), 0, 0), MException);
    // The context holds the screenshot by pointer, so a run that fails must not leave one set.
    EXPECT_EQ(context.Screenshot, nullptr);
}

/** A control whose documentation hook documents Target again, as a mistaken hook could. */
class ForwardingControl : public MControl
{
public:
    using MControl::MControl;

    // Counts its calls and re-enters the generator with the same context. With Target set to the
    // control itself, this would come back here again and again unless the generator noticed that
    // the control is still being written.
    bool ForwardGenerateDoc(MDocumentationContext& context) override
    {
        ++Calls;
        Target->GenerateDoc(context, MStringT<60>("#"), 1, 0);
        return true;
    }

    MControl* Target = nullptr;
    int Calls = 0;
};

TEST_F(MDocumentationPageTest, AControlAskedForAgainWhileItIsDocumentedEndsTheRunWithAMessage)
{
    auto& forwarding = *new ForwardingControl(*Window->SubControls[0], "loop");
    forwarding.Flags.AutoSize = false;
    forwarding.Position = MVector2DT<int>(120, 10);
    forwarding.Size = MVector2DT<int>(20, 20);
    forwarding.HelpText = "<name>Loop</name> documents itself.";
    MTestGUI::Show(*Window);
    // Covers a control that asks for itself and one that asks for the window around it. The cast
    // gives both list elements the same type, as the loop needs.
    for (MControl* target : {static_cast<MControl*>(&forwarding), Window})
    {
        SCOPED_TRACE(target->ID.GetSTDString());
        forwarding.Target = target;
        forwarding.Calls = 0;
        try
        {
            Window->GenerateDoc(0);
            ADD_FAILURE() << "the run ended without a message";
        }
        catch (MException& exception)
        {
            EXPECT_EQ(exception.GetMessage().GetSTDString(),
                      "The documentation of \"" + target->GetCompoundID(56).GetSTDString() +
                          "\" was asked for again while it was being written.");
        }
        // One call means that the run stopped at the first repeated request. It also shows that
        // the failed first run left nothing behind that would end the second before it reaches the
        // hook.
        EXPECT_EQ(forwarding.Calls, 1);
    }
}

TEST_F(MDocumentationPageTest, AControlWithoutSizeIsPassedOverAndHasNoPicture)
{
    // The edges of a rectangle are inclusive, so from 120 to 119 the width is 119 - 120 + 1 = 0,
    // while the height is 20.
    MControl& flat = MTestGUI::Place(*Window->SubControls[0], "flat", {120, 10, 119, 29});
    flat.ControlType = MControlType::Button;
    flat.HelpText = "<name>Flat</name> has no width.";
    MTestGUI::Show(*Window);
    const std::string page = ReadDocumentationFile(Window->GenerateDoc(0).GetSTDString());
    EXPECT_EQ(page.find("Flat"), std::string::npos);
    EXPECT_NE(page.find("</body>"), std::string::npos);

    // Its picture, asked for directly, is none rather than an error that ends the run.
    MDocumentationContext context;
    // GenerateDocScreenshot is called without a run around it, so the test supplies the images
    // folder and the screenshot itself.
    context.ImagesFolder = Scratch.Home("images").c_str();
    fs::create_directories(Scratch.Home("images"));
    MBitmap picture(MVector2DT<int>(200, 120));
    context.Screenshot = &picture;
    EXPECT_EQ(flat.GenerateDocScreenshot(context, MStringT<60>()).GetSTDString(), "");
    EXPECT_TRUE(fs::is_empty(Scratch.Home("images")));
}

TEST_F(MDocumentationPageTest, SectionsNestTheirHeadingLevels)
{
    MDocumentationContext context;
    context.ImagesFolder = Scratch.Home("images").c_str();
    fs::create_directories(Scratch.Home("images"));
    // This overload appends to the context's page, so the sections can be checked without reading
    // a file.
    Window->GenerateDoc(context, MStringT<60>(), 0, 0);
    const std::string& page = context.Page;
    EXPECT_NE(page.find("<div class=\"container1\">\n<h1>Documented window</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("<div class=\"container2\">\n<h2>panel</h2>"), std::string::npos) << page;
    EXPECT_NE(page.find("/>\ntiny</h6>\n<p>\nTiny <span class=\"control\">knob</span>."), std::string::npos)
        << "a 7 x 7 control gets the small heading";
    // The ampersand is escaped in heading and paragraph alike, the icon before a small letter
    // reads "This", and the u element, being no help tag, appears as text.
    EXPECT_NE(page.find("/>\nStart &amp; stop</h6>\n<p>\n<span class=\"name\">Start &amp; stop</span> This starts &lt;u&gt;it&lt;/u&gt;."), std::string::npos) << page;
    // Both counters are back where they began, so each section that was opened has been closed.
    EXPECT_EQ(context.HeadingLevel, 1);
    EXPECT_EQ(context.Depth, 0);
    const std::string again = context.Page;
    Window->GenerateDoc(context, MStringT<60>(), 0, 0);
    EXPECT_EQ(context.Page, again) << "a window is documented once per run";
}
} // namespace
