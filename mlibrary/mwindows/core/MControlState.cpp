#include "mwindows/core/MControl.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringScanner.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unistd.h>

//==============================================================================
// Saved state: what a control writes into an XML element and reads back, the window state
// file in the user's data folder, and the state part of presets.
//==============================================================================

using namespace MControlDetail;

namespace
{
constexpr const char* StateRootName = "ControlState";

/** "x,y" of two integers. */
MStringT<60> FormatPair(int x, int y)
{
    return MStringT<60>::Format("{0.6},{1.6}").arg(x).arg(y);
}

/** Two integers separated by a comma or, failing that, a semicolon; 0,0 when neither form reads. */
MVector2DT<int> ParsePair(const MStringT<60>& text)
{
    for (const char* form : {"{0},{1}", "{0};{1}"})
    {
        int x = 0;
        int y = 0;
        MStringScanner scanner{MStringT<60>(form), text};
        scanner.arg(x).arg(y);
        if (scanner.GetFound() == 2)
            return MVector2DT<int>(x, y);
    }
    return MVector2DT<int>(0, 0);
}

/** A stored length in standard units in pixels; a damaged file's numbers are held to the int range. */
int ScaleToPixels(int units, double factor)
{
    const double pixels = std::nearbyint(units * factor);
    return static_cast<int>(std::clamp(pixels, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

/** The state-file name for an ID: characters that could leave the data folder become "_". */
MStringT<60> StateFileName(const MStringT<60>& id)
{
    MStringT<60> name("Window_");
    for (int i = 0; i < id.GetLength(); ++i)
    {
        const int c = id[i];
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.' || c == ' ';
        name << (safe ? static_cast<char>(c) : '_');
    }
    name << ".winstate";
    return name;
}

/** Runs its function when the scope ends, also on an exception. */
template <class Setter>
class ScopeExit
{
public:
    explicit ScopeExit(Setter setter) : Restore(std::move(setter)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { Restore(); }

private:
    Setter Restore;
};
} // namespace

//==============================================================================
// State of a control in an element

bool MControl::SaveState(MXmlItem& item)
{
    bool wrote = false;
    if (Flags.Collapsable)
    {
        item.SetAttribute("collapsed", MVariant(static_cast<std::int8_t>(Collapsed.Get() != 0 ? 1 : 0)));
        wrote = true;
    }
    if (IsTopLevel())
    {
        if (WindowFlags.SaveWindowPos)
        {
            item.SetAttribute("WindowPos", MVariant(FormatPair(Position.X, Position.Y)));
            wrote = true;
        }
        if (WindowFlags.SaveWindowSize)
        {
            // Sizes are kept in standard units; halves go to the even neighbour.
            MStyle* style = GetStyle();
            const double factor = style != nullptr ? style->GetResizeFactor() : 1.0;
            const MVector2DT<int> size = GetCurrentSize();
            item.SetAttribute("WindowSize",
                              MVariant(FormatPair(static_cast<int>(std::nearbyint(size.X / factor)),
                                                  static_cast<int>(std::nearbyint(size.Y / factor)))));
            wrote = true;
            if (Flags.HasSystemWindow)
            {
                if (IsMaximized())
                    item.SetAttribute("maximized", MVariant(static_cast<std::int32_t>(1)));
                else
                    item.DeleteAttribute("maximized");
            }
        }
    }
    if (!WindowFlags.SaveSubControlState)
        return wrote;
    for (MCaptionButton* button : UserCaptionButtons)
        wrote = button->SaveState(item) || wrote;
    for (MControl* child : SubControls)
    {
        if (!child->WindowFlags.EnableSaveState || child->ID.IsEmpty())
            continue;
        MXmlItem* sub = item.GetSubItem(child->ID);
        if (child->SaveState(*sub))
            wrote = true;
        else
            sub->Delete();
    }
    return wrote;
}

void MControl::LoadState(MXmlItem& item)
{
    if (Flags.Collapsable)
        SetCollapsed(MTypeStorage<char, char>(
            static_cast<char>(item.HasAttribute("collapsed") ? item.GetAttribute().GetInt32() : 0)));
    if (WindowFlags.SaveSubControlState)
        for (MCaptionButton* button : UserCaptionButtons)
            button->LoadState(item);

    if (IsTopLevel() && (WindowFlags.SaveWindowPos || WindowFlags.SaveWindowSize))
    {
        const bool maximized = item.HasAttribute("maximized") && item.GetAttribute().GetInt32() != 0;
        if (maximized && (CaptionButtons & MCaptionButtonBits::Maximize) != 0 && IsResizable(true))
        {
            if (MWindowSystem* windowSystem = GetNativeWindowSystem(*this))
            {
                windowSystem->SetMouseCapture(*this, false);
                windowSystem->Maximize(*this);
                ResizeMode = 0;
                WindowFlags.MoveMode = false;
            }
            WindowFlags.StateRestored = true;
        }
        else if (item.HasAttribute("WindowPos"))
            RestoreWindowRect(ParsePair(item.GetAttribute().GetString()), item);
    }

    if (!WindowFlags.SaveSubControlState)
        return;
    for (MControl* child : SubControls)
    {
        if (!child->WindowFlags.EnableSaveState || child->ID.IsEmpty())
            continue;
        if (MXmlItem* sub = item.GetExistingSubItem(child->ID))
            child->LoadState(*sub);
        else
            child->SetDefaultState();
    }
}

void MControl::RestoreWindowRect(MVector2DT<int> position, MXmlItem& item)
{
    if (!Flags.SizeDetected)
        DetectMinimalSize();
    MVector2DT<int> size = GetCurrentSize();
    if (item.HasAttribute("WindowSize"))
    {
        MStyle* style = GetStyle();
        const double factor = style != nullptr ? style->GetResizeFactor() : 1.0;
        const MVector2DT<int> stored = ParsePair(item.GetAttribute().GetString());
        // A size that is not positive is damaged: the window keeps its own, which the fitting
        // below then keeps on the screen.
        if (stored.X > 0 && stored.Y > 0)
            size = MVector2DT<int>(ScaleToPixels(stored.X, factor), ScaleToPixels(stored.Y, factor));
    }
    if (MWindowSystem* windowSystem = GetWindowSystem())
    {
        // Back onto the screen the position lies on: right and bottom edges first, then left and top.
        const MRectT<int> screen = windowSystem->GetScreenRect(&position);
        position = MVector2DT<int>(FitStart(position.X, size.X, screen.Left, screen.Right),
                                   FitStart(position.Y, size.Y, screen.Top, screen.Bottom));
        size = MVector2DT<int>(std::min(size.X, screen.Right - screen.Left + 1),
                               std::min(size.Y, screen.Bottom - screen.Top + 1));
    }
    Position = position;
    if (Collapsed.Get())
        if (MStyle* style = GetStyle())
            CollapsedSize = style->GetCollapsedControlSize(*this);
    AcceptResize(size);
    UpdateSystemWindowPositionAndSize();
    WindowFlags.StateRestored = true;
}

void MControl::SetDefaultState()
{
    for (MControl* child : SubControls)
        if (child->WindowFlags.EnableSaveState && !child->ID.IsEmpty())
            child->SetDefaultState();
}

//==============================================================================
// The state file

MStringT<60> MControl::GetStateFileName() const
{
    const MStringT<60> folderName = Module != nullptr ? Module->ModuleName : MStringT<60>();
    return MPathFormat<0>::AppendPath(MModule::GetDataPath_User(folderName, 0), StateFileName(ID));
}

bool MControl::SaveState()
{
    try
    {
        MXmlItem element(StateRootName);
        SaveState(element);
        // Written beside the old file and renamed over it: a failure leaves the old state whole.
        // The user's own file, saved as it is read: a link at its name stays.
        MFile::WriteInOneStep(GetStateFileName(), [&element](MStream& file) { element.SaveMBX(file, true); },
                              MFile::InOneStep(MDurability::WrittenBack, MDamagedFile::Links::Followed));
        return false;
    }
    catch (MException&)
    {
        return true;
    }
}

bool MControl::LoadState()
{
    try
    {
        // Whatever is not a whole state tree is a damaged file: the window keeps its defaults,
        // and the file is kept aside rather than replaced by the next save.
        MXmlItem element;
        MStringT<60> warning;
        const MDamagedFile::Result result = MDamagedFile::Load(element, GetStateFileName(), MDamagedFile::Links::Followed,
                                                               MStringT<60>(StateRootName), "window state file",
                                                               "the window starts from its defaults", warning);
        if (result == MDamagedFile::Result::Damaged)
            MDamagedFile::Report(warning);
        if (result != MDamagedFile::Result::Loaded)
            return true;
        LoadState(element);
        return false;
    }
    catch (MException&)
    {
        return true;
    }
}

//==============================================================================
// Presets

bool MControl::SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name)
{
    if (!MPresetBase::SavePreset(preset, index, control, silent, name))
        return false;
    const bool saveSubControls = WindowFlags.SaveSubControlState;
    ScopeExit restore([this, saveSubControls] { WindowFlags.SaveSubControlState = saveSubControls; });
    WindowFlags.SaveSubControlState = true;
    SaveState(*preset.GetSubItem("state"));
    return true;
}

bool MControl::LoadPreset(MXmlItem& preset, MControl*)
{
    MControl* const window = Window;
    const char collapsed = Collapsed.Get();
    {
        const bool initialized = window->Flags.Initialized;
        ScopeExit restoreInitialized([window, initialized] { window->Flags.Initialized = initialized; });
        window->Flags.Initialized = false;
        {
            // A preset never moves, resizes or maximises a window.
            const MControlWindowFlags saved = WindowFlags;
            ScopeExit restoreFlags([this, saved] {
                WindowFlags.SaveWindowPos = saved.SaveWindowPos;
                WindowFlags.SaveWindowSize = saved.SaveWindowSize;
                WindowFlags.SaveSubControlState = saved.SaveSubControlState;
            });
            WindowFlags.SaveWindowPos = false;
            WindowFlags.SaveWindowSize = false;
            WindowFlags.SaveSubControlState = true;
            LoadState(*preset.GetSubItem("state"));
        }
        // Nor does it collapse or expand one.
        SetCollapsed(MTypeStorage<char, char>(collapsed));
        Actualise();
    }
    Initialize();
    return true;
}
