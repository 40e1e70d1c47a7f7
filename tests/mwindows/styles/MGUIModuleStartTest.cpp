#include "../../common/MScopedEnvironment.h"
#include "GUIStartScenario.h"
#include "StylePackageSupport.h"

#include "platform/MWindowSystemSDL.h"

//==============================================================================
// The GUI module starts, shows a window in the textured style, runs frames of the event pass and
// ends cleanly without a display: SDL's offscreen driver stands in for the screen.
//==============================================================================

namespace
{
class MGUIModuleStartTest : public stylepackage::FontFixture
{
protected:
    MScopedEnvironment NoDisplay{"DISPLAY", nullptr};
    MScopedEnvironment NoWayland{"WAYLAND_DISPLAY", nullptr};
};
} // namespace

TEST_F(MGUIModuleStartTest, TheModuleStartsShowsAWindowAndEndsWithoutADisplay)
{
    // No "GPU.xml": the window paints through OpenGL, as it does by default (Mesa's llvmpipe
    // stands in for a GPU).
    MScopedEnvironment softwareOpenGL(MWindowSystemSDL::SoftwareOpenGLVariable, "1");
    RunGUIStartScenario([](MControl& window) { return window.IsWindowVisible(); });
}
