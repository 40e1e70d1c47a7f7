#include "kernel/MLargeResourceLibrary.h"

#include "kernel/MMemoryStream.h"
#include "kernel/MProgressWindowOrBar.h"

#include "MLargeResourceLibraryTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace MLargeResourceLibraryTest;

// A parallel compilation (flag 0x01 without 0x08) compresses the items on the first thread
// pool's workers and writes them in order under one lock; every finished task is counted once.
TEST(MLargeResourceLibraryConcurrency, ParallelCompileCountsTasksOnTheWindowsLastBar)
{
    MScratchFolder scratch;
    for (int i = 0; i < 40; ++i)
        MScratchFolder::Write(scratch.Home("src/f" + std::to_string(i)), RandomBytes(2000, i));
    MXmlItem definition(MStringT<60>("Package"));
    DescribeTree(scratch.Home("src"), definition);
    MMemoryStream output;
    MLargeResourceLibrary::MItemResolver resolver;
    FakeWindow window;
    MProgressWindowOrBar progress(&window, nullptr, nullptr);
    MLargeResourceLibrary::Compile(Text(scratch.Home("src")), definition, output, resolver, progress, 0x23, 80);
    EXPECT_EQ(window.Tasks, 40);
}
