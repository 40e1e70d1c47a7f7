#pragma once

#include "kernel/MXmlItem.h"
#include "mwindows/styles/MBaseStyle.h"
#include "mwindows/styles/MTexturedDescriptors.h"

#include <memory>
#include <vector>

struct MOnClickParams;

//==============================================================================
// MTexturedStyle: the concrete style of the toolkit. It paints every control kind with images
// from the style package: one painter or descriptor per kind, loaded from the package's
// elements, and for each kind a small record of border, content offset and inversion rule that
// the geometry operations use. It creates the caption band of captioned controls and refines
// the client-area geometry of knobs, rotators, trackers, scroll bars, progress bars and buttons.
//
// The implementation is split by topic: MTexturedStyle.cpp (geometry, inversion, control
// attachment), MTexturedPainter.cpp, MTexturedCaptions.cpp, MTexturedDescriptors.cpp,
// MTexturedTracker.cpp, MTexturedKnob.cpp and MTexturedItems.cpp.
// MTexturedStyleWindows.cpp holds the identity, the per-screen copies and the inversion set-up,
// MTexturedBackground.cpp the background painting and the caption-button order.
//==============================================================================

/**
 * The textured style. Owns its painters and descriptors; the "in use" pointers point into them.
 * GUI thread only; painting changes the painters' colorized-bitmap caches and the knob
 * descriptors' runtime slots.
 */
class MTexturedStyle : public MBaseStyle, public MTexturedDescriptors
{
public:
    /** The caption band of one captioned control (MTexturedCaptionInstance.h), kept in its tag set under 'EDCC'. */
    class ControlCaptionInstance;

    /** The tag under which a captioned control keeps its caption instance. */
    static constexpr std::uint32_t CaptionInstanceTag = MTagSet<16>::MakeTag("EDCC");

    /** Border, content offset, inversion rule and painter of one control kind. */
    struct KindRecord
    {
        /** The outer and inner frame of the kind. */
        MVector2DT<int> Border{0, 0};
        /** Shift applied to both client rectangles. */
        MVector2DT<int> ContentOffset{0, 0};
        /** The control is drawn inverted while clicked. */
        bool InvertClicked = false;
        /** The painter that stands for the kind; not owned, null for none. */
        ControlPainter* Painter = nullptr;
    };

    /** The captioned kinds, indexes of CaptionPainters. */
    enum CaptionPainterIndex : int
    {
        CaptionWindow = 0,
        CaptionPanel = 1,
        CaptionControl = 2,
        CaptionMenu = 3,
        CaptionEdit = 4,
        CaptionDisplay = 5,
        CaptionEditor = 6,
        CaptionPainterCount = 7,
    };

    /** Placements of knobs and rotators with a descriptor of their own, indexes of the variants. */
    enum RotatorVariant : int
    {
        RotatorInControl = 0,
        RotatorInDisplay = 1,
        RotatorInEditor = 2,
        KnobInControl = 3,
        KnobInDisplay = 4,
        KnobInEditor = 5,
        RotatorVariantCount = 6,
    };

    MTexturedStyle();
    /** Destroys the per-screen copies (detaching them from a package they share), then everything else. */
    ~MTexturedStyle() override;

    /**
     * Takes the main screen's DPI factor unless the style keeps a fixed one (dropping the styles
     * derived for other screens), runs the base initialisation, then loads every painter and
     * descriptor from the package's elements and fills the per-kind records and default layout
     * borders. Throws MException when the package lacks the list check marks.
     */
    void Initialize(MWindowsModule& module) override;

    //==========================================================================
    // Configuration

    /**
     * Nothing when the package was handed over with SetResourceLibrary. Otherwise keeps a copy of
     * the item and loads the package its key Style names: the style file of that name in
     * GetResourcePath, else "Charcoal" (its file, else the package built into the program), else
     * any style file of the folder; then the base configuration. A Style that is not a bare file
     * name is never used as a path. Throws "No styles are available. Please reinstall the
     * software." when no package loads.
     */
    void LoadConfiguration(MXmlItem& item) override;
    /** The base configuration and Style. */
    void SaveConfiguration(MXmlItem& item) override;
    /** Style first, then the base comparison. */
    bool IsSameConfiguration(MXmlItem& item) override;
    /**
     * A new style configuration window (MTexturedStyleConfiguration) for this style, owned by
     * parent's window, under the root of parent's module; the caller shows it and deletes it.
     */
    MControl* ShowConfiguration(MControl& parent) override;
    /** Whether a style name can name a file of the style folder: no folder part, no parent, no control character. */
    static bool IsBareStyleName(const MStringT<60>& name) noexcept;

    //==========================================================================
    // Identity, per-screen copies and inversion (MTexturedStyleWindows.cpp)

    /** The identifier of the style. */
    static constexpr const char* ID = "MTexturedStyle";
    /** The identifier, the description "Universal textured style using XML definition" and the maker. */
    MStringT<60> GetInfo() const override;
    /** A new, empty textured style (neither configured nor initialised); the caller owns it. */
    MStyle* Duplicate() override;
    /**
     * The style for a window on the screen it is on: this style when the screen's DPI factor is
     * the style's, else the copy made for that factor (made once, with "Resize" scaled by the
     * factor over the main screen's, and kept in DerivedStyles). A copy that cannot be made
     * gives this style.
     */
    MStyle* GetStyleForWindow(MControl& window) override;
    /**
     * Sets the control's Inverted flag by the inversion rule of the state painter its state
     * chooses; controls of kinds without a painter follow their parent, and a control that keeps
     * its inversion is left alone.
     */
    void SetupControlInversion(MControl& control);
    /** SetupControlInversion. */
    void PreparePainting(MControl& control) override;

    //==========================================================================
    // Background painting (MTexturedBackground.cpp)

    /**
     * Paints the control's look for its kind and state from the kind's painter or descriptor;
     * resizable top-level windows get the resize grip. The result of the tracker descriptor for
     * trackers and progress bars, true otherwise.
     */
    bool PaintBackground(MControl& control, MDrawer& drawer) override;
    /** The grip's corner distance o for a window kind record and line width (at least 1). */
    static int GetResizeGripOffset(MVector2DT<int> border, int lineWidth) noexcept;
    /** Sorts caption buttons by Order, ascending, equal orders keeping their former order. */
    static void SortCaptionButtons(std::vector<MCaptionButton*>& buttons);

    /** From the "tracker" descriptor's value range for the tracker's size and value-button flag (MTexturedTracker.cpp). */
    double GetTrackerRatio(MTracker& tracker, int position) override;
    MRectT<int> GetTrackerButtonArea(MTracker& tracker) override;
    MRectT<int> GetVTrackerButtonArea(MVTracker& tracker) override;

    //==========================================================================
    // Geometry and inversion

    /** The base rule, reversed while clicked for a kind with invert-when-clicked. */
    bool IsInverted(MControl& control, MControlState::Set state) override;
    /** The kind's border (the textured style has one frame per kind, outer and inner alike). */
    MVector2DT<int> GetBorderSize(MControlType::Enum type, bool inner) override;
    /** The caption descriptor's height, plus its top border unless captionOnly; 0 without one. */
    int GetCaptionHeight(MControlType::Enum type, MCaptionType::Enum caption, bool captionOnly) override;
    /**
     * Trackers with a value button: the button's rectangle; knobs: the text rectangle of the knob
     * descriptor; both moved by the content offset. Others: the base rule moved by the content
     * offset (buttons add the pressed shift while clicked).
     */
    void SetupControlClientArea(MControl& control, MRectT<int>& outer, MRectT<int>& inner) override;
    /** The caption band's height (plus the border unless the body lies under the band) and the caption panel's minimal width. */
    MVector2DT<int> GetCollapsedControlSize(MControl& control) override;
    /**
     * Knobs, scroll bars and progress bars keep the sizes their images need, check boxes the height
     * of their marks; others follow the base rule.
     */
    MVector2DT<int> ClientAreaSizeToSize(MControl& control, MVector2DT<int> clientSize, int borderSelector) override;
    /** Gives a captioned control its caption instance (once) and updates it. */
    void InitControl(MControl& control) override;
    /** Deletes a control's caption panel and instance; a control without one is left alone. */
    void DestroyControl(MControl& control) override;
    /** Consumes nothing. */
    bool Event(MControl& control, const MSystemEventParams& event) override;

    //==========================================================================
    // Captions (MTexturedCaptions.cpp)

    /** The caption descriptor of a captioned kind and caption size; null otherwise. */
    CaptionDescriptor* GetCaptionDescriptor(MControlType::Enum type, MCaptionType::Enum caption);
    /** Paints the caption text of a captioned control into the place its caption panel reserves. */
    void PaintCaptionContent(MControl& control, MDrawer& drawer);
    /**
     * A double click on a caption (Sender: the caption panel): a collapsable control collapses or
     * expands; a resizable top-level window with the maximize button is maximized or restored,
     * unless Command is held; any other top-level window is restored and shrunk to its minimal
     * size.
     */
    void OnCaptionClick(MOnClickParams& params);
    /** The button control the style made for a caption button; null while it has none. */
    MControl* GetCaptionButtonControl(MControl& control, MCaptionButton& button) override;

    //==========================================================================
    // Knobs and trackers

    /** The descriptor of a knob or rotator by its type and the kind of its container (MTexturedKnob.cpp). */
    RotatorDescriptor& GetRotatorDescriptor(MControl& knob);
    /**
     * What knob painting shows of a control: for an MKnob its value, label and value text (the
     * content actualised first) and whether the value text counts; a control of the kind that is
     * no knob shows an empty knob.
     */
    static KnobFace GetKnobFace(MControl& knob);
    /** The texts' size from the plain rotator or knob descriptor; the value text only while the knob shows it. */
    void GetKnobMinimalClientAreaSize(MKnob& knob, int& width, int& height) override;
    /**
     * The ratio of a pixel position along a horizontal tracker of the control's size:
     * (position - from) / (to - from), not clamped; 0 when the range is empty (MTexturedTracker.cpp).
     */
    double GetTrackerRatioAt(MControl& tracker, bool withValueButton, int position);
    /** The value button of a tracker of the control's size; empty when there is none. */
    MRectT<int> GetTrackerButtonAreaOf(MControl& tracker, bool vertical, bool withValueButton);

    //==========================================================================
    // Scroll bars: the bar's own handlers with the arrow length of its descriptor (MTexturedScrollBar.cpp)

    void ProcessScrollBarMouseEvent(MScrollBar& scrollBar, const MSystemEventParams& event) override;
    MStdCursor::Enum GetScrollBarCursor(MScrollBar& scrollBar, const MVector2DT<int>& position,
                                        MCursor** cursor) override;
    /** The arrow length of the bar's descriptor along its orientation, pixels. */
    int GetScrollBarArrowLength(const MScrollBar& scrollBar) const;

    //==========================================================================
    // Items, tree marks, tabs, menu-bar entries and splitters (MTexturedItems.cpp)

    void PaintControlCheck(MControl& control, MDrawer& drawer, MListItemState::Set state,
                           const MRectT<int>& rect) override;
    void PaintControlItem(MControl& control, MDrawer& drawer, const MRectT<int>& rect, MListItemState::Set state,
                          bool highlighted) override;
    void PaintTreeControlParentCross(MControl& control, MDrawer& drawer, const MRectT<int>& rect, int crossX,
                                     int crossY, bool open) override;
    void PaintTreeControlLine(MControl& control, MDrawer& drawer, int x1, int y1, int x2, int y2) override;
    void PaintTabSetButton(MControl& control, MDrawer& drawer, MRectT<int> rect, bool selected) override;
    void PaintMenuBarItem(MControl& control, MDrawer& drawer, MRectT<int> rect, bool selected, bool enabled) override;
    void PaintSplitter(MControl& control, MDrawer& drawer, MRectT<int> rect, MOrientation::Enum orientation,
                       bool dragged) override;

    //==========================================================================
    // Data, in order

    KindRecord Kinds[MControlType::Count];
    ControlWithCaptionPainter CaptionPainters[CaptionPainterCount];
    ControlPainter ValuePainter;
    ControlPainter SelectorPainter;
    /** The own painter when the package has the element, else the control (displays, editors) or edit painter (values, selectors). */
    ControlWithCaptionPainter* DisplayPainterInUse = &CaptionPainters[CaptionControl];
    ControlWithCaptionPainter* EditorPainterInUse = &CaptionPainters[CaptionControl];
    ControlPainter* ValuePainterInUse = &CaptionPainters[CaptionEdit].Body;
    ControlPainter* SelectorPainterInUse = &CaptionPainters[CaptionEdit].Body;
    ButtonDescriptor Button;
    ButtonDescriptor CaptionButton;
    CheckBoxDescriptor CheckBox;
    CheckBoxDescriptor RadioButton;
    TrackerDescriptor Tracker;
    TrackerDescriptor VTracker;
    TrackerDescriptor ProgressBar;
    RotatorDescriptor Rotator;
    RotatorDescriptor Knob;
    /** The own variant when the package enables it, else the plain rotator or knob, by RotatorVariant. */
    RotatorDescriptor* RotatorsInUse[RotatorVariantCount];
    RotatorDescriptor RotatorVariants[RotatorVariantCount];
    ScrollBarDescriptor HScrollBar;
    ScrollBarDescriptor VScrollBar;
    TabSetDescriptor TabSet;
    TabSetDescriptor MenuBar;
    ControlCheckBoxDescriptor ControlCheckBox;
    ControlPainter ListSelector;
    ControlPainter ListSelectedItem;
    ControlPainter MenuSelector;
    ControlPainter MenuSelectedItem;
    /** Inset of the tree cross arms from the mark's rectangle, pixels. */
    int ParentCrossOffset = 3;
    /** Tree lines and marks in black or white contrasting with the shape colour. */
    bool InvertLineColor = false;
    ControlPainter SplitterVImage;
    ControlPainter SplitterHImage;
    /** The name of the loaded style package (the configuration's Style). */
    MStringT<60> StyleName = MStringT<60>("Charcoal");
    /** The screen DPI factor the style was initialised for. */
    double DPIFactor = 1.0;
    /**
     * The most pixels the images of all painters may hold together. A package is outside input:
     * its images are loaded once for every painter naming them and scaled by factors up to 10,
     * and a package of a few kilobytes must not make the style spend gigabytes and minutes on
     * them. The built-in package takes less than a sixth of the default, at factor 10.
     */
    long long PainterImagePixelLimit = 16LL * 1024 * 1024;
    /** What is left of PainterImagePixelLimit; set afresh whenever the painters are loaded. */
    long long PainterImagePixelsLeft = PainterImagePixelLimit;
    /**
     * Takes an image of that size from PainterImagePixelsLeft before it is made; throws
     * MException when too few pixels are left.
     */
    void TakePainterImagePixels(MVector2DT<int> size);
    /** The configuration item last applied. */
    MXmlItem Configuration;
    /** Styles made for windows on screens with other DPI factors. */
    std::vector<std::unique_ptr<MTexturedStyle>> DerivedStyles;

private:
    /** Destroys the per-screen copies; copies sharing this style's package are detached from it first. */
    void DestroyDerivedStyles() noexcept;
    /** Loads the style file of that name from the style folder; false when it cannot be read. */
    bool LoadStyleFile(const MStringT<60>& name);
    /** Clears and loads every painter and descriptor from the package's elements. */
    void LoadPainters(MXmlItem& root);
    /** Fills the per-kind records and the default layout borders from the loaded painters. */
    void FillKindRecords();
    /** The button descriptor of a button or caption button; null for other kinds. */
    ButtonDescriptor* GetButtonDescriptor(MControlType::Enum type) noexcept;
    /** The radio look for radio buttons and members of a check-box group, else the check box's. */
    CheckBoxDescriptor& GetCheckBoxDescriptor(MControl& control) noexcept;
    /** The box (the radio look for radio buttons and group members), then the mark of the check value. */
    void PaintCheckBox(MControl& control, MDrawer& drawer, const MRectT<int>& rect, MControlState::Set state);
    /** The track (dark on dark parents), then the locator where the bar's numbers place it. */
    void PaintScrollBar(MControl& control, MDrawer& drawer, const MRectT<int>& rect, MControlState::Set state);
};
