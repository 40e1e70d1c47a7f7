// Entry points of a library opened at its first call (KESTOWE_LIBRARY_FUNCTIONS): zlib, by the
// soname the build read from the library it found (KESTOWE_SONAME_ZLIB), stands in for the
// libraries the program opens so; a soname that names no library stands in for one that is
// missing, and a function zlib does not have for one that an older library lacks.

#include "kernel/MException.h"
#include "kernel/MSharedLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#define KESTOWE_TEST_ZLIB_FUNCTIONS(X)                                                                                                      \
    X(, adler32)                                                                                                                            \
    X(, crc32)

namespace MTestZlib
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_TEST_ZLIB_FUNCTIONS, KESTOWE_SONAME_ZLIB)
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

// zlib's functions with one between them that it does not have, declared as a newer header would.
extern "C" uLong kestowe_missing_checksum(uLong start, const Bytef* bytes, uInt length);
#define KESTOWE_TEST_PARTLY_FUNCTIONS(X)                                                                                                    \
    X(, adler32)                                                                                                                            \
    X(kestowe_, missing_checksum)                                                                                                           \
    X(, crc32)
// An object the library does not have beside the missing function, declared the same way.
extern "C" const char* const kestowe_missing_names[];
#define KESTOWE_TEST_PARTLY_OBJECTS(X) X(kestowe_, missing_names)

namespace MTestPartly
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_TEST_PARTLY_FUNCTIONS, KESTOWE_SONAME_ZLIB)
KESTOWE_LIBRARY_OBJECTS(KESTOWE_TEST_PARTLY_OBJECTS, KESTOWE_SONAME_ZLIB)
} // namespace MTestPartly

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
                EXPECT_EQ(exception.GetCode(), MException::CodeLibraryFailure);
            }
        }
    void* zlib = MSharedLibrary::Open(KESTOWE_SONAME_ZLIB);
    try
    {
        MSharedLibrary::Find(zlib, KESTOWE_SONAME_ZLIB, "kestowe_no_such_function");
        ADD_FAILURE() << "a function was found";
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), std::string("The library ") + KESTOWE_SONAME_ZLIB + " has no function kestowe_no_such_function");
    }
    try
    {
        MSharedLibrary::FindObject(zlib, KESTOWE_SONAME_ZLIB, "kestowe_no_such_object");
        ADD_FAILURE() << "an object was found";
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), std::string("The library ") + KESTOWE_SONAME_ZLIB + " has no object kestowe_no_such_object");
    }
}

// A lookup that fails keeps nothing: the next call, on any thread, tries again, and the first one
// that succeeds is kept for every later call, which looks up nothing more.
TEST(MSharedLibraryConcurrency, ALookupThatFailsIsTriedAgainByTheNextCallUntilOneSucceeds)
{
    static std::atomic<void*> slot;
    static int found = 0;
    static std::atomic<int> lookups = 0;
    const auto lookup = [] {
        if (++lookups <= 3)
            throw MException::LibraryFailure(MStringT<60>("The library libkestowe-late.so.0 could not be loaded: not yet"));
        return static_cast<void*>(&found);
    };
    std::vector<std::thread> threads;
    std::vector<int> failed(8), reached(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int call = 0; call < 4; ++call)
                try
                {
                    reached[i] += MSharedLibrary::LookUpOnce(slot, lookup) == &found;
                }
                catch (const MException&)
                {
                    ++failed[i];
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    int failures = 0, successes = 0;
    for (int i = 0; i < 8; ++i)
    {
        failures += failed[i];
        successes += reached[i];
    }
    EXPECT_EQ(failures, 3) << "each failed lookup fails its own call alone";
    EXPECT_EQ(successes, 8 * 4 - 3);
    EXPECT_EQ(lookups.load(), 4) << "a lookup that succeeded is kept";
}

// A function or an object that the library lacks (one older than the headers the program was
// built with) fails the calls of it alone, every time, with the library and the name and as a
// failure of the program's libraries; the library's other functions answer as the library
// itself does before it, between its failures and after them, on threads making their first
// calls at once.
TEST(MSharedLibraryConcurrency, WhatTheLibraryLacksFailsOnlyTheCallsOfIt)
{
    const std::string text = "Kestowe's entry points";
    const auto bytes = reinterpret_cast<const Bytef*>(text.data());
    const auto length = static_cast<uInt>(text.size());
    const std::string library = KESTOWE_SONAME_ZLIB;
    const std::function<void()> lacking[] = {[&] { MTestPartly::missing_checksum(0, bytes, length); },
                                             [] { static_cast<void>(MTestPartly::missing_names()[0]); }};
    const std::string reasons[] = {"The library " + library + " has no function kestowe_missing_checksum",
                                   "The library " + library + " has no object kestowe_missing_names"};
    std::vector<std::string> failures(8);
    std::vector<uLong> adlers(8), crcs(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const auto present = [&] {
                try
                {
                    adlers[i] = MTestPartly::adler32(i, bytes, length);
                    crcs[i] = MTestPartly::crc32(i, bytes, length);
                }
                catch (const MException& exception)
                {
                    failures[i] += "a function that is there: " + exception.GetMessage().GetSTDString() + "; ";
                }
            };
            // Half of the threads reach the missing names first, the others the functions that are there.
            if (i % 2 == 0)
                present();
            for (int attempt = 0; attempt < 2; ++attempt)
                for (int use = 0; use < 2; ++use)
                    try
                    {
                        lacking[use]();
                        failures[i] += "reached; ";
                    }
                    catch (const MException& exception)
                    {
                        if (exception.GetMessage().GetSTDString() != reasons[use] || exception.GetCode() != MException::CodeLibraryFailure)
                            failures[i] += exception.GetMessage().GetSTDString() + "; ";
                    }
            present();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(failures[i], "") << "thread " << i;
        EXPECT_EQ(adlers[i], ::adler32(i, bytes, length)) << "thread " << i;
        EXPECT_EQ(crcs[i], ::crc32(i, bytes, length)) << "thread " << i;
    }
}
