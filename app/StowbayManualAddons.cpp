// Add-on files the user already has on the computer (product archives and drum packs): the two
// content folders they install into must be set and apart, then the chosen files are queued for
// the download thread, which installs them one after the other.

#include "app/Stowbay.h"

#include "kernel/MException.h"
#include "kernel/MFileIterator.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MFileSelector.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/styles/MWindows.h"

bool Stowbay::EnsureFolders(int)
{
    MContent message;
    if (TobriskFactoryPath.IsEmpty())
        message = MContent("Please specify the Tobrisk factory path first. Even if you are not using Tobrisk, some of our plugins "
                           "still require its resources.");
    else if (MWindows::SampleRoot.IsEmpty())
        message = MContent("Please specify the Ravelwood sample path first. Even if you are not using Ravelwood, some of our "
                           "plugins still require its resources.");
    else if (TobriskFactoryPath == MWindows::SampleRoot)
    {
        auto* document = new MSTML();
        document->Load(MStringT<60>("Please make sure the <cgreen>Ravelwood sample path</cgreen> and <cgreen>Tobrisk factory "
                                    "path</cgreen> are different. Keeping them identical could make things very messy and chaotic."));
        message = MContent(document);
    }
    else
        return true;
    Invalidate();
    MShowError(*this, message);
    return false;
}

void Stowbay::OnManualInstallXRVTobriskAddOn(MOnNotifyParams&)
{
    try
    {
        if (!EnsureFolders(-1))
            return;
        MFileFilter filter;
        filter.Add(MStringT<60>(), MStringT<60>("mproduct;tobriskpack"));
        MFileDialog dialog(*this, MStringT<60>("Install addons"), 0, MStringT<60>("Install addon(s)"), &filter, MStringT<60>("/"),
                           MSet<short>(62));
        dialog.Selector->List->SetSwitch(MListBox::MultiSelect, true);
        if (dialog.DoModal() != MModalValue::Ok)
            return;
        try
        {
            MStringList paths;
            dialog.Selector->GetFilePathMultiSelect(paths);
            // The download thread takes the requests under the same lock, one per step.
            MLockerT<1> lock(AddonLock);
            for (const MStringT<60>& path : paths)
                AddonRequests.Add(path);
        }
        catch (MException& exception)
        {
            // The dialog just closes; the log keeps what went wrong.
            WriteToLog(MStringT<60>("The chosen add-on files could not be taken over: ") << exception.GetMessage());
        }
    }
    catch (MException& exception)
    {
        MShowError(*this, MContent(exception.GetMessage()));
    }
}
