// Fuzzes what the online preset exchange's replies reach: the reply reader, adding its presets to
// a presets tree (whose "ONLINE EXCHANGE" folder and "Timestamp" come from the input too), the
// preset window's folder tree built from that tree, and the plain text made of a preset name.
// The input is the reply; an optional tail after "\0\0TREE\0\0" is the presets tree in any stored
// form. Every step either succeeds or throws MException; the tree must still save and load back
// (unless MBX cannot carry what it was read with), and the folder tree must build (the window
// must open on it).
#include "FuzzSupport.h"

#include "../tests/kernel/MXmlBinaryTestHelpers.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "mwindows/presets/MPresetExchange.h"
#include "mwindows/presets/MPresetWindow.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string separator("\0\0TREE\0\0", 8);
    const size_t split = input.find(separator);
    const std::string replyBytes = input.substr(0, split);
    MXmlItem tree;
    if (split != std::string::npos)
    {
        const std::string treeBytes = input.substr(split + separator.size());
        MMemoryStream stream;
        stream.Write(treeBytes.data(), static_cast<long long>(treeBytes.size()));
        stream.Seek(0, MStream::SeekFromStart);
        try
        {
            tree.Load(stream);
        }
        catch (MException&)
        {
            tree.Clear();
        }
    }
    // MBX refuses what it cannot carry (an attribute name beyond U+00FF read from text XML); what
    // the reply changes must never make a tree that MBX carried one that it refuses.
    const bool carried = ExpectedRefusal(tree).empty();
    try
    {
        MPresetExchange::Reply reply = MPresetExchange::ReadReply(replyBytes);
        for (const MPresetExchange::Reply::Line& line : reply.Lines)
            if (line.Preset)
                MPresetManager::MPresetWindow::CutOffHTMLTags(line.Preset->GetAttribute("name", MStringT<60>()));
        if (reply.Accepted)
        {
            std::string log;
            MPresetExchange::Apply(tree, reply, MDateTime::ParseString("2024-05-02 09:30:05"), &log);
        }
    }
    catch (MException&)
    {
    }
    if (carried)
    {
        FuzzRequire(ExpectedRefusal(tree).empty(), "a reply leaves a tree that MBX carries one that it carries");
        MMemoryStream saved;
        tree.SaveMBX(saved, false);
        saved.Seek(0, MStream::SeekFromStart);
        MXmlItem back;
        back.Load(saved);
    }
    MPresetManager::MPresetTree root(&tree, MStringT<60>());
    root.Load(tree);
    FuzzRequire(root.Search(&tree) == &root, "the root folder stands for the tree");
    return 0;
}
