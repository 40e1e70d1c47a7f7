/*
 * Checks how a zoom state is written to XML and read back, with its limits applied. One Store
 * method serves both directions, and the flag given to the XML store selects saving or loading.
 */
#include "instruments/MZoomState.h"

#include "XmlTestSupport.h"

#include <gtest/gtest.h>

using namespace OscillatorXmlTest;

namespace
{
// Takes the state by a reference it can change, because saving also limits the members.
std::string Saved(MZoomState& state)
{
    MXmlItem element("Owner");
    MXmlStore store(element, true);
    state.Store(store, "Zoom");
    return Text(element);
}

MZoomState Loaded(const std::string& text)
{
    MXmlItem element;
    Parse(element, text);
    MXmlStore store(element, false);
    MZoomState state;
    // Values other than the defaults, so that a default found afterwards was set by Store.
    state.MinX = 0.3;
    state.LX = 1;
    state.Store(store, "Zoom");
    return state;
}
} // namespace

TEST(MZoomStateTest, DefaultStoresNothing)
{
    MZoomState state;
    EXPECT_EQ(Saved(state), Declaration + "<Owner/>\n");
    MXmlItem element;
    Parse(element, "<Owner/>");
    MXmlStore store(element, false);
    MZoomState loaded;
    loaded.MinX = 0.3;
    loaded.LX = 1;
    loaded.Store(store, "Zoom");
    EXPECT_FALSE(element.HasSubItem("Zoom")) << "reading a missing state leaves no trace";
    EXPECT_EQ(loaded.MinX, 0.0);
    EXPECT_EQ(loaded.MaxX, 1.0);
    EXPECT_EQ(loaded.LX, 0);
}

TEST(MZoomStateTest, LimitsInBothDirections)
{
    MZoomState state;
    state.MinX = 1.0;
    state.MaxY = 0.5;
    state.LY = 1;
    EXPECT_EQ(Saved(state), Declaration + "<Owner>\n\t<Zoom MinX=\"1\" MaxY=\"0.5\" LY=\"1\"/>\n</Owner>\n");
    // A minimum of 1 is pulled 1e-10 below it, leaving room for a maximum.
    EXPECT_EQ(state.MinX, 0.9999999999);

    MXmlItem element;
    Parse(element, "<Owner><Zoom MinX=\"0.5\" MaxX=\"0.2\" MinY=\"0.1\" MaxY=\"7\" LX=\"1\"/></Owner>");
    MXmlStore store(element, false);
    MZoomState loaded;
    loaded.Store(store, "Zoom");
    // The maximum 0.2 lies below the minimum 0.5, so it is raised to just above it.
    EXPECT_EQ(loaded.MaxX, 0.5 + 1e-10);
    EXPECT_EQ(loaded.MinY, 0.1);
    EXPECT_EQ(loaded.MaxY, 1.0);
    EXPECT_EQ(loaded.LX, 1);
    EXPECT_EQ(loaded.LY, 0);
    EXPECT_TRUE(element.HasSubItem("Zoom"));
}

TEST(MZoomStateTest, NumbersThatAreNotFiniteReadAsDefaults)
{
    // Limiting would give a MinX of 0.9999999999; the expected 0 shows that such numbers are
    // replaced by the default instead.
    const MZoomState loaded = Loaded("<Owner><Zoom MinX=\"1e999\" MaxY=\"-1e999\"/></Owner>");
    EXPECT_EQ(loaded.MinX, 0.0);
    EXPECT_EQ(loaded.MaxY, 1.0);
}
