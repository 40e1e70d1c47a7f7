/*
 * Turns a control's documentation page into a PDF and shows it. GenerateDocPDF runs Generate under
 * an optional progress window and hands the returned path to Opener. Generate writes the page
 * first, because the converter reads it from disk, then clears the target path, runs the converter
 * and checks its result. Failures travel as MException up to GenerateDocPDF, which shows them over
 * the control.
 */
#include "mwindows/controls/MDocumentationPDF.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MProgressWindow.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MDocumentation.h"
#include "mwindows/styles/MWindows.h"

#include <sys/wait.h>

#include <memory>

MStringT<60> MDocumentationPDF::ConverterPath("/usr/bin/wkhtmltopdf");
void (*MDocumentationPDF::Opener)(const MStringT<60>& path) = &MFile::ExecuteBrowser;

MStringT<60> MDocumentationPDF::GetDocumentationPathPDF()
{
    return MPathFormat<0>::ExtractPath(MDocumentation::GetBaseFolder());
}

MStringT<60> MDocumentationPDF::Generate(MControl& control, MProgressWindow* progress)
{
    const MStringT<60> page = control.GenerateDoc(0);
    if (progress != nullptr)
        progress->Increase(1, 0, 1);
    const MStringT<60> folder = GetDocumentationPathPDF();
    MDocumentation::PreparePrivateFolder(folder);
    MStringT<60> name = MDocumentation::SafePageName(control.ID);
    name << (MWindows::EnableDocumentation == 2 ? "_intro.pdf" : ".pdf");
    const MStringT<60> pdf = MPathFormat<0>::AppendPath(folder, name);
    // An old PDF (or a link in its place) goes first, so the converter writes a new file of ours.
    try
    {
        MFile::Delete(pdf);
    }
    catch (MException&)
    {
    }
    if (progress != nullptr)
        {
        MStringT<60> text("Converting output to ");
        text << pdf;
        progress->SetText(text, 0, 1);
    }

    // The order of the tests matters: GetAt(0) is reached only for a path that is not empty.
    if (ConverterPath.IsEmpty() || ConverterPath.GetAt(0) != '/' || !MFile::IsFile(ConverterPath))
        throw MException::General(
            MStringT<60>::Format("The PDF converter \"{0}\" is not installed.").arg(ConverterPath));
    const MStringT<60> pageFolder = MPathFormat<0>::ExtractPath(page);
    // Without --allow the converter refuses the page's pictures; scripts never run.
    MStringList arguments;
    arguments.Add(MStringT<60>("--zoom"));
    arguments.Add(MStringT<60>("2"));
    arguments.Add(MStringT<60>("--disable-javascript"));
    arguments.Add(MStringT<60>("--allow"));
    arguments.Add(MFileSystemRoot::FromNative(MFileSystemRoot::GetNativePath(pageFolder).c_str()));
    // The bare file name is enough for the page because the child starts in pageFolder. The PDF
    // goes to another folder, so its argument keeps the folder.
    arguments.Add(MPathFormat<0>::ExtractFileName(page));
    arguments.Add(MFileSystemRoot::FromNative(MFileSystemRoot::GetNativePath(pdf).c_str()));
    // The page folder is the child's working folder only; this process keeps its own.
    const int status = MFile::ExecuteFile(ConverterPath, &arguments, pageFolder, 1);
    // Exit code 0 alone does not count as success; the PDF must also exist. Otherwise a partly
    // written file is deleted before the error is thrown.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !MFile::IsFile(pdf))
    {
        try
        {
            MFile::Delete(pdf);
        }
        catch (MException&)
        {
        }
        // A converter that exits with code 1 is reported as status 1. One that was ended by a
        // signal has no exit code, so the raw wait status is shown.
        throw MException::General(MStringT<60>::Format("The PDF \"{0}\" could not be made: the converter failed (status {1}).")
                                      .arg(pdf)
                                      .arg(MStringT<60>(WIFEXITED(status) ? WEXITSTATUS(status) : status)));
    }
    if (progress != nullptr)
        progress->Increase(1, 0, 1);
    return pdf;
}

void MDocumentationPDF::GenerateDocPDF(MControl& control)
{
    try
    {
        // Declared inside the try block, so an exception destroys the progress window before the
        // handler shows the error. Without a root control it stays null, which Generate accepts.
        std::unique_ptr<MProgressWindow> progress;
        if (control.Module != nullptr && control.Module->GetRootControl() != nullptr)
        {
            progress = std::make_unique<MProgressWindow>(control, MContent(MStringT<60>("Generating documentation")), 0,
                                                         2, 0, 0, 1, MStringT<60>());
            progress->Show();
        }
        const MStringT<60> pdf = Generate(control, progress.get());
        // The progress window goes away before the viewer is started.
        progress.reset();
        Opener(pdf);
    }
    catch (const MException& failure)
    {
        MShowError(control, MContent(failure.GetMessage()), MStringT<60>());
    }
}
