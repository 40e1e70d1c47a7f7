#include "app/MStowbayEngine.h"

#include "app/MStowbayXml_p.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"

namespace
{
// The macOS folders that lie below KESTOWE_ROOT on this machine; a catalogue folder outside them
// and the home folder would reach the machine's own folders.
constexpr const char* MappedLocations[] = {"/Library", "/Applications", "/System", "/Users", "/Volumes"};

// An expanded destination longer than this is a macro that feeds on itself.
constexpr int MaximalExpandedLength = 32768;

bool IsAtOrBelow(const MStringT<60>& path, const MStringT<60>& folder, bool ignoreCase)
{
    const int length = folder.GetLength();
    if (length == 0 || path.GetLength() < length)
        return false;
    const int order = ignoreCase ? CompareStrings(path, 0, folder, 0, length) : CompareStringsCS(path, 0, folder, 0, length);
    return order == 0 && (path.GetLength() == length || path.GetAt(length) == '/');
}

/** Whether the path holds a "{", with which every macro token begins. */
bool MayHoldToken(const MStringT<60>& path)
{
    for (int i = 0; i < path.GetLength(); ++i)
        if (path.GetAt(i).Code == u'{')
            return true;
    return false;
}

/** True when a component of the path is ".." (the folder would leave where it is written to be). */
bool ClimbsUp(const MStringT<60>& path)
{
    MStringList components;
    path.Split(MChar('/'), components);
    for (const MStringT<60>& component : components)
        if (component == MStringT<60>(".."))
            return true;
    return false;
}

/**
 * The native folder a catalogue's "defaultmac" names: an absolute path (or "~" for the home
 * folder) without "..", below the mapped system folders or the home folder. Empty when it is
 * none of these.
 */
MStringT<60> ResolveCatalogueFolder(MStringT<60> folder)
{
    const MStringT<60> home = MFileSystemRoot::GetHome();
    if (folder.GetLength() > 0 && folder.GetAt(0) == '~')
    {
        if (home.IsEmpty() || (folder.GetLength() > 1 && folder.GetAt(1) != '/'))
            return MStringT<60>();
        MStringT<60> expanded = home;
        expanded << folder.GetSubString(1, folder.GetLength() - 1);
        folder = expanded;
    }
    if (folder.IsEmpty() || folder.GetAt(0) != '/' || ClimbsUp(folder))
        return MStringT<60>();
    folder = MPathFormat<0>::GetCorrectPath(folder);
    if (home.GetLength() > 1 && IsAtOrBelow(folder, home, false))
        return folder;
    for (const char* location : MappedLocations)
        if (IsAtOrBelow(folder, MStringT<60>(location), true))
            return MFileSystemRoot::MapPath(folder);
    return MStringT<60>();
}
} // namespace

void MStowbayEngine::AddPathMacro(const MStringT<60>& name, const MStringT<60>& value)
{
    PathMacroNames.Add(MStringT<60>::Format("{{{0}}}").arg(name));
    PathMacroValues.Add(value);
}

void MStowbayEngine::InitPathMacros()
{
    PathMacroNames.Clear();
    PathMacroValues.Clear();
    LeftOutMacroNames.Clear();
    LeftOutMacroFolders.Clear();
    for (int index = 0; index < MFile::SystemPath::Logs; ++index)
    {
        try
        {
            const MStringT<60> name(MFile::SystemPath::Names[index]);
            // Only looked up: a folder is made when a file is installed into it.
            MStringT<60> folder = MFile::SystemPath::Peek(static_cast<MFile::SystemPath::Enum>(index));
            MStringT<60> tokenName = name;
            tokenName << "32";
            AddPathMacro(tokenName, folder);
            if (Is64Bit)
                folder.ReplaceAllT(MStringT<60>(" (x86)"), MStringT<60>(), 1);
            AddPathMacro(name, folder);
            if (Is64Bit)
            {
                tokenName = name;
                tokenName << "64";
                AddPathMacro(tokenName, folder);
            }
        }
        catch (MException&)
        {
            // A system folder that cannot be had gets no macro.
        }
        catch (...)
        {
            MReportSystemException(MStringT<60>("Creating path macros"));
        }
    }
    AddPathMacro(MStringT<60>(".exe"), MFile::PostfixEXE);

    MXmlItem::IteratorName directory;
    directory.Reset(&Definition, MStringT<60>("directory"));
    while (++directory)
    {
        MStowbayXml::SetFlag(*directory.Get(), "Available", false);
        if (MStowbayXml::GetInteger(*directory.Get(), "mac", 1) != 0)
        {
            directory->GetAttribute("x64", MStringT<60>());
            MStowbayXml::SetFlag(*directory.Get(), "Available", true);
        }
    }
    directory.Reset(&Definition, MStringT<60>("directory"));
    while (++directory)
    {
        if (MStowbayXml::GetInteger(*directory.Get(), "Available", 1) == 0)
            continue;
        try
        {
            const MStringT<60> folder = directory->GetExistingAttribute("defaultmac").GetString();
            const MStringT<60> id = directory->GetExistingAttribute("id").GetString();
            const MStringT<60> resolved = ResolveCatalogueFolder(folder);
            if (resolved.IsEmpty())
            {
                WriteToLog(MStringT<60>::Format("The folder \"{0}\" of the macro {1} lies outside the system and home folders; "
                                                "the macro is left out.")
                               .arg(folder)
                               .arg(id));
                LeftOutMacroNames.Add(MStringT<60>::Format("{{{0}}}").arg(id));
                LeftOutMacroFolders.Add(folder);
                continue;
            }
            AddPathMacro(id, resolved);
        }
        catch (MException& exception)
        {
            if (SilentInstall)
                WriteErrorToLog(exception.GetMessage());
            else
                ShowMessage(MStowbayMessage::Error, exception.GetMessage());
        }
    }
}

MStringT<60> MStowbayEngine::ExpandDestination(MStringT<60> path) const
{
    const MStringT<60> written = path;
    for (int pass = 0;; ++pass)
    {
        // Every token begins with "{": a path without one has nothing left to expand, and the
        // (case-folding) search for each token is skipped.
        if (!MayHoldToken(path))
            return path;
        int lastChanged = -1;
        // Tokens are found whatever the case of their letters A-Z, as the catalogue's own test for
        // "{vstplugins64}" ignores it: a package that writes "{Data}" means the data folder.
        for (int i = 0; i < PathMacroNames.Count; ++i)
            if (path.ReplaceAllT(PathMacroNames[i], PathMacroValues[i], 0) > 0)
            {
                lastChanged = i;
                if (!MayHoldToken(path))
                    break;
            }
        if (lastChanged < 0)
        {
            // A folder the catalogue names but this machine does not give: the destination names
            // none, which the message says instead of showing the token as a folder.
            for (int i = 0; i < LeftOutMacroNames.Count; ++i)
                if (path.SearchT(LeftOutMacroNames[i], 0) >= 0)
                    throw MException::InvalidArgument(MStringT<60>::Format("The folder {0} names the folder macro {1}, whose folder \"{2}\" lies "
                                                                           "outside the system and home folders.")
                                                          .arg(written)
                                                          .arg(LeftOutMacroNames[i])
                                                          .arg(LeftOutMacroFolders[i]));
            return path;
        }
        if (pass + 1 >= MaximalExpansionPasses || path.GetLength() > MaximalExpandedLength)
            throw MException::InvalidArgument(
                MStringT<60>::Format("The folder macro {0} does not settle: its folder refers back to itself.").arg(PathMacroNames[lastChanged]));
    }
}
