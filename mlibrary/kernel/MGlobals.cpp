/*
 * Holds the process-wide services object and the pointers through which embedded data reaches it.
 * Initialize loads or attaches whatever data is present, sets up the thread pools and raises the
 * flag last; Destroy lowers the flag first, stops the workers and only then tears down the GUI and
 * empties the stores. Documentation texts are expanded on request, by recursion over the
 * references in them.
 */
#include "kernel/MGlobals.h"

#include "kernel/MKernelServices.h"
#include "kernel/MThread.h"

#include <cstdint>
#include <vector>

//==================================================================================================
// Embedded data

constinit const void* MModuleResourceBuffer = nullptr;
// Constant initialisation happens before any dynamic initialiser runs, so a value that another
// unit stores during start-up is not overwritten afterwards.
constinit int64_t MModuleResourceBufferSize = 0;
constinit const void* MModuleTranslationBuffer = nullptr;
constinit int64_t MModuleTranslationBufferSize = 0;
constinit const MModuleDocumentationEntry* MModuleDocumentation = nullptr;

bool MIsEmbeddedData(const void* bytes, int64_t size) noexcept
{
    const auto first = reinterpret_cast<std::uintptr_t>(MModuleResourceBuffer);
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    // Comparing the offset with the space left avoids an overflowing start + size: with an image
    // of 100 bytes and a size of 20, offsets 0 to 80 pass. The earlier size test keeps the
    // subtraction from going negative.
    return MModuleResourceBuffer != nullptr && bytes != nullptr && size >= 0 && size <= MModuleResourceBufferSize && start >= first &&
           start - first <= static_cast<std::uintptr_t>(MModuleResourceBufferSize - size);
}

constinit bool MGlobalsInitialized = false;

MGlobals MGlobalsInstance;

namespace
{
/**
 * The stored text of `name` with its references expanded. `active` holds the names whose
 * expansion is under way: a reference back to one of them is a cycle and expands to nothing.
 */
MStringT<60> ExpandDocumentation(const MHashMapStringToString& map, const MStringT<60>& name,
                                 std::vector<MStringT<60>>& active)
{
    const MStringT<60>* stored = map.Get(name);
    if (stored == nullptr)
        return MStringT<60>();
    for (const MStringT<60>& open : active)
        if (open == name)
            return MStringT<60>();
    active.push_back(name);
    // Works on a copy, so the stored text keeps its references.
    MStringT<60> result = *stored;
    int position = 0;
    for (;;)
    {
        const int begin = result.SearchT(MStringT<60>("{{{"), position);
        if (begin < 0)
            break;
        const int end = result.SearchT(MStringT<60>("}}}"), begin + 3);
        if (end < 0)
            break;
        // In "a{{{b}}}c" begin is 1 and end is 5: the name has 5 - 1 - 3 = 1 character, and 5 + 3
        // - 1 = 7 characters are deleted, leaving "ac" for the insertion at 1.
        const MStringT<60> reference = result.GetSubString(begin + 3, end - begin - 3);
        const MStringT<60> expansion = ExpandDocumentation(map, reference, active);
        result.Delete(begin, end + 3 - begin);
        result.InsertT(begin, expansion);
        // The inserted text is searched again: an unclosed "{{{" in it may close further on.
        position = begin;
    }
    // Only names on the current path stay listed, so a text may refer to the same name twice and
    // have it expanded both times.
    active.pop_back();
    return result;
}
} // namespace

//==================================================================================================
// MGlobals

MGlobals::MGlobals() = default;

MGlobals::~MGlobals()
{
    if (MGlobalsInitialized)
        Destroy();
    // The registered pool is a member about to be destroyed, so its pointer is withdrawn first.
    MThreadPool::SetFirstPool(nullptr);
}

void MGlobals::Initialize()
{
    if (MGlobalsInitialized)
        return;
    if (MModuleResourceBuffer != nullptr && MModuleResourceBufferSize > 0)
    {
        MMemoryStream image;
        image.Attach(MModuleResourceBuffer, MModuleResourceBufferSize);
        // An exception from here leaves MGlobalsInitialized false, and the later steps are not
        // reached.
        ResourceLibrary.Load(image);
    }
    if (MModuleTranslationBuffer != nullptr && MModuleTranslationBufferSize > 0)
        TranslationStream.Attach(MModuleTranslationBuffer, MModuleTranslationBufferSize);
    if (MModuleDocumentation != nullptr)
        for (const MModuleDocumentationEntry* entry = MModuleDocumentation; entry->Name != nullptr; ++entry)
            Documentation.Add(MStringT<60>(entry->Name), MStringT<60>(entry->Text));
    ThreadPools[0].SetPriority(MThread::Priority::Normal);
    ThreadPools[1].SetPriority(MThread::Priority::Critical);
    ThreadPools[2].SetPriority(MThread::Priority::High);
    MThreadPool::SetFirstPool(&ThreadPools[0]);
    MGlobalsInitialized = true;
}

void MGlobals::Destroy()
{
    MGlobalsInitialized = false;
    // Workers stop before the stores below are emptied, so that none of them still reads there.
    for (MThreadPool& pool : ThreadPools)
        if (pool.GetThreadCount() > 0)
            pool.DestroyThreads();
    DestroyMWindows();
    DestroyMWindowsAfterModules();
    ResourceLibrary.Clear();
    TranslationStream.Clear();
    Documentation.Clear();
}

MStringT<60> MGlobals::LoadDocumentation(const MStringT<60>& name) const
{
    // The list belongs to this one call, so calls share no expansion state.
    std::vector<MStringT<60>> active;
    return ExpandDocumentation(Documentation, name, active);
}

void MGlobals::CreateControlXmlLoader()
{
    // Held across the call so that two threads cannot both create the loader.
    MLockerT<1> lock(GeneralLock);
    MKernelServices::GetGUI().CreateControlXmlLoader();
}

void MGlobals::DestroyMWindows()
{
    MKernelServices::GetGUI().DestroyMWindows();
}

void MGlobals::DestroyMWindowsAfterModules()
{
    MKernelServices::GetGUI().DestroyMWindowsAfterModules();
}
