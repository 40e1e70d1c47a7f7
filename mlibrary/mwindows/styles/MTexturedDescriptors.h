#pragma once

#include "graphics/MAlphaMask.h"
#include "mwindows/styles/MTexturedPainter.h"

class MValue;

//==============================================================================
// The descriptors of the textured style: groups of control painters with the settings of one
// control kind (captions, buttons, check boxes, trackers, knobs, scroll bars, tab sets and the
// check marks of list items), each loaded from one element of the style package. MTexturedStyle
// derives from MTexturedDescriptors, so these are named MTexturedStyle::CaptionDescriptor and
// so on. GUI thread only.
//==============================================================================

/** The descriptor types of the textured style (a namespace-like base of MTexturedStyle). */
class MTexturedDescriptors : public MTexturedPainters
{
public:
    //==========================================================================
    // Captions (MTexturedCaptions.cpp)

    /** The caption band of one caption size: its painters and metrics. */
    class CaptionDescriptor : public ControlPainter
    {
    public:
        /**
         * Loads a caption element; oversampling is that of the body's first normal image. The
         * metrics are scaled to the style: by the oversampling when it is 2 or more, otherwise
         * around the insets of the normal painter's rectangle shape.
         */
        void Load(MXmlItem& element, MTexturedStyle& style, int oversampling);

        /** Caption text in white (black when the caption panel is inverted) instead of the text colour. */
        unsigned char CaptionTextColorBW = 1;
        MStdFont::Enum CaptionFont = MStdFont::Normal;
        /** Height the caption adds to the control (with TopBorder, see GetCaptionHeight). */
        int CaptionHeight = 0;
        /** Extra height above the client area. */
        int TopBorder = 0;
        /** Height of the band image and of the band holding the caption panel. */
        int CaptionImageHeight = 0;
        /** The caption panel's distances from the band's top and bottom and from the control's sides. */
        int ContentTopBorder = 0;
        int ContentBottomBorder = 0;
        int ContentLeftBorder = 0;
        int ContentRightBorder = 0;
        /** Vertical shift of the caption text. */
        int CaptionTextOffset = 0;
        /** Non-zero: the body is painted only below the band. */
        unsigned char BackgroundUnderCaption = 0;
        /** The band image is stretched to 257 rows and clipped to the band. */
        unsigned char PaintHighCaption = 1;
        /** The caption text is centred horizontally in its place. */
        unsigned char CenterText = 1;
    };

    /** A body painter and the three caption sizes of a captioned control kind. */
    class ControlWithCaptionPainter
    {
    public:
        /** Empties every painter and zeroes the control-level metrics; the caption metrics stay. */
        void Clear() noexcept;
        /** The body from "image", the captions from "smallcaption", "normalcaption" and "largecaption". */
        void Load(MXmlItem& element, MTexturedStyle& style);
        /** Paints the body and, for a captioned control, the band and the caption text (rect: the control's own coordinates). */
        void Paint(MControl& control, MDrawer& drawer, MTexturedStyle& style, MRectT<int> rect, MControlState::Set state);

        ControlPainter Body;
        /** By caption type - 1. */
        CaptionDescriptor Captions[3];
    };

    //==========================================================================
    // Buttons, check boxes, scroll bars and tab sets (MTexturedDescriptors.cpp)

    /** Buttons and caption buttons. */
    struct ButtonDescriptor
    {
        void Load(MXmlItem& element, MTexturedStyle& style);

        ControlPainter Image;
        /** Shift of the client rectangle while the button is clicked. */
        int ContentMoveX = 0;
        int ContentMoveY = 0;
    };

    /** Check boxes and radio buttons: a background and the three marks. */
    struct CheckBoxDescriptor
    {
        void Clear() noexcept;
        void Load(MXmlItem& element, MTexturedStyle& style, MControlType::Enum type);

        ControlPainter Image;
        ControlPainter On;
        ControlPainter Off;
        ControlPainter Grayed;
        /** Space between the mark column and the text. */
        int ContentSpace = 2;
    };

    /** Scroll bars: track and thumb, and their variants for dark parents. */
    struct ScrollBarDescriptor
    {
        void Clear() noexcept;
        /** Loads the painters (a missing dark one copies the normal one) and computes the sizes. */
        void Load(MXmlItem& element, MTexturedStyle& style);

        ControlPainter Image;
        ControlPainter Locator;
        ControlPainter ImageDark;
        ControlPainter LocatorDark;
        /** Length of each end button along the bar, pixels. */
        MVector2DT<int> ArrowSize{16, 16};
        /** Shortest thumb, pixels. */
        MVector2DT<int> MinimalLocatorSize{16, 16};
        /** Minimal thickness of a scroll bar, pixels. */
        int ScrollBarSize = 12;
    };

    /** Tab sets and menu bars. */
    struct TabSetDescriptor
    {
        void Clear() noexcept;
        void Load(MXmlItem& element, MTexturedStyle& style);

        ControlPainter Image;
        ControlPainter Item;
        ControlPainter SelectedItem;
    };

    /** The check marks of list and tree items. */
    struct ControlCheckBoxDescriptor
    {
        /** Loads the masks named by "iconon", "iconoff" and "icongrayed" (required) and "alpha" (default 255). */
        void Load(MXmlItem& element, MTexturedStyle& style);

        MAlphaMask On;
        MAlphaMask Off;
        MAlphaMask Grayed;
        unsigned char Alpha = 255;
    };

    //==========================================================================
    // Trackers and progress bars (MTexturedTracker.cpp)

    /** A ratio argument of TrackerDescriptor::Paint that stands for "no value". */
    static constexpr double NoRatio = 1.7e308;

    /** Horizontal and vertical trackers and progress bars: track, selected part, value button, pointers. */
    struct TrackerDescriptor
    {
        void Clear() noexcept;
        void Load(MXmlItem& element, MTexturedStyle& style);
        /**
         * Splits the control's rectangle (track on entry) into the track, the value button (empty
         * when there is none) and the pointer size, and gives the pixel positions of ratio 0 and 1.
         */
        void GetValuePositionRange(MControl& control, MTexturedStyle& style, MRectT<int>& track,
                                   MVector2DT<int>& pointerSize, MRectT<int>& valueButton, int& from, int& to,
                                   bool withValueButton);
        /**
         * Paints the control; ratio1 and ratio2 are the ratios of its two values (NoRatio: none;
         * one value comes as ratio2). Returns false when pointers were drawn (the control's own
         * Paint has then run under them), true otherwise.
         */
        bool Paint(MControl& control, MDrawer& drawer, MTexturedStyle& style, double ratio1, double ratio2,
                   MRectT<int> rect, MControlState::Set state, bool withValueButton);

        /** Set for the vertical tracker's descriptor by the style, not by the element. */
        unsigned char Vertical = 0;
        ControlPainter Image;
        ControlPainter Selector;
        ControlPainter ValueButton;
        ControlPainter Pointer;
        /** Non-zero: the track is drawn whole and the selector over it. */
        int SelectorOverlay = 0;
        /** Inset of the value range from both ends of the track, and a further inset. */
        int BorderSize = 0;
        int ValueBorderSize = 0;
        /** The pointer may change its width, its height. */
        int ResizePointerX = 1;
        int ResizePointerY = 1;
        unsigned char EnableValueButton = 0;
        unsigned char EnablePointer = 0;
    };

    //==========================================================================
    // Knobs and rotators (MTexturedKnob.cpp)

    /** What knob painting reads of a knob: its value, its two texts and its value-sizing flag. */
    struct KnobFace
    {
        /** The knob's value; null for a knob without one (ratio and origin 0). */
        const MValue* Value = nullptr;
        /** The knob's name. */
        MStringT<60> Label;
        /** The value text. */
        MStringT<60> ValueText;
        /** The value text counts in the minimal size and is drawn unclipped. */
        bool ValueSizing = true;
    };

    /** Knobs and rotators: six painters, the geometry and the two text lines. */
    struct RotatorDescriptor
    {
        RotatorDescriptor();
        RotatorDescriptor(const RotatorDescriptor&) = delete;
        RotatorDescriptor& operator=(const RotatorDescriptor&) = delete;

        /** Empties the image, centre-image, selector and value-button painters; arc and background stay. */
        void Clear() noexcept;
        /** Loads an element; rotatorDefaults makes "large1" the label font's default (else "bold"). */
        void Load(MXmlItem& element, MTexturedStyle& style, bool rotatorDefaults);
        /** Paints the whole knob into the drawer (origin: the knob's top-left corner). */
        void Paint(MTexturedStyle& style, MDrawer& drawer, MControl& knob, const KnobFace& face, MControlState::Set state);
        /** The knob's displayed size T: the normal image's frame length in pixels; 0 without images. */
        int GetKnobSize(MTexturedStyle& style) const;
        /** The rectangle in which the two texts are laid out (the knob's client rectangle). */
        MRectT<int> GetClientRect(MTexturedStyle& style, MControl& knob) const;
        /** Raises width and height to the size of the two texts in their fonts. */
        void GetKnobMinimalClientAreaSize(MTexturedStyle& style, MControl& knob, const KnobFace& face, int& width,
                                          int& height);

        unsigned char Enabled = 0;
        ControlPainter Image;
        ControlPainter ImageCenter;
        ControlPainter Selector;
        ControlPainter ImageArc;
        ControlPainter ImageBackground;
        ControlPainter ValueButton;
        /** Half the dead sector at the bottom, radians. */
        double BaseAngle = 0.7853981633974483;
        /** Distance of the pointer's centre from the knob's centre, as a fraction of the half size. */
        double SelectorRatio = 0.5;
        int ValueButtonOffsetX = 0;
        int ValueButtonOffsetY = 0;
        unsigned char HasCenterImage = 0;
        unsigned char HasArc = 0;
        unsigned char HasBackground = 0;
        /** Texts beside the knob in a value button instead of over the knob. */
        unsigned char EnableValueButton = 0;
        unsigned char EnablePointer = 0;
        unsigned char EnableMultiImage = 0;
        unsigned char CenterText = 1;
        unsigned char UpperCaseName = 1;
        /** Runtime slots the bound painters read: the knob's shown ratio and its value's origin. */
        double Value = 0.0;
        double Origin = 0.0;
        MStdFont::Enum FontLabel = MStdFont::Bold;
        MStdFont::Enum FontUnits = MStdFont::Normal;
        ColorizationSettings LabelColorization;
        ColorizationSettings UnitsColorization;
        unsigned char ValueAlpha = 255;
        int ValueLightness = 0;

    private:
        /** Binds the image, centre-image and arc painters to Value and Origin. */
        void BindPainters(bool rotate);
        /** A text colour pulled either towards the knob's colour or towards the main colours. */
        MColor ColorizeText(MColor color, MControl& knob, MTexturedStyle& style, const ColorizationSettings& settings) const;
    };
};
