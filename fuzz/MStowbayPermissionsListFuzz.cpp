// Fuzzes what reaches the privileged repair step. With the bit of value 4 of the first byte clear,
// the rest is split at zero bytes into plugin names (the bits of value 1 and 2 choose the owner
// flags) and the repair list is written: it must read back as the plan it came from, its digest
// must be that of the file, and every tree of it must be a bundle of one accepted name directly in
// a plugin-format folder (no name leads anywhere else). With the bit set, the rest is a list as
// the step reads it: it is refused with an MException or read into a plan that writes back to a
// text read as the same plan.
#include "StowbayFuzzSupport.h"

#include "app/MStowbayPermissions.h"
#include "kernel/MDigestStream.h"
#include "kernel/MFileSystemRoot.h"

#include <string>
#include <vector>

namespace
{
const MStringT<60> Group("sudo");

bool Same(const MPermissionRepair::MPlan& a, const MPermissionRepair::MPlan& b)
{
    return a.Owner == b.Owner && a.Group == b.Group && a.Base == b.Base && a.TopFolders == b.TopFolders && a.Trees == b.Trees &&
           a.MadeByUser == b.MadeByUser && a.UserData == b.UserData;
}

void CheckText(const std::string& text)
{
    MPermissionRepair::MPlan plan;
    try
    {
        plan = MPermissionRepair::Parse(text);
    }
    catch (MException&)
    {
        return;
    }
    FuzzRequire(Same(MPermissionRepair::Parse(MPermissionRepair::Write(plan)), plan), "a list does not read back as itself");
    for (const std::string& path : plan.Trees)
        FuzzRequire(path.size() > plan.Base.size() && path.compare(0, plan.Base.size(), plan.Base) == 0, "a tree outside the base");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 4)
    {
        CheckText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    const int owned = data[0] & 1;
    const int repair = (data[0] >> 1) & 1;
    MStringList names;
    std::string name;
    for (size_t i = 1; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            names.Add(MFileSystemRoot::FromNative(name.c_str()));
            name.clear();
        }
        else
            name += static_cast<char>(data[i]);
    }

    MStringT<60> md5;
    const MStringT<60> path = WritePermissionsList(names, static_cast<char>(owned), static_cast<char>(repair), md5, Group);
    const std::string text = FuzzReadFile(MFileSystemRoot::GetNativePath(path));
    FuzzRequire(MMD5Stream::GenerateMD5(path).GetSTDString() == md5.GetSTDString(), "the digest is not that of the file");
    const MPermissionRepair::MPlan plan = MakeRepairPlan(names, static_cast<char>(owned), static_cast<char>(repair), Group);
    FuzzRequire(Same(MPermissionRepair::Parse(text), plan), "the list does not read back as its plan");

    // Every tree after the company's folders is a bundle: a plugin-format folder, "/", one accepted name.
    std::vector<std::string> accepted;
    for (const MStringT<60>& entry : names)
        if (IsSafeScriptName(entry))
            accepted.push_back(entry.GetSTDString());
    const size_t company = owned ? 1 : 2;
    FuzzRequire(plan.Trees.size() == company + 4 * accepted.size(), "a name was accepted that should not be, or one was lost");
    for (size_t i = company; i < plan.Trees.size(); ++i)
    {
        const std::string& tree = plan.Trees[i];
        const std::string& folder = plan.TopFolders[(i - company) / accepted.size()];
        const std::string& bundle = accepted[(i - company) % accepted.size()];
        FuzzRequire(tree.compare(0, folder.size() + 1, folder + "/") == 0 && tree.compare(folder.size() + 1, bundle.size(), bundle) == 0 &&
                        tree.find('/', folder.size() + 1) == std::string::npos,
                    "a bundle lies elsewhere than directly in its plugin-format folder");
    }
    return 0;
}
