#pragma once

#include "kernel/MColor.h"
#include "kernel/MString.h"
#include "graphics/MSet.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlContent.h"

#include <cstdint>

//==============================================================================
// Controls that only show a content (static texts, labels, section titles, links) and the
// filled colour box. They take no focus and do not repaint when hovered or focused.
//==============================================================================

/**
 * A text (or any content) at 180/255 opacity. Without stretch the text keeps its natural width
 * (horizontal layout ratio 0). The default content is an empty single line centred vertically,
 * as definitions ("static") start from.
 */
class MStatic : public MControlContent
{
public:
    MStatic(MControl& parent, const MStringT<60>& name, const MContent& content = MContent("", MSet<char>(0x18)),
            char stretch = 0);
    ~MStatic() override;
};

/** A wrapping text that takes the room its layout gives it ("multilinestatic"). */
class MStaticMultiLine : public MStatic
{
public:
    MStaticMultiLine(MControl& parent, const MStringT<60>& name,
                     const MContent& content = MContent("", MSet<char>(0x08)));
    ~MStaticMultiLine() override;
};

/** A section title: painted in the highlight look on a plain fill of the contrast of "shape". */
class MStaticInverted : public MStatic
{
public:
    MStaticInverted(MControl& parent, const MStringT<60>& name, const MContent& content);
    ~MStaticInverted() override;
};

/**
 * A text that opens its link when pressed: a web address (http, https) or a mailto address in
 * the web browser or mail program, a bare address with "@" as a new message. Links of any other
 * kind (local files, other schemes) open nothing. The opener gets the link as one argument.
 */
class MStaticLink : public MStatic
{
public:
    MStaticLink(MControl& parent, const MStringT<60>& name, const MContent& content, const MStringT<60>& link);
    ~MStaticLink() override;

    /** A left press opens the link; the pointer entering or leaving repaints it. */
    int Event(const MSystemEventParams& event) override;
    /** The content, in the style's blue while the pointer is over a link. */
    MContent GetContent(MDrawer* drawer, const MVector2DT<int>& size) override;
    /** The link cursor while there is a link. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** Opens the link (see the class). */
    virtual void Click();

    MStringT<60> Link;
};

/**
 * The text before a control (MControl::CreateLabelForControl): natural size, placed left and
 * centred vertically, with the style's "LabelSpace" after it.
 */
class MLabel : public MControlContent
{
public:
    /** The last argument is not used. */
    MLabel(MControl& parent, const MStringT<60>& name, const MContent& content = MContent("", MSet<char>(0x18)),
           char stretch = 0);
    ~MLabel() override;

    /** The content's size with "LabelSpace" added to the width. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
};

/**
 * A filled rectangle in a colour (the explicit colour when its alpha is not 0, else a standard
 * colour), optionally rounded and inset, with an optional content on top. Never painted inverted.
 */
class MColorBox : public MControlContent
{
public:
    /** Bits of BoxFlags. */
    enum BoxFlagBits : std::uint8_t
    {
        /** The owner reacts to clicks: the link cursor shows. */
        Clickable = 1,
    };

    MColorBox(MControl& parent, const MStringT<60>& name);
    ~MColorBox() override;

    /** 1 by 1 for an empty content, else the content's size. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    void Paint(MDrawer& drawer) override;
    /** The link cursor while clickable. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;

    MStdColor::Enum StdColor = MStdColor::Shape;
    unsigned char Opacity = 255;
    /** Used in place of StdColor when its alpha is not 0. */
    MColor Color{255, 255, 255, 0};
    int CornerRadius = 0;
    /** Pixels left free on every side. */
    int Inset = 0;
    std::uint8_t BoxFlags = 0;

private:
    /** The content has an image, markup or a non-empty text. */
    bool HasVisibleContent() const;
};
