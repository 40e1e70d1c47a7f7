// Entry points of a library opened at its first call (KESTOWE_LIBRARY_FUNCTIONS): zlib stands in
// for the libraries the program opens so; a soname that names no library stands in for one that
// is missing.

#include "kernel/MException.h"
#include "kernel/MSharedLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#define KESTOWE_TEST_ZLIB_FUNCTIONS(X)                                                                                                      \
    X(, adler32)                                                                                                                            \
    X(, crc32)

namespace MTestZlib
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_TEST_ZLIB_FUNCTIONS, "libz.so.1")
} // namespace MTestZlib

#define KESTOWE_TEST_MISSING_FUNCTIONS(X) X(, crc32)
// An object of that library, declared as a library's header would.
extern "C" const char* const kestowe_missing_texts[];
#define KESTOWE_TEST_MISSING_OBJECTS(X) X(kestowe_, missing_texts)

namespace MTestMissing
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_TEST_MISSING_FUNCTIONS, "libkestowe-missing.so.0")
KESTOWE_LIBRARY_OBJECTS(KESTOWE_TEST_MISSING_OBJECTS, "libkestowe-missing.so.0")
} // namespace MTestMissing

// Threads that make the first calls at once all reach the library's functions.
TEST(MSharedLibraryConcurrency, FirstCallsOnManyThreadsAtOnceReachTheFunctions)
{
    std::vector<std::thread> threads;
    std::vector<uLong> adlers(8), crcs(8);
    const std::string text = "Kestowe's entry points";
    const auto bytes = reinterpret_cast<const Bytef*>(text.data());
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            adlers[i] = MTestZlib::adler32(i, bytes, static_cast<uInt>(text.size()));
            crcs[i] = MTestZlib::crc32(i, bytes, static_cast<uInt>(text.size()));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(adlers[i], ::adler32(i, bytes, static_cast<uInt>(text.size())));
        EXPECT_EQ(crcs[i], ::crc32(i, bytes, static_cast<uInt>(text.size())));
    }
}

// A library that cannot be opened fails every call of a function and every look at an object
// with the loader's reason, each trying again.
TEST(MSharedLibraryConcurrency, EveryCallOfALibraryThatCannotBeOpenedThrowsWhatTheLoaderSaid)
{
    const std::function<void()> uses[] = {[] { MTestMissing::crc32(0, nullptr, 0); },
                                          [] { static_cast<void>(MTestMissing::missing_texts()[0]); }};
    for (int attempt = 0; attempt < 2; ++attempt)
        for (const std::function<void()>& use : uses)
        {
            try
            {
                use();
                ADD_FAILURE() << "the library was reached";
            }
            catch (const MException& exception)
            {
                const std::string message = exception.GetMessage().GetSTDString();
                EXPECT_TRUE(message.starts_with("The library libkestowe-missing.so.0 could not be loaded: ")) << message;
                EXPECT_NE(message.find("libkestowe-missing.so.0: cannot open shared object file"), std::string::npos) << message;
            }
        }
    void* zlib = MSharedLibrary::Open("libz.so.1");
    try
    {
        MSharedLibrary::Find(zlib, "libz.so.1", "kestowe_no_such_function");
        ADD_FAILURE() << "a function was found";
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), "The library libz.so.1 has no function kestowe_no_such_function");
    }
    try
    {
        MSharedLibrary::FindObject(zlib, "libz.so.1", "kestowe_no_such_object");
        ADD_FAILURE() << "an object was found";
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), "The library libz.so.1 has no object kestowe_no_such_object");
    }
}
