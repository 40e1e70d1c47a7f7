/*
 * Builds a window from an XML definition, shows it so that its layout is computed, and compares
 * the written structure dump with the expected text character by character. A second test covers
 * the file name derived from a control's ID and the replacement of an earlier dump. A scratch
 * folder stands in for the home folder in both, because the dump goes to a fixed place below it.
 */
#include "mwindows/core/MControl.h"

#include "kernel/MXmlItem.h"

#include "../../common/MScratchFolder.h"
#include "../support/MTestGUI.h"
#include "../values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

//==============================================================================
// The control structure dump of a laid-out window, and where its file goes.
//==============================================================================

namespace
{
std::string ReadFile(const std::string& path)
{
    // Binary mode keeps line ends as they were written, which an exact comparison needs. A file
    // that cannot be opened yields an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(MControlStructureTest, DumpOfALaidOutWindow)
{
    MScratchFolder scratch;
    MTestGUI gui;
    // The definition loaded next replaces this ID with "dump", which is the name that appears in
    // the file and its path.
    MControl& window = gui.MakeWindow("window", MVector2DT<int>(200, 100));
    window.LoadDefinition(*ValueTestSupport::ParseElement(R"(<window id="dump">
        <left><control id="a" minclientsizex="30" minclientsizey="20" layoutratioy="0"/>
              <control id="b" minclientsizex="30" minclientsizey="20" layoutratioy="0" plastic="0" enabled="0"/></left>
        <control id="body" clientlayout="1" useparenthelp="1">
          <control id="hiddeninside" visible="0"/>
        </control>
        <control id="free" posx="3" posy="4" sizex="5" sizey="6"/>
      </window>)"));
    // The dump reports computed positions, so the window has to be shown and laid out before it is
    // generated.
    gui.Show(window);

    const std::string path = window.GenerateControlStructure().GetSTDString();
    EXPECT_EQ(path, scratch.Home("Desktop/Logs/ControlStructure_dump.xml"));
    // Switches in their default state write nothing; the layout lists its controls' IDs.
    const std::string expected = R"(<?xml version="1.0" encoding="utf-8"?>
<ControlStructure ID="dump" SUBCONTROLS="5" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="39,41" Size="200,100" TotalPos="0,0" LayoutRatio="100,100" ClientLayout="body">
	<layout>
		a, b, 
	</layout>
	<control ID="a" SUBCONTROLS="0" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="30,20" Size="30,20" TotalPos="0,0" LayoutRatio="100,0"/>
	<control ID="b" SUBCONTROLS="0" Enabled="0" ResizableX="0" ResizableY="0" Pos="0,21" MinSize="30,20" Size="30,20" TotalPos="0,21" LayoutRatio="100,0"/>
	<control ID="body" SUBCONTROLS="1" UseParentHelp="1" ResizableX="0" ResizableY="0" Pos="31,0" MinSize="0,0" Size="169,100" TotalPos="31,0" LayoutRatio="100,100">
		<control ID="hiddeninside" SUBCONTROLS="0" Visible="0" VisibleControl="0" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="0,0" Size="0,0" TotalPos="0,0" LayoutRatio="100,100"/>
	</control>
	<control ID="free" SUBCONTROLS="0" ResizableX="0" ResizableY="0" Pos="3,4" MinSize="0,0" Size="5,6" TotalPos="34,4" LayoutRatio="100,100"/>
</ControlStructure>
)";
    // The left strip is 30 wide plus 1 of spacing, so the body starts at 31 and gets 200 - 31 =
    // 169. The second control starts at 20 + 1 = 21. The minimal size is 31 + 3 + 5 = 39 by 20 + 1
    // + 20 = 41. The window counts 5 sub-controls because the one nested in the body is included.
    // The free control's own position is relative to the area beside the strip, so its total
    // position is 31 + 3 = 34.
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(MControlStructureTest, IDsCannotLeaveTheLogsFolder)
{
    EXPECT_EQ(MControl::GetControlStructureFileName(MStringT<60>("../../etc/passwd")).GetSTDString(),
              "ControlStructure_.._.._etc_passwd.xml");
    EXPECT_EQ(MControl::GetControlStructureFileName(MStringT<60>("a\\b")).GetSTDString(), "ControlStructure_a_b.xml");
    EXPECT_EQ(MControl::GetControlStructureFileName(MStringT<60>()).GetSTDString(), "ControlStructure_.xml");
    const std::string longID(1000, 'x');
    // An ID of 1000 characters is cut to 160, which keeps the file name within usual limits. The
    // 60 in the string type does not limit its length.
    EXPECT_EQ(MControl::GetControlStructureFileName(MStringT<60>(longID.data(), 1000)).GetLength(),
              static_cast<int>(std::string("ControlStructure_.xml").size()) + 160);

    MScratchFolder scratch;
    MTestGUI gui;
    MControl& window = gui.MakeWindow("../escape", MVector2DT<int>(50, 50));
    const std::string path = window.GenerateControlStructure().GetSTDString();
    EXPECT_EQ(path, scratch.Home("Desktop/Logs/ControlStructure_.._escape.xml"));
    const std::string first = ReadFile(path);
    // The size is part of the dump, so changing it makes the second text differ if the file is
    // really rewritten.
    window.Size = MVector2DT<int>(60, 50);
    window.GenerateControlStructure();
    EXPECT_NE(ReadFile(path), first) << "a second dump replaces the first";
}
} // namespace
