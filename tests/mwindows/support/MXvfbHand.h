#pragma once

// The user's hand inside a modal loop on a real X server: a timer of the GUI thread that acts on
// a window in steps, each once its condition holds, and the popup menu a step waits for.

#include "mwindows/controls/MMenu.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MTimer.h"

#include "../../common/MDisplayCommands.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/** The newest shown window of the toolkit whose caption is `caption`; null when none is shown. */
inline MControl* FindShownWindow(const std::string& caption)
{
    for (int i = MWindows::Instance->Windows.Count; i-- > 0;)
    {
        MControl* window = MWindows::Instance->Windows[i];
        if (window->IsWindowVisible() && window->CaptionText.GetSTDString() == caption)
            return window;
    }
    return nullptr;
}

/**
 * Acts on the newest visible window with the caption in steps: each step runs once the one before
 * has and its condition holds (the first once the X server shows the window). A window still open
 * ten seconds after the last step is closed with "cancel" and recorded, so lost input fails the
 * test instead of holding it up.
 */
class MXvfbHand final : public MTimer
{
public:
    struct Step
    {
        std::function<bool(MControl& window)> Ready;
        std::function<void(MControl& window)> Act;
    };

    MXvfbHand(std::string caption, std::vector<Step> steps) : Caption(std::move(caption)), Steps(std::move(steps))
    {
        Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Start(20);
    }

    void OnTimer() override
    {
        MControl* window = Find();
        if (std::chrono::steady_clock::now() > Deadline)
        {
            TimedOut = true;
            Stop();
            if (window != nullptr)
                window->EndModal(MModalValue::Cancel);
            return;
        }
        if (window == nullptr || Done >= Steps.size())
            return;
        if (!Shown)
        {
            const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" + Caption + "$'");
            Shown = !found.empty();
            return;
        }
        Step& step = Steps[Done];
        if (step.Ready && !step.Ready(*window))
            return;
        step.Act(*window);
        ++Done;
        Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    }

    std::size_t Done = 0;
    bool TimedOut = false;

private:
    MControl* Find() const { return FindShownWindow(Caption); }

    std::string Caption;
    std::vector<Step> Steps;
    bool Shown = false;
    std::chrono::steady_clock::time_point Deadline;
};

/** The module's popup menu once it is shown and has the keys; null before. */
inline MMenu* ActivePopupMenu(MControl& window)
{
    auto* menu = window.Module != nullptr ? dynamic_cast<MMenu*>(window.Module->GetPopupMenu()) : nullptr;
    MWindowSystem* system = MWindows::Instance->GetWindowSystem();
    return menu != nullptr && menu->IsWindowVisible() && system->GetActiveWindow() == menu ? menu : nullptr;
}

/** Whether the module's popup menu has closed (or none is open). */
inline bool PopupMenuClosed(MControl& window)
{
    MControl* menu = window.Module != nullptr ? window.Module->GetPopupMenu() : nullptr;
    return menu == nullptr || !menu->IsWindowVisible();
}

/** A step that waits for the popup menu to take the keys (with the current item, unless -1) and presses the key. */
inline MXvfbHand::Step KeyInPopupMenu(const std::string& key, int current)
{
    return {[current](MControl& window) {
                MMenu* menu = ActivePopupMenu(window);
                return menu != nullptr && (current < 0 || menu->GetCurrent() == current);
            },
            [key](MControl&) { RunCommand("xdotool key " + key + " 2>&1"); }};
}

/** A step that waits for the popup menu to take the keys and clicks the middle of its item. */
inline MXvfbHand::Step ClickInPopupMenu(int index)
{
    return {[](MControl& window) { return ActivePopupMenu(window) != nullptr; },
            [index](MControl& window) {
                MMenu& menu = *ActivePopupMenu(window);
                const MRectT<int> item = menu.GetItemRect(index);
                const MVector2DT<int> point = menu.Position + MVector2DT<int>((item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2);
                XdotoolWithPointerAt(point.X, point.Y, "click 1");
            }};
}

/** The first control in the subtree (depth first) with the identifier. */
inline MControl* FindControlByID(MControl& root, const char* id)
{
    if (root.ID.GetSTDString() == id)
        return &root;
    for (MControl* child : root.SubControls)
        if (MControl* found = FindControlByID(*child, id))
            return found;
    return nullptr;
}
