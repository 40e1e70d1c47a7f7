#pragma once

// What the menu tests on a real X server share: the X server's view of the windows (which window
// is under the pointer, which one covers a rectangle, whether it is mapped and where), the
// toolkit's view to compare it with, a log of what a menu bar reports, and a fixture whose main
// window is shown with the keys and takes key presses one after the other, each step waiting for
// its condition with a deadline.

#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MMenuBar.h"

#include "../../common/MDisplayCommands.h"
#include "../support/MSDLTestFixture.h"

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

/**
 * A main window for menus to open from, shown with the keys; key presses that wait for their
 * effect; what the X server shows of the windows.
 */
class MMenuXvfbFixture : public MSDLTestFixture
{
protected:
    /** The X server's description of the window (decimal id). */
    static std::string WindowInfo(const std::string& id)
    {
        return RunCommand("xwininfo -id " + id + " 2>/dev/null");
    }

    /** The server shows the window. */
    static bool IsMapped(const std::string& id)
    {
        return WindowInfo(id).find("Map State: IsViewable") != std::string::npos;
    }

    /** The X window under the pointer as the server has it (decimal id; the root window's too). */
    static std::string WindowUnderPointer()
    {
        const std::string shell = RunCommand("xdotool getmouselocation --shell 2>/dev/null");
        const size_t at = shell.find("WINDOW=");
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + 7;
        return shell.substr(from, shell.find('\n', from) - from);
    }

    /**
     * The mapped window on the screen (a child of the root window) that covers exactly the rectangle
     * (decimal id); empty when none does.
     */
    static std::string ServerWindowAt(MRectT<int> rect)
    {
        std::istringstream lines(RunCommand("xwininfo -root -children 2>/dev/null"));
        const std::string geometry = std::to_string(rect.Right - rect.Left + 1) + "x" +
                                     std::to_string(rect.Bottom - rect.Top + 1) + "+" + std::to_string(rect.Left) + "+" +
                                     std::to_string(rect.Top) + " ";
        for (std::string line; std::getline(lines, line);)
        {
            const size_t at = line.find("0x");
            if (at == std::string::npos || line.find(geometry) == std::string::npos)
                continue;
            const std::string id = std::to_string(std::stoul(line.substr(at), nullptr, 16));
            if (IsMapped(id))
                return id;
        }
        return std::string();
    }

    /** The window's rectangle on the screen as the X server has it. */
    static MRectT<int> ServerRect(const std::string& id)
    {
        const std::string info = WindowInfo(id);
        const int x = NumberAfter(info, "Absolute upper-left X:");
        const int y = NumberAfter(info, "Absolute upper-left Y:");
        return MRectT<int>(x, y, x + NumberAfter(info, "Width:") - 1, y + NumberAfter(info, "Height:") - 1);
    }

    /** The control's window rectangle on the screen as the toolkit has it. */
    static MRectT<int> ToolkitRect(MControl& window)
    {
        const MVector2DT<int> size = window.GetCurrentSize();
        return MRectT<int>(window.Position.X, window.Position.Y, window.Position.X + size.X - 1,
                           window.Position.Y + size.Y - 1);
    }

    static MVector2DT<int> MenuMiddle(MRectT<int> rect)
    {
        return MVector2DT<int>((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
    }

    static bool Contains(MRectT<int> rect, MVector2DT<int> point)
    {
        return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
    }

    /** Logs what a menu bar reports: "bar ID" of the chosen menu item. */
    class BarLog : public MEventTarget
    {
    public:
        void OnBar(MOnMenuParams& params)
        {
            const auto* item = dynamic_cast<MMenuItem*>(params.ChosenItem);
            Lines.push_back("bar " + (item != nullptr ? std::to_string(item->ID) : std::string("-")));
        }
        std::vector<std::string> Lines;
    };

    /** A window of the size at the screen position, not shown yet; title is the server's name for it. */
    void MakeMainWindow(const std::string& title, MVector2DT<int> position, MVector2DT<int> size)
    {
        MainTitle = title;
        Main = new MWindow(*Module.GetRootControl(), "Main");
        Main->Flags.AutoSize = false;
        Main->WindowFlags.AutoSaveState = false;
        Main->Size = size;
        Main->MakeWindow(nullptr, MStringT<60>(title.c_str(), static_cast<int>(title.size())), false, position, Main->Size, false, false);
    }

    /** Shows the window and waits for the server to show it and give it the keys. */
    void ShowMain()
    {
        Main->Show();
        System().FlushMessages(*Main);
        const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" + MainTitle + "$'");
        MainId = found.substr(0, found.find('\n'));
        ASSERT_FALSE(MainId.empty()) << "the window appears";
        ASSERT_TRUE(PumpUntil([&] { return RunCommand("xdotool getwindowfocus") == MainId + "\n"; }))
            << "it has the keys";
    }

    /** Presses and lets go of the keys (xdotool names) one after the other, each done when its condition holds. */
    void Keys(const std::vector<std::pair<std::string, std::function<bool()>>>& steps)
    {
        for (const auto& [key, done] : steps)
        {
            RunCommand("xdotool key " + key + " 2>&1");
            ASSERT_TRUE(PumpUntil(done)) << "after " << key;
        }
    }

    MControl* Main = nullptr;
    std::string MainTitle;
    std::string MainId;
};
