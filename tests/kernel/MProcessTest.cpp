#include "kernel/MProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(MProcessTest, EnvironmentVariables)
{
    setenv("KESTOWE_PROCESS_TEST", "/home/j\xC3\xB6rg:/usr/bin", 1);
    EXPECT_EQ(MGetEnvVariable(MStringT<60>("KESTOWE_PROCESS_TEST")), MStringT<60>(u"/home/j\u00F6rg:/usr/bin"));
    unsetenv("KESTOWE_PROCESS_TEST");
    EXPECT_TRUE(MGetEnvVariable(MStringT<60>("KESTOWE_PROCESS_TEST")).IsEmpty());
}

TEST(MProcessTest, ExecutablePath)
{
    EXPECT_EQ(MGetExecutablePath().GetSTDString(), std::filesystem::read_symlink("/proc/self/exe").string());
}
