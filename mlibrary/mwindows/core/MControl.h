#pragma once

#include "kernel/MColor.h"
#include "kernel/MEvent.h"
#include "kernel/MKernelForward.h"
#include "kernel/MList.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "graphics/MGraphicsForward.h"
#include "graphics/MRect.h"
#include "graphics/MSet.h"
#include "graphics/MStyleEnums.h"
#include "graphics/MTagSet.h"
#include "platform/MPlatformForward.h"
#include "mwindows/MWindowsForward.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/core/MPresetBase.h"
#include "mwindows/values/MTypeStorage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

//==============================================================================
// Flag words of a control
//==============================================================================

/** The control flags (named bits; the defaults are those of a fresh control). */
struct MControlFlags
{
    /** The hidden root control of the module; a control created under it becomes a window. */
    bool IsRoot : 1 = false;
    bool Enabled : 1 = true;
    /** SetVisible(true) does nothing while clear. */
    bool Showable : 1 = true;
    bool Visible : 1 = true;
    /** InitializeAllControls has run. */
    bool ControlsInitialized : 1 = false;
    /** On a window: FirstInitialize has completed; changes re-initialise at once only while set. */
    bool Initialized : 1 = false;
    /** Re-entry guard of FirstInitialize. */
    bool InFirstInitialize : 1 = false;
    /** A native window exists. */
    bool HasSystemWindow : 1 = false;
    /** The control may be in the GUI singleton's queue of controls to invalidate at the next pass. */
    bool InvalidationQueued : 1 = false;
    bool TabStop : 1 = true;
    /** Shown modally or as a popup. */
    bool Modal : 1 = false;
    /** The window is active. */
    bool Active : 1 = false;
    bool CloseOnEscape : 1 = true;
    bool Collapsable : 1 = false;
    /** Collapsing this control lets the style shrink the window's minimal size. */
    bool ShrinkWindowOnCollapse : 1 = false;
    bool CollapsedShrinkX : 1 = false;
    bool CollapsedShrinkY : 1 = false;
    /** Placed by a layout of the parent or as its client-layout control. */
    bool InLayout : 1 = false;
    /** Keep the proportions of the minimal size when laid out (both bits needed). */
    bool LayoutSaveRatioX : 1 = false;
    bool LayoutSaveRatioY : 1 = false;
    /** DestroyControls with a non-zero start keeps this child. */
    bool KeepOnDestroyControls : 1 = false;
    /** The style's InitControl has run for this control. */
    bool StyleInitialized : 1 = false;
    bool AutoDetectMinimalWidth : 1 = true;
    bool AutoDetectMinimalHeight : 1 = true;
    /** LayoutRatio follows the detected minimal size. */
    bool RatioFromMinimalSize : 1 = false;
    /** Detection leaves MinimalSize alone. */
    bool FixedMinimalSize : 1 = false;
    /** Minimal and default size are valid; cleared by every structural change. */
    bool SizeDetected : 1 = false;
    /** A window keeps its size on axes DetectResizability calls fixed. */
    bool IgnoreResizability : 1 = false;
    bool ExactMinimalWidth : 1 = false;
    bool ExactMinimalHeight : 1 = false;
    /** Detection also sets Size; a re-detection first sets Size to 0,0. */
    bool AutoSize : 1 = true;
    bool SizeFromFreeChildren : 1 = true;
    bool SizeFromLayouts : 1 = true;
    /** ScrollOffset is not applied to this control. */
    bool NoScrollOffset : 1 = false;
    /** Positioned by Position alone, over the parent's whole area. */
    bool OverlayControl : 1 = false;
    bool Bit35 : 1 = false;
    /** The client height follows the client width (GetPlasticClientSize). */
    bool Plastic : 1 = false;
    bool PlasticAdaptSize : 1 = false;
    /** A side layout gives this control the rest of the room. */
    bool FillRemainder : 1 = false;
    bool Bit39 : 1 = false;
    /** Hit only inside the inscribed circle. */
    bool CircularHitArea : 1 = false;
    bool Bit41 : 1 = true;
    bool Bit42 : 1 = true;
    /** Focus, hover and press changes do not invalidate (passive controls). */
    bool NoFocusRepaint : 1 = false;
    bool MouseTransparent : 1 = false;
    bool TrackHover : 1 = false;
    bool ShowPressed : 1 = true;
    /** Set by the style's inversion. */
    bool Inverted : 1 = false;
    /** Copy of Inverted kept while the control paints. */
    bool SavedInverted : 1 = false;
    bool PlainBackground : 1 = false;
    /** Drawers made for the control use the style's text shadow. */
    bool TextShadow : 1 = true;
    /** The window paints through OpenGL and repaints whole on every pass. */
    bool OpenGLInitialized : 1 = false;
    bool HelpKeys : 1 = true;
    bool UseParentHelp : 1 = false;
    bool IncludeInParentHelp : 1 = true;
    bool Bit55 : 1 = true;
    bool HelpRoot : 1 = false;
    bool ShowSubControlHelp : 1 = true;
    /** A window without keyboard input of its own: it counts as active while plugin keyboard input is off. */
    bool NoKeyboardInput : 1 = false;
    bool LeftButtonDown : 1 = false;
    bool MiddleButtonDown : 1 = false;
    bool RightButtonDown : 1 = false;
    /** A left press raises OnMouseDown. */
    bool FireMouseDown : 1 = false;
    bool Bit63 : 1 = false;
    /** The control's texts are drawn in capitals when the style allows capitals. */
    bool UpperCase : 1 = false;
    /** The caption is drawn in capitals: copied into UpperCase while the caption is measured or painted. */
    bool UpperCaseCaption : 1 = false;
    /** The control asks to be painted inverted itself (a pushed button, a selected selector). */
    bool Highlight : 1 = false;
    /** The style's inversion set-up leaves Inverted alone (caption panels). */
    bool KeepInversion : 1 = false;
};

/** Window, state-saving and interaction flags (named bits; the defaults are those of a fresh control). */
struct MControlWindowFlags
{
    bool ConfirmClose : 1 = false;
    bool AcceptsMouse : 1 = true;
    /** The sub-controls may be enabled. */
    bool EnabledSubControls : 1 = true;
    bool FollowParentEnable : 1 = false;
    bool MouseInside : 1 = false;
    bool Moving : 1 = false;
    bool NoMouseCapture : 1 = false;
    /** The window lives in a native view it does not own. */
    bool HostedView : 1 = false;
    bool Modeless : 1 = false;
    bool HasSystemParent : 1 = false;
    bool MoveMode : 1 = false;
    /** The window has been shown. */
    bool Shown : 1 = false;
    bool ResizableX : 1 = true;
    bool ResizableY : 1 = true;
    /** FirstInitialize sets ResizableX and ResizableY from DetectResizability. */
    bool AutoDetectResizability : 1 = true;
    bool Movable : 1 = true;
    bool MoveByCaption : 1 = true;
    /** Centre the window once at its first initialisation. */
    bool MoveToScreenCenter : 1 = true;
    bool Bit18 : 1 = false;
    bool Bit19 : 1 = false;
    /** A modal child that ends with "cancel" when the user clicks outside it. */
    bool CloseModalWindowsOnDeactivation : 1 = false;
    bool Bit21 : 1 = true;
    /** The control, or on a window some control in it, accepts dropped files. */
    bool AcceptsFiles : 1 = false;
    bool AutoSaveState : 1 = true;
    bool SaveOnlyIfAccepted : 1 = false;
    bool SaveWindowPos : 1 = true;
    bool SaveWindowSize : 1 = true;
    bool EnableSaveState : 1 = true;
    bool SaveSubControlState : 1 = true;
    /** The window's state file was read by FirstInitialize. */
    bool StateLoaded : 1 = false;
    /** LoadState restored the window's rectangle or maximised it. */
    bool StateRestored : 1 = false;
    /** The control is shown as a window of its own (MShowControlAsWindow); kept through SetupStateDefaults. */
    bool ShownAsWindow : 1 = false;
};

/**
 * A byte that a control either keeps itself or shares with an outside owner (controls of one
 * collapse group, a setting). Reads and writes go through the binding; Changed marks writes.
 */
class MBoundByte
{
public:
    MBoundByte() noexcept = default;
    MBoundByte(const MBoundByte&) = delete;
    MBoundByte& operator=(const MBoundByte&) = delete;

    char Get() const noexcept { return *Target; }
    void Set(char value) noexcept
    {
        *Target = value;
        Changed = true;
    }
    /** Binds to an outside byte (null: back to the own byte). The outside byte must outlive the binding. */
    void Bind(char* target) noexcept { Target = target != nullptr ? target : &Own; }
    bool IsBound() const noexcept { return Target != &Own; }
    /** Bound to this outside byte (null: to the own byte). */
    bool IsBoundTo(const char* target) const noexcept { return Target == (target != nullptr ? target : &Own); }

    bool Changed = false;

private:
    char Own = 0;
    char* Target = &Own;
};

/** Parameters of the mouse-click events of a control (Sender: the control). */
struct MOnClickParams : MOnNotifyParams
{
    /** The pointer in the window's coordinates. */
    MVector2DT<int> Position{0, 0};
    /** MSystemEventFlags bits at the click. */
    std::uint8_t Flags = 0;
};

/**
 * Parameters of the raw system-event notification (Sender: the dispatching control). Event
 * points at a copy of the event; a handler takes the event by setting the copy's Type to -1.
 */
struct MOnSystemEventParams : MOnNotifyParams
{
    MSystemEventParams* Event = nullptr;
};

/** Bits of MControl::CaptionButtons: the standard caption buttons the style may show. */
namespace MCaptionButtonBits
{
inline constexpr std::uint8_t Close = 1;
inline constexpr std::uint8_t Maximize = 2;
inline constexpr std::uint8_t Minimize = 4;
inline constexpr std::uint8_t Help = 8;
inline constexpr std::uint8_t Collapse = 16;
} // namespace MCaptionButtonBits

/** The borders of a window being resized (MControl::ResizeMode, IsResizePoint). */
namespace MResizeBorder
{
inline constexpr std::uint8_t Left = 1;
inline constexpr std::uint8_t Right = 2;
inline constexpr std::uint8_t Top = 4;
inline constexpr std::uint8_t Bottom = 8;
inline constexpr std::uint8_t Horizontal = Left | Right;
inline constexpr std::uint8_t Vertical = Top | Bottom;
} // namespace MResizeBorder

//==============================================================================
// MControl
//==============================================================================

/**
 * The base of every GUI element: windows, dialogs, panels, buttons, editors and the hidden root
 * control of the GUI module. A control owns its sub-controls, its layouts and its caption
 * buttons, carries its geometry and two flag words, and reaches the look and feel through the
 * style of its window.
 *
 * A window is a control whose Window is itself (a child of the root control, or a control made
 * into a native window); a control's window is the window that contains it. The style of a
 * control is the window's Style when set, else the current style of the control's module; every
 * style query goes to GetStyleForWindow of that style with the window.
 *
 * Rectangles are inclusive; (0, 0, -1, -1) is the empty rectangle. All operations run on the GUI
 * thread, except Invalidate, which any thread may call: away from the GUI thread it only queues
 * the control for the next event pass. The repaint fields are guarded by MPaintingInfo::Lock.
 * Not copyable.
 */
class MControl : public MPresetBase
{
public:
    /** The process-wide painting lock (recursive); guards every repaint field of every control. */
    struct MPaintingInfo
    {
        static MLock Lock;
    };

    /** New windows close their modal children when they are deactivated (WindowFlags default). */
    static bool CloseModalWindowsOnDeactivation;
    /** Names in the help information record (compared without regard to case). */
    static const char* const HelpInfoInstanceAttribute;
    static const char* const HelpInfoControlAttribute;
    static const char* const HelpInfoControlName;
    static const char* const HelpInfoControlItemElement;
    /** The help tag sets ("<control>", "<shortcut>" ...) defined in front of every help page. */
    static const char* const HelpInfoTemplate;
    /** File lists of the documentation generator. */
    static MStringList DocumentationFilesPre;
    static MStringList DocumentationFiles;
    static MStringList DocumentationFilesPost;

    //==========================================================================
    // Construction and destruction

    /** A control without parent (a style's own controls, the root control): defaults only. */
    MControl();
    /**
     * A control under parent with the given ID. Under a root control the new control is a window
     * (no parent, in no sub-control list); otherwise it is appended to the parent's SubControls.
     */
    MControl(MControl& parent, const MStringT<60>& id);
    MControl(const MControl&) = delete;
    MControl& operator=(const MControl&) = delete;
    /** Closes modal children and the native window, deletes layouts, children and caption buttons in order. */
    ~MControl() override;

    //==========================================================================
    // Virtual operations, in their fixed order

    /** Preset state of the control (saved state); the base takes part when the control saves state. */
    bool SavePreset(MXmlItem& preset, int index, MControl& control, bool silent,
                    const MStringT<60>& name) override;
    /** Loads the saved state from the element's "state" child; true. */
    bool LoadPreset(MXmlItem& preset, MControl* control) override;
    /** Reads the control's definition element; the base reads nothing yet. */
    virtual void LoadDefinition(MXmlItem& element);
    /** Called on every child before its parent is destroyed: a control with a native window hides itself. */
    virtual void BeforeDestruction();
    /** Detaches the control and its subtree from the style (and the renderer) when attached. */
    virtual void DeInitializeStyle();
    /** Refreshes derived state before sizing and layout: the actual layout border. */
    virtual void InitializeState();
    /** Last chance to change the detected minimal size; nothing in the base. */
    virtual void PostProcessMinimalSize(MVector2DT<int>& size);
    /** Minimal size of the control's own client content; (0, 0) in the base. */
    virtual void GetMinimalClientAreaSize(int& width, int& height);
    /** Bit 0 horizontally, bit 1 vertically resizable, from the client-layout control and the layouts. */
    virtual std::uint8_t DetectResizability();
    /**
     * For a plastic control: axis 0 gives the client height for the client width value, axis 1
     * the client width for the client height. The base throws MException ("Service "compute
     * plastic control size" is not implemented.", code 1).
     */
    virtual int GetPlasticClientSize(std::uint8_t axis, int value);
    /** Adjusts the client and layout rectangles the style produced; nothing in the base. */
    virtual void ModifyClientRectangles(MRectT<int>& client, MRectT<int>& layout);
    /** Style and renderer attachment, layout pass and visible rectangle of this control. */
    virtual void InitializeControl();
    /** After a DPI-driven size change; nothing in the base. */
    virtual void AfterChangeSize(MVector2DT<int> previous, MVector2DT<int> current);
    /** The state bits the style answers for (MControlState). */
    virtual MControlState::Set GetControlState();
    /** Has the style paint the background; true when the content is to be painted too. */
    virtual bool PaintBackground(MDrawer& drawer);
    /** Paints the content; nothing in the base. */
    virtual void Paint(MDrawer& drawer);
    /** Invalidates the visible rectangle. Any thread. */
    virtual void Invalidate();
    /** Refreshes what the control shows, then Invalidate. */
    virtual void Actualise();
    /** Handler form of Actualise, for events that bring controls up to date (parameters' editors). */
    void OnPerformActualise(MOnNotifyParams& params);
    /**
     * Fills the help information record: the base sets "info" to HelpText when it is not empty.
     * Kinds that describe themselves call it first, then add "control", "controlname" and
     * "controlitem" entries.
     */
    virtual void GetHelpInfo(MXmlItem& help);
    /** True for kinds whose GetHelpInfo always adds usage help; false in the base. */
    virtual bool HasHelpInfo();
    virtual void PrepareGenerateDoc();
    /** Adds the control's own documentation after its section; true when it wrote some. False in the base. */
    virtual bool ForwardGenerateDoc(MDocumentationContext& context);
    /**
     * Scrolls the control's content so that as much of rect (window coordinates) as fits lies in
     * the part the content shows in, as little as that needs; returns how far the view moved in
     * pixels (positive: towards the content's end). The base has nothing to scroll.
     */
    virtual MVector2DT<int> ScrollToShow(const MRectT<int>& rect);
    /** Moves the view of the scrolled content by delta pixels within its range; returns how far it moved. */
    virtual MVector2DT<int> ScrollViewBy(MVector2DT<int> delta);
    /**
     * Sees an event before it travels below this control (target: the control under the pointer
     * or on the focus path); nonzero takes it. The base clears a drag on a press, tries the
     * keyboard shortcuts meant to run before the controls, and on a window moves and resizes it.
     */
    virtual int PreEvent(MControl* target, const MSystemEventParams& event);
    /** Sees an event that nothing below took; nonzero takes it. The base starts moving or resizing a window. */
    virtual int PostEvent(const MSystemEventParams& event);
    /** The control's own handling of an event; nonzero takes it. The base moves the focus and handles Escape. */
    virtual int Event(const MSystemEventParams& event);
    /** Whether the window may close; with ConfirmClose the user is asked. */
    virtual bool CanClose();
    virtual void OnCollapsedChanged();
    /** Whether a drag of text from source may be dropped at the local position; the base asks the parent. */
    virtual bool CanDrop(MControl* source, const MStringT<60>& text, MVector2DT<int> position);
    /** Drops text dragged from source at the local position; true when dropped. The base asks the parent. */
    virtual bool ProcessDrop(MControl* source, const MStringT<60>& text, MVector2DT<int> position);
    /** The drag this control started ended over other (dropped or not); nothing in the base. */
    virtual void AfterDragDrop(MControl* other, const MStringT<60>& text, MVector2DT<int> position, bool dropped);
    /**
     * The cursor over the local position: an MStdCursor value, or NoOpinion to let the control
     * below answer; a control may hand out a cursor object of its own through cursor.
     */
    virtual MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor);
    /** Hides a window: its state is saved, the native window leaves the screen and Visible is cleared. */
    virtual void Hide();
    /** Queues OnClose with this control; true when a handler will run. */
    virtual bool ExecuteOnClose();
    /** Closes the windows this window owns, then this window (a modal loop ends with "cancel"). */
    virtual void Close();
    /** Shows the window and runs a modal loop until EndModal; the result. "cancel" without a native window. */
    virtual MModalValue::Enum DoModal();
    /** Shows the window as a modeless popup: modal state without a loop of its own. */
    virtual void ShowModal();
    /** Starts resizing the window at its borders from the window position. */
    virtual void StartResize(MVector2DT<int> position, MSet<char> borders);
    /** The size to use for a size the user dragged; unchanged in the base. */
    virtual MVector2DT<int> ModifyResize(MVector2DT<int> size);
    /** The resize border in standard units; ResizeBorderSize in the base. */
    virtual int GetCurrentResizingBorderSize() const;
    /** Takes dropped files; the base asks the parent. */
    virtual bool AcceptFiles(MStringList& paths);
    /** Writes the control's state into item; true when it wrote anything. */
    virtual bool SaveState(MXmlItem& item);
    /** Restores the control's state from item. */
    virtual void LoadState(MXmlItem& item);
    /** Resets the saving children to their defaults. */
    virtual void SetDefaultState();

    /**
     * Reads the window's state file; true when there is none or reading failed (then nothing
     * changes). A file that is there but not a whole state tree is kept aside and reported
     * (MDamagedFile).
     */
    bool LoadState();
    /** Writes the window's state file, replacing the old one in one step; true when writing failed. */
    bool SaveState();
    /** The full path of the window's state file: "Window_{ID}.winstate" in the module's user data folder. */
    MStringT<60> GetStateFileName() const;

    //==========================================================================
    // Defaults, tree and structure

    /** Resets every field to its default (the ID included) and the repaint fields. */
    void SetupStateDefaults();
    /** Moves the control under another parent (null: it becomes its own window). */
    void SetParent(MControl* parent);
    /**
     * Deletes the children from index from on (from 0: also detaches this control from the
     * style); with a non-zero from, children with KeepOnDestroyControls stay. Returns true when a
     * deleted control held the window's focus.
     */
    bool DestroyControls(int from);
    /** Every descendant takes this control's Window. */
    void PropagateWindowToSubControls();
    /** The number of all descendants. */
    int GetSubControlTotalCount() const;
    /** The IDs from the outermost ancestor down to this control, each cut to length, joined by "_". */
    MStringT<60> GetCompoundID(int length) const;
    /** The control is its own window. */
    bool IsTopLevel() const noexcept { return Window == this; }
    /** Links previous and this control, then the subtree in pre-order; returns the last control linked. */
    MControl* ActualiseControlChain(MControl* previous);
    /** Makes control the one that fills what the layouts leave (null: none). */
    void SetClientLayout(MControl* control);
    void ClearLayouts();
    /** Sets AcceptsFiles on the window when some descendant accepts files; returns whether one does. */
    bool DetectAcceptFiles();

    //==========================================================================
    // Structure dump (a diagnostic aid for window definitions)

    /**
     * Writes this control's subtree as "ControlStructure_<ID>.xml" into the logs folder, replacing
     * an earlier dump, and returns the path. Characters of the ID that could leave the folder
     * ("/", "\", control characters) become "_". Throws MException when the file cannot be written.
     */
    MStringT<60> GenerateControlStructure();
    /** Fills element with this control's attributes, its "layout" and its "control" children, recursively. */
    void GenerateControlStructure_(MXmlItem& element);
    /** The file name of the dump of a control with this ID. */
    static MStringT<60> GetControlStructureFileName(const MStringT<60>& id);

    //==========================================================================
    // Documentation (MControlDocumentation.cpp)

    /**
     * Writes the HTML page of this control (its section, caption buttons and children) as
     * "index.htm" in a folder named after it below the user's documentation folder, with its
     * pictures in "images", and returns the page's path. Throws MException when the folders or
     * the page cannot be written or a window disappears on the way. The argument has no effect.
     */
    MStringT<60> GenerateDoc(char unused);
    /**
     * Documents one window (or control) into the run: registered under windowID ("#": not
     * registered; empty: the control's ID) and written once per run. mode above 0 frames it as a
     * sub-window, 0 inline, below 0 as a sub-window only inside another control's documentation.
     */
    void GenerateDoc(MDocumentationContext& context, MStringT<60> windowID, int mode, char pictureAlways);
    /** Shows a window that is not shown yet, documents it (GenerateDoc) and closes it again. */
    void GenerateDocWindow(MDocumentationContext& context, const MStringT<60>& windowID, int mode);
    /** Writes the control's section, then those of its caption buttons and children. */
    void GenerateDoc_(MDocumentationContext& context, const MStringT<60>& titleHint, char pictureAlways);
    /** True when some descendant has a help message. */
    bool IsSubControlHelpMessage() const;
    /** Saves the control's picture cut from the run's window picture; its img attributes, empty without a picture. */
    MStringT<60> GenerateDocScreenshot(MDocumentationContext& context, const MStringT<60>& namePrefix);
    /** The same for one of the control's caption buttons (the control the style shows it with). */
    MStringT<60> GenerateDocScreenshot(MCaptionButton& button, MDocumentationContext& context,
                                       const MStringT<60>& namePrefix);

    //==========================================================================
    // Style attachment

    /** The window's style, or the module's current style when the window has none. */
    MStyle* GetMainStyle() const;
    /** The style that answers for this control: GetStyleForWindow of the main style with the window. */
    MStyle* GetStyle() const;
    /** GetStyle for sizing and layout, which cannot go on without one: throws MException when there is none. */
    MStyle& RequireStyle() const;
    void SetStyle(MStyle* style);
    void SetStyle(MControl* other);
    /** Before the module switches styles: structural change, de-initialisation, sizes invalid. */
    void PrepareChangeStyle();
    /** The mouse leaves the control and its hover chain; the focus pointers are cleared. */
    void PrepareStructuralChange();
    MColor GetColor(MStdColor::Enum color);
    MFont* GetFontObject();
    void SetFont(MStdFont::Enum font) noexcept { Font = font; }
    /** Colorize, with alpha 0 when colourising is switched off for this kind of control. */
    MColor GetColorizeValue() const;
    /**
     * The ControlType of the nearest container ancestor (window, panel, control, display, editor,
     * edit, menu); window without.
     */
    MControlType::Enum GetContainerType() const;

    //==========================================================================
    // Initialisation

    /** The re-initialisation rule: the window runs FirstInitialize again, another visible control relays out. */
    void Initialize();
    /** Re-detects the sizes (AutoSize controls start from 0,0), then the re-initialisation rule. */
    void ReInitialize();
    /** A window's first (or renewed) initialisation: sizes, layout pass, first invalidation. */
    void FirstInitialize();
    /** InitializeControl of this control and every visible descendant, top-down. */
    void InitializeAllControls();
    /** AutoSize controls placed by layouts start from size 0,0, recursively. */
    void SetupDefaultSize();

    //==========================================================================
    // Sizing

    /** Width and height of the current size (the collapsed size while collapsed). */
    MVector2DT<int> GetCurrentSize() const noexcept
    {
        if (Collapsed.Get())
            return MVector2DT<int>(Size.X > CollapsedSize.X ? Size.X : CollapsedSize.X, CollapsedSize.Y);
        return Size;
    }
    /** The control's origin in its parent's coordinates (see ExecuteLayout). */
    MVector2DT<int> GetOffsetInParent() const noexcept;
    /** Minimal size of this control and, recursively, its children. */
    void DetectMinimalSize();
    void RedetectMinimalSizeAndSetSizeToMinimum(bool setSize);
    void SetSize(MVector2DT<int> size);
    /** Chooses proportions for a plastic control; width and height become at least the result. */
    void PlasticAdaptSize(int& width, int& height);
    /** Client rectangles, window position, layouts and client-layout control of this (visible) control. */
    void ExecuteLayout();
    /** Places this control (a client-layout or laid-out control) inside area. */
    void LayoutItself(const MRectT<int>& area);
    /** The window moved to a screen with another DPI factor: scale the size, lay out again. */
    void DPIChanged(double previousFactor, double newFactor);
    /** The size of the window's screen in DPI-independent units. */
    MVector2DT<int> GetScreenSizeDPI();

    //==========================================================================
    // Painting and invalidation

    /** Invalidates a rectangle of the control (own coordinates). Any thread. */
    void Invalidate(MRectT<int> rect);
    /** Records the rectangle in the window's renderer; true when something was recorded. */
    bool InvalidateControl(const MRectT<int>& rect);
    /** InvalidateControl of the whole current size. */
    bool InvalidateControl();
    /** On a window: hands the accumulated repaint rectangle to the window system. */
    void PerformInvalidate();
    /** Repaints what is invalid in the window now. */
    void Update();
    /** Distributes the repaint rectangles down the tree (rect in own coordinates, or null). */
    void AcquireRepaintRectangle(const MRectT<int>* rect);
    /** Marks this control and its ancestors as leading to a pending repaint (see SubtreeInvalidPending). */
    void MarkPendingBranch() noexcept;
    /** Paints this control where needed, then its children. */
    void PaintDispatch();
    /** Paints every invalid part of the window; never throws. */
    void PerformPaintDispatch();
    /** The window paints straight into an OpenGL drawer from now on and repaints whole. */
    void InitializeOpenGL(MDrawer& drawer);

    //==========================================================================
    // Visibility, enabling, collapsing and captions

    /** Shows or hides the control (and its label); false when nothing changed. Showing needs Showable. */
    bool SetVisible(bool visible);
    /** Shows a window that has a native window: first initialisation, initial focus, activation. */
    void Show();
    /** The control and its visible descendants are being hidden (renderer, event 19). */
    void NotifyHide();
    /** Positive current size, and Visible on the control and every ancestor. */
    bool IsVisible() const;
    /** Visible on the control and every ancestor, the outermost one only withWindow; the size is ignored. */
    bool IsVisibleButMayBeEmpty(bool withWindow) const;
    /** The window has a native window that the window system shows. */
    bool IsWindowVisible() const;
    /** Enables or disables the control and its label; the focus leaves a disabled control. */
    void SetEnabled(bool enabled);
    /** Enabled through the chain of parents (each step allowed, each parent enabled). */
    bool IsEnabled() const;
    /**
     * Collapses or expands the control and its collapse group: a bound storage rebinds the state
     * to that byte, a storage with a value writes it, an empty one binds the own byte again.
     */
    void SetCollapsed(MTypeStorage<char, char> value);
    /** Collapsable and the Collapse caption button. */
    bool IsShowCollapseButton() const;
    MStringT<60> GetCaptionText() const;
    /**
     * What the caption shows: a handle sharing the caption content when one is set, else a new
     * content of the caption text, single-line and vertically centred.
     */
    MContent GetCaptionContent() const;
    /** Whether a caption content replaces the caption text. */
    bool HasCaptionContent() const noexcept { return CaptionContent != nullptr; }
    /**
     * Sets caption text and type; a window's native title follows. The caption content is dropped
     * in any case; nothing more when text and type are unchanged.
     */
    void SetCaption(const MStringT<60>& text, MCaptionType::Enum type);
    void SetCaptionType(MCaptionType::Enum type);
    /**
     * Shows content in the caption in place of the caption text. The caption shares content's
     * record (the caller's handle included) and marks that record single-line. Nothing is laid
     * out again: the caller re-initialises when the caption's size may change.
     */
    void SetCaptionContent(const MContent& content);
    /** Takes ownership of the button and shows it in the caption. */
    void AddUserCaptionButton(MCaptionButton* button);

    //==========================================================================
    // Standard buttons (made through MControlServices; null while none is registered)

    /**
     * A new push button child with the content, 24 units high at least, that closes the window
     * with modalValue; with isDefault a default button. Added to the control's last layout.
     */
    MControl* CreateModalButton(const MContent* content, MModalValue::Enum modalValue, bool isDefault);
    /**
     * A bottom row of Ok (icon "ok", closes with "ok") and Cancel (icon "cancel", "cancel"),
     * placed before all other layouts; defaultButton 0 makes Ok, 1 Cancel the default button.
     * A content that shows something replaces a button's face. Returns Cancel; Ok goes to okButton.
     */
    MControl* CreateOkCancelButtons(int defaultButton, MControl** okButton = nullptr, const MContent* okContent = nullptr,
                                    const MContent* cancelContent = nullptr);
    /** A bottom row with the default button "Ok" (closes with "ok"). */
    MControl* CreateOkButton(const MContent* content = nullptr);
    /** A bottom row with the default button "Close" (closes with "ok"). */
    MControl* CreateCloseButton(const MContent* content = nullptr);
    /** What a button's SetDefault does for the window: bold font, appended to the window's DefaultButtons. */
    void AddDefaultButton(MControl& button);
    /**
     * A label T(this, control's ID + "Label", content, 0) beside control, a child of this control:
     * both join this control's last layout (a new two-column grid when it has none), the label
     * first and kept to its size, the control stretched. The control's LabelControl becomes the
     * label. Defined in "mwindows/core/MControlLabel.h".
     */
    template <class T>
    T& CreateLabelForControl(const MContent& content, MControl& control);
    /**
     * A knob child of this control named by label's text, bound to value (owned with owns), in
     * this control's last layout (a new two-column grid when it has none) spanning two columns,
     * so that it takes a whole row of label and control pairs. Defined with the knob.
     */
    MKnob* CreateLabelKnob(const MContent& label, const MStringT<60>& id, MValue* value, bool owns);

    //==========================================================================
    // Event dispatch

    /** Routes one event into the subtree of this control (window coordinates); nonzero when taken. */
    int EventDispatcher(const MSystemEventParams& event);
    /** The control's own handling; with toWindow an event it leaves goes to its window's dispatcher. */
    int PerformEvent(const MSystemEventParams& event, bool toWindow);
    /** Built-in state changes before Event (focus, capture, held buttons, activation). */
    void BasicEventProcessing(const MSystemEventParams& event);
    /** Built-in state changes after Event (releases, clicks); returns result unchanged. */
    int BasicEventPostProcessing(const MSystemEventParams& event, int result);
    /** The last visible, not mouse-transparent child (enabled, when asked) hit at the window position; null when none. */
    MControl* ControlAtPos(MVector2DT<int> position, bool enabledOnly) const;
    /** The same test on the siblings drawn under this control, nearest first. */
    MControl* NextControlAtPos(MVector2DT<int> position, bool enabledOnly) const;
    /** The window position lies in the control's visible rectangle (and circle, with CircularHitArea). */
    bool IsHitBy(MVector2DT<int> position) const;
    /** Hands a mouse event to a control of another window, its position converted; that dispatcher's result. */
    int ResendEvent(MControl& target, MSystemEventParams event);
    /** The right-button menu with its one item "Help". */
    void OnRMouseButtonMenu();
    /** The item event of the right-button menu: item 2 opens help for this control. */
    void OnRMouseButtonMenuHandler(MOnNotifyParams& params);
    /** Opens help for control through the module of this control's top-level window. */
    void DoHelp(MHelpReason::Enum reason, MControl* control);
    /** Sets HelpText; a non-empty text also clears UseParentHelp and asks for the caption's help button. */
    void SetHelpMessage(const MStringT<60>& text);
    /**
     * Whether a help page would show something: an own help text, usage help of the kind (deep),
     * or (deep, or a HelpRoot) a visible caption button or visible child that contributes help.
     */
    bool IsHelpAvailable(bool deep);
    /**
     * Runs the OnChange handlers now, in order, with this control as sender and notify value 0.
     * A failing handler is reported and the others still run.
     */
    void ExecuteOnChangeImmediately();
    /** A handler that repaints this control; subscribe it to another object's notify event. */
    void OnPerformInvalidate(MOnNotifyParams& params);

    //==========================================================================
    // Focus, mouse capture, cursors and drag-and-drop

    /** Gives the control the keyboard focus (events 17 to the old, 16 to the new focused control). */
    void SetFocus();
    /** Moves the focus to the next focusable control of the window's focus ring. */
    void FocusNextControl();
    /** Moves the focus to the previous focusable control of the window's focus ring. */
    void FocusLastControl();
    /** Enabled tab stop that accepts the mouse, visible or in a window that is not shown. */
    bool IsFocusable() const;
    /** Brings the window to the front, or the modal (or exclusive) window that must stay in front. */
    void Activate();
    /** The control takes the mouse capture (every ancestor points one step down to it). */
    void SetCapture();
    /** The capture chain through this control is released (up to the window and the native capture). */
    void ReleaseCapture();
    /** Updates the hover chain for a mouse event at the window position over control (null: looked up). */
    void ActualiseCapture(MVector2DT<int> position, MControl* control);
    /** The pointer enters the control (event 11). */
    void LetMouseEnter();
    /** The pointer leaves the control and every hovered descendant (event 12). */
    void LetMouseLeave();
    /** Shows the cursor for the pointer's current position. */
    void UpdateCursor();
    /** Shows the cursor for a position in this control. */
    void UpdateCursor(MVector2DT<int> position);
    /** The pointer on the screen; (0, 0) without a native window. */
    MVector2DT<int> GetGlobalCursorPos() const;
    /** The pointer relative to this control; (0, 0) without a native window. */
    MVector2DT<int> GetLocalCursorPos() const;
    /** Moves the pointer to a local position (unless keep, or in tablet mode); the position in effect. */
    MVector2DT<int> SetCursorPos(MVector2DT<int> position, MVector2DT<int> current, bool keep);
    /** Starts dragging text from this control. */
    void StartDragDrop(const MStringT<60>& text);
    /** Ends the drag over this control at the release. */
    void FinishDragDrop(const MSystemEventParams& event);
    /** Dropped files for this window: the control under the pointer or its first accepting ancestor; nonzero when taken. */
    int PerformAcceptFiles(MStringList& paths);

    //==========================================================================
    // Top-level windows and modality

    /**
     * Makes the control a top-level window with a native window, owned by owner's window (none
     * for null or the root). A position with a component above 0 places it and sizes it (in
     * standard units) from size.
     */
    void MakeWindow(MControl* owner, const MStringT<60>& caption, bool style, MVector2DT<int> position,
                    MVector2DT<int> size, bool hosted, bool mainWindow);
    /** Creates the native window for this window and its bitmap renderer, and registers it. */
    void CreateSystemWindow(const MStringT<60>& caption, bool style, MVector2DT<int> position, MVector2DT<int> size,
                            MControl* owner, bool hosted, bool mainWindow);
    /** Releases the native window (only with one). */
    void DestroySystemWindow();
    /** Makes owner's window the owner of this window (null: none). */
    void SetParentWindow(MControl* owner);
    /** Embeds the window's view into a foreign native view (null: takes it out). */
    void SetSystemParent(void* parentView, void* extra);
    /** Ends the window's modal loop with the value (the first value stands), or closes a popup with it. */
    void EndModal(MModalValue::Enum value);
    /** Hides a visible window (its owned windows first) and queues OnClose. */
    void CloseWindow();
    /** The first visible modal window this window owns, searched depth-first; null when none. */
    MControl* GetModalChild() const;
    /** The exclusive window, or the innermost modal window over this window's modal owner; null when none. */
    MControl* GetTopLevelModalChild() const;
    /**
     * The popup whose chain this window belongs to: the window itself when it closes on
     * deactivation, else the nearest shown window up its owners that does; null when none. A
     * window opened from a popup belongs to the popup's chain, which closes as a whole.
     */
    MControl* FindOpenPopup() const;
    /**
     * The first window of the popup chain that this window belongs to: the outermost of the
     * popups FindOpenPopup finds up its owners, where the chain closes from; null when none.
     */
    MControl* FindPopupChainRoot() const;
    /** True when the control's window is this window or a window owned by it, at any depth (false for null). */
    bool IsInPopupChain(const MControl* control) const;
    /** Delivers the native events already queued, with this window exclusive meanwhile. Never throws. */
    void FlushMessagesOfThisWindow();
    bool IsMinimizable() const;
    bool IsMaximized() const;
    void Maximize();
    void UnMaximize();

    //==========================================================================
    // Placing windows

    /** Centres the window on its owner's screen, or the main screen. */
    void MoveToScreenCenter();
    /** Places this popup centred over anchor (below it with below), kept on anchor's screen. */
    void PlaceWindowOverControl(MControl& anchor, bool below);
    /** Places the window at a screen position as a menu, kept on that screen. */
    void SetMenuPosition(MVector2DT<int> position);
    /** Places the window through the window system. */
    void SetWindowPosition(MVector2DT<int> position);
    /** Places and sizes the window through the window system and adopts the size. */
    void SetWindowPositionAndSize(const MRectT<int>& rect);
    /** Passes the window's position and size on to the native window, fitted to its screen. */
    void UpdateSystemWindowPositionAndSize();
    /** Reads the native window's rectangle back after the user moved (or, withSize, resized) it. */
    void UpdateWindowPositionAndSize(bool withSize);
    /** Takes a new size (at least MinimalSize; a size not positive gives MinimalSize) and lays out again. */
    void AcceptResize(MVector2DT<int> size);

    //==========================================================================
    // Interactive move and resize

    /** Not collapsed and resizable both ways (both) or either way. */
    bool IsResizable(bool both) const;
    /** The MResizeBorder set under the window position; 0 when none or a child lies there. */
    std::uint8_t IsResizePoint(MVector2DT<int> position);
    /** Starts moving the window with the press at the window position. */
    void StartMove(MVector2DT<int> position);
    /** Moves or resizes the window for a pointer move during a move or resize; true when taken. */
    bool ProcessMouseMoveForResizeMove(MVector2DT<int> position);
    /** The rectangle the resize gives for the window position, into DragStart and DragStartSize. */
    void ActualiseResizingPos(MVector2DT<int> position);
    /** Ends a move or resize at the release; true when taken. */
    bool FinishResizeMove(MVector2DT<int> position);

    //==========================================================================
    // Caption buttons (handlers of the style's caption button controls; Sender: the button control)

    void OnCaptionButtonClickHandler(MOnNotifyParams& params);
    void OnCloseHandler(MOnNotifyParams& params);
    void OnMaximizeHandler(MOnNotifyParams& params);
    void OnMinimizeHandler(MOnNotifyParams& params);
    void OnCollapseHandler(MOnNotifyParams& params);
    void OnControlHelpHandler(MOnNotifyParams& params);
    void OnControlHelpRHandler(MOnNotifyParams& params);
    void OnControlCaptionRHandler(MOnNotifyParams& params);
    /** The pressed buttons and modifiers (MSystemEventFlags bits) for a window with a native window, else 0. */
    int GetButtons() const;

    //==========================================================================
    // Data, in order

    MControlFlags Flags;
    MControlWindowFlags WindowFlags;
    std::uint8_t SpareFlags = 0;
    /** Objects attached by other subsystems (the window system's record, the renderer's bitmap). */
    MTagSet<16> Tags;
    MStringT<60> ID;
    MWindowsModule* Module = nullptr;
    /** The style chosen for this window; null: the module's current style. */
    MStyle* Style = nullptr;
    /** The window's renderer, owned by the window. */
    std::unique_ptr<MRenderer> Renderer;
    /** Children in creation order; the control deletes them. */
    MPointerList<MControl> SubControls;
    /** The window containing this control (itself for a window and for the root). */
    MControl* Window = nullptr;
    /** On a window: the default buttons, in the order they were registered; they see unhandled events first. */
    MPointerList<MControl> DefaultButtons;
    MControl* Parent = nullptr;
    MControl* NextInChain = nullptr;
    MControl* PrevInChain = nullptr;
    /** Position in the parent's coordinates (a window: on the screen). */
    MVector2DT<int> Position{0, 0};
    MVector2DT<int> Size{0, 0};
    /** DPI factor of the control's screen, written by the window system; 0 when it has none. */
    double DPIFactor = 0;
    MVector2DT<int> MinimalSize{0, 0};
    MVector2DT<int> MaximalSize{2147483647, 2147483647};
    MVector2DT<int> MinimalClientSize{0, 0};
    MVector2DT<int> CollapsedSize{0, 0};
    MVector2DT<int> ScrollOffset{0, 0};
    /** Absolute position inside the window, recomputed by every layout pass. */
    MVector2DT<int> WindowPosition{0, 0};
    MRectT<int> ClientRect{0, 0, -1, -1};
    /** The area the style gives to the layouts; after the pass, what the layouts left. */
    MRectT<int> LayoutRect{0, 0, -1, -1};
    /** The layout area before the layouts ran. */
    MRectT<int> FullLayoutRect{0, 0, -1, -1};
    /** The part of the control not clipped by its ancestors, own coordinates. */
    MRectT<int> VisibleRect{0, 0, -1, -1};
    float PlasticRatio = 1.0f;
    MBoundByte Collapsed;
    /** Re-entry guard of UpdateSystemWindowPositionAndSize. */
    std::atomic<std::int32_t> UpdatingSystemWindow{0};
    MControl* CollapseGroupNext = nullptr;
    /** Data of the control's layout: an int32 space after it, or the int16 pair HSpan, VSpan of a grid. */
    std::int32_t LayoutParams = 0;
    MVector2DT<int> LayoutRatio{100, 100};
    MVector2DT<int> LayoutBorder{0, 0};
    /** The larger of LayoutBorder and the style's default border, per axis. */
    MVector2DT<int> LayoutBorderActual{0, 0};
    /** The child that fills what the layouts leave. */
    MControl* ClientLayoutControl = nullptr;
    /** This control's layouts, executed in order; owned. */
    MList<MLayout> Layouts;
    /** The parent's layout in which this control is registered. */
    MLayout* OwnerLayout = nullptr;
    /** Placement of a client-layout control inside its area (MAlignment; Fill fills it). */
    std::uint8_t LayoutPlacement = MAlignment::LeftCenter;

    // Repaint fields, guarded by MPaintingInfo::Lock.
    /** Rectangle accumulated for this control since the last pass, own coordinates. */
    MRectT<int> InvalidRect{0, 0, -1, -1};
    /** Rectangle to repaint in the current pass. */
    MRectT<int> RepaintRect{0, 0, -1, -1};
    bool InvalidPending = false;
    bool RepaintThisPass = false;
    /**
     * This control or one below it has a repaint pending. Set on every ancestor with the pending
     * rectangle, so that a pass visits only the branches that lead to pending controls; a
     * marked control with a parent is listed in the parent's PendingChildren.
     */
    bool SubtreeInvalidPending = false;
    /** In the current pass, this control or one below it repaints. */
    bool SubtreeRepaintThisPass = false;
    /** The marked children (SubtreeInvalidPending), in the order they were marked. */
    std::vector<MControl*> PendingChildren;
    /** The children the current pass descends into, in paint order. */
    std::vector<MControl*> RepaintChildren;
    /** On a window: the rectangle to pass to the window system, window coordinates. */
    MRectT<int> WindowInvalidRect{0, 0, -1, -1};
    bool WindowInvalidPending = false;

    MStringT<60> CaptionText;
    /** Shown in the caption in place of CaptionText; null when the text is shown. */
    std::unique_ptr<MContent> CaptionContent;
    MCaptionType::Enum CaptionType = MCaptionType::None;
    MControlType::Enum ControlType = MControlType::Control;
    MStdFont::Enum Font = MStdFont::Normal;
    /** Bits: 0 close, 1 maximise, 2 minimise, 3 help, 4 collapse. */
    std::uint8_t CaptionButtons = 0x1f;
    MColor Colorize{0x80, 0x80, 0x80, 0};
    /** Caption buttons added by code; owned. */
    MList<MCaptionButton> UserCaptionButtons;
    MStringT<60> HelpText;
    MEvent<MOnClickParams> OnClick;
    MEvent<MOnClickParams> OnRightClick;
    MEvent<MOnClickParams> OnMiddleClick;
    MEvent<MOnClickParams> OnMouseDown;
    MEvent<MOnClickParams> OnDoubleClick;
    MEvent<MOnClickParams> OnRightDoubleClick;
    MEvent<MOnClickParams> OnMiddleDoubleClick;
    MEvent<MOnNotifyParams> OnChange;
    MEvent<MOnNotifyParams> OnStateLoaded;
    MEvent<MOnNotifyParams> OnClose;
    MEvent<MOnNotifyParams> OnDestroy;
    MEvent<MOnSystemEventParams> OnSystemEvent;
    MEvent<MOnKeyboardShortcutParams, MKeyboardShortcut> OnKeyboardShortcut;
    /** On a window: the control with the keyboard focus. */
    MControl* FocusedControl = nullptr;
    MControl* FocusPath = nullptr;
    MControl* LabelControl = nullptr;
    /** How the documentation generator treats the control. */
    struct MDocumentationFlags
    {
        /** Titled with the module's name; the page gets the main window's texts. */
        bool MainWindow : 1 = false;
        /** A framed section although the control is no container. */
        bool SectionAlways : 1 = false;
        /** The parent's walk documents it; when clear only its ForwardGenerateDoc runs. */
        bool Included : 1 = true;
        /** Its caption buttons and children are walked. */
        bool ChildrenDocumented : 1 = true;
        /** The parent's walk passes over it. */
        bool Skipped : 1 = false;
    } DocFlags;
    MControl* MouseOverChild = nullptr;
    MControl* CaptureChild = nullptr;
    MModalValue::Enum ModalResult = MModalValue::None;
    MControl* OwnerWindow = nullptr;
    /** Windows shown over this window. */
    MPointerList<MControl> ModalChildren;
    std::uint8_t ResizeBorderSize = 24;
    std::uint8_t ResizeMode = 0;
    MVector2DT<int> DragStart{0, 0};
    MVector2DT<int> DragStartSize{0, 0};

private:
    /** The innermost modal window over the first modal window up the owner chain (or its last window). */
    MControl* FindInnermostModalWindow() const;
    void SetMaximized(bool maximized);
    /** Applies DragStart and DragStartSize (after ModifyResize) to the window. */
    void ApplyResize();
    void DrawResizeOutline(bool draw);
    /** Another window of ours under the global pointer during a drag, and the pointer in it; null when none. */
    MControl* GetDropWindowUnderPointer(MVector2DT<int>& position) const;
    /** Dispatches an event of the given type for this control (focus, hiding, enter and leave). */
    int DispatchSimpleEvent(int type, MControl* control, MVector2DT<int> position, std::uint8_t flags);
    /** The event reaches the focused or hovered control path: mouse, key and other events. */
    int DispatchMouseEvent(const MSystemEventParams& event);
    int DispatchKeyEvent(const MSystemEventParams& event);
    /** Shortcuts, default buttons, help keys and the final rule, for an event nothing took yet. */
    int FinishDispatch(const MSystemEventParams& event, int result);
    /** Runs OnSystemEvent with a copy of the event; true when a handler took it. */
    bool RunSystemEventHandlers(const MSystemEventParams& event);
    /** The keyboard shortcuts of the phase (before the controls or after them) for a key event; nonzero when taken. */
    int ExecuteKeyboardShortcuts(const MSystemEventParams& event, bool beforeControls);
    /** The own sequence: BasicEventProcessing, Event, BasicEventPostProcessing. */
    int HandleOwnEvent(const MSystemEventParams& event);
    bool IsOnFocusPath() const noexcept;
    /** Creates a bottom row with one or two standard buttons in front of the other layouts. */
    MControl* AddStandardButton(const MButtonFace& face, MModalValue::Enum modalValue, bool isDefault);
    void MoveLastLayoutToFront();
    /** Restores a saved window rectangle at position (size from "WindowSize" of item), fitted to its screen. */
    void RestoreWindowRect(MVector2DT<int> position, MXmlItem& item);

    void ResetRepaintFields() noexcept;
    /** The renderer and the style let go of this control alone. */
    void DetachFromStyle();
    /** The control leaves its parent's layout or stops being its client-layout control. */
    void LeaveParentLayout();
    void ComputeVisibleRect();
    void ComputeWindowPosition();
    /** PaintDispatch for a control whose ancestors are known to be visible. */
    void PaintVisibleSubtree();
    void InvalidateOnGUIThread(MRectT<int> rect);
};

/** A list of controls (not owned) that can be enabled or disabled together. */
class MControlList : public MPointerList<MControl>
{
public:
    /** SetEnabled of every control, in order. */
    void SetEnabled(bool enabled);
};

/** A top-level window or dialog: a control that adds nothing. */
class MWindow : public MControl
{
public:
    using MControl::MControl;
};

/** Set when an interactive resize starts and read while it runs. */
extern MVector2DT<int> MControlResizeAdd;

/** The tag ("MBCP" in memory order) of the bitmap renderer's per-control bitmap. */
inline constexpr std::uint32_t MBitmapRendererTag = MTagSet<16>::MakeTag("MBCP");
