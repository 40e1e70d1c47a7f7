// The self-update: the version list of the company's web server names the newest installer; a
// newer one is fetched from the download server, saved to the user's Downloads folder, and its
// package is handed to the desktop once it is known to be the one this run fetched.
//
// Installer packages carry no signature this system could check. What makes a package
// trustworthy here is where it came from: the download server, reached over HTTPS with a
// verified certificate, in this very run. The update check therefore records the digest of the
// package inside the archive it fetched, and verification accepts exactly that package at the
// place it was unpacked to; any other file (an installer found in an offline data folder too)
// is refused.

#include "app/MArchive_p.h"
#include "app/MStowbayEngine.h"
#include "app/MStowbayVersions.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemInfo.h"
#include "kernel/MSystemPath.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const NotSignedMessage = "The installer {0} is not signed by {1}.";
const char* const UnpackMessage = "Error uzipping file {0}. Please contact our support.";
const char* const CorruptListLog = "Downloaded list of available Stowbay versions is corrupt, self update will not work. Error: ";
const char* const CorruptListMessage = "Downloaded list of available Stowbay versions is corrupt, self update will not work. It is "
                                       "recommended to reinstall this app and send this message to our support. Error: ";
const char* const ListDownloadMessage = "Could not download Stowbay version list - STOWBAYDATABASE.xml.\nPlease check your internet connection.\n\n";
const char* const CannotUpdate = "Cannot perform Stowbay self update, error: ";
const char* const CopiedTo = "Stowbay  installer sucesfully copied to: ";

MStringT<60> Join(const MStringT<60>& a, const MStringT<60>& b)
{
    MStringT<60> text = a;
    text << b;
    return text;
}

/** The closing advice of a failed download or save (no blank before the address). */
MStringT<60> ManualInstallAdvice()
{
    return Join(Join(MStringT<60>("\nPlease download and install Stowbay manually from:"), MCompanyWWW), MStringT<60>("/downloads"));
}

MException Failure(const char* pattern, const MStringT<60>& path)
{
    return MException(MStringT<60>(), MStringT<60>(MStringT<60>::Format(pattern).arg(path)), 0);
}

/** A file descriptor, closed with its holder. */
class MDescriptor
{
public:
    explicit MDescriptor(int handle = -1) noexcept : Handle(handle) {}
    ~MDescriptor() { Close(); }
    MDescriptor(const MDescriptor&) = delete;
    MDescriptor& operator=(const MDescriptor&) = delete;

    int Get() const noexcept { return Handle; }
    void Reset(int handle) noexcept
    {
        Close();
        Handle = handle;
    }
    /** Closes the descriptor; false when the close reported an error (a write that did not reach the disk). */
    bool Close() noexcept
    {
        const bool closed = Handle < 0 || ::close(Handle) == 0;
        Handle = -1;
        return closed;
    }

private:
    int Handle;
};

/** SHA-256 of a byte sequence given in pieces, as lower-case hexadecimal digits. */
class MDigest
{
public:
    MDigest() : Context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!Context || EVP_DigestInit_ex(Context.get(), EVP_sha256(), nullptr) != 1)
            throw MException::General(MStringT<60>("The digest of the installer cannot be computed."));
    }
    void Add(const void* data, size_t size)
    {
        if (EVP_DigestUpdate(Context.get(), data, size) != 1)
            throw MException::General(MStringT<60>("The digest of the installer cannot be computed."));
    }
    std::string Finish()
    {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(Context.get(), bytes, &length) != 1)
            throw MException::General(MStringT<60>("The digest of the installer cannot be computed."));
        static const char Digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i)
        {
            text += Digits[bytes[i] >> 4];
            text += Digits[bytes[i] & 15];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> Context;
};

/** A ZIP reader of libarchive, freed with its holder. */
class MZipReader
{
public:
    MZipReader() : Reader(MArchive::read_new())
    {
        if (!Reader)
            throw MException::General(MStringT<60>("Out of memory."));
        MArchive::read_support_format_zip(Reader);
    }
    ~MZipReader() { MArchive::read_free(Reader); }
    MZipReader(const MZipReader&) = delete;
    MZipReader& operator=(const MZipReader&) = delete;

    /**
     * Looks for the top-level file `name` and hands its bytes to `sink` piece by piece. False
     * when the archive holds no plain file of that name; throws MException (the unpacking
     * message for `archivePath`) when the archive cannot be read.
     */
    bool ReadEntry(const std::string& name, const std::function<void(const void*, size_t)>& sink, const MStringT<60>& archivePath)
    {
        archive_entry* entry = nullptr;
        for (;;)
        {
            const int status = MArchive::read_next_header(Reader, &entry);
            if (status == ARCHIVE_EOF)
                return false;
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
                throw Failure(UnpackMessage, archivePath);
            const char* entryName = MArchive::entry_pathname(entry);
            if (!entryName || name != entryName || MArchive::entry_filetype(entry) != AE_IFREG || MArchive::entry_hardlink(entry))
                continue;
            std::vector<char> buffer(1 << 16);
            for (;;)
            {
                const la_ssize_t got = MArchive::read_data(Reader, buffer.data(), buffer.size());
                if (got < 0)
                    throw Failure(UnpackMessage, archivePath);
                if (got == 0)
                    return true;
                sink(buffer.data(), static_cast<size_t>(got));
            }
        }
    }

    archive* Reader;
};

/** The native folder and file name of a path. */
std::pair<std::string, std::string> SplitNative(const MStringT<60>& path)
{
    const std::string native = MFileSystemRoot::GetNativePath(path);
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash + 1 == native.size())
        throw Failure("Cannot create the file {0}.", path);
    return {slash == 0 ? std::string("/") : native.substr(0, slash), native.substr(slash + 1)};
}

/** The package of an archive: its name with the extension ".zip" (any case) as ".pkg"; other names unchanged. */
MStringT<60> GetPackagePath(const MStringT<60>& archivePath)
{
    // Only the file's own extension changes: a folder whose name holds ".zip" keeps it.
    const int length = archivePath.GetLength();
    const char* const extension = ".zip";
    for (int i = 0; i < 4; ++i)
    {
        const char16_t c = length >= 4 ? archivePath.GetAt(length - 4 + i).Code : 0;
        if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != extension[i])
            return archivePath;
    }
    MStringT<60> package = archivePath.GetSubString(0, length - 4);
    package << ".pkg";
    return package;
}

/** True when `text` has the form of `pattern`, in which '#' stands for one decimal digit. */
bool HasForm(const MStringT<60>& text, const char* pattern)
{
    const std::string bytes = text.GetSTDString();
    size_t i = 0;
    for (; pattern[i] && i < bytes.size(); ++i)
    {
        const char c = bytes[i];
        if (pattern[i] == '#' ? (c < '0' || c > '9') : c != pattern[i])
            return false;
    }
    return !pattern[i] && i == bytes.size();
}

/** The package this run's update check fetched: its native path and the SHA-256 of its bytes. */
struct MFetchedPackage
{
    std::mutex Lock;
    std::string Path;
    std::string Digest;
};

MFetchedPackage& GetFetchedPackage()
{
    static MFetchedPackage fetched;
    return fetched;
}

void SetFetchedPackage(const std::string& path, const std::string& digest)
{
    MFetchedPackage& fetched = GetFetchedPackage();
    std::lock_guard<std::mutex> lock(fetched.Lock);
    fetched.Path = path;
    fetched.Digest = digest;
}

/** The digest of the package `name` inside the archive held in memory; empty when it holds none or cannot be read. */
std::string DigestOfPackageInArchive(const MMemoryStream& data, const std::string& name, const MStringT<60>& archivePath)
{
    try
    {
        MZipReader zip;
        if (MArchive::read_open_memory(zip.Reader, data.GetData(), static_cast<size_t>(data.GetSize())) != ARCHIVE_OK)
            return std::string();
        MDigest digest;
        if (!zip.ReadEntry(name, [&digest](const void* bytes, size_t size) { digest.Add(bytes, size); }, archivePath))
            return std::string();
        return digest.Finish();
    }
    catch (MException&)
    {
        return std::string();
    }
}
} // namespace

//==================================================================================================
// Installer archives

MStringT<60> ExtractMacSetup(const MStringT<60>& archivePath)
{
    const MStringT<60> package = GetPackagePath(archivePath);
    WriteToLog(Join(Join(MStringT<60>("    Unpacking "), package), Join(MStringT<60>(" from "), archivePath)));
    bool found = false;
    try
    {
        // Only the package leaves the archive: nothing else it may hold is written next to it.
        const std::pair<std::string, std::string> place = SplitNative(package);
        const std::string& name = place.second;
        MDescriptor input(MFileSystemRoot::AtEntry(
            archivePath, [](int parent, const char* entry) { return ::openat(parent, entry, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); }));
        struct stat status{};
        if (input.Get() < 0 || ::fstat(input.Get(), &status) != 0 || !S_ISREG(status.st_mode))
            throw Failure(UnpackMessage, archivePath);
        MZipReader zip;
        if (MArchive::read_open_fd(zip.Reader, input.Get(), 65536) != ARCHIVE_OK)
            throw Failure(UnpackMessage, archivePath);
        // Written as the account that controls the package's folder, reached the one way.
        const MReachedFolder reached = MFileSystemRoot::Reach(MFileSystemRoot::FromNative(place.first.c_str()));
        if (reached.Handle < 0 || !reached.Missing.empty())
            throw Failure("Cannot create the file {0}.", package);
        const MActingAs acting(reached.Account);
        MDescriptor folder(::openat(reached.Handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() < 0)
            throw Failure("Cannot create the file {0}.", package);
        MFile::InOneStep how;
        how.Mode = 0644;
        how.Durability = MDurability::WaitForDisk;
        found = MFile::WriteInOneStep(folder.Get(), name, package, how, [&](MFileStream& output) {
            return zip.ReadEntry(name, [&output](const void* bytes, size_t size) { output.Write(bytes, static_cast<long long>(size)); }, archivePath);
        });
    }
    catch (MException& exception)
    {
        WriteToLog(Join(MStringT<60>("    Return value = 1: "), exception.GetMessage()));
        throw Failure(UnpackMessage, archivePath);
    }
    // An archive without its package unpacks nothing; verification then refuses the package.
    WriteToLog(MStringT<60>(found ? "    Return value = 0" : "    Return value = 0, the archive holds no such package"));
    return package;
}

MStringT<60> VerifySetupSignature(const MStringT<60>& package)
{
    MStringT<60> report;
    bool valid = false;
    try
    {
        const std::string path = MFileSystemRoot::GetNativePath(package);
        std::string expectedPath;
        std::string expectedDigest;
        {
            MFetchedPackage& fetched = GetFetchedPackage();
            std::lock_guard<std::mutex> lock(fetched.Lock);
            expectedPath = fetched.Path;
            expectedDigest = fetched.Digest;
        }
        if (expectedPath.empty())
            report = "No installer was fetched by this run's update check.";
        else if (path != expectedPath)
            report = "This is not the package of the installer this run's update check fetched.";
        else
        {
            MDescriptor file(MFileSystemRoot::AtEntry(
                package, [](int parent, const char* entry) { return ::openat(parent, entry, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); }));
            struct stat status{};
            if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
                report = "The package is not a plain file.";
            else
            {
                MDigest digest;
                std::vector<char> buffer(1 << 16);
                ssize_t got = 0;
                while ((got = ::read(file.Get(), buffer.data(), buffer.size())) > 0 || (got < 0 && errno == EINTR))
                    if (got > 0)
                        digest.Add(buffer.data(), static_cast<size_t>(got));
                valid = got == 0 && digest.Finish() == expectedDigest;
                report = valid ? MStringT<60>(MStringT<60>::Format("The package was fetched by this run's update check from {0}.").arg(Server))
                               : MStringT<60>("The package's bytes differ from those this run's update check fetched.");
            }
        }
    }
    catch (MException& exception)
    {
        report = exception.GetMessage();
    }
    WriteToLog(MStringT<60>::Format("    Installer check returned {0}\n{1}").arg(valid ? 0 : 1).arg(report));
    if (valid)
        return MStringT<60>();
    return MStringT<60>::Format(NotSignedMessage).arg(package).arg(Server);
}

MStringT<60> VerifySelfUpdateSetup(const MStringT<60>& archivePath)
{
    try
    {
        return VerifySetupSignature(ExtractMacSetup(archivePath));
    }
    catch (MException& exception)
    {
        return exception.GetMessage();
    }
}

void PerformSelfUpdate(MStringT<60> archivePath)
{
    WriteToLog(Join(MStringT<60>("    Extracting file "), archivePath));
    const MStringT<60> package = ExtractMacSetup(archivePath);
    const MStringT<60> reason = VerifySetupSignature(package);
    if (!reason.IsEmpty())
        throw MException(MStringT<60>(), reason, 0);
    // The desktop's opener gets the package as one argument; no shell reads the path.
    MFile::ExecuteBrowser(package);
}

//==================================================================================================
// The version list and the update check

MStringT<60> MStowbayEngine::GetLatestStowbayVersion(MStringT<60>& setupName)
{
    for (MXmlItem* group = VersionList.GetFirstChild(); group; group = group->GetNext())
    {
        if (!(group->GetName() == MStringT<60>("kestowe_installers")))
            continue;
        if (!(group->GetExistingAttribute(MStringT<60>("name")).GetString() == MStringT<60>("AVAILABLE_VERSIONS_MAC")))
            continue;
        // The newest installer is the group's last entry; older ones before it are not looked at.
        MXmlItem* last = group->GetLastChild();
        if (last && last->GetName() == MStringT<60>("kestowe"))
        {
            const MStringT<60> version = last->GetExistingAttribute(MStringT<60>("version")).GetString();
            setupName = last->GetExistingAttribute(MStringT<60>("setupname")).GetString();
            return version;
        }
    }
    WriteToLog(MStringT<60>("No corresponding Stowbay version found in STOWBAYDATABASE! XML is corrupted. "));
    throw MException(MStringT<60>(), MStringT<60>("No corresponding Stowbay version found in STOWBAYDATABASE! XML is corrupted."), 0);
}

bool MStowbayEngine::IsInstallerName(const std::string& name)
{
    const MStringT<60> text = MFileSystemRoot::FromNative(name.c_str());
    for (const char* form : {"Kestowe_##_##_setupmac.zip", "Kestowe_##_##_setupmac.pkg", "Kestowe_##_##_setup.exe"})
        if (HasForm(text, form))
            return true;
    return false;
}

bool MStowbayEngine::DownloadInstaller(MStringT<60> setupName)
{
    // The name becomes a file in the offline folder: only the installers' plain names are
    // fetched (an empty version, for one, would make "Kestowe__setup.exe").
    if (!HasForm(setupName, "Kestowe_##_##_setupmac.zip") && !HasForm(setupName, "Kestowe_##_##_setup.exe"))
    {
        WriteToLog(MStringT<60>::Format("Download error: the installer name \"{0}\" is not of the form Kestowe_NN_NN_setupmac.zip or "
                                        "Kestowe_NN_NN_setup.exe, nothing is fetched.")
                       .arg(setupName));
        return false;
    }
    const MStringT<60> target = MPathFormat<0>::AppendPath(OfflineFolderPath, setupName);
    if (MFile::Exists(target))
        return true;
    MMemoryStream data;
    const MStringT<60> error = DownloadFile(Join(MStringT<60>("/kestowe/"), setupName), data, 1, nullptr, -1, -1, MaximalInstallerDownload);
    if (!error.IsEmpty())
    {
        MStringT<60> line("Download error: ");
        line << error << " \nsetup file: " << setupName;
        WriteToLog(line);
        ShowDialogFromDownloadThread(MStringT<60>::Format("The installer {0} could not be downloaded into the offline installation data.\n{1}").arg(setupName).arg(error), 0,
                                     MStringT<60>(), MStringT<60>(), MStringT<60>(), 2, 0, MStringT<60>());
        return false;
    }
    try
    {
        MFile::WriteInOneStep(target, data.GetData(), data.GetSize(), MDurability::WaitForDisk);
    }
    catch (MException& exception)
    {
        MStringT<60> message("Cannot save setup: ");
        message << target << exception.GetMessage();
        ShowDialogFromDownloadThread(message, 0, MStringT<60>(), MStringT<60>(), MStringT<60>(), 2, 0, MStringT<60>());
        return false;
    }
    WriteToLog(Join(MStringT<60>(CopiedTo), target));
    return true;
}

std::shared_ptr<MProgressWindowOrBar> MStowbayEngine::ShowSelfUpdateProgress(const MStringT<60>&)
{
    return nullptr;
}

void MStowbayEngine::CheckForSelfUpdates()
{
    // Only a package fetched by this check may be verified, never one of an earlier check.
    SetFetchedPackage(std::string(), std::string());
    if (OfflineMode)
    {
        UpToDate = true;
        return;
    }

    auto data = std::make_unique<MMemoryStream>();
    MStringT<60> setupName;
    MStringT<60> error = DownloadFile(MStringT<60>("/downloads/kestowe/KWSTOWBAYDATABASE.xml"), *data, 0, nullptr, -1, -1, MaximalDocumentDownload);
    if (!error.IsEmpty())
    {
        if (!SilentInstall)
            ShowMessage(MStowbayMessage::Error, Join(MStringT<60>(ListDownloadMessage), error));
        WriteToLog(MStringT<60>(ListDownloadMessage));
    }
    else
    {
        data->Seek(0, MStream::SeekFromStart);
        try
        {
            VersionList.LoadXML(*data);
            const MStringT<60> version = GetLatestStowbayVersion(setupName);
            // The name becomes a file name in the user's folders and the version a part of
            // installer names: anything but their plain forms makes the list unusable.
            if (!HasForm(version, "##.##"))
                throw MException(MStringT<60>(),
                                 MStringT<60>(MStringT<60>::Format("The version \"{0}\" of the version list is not of the form NN.NN.").arg(version)), 0);
            if (!HasForm(setupName, "Kestowe_##_##_setupmac.zip"))
                throw MException(MStringT<60>(),
                                 MStringT<60>(MStringT<60>::Format("The installer name \"{0}\" of the version list is not of the form "
                                                                   "Kestowe_NN_NN_setupmac.zip.")
                                                  .arg(setupName)),
                                 0);
            LatestVersion = version;
            UpToDate = !MIsNewerVersion(LatestVersion, MStringT<60>(STOWBAYVERSION));
        }
        catch (MException& exception)
        {
            WriteToLog(Join(MStringT<60>(CorruptListLog), exception.GetMessage()));
            if (!SilentInstall)
                ShowMessage(MStowbayMessage::Error, Join(MStringT<60>(CorruptListMessage), exception.GetMessage()));
            UpToDate = true;
        }
    }
    WriteToLog(MStringT<60>::Format("\nStowbay update check, is this version up to date? : {0}").arg(UpToDate ? 1 : 0));
    WriteToLog(MStringT<60>::Format("\nStowbay installed version: {0}, Stowbay newest version: {1}").arg(MStringT<60>(STOWBAYVERSION)).arg(LatestVersion));
    if (UpToDate)
        return;

    if (static_cast<std::uint8_t>(GetPackageSetting("CheckAutoSelfUpdate", 1)) == 0)
    {
        MStringT<60> question(MStringT<60>::Format("A new version {0} of ").arg(LatestVersion));
        question << StowbayStr << " is available. Would you like to update now ? ";
        if (!AskYesNo(question, true))
        {
            UpToDate = true;
            return;
        }
    }

    WriteToLog(MStringT<60>("Performing Stowbay self update..."));
    MStringT<60> progressText(MStringT<60>::Format("A new version {0} of ").arg(LatestVersion));
    progressText << StowbayStr << " is available. Updating now...";
    std::shared_ptr<MProgressWindowOrBar> progress = ShowSelfUpdateProgress(progressText);

    data->Clear();
    error = DownloadFile(Join(MStringT<60>("/kestowe/"), setupName), *data, 1, progress.get(), -1, -1, MaximalInstallerDownload);
    data->Seek(0, MStream::SeekFromStart);
    if (!error.IsEmpty())
        WriteToLog(Join(MStringT<60>("Download error: "), error));
    else if (!IsValidSetupStream(*data, setupName))
    {
        error = "The downloaded file is not a valid installer.";
        WriteToLog(Join(MStringT<60>("Download error: "), error));
    }
    if (!error.IsEmpty())
    {
        progress.reset();
        UpToDate = true;
        ShowMessage(MStowbayMessage::Error, Join(Join(MStringT<60>(CannotUpdate), error), ManualInstallAdvice()));
        return;
    }

    // What verification will accept: the package inside the archive just fetched over verified HTTPS.
    // The entry is looked for by the bytes its name has; a name that no file name holds names none.
    std::string packageName;
    try
    {
        packageName = MFileSystemRoot::ToNative(GetPackagePath(setupName));
    }
    catch (MException&)
    {
    }
    const std::string packageDigest = packageName.empty() ? std::string() : DigestOfPackageInArchive(*data, packageName, setupName);
    const auto save = [&](const MStringT<60>& folder) {
        SelfUpdateSetupPath = MPathFormat<0>::AppendPath(folder, setupName);
        MFile::WriteInOneStep(SelfUpdateSetupPath, data->GetData(), data->GetSize(), MDurability::WaitForDisk);
        WriteToLog(Join(MStringT<60>(CopiedTo), SelfUpdateSetupPath));
    };
    try
    {
        save(MFile::SystemPath::Get(MFile::SystemPath::Download));
    }
    catch (MException& exception)
    {
        WriteToLog(Join(Join(MStringT<60>(CannotUpdate), exception.GetMessage()), ManualInstallAdvice()));
        try
        {
            // A folder of a fixed name in the shared temporary folder could be planted by anyone;
            // a fresh private one cannot.
            std::string pattern = MFileSystemRoot::ToNative(MPathFormat<0>::AppendPath(MFileSystemRoot::GetTemporaryFolder(), StowbayStr)) + ".XXXXXX";
            if (!::mkdtemp(pattern.data()))
                throw Failure("Cannot create the folder {0}.", MFileSystemRoot::FromNative(pattern.c_str()));
            save(MFileSystemRoot::FromNative(pattern.c_str()));
        }
        catch (MException& second)
        {
            UpToDate = true;
            ShowMessage(MStowbayMessage::Error, Join(Join(MStringT<60>(CannotUpdate), second.GetMessage()), ManualInstallAdvice()));
            return;
        }
    }
    if (progress && progress->Window)
        progress->Window->Set(1, 0, 1);
    progress.reset();

    if (!packageDigest.empty())
        SetFetchedPackage(MFileSystemRoot::GetNativePath(GetPackagePath(SelfUpdateSetupPath)), packageDigest);
    const MStringT<60> reason = VerifySelfUpdateSetup(SelfUpdateSetupPath);
    if (!reason.IsEmpty())
    {
        WriteToLog(Join(MStringT<60>("Self update cancelled: "), reason));
        SetFetchedPackage(std::string(), std::string());
        try
        {
            MFile::DeleteFile(SelfUpdateSetupPath);
        }
        catch (MException&)
        {
            // The rejection is reported all the same.
        }
        UpToDate = true;
        MStringT<60> message("Cannot perform Stowbay self update, the downloaded installer failed verification.\n\n");
        message << reason << "\n\nPlease download and install Stowbay manually from: " << MCompanyWWW << "/downloads";
        ShowMessage(MStowbayMessage::Error, message);
        return;
    }
    WriteToLog(Join(MStringT<60>("Self update setup verified: "), SelfUpdateSetupPath));
}
