/*
 * Each test documents the window that MDialogTest provides, after SetUp has given it an ID, a help
 * text and one small control. The converter path and the opener are static and outlive a test, so
 * SetUp saves them and TearDown puts them back. The opener is replaced by a function that appends
 * to Opened, which shows what would have been opened. Two tests point the converter path at a
 * shell script written into the scratch home and judge the result by the files under DOCUMENTATION
 * there. The last test keeps the configured converter and skips itself when the tools are absent.
 */
#include "mwindows/controls/MDocumentationPDF.h"

#include "kernel/MException.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include "../../common/MNameEvents.h"
#include "../../common/MScopedEnvironment.h"
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

//==============================================================================
// The PDF manual: the converter is started from its configured path with the page folder as its
// working folder, its failure is reported and leaves no PDF, and the finished PDF is handed to
// the opener as one path. With wkhtmltopdf installed its PDF is checked with poppler's tools.
//==============================================================================

namespace
{
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// instead of throwing.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/** Runs a command and returns what it printed. */
std::string Output(const std::string& command)
{
    std::string result;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        // A line longer than 511 characters arrives in several pieces, which are joined again
        // here.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            result += buffer;
        // The exit status is dropped, so a failing command shows only through the text missing
        // from the result.
        pclose(pipe);
    }
    return result;
}

// It stands outside the fixture because the opener is a plain function pointer and cannot capture
// one; SetUp empties it, so paths from one test do not reach the next.
std::vector<std::string> Opened;

void RecordOpened(const MStringT<60>& path)
{
    Opened.push_back(path.GetSTDString());
}

class MDocumentationPDFTest : public MDialogTest
{
protected:
    void SetUp() override
    {
        // The base goes first because Window and Gui, used below, come from it. HOME must be set
        // by the next line, as a std::string cannot take a null pointer.
        MDialogTest::SetUp();
        Home = std::getenv("HOME");
        MWindows::EnableDocumentation = 1;
        MWindows::EnableTestFeatures = true;
        SavedConverter = MDocumentationPDF::ConverterPath;
        SavedOpener = MDocumentationPDF::Opener;
        MDocumentationPDF::Opener = &RecordOpened;
        Opened.clear();
        // The tests expect the last word alone to name the page folder and the PDF, while the
        // whole ID, space included, begins the picture's file name.
        Window->ID = "Orvalis manual";
        Window->HelpText = "<name>Manual</name> of the window.";
        auto* square = new MControl(*Window, "square");
        // Keeps the control at the 40 by 40 set below, the picture size the last test looks for in
        // the PDF.
        square->Flags.AutoSize = false;
        square->Position = MVector2DT<int>(20, 20);
        square->Size = MVector2DT<int>(40, 40);
        square->HelpText = MStringT<60>(u"\u00c4rger with the square.");
        // The control was added after the base set-up, so the window is invalidated and updated
        // again before a test documents it.
        Window->Invalidate();
        Window->PerformInvalidate();
        Gui.System->Update(*Window);
    }

    void TearDown() override
    {
        MDocumentationPDF::ConverterPath = SavedConverter;
        MDocumentationPDF::Opener = SavedOpener;
        MWindows::EnableDocumentation = 0;
        MWindows::EnableTestFeatures = false;
        MDialogTest::TearDown();
    }

    /** A stand-in converter: a shell script with the body, executable. */
    std::string StandIn(const std::string& body)
    {
        const std::string path = Home + "/converter.sh";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is run. A second call in the same test overwrites the first script.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    std::string PdfFolder() const { return Home + "/DOCUMENTATION"; }

    /** The test's scratch home. */
    std::string Home;
    MStringT<60> SavedConverter;
    void (*SavedOpener)(const MStringT<60>&) = nullptr;
};

// The empty loop in the script leaves its variable holding the final argument, which is the PDF
// path. The PDF then contains the working folder followed by one line for each argument.
TEST_F(MDocumentationPDFTest, TheConverterGetsItsArgumentsAndTheOpenerThePdf)
{
    // The stand-in writes its arguments and working folder into the PDF it is asked for.
    MDocumentationPDF::ConverterPath = StandIn(R"(for last; do :; done; { pwd; printf '%s\n' "$@"; } > "$last")").c_str();
    MControlServices::Get()->GenerateDocPDF(*Window);
    const std::string pdf = PdfFolder() + "/manual.pdf";
    ASSERT_EQ(Opened, std::vector<std::string>{pdf});
    const std::string page = Home + "/DOCUMENTATION/HTML/manual";
    // The page is passed as the bare name index.htm, which resolves only because the converter
    // runs inside the page folder.
    EXPECT_EQ(ReadFile(pdf), page + "\n--zoom\n2\n--disable-javascript\n--allow\n" + page + "\nindex.htm\n" + pdf + "\n");
    EXPECT_NE(fs::current_path(), fs::path(page)) << "the process keeps its own folder";
    EXPECT_EQ(Dialog(), nullptr) << "no error, and the progress window is gone";
}

TEST_F(MDocumentationPDFTest, TheServicesWriteThePageThatTheHelpWindowOpens)
{
    EXPECT_EQ(MControlServices::Get()->GenerateDoc(*Window).GetSTDString(), Home + "/DOCUMENTATION/HTML/manual/index.htm");
    EXPECT_TRUE(fs::exists(Home + "/DOCUMENTATION/HTML/manual/images/Orvalis manual_square.png"));

    // The page of the next run takes the name in one rename, a link planted there included,
    // which is replaced and never written through.
    const std::string page = Home + "/DOCUMENTATION/HTML/manual";
    // The target of the link planted below; its text changes if the page is written through the
    // link.
    std::ofstream(Home + "/outside") << "canary";
    std::ofstream(page + "/index.htm") << "older";
    EXPECT_EQ(ChangesAtName(page, "index.htm", [&] { MControlServices::Get()->GenerateDoc(*Window); }), WrittenInOneStep());
    // The name must be free, since create_symlink throws when it is already taken.
    fs::remove(page + "/index.htm");
    fs::create_symlink(Home + "/outside", page + "/index.htm");
    EXPECT_EQ(ChangesAtName(page, "index.htm", [&] { MControlServices::Get()->GenerateDoc(*Window); }), WrittenInOneStep());
    EXPECT_FALSE(fs::is_symlink(page + "/index.htm"));
    EXPECT_EQ(ReadFile(Home + "/outside"), "canary");
}

TEST_F(MDocumentationPDFTest, AFailingConverterIsReportedAndLeavesNoPdf)
{
    // The script writes something before it fails, so there is a partial file that has to be
    // removed.
    MDocumentationPDF::ConverterPath = StandIn(R"(for last; do :; done; echo partial > "$last"; exit 1)").c_str();
    EXPECT_THROW(MDocumentationPDF::Generate(*Window, nullptr), MException);
    EXPECT_FALSE(fs::exists(PdfFolder() + "/manual.pdf"));

    std::string caption;
    // Registered before the call, because the caption is checked as soon as GenerateDocPDF
    // returns. Generate throws on the same failure, while the services turn it into this dialog.
    Then([&](MControl& dialog) {
        caption = dialog.CaptionText.GetSTDString();
        PostFirst(dialog, "key 13\nkeyup 13");
    });
    MControlServices::Get()->GenerateDocPDF(*Window);
    EXPECT_EQ(caption, "Error");
    EXPECT_TRUE(Opened.empty());

    MDocumentationPDF::ConverterPath = "wkhtmltopdf";
    EXPECT_THROW(MDocumentationPDF::Generate(*Window, nullptr), MException) << "never looked up through PATH";
}

TEST_F(MDocumentationPDFTest, WkhtmltopdfMakesAManualWithTextAndPictures)
{
    if (std::system("test -x /usr/bin/wkhtmltopdf && command -v pdfinfo >/dev/null") != 0)
        GTEST_SKIP() << "wkhtmltopdf or poppler-utils is not installed";
    const std::string runtimeFolder = Home + "/runtime";
    // The XDG specification wants the runtime folder open to its owner alone, hence the mode 0700.
    fs::create_directories(runtimeFolder);
    chmod(runtimeFolder.c_str(), 0700);
    MScopedEnvironment runtime("XDG_RUNTIME_DIR", runtimeFolder.c_str());
    // The value decides the file name: 2 gives manual_intro.pdf and 1 gives manual.pdf, so the
    // second run does not overwrite the first.
    MWindows::EnableDocumentation = 2;
    const std::string intro = MDocumentationPDF::Generate(*Window, nullptr).GetSTDString();
    EXPECT_EQ(intro, PdfFolder() + "/manual_intro.pdf");
    MWindows::EnableDocumentation = 1;
    const std::string pdf = MDocumentationPDF::Generate(*Window, nullptr).GetSTDString();
    EXPECT_EQ(pdf, PdfFolder() + "/manual.pdf");

    EXPECT_NE(Output("pdfinfo '" + pdf + "'").find("Pages:"), std::string::npos);
    EXPECT_NE(Output("pdftotext -enc UTF-8 '" + pdf + "' -").find("\xc3\x84rger"), std::string::npos);
    // The square's picture is embedded at its own pixel size.
    const std::string images = Output("pdfimages -list '" + pdf + "'");
    bool square = false;
    std::istringstream lines(images);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string page, number, type;
        int width = 0, height = 0;
        // The heading and the ruled line of the listing fail to parse as numbers and drop out
        // here. A row beginning "1 0 image 40 40" sets the flag.
        if (fields >> page >> number >> type >> width >> height && width == 40 && height == 40)
            square = true;
    }
    EXPECT_TRUE(square) << images;
}
} // namespace
