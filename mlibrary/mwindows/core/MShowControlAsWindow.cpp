/*
 * Moves a control out of its parent into a system window and back again. Show first records the
 * parent, types, layout place and visibility, because the steps after it change them; Hide then
 * undoes those steps from the records. There is one set of records, so each Show needs its Hide
 * before the next. An MException is swallowed in both directions, and Show sets Control even then,
 * so Hide still tries to put the control back.
 */
#include "mwindows/core/MShowControlAsWindow.h"

#include "kernel/MException.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/layouts/MLayout.h"

using namespace MControlDetail;

void MShowControlAsWindow::Show(MControl& control, MControl& owner, const MStringT<60>& caption)
{
    OldParent = control.Parent;
    SavedControlType = control.ControlType;
    SavedCaptionType = control.CaptionType;
    OldLayout = control.OwnerLayout;
    OldLayoutIndex = OldLayout != nullptr ? IndexOf(OldLayout->Controls, &control) : -1;
    WasVisible = control.Flags.Visible;
    WasClientLayout = OldParent != nullptr && OldParent->ClientLayoutControl == &control;
    if (WasClientLayout)
    {
        // The client-layout role is cut while the control still has its parent; WasClientLayout
        // lets Hide give it back through SetClientLayout.
        control.Flags.InLayout = false;
        OldParent->ClientLayoutControl = nullptr;
    }
    MControl* const oldWindow = OldParent != nullptr ? OldParent->Window : nullptr;

    try
    {
        control.SetParent(nullptr);
        control.Flags.Visible = true;
        control.MakeWindow(&owner, caption.IsEmpty() ? control.CaptionText : caption, true, MVector2DT<int>(0, 0),
                           MVector2DT<int>(1, 1), false, false);
        if (oldWindow != nullptr)
            oldWindow->LetMouseLeave();
        control.LetMouseLeave();
        if (HasWindowRect)
        {
            control.Position = MVector2DT<int>(WindowRect.Left, WindowRect.Top);
            // The stored corners are inclusive, hence the + 1: Left 100 and Right 299 give a width
            // of 200.
            control.AcceptResize(
                MVector2DT<int>(WindowRect.Right - WindowRect.Left + 1, WindowRect.Bottom - WindowRect.Top + 1));
            control.UpdateSystemWindowPositionAndSize();
        }
        control.Initialize();
        control.WindowFlags.ShownAsWindow = true;
        control.WindowFlags.SaveSubControlState = false;
        control.Show();
    }
    catch (MException&)
    {
        // The control stays where the failure left it.
    }
    Control = &control;
    if (oldWindow != nullptr)
        oldWindow->Initialize();
}

void MShowControlAsWindow::Hide()
{
    MControl* const control = Control;
    if (control == nullptr)
        return;
    // Read before the system window is destroyed, and stored inclusively to match the + 1 in Show.
    WindowRect = MRectT<int>(control->Position.X, control->Position.Y, control->Position.X + control->Size.X - 1,
                             control->Position.Y + control->Size.Y - 1);
    HasWindowRect = true;

    try
    {
        control->Hide();
        control->DestroySystemWindow();
        if (OldParent != nullptr)
            OldParent->Window->LetMouseLeave();
        control->Window->LetMouseLeave();
        control->SetParent(OldParent);
        control->ControlType = SavedControlType;
        control->CaptionType = SavedCaptionType;
        control->Initialize();

        if (OldLayout != nullptr)
        {
            // Back at its old place in the layout, not at the end.
            OldLayout->RegisterControl(*control);
            MPointerList<MControl>& listed = OldLayout->Controls;
            if (OldLayoutIndex >= 0 && OldLayoutIndex < listed.Count - 1)
            {
                // The control was just added as the last entry, so it is taken off the end and
                // inserted at its old index. With old index 1 and four entries, index 3 is deleted
                // and the control goes in at 1; the test above skips this when it already belongs
                // last.
                listed.DeleteIndex(listed.Count - 1);
                listed.Insert(OldLayoutIndex, control);
            }
        }
        else if (WasClientLayout && OldParent != nullptr)
            OldParent->SetClientLayout(control);

        control->Flags.Visible = WasVisible;
        control->Window->Flags.SizeDetected = false;
        control->Window->Initialize();
    }
    catch (MException&)
    {
        // The control stays where the failure left it.
    }
    // Cleared after a failure too, so a second Hide returns at once; WindowRect stays for the next
    // Show.
    Control = nullptr;
    OldParent = nullptr;
}
