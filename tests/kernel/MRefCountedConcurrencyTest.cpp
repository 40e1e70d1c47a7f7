#include "kernel/MRefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Counted
{
    static inline std::atomic<int> Destroyed{0};
    explicit Counted(int value = 0) : Value(value) {}
    Counted(const Counted& other) = default;
    ~Counted() { ++Destroyed; }
    int Value;
};

// A handle as the content handles use the base: shares on copy, copies before a change.
class CountedHandle : public MRefCountedObject<Counted>
{
public:
    explicit CountedHandle(int value) { CreateShared(value); }
    CountedHandle(const CountedHandle&) = default;
    CountedHandle& operator=(const CountedHandle&) = default;
    void SetValue(int value) { PrepareToChange().Value = value; }
    int GetValue() const { return Get()->Value; }
};
} // namespace

TEST(MRefCountedObject, LastOfThreeHandlesDestroysTheObjectOnce)
{
    Counted::Destroyed = 0;
    {
        auto first = std::make_unique<CountedHandle>(5);
        auto second = std::make_unique<CountedHandle>(*first);
        CountedHandle third(7);
        third = *second;
        EXPECT_EQ(Counted::Destroyed, 1) << "the object third held alone is gone";
        EXPECT_EQ(third.GetReferenceCount(), 3);
        first.reset();
        second.reset();
        EXPECT_EQ(Counted::Destroyed, 1);
        EXPECT_EQ(third.GetValue(), 5);
    }
    EXPECT_EQ(Counted::Destroyed, 2);
}

TEST(MRefCountedObject, ChangeCopiesASharedObjectFirst)
{
    CountedHandle original(1);
    CountedHandle copy(original);
    copy.SetValue(2);
    EXPECT_EQ(original.GetValue(), 1);
    EXPECT_EQ(copy.GetValue(), 2);
    EXPECT_EQ(original.GetReferenceCount(), 1);
    EXPECT_EQ(copy.GetReferenceCount(), 1);
    const Counted* before = copy.Get();
    copy.SetValue(3);
    EXPECT_EQ(copy.Get(), before) << "a private object is changed in place";
}

TEST(MRefCountedConcurrency, HandlesSharedAcrossThreads)
{
    Counted::Destroyed = 0;
    {
        CountedHandle source(9);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&source] {
                for (int i = 0; i < 2000; ++i)
                {
                    CountedHandle copy(source);
                    CountedHandle changed(copy);
                    changed.SetValue(i);
                    EXPECT_EQ(copy.GetValue(), 9);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(source.GetReferenceCount(), 1);
    }
    EXPECT_EQ(Counted::Destroyed, 4 * 2000 + 1);
}
