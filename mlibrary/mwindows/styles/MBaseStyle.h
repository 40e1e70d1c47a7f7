#pragma once

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "graphics/MCursor.h"
#include "graphics/MFont.h"
#include "mwindows/styles/MStyle.h"

#include <memory>

class MResourceLibrary;

//==============================================================================
// MBaseStyle: the common part of every concrete style. It holds the style package (a resource
// library whose root element describes the style), the standard icons, bitmaps, fonts and
// cursors, the main and standard colours, the named metrics with the resize factor that scales
// every designed length, and the generic client-area geometry of controls.
//
// The implementation is split by topic: MBaseStyle.cpp (resources, metrics and geometry),
// MBaseStyleColors.cpp (colour derivation and queries), MBaseStyleConfiguration.cpp (the
// configuration item and colour schemes) and MBaseStylePackage.cpp (loading a package and
// Initialize).
//==============================================================================

/**
 * The base style. A style is constructed empty, receives its package (Load, SetResourceLibrary,
 * LoadDefaults), its configuration (LoadConfiguration, which writes into the package's root) and
 * then Initialize, which turns the package into fonts, bitmaps, metrics, colours and per-kind
 * settings. Never instantiated itself: the concrete style adds GetCaptionHeight, GetBorderSize and
 * the painting. GUI thread only; GetFont changes the shared font object it returns.
 */
class MBaseStyle : public MStyle
{
public:
    /** Per control kind: how its contents are rendered. */
    struct ContentRenderParams
    {
        /** Alpha (0-255) of the shadow behind texts of that kind. */
        unsigned char TextShadowAlpha = 0;

        /** Reads "textshadowalpha" (default 0, kept in its low 8 bits). */
        void Load(MXmlItem& element);
    };

    /** One built-in cursor: its hot spot and the zlib stream of its 64 x 64 TGA image (drawn at twice the screen resolution). */
    struct CursorBuffer
    {
        int HotSpotX;
        int HotSpotY;
        int Length;
        const unsigned char* Data;
    };

    /** One built-in icon: the zlib stream of its "MASK" coverage image. */
    struct IconBuffer
    {
        int Length;
        const unsigned char* Data;
    };

    /** The built-in cursors by MStdCursor value (14 and 15 share one image); generated project artwork. */
    static const CursorBuffer CursorBuffers[MStdCursor::Count];
    /** The built-in icons by MStdIcon value at 13 x 13 pixels. */
    static const IconBuffer Icons13[MStdIcon::Count];
    /** The built-in icons by MStdIcon value at 26 x 26 pixels. */
    static const IconBuffer Icons26[MStdIcon::Count];

    /** The four state alphas, indexes of StateAlphas. */
    enum StateAlphaIndex : int
    {
        DisabledAlpha = 0,
        FocusedAlpha = 1,
        HighlightedAlpha = 2,
        ClickedAlpha = 3,
    };

    MBaseStyle();
    /** Deletes the resource library; the bitmaps, icons, fonts and cursors go with the members. */
    ~MBaseStyle() override;

    //==========================================================================
    // The style package (MBaseStylePackage.cpp)

    /** Replaces the package by one read from the stream; on failure the style is left without one. */
    void Load(MStream& stream) override;
    /** Writes the package; "Style resources have not been loaded." without one. */
    void Save(MStream& stream) override;
    /** Takes ownership of an already loaded package; configuration items are then ignored by the textured style. */
    void SetResourceLibrary(MResourceLibrary& library) override;
    /** The package; throws "Style resources have not been loaded." when there is none. */
    MResourceLibrary& GetResources() const;
    /** Whether a package is in place. */
    bool HasResources() const noexcept { return Resources != nullptr; }
    /**
     * Loads the package built into the program (the item "mstyle" of the process's resource
     * library). When that fails, the failure is reported through PackageErrorHook and then the
     * empty configuration is applied, which throws "Style resources have not been loaded.".
     */
    void LoadDefaults();
    /**
     * Loads a TGA (else JPEG) item of the package into the bitmap; a missing item (every item
     * without LoadsImages) gives a transparent 1 x 1 bitmap. With resize, and a resize factor
     * outside [0.9999999999, 1.5), the bitmap is scaled to its converted size. Its
     * scale-with-style flag is cleared.
     */
    void LoadStyleBitmap(MBitmap& bitmap, const MStringT<60>& id, bool resize);
    /**
     * Loads a "MASK" item of the package (a damaged one is left as the loader left it); a missing
     * item clears the mask. With resize it is scaled to its converted size. Its scale-with-style
     * flag is cleared.
     */
    void LoadStyleAlphaMask(MAlphaMask& mask, const MStringT<60>& id, bool resize);
    /**
     * Whether an image of width x height pixels stays within what the image loaders accept of a
     * file; the style scales a package's images only to sizes within it, keeping the loaded size
     * otherwise.
     */
    static bool IsAcceptableImageSize(int width, int height) noexcept;
    /**
     * Reads "height" and "width" of a font element times factor into height and width (a width
     * below 1 becomes the height), each truncated and then converted to pixels; nothing without
     * "height".
     */
    void LoadFontDimensions(MXmlItem& element, float factor, float& width, float& height);
    /**
     * Turns the package root (with the configuration written into it) into the style's colours,
     * resize factor, metrics, icons, bitmaps, fonts and text shadows. Throws MException for a
     * missing package, a missing font element, or when no font at all can be loaded.
     */
    void Initialize(MWindowsModule& module) override;

    /**
     * Receives the failure of LoadDefaults before the style falls back to the empty
     * configuration (the message would otherwise be lost); the default writes it to the standard
     * error stream. Tests replace it.
     */
    static void (*PackageErrorHook)(const MStringT<60>& message);

    //==========================================================================
    // Style files

    /**
     * The folder of the style files: the resource path when set; else the global "MTexturedStyles"
     * folder when it exists; else the per-user one when it exists; else the folder holding the
     * program's bundle.
     */
    MStringT<60> GetResourcePath() override;
    /** Adds the names (without folder and extension) of the "mstyle" files of GetResourcePath, sorted. */
    void GetResourceList(MStringList& list) override;

    //==========================================================================
    // Configuration (MBaseStyleConfiguration.cpp)

    /**
     * Writes the configuration item into the package root (Resize, InvertColors,
     * EnableUpperCase, the main colours present) and remembers its ColorScheme; a colour-scheme
     * request (SetDefaultColors) is resolved first. The next Initialize applies it.
     */
    void LoadConfiguration(MXmlItem& item) override;
    /** Writes the configured main colours, InvertColors, EnableUpperCase, Resize and (when chosen) ColorScheme. */
    void SaveConfiguration(MXmlItem& item) override;
    /** Whether applying the item would leave the style as it is (ColorScheme is not compared). */
    bool IsSameConfiguration(MXmlItem& item) override;
    /**
     * Resolves a colour-scheme request: with SetDefaultColors non-zero and a ColorScheme, the
     * scheme's preset replaces the item's colours; when it cannot be found the item's colours and
     * InvertColors are removed, so that the package's own apply.
     */
    void PreProcessConfiguration(MXmlItem& item);
    /**
     * The five main colours of an element: "MainColor0" ... "MainColor4" where present; else mid
     * grey (7F7F7FFF) for 0 to 3 and colour 3 with alpha 0 for 4.
     */
    static void LoadMainColors(MXmlItem& item, MColor (&colors)[5]);

    //==========================================================================
    // Standard resources

    /** The standard icon, decoded at the icon size on first request (an empty mask when that fails). */
    MAlphaMask* GetIcon(MStdIcon::Enum icon, MControl* control, MControlState::Set state) override;
    MBitmap* GetBitmap(MStdBitmap::Enum bitmap, MControl* control, MControlState::Set state) override;
    /**
     * The standard font with its upper-case flag set to EnableUpperCase (without a control) or to
     * EnableUpperCase and the control's UpperCase flag. The flag stays on the shared font.
     */
    MFont* GetFont(MStdFont::Enum font, MControl* control, MControlState::Set state) override;
    /** The standard cursor, built from the built-in table on first request (empty when that fails). */
    MCursor* GetCursor(MStdCursor::Enum cursor, MControl* control, MControlState::Set state) override;
    int GetMetrics(MStyleMetrics::Enum metric) override;
    /** The text-shadow alpha of the control's kind. */
    int GetTextShadowAlpha(MControl& control) override;

    //==========================================================================
    // Colours (MBaseStyleColors.cpp)

    /**
     * The standard colour: the first set without a control; otherwise the second set when the
     * control is inverted, the first otherwise, its alpha scaled by the state factor.
     */
    MColor GetColor(MStdColor::Enum color, MControl* control, MControlState::Set state) override;
    /** Main colour 4 in effect with its alpha a replaced by (a * 128 + 128) >> 8. */
    MColor GetInactiveColor(MControl* control) override;
    /**
     * The colour with its alpha scaled by the state factor; a colour whose brightness lies 140 or
     * more away from what the control's background needs is moved to full brightness (or 96) with
     * its saturation limited to 128. Without a control, the control counts as not inverted.
     */
    MColor AdjustColor(MColor color, MControl* control, MControlState::Set state) override;
    /** Whether the control is painted with the second colour set: exactly one of its automatic and its own inversion is set. */
    virtual bool IsInverted(MControl& control, MControlState::Set state);
    /**
     * The fill of a value button: the control's shape colour pulled towards the highlight colour
     * (colorize setting, negative: the ValueButtonColorize metric) and the control's colorize
     * colour, its alpha scaled by the alpha setting (negative: the ValueButtonAlpha metric; 0
     * keeps the alpha). With selector set, the alpha is always scaled (a setting of 0 makes the
     * colour transparent).
     */
    MColor ComputeValueButtonColor(MControl& control, int colorizeSetting, int alphaSetting, bool selector);
    /** ComputeValueButtonColor with the control's ButtonColorize and ButtonAlpha. */
    MColor GetValueButtonColor(MControlValue& control) override;
    /** ComputeValueButtonColor with the selector's SelectionColorize and SelectionAlpha, as a selector. */
    MColor GetSelectorColor(MSelector& selector) override;
    /** The colour of a bar meter: the control's shape colour pulled towards main colour 0 by BarMeterColorize. */
    MColor ComputeBarMeterColor(MControl& control);
    /**
     * The alpha factor of a control state: the disabled alpha (DisabledTextAlpha for text)
     * without the enabled bit, times the alphas of the other bits.
     */
    double GetStateFactor(MControlState::Set state, bool text = false) const noexcept;
    /** alpha times the state factor, limited to 0 ... 255 and truncated. */
    unsigned char ApplyStateFactor(int alpha, MControlState::Set state, bool text = false) const noexcept;

    //==========================================================================
    // Geometry

    /** With a caption, the rectangle's top becomes the caption height. */
    void FinishClientRectangle(MControl& control, MRectT<int>& rect) override;
    int GetSizeFromClientSize(MControl& control, bool vertical, int clientSize) override;
    int GetClientSizeFromSize(MControl& control, bool vertical, int size) override;
    void SetupControlClientArea(MControl& control, MRectT<int>& outer, MRectT<int>& inner) override;
    bool IsInsideControlCaption(MControl& control, const MVector2DT<int>& point) override;
    MVector2DT<int> GetMinimalClientSize(MControl& control) override;
    MVector2DT<int> GetDefaultLayoutBorder(MControl& control) override;
    MVector2DT<int> GetCollapsedControlSize(MControl& control) override;
    void SetMinimalSizeAfterCollapse(MControl& control) override;
    MVector2DT<int> ClientAreaSizeToSize(MControl& control, MVector2DT<int> clientSize, int borderSelector) override;
    /** Nothing in the base style. */
    void InitControl(MControl& control) override;
    /** Nothing in the base style. */
    void DestroyControl(MControl& control) override;
    /** Consumes nothing. */
    bool Event(MControl& control, const MSystemEventParams& event) override;

    //==========================================================================
    // Scale and the rest

    /** The base style has no configuration window: null. */
    MControl* ShowConfiguration(MControl& parent) override;
    /** The base style makes no control for a caption button: null. */
    MControl* GetCaptionButtonControl(MControl& control, MCaptionButton& button) override;
    /**
     * value unchanged while the resize factor lies within 0.01 of 1; otherwise value times the
     * factor rounded to the nearest integer, ties to even.
     */
    int ConvertStandardX(int value) override;
    /** As ConvertStandardX, with the same factor. */
    int ConvertStandardY(int value) override;
    double GetResizeFactor() override;

    /** Height of the caption band of a kind and caption type; captionOnly leaves out the band's top border. */
    virtual int GetCaptionHeight(MControlType::Enum type, MCaptionType::Enum caption, bool captionOnly) = 0;
    /** Frame thickness of a kind: outer (inner false) or inner. */
    virtual MVector2DT<int> GetBorderSize(MControlType::Enum type, bool inner) = 0;

    //==========================================================================
    // Data, in order

    /** One per MStdCursor value; built on first request. */
    MCursor Cursors[MStdCursor::Count];
    /** One per MStdFont value; loaded by Initialize. */
    MFont Fonts[MStdFont::Count];
    /** One per MStdIcon value; decoded on first request, emptied by Initialize. */
    MAlphaMask Icons[MStdIcon::Count];
    /** One per MStdBitmap value; loaded by Initialize. */
    MBitmap Bitmaps[MStdBitmap::Count];
    /** The standard colours: [0] the first set, [1] the second (inverted) set, by MStdColor value. */
    MColor StandardColors[2][MStdColor::Count];
    /** The metrics in pixels, by MStyleMetrics value; set by Initialize. */
    int Metrics[MStyleMetrics::Count] = {};
    /** The built-in icon table in use (13 or 26 pixels); null until Initialize. */
    const IconBuffer* IconSet = nullptr;
    /** The size icons are decoded at. */
    MVector2DT<int> IconSize{13, 13};
    /** Disabled, focused, highlighted and clicked alpha factors (StateAlphaIndex), 0 to 255. */
    float StateAlphas[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    /**
     * The disabled alpha factor of the text colour, 0 to 255: text must stay readable where
     * faded shapes may all but vanish. The disabled alpha when the package gives none.
     */
    float DisabledTextAlpha = 1.0f;
    /** The package, owned; null until loaded. */
    std::unique_ptr<MResourceLibrary> Resources;
    bool InvertColors = false;
    bool EnableUpperCase = true;
    /** The main colours in effect (after inversion): 0 background, 1 title and border, 2 text and shapes, 3 highlights, 4 inactive overlay. */
    MColor MainColors[5];
    /** The main colours as configured (what the configuration saves). */
    MColor ConfiguredMainColors[5];
    /** The configured size factor. */
    double Resize = 1.0;
    /** The factor ConvertStandardX and ConvertStandardY apply: Resize x main DPI factor x DPIMultiplier. */
    double ResizeFactor = 1.0;
    /** The application's scale option (its scale x window screen DPI / main screen DPI). */
    double DPIMultiplier = 1.0;
    /** When above 0, the DPI factor the textured style keeps instead of the main screen's. */
    double FixedDPIFactor = 0.0;
    /**
     * Whether Initialize decodes the package's images. A style that never paints (that of a
     * module whose windows are never shown) leaves them out: each is taken as a missing one is,
     * a transparent 1 x 1 bitmap; metrics, colours and fonts are the same.
     */
    bool LoadsImages = true;
    /** The chosen colour scheme; -1 until a configuration was loaded. */
    int ColorScheme = -1;
    /** The package was handed over with SetResourceLibrary. */
    bool LibraryGiven = false;
    /** The default layout border of each MControlType. */
    MVector2DT<int> DefaultLayoutBorders[MControlType::Count];
    /** One entry per MControlType value. */
    ContentRenderParams ContentRendering[MControlType::Count];

private:
    /** The window border for a native window, else GetBorderSize(kind, inner). */
    MVector2DT<int> GetFrame(MControl& control, bool inner);
    /** Colours of Initialize steps 3, 12 and 13 (MBaseStyleColors.cpp). */
    void DeriveMainColors();
    void DeriveTextAndShapeColors();
    void LoadStandardColors(MXmlItem& colors);
    void LoadFonts(MXmlItem& root);
};

/**
 * Forces the wait cursor for its lifetime (the GUI's forced cursor becomes "wait", then none again);
 * the active window updates its cursor after each change.
 */
class MWaitCursor
{
public:
    MWaitCursor();
    MWaitCursor(const MWaitCursor&) = delete;
    MWaitCursor& operator=(const MWaitCursor&) = delete;
    ~MWaitCursor();

    static void SetWait();
    static void SetNormal();
};

/** Suspends a forced cursor for its lifetime (a dialog during a long operation) and restores it afterwards. */
class MNormalCursor
{
public:
    explicit MNormalCursor(MControl& control);
    MNormalCursor(const MNormalCursor&) = delete;
    MNormalCursor& operator=(const MNormalCursor&) = delete;
    ~MNormalCursor();

private:
    MStdCursor::Enum Saved;
};
