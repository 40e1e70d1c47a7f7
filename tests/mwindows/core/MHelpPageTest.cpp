/*
 * Checks how help page markup is assembled from a parsed help record and ready-made sub-control
 * text, without creating a control or window. Both tests go through the local Compose helper and
 * compare the whole resulting string, so the order of tags and banners is pinned exactly.
 */
#include "mwindows/core/MHelpPage.h"

#include "kernel/MXmlItem.h"

#include "../values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using ValueTestSupport::ParseElement;

// The marker [template] takes the place of the real tag sets, so the expectations show where the
// composed markup begins.
std::string Compose(const char* record, const char* sub, bool* hasContent = nullptr)
{
    const MHelpPage page = MHelpPage::Compose(*ParseElement(record), MStringT<60>(sub, static_cast<int>(std::strlen(sub))),
                                              MStringT<60>("[template]"));
    if (hasContent != nullptr)
        *hasContent = page.HasContent;
    return page.Markup.GetSTDString();
}

TEST(MHelpPageTest, MeaningSubControlsAndUsage)
{
    // The expectation below inserts the constant itself, so only this length check can notice an
    // edit to the hint's text.
    EXPECT_EQ(std::string(MHelpPage::SubControlHint).size(), 153u);
    bool content = false;
    EXPECT_EQ(Compose(R"(<help info="Sets the gain."><controlitem>Drag it.</controlitem><controlitem>Wheel.</controlitem></help>)",
                      "<p><s/><left>Meter.", &content),
              "[template]<center invert=1 singleline=1><l2>Control meaning</l2></center><left><p><s/>Sets the gain."
              "<p><s/><left>Meter.<p/><p><i><cgreen>" +
                  std::string(MHelpPage::SubControlHint) +
                  "</cgreen></i><p/><center invert=1 singleline=1><l2>General control usage</l2></center><tr><td>"
                  "<left><li>Drag it.</li><li>Wheel.</li></td></tr>");
    EXPECT_TRUE(content);

    EXPECT_EQ(Compose(R"(<help info="Only this."/>)", ""), "[template]<p><s/>Only this.");
    EXPECT_EQ(Compose(R"(<help control="Turn it."/>)", ""),
              "[template]<center invert=1 singleline=1><l2>General control usage</l2></center><tr><td><left>Turn it."
              "</td></tr>")
        << "no meaning banner without own or sub-control text";
}

TEST(MHelpPageTest, NothingToShow)
{
    // Starts as true so that the false below proves the flag was written.
    bool content = true;
    EXPECT_EQ(Compose("<help/>", "", &content), "[template]");
    EXPECT_FALSE(content);
}
} // namespace
