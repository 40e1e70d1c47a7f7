#include "platform/MGLTexture.h"

#include "graphics/MBitmap.h"
#include "platform/MDrawerOpenGL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

//==============================================================================
// A picture, and its texture with it, may be destroyed on any thread while the GUI thread
// makes textures and empties the released names: the live-texture list and the released-name
// list are both kept under the texture lock. No OpenGL context is needed: without one the
// texture names are 0 and the lists alone are exercised.
//==============================================================================

TEST(MGLTextureConcurrencyTest, PicturesDieOnAnyThreadWhileTheGUIThreadMakesTextures)
{
    constexpr int Workers = 4;
    constexpr int Pictures = 400;
    const int before = MGLTexture::GetLiveCount();
    MDrawerOpenGL drawer;

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::unique_ptr<MBitmap>> queue;
    bool done = false;
    std::atomic<int> destroyed{0};

    std::vector<std::thread> workers;
    for (int i = 0; i < Workers; ++i)
        workers.emplace_back([&] {
            for (;;)
            {
                std::unique_ptr<MBitmap> picture;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    ready.wait(lock, [&] { return done || !queue.empty(); });
                    if (queue.empty())
                        return;
                    picture = std::move(queue.front());
                    queue.pop_front();
                }
                // Its texture (and the texture's sub-textures) go with it.
                picture.reset();
                ++destroyed;
            }
        });

    for (int i = 0; i < Pictures; ++i)
    {
        auto picture = std::make_unique<MBitmap>(MVector2DT<int>(4 + i % 5, 3));
        MGLTexture* texture = nullptr;
        ASSERT_TRUE(MGLTexture::CreateDescriptor(*picture, drawer, &texture));
        ASSERT_NE(texture, nullptr);
        texture->SubTextures.push_back(std::make_unique<MGLTexture>());
        if (i % 16 == 0)
        {
            MGLTexture::DeleteReleasedNames();
            EXPECT_GE(MGLTexture::GetLiveCount(), before);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(picture));
        }
        ready.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ready.notify_all();
    for (std::thread& worker : workers)
        worker.join();
    MGLTexture::DeleteReleasedNames();

    EXPECT_EQ(destroyed.load(), Pictures);
    EXPECT_EQ(MGLTexture::GetLiveCount(), before);
}
