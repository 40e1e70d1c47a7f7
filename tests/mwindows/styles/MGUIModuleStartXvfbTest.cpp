#include "../../common/MDisplayCommands.h"
#include "../../common/MScopedEnvironment.h"
#include "GUIStartScenario.h"
#include "StylePackageSupport.h"

#include "platform/MWindowSystemSDL.h"

#include <string>

//==============================================================================
// The GUI module on a real X server: it starts, opens a window in the textured style that the
// server shows, runs frames of the event pass and ends cleanly.
//==============================================================================

namespace
{
class MGUIModuleStartXvfbTest : public stylepackage::FontFixture
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        stylepackage::FontFixture::SetUp();
    }
    void TearDown() override
    {
        if (!IsSkipped())
            stylepackage::FontFixture::TearDown();
    }
};
} // namespace

TEST_F(MGUIModuleStartXvfbTest, TheModuleStartsShowsAWindowOnTheServerAndEnds)
{
    // "GPU.xml" is missing: the windows paint through OpenGL (Mesa's llvmpipe stands in for a GPU).
    MScopedEnvironment softwareOpenGL(MWindowSystemSDL::SoftwareOpenGLVariable, "1");
    RunGUIStartScenario([](MControl& window) {
        MWindows::Instance->GetWindowSystem()->FlushMessages(window);
        const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe start$'");
        return !found.empty();
    });
}
