#pragma once

// A seam at the system's file calls for the kernel tests: the test executable defines fsync,
// fstatat, renameat, linkat and kill itself (MFileInOneStepTest.cpp), so that every call of the
// library in this executable passes through them on its way to the kernel. A test records what the library
// asked for, in order, or acts between two of its calls (a name swapped after it was looked at
// and before it is opened), which no outside tool can time. Not for threads: one test at a time
// arms it.

#include <functional>
#include <string>
#include <vector>

namespace MSystemCallSeam
{
/**
 * One call the library made: "fsync <path>", "renameat <from> <to>", "linkat <to>" (paths as the
 * system names the descriptors).
 */
using Calls = std::vector<std::string>;

/** Records every fsync, renameat and linkat of the process while it lives, and gives them back. */
class Recording
{
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    /** The calls so far, in the order they were made. */
    Calls Get() const;
};

/**
 * While it lives, the kernel refuses to link a file from its descriptor (linkat with
 * AT_EMPTY_PATH: ENOENT), as kernels before 6.10 refuse a process that may not search every folder.
 */
class RefusingLinksFromDescriptors
{
public:
    RefusingLinksFromDescriptors();
    ~RefusingLinksFromDescriptors();
    RefusingLinksFromDescriptors(const RefusingLinksFromDescriptors&) = delete;
    RefusingLinksFromDescriptors& operator=(const RefusingLinksFromDescriptors&) = delete;
};

/**
 * While it lives, `act` is called with the path of each fstatat made relative to the current
 * folder (after the call, before its result is returned), and may change what stands there.
 */
class AfterLooking
{
public:
    explicit AfterLooking(std::function<void(const std::string& path)> act);
    ~AfterLooking();
    AfterLooking(const AfterLooking&) = delete;
    AfterLooking& operator=(const AfterLooking&) = delete;
};
/**
 * While it lives, the process `process` counts as gone for the first `asks` questions whether it
 * runs (kill with the signal 0) and as running for every later one: a new process of that id
 * that started between them, which no test can time.
 */
class ProcessStarting
{
public:
    ProcessStarting(long long process, int asks);
    ~ProcessStarting();
    ProcessStarting(const ProcessStarting&) = delete;
    ProcessStarting& operator=(const ProcessStarting&) = delete;
};
} // namespace MSystemCallSeam
