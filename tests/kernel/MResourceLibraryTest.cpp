#include "kernel/MResourceLibrary.h"

#include "../common/MZLibText.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlBinary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
std::string Bytes(const MMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

std::string Word(uint32_t value)
{
    return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

struct Resource
{
    const char* element;
    const char* id;
    std::string bytes;
    bool compress;
};

/** A library file: a directory in the given form over the resources' bytes laid out in order. */
std::string Build(const std::vector<Resource>& resources, bool textDirectory = false)
{
    MXmlItem root(MStringT<60>("solution"));
    MXmlItem* list = root.AddSubItem(MStringT<60>("resources"));
    std::string data;
    for (const Resource& resource : resources)
    {
        const std::string stored = resource.compress ? MZLibText(resource.bytes) : resource.bytes;
        MXmlItem* element = list->AddSubItem(MStringT<60>(resource.element));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("id")), MVariant(resource.id));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("offset")), MVariant(int64_t(data.size())));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("size")), MVariant(int64_t(stored.size())));
        if (resource.compress)
            element->SetAttribute(MStringAndHashT<24>(MStringT<60>("compressed")), MVariant(int32_t(1)));
        data += stored;
    }
    MMemoryStream directory;
    if (textDirectory)
        root.SaveXML(directory, false, false);
    else
        root.SaveMBX(directory, true);
    return Word(0) + Word(uint32_t(directory.GetSize())) + Word(uint32_t(data.size())) + Bytes(directory) + data;
}

std::string ReadAll(MStream& stream)
{
    std::string result;
    char buffer[777];
    long long count;
    while ((count = stream.Read(buffer, sizeof(buffer))) > 0)
        result.append(buffer, static_cast<size_t>(count));
    return result;
}

const std::vector<Resource> Sample = {
    {"resource", "mstyle", std::string(5000, 's') + "style", true},
    {"resourceicon", "icon", std::string("\x89PNG\0\1\2", 7), false},
    {"resource", "empty", "", false},
};

void CheckSample(MResourceLibrary& library)
{
    ASSERT_EQ(library.GetItemCount(), 3);
    EXPECT_TRUE(library.Exists(MStringT<60>("MSTYLE")));
    EXPECT_FALSE(library.Exists(MStringT<60>("missing")));
    for (const Resource& resource : Sample)
    {
        MResourceLibrary::Item& item = library.Get(MStringT<60>(resource.id));
        EXPECT_EQ(item.IsCompressed(), resource.compress);
        EXPECT_EQ(ReadAll(item.GetStream()), resource.bytes) << resource.id;
        EXPECT_EQ(ReadAll(item.GetStream()), resource.bytes) << resource.id; // starts anew
    }
}
} // namespace

TEST(MResourceLibraryTest, LoadsFromStreamAndMemoryAndSavesTheSame)
{
    const std::string file = Build(Sample);
    MMemoryStream source;
    source.Attach(file.data(), static_cast<long long>(file.size()));
    MResourceLibrary fromStream;
    fromStream.Load(static_cast<MStream&>(source));
    CheckSample(fromStream);

    source.Seek(0, MStream::SeekFromStart);
    MResourceLibrary fromMemory;
    fromMemory.Load(source);
    CheckSample(fromMemory);
    // An uncompressed resource is read in place.
    EXPECT_GE(fromMemory.Get(MStringT<60>("icon")).GetMemoryStream().GetData(), reinterpret_cast<const uint8_t*>(file.data()));

    MMemoryStream saved;
    fromMemory.Save(saved);
    saved.Seek(0, MStream::SeekFromStart);
    MResourceLibrary again;
    again.Load(saved);
    CheckSample(again);
    for (int i = 0; i < 3; ++i)
    {
        MXmlItem* a = fromMemory.GetItem(i).GetElement();
        MXmlItem* b = again.GetItem(i).GetElement();
        for (const char* key : {"offset", "size"})
            EXPECT_EQ(a->GetExistingAttribute(MStringAndHashT<24>(MStringT<60>(key))).GetInt64(),
                      b->GetExistingAttribute(MStringAndHashT<24>(MStringT<60>(key))).GetInt64());
    }
}

// A library held by an item of another: stored plain it is read where it lies (the program's
// built-in style package), stored compressed it is unpacked into the library's own area.
TEST(MResourceLibraryTest, LoadsTheLibraryThatAnItemHolds)
{
    const std::string inner = Build(Sample);
    const std::string outer = Build({{"resource", "plain", inner, false}, {"resource", "packed", inner, true}});
    MMemoryStream source;
    source.Attach(outer.data(), static_cast<long long>(outer.size()));
    MResourceLibrary program;
    program.Load(source);
    const auto inOuter = [&outer](const uint8_t* data) {
        return data >= reinterpret_cast<const uint8_t*>(outer.data()) && data < reinterpret_cast<const uint8_t*>(outer.data()) + outer.size();
    };
    for (const char* id : {"plain", "packed"})
    {
        MResourceLibrary library;
        library.Load(program.Get(MStringT<60>(id)));
        CheckSample(library);
        EXPECT_EQ(inOuter(library.Get(MStringT<60>("icon")).GetMemoryStream().GetData()), std::string(id) == "plain") << id;
    }
}

TEST(MResourceLibraryTest, DirectoryInTextXMLAndWithoutResources)
{
    const std::string file = Build(Sample, true);
    MMemoryStream source;
    source.Attach(file.data(), static_cast<long long>(file.size()));
    MResourceLibrary library;
    library.Load(source);
    CheckSample(library);

    const std::string empty = Build({});
    MMemoryStream none;
    none.Attach(empty.data(), static_cast<long long>(empty.size()));
    library.Load(none);
    EXPECT_EQ(library.GetItemCount(), 0);
}

TEST(MResourceLibraryTest, Failures)
{
    const std::string file = Build(Sample);
    MMemoryStream source;
    source.Attach(file.data(), static_cast<long long>(file.size()));
    MResourceLibrary library;
    library.Load(source);
    try
    {
        library.Get(MStringT<60>("nothing"));
        FAIL();
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), "Cannot find requested resource (nothing).");
    }
    try
    {
        library.Get(MStringT<60>("mstyle")).GetMemoryStream();
        FAIL();
    }
    catch (const MException& exception)
    {
        EXPECT_EQ(exception.GetMessage().GetSTDString(), "Attempt to attach compressed resource using memory-stream.");
    }
    // A range beyond the data area is refused before any view is made.
    std::string bad = Word(0);
    {
        MXmlItem directory(MStringT<60>("solution"));
        MXmlItem* element = directory.AddSubItem(MStringT<60>("resources"))->AddSubItem(MStringT<60>("resource"));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("id")), MVariant("x"));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("offset")), MVariant(int64_t(2)));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("size")), MVariant(int64_t(100)));
        MMemoryStream mbx;
        directory.SaveMBX(mbx, false);
        bad += Word(uint32_t(mbx.GetSize())) + Word(3) + Bytes(mbx) + "abc";
    }
    for (const std::string& data : {bad, file.substr(0, 10), file.substr(0, file.size() - 1)})
    {
        MMemoryStream stream;
        stream.Attach(data.data(), static_cast<long long>(data.size()));
        EXPECT_THROW(library.Load(static_cast<MStream&>(stream)), MException);
        stream.Seek(0, MStream::SeekFromStart);
        EXPECT_THROW(library.Load(stream), MException);
    }
}

// A data area of several megabytes, read from a stream in growing pieces, arrives byte for byte;
// the same file one byte short is refused.
TEST(MResourceLibraryTest, LargeDataFromAStreamArrivesWhole)
{
    std::string bytes(3 * (1 << 20) + 12345, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 65536);
    const std::string file = Build({{"resource", "big", bytes, false}});
    MMemoryStream source;
    source.Attach(file.data(), static_cast<long long>(file.size()));
    MResourceLibrary library;
    library.Load(static_cast<MStream&>(source));
    EXPECT_TRUE(ReadAll(library.Get(MStringT<60>("big")).GetStream()) == bytes);

    MMemoryStream shorter;
    shorter.Attach(file.data(), static_cast<long long>(file.size() - 1));
    EXPECT_THROW(library.Load(static_cast<MStream&>(shorter)), MException);
}

// Random damage ends in MException or a loaded library, never in a crash.
TEST(MResourceLibraryTest, CorruptedFilesNeverCrash)
{
    const std::string file = Build(Sample);
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round)
    {
        std::string bad = file;
        for (int i = 0; i < 2; ++i)
            bad[random() % bad.size()] = static_cast<char>(random());
        MMemoryStream stream;
        stream.Attach(bad.data(), static_cast<long long>(bad.size()));
        MResourceLibrary library;
        try
        {
            library.Load(stream);
            for (int i = 0; i < library.GetItemCount(); ++i)
                ReadAll(library.GetItem(i).GetStream());
        }
        catch (const MException&)
        {
        }
    }
}
