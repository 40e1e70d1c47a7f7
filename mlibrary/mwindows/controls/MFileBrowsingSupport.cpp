/*
 * Collects the path and name rules that file browsing needs: natural ordering, containment tests,
 * paths relative to a root, and checks on typed names. RelativeToRoot builds on IsAtOrBelow, and
 * both treat the file-system root apart. The remaining functions prepare text for display, show
 * errors, and find the root and owner for a dialog's window.
 */
#include "mwindows/controls/MFileBrowsingSupport_p.h"

#include "kernel/MException.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/styles/MWindows.h"

#include <climits>

int MFileBrowsing::CompareNatural(const MStringT<60>& a, const MStringT<60>& b)
{
    return MStringDetail::WithTexts(a, 0, b, 0, [](const auto* pa, const auto* pb) {
        return CompareStringsAlphaNumTemplate(pa, pb, INT_MAX);
    });
}

bool MFileBrowsing::IsFileSystemRoot(const MStringT<60>& path)
{
    return path.IsEmpty() || MPathFormat<0>::IsSamePath(path, MStringT<60>("/"));
}

bool MFileBrowsing::IsAtOrBelow(const MStringT<60>& path, const MStringT<60>& folder)
{
    if (MPathFormat<0>::IsSamePath(path, folder))
        return true;
    // The root already ends in its slash, so the test below would look one position too far: in
    // /music, position 1 holds the m.
    if (IsFileSystemRoot(folder))
        return path.GetLength() > 0 && path.GetAt(0) == '/';
    // A plain prefix test would accept siblings, so a slash must follow the prefix. For folder
    // /a/b, of length 4, /a/b/c passes because position 4 holds a slash, while /a/bc fails.
    const int length = folder.GetLength();
    return path.GetLength() > length && path.GetAt(length) == '/' && MPathFormat<0>::IsSamePath(path.GetSubString(0, length), folder);
}

MStringT<60> MFileBrowsing::RelativeToRoot(const MStringT<60>& path, const MStringT<60>& root)
{
    const MStringT<60> full = MPathFormat<0>::GetCorrectPath(path);
    const MStringT<60> base = MPathFormat<0>::GetCorrectPath(root);
    // Has to come before the cut below, which skips a separator after the base: with base / it
    // would turn /music into usic.
    if (IsFileSystemRoot(base))
        return full;
    if (MPathFormat<0>::IsSamePath(full, base))
        return MStringT<60>();
    // With base /a/b and full /a/b/c this takes 6 - 4 - 1 = 1 character from position 5, leaving
    // c.
    if (IsAtOrBelow(full, base))
        return full.GetSubString(base.GetLength() + 1, full.GetLength() - base.GetLength() - 1);
    return MPathFormat<0>::AppendPath(MStringT<60>(".."), full);
}

MStringT<60> MFileBrowsing::EscapeMarkup(const MStringT<60>& text)
{
    MStringT<60> escaped;
    // A single pass over the source, so the ampersand of an entity just written is not escaped
    // again.
    for (int i = 0; i < text.GetLength(); ++i)
    {
        const MChar c = text.GetAt(i);
        if (c == '&')
            escaped << "&amp;";
        else if (c == '<')
            escaped << "&lt;";
        else if (c == '>')
            escaped << "&gt;";
        else
            escaped << c;
    }
    return escaped;
}

MStringT<60> MFileBrowsing::Trim(MStringT<60> text)
{
    text.CutOffFromBeginningT(CutOffClassificators::Whitespace());
    text.CutOffFromEndT(CutOffClassificators::Whitespace());
    return text;
}

void MFileBrowsing::CheckTypedName(const MStringT<60>& name)
{
    // An empty name passes; the loop stops at the first character that cannot be used.
    bool usable = name != MStringT<60>(".") && name != MStringT<60>("..");
    for (int i = 0; usable && i < name.GetLength(); ++i)
        usable = name.GetAt(i) != '/' && name.GetAt(i) != 0;
    if (!usable)
        throw MException(MStringT<60>(),
                         MStringT<60>::Format("The name \"{0}\" cannot be used: a name may not contain \"/\" and may not be \".\" or \"..\".")
                             .arg(name),
                         0);
}

void MFileBrowsing::ShowError(MControl& parent, const MStringT<60>& message)
{
    if (MControlServices* services = MControlServices::Get(); services != nullptr)
        services->ShowError(parent, MContent(message, MSet<char>(24)));
}

MControl& MFileBrowsing::GetDialogRoot(MControl& opener)
{
    // MFileDialog calls this while initialising its base class, so an unusable opener throws
    // before the dialog's window is made.
    if (opener.Module == nullptr || opener.Module->GetRootControl() == nullptr)
        throw MException(MStringT<60>(), "A dialog needs an opener inside a GUI module.", 0);
    return *opener.Module->GetRootControl();
}

MControl* MFileBrowsing::GetDialogOwner(MControl& opener)
{
    return opener.Window != nullptr && opener.Window->Flags.HasSystemWindow ? opener.Window : nullptr;
}
