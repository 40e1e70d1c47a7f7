#pragma once

#include "kernel/MColor.h"
#include "kernel/MString.h"
#include "graphics/MBitmap.h"
#include "graphics/MColorOpEnum.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"

#include <memory>
#include <vector>

class MControl;
class MDrawer;
class MTexturedStyle;
class MXmlItem;

//==============================================================================
// The painters of the textured style. A painter draws one look of a control into a rectangle:
// one of its images (chosen by the rectangle's size; drawn aligned, as a nine-slice, as a frame of
// a frame strip, rotated, or as an arc sector), then an optional rectangle shape. A control
// painter bundles the seven painters of the control states. Their attributes travel down the
// style package's nesting (control element, state element, image element), each level
// inheriting what it leaves out.
//
// MTexturedStyle derives from MTexturedPainters, so these are named MTexturedStyle::Painter,
// MTexturedStyle::ControlPainter and so on. Used on the GUI thread only; painting changes the
// colorized-bitmap caches.
//==============================================================================

/** The painter types of the textured style (a namespace-like base of MTexturedStyle). */
class MTexturedPainters
{
public:
    //==========================================================================
    /** How far colours and bitmaps are pulled towards the style's main colours and a control's colour. */
    struct ColorizationSettings
    {
        /** Strength (0-255) of the pull of images and fill colours towards main colour i. */
        unsigned char ChangeColorToMain[5] = {};
        /** The same for border colours. */
        unsigned char ChangeRectColorToMain[5] = {};
        /** Strength (low byte) of the pull towards the control's colorize colour; derived when not given. */
        int ChangeColorByColorize = 0;
        /** The same for border colours. */
        int ChangeRectColorByColorize = 0;
        /** Saturation flag of the pulls towards the main colours. */
        unsigned char ColorizeWithSaturation = 1;
        /** Saturation flag of the pulls towards the control's colour ("colorizewithsaturation2" negates the first). */
        unsigned char ColorizeWithSaturation2 = 1;
        /** Brightness flag of every pull. */
        unsigned char ColorizeWithBrightness = 1;
        MColorizationBrightnessAlgorithm::Enum ColorizationAlgorithm = MColorizationBrightnessAlgorithm::FullBrightness;

        /**
         * Reads the attributes whose names start with prefix; absent ones come from defaults,
         * except the pulls towards the control's colour, which are derived (the largest of the
         * pulls towards main colours 0 to 3) when absent or negative.
         */
        void Load(MXmlItem& element, const ColorizationSettings& defaults, const MStringT<60>& prefix);
        /** The colour pulled towards each main colour with a non-zero amount (rect: the border amounts), in order. */
        MColor Colorize(MColor color, MTexturedStyle& style, bool rect) const;
        /** The colour pulled towards target (the control's colorize colour) with the strength's low byte; unchanged without target alpha. */
        MColor ColorizeTowards(MColor color, MColor target, int strength) const;
    };

    //==========================================================================
    /** The image attributes of the package (inherited through three levels except Oversampling). */
    struct ImageLoadingDefaults
    {
        ColorizationSettings Colorization;
        /** Smallest rectangle width and height for which the image is chosen. */
        int MinW = 0;
        int MinH = 0;
        /** Width of the left and right, height of the top and bottom nine-slice pieces. */
        int HCorner = 0;
        int VCorner = 0;
        /** Bitmap pixels per design pixel; never inherited. */
        int Oversampling = 1;
        /** MBitmapFill of the top and bottom edges, the left and right edges, and the centre. */
        unsigned char HFill = MBitmapFill::Stretch;
        unsigned char VFill = MBitmapFill::Stretch;
        unsigned char Fill = MBitmapFill::Stretch;

        /** Reads the image attributes of element, absent ones from defaults (which may be this object). */
        void Load(MXmlItem& element, const ImageLoadingDefaults& defaults);
    };

    /** The painter attributes of the package (inherited through two levels). */
    struct PainterLoadingDefaults
    {
        /** Minimal size of a control drawn by the painter. */
        int Width = 0;
        int Height = 0;
        /** Take Width and Height from the images' MinW and MinH. */
        unsigned char MinimalSizeByCorners = 0;
        /** Corner size and border width of the rectangle shape. */
        int CornerSize = 0;
        int LineWidth = 1;
        MColorOp::Enum Op = MColorOp::AlphaBlend;
        /** Painter alpha, multiplied with the state alpha. */
        unsigned char Alpha = 255;
        /** Fill and border colour of the rectangle shape. */
        MColor Color{0, 0, 0, 0};
        MColor RectangleColor{0, 0, 0, 0};
        /** Inset and shift of the shape. */
        int RectangleBorderX = 0;
        int RectangleBorderY = 0;
        int RectangleOfsX = 0;
        int RectangleOfsY = 0;
        /** Brightness distance of the fill's second colour; 0 or less: a plain fill. */
        int Gradient = 16;
        MGradientType::Enum GradientType = MGradientType::VerticalDouble;
        MCornerType::Enum CornerType = MCornerType::Round;
        MControlInversionAlgorithm::Enum Inversion = MControlInversionAlgorithm::Automatic;

        /**
         * Reads the painter attributes of element, absent ones from defaults. Colours the element
         * gives itself are brightness-inverted when the style's colours are inverted.
         */
        void Load(MXmlItem& element, MTexturedStyle& style, const PainterLoadingDefaults& defaults);
    };

    /** Both attribute groups: the root defaults, and what a painter passes to its images. */
    struct LoadingDefaults : ImageLoadingDefaults, PainterLoadingDefaults
    {
    };

    //==========================================================================
    /** The index of each state painter in a control painter. */
    enum StateIndex : int
    {
        StateNormal = 0,
        StateFocused = 1,
        StateHighlighted = 2,
        StateFocusedHighlighted = 3,
        StateClicked = 4,
        StateClickedHighlighted = 5,
        StateDisabled = 6,
        StateCount = 7,
    };

    //==========================================================================
    /**
     * One look of a control: images and a rectangle shape. Copying copies the images deeply; the
     * value and origin pointers are copied as addresses.
     */
    class Painter : public LoadingDefaults
    {
    public:
        /** One entry of an image's colorized-bitmap cache. */
        struct ColorizedBitmap
        {
            /** The control's colorize colour, compared as one 32-bit value. */
            MColor Key;
            MBitmap Bitmap;
        };

        /** An image of a painter: its attributes, its bitmap and its colorized copies. */
        class Image : public ImageLoadingDefaults
        {
        public:
            Image() = default;
            Image(const Image& other);
            Image& operator=(const Image&) = delete;

            /**
             * Loads an "image" element: the attributes (defaults: the painter), the bitmap named by
             * "id", knob-strip decoding, colour inversion, contrast, brightness and saturation
             * changes and the pulls towards the main colours. Throws MException for a missing
             * "id" or an unreadable item.
             */
            void Load(MXmlItem& element, MTexturedStyle& style, const LoadingDefaults& defaults);
            /**
             * The bitmap colorized by the control colour key for the painter: from the cache (moved
             * to the front), or made and put in front, the cache cut to 32 entries before.
             */
            MBitmap& GetColorized(MColor key, const ColorizationSettings& settings);

            /** Image-only attributes. */
            int KnobCompression = 0;
            double ChangeContrast = 1.0;
            double ChangeBrightness = 0.0;
            double ChangeSaturation = 0.0;
            double MultiplySaturation = 1.0;

            MBitmap Bitmap;
            /** Most recently used first. */
            std::vector<std::unique_ptr<ColorizedBitmap>> Cache;
        };

        /** The root defaults, no images, not loaded. */
        Painter() = default;
        Painter(const Painter& other);
        Painter& operator=(const Painter& other);

        /**
         * Loads the painter from a state element with the given defaults; scaleMode 1 scales every
         * image to the style's resize factor, 0 only oversampled ones, -1 none. Returns the
         * Oversampling of the last rescaled image, 1 when none was.
         */
        int Load(MXmlItem& element, MTexturedStyle& style, const LoadingDefaults& defaults, int scaleMode);
        /** Finishes a loaded painter: sizes from the images, loaded flag, colours pulled towards the main colours. */
        void Initialize(MTexturedStyle& style);
        /** Empties the images and clears the loaded flag. */
        void Clear() noexcept;
        /**
         * Draws into rect (inclusive, drawer coordinates): the image chosen by the rectangle's size
         * (stretch false: at its own size, centred, shrunk only to fit), then the shape.
         */
        void Paint(MControl& control, MDrawer& drawer, MRectT<int> rect, unsigned char alpha, bool stretch);
        /** Draws only the shape into rect (a focus ring without the body it belongs to). */
        void PaintShape(MControl& control, MDrawer& drawer, const MRectT<int>& rect, unsigned char alpha);
        /** The fill and border colour, pulled towards the control's colorize colour. */
        void GetColors(MControl& control, MColor& fill, MColor& border) const;
        /** Sets the control's Inverted flag by the painter's inversion rule; true only for "By the parent". */
        bool SetupInversion(MControl& control) const;
        /** Brings oversampled images down to one bitmap pixel per design pixel. */
        void Downsample();
        /** Turns every image a quarter to the right and exchanges the horizontal and vertical settings. */
        void Rotate();

        bool IsLoaded() const noexcept { return Loaded != 0; }
        bool HasImages() const noexcept { return !Images.empty(); }

        /** 0 until Initialize has run. */
        int Loaded = 0;
        std::vector<std::unique_ptr<Image>> Images;
        /** Bitmap size of the first image; (1, 1) before the first initialisation with images. */
        MVector2DT<int> ImageSize{1, 1};
        /** When set, the image is a frame strip or a rotation driven by the ratio (0 to 1) it points to. */
        const double* Value = nullptr;
        /** The ratio where an arc starts. */
        const double* Origin = nullptr;
        /** Draw only the sector between origin and value. */
        unsigned char Arc = 0;
        /** Rotate the whole image by the value instead of choosing a frame. */
        unsigned char RotateImage = 0;
        /** Half the dead sector at the bottom of a rotation or arc, radians. */
        double BaseAngle = 0.0;

    private:
        /** The image for a rectangle: the only one, or the first whose minimal size fits; null for none. */
        Image* ChooseImage(const MRectT<int>& rect) const noexcept;
        void PaintImage(MControl& control, MDrawer& drawer, const MRectT<int>& rect, unsigned char alpha, bool stretch);
    };

    //==========================================================================
    /** The seven state painters of a control kind with their alphas and the kind's metrics. */
    class ControlPainter
    {
    public:
        /** Every painter empty and unloaded, alphas 255, metrics 0. */
        ControlPainter();
        ControlPainter(const ControlPainter& other) = default;
        ControlPainter& operator=(const ControlPainter& other) = default;

        /** Loads a control element: its attributes are the defaults of the state painters. */
        void Load(MXmlItem& element, MTexturedStyle& style, int scaleMode);
        /** Empties every painter, clears the loaded flags and zeroes the metrics. */
        void Clear() noexcept;
        /** The state painter for the state (the first loaded of the state's sequence) and its alpha. */
        Painter& Choose(MControlState::Set state, unsigned char& alpha) noexcept;
        /** Choose, then Painter::Paint. */
        void Paint(MControl& control, MDrawer& drawer, MRectT<int> rect, MControlState::Set state, bool stretch);
        /** A quarter turn to the right of every painter, with the control-level metrics exchanged. */
        void Rotate();

        Painter& GetNormal() noexcept { return Painters[StateNormal]; }
        const Painter& GetNormal() const noexcept { return Painters[StateNormal]; }

        Painter Painters[StateCount];
        unsigned char Alphas[StateCount] = {255, 255, 255, 255, 255, 255, 255};
        /** The client-area border of the control kind. */
        int BorderX = 0;
        int BorderY = 0;
        /** Shift of the control's content. */
        int ContentOffsetX = 0;
        int ContentOffsetY = 0;
        /** Default layout border of the control kind. */
        int DefLayoutBorderX = 0;
        int DefLayoutBorderY = 0;
        /** The control is drawn inverted while clicked. */
        unsigned char InvertClicked = 0;
    };
};
