/*
 * Loads control descriptors from short element texts against a small two-image package and checks
 * the resulting sizes. The factor is put on the style first, then an element is parsed and handed
 * to the descriptor's Load, which fixes image sizes and defaults for that factor. The expected
 * numbers show which values follow the factor and which stay as written. Clear is checked too, to
 * leave painters without images and, for a check box, ready for another Load.
 */
#include "mwindows/styles/MTexturedDescriptors.h"

#include "StylePackageSupport.h"
#include "TexturedStyleSupport.h"

#include <gtest/gtest.h>

#include <string>

//==============================================================================
// The button, check box, scroll bar and tab set descriptors: which parts scale with the
// style, the defaults of their sizes, the dark copies of the scroll bar and clearing.
//==============================================================================

namespace
{
using ControlPainter = MTexturedPainters::ControlPainter;

/** A style with a 10 x 10 image "small" and a 24 x 20 image "wide". */
struct DescriptorStyle : PackagedTexturedStyle
{
    // The base builds the package before the factor is set, which is enough because images are
    // scaled when a descriptor loads them. Changing the factor after a Load would not be seen by
    // that descriptor.
    explicit DescriptorStyle(double factor)
        : PackagedTexturedStyle({{"small", stylepackage::SolidTGA(10, 10, 60, 60, 60, 255), false},
                                 {"wide", stylepackage::SolidTGA(24, 20, 200, 200, 200, 255), false}})
    {
        Style.ResizeFactor = factor;
    }
};

MVector2DT<int> ImageSize(const ControlPainter& painter)
{
    const MTexturedPainters::Painter& normal = painter.GetNormal();
    // Looks at the first image of the normal state only. The -1 x -1 for a painter without images
    // cannot be mistaken for a real size.
    return normal.HasImages() ? normal.Images.front()->Bitmap.Size : MVector2DT<int>(-1, -1);
}
} // namespace

TEST(MTexturedDescriptorTest, ScrollBarsScaleEveryImageAndDeriveArrowLocatorAndThickness)
{
    {
        DescriptorStyle loaded(1.0);
        MTexturedDescriptors::ScrollBarDescriptor bar;
        bar.Load(loaded.Element("<hscrollbar><image><normal><image id='wide'/></normal></image><locator><normal><image id='small'/></normal></locator></hscrollbar>"),
                 loaded.Style);
        // No sizes are given in the element, so these are the defaults at factor 1: arrows of 16 x
        // 16 and a thickness of 12.
        EXPECT_EQ(bar.ArrowSize, MVector2DT<int>(16, 16));
        EXPECT_EQ(bar.MinimalLocatorSize, MVector2DT<int>(16, 16)) << "a small locator image still gives 16";
        EXPECT_EQ(bar.ScrollBarSize, 12);
        EXPECT_EQ(ImageSize(bar.Image), MVector2DT<int>(24, 20));
        // Without dark elements the dark pair is a copy of the normal one, standing on its own.
        EXPECT_EQ(ImageSize(bar.ImageDark), MVector2DT<int>(24, 20));
        EXPECT_EQ(ImageSize(bar.LocatorDark), MVector2DT<int>(10, 10));
        ASSERT_TRUE(bar.ImageDark.GetNormal().HasImages());
        // The sizes alone would also match if both painters shared one image, so the pointers are
        // compared as well.
        EXPECT_NE(bar.ImageDark.GetNormal().Images.front().get(), bar.Image.GetNormal().Images.front().get());
        // Clearing has to empty the dark pair too, although no element was given for it.
        bar.Clear();
        EXPECT_FALSE(bar.Image.GetNormal().IsLoaded());
        EXPECT_FALSE(bar.ImageDark.GetNormal().HasImages());
        EXPECT_FALSE(bar.LocatorDark.GetNormal().HasImages());

        MTexturedDescriptors::ScrollBarDescriptor wide;
        wide.Load(loaded.Element("<vscrollbar><locator><normal><image id='wide'/></normal></locator>"
                                 "<imagedark><normal><image id='small'/></normal></imagedark></vscrollbar>"),
                  loaded.Style);
        // Both sides of the 24 x 20 image exceed 16, so the image itself sets the minimum.
        EXPECT_EQ(wide.MinimalLocatorSize, MVector2DT<int>(24, 20));
        // A dark image does not stand in for a missing normal one: copying goes only from normal
        // to dark.
        EXPECT_FALSE(wide.Image.GetNormal().HasImages());
        EXPECT_EQ(ImageSize(wide.ImageDark), MVector2DT<int>(10, 10)) << "a dark element of its own";
    }
    {
        DescriptorStyle loaded(2.0);
        MTexturedDescriptors::ScrollBarDescriptor bar;
        bar.Load(loaded.Element("<hscrollbar arrowsize='10' scrollbarsize='7'><image><normal><image id='wide'/></normal></image>"
                                "<locator/></hscrollbar>"),
                 loaded.Style);
        // Sizes given in the element are standard pixels and are multiplied by the factor: 10
        // becomes 20 and the thickness 7 becomes 14.
        EXPECT_EQ(bar.ArrowSize, MVector2DT<int>(20, 20));
        EXPECT_EQ(bar.ScrollBarSize, 14);
        EXPECT_EQ(bar.MinimalLocatorSize, MVector2DT<int>(32, 32)) << "no locator image: 16 standard pixels";
        EXPECT_EQ(ImageSize(bar.Image), MVector2DT<int>(48, 40)) << "every scroll bar image follows the factor";
    }
}

TEST(MTexturedDescriptorTest, TheMinimalLocatorIsItsScaledImageOrSixteenStandardPixelsAtEveryFactor)
{
    // The locator image is scaled with the style when it is loaded; its size counts once.
    struct Case
    {
        double Factor;
        const char* Image;
        MVector2DT<int> Expected;
    };
    // Each side is the larger of the image side and 16, times the factor. At 1.5 the small image
    // gives 15, below 24, so 24 counts; the wide one gives 36 x 30. Scaling the wide image twice
    // at factor 2 would show up as 96 x 80.
    const Case cases[] = {
        {1.0, "small", {16, 16}}, {1.0, "wide", {24, 20}}, {2.0, "small", {32, 32}},
        {2.0, "wide", {48, 40}},  {1.5, "small", {24, 24}}, {1.5, "wide", {36, 30}},
    };
    for (const Case& c : cases)
    {
        DescriptorStyle loaded(c.Factor);
        MTexturedDescriptors::ScrollBarDescriptor bar;
        bar.Load(loaded.Element("<hscrollbar><locator><normal><image id='" + std::string(c.Image) +
                                "'/></normal></locator></hscrollbar>"),
                 loaded.Style);
        EXPECT_EQ(bar.MinimalLocatorSize, c.Expected) << c.Image << " at " << c.Factor;
    }
}

TEST(MTexturedDescriptorTest, OnlyMarksFollowTheFactorWhileBackgroundsWaitForOversampling)
{
    DescriptorStyle loaded(2.0);
    MTexturedDescriptors::CheckBoxDescriptor box;
    box.Load(loaded.Element("<checkbox><image><normal><image id='wide'/></normal></image><on><normal><image id='small'/></normal></on>"
                            "<off><normal><image id='small'/></normal></off><grayed><normal><image id='small'/></normal></grayed></checkbox>"),
             loaded.Style, MControlType::CheckBox);
    // At factor 2 the background keeps its stored 24 x 20, while the three marks below double from
    // 10 to 20.
    EXPECT_EQ(ImageSize(box.Image), MVector2DT<int>(24, 20));
    EXPECT_EQ(ImageSize(box.On), MVector2DT<int>(20, 20));
    EXPECT_EQ(ImageSize(box.Off), MVector2DT<int>(20, 20));
    EXPECT_EQ(ImageSize(box.Grayed), MVector2DT<int>(20, 20));
    EXPECT_EQ(box.ContentSpace, 2);
    box.Clear();
    for (const ControlPainter* painter : {&box.Image, &box.On, &box.Off, &box.Grayed})
        EXPECT_FALSE(painter->GetNormal().IsLoaded());
    // Loads the same descriptor again after Clear, so a mark left from the first element would
    // fail the check for an empty On painter.
    box.Load(loaded.Element("<radiobutton contentspace='5'/>"), loaded.Style, MControlType::CheckBox);
    // The content space is not multiplied: 5 stays 5 at factor 2.
    EXPECT_EQ(box.ContentSpace, 5);
    EXPECT_FALSE(box.On.GetNormal().HasImages()) << "a missing child loads empty";

    MTexturedDescriptors::ButtonDescriptor button;
    // Two images in one state, only the second with an oversampling value, show that the factor is
    // decided for each image and not for the whole painter.
    button.Load(loaded.Element("<button contentmovex='1' contentmovey='2'><image><normal><image id='wide'/>"
                               "<image id='small' Oversampling='2'/></normal></image></button>"),
                loaded.Style);
    // The content movement is likewise kept as written at factor 2.
    EXPECT_EQ(button.ContentMoveX, 1);
    EXPECT_EQ(button.ContentMoveY, 2);
    ASSERT_EQ(button.Image.GetNormal().Images.size(), 2u);
    // Without an oversampling value the image stays at its stored size.
    EXPECT_EQ(button.Image.GetNormal().Images[0]->Bitmap.Size, MVector2DT<int>(24, 20));
    EXPECT_EQ(button.Image.GetNormal().Images[1]->Bitmap.Size, MVector2DT<int>(10, 10)) << "oversampled: 5 x 5 doubled";

    MTexturedDescriptors::TabSetDescriptor tabs;
    // None of the three tab set painters follows the factor, the items included: 10 x 10 and 24 x
    // 20 come back unchanged at factor 2.
    tabs.Load(loaded.Element("<tabset><image><normal><image id='wide'/></normal></image><item><normal><image id='small'/></normal></item>"
                             "<selecteditem><normal><image id='wide'/></normal></selecteditem></tabset>"),
              loaded.Style);
    EXPECT_EQ(ImageSize(tabs.Image), MVector2DT<int>(24, 20));
    EXPECT_EQ(ImageSize(tabs.Item), MVector2DT<int>(10, 10));
    EXPECT_EQ(ImageSize(tabs.SelectedItem), MVector2DT<int>(24, 20));
    tabs.Clear();
    for (const ControlPainter* painter : {&tabs.Image, &tabs.Item, &tabs.SelectedItem})
        EXPECT_FALSE(painter->GetNormal().HasImages());
}

TEST(MTexturedDescriptorTest, TrackerValueButtonsAreAtLeastSixtyStandardPixelsWideWithOrWithoutImages)
{
    struct Case
    {
        const char* Name;
        double Factor;
        const char* Element;
        int Width;
    };
    // The width is at least 60 times the factor: 60 at factor 1 and 90 at 1.5. A given width of 80
    // is above the minimum and stays, while the 24 wide image is below it and still yields 60.
    const Case cases[] = {
        {"a plain field", 1.0, "<tracker enablevaluebutton='1'><valuebutton color='3A4449FF'/></tracker>", 60},
        {"a plain field at 1.5", 1.5, "<tracker enablevaluebutton='1'><valuebutton color='3A4449FF'/></tracker>", 90},
        {"a wider plain field", 1.0, "<tracker enablevaluebutton='1'><valuebutton width='80'/></tracker>", 80},
        {"an image field", 1.0,
         "<tracker enablevaluebutton='1'><valuebutton><normal><image id='wide'/></normal></valuebutton></tracker>", 60},
    };
    for (const Case& c : cases)
    {
        DescriptorStyle loaded(c.Factor);
        MTexturedDescriptors::TrackerDescriptor tracker;
        tracker.Load(loaded.Element(c.Element), loaded.Style);
        EXPECT_EQ(tracker.ValueButton.GetNormal().Width, c.Width) << c.Name;
    }
}
