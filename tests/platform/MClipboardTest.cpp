/*
 * Passes clipboard calls as lambdas to one helper that expects the same exception from each, first
 * before the video layer has started, then while it runs offscreen. The first test needs a process
 * in which nothing has started that layer yet.
 */
#include "platform/MClipboard.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "platform/MSDLVideo.h"
#include "SDLTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

// Without a display the process has no system clipboard: every operation says so. The round
// trips through a real X selection are in MClipboardXvfbTest.cpp.

namespace
{
void ExpectNoClipboard(const std::function<void()>& operation)
{
    try
    {
        operation();
        // Reached only when the operation returns normally.
        ADD_FAILURE() << "no exception";
    }
    catch (MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), "Error accessing system clipboard.");
        EXPECT_EQ(exception.GetCode(), 0);
        EXPECT_TRUE(exception.GetTitle().IsEmpty());
    }
}

TEST(MClipboard, BeforeTheDisplayStartsThereIsNoClipboard)
{
    ASSERT_FALSE(MSDLVideo::IsStarted());
    ExpectNoClipboard([] { MClipboard::Set(MStringT<60>("text")); });
    ExpectNoClipboard([] { MClipboard::Get(); });
}

TEST(MClipboard, TheOffscreenDriverHasNoSystemClipboard)
{
    MScopedEnvironment noDisplay("DISPLAY", nullptr);
    MSDLVideo::Start();
    ASSERT_TRUE(MSDLVideo::IsOffscreen());
    ExpectNoClipboard([] { MClipboard::Set(MStringT<60>("text")); });
    ExpectNoClipboard([] { MClipboard::Get(); });
    ExpectNoClipboard([] { MClipboard::Set(MStringT<60>("com.example.private"), MBuffer()); });
    MXmlItem item(MStringT<60>("Kept"));
    // Reading into an item must fail before it changes the item, so the name given above is still
    // there afterwards.
    ExpectNoClipboard([&] { MClipboard::Get(item); });
    EXPECT_EQ(item.GetName().GetSTDString(), "Kept");
    MSDLVideo::Stop();
}
} // namespace
