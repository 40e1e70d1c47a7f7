/*
 * Test doubles for the stream tests and a fixture for tests that need real files. The two streams
 * keep their data in plain public members, so a test can inspect what was read or written without
 * going through the code under test. The fixture creates a fresh folder before each test, points
 * the environment at it, and afterwards removes it and puts HOME back; its file helpers take names
 * relative to that folder.
 */
#pragma once

#include "kernel/MStream.h"
#include "kernel/MString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A stream that only reads from fixed bytes: every other service is MStream's default.
class ByteSource : public MStream
{
public:
    explicit ByteSource(std::string bytes) : Bytes(std::move(bytes)) {}

    long long Read(void* buffer, long long length) override
    {
        // Counts every call, including those that find nothing left and return 0.
        ++Reads;
        // A request beyond the end is cut to what remains: with 5 bytes and Offset 3, asking for 4
        // returns 2, and the next call returns 0.
        const long long count = std::min<long long>(length, static_cast<long long>(Bytes.size()) - Offset);
        if (count <= 0)
            return 0;
        std::memcpy(buffer, Bytes.data() + Offset, static_cast<size_t>(count));
        Offset += count;
        return count;
    }

    long long GetPosition() const override { return Offset; }
    long long GetSize() const override { return static_cast<long long>(Bytes.size()); }

    std::string Bytes;
    long long Offset = 0;
    int Reads = 0;
};

// A stream that only appends what is written, remembering each Write call's length.
class ByteSink : public MStream
{
public:
    void Write(const void* data, long long length) override
    {
        Calls.push_back(length);
        Bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
    }

    std::string Bytes;
    std::vector<long long> Calls;
};

// A temporary folder that is also the file-system root (KESTOWE_ROOT) and HOME while a test runs.
class TemporaryRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kestowe-stream-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder = pattern;
        // Must run before HOME is overwritten below, and copies the text because setenv may
        // invalidate the pointer from getenv.
        if (const char* home = std::getenv("HOME"))
            PreviousHome = home;
        setenv("KESTOWE_ROOT", Folder.c_str(), 1);
        setenv("HOME", Folder.c_str(), 1);
    }

    void TearDown() override
    {
        const std::string command = "rm -rf '" + Folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        unsetenv("KESTOWE_ROOT");
        // An empty PreviousHome stands for a HOME that was not set, so the variable is removed
        // again instead of being left as an empty text.
        if (PreviousHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", PreviousHome.c_str(), 1);
    }

    std::string PathOf(const std::string& name) const { return Folder + "/" + name; }

    MStringT<60> Path(const std::string& name) const { return MStringT<60>(PathOf(name).c_str()); }

    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(PathOf(name), std::ios::binary);
        out << bytes;
    }

    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string Folder;
    std::string PreviousHome;
};

