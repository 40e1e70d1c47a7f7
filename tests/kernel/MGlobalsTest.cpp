#include "kernel/MGlobals.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFloatINT32.h"
#include "kernel/MThread.h"

#include "MResourceImageHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
/**
 * Points the embedded data at the given values for one test and tears the globals down before and
 * after it: a test before may have set them up, or started the workers of a pool (a library
 * compiled on several threads does), which Initialize keeps.
 */
class EmbeddedData
{
public:
    EmbeddedData(const MModuleDocumentationEntry* documentation, const std::string* image)
    {
        MGlobalsInstance.Destroy();
        MModuleDocumentation = documentation;
        if (image)
        {
            MModuleResourceBuffer = image->data();
            MModuleResourceBufferSize = static_cast<int64_t>(image->size());
        }
    }

    ~EmbeddedData()
    {
        MGlobalsInstance.Destroy();
        MModuleDocumentation = nullptr;
        MModuleResourceBuffer = nullptr;
        MModuleResourceBufferSize = 0;
    }
};

std::string Text(const MStringT<60>& text)
{
    return text.GetSTDString();
}
} // namespace

TEST(MGlobalsTest, DocumentationReferencesExpand)
{
    static const MModuleDocumentationEntry table[] = {
        {"plain", "A{{{b}}}C"},
        {"b", "x"},
        {"missing", "A{{{nothing}}}C"},
        {"unclosed", "A{{{b}}}C{{{b"},
        {"nested", "<{{{plain}}}|{{{B}}}>"},
        {"self", "[{{{self}}}]"},
        {"ping", "ping({{{pong}}})"},
        {"pong", "pong({{{ping}}})"},
        {"split", "{{{open}}}b}}}"},
        {"open", "{{{"},
        {nullptr, nullptr},
    };
    EmbeddedData data(table, nullptr);
    MGlobalsInstance.Initialize();

    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"plain", "AxC"},
        {"missing", "AC"},
        {"unclosed", "AxC{{{b"},
        {"nested", "<AxC|x>"},           // names are found without regard to case
        {"self", "[]"},                  // a cycle expands to nothing instead of without end
        {"ping", "ping(pong())"},
        {"split", "x"},                  // an unclosed "{{{" from an inserted text closes further on
        {"unknown", ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Text(MGlobalsInstance.LoadDocumentation(MStringT<60>(test.name))), test.expected) << test.name;
}

TEST(MGlobalsTest, InitializeOnceThenDestroyEmpties)
{
    const std::string image = MBuildResourceImage("mstyle", "style bytes");
    static const MModuleDocumentationEntry first[] = {{"a", "first"}, {nullptr, nullptr}};
    static const MModuleDocumentationEntry second[] = {{"b", "second"}, {nullptr, nullptr}};
    EmbeddedData data(first, &image);

    MGlobalsInstance.Initialize();
    EXPECT_TRUE(MGlobalsInitialized);
    EXPECT_EQ(MGlobalsInstance.ResourceLibrary.GetItemCount(), 1);
    EXPECT_TRUE(MGlobalsInstance.ResourceLibrary.Exists(MStringT<60>("mstyle")));
    EXPECT_EQ(MGlobalsInstance.ThreadPools[0].GetPriority(), MThread::Priority::Normal);
    EXPECT_EQ(MGlobalsInstance.ThreadPools[1].GetPriority(), MThread::Priority::Critical);
    EXPECT_EQ(MGlobalsInstance.ThreadPools[2].GetPriority(), MThread::Priority::High);
    for (const MThreadPool& pool : MGlobalsInstance.ThreadPools)
        EXPECT_EQ(pool.GetThreadCount(), 0); // workers come with their first user
    EXPECT_EQ(&MThreadPool::GetFirstPool(), &MGlobalsInstance.ThreadPools[0]);

    // A second call returns at once: nothing is read again.
    MModuleDocumentation = second;
    MGlobalsInstance.Initialize();
    EXPECT_EQ(Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("a"))), "first");
    EXPECT_EQ(Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("b"))), "");

    MGlobalsInstance.Destroy();
    EXPECT_FALSE(MGlobalsInitialized);
    EXPECT_EQ(MGlobalsInstance.ResourceLibrary.GetItemCount(), 0);
    EXPECT_EQ(Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("a"))), "");
    MGlobalsInstance.Destroy(); // safe twice
    EXPECT_FALSE(MGlobalsInitialized);
}

TEST(MGlobalsTest, StartedPoolIsStoppedByDestroy)
{
    EmbeddedData data(nullptr, nullptr);
    MGlobalsInstance.Initialize();
    MGlobalsInstance.ThreadPools[0].Start(0, 2);
    EXPECT_EQ(MGlobalsInstance.ThreadPools[0].GetThreadCount(), 2);
    MGlobalsInstance.Destroy();
    EXPECT_EQ(MGlobalsInstance.ThreadPools[0].GetThreadCount(), 0);
}

TEST(MGlobalsTest, CorruptEmbeddedImageThrows)
{
    std::string image = MBuildResourceImage("mstyle", "style bytes");
    image[7] = '\x7F'; // the directory length now reaches far past the image
    EmbeddedData data(nullptr, &image);
    EXPECT_THROW(MGlobalsInstance.Initialize(), MException);
    EXPECT_FALSE(MGlobalsInitialized);
}

TEST(MGlobalsTest, ProcessWideConstants)
{
    EXPECT_EQ(MFloatINT32::C0, 0u);
    EXPECT_EQ(MFloatINT32::C05, 2147483647u);
    EXPECT_EQ(MFloatINT32::C1, 4294967295u);
    EXPECT_EQ(MFile::PATHSeparator, ':');
}

TEST(MGlobalsTest, OnlyBytesWhollyInsideTheEmbeddedImageAreEmbeddedData)
{
    const std::string image(64, 'x');
    const char* const start = image.data();
    {
        EmbeddedData none(nullptr, nullptr);
        EXPECT_FALSE(MIsEmbeddedData(start, 1)) << "no embedded image";
    }
    EmbeddedData data(nullptr, &image);
    // Every range near the image: embedded exactly when it lies wholly inside.
    for (int offset = -3; offset <= 67; ++offset)
        for (const int64_t size : {int64_t(0), int64_t(1), int64_t(16), int64_t(63), int64_t(64), int64_t(65), INT64_MAX, int64_t(-1)})
        {
            const char* const bytes = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(start) + static_cast<std::uintptr_t>(static_cast<intptr_t>(offset)));
            const bool inside = offset >= 0 && size >= 0 && size <= 64 && offset <= 64 - size;
            EXPECT_EQ(MIsEmbeddedData(bytes, size), inside) << "offset " << offset << ", size " << size;
        }
    EXPECT_FALSE(MIsEmbeddedData(nullptr, 0));
}
