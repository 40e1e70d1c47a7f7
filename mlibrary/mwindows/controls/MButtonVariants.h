#pragma once

#include "kernel/MColor.h"
#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "platform/MTimer.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/values/MTypeStorage.h"

//==============================================================================
// Buttons that add one thing to the push button: repeating while held, a title over an
// information line, a bound colour, and taking dropped files.
//==============================================================================

/**
 * A button that clicks at once when pressed (mouse or Return) and then again and again while it
 * is held: first after 500 ms, then each gap a tenth shorter than the one before (truncated to
 * whole milliseconds) down to 40 ms, so the clicks come at 0, 500, 950, 1355 ... ms. Releasing
 * only stops the repetition: it never adds a click, wherever the pointer is. The repeat timer
 * runs on the GUI thread's event loops.
 */
class MRepeaterButton : public MButton, public MTimer
{
public:
    MRepeaterButton(MControl& parent, const MStringT<60>& name, const MContent& content = MContent(),
                    const ClickHandler& handler = ClickHandler());
    ~MRepeaterButton() override;

    /** Also stops a running repetition. */
    void InitializeControl() override;
    /** Clicks and starts repeating; true. */
    bool Push(const MVector2DT<int>& position) override;
    /** Stops repeating. */
    void Unpush(const MVector2DT<int>& position) override;
    /** Clicks and starts repeating. */
    void PushKey(const MVector2DT<int>& position) override;
    /** Stops repeating. */
    void UnpushKey(const MVector2DT<int>& position) override;
    /** One repeated click, at the pointer in the window (0, 0 without a native window); the next gap is shorter. */
    void OnTimer() override;

    /** The gap before the next repeated click, milliseconds. */
    int CurrentInterval = 0;
    int MinimumInterval = 40;
    int InitialInterval = 500;

private:
    void StartRepeating(const MVector2DT<int>& position);
};

/**
 * A button whose content is a bold title in one paragraph over an information line in the next,
 * placed left and centred vertically. Title and information are shown as text: characters the
 * markup would read as tags are escaped.
 */
class MButtonWithInfo : public MButton
{
public:
    MButtonWithInfo(MControl& parent, const MStringT<60>& name, const MStringT<60>& title, const MStringT<60>& info);
    ~MButtonWithInfo() override;
};

/**
 * A button bound to a colour: its own (opaque white at first) or a caller's. It shows the colour
 * as a filled rectangle inside an outline on the button face, and keeps the colour in its
 * definition and saved state under "color" (eight hexadecimal digits R, G, B, A; six digits give
 * an opaque colour).
 */
class MColorButton : public MButton
{
public:
    /**
     * A bound storage binds the button to the caller's colour, one with a value copies it, an
     * empty one keeps the own colour (opaque white).
     */
    MColorButton(MControl& parent, const MStringT<60>& name, const MTypeStorage<MColor, const MColor&>& color);
    ~MColorButton() override;

    /** The button attributes, then "color". */
    void LoadDefinition(MXmlItem& item) override;
    /** 32 by 16 standard units. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /**
     * An outline in the style's "shape" colour 4 pixels inside the client rectangle and, 5 pixels
     * inside, a fill of the colour's R, G and B at the alpha of "shape" (the colour's own alpha is
     * not shown, so a transparent colour stays visible).
     */
    void Paint(MDrawer& drawer) override;
    /** The control's state (not the switched state), then "color". */
    bool SaveState(MXmlItem& item) override;
    /** The control's state, then "color" (the current colour when absent). */
    void LoadState(MXmlItem& item) override;

    /** Writes the colour into the bound colour, marks the storage set and repaints when it changed. */
    void SetColor(const MColor& color);

    MTypeStorage<MColor, const MColor&> Color;
};

/**
 * A control of class T (a button) that takes files dropped on it: it marks itself and every
 * window up to the top-level one as accepting files, and hands the dropped list to
 * OnFilesDropped.
 */
template <class T>
class MControlAcceptFilesT : public T
{
public:
    MControlAcceptFilesT(MControl& parent, const MStringT<60>& name) : T(parent, name)
    {
        for (MControl* control = this;; control = control->Window)
        {
            control->WindowFlags.AcceptsFiles = true;
            if (control->IsTopLevel() || control->Window == nullptr)
                break;
        }
    }

    /**
     * Runs OnFilesDropped at once with the control and the list; true then. False, and nothing
     * runs, for an empty list or a disabled control. Handlers' exceptions are reported, not passed on.
     */
    bool AcceptFiles(MStringList& files) override
    {
        if (files.Count == 0 || !MControl::IsEnabled())
            return false;
        MOnItemParams<MStringList*> params;
        params.Sender = static_cast<MControl*>(this);
        params.Item = &files;
        OnFilesDropped.ExecuteImmediately(params);
        return true;
    }

    /** The dropped files (Sender: the control, Item: the list). */
    MEvent<MOnItemParams<MStringList*>, MHandlerNoAdditionals> OnFilesDropped;
};

/** A push button that takes dropped files. */
class MButtonAcceptFiles : public MControlAcceptFilesT<MButton>
{
public:
    using MControlAcceptFilesT<MButton>::MControlAcceptFilesT;
    ~MButtonAcceptFiles() override;
};
