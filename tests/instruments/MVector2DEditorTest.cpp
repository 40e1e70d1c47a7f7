/*
 * Checks an editor whose value is a direction, held as a vector of length 1 or as zero. Editors
 * come either from an XML definition loaded into the window, which exercises the registered
 * creator, or straight from the constructor with a fixed size. Values then arrive by attribute, by
 * ApplyVector, by saved state or by mouse events sent through the dispatcher, and the tests read
 * them back with GetVector. Painting goes to a recording drawer whose calls are compared as text.
 */
#include "instruments/MVector2DEditor.h"

#include "kernel/MXmlItem.h"
#include "instruments/MInstruments.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "platform/MWindowSystem.h"

#include "../common/MRecordingDrawer.h"
#include "../mwindows/support/MTestGUI.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

//==============================================================================
// The 2-D vector editor: its XML definition through the program's creator table, state,
// dragging and painting.
//==============================================================================

namespace
{
class MVector2DEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before any definition is loaded, and again for each test, so it has to bear being
        // repeated in one process.
        MInstruments::Initialize();
        Window = &Gui.MakeWindow("w", MVector2DT<int>(200, 200));
    }

    /** The editor a definition makes (its element is "vector2deditor"). */
    MVector2DEditor& Define(const std::string& attributes)
    {
        MXmlItem element;
        OscillatorXmlTest::Parse(element, "<window><vector2deditor id=\"v\" " + attributes + "/></window>");
        Window->LoadDefinition(element);
        // The newest control is the last one in the list; taking the first would return an earlier
        // editor when a test defines several in the same window.
        auto* editor = dynamic_cast<MVector2DEditor*>(Window->SubControls[Window->SubControls.Count - 1]);
        EXPECT_NE(editor, nullptr);
        return *editor;
    }

    /** A free 101 x 101 editor at (0, 0), shown. */
    MVector2DEditor& Place()
    {
        auto* editor = new MVector2DEditor(*Window, "v");
        // The drawing test counts on the 101 x 101 size set next, so automatic sizing is turned
        // off first.
        editor->Flags.AutoSize = false;
        editor->Size = MVector2DT<int>(101, 101);
        Gui.Show(*Window);
        return *editor;
    }

    // Sends one mouse event at a point relative to the editor's corner and returns the
    // dispatcher's answer.
    int Send(MVector2DEditor& editor, int type, MVector2DT<int> local)
    {
        MSystemEventParams event;
        event.Control = &editor;
        event.Type = type;
        event.Position = editor.WindowPosition + local;
        return editor.EventDispatcher(event);
    }

    MTestGUI Gui;
    MControl* Window = nullptr;
};
} // namespace

TEST_F(MVector2DEditorTest, TheProgramsCreatorMakesTheEditor)
{
    // Both calls must be refused: the editor's own element has had its replacement already, and
    // "button" is not open to one either.
    EXPECT_FALSE(MControlXmlLoader::Instance().ReplacePendingControl<MVector2DEditor>("vector2deditor"))
        << "replaced once, at start-up";
    EXPECT_FALSE(MControlXmlLoader::Instance().ReplacePendingControl<MVector2DEditor>("button"));
    // Comma and semicolon both separate the numbers. (3, 4) has length 5 and is divided by it,
    // giving (0.6, 0.8).
    for (const char* value : {"3,4", "3;4"})
    {
        MVector2DEditor& editor = Define(std::string("value=\"") + value + "\"");
        EXPECT_DOUBLE_EQ(editor.GetVector().X, 0.6) << value;
        EXPECT_DOUBLE_EQ(editor.GetVector().Y, 0.8) << value;
    }
    EXPECT_EQ(Define("value=\"5\"").GetVector(), MVector2DT<double>(1.0, 0.0)) << "a missing number is 0";
    EXPECT_EQ(Define("").GetVector(), MVector2DT<double>(0.0, 0.0));
}

TEST_F(MVector2DEditorTest, LoadedVectorsNormaliseAndSmallChangesAreIgnored)
{
    MVector2DEditor& editor = Place();
    editor.ApplyVector(MVector2DT<double>(0, 2));
    EXPECT_EQ(editor.GetVector(), MVector2DT<double>(0.0, 1.0));
    // Zero has no length to divide by and is kept as it is, where a plain division would give NaN.
    editor.ApplyVector(MVector2DT<double>(0, 0));
    EXPECT_EQ(editor.GetVector(), MVector2DT<double>(0.0, 0.0)) << "zero stays zero";

    editor.ApplyVector(MVector2DT<double>(1, 0));
    // Carries out the repaint that the last change asked for. Otherwise the flag would still be
    // set and the check after the tiny change would tell nothing.
    Gui.Windows.PerformQueuedInvalidations();
    Gui.System->PaintPending();
    ASSERT_FALSE(editor.InvalidPending);
    // Each component differs from the stored one by less than 1e-10, so the stored vector stays
    // exactly (1, 0) as well.
    editor.ApplyVector(MVector2DT<double>(1 + 5e-11, 5e-11));
    EXPECT_FALSE(editor.InvalidPending) << "a change under 1e-10 does not repaint";
    EXPECT_EQ(editor.GetVector(), MVector2DT<double>(1.0, 0.0));
    // X keeps its 1 and Y becomes 1; (1, 1) is then normalised, so X ends at about 0.7071.
    editor.ApplyVector(MVector2DT<double>(std::nan(""), 1));
    EXPECT_DOUBLE_EQ(editor.GetVector().X, 1 / std::sqrt(2.0)) << "a number that is not finite keeps its component";
}

TEST_F(MVector2DEditorTest, StateRoundTrips)
{
    MVector2DEditor& editor = Place();
    // Stored as (-0.6, 0.8), so the saved attribute holds the normalised number and not the -3
    // passed in.
    editor.ApplyVector(MVector2DT<double>(-3, 4));
    MXmlItem state("state");
    EXPECT_TRUE(editor.SaveState(state));
    EXPECT_EQ(state.GetAttribute(MStringT<60>("x"), "").GetSTDString(), "-0.6");
    MVector2DEditor other(*Window, "other");
    other.LoadState(state);
    // An exact comparison: what was saved has to read back as the very same doubles.
    EXPECT_EQ(other.GetVector(), editor.GetVector());
}

TEST_F(MVector2DEditorTest, DraggingPointsAtThePointer)
{
    MVector2DEditor& editor = Place();
    // The middle of the client area is the origin of the vector; the points below are offsets from
    // it.
    const MVector2DT<int> centre((editor.ClientRect.Left + editor.ClientRect.Right) / 2,
                                 (editor.ClientRect.Top + editor.ClientRect.Bottom) / 2);
    // Only the direction counts: 20 pixels to the left gives (-1, 0), and the press is answered
    // with 1.
    EXPECT_EQ(Send(editor, MSystemEventType::LeftButtonDown, centre + MVector2DT<int>(-20, 0)), 1);
    EXPECT_EQ(editor.GetVector(), MVector2DT<double>(-1.0, 0.0));
    Send(editor, MSystemEventType::MouseMove, centre + MVector2DT<int>(0, 30));
    EXPECT_EQ(editor.GetVector(), MVector2DT<double>(0.0, 1.0)) << "y points down on the screen";
    // Released at the centre, where a press would give zero; the vector checked after the next
    // move shows that the release did not set it.
    Send(editor, MSystemEventType::LeftButtonUp, centre);
    Send(editor, MSystemEventType::MouseMove, centre + MVector2DT<int>(30, 0));
    EXPECT_EQ(editor.GetVector(), MVector2DT<double>(0.0, 1.0)) << "moves without the button change nothing";
    // A press exactly on the centre has no direction and gives the zero vector.
    Send(editor, MSystemEventType::LeftButtonDown, centre);
    EXPECT_EQ(editor.GetVector(), MVector2DT<double>(0.0, 0.0));

    editor.ApplyVector(MVector2DT<double>(1, 0));
    MRecordingDrawer drawer;
    drawer.StyleColor = MColor(10, 20, 30, 255);
    editor.Paint(drawer);
    const std::string c = "(" + std::to_string(centre.X) + "," + std::to_string(centre.Y) + ")";
    EXPECT_EQ(drawer.CallsOf("FillCircle").size(), 1u);
    // Stops the test unless there is exactly one line, since the next check reads the first entry.
    ASSERT_EQ(drawer.CallsOf("Line").size(), 1u) << drawer.Joined();
    // A search that may match only at position 0 tests how the call's text begins, so whatever
    // follows the two points is left open. The unit vector (1, 0) ends 50 pixels right of the
    // centre, half the editor's side.
    EXPECT_EQ(drawer.CallsOf("Line")[0].rfind("Line " + c + " (" + std::to_string(centre.X + 50) + "," +
                                                  std::to_string(centre.Y) + ")",
                                              0),
              0u)
        << drawer.Joined();
}
