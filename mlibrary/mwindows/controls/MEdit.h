#pragma once

#include "kernel/MCharFilter.h"
#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MStyleEnums.h"
#include "platform/MTimer.h"
#include "mwindows/core/MControl.h"

#include <cstdint>

class MButton;
class MKeyboardControl;
class MScrollBar;

//==============================================================================
// MEdit: the toolkit's text entry control. The text model (lines, caret, selection, typing,
// pasting, scrolling and hit-testing) is in MEdit.cpp; painting, input, the context menu,
// help, saved state and the definition in MEditInput.cpp; the on-screen keyboard window in
// MKeyboardControl.cpp.
//==============================================================================

/**
 * One line or many lines of 16-bit text with a caret, a selection, a character filter, a
 * maximum length, a read-only mode, clipboard transfer, an optional password mask and an
 * optional button that opens the on-screen keyboard.
 *
 * Indices count UTF-16 code units. A character outside the basic plane (a surrogate pair) is
 * never split: the caret, the selection ends the edit sets itself, deletions, the maximum
 * length and every cut of a pasted or copied text stay on pair boundaries, and no lone
 * surrogate enters the text or reaches the clipboard.
 *
 * Change events and OnEnter are queued on MEventProcessor::Global; the state-loaded event runs
 * at once. GUI thread only; not copyable.
 */
class MEdit : public MControl, public MTimer
{
public:
    /** A display line of a multi-line edit: its first character and its character count (line break excluded). */
    struct MEditLine
    {
        std::int32_t Start = 0;
        std::int32_t Count = 0;
    };

    /** Bits of Switches. */
    enum SwitchBits : std::uint8_t
    {
        WordWrap = 0x1,
        ReadOnly = 0x2,
        MultiLine = 0x4,
        CenterText = 0x8,
        ClipboardAllowed = 0x10,
    };

    /** The largest selection end, which "Select all" of the menu stores. */
    static constexpr int SelectAllEnd = 2147483647;
    /** Pasted texts are cut to this many characters before the maximum length applies. */
    static constexpr int PasteLimit = 0x10000;

    /** With keyboardButton non-zero the edit has the "Key" button that opens the on-screen keyboard. */
    MEdit(MControl& parent, const MStringT<60>& name, const MStringT<60>& text, char keyboardButton);
    /** Deletes an open keyboard window and stops the caret timer. */
    ~MEdit() override;

    //==========================================================================
    // MControl

    /** "wraplines", "readonly", "multiline", "centertext", "maxlength", "text", "cursorpos", "showchar", "selectionstart", "selectionend", "filter". */
    void LoadDefinition(MXmlItem& element) override;
    /** Height: minimal lines times the font's line height; the width is left as given. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /**
     * A single-line edit is as high as its font makes it (and its definition asks), whatever
     * the buttons on its sides would need: they fill the field's height, so that plain, combo
     * and password edits of one row line up.
     */
    void PostProcessMinimalSize(MVector2DT<int>& size) override;
    /** Horizontal for a single-line edit, both ways for a multi-line one. */
    std::uint8_t DetectResizability() override;
    void InitializeControl() override;
    void Paint(MDrawer& drawer) override;
    /** "controlname" "Edit", its description and five usage lines. */
    void GetHelpInfo(MXmlItem& help) override;
    bool HasHelpInfo() override { return true; }
    int Event(const MSystemEventParams& event) override;
    /** The I-beam everywhere. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** Writes "text", except for a masked edit, whose text is never stored. */
    bool SaveState(MXmlItem& item) override;
    /** Reads "text" (a masked edit ignores it), then runs the state-loaded event at once. */
    void LoadState(MXmlItem& item) override;

    /** The rectangle in which the text is laid out, painted and hit-tested; the argument here. */
    virtual MRectT<int> GetFieldRect(MRectT<int> client);

    /** The caret blink: toggles the caret and repaints the window at once. */
    void OnTimer() override;

    //==========================================================================
    // Text, caret and selection

    MStringT<60> GetText() const { return *EditedText; }
    /** Replaces a different text (case-sensitive), keeps the caret as far as it reaches, clears the selection; no event. */
    void SetText(const MStringT<60>& text);
    /** The keyboard button is shown exactly while the edit is writable. */
    void SetReadOnly(char readOnly);
    /** Cuts a longer text to the new maximum (never inside a surrogate pair). */
    void SetMaxLength(int maximum);
    /** Limits the position to the text (and off the middle of a pair) and repaints when the caret moves. */
    void SetTextCursorPos(int position);
    void SetSelection(int anchor, int end);
    /** The selected characters first … last; meaningful only while SelectionEnd ≥ 0. */
    void GetSelection(int& first, int& last) const;
    bool HasSelection() const noexcept { return SelectionEnd >= 0; }
    /** Stores a different filter and re-initialises the edit's layout. */
    void SetCharFilter(const MCharFilter::Interface& filter);
    /** Copies the text and the editing state (not read-only, text colour or keyboard button) into target. */
    void CloneEditState(MEdit& target);
    /** True while the text is shown as password characters (a single-line edit with a password character). */
    bool IsMasked() const noexcept { return PasswordCharacter != 0 && (Switches & MultiLine) == 0; }

    //==========================================================================
    // Text operations

    /** Rebuilds the display lines of a multi-line edit and updates the scroll bars. */
    void ActualiseLineList();
    /** The line holding the caret; -1 without lines. */
    int GetTextCursorLine() const;
    void ActualiseScrollBars();
    /** Scrolls a multi-line edit so that the caret shows. */
    void EnsureTextCursorVisible();
    /** The character boundary at or left of the point (control coordinates); may be -1 left of the field. */
    int GetXYIndex(int x, int y);
    /** Deletes the selection, caret to its start; no event. */
    void DeleteSelection();
    /** Puts the selection on the clipboard; errors go to the error dialog. Nothing while masked. */
    void CopySelection();
    /** Replaces the selection by the clipboard's text under the edit's rules and queues the change event. */
    void PasteSelection();
    /** Types one character at the caret (replacing the selection) and queues the change event. A lone surrogate is refused. */
    void InsertCharacter(MChar character);
    /** Types the characters at the caret as one insertion. */
    void InsertText(const MStringT<60>& text);

    //==========================================================================
    // Handlers

    void OnScrollBarMove(MOnNotifyParams& params);
    /** The context menu's choice: 0 Copy, 1 Paste, 2 Cut, 3 Clear, 4 Select all. */
    void OnEditMenu(MOnNotifyParams& params);

    //==========================================================================
    // On-screen keyboard (MKeyboardControl.cpp)

    /** A keyboard named "Keyboard" under parent typing into this edit; the caller places it. */
    MKeyboardControl* CreateVirtualKeyboard(MControl& parent);
    /** Opens the keyboard window over the edit. */
    void OnShowKeyboard(MOnClickParams& params);
    /** The keyboard window closed: its text comes back when it was changed there. */
    void OnShowKeyboardClose(MOnNotifyParams& params);

    /** Equal character by character (MStringT's own comparison ignores case and accents). */
    static bool IsSameText(const MStringT<60>& a, const MStringT<60>& b) noexcept;

    //==========================================================================
    // Data

    MStaticList<MEditLine> Lines;
    std::int32_t Caret = 0;
    /** Single-line: the first visible character; multi-line without wrapping: the pixel offset. */
    std::int32_t HorizontalScroll = 0;
    std::int32_t FirstLine = 0;
    std::int32_t VisibleLines = 1;
    std::int32_t WidestLine = 0;
    std::int32_t CaretPhase = 0;
    MStringT<60> Text;
    /** The string every operation reads and changes. */
    MStringT<60>* EditedText = &Text;
    char Changed = 1;
    std::int32_t SelectionAnchor = 0;
    /** -1: no selection. */
    std::int32_t SelectionEnd = -1;
    MScrollBar* VScrollBar = nullptr;
    MScrollBar* HScrollBar = nullptr;
    std::int32_t MaxLength = 2147483647;
    const MCharFilter::Interface* CharFilter = &MCharFilter::All;
    /** 0: the text shows; otherwise a single-line edit shows this character for each character. */
    MChar PasswordCharacter = 0;
    MStringT<60> HintText;
    std::int32_t MinimalLines = 1;
    MAlphaMask KeyboardIcon;
    MButton* KeyboardButton = nullptr;
    /** Queued when Enter confirms a single-line edit and when the keyboard window brings back a new text. */
    MEvent<MOnNotifyParams> OnEnter;
    MStdColor::Enum TextColor = MStdColor::Text;
    std::uint8_t Switches = WordWrap | ClipboardAllowed;
    /** The keyboard window this edit opened last, owned (null once the module has closed it). */
    MKeyboardControl* KeyboardWindow = nullptr;
    /** The edit inside the keyboard window. */
    MEdit* KeyboardEdit = nullptr;
    /** The keyboard edit's text when the window opened. */
    MStringT<60> KeyboardStartText;

private:
    /** The font the text is measured with; null without a style. */
    MFont* GetMeasuringFont();
    int GetLineHeight();
    /** Width of count characters of the edited text from start. */
    int MeasureWidth(int start, int count);
    /** The text as painted and hit-tested: masks for a masked edit. */
    MStringT<60> GetShownText() const;
    /** Clears the selection (repainting when there was one) and puts the anchor on the caret. */
    void ClearSelection();
    /** The closing steps of an edit at the caret: lines, caret visible, repaint, change event. */
    void FinishChange();
    void QueueChange();
    void QueueEnter();
    /** Deletes characters first … end-1 (pair boundaries kept), caret to first, selection cleared; the lines are the caller's. */
    void RemoveRange(int first, int end);
    /** RemoveRange of the selection; nothing without one. */
    void RemoveSelection();
    /** The selection as a range first … end-1 on pair boundaries. */
    void GetSelectionRange(int& first, int& end) const;
    /** Puts count characters at the caret, moves the caret behind them and finishes the change. */
    void InsertAtCaret(const MChar* characters, int count);
    /** Key down handling; nonzero when consumed. */
    int KeyDown(const MSystemEventParams& event);
    int KeyUp(const MSystemEventParams& event);
    int TypeCharacter(MChar character);
    /** Moves the caret for a key with or without Shift. */
    void MoveCaret(int position, int key, bool shift);
    void SelectWordAt(int index);
    void ShowContextMenu();
    void StartCaret();
    void RestartCaretTimer();
    void SetSwitch(std::uint8_t bit, bool on) noexcept;
    void RebuildWhenInitialized();
    void OnKeyboardWindowDestroyed(MOnNotifyParams& params);
    /** Deletes the keyboard window this edit opened, when it still exists. */
    void DeleteKeyboardWindow();

    /** A high surrogate typed alone, waiting for its low half. */
    MChar PendingHighSurrogate = 0;
};
