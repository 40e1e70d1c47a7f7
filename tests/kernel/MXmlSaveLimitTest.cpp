// A save writes no document larger than the loaders and the stores read (MXmlItem::MaxDocumentSize):
// it is refused before the file is replaced, in every stored form and every way a store saves.
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"

#include "../common/MScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
const std::string TooLarge = "The element 'r' is not saved: its document would be larger than the 64 MiB that are read back.";

/** The message of the MException that `save` throws; empty when it throws none. */
std::string SaveFailure(const std::function<void()>& save)
{
    try
    {
        save();
    }
    catch (const MException& exception)
    {
        return exception.GetMessage().GetSTDString();
    }
    return std::string();
}

/**
 * A tree "r" whose plain MBX is MaxDocumentSize + `beyond` bytes: 512 children "c" that share one
 * text value of 131,064 letters (each child's records take 131,071 bytes), and a value of the
 * root that makes up the rest. Its indented text XML is larger still.
 */
std::unique_ptr<MXmlItem> MakeTree(int beyond)
{
    std::unique_ptr<MXmlItem> root(new MXmlItem(MStringT<60>("r")));
    // The magic, "Xr\0", the root's 'V' 's' and zero byte, and the closing "~".
    const int64_t fixed = 4 + 3 + 3 + 1;
    const int children = 512;
    const int64_t perChild = 131071;
    root->SetValue(MVariant(MStringT<60>(std::string(static_cast<size_t>(MXmlItem::MaxDocumentSize - fixed - children * perChild + beyond), 'b').c_str())));
    const MVariant shared(MStringT<60>(std::string(static_cast<size_t>(perChild - 7), 'a').c_str()));
    for (int i = 0; i < children; ++i)
        root->AddSubItem(MStringT<60>("c"))->SetValue(shared);
    return root;
}
} // namespace

TEST(MXmlSaveLimitTest, TheLargestDocumentThatLoadsIsSavedAndOneByteMoreIsRefused)
{
    const std::unique_ptr<MXmlItem> largest = MakeTree(0);
    MMemoryStream stream;
    largest->SaveMBX(stream, false);
    EXPECT_EQ(stream.GetSize(), MXmlItem::MaxDocumentSize);
    stream.Seek(0, MStream::SeekFromStart);
    MXmlItem loaded;
    loaded.Load(stream);
    EXPECT_EQ(loaded.GetChildCount(), 512);

    const std::unique_ptr<MXmlItem> larger = MakeTree(1);
    MMemoryStream refused;
    EXPECT_EQ(SaveFailure([&] { larger->SaveMBX(refused, false); }), TooLarge);
    EXPECT_LE(refused.GetSize(), MXmlItem::MaxDocumentSize);
}

TEST(MXmlSaveLimitTest, ATreeBeyondTheLimitIsRefusedInEveryFormAndTheStoreKeepsItsFile)
{
    MScratchFolder scratch;
    const MStringT<60> path("~/Store.xml");
    const std::unique_ptr<MXmlItem> tree = MakeTree(1);
    MXmlItem small(MStringT<60>("r"));
    small.AddSubItem(MStringT<60>("kept"));
    // The library's own file saves, and the ways the stores write their trees in one step.
    const std::pair<const char*, std::function<void(const MXmlItem&)>> saves[] = {
        {"text XML", [&](const MXmlItem& t) { t.SaveXML(path, false); }},
        {"compressed text XML", [&](const MXmlItem& t) { t.SaveXML(path, true); }},
        {"MBX", [&](const MXmlItem& t) { t.SaveMBX(path, false); }},
        {"compressed MBX", [&](const MXmlItem& t) { t.SaveMBX(path, true); }},
        {"a settings store", [&](const MXmlItem& t) { MFile::WriteInOneStep(path, [&t](MStream& file) { t.SaveXML(file, false, false); }, MDurability::WaitForDisk); }},
        {"a state store", [&](const MXmlItem& t) { MFile::WriteInOneStep(path, [&t](MStream& file) { t.SaveMBX(file, true); }); }},
    };
    for (const auto& [form, save] : saves)
    {
        save(small);
        EXPECT_EQ(SaveFailure([&] { save(*tree); }), TooLarge) << form;
        MXmlItem read;
        MStringT<60> reason;
        ASSERT_EQ(MDamagedFile::Read(read, path, MDamagedFile::Links::Followed, MStringT<60>("r"), reason), MDamagedFile::Result::Loaded)
            << form << ": " << reason.GetSTDString();
        EXPECT_EQ(read.GetChildCount(), 1) << form;
        EXPECT_EQ(read.GetFirstChild()->GetName(), "kept") << form;
    }
}
