#pragma once

#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MDrawer.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"

#include <cstdint>
#include <memory>

class MDrawerToMBitmap;

//==============================================================================
// MControlMeasuringDrawer
//==============================================================================

/**
 * The drawer in which a control measures what it shows: the window renderer's drawer for the
 * control when the window has a renderer, else a style-answering drawer without target bitmap
 * set up for the control. Lives for one measurement; gives the renderer's drawer back.
 */
class MControlMeasuringDrawer
{
public:
    explicit MControlMeasuringDrawer(MControl& control);
    MControlMeasuringDrawer(const MControlMeasuringDrawer&) = delete;
    MControlMeasuringDrawer& operator=(const MControlMeasuringDrawer&) = delete;
    ~MControlMeasuringDrawer();

    MDrawer& Get() noexcept { return *Drawer; }

private:
    MControl& Control;
    MRenderer* Renderer = nullptr;
    std::unique_ptr<MDrawerUsingStyle<MDrawerToMBitmap>> Own;
    MDrawer* Drawer = nullptr;
};

//==============================================================================
// MControlContent
//==============================================================================

/**
 * A control that shows one content (static texts, labels, check boxes, buttons, value controls).
 * The content handle and the vertical text are guarded by Lock, so another thread may replace
 * the shown content with SetContent (which also requests the repaint) while the GUI thread
 * measures or paints. SetCenteredLabel, LoadDefinition and GetContentRef take no lock: they are
 * for construction time on the GUI thread. Not copyable.
 */
class MControlContent : public MControl
{
public:
    /** Bits of SizeFlags. */
    enum SizeFlagBits : std::uint8_t
    {
        /** The content gives the minimal client width. */
        SizeFromContentX = 1,
        /** The content gives the minimal client height. */
        SizeFromContentY = 2,
    };

    /** A child of parent sharing the content's record. */
    MControlContent(MControl& parent, const MStringT<60>& id, const MContent& content);
    ~MControlContent() override;

    //==========================================================================
    // MControl

    /** The common attributes and children, then the content's attributes. */
    void LoadDefinition(MXmlItem& item) override;
    /** Also drops the rendered vertical text, so that the next paint uses the new style's font. */
    void DeInitializeStyle() override;
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** Axis 1: the content's width for the client height value; axis 0: its height for the client width. */
    int GetPlasticClientSize(std::uint8_t axis, int value) override;
    bool PaintBackground(MDrawer& drawer) override;
    void Paint(MDrawer& drawer) override;

    //==========================================================================
    // Content

    /** Called with Content after every replacement; nothing here. */
    virtual void InitContent(MContent& content);
    /**
     * A handle sharing the shown content, under Lock. Derived controls may build one for the
     * drawer (null while measuring) and the client size.
     */
    virtual MContent GetContent(MDrawer* drawer, const MVector2DT<int>& size);
    /** Content itself, without locking (construction time only). */
    virtual MContent& GetContentRef();

    /** Shows the content (any thread) and requests a repaint. */
    void SetContent(const MContent& content);
    /** As SetContent without requesting a repaint. */
    void SetContentUnsafe(const MContent& content);
    /** Single-line text centred both ways, the control centred in its layout cell and stretched in x. */
    void SetCenteredLabel();
    /** Shows text rotated by 90 degrees from the next paint on (direction as MFont::GetVerticalTextAlphaMask). */
    void SetVerticalText(const MStringT<60>& text, char direction);
    /** Renders a pending vertical text into its mask and shows it. */
    void PreparePainting();

    //==========================================================================
    // Data

    MContent Content;
    /** Recursive; guards Content and the vertical text. */
    MLock Lock;
    struct VerticalTextRecord
    {
        MStringT<60> Text;
        MAlphaMask Mask;
    } VerticalText;
    char VerticalTextDirection = 1;
    std::uint8_t SizeFlags = SizeFromContentX | SizeFromContentY;
    /** Opacity handed to the content's Paint. */
    unsigned char ContentAlpha = 255;
};
