#include "mwindows/presets/MPresetManager.h"

#include "kernel/MDateTime.h"
#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MKernelServices.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetSupport_p.h"
#include "mwindows/styles/MWindows.h"

#include <climits>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

using namespace MPresetSupport;

namespace
{
using Path = MPathFormat<0>;

std::mutex& QuestionLock()
{
    static std::mutex lock;
    return lock;
}

MPresetInstallQuestion& RegisteredQuestion()
{
    static MPresetInstallQuestion question;
    return question;
}

MPresetInstallQuestion GetRegisteredQuestion()
{
    std::lock_guard<std::mutex> guard(QuestionLock());
    if (!RegisteredQuestion())
        return &MPresetManager::AskInDialog;
    return RegisteredQuestion();
}

/** The newest visible top-level window, or null. */
MControl* GetNewestWindow()
{
    if (MWindows::Instance == nullptr)
        return nullptr;
    const MPointerList<MControl>& windows = MWindows::Instance->Windows;
    for (int i = windows.Count; i-- > 0;)
        if (windows[i]->IsWindowVisible())
            return windows[i];
    return nullptr;
}

/** True when the native path lies below the native folder (both as the file system resolves them). */
bool IsBelow(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/')
        return false;
    std::error_code error;
    const std::filesystem::path resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const std::filesystem::path resolvedParent = std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), error);
    if (error)
        return false;
    const std::string base = resolvedFolder.string();
    const std::string parent = resolvedParent.string();
    return parent == base || (parent.size() > base.size() && parent.compare(0, base.size(), base) == 0 && parent[base.size()] == '/');
}

/**
 * A package names the file to install; only files below the data roots may be replaced, so a
 * damaged or hostile package cannot make the installation write or rename anything else. Returns
 * whether a link at the name is followed when the file is read: below the user's own data root
 * it may be his, in the machine-wide one it is never followed.
 */
MDamagedFile::Links CheckInstallPath(const MStringT<60>& path)
{
    const auto refuse = [&path] {
        return MException::General(
            MStringT<60>::Format("The presets file \"{0}\" lies outside the data folders and is not installed.").arg(path));
    };
    const MStringT<60> normal = Path::GetCorrectPath(path);
    if (normal.IsEmpty() || normal[0].GetCode() != u'/')
        throw refuse();
    std::string native;
    try
    {
        native = MFileSystemRoot::GetNativePath(normal);
    }
    catch (MException&)
    {
        throw refuse();
    }
    for (size_t start = 1; start <= native.size();)
    {
        const size_t end = std::min(native.find('/', start), native.size());
        const std::string component = native.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            throw refuse();
        start = end + 1;
    }
    if (IsBelow(native, MFileSystemRoot::GetNativePath(GetUserDataRoot())))
        return MDamagedFile::Links::Followed;
    if (IsBelow(native, MFileSystemRoot::GetNativePath(GetGlobalDataRoot())))
        return MDamagedFile::Links::Refused;
    throw refuse();
}

/**
 * Whether anything stands at the name, a link to nothing included: the user's link that leads
 * nowhere is read, and refused with its reason, rather than written through as a free name.
 */
bool StandsAt(const MStringT<60>& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(MFileSystemRoot::GetNativePath(path), error));
}

/** Appends a line to the log (a line feed between lines, none after the last). */
void AppendLine(MStringT<60>& log, const MStringT<60>& line)
{
    if (!log.IsEmpty())
        log << "\n";
    log << line;
}

/** The unchanged test: the file's time (whole seconds) equals the package time, or its bytes equal the delivered ones. */
bool IsUnchanged(const MStringT<60>& path, MDamagedFile::Links links, MStream& delivered, const MDateTime& packageTime)
{
    MDateTime modified;
    MFile::GetFileTime(path, nullptr, &modified, nullptr);
    modified.Time.SubSecond = 0;
    if (modified.DateTimeToNanoSeconds() == packageTime.DateTimeToNanoSeconds())
        return true;
    // Opened as the presets are read: a pipe or a device at the name is compared with nothing.
    MFileStream file;
    return MDamagedFile::Open(file, path, links) && file.GetSize() == delivered.GetSize() - delivered.GetPosition() &&
           file.Compare(delivered) == 0;
}

/** Writes the delivered file in one step, taking a link at its name as the file is read. */
void WriteDelivered(const MStringT<60>& path, MStream& delivered, MDamagedFile::Links links)
{
    MPresetFile::WriteAtomically(path, [&delivered](MStream& stream) { delivered.CopyTo(stream, INT64_MAX); }, nullptr, MStringT<60>(), links);
}

/** The large resource library's preset merger: Install with the registered question. */
class MResourceLibraryPresetInstaller final : public MPresetInstallService
{
public:
    void Install(MProgressWindowOrBar&, const MStringT<60>& destination, MMemoryStream& presets,
                 const MDateTime& now) override
    {
        MStringT<60> log;
        MPresetManager::Install(nullptr, destination, presets, now, log, GetRegisteredQuestion());
    }
};

MResourceLibraryPresetInstaller ResourceLibraryInstaller;
} // namespace

//==============================================================================
// Install

int MPresetManager::Install(MControl& owner, MStringT<60> path, MStream& delivered, const MDateTime& packageTime,
                            MStringT<60>& log)
{
    return Install(&owner, path, delivered, packageTime, log, GetRegisteredQuestion());
}

int MPresetManager::Install(MControl* owner, MStringT<60> path, MStream& delivered, const MDateTime& packageTime,
                            MStringT<60>& log, const MPresetInstallQuestion& ask)
{
    const MDamagedFile::Links links = CheckInstallPath(path);
    const long long start = delivered.GetPosition();
    try
    {
        const bool unchanged = IsUnchanged(path, links, delivered, packageTime);
        delivered.Seek(start, MStream::SeekFromStart);
        if (unchanged)
        {
            log = MStringT<60>("Omitting because unchanged.");
            return 0;
        }
    }
    catch (MException& error)
    {
        delivered.Seek(start, MStream::SeekFromStart);
        MStringT<60> line("COMPARISON ERROR: ");
        line << error.GetMessage();
        AppendLine(log, line);
    }

    // Reading, merging and writing the user's file is one change that no other process interleaves.
    MPresetFileLock lock(path);
    MXmlItem user;
    try
    {
        MStringT<60> legacy = Path::ExtractFilePathNoExt(path);
        legacy << "presets.xml";
        // Whatever stands at the name is read as a presets file is, and refused with its reason
        // when it is none (a folder, a pipe): it stays as it is.
        if (StandsAt(path))
            MPresetFile::LoadTree(user, path, MXmlItem::MaxDocumentSize, links);
        else if (StandsAt(legacy))
            MPresetFile::LoadTree(user, legacy, MXmlItem::MaxDocumentSize, links);
        else
        {
            WriteDelivered(path, delivered, links);
            return InstallWrittenAsDelivered;
        }
    }
    catch (MException& error)
    {
        const MPresetInstallAnswer answer = ask ? ask(owner, GetCorruptFileQuestion(path, error.GetMessage())) : MPresetInstallAnswer::No;
        if (answer == MPresetInstallAnswer::Yes)
        {
            AppendLine(log, "Couldn't load existing presets. Rewriting.");
            WriteDelivered(path, delivered, links);
            return InstallWrittenAsDelivered;
        }
        if (answer == MPresetInstallAnswer::Ignore)
        {
            AppendLine(log, "Couldn't load existing presets. Ignoring.");
            return 0;
        }
        MStringT<60> message("Couldn't load existing presets. Terminating. ");
        message << error.GetMessage();
        throw MException(MStringT<60>(), message, 0);
    }

    MXmlItem fresh;
    MPresetFile::LoadTree(fresh, delivered, MStringT<60>("delivered presets"), MXmlItem::MaxDocumentSize);
    if (!log.IsEmpty())
        AppendLine(log, MStringT<60>());
    AppendLine(log, "Merging.");
    const bool styleSettings = Path::ExtractFileName(path).SearchT(MStringT<60>("StyleSettings_"), 0) >= 0;
    if (styleSettings)
        AppendLine(log, "Style settings -> inverted merging");
    MXmlItem* target = styleSettings ? &fresh : &user;
    int count = 0;
    try
    {
        FixPresetNames(user);
        FixPresetNames(fresh);
        if (styleSettings)
        {
            // The delivered presets come first and the user's own follow them. A preset that both
            // files hold is kept once, so installing every new version does not add the user's
            // presets once more; the file is rewritten only when the delivery brings a preset the
            // user's file lacks.
            MXmlItem known;
            known = user;
            MXmlItem delivery;
            delivery = fresh;
            count = MergeTrees(known, delivery, -1, 0, false, true, true);
            if (count > 0)
                MergeTrees(fresh, user, 0, 0, false, true, true);
        }
        else
            count = Merge(user, fresh, 0, 1, false, false);
    }
    catch (MException& error)
    {
        MStringT<60> line("Cannot merge: ");
        line << error.GetMessage();
        AppendLine(log, line);
        return -1;
    }
    MStringT<60> returned("Returned count: ");
    returned << MStringT<60>(count);
    AppendLine(log, returned);
    if (count == 0)
        return 0;

    AppendLine(log, "Saving backup");
    MStringT<60> saving("Saving new file ");
    saving << path;
    AppendLine(log, saving);
    if (target->GetName().IsEmpty())
        target->SetName(MStringT<60>("XML"));
    MStringT<60> backup = path;
    backup << "backup";
    // The new file is complete on disk before the old one is moved aside, so a failed save
    // leaves the user's file where it was.
    MPresetFile::WriteAtomically(path, [target](MStream& stream) { target->SaveMBX(stream, false); }, &packageTime, backup, links);
    MStringT<60> added("Added presets : ");
    added << MStringT<60>(count);
    AppendLine(log, added);
    return count;
}

MPresetInstallQuestion MPresetManager::SetInstallQuestion(MPresetInstallQuestion question)
{
    std::lock_guard<std::mutex> guard(QuestionLock());
    MPresetInstallQuestion previous = std::move(RegisteredQuestion());
    RegisteredQuestion() = std::move(question);
    return previous;
}

MStringT<60> MPresetManager::GetCorruptFileQuestion(const MStringT<60>& path, const MStringT<60>& error)
{
    // The path comes from a package and the message may quote it: both are shown as text.
    return MStringT<60>::Format("<b>Preset file seems to be corrupt<b><p><p>{0}<p><p>Do you want to rewrite it? That will "
                                "destroy any presets that you have created. <p>If you select <cred>No</cred>, the "
                                "installation will abort. <p>If you select <cred>Ignore</cred>, the installation will "
                                "continue without creating the file.</b><p><p>Error: {1}")
        .arg(MEscapeConvertor::ConvertToXML(path))
        .arg(MEscapeConvertor::ConvertToXML(error));
}

MPresetInstallAnswer MPresetManager::AskInDialog(MControl* owner, const MStringT<60>& question)
{
    // A dialog away from the GUI thread would paint and run a modal loop there: never.
    if (!MKernelServices::GetGUI().IsGUIThread())
        return MPresetInstallAnswer::No;
    if (owner == nullptr || owner->Module == nullptr || owner->Module->GetRootControl() == nullptr)
        owner = GetNewestWindow();
    if (owner == nullptr)
        return MPresetInstallAnswer::No;
    auto* document = new MSTML();
    MContent message(document);
    try
    {
        document->Load(question);
    }
    catch (MException&)
    {
        // The question is still asked, as the text it is.
        message = MContent(question);
    }
    int answer = 0;
    try
    {
        answer = MShowYesNoIgnore(*owner, message, 1);
    }
    catch (MException&)
    {
        // A question that could not be shown was not answered: the installation stops.
    }
    return answer == 1 ? MPresetInstallAnswer::Yes : answer == -1 ? MPresetInstallAnswer::Ignore : MPresetInstallAnswer::No;
}

MPresetInstallQuestion MPresetManager::MakeDialogQuestion(MRunOnGUIThread runOnGUIThread)
{
    return [runOnGUIThread = std::move(runOnGUIThread)](MControl* owner, const MStringT<60>& question) {
        if (MKernelServices::GetGUI().IsGUIThread())
            return AskInDialog(owner, question);
        if (!runOnGUIThread)
            return MPresetInstallAnswer::No;
        // A bridge that gives up waiting may still run the job later, when the owner may be
        // gone: the job then does nothing. A job already asking is waited for.
        struct Shared
        {
            std::mutex Lock;
            bool Abandoned = false;
            MPresetInstallAnswer Answer = MPresetInstallAnswer::No;
        };
        auto shared = std::make_shared<Shared>();
        const auto abandon = [&shared] {
            std::lock_guard<std::mutex> guard(shared->Lock);
            shared->Abandoned = true;
            return shared->Answer;
        };
        try
        {
            runOnGUIThread([shared, owner, question] {
                std::lock_guard<std::mutex> guard(shared->Lock);
                if (!shared->Abandoned)
                    shared->Answer = AskInDialog(owner, question);
            });
        }
        catch (MException&)
        {
            abandon();
            return MPresetInstallAnswer::No;
        }
        return abandon();
    };
}

void MPresetManager::RegisterWithResourceLibrary(bool enable) noexcept
{
    MLargeResourceLibrary::SetPresetInstaller(enable ? &ResourceLibraryInstaller : nullptr);
}
