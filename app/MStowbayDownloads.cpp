// The download thread's work: one step at a time it fetches a marked package block by verified
// block (resuming what an earlier attempt left), retries or aborts failed attempts, removes
// packages, hands finished runs to installation and finalisation, and carries status texts and
// questions across to the GUI thread.

#include "app/MStowbayEngine.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MAccount.h"
#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>


namespace
{
constexpr int64_t BlockSize = 1048576;
/** The largest MD5 list read: 64 bytes per block of the largest package allowed. */
constexpr int64_t MaximalListSize = (MStowbayEngine::MPackageItem::MaximalPackageSize / BlockSize) * 64 + 1024;

MStringT<60> Named(const char* pattern, const MStringT<60>& name)
{
    return MStringT<60>::Format(pattern).arg(name);
}

enum class MListState
{
    Usable,
    Corrupt,
    Unreadable,
};

bool IsDigest(const std::string& line)
{
    return line.size() == 32 && std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Trimmed(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
}

/** The digests and the size of an MD5 list's text (see MStowbayEngine::ReadMD5List); never Unreadable. */
MListState ParseList(std::istream& file, MStringList& digests, int64_t& size)
{
    digests.Clear();
    size = 0;
    std::string line;
    int64_t listed = 0;
    std::vector<std::string> lines;
    for (int number = 1; std::getline(file, line); ++number)
    {
        if (number == 1 || number == 3)
            continue;
        if (number == 2)
        {
            // The size is the digits at the very start of the line (an optional "-" first);
            // anything else, a leading blank included, reads as 0.
            const std::string text = line.substr(0, line.find('\r'));
            size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
            const bool negative = i == 1;
            for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            {
                listed = listed * 10 + (text[i] - '0');
                if (listed > MStowbayEngine::MPackageItem::MaximalPackageSize)
                    return MListState::Corrupt;
            }
            if (negative)
                listed = -listed;
            continue;
        }
        const std::string digest = Trimmed(line);
        if (digest.empty())
            break;
        if (!IsDigest(digest))
            return MListState::Corrupt;
        lines.push_back(digest);
    }
    // A list without a digest for every block can never verify its file: every transfer would
    // fail its last block check.
    if (listed <= 0 || static_cast<int64_t>(lines.size()) < (listed + BlockSize - 1) / BlockSize)
        return MListState::Corrupt;
    for (const std::string& digest : lines)
        digests.Add(MStringT<60>(digest.c_str()));
    size = listed;
    return MListState::Usable;
}

/** Reads an MD5 list into `digests` and `size`; see MStowbayEngine::ReadMD5List. */
MListState ReadList(const MStringT<60>& path, MStringList& digests, int64_t& size)
{
    digests.Clear();
    size = 0;
    // Read through one descriptor of the file at its name (no link followed, no pipe waited on),
    // with the rights of the account that controls its folder.
    const int handle = MFileSystemRoot::AtEntry(
        path, [](int folder, const char* name) { return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (handle < 0)
        return MListState::Unreadable;
    MFileStream file;
    file.Adopt(handle, path);
    struct stat status{};
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
        return MListState::Unreadable;
    if (status.st_size > MaximalListSize)
        return MListState::Corrupt;
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    for (size_t done = 0; done < bytes.size();)
    {
        const ssize_t read = ::read(handle, bytes.data() + done, bytes.size() - done);
        if (read <= 0)
            return MListState::Unreadable;
        done += static_cast<size_t>(read);
    }
    std::istringstream text(bytes);
    return ParseList(text, digests, size);
}

/** The MD5 of the bytes as 32 upper-case hexadecimal digits. */
std::string DigestOf(const uint8_t* data, int64_t length)
{
    MMD5Stream md5;
    md5.Write(data, length);
    md5.Finalize();
    MMemoryStream hash;
    md5.WriteHash(hash);
    static const char* const digits = "0123456789ABCDEF";
    std::string text;
    const auto* bytes = static_cast<const uint8_t*>(hash.GetData());
    for (int64_t i = 0; i < hash.GetSize(); ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool SameDigest(const std::string& computed, const MStringT<60>& listed)
{
    const std::string other = listed.GetSTDString();
    if (other.size() != computed.size())
        return false;
    for (size_t i = 0; i < other.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(other[i])) != computed[i])
            return false;
    return true;
}

/** A file name of the package cache: one plain component of safe characters. */
bool IsSafeFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    // ASCII whatever the locale: a locale of one byte a character takes letters above 127 too.
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return (c < 128 && std::isalnum(c)) || c == '-' || c == '_' || c == '.'; });
}

/** An address below the server made of plain components ("/KWPKG/Foo/Foo_1.0.pkgm"). */
bool IsSafeUrlPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    size_t start = 1;
    while (start <= path.size())
    {
        const size_t end = std::min(path.find('/', start), path.size());
        if (!IsSafeFileName(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

/**
 * A package file read through its MD5 list: a read first checks each 1 MiB block it touches
 * against its digest (once), so that only bytes the list vouches for are ever handed on; a block
 * that does not match throws "The package file {0} does not match its MD5 list.". The file is
 * exactly as long as the list says (the caller checks it). Reading only.
 */
class MListedFile final : public MStream
{
public:
    MListedFile(const MStringList& digests, int64_t size) : Digests(digests), Size(size), Checked(static_cast<size_t>((size + BlockSize - 1) / BlockSize)) {}

    MFileStream File;

    long long Read(void* buffer, long long length) override
    {
        length = std::clamp<long long>(length, 0, Size - Position);
        for (int64_t block = Position / BlockSize; block * BlockSize < Position + length; ++block)
            Check(block);
        const long long got = length > 0 ? File.ReadAt(buffer, length, Position) : 0;
        Position += got;
        return got;
    }
    void Seek(long long offset, SeekOrigin origin) override
    {
        const long long from = origin == SeekFromCurrent ? Position : origin == SeekFromEnd ? Size : 0;
        Position = std::clamp<long long>(from + offset, 0, Size);
    }
    long long GetPosition() const override { return Position; }
    long long GetSize() const override { return Size; }
    bool Eof() const override { return Position >= Size; }
    bool IsOpen() const override { return File.IsOpen(); }

private:
    void Check(int64_t block)
    {
        if (Checked[static_cast<size_t>(block)])
            return;
        const int64_t length = std::min<int64_t>(BlockSize, Size - block * BlockSize);
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (block >= Digests.Count || File.ReadAt(bytes.data(), length, block * BlockSize) != length ||
            !SameDigest(DigestOf(bytes.data(), length), Digests[static_cast<int>(block)]))
            throw MException::General(MStringT<60>::Format("The package file {0} does not match its MD5 list.").arg(File.GetFileName()));
        Checked[static_cast<size_t>(block)] = true;
    }

    MStringList Digests;
    int64_t Size;
    int64_t Position = 0;
    std::vector<bool> Checked;
};

int64_t NativeFileSize(const MStringT<60>& path)
{
    struct stat status{};
    const int found = MFileSystemRoot::AtEntry(path, [&status](int folder, const char* name) { return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW); });
    return found != 0 || !S_ISREG(status.st_mode) ? -1 : static_cast<int64_t>(status.st_size);
}

/**
 * Cuts the file at the path (a plain file, its name no link) to `size` bytes, with the rights of
 * the account that controls its folder; 0, or the system's error.
 */
int ShortenFile(const MStringT<60>& path, int64_t size)
{
    const int handle = MFileSystemRoot::AtEntry(
        path, [](int folder, const char* name) { return ::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (handle < 0)
        return errno;
    struct stat status{};
    const int error = ::fstat(handle, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? EINVAL : ::ftruncate(handle, size) != 0 ? errno : 0;
    ::close(handle);
    return error;
}
} // namespace

//==================================================================================================
// MD5 lists

bool MStowbayEngine::ReadMD5List(const MStringT<60>& path, MStringList& digests, int64_t& size)
{
    return ReadList(path, digests, size) == MListState::Usable;
}

long long MStowbayEngine::GetMaximalListDownload(double packageSize)
{
    // A digest line takes 34 bytes with its line end; 64 per block leaves room for any line end.
    const double size = std::clamp(std::isfinite(packageSize) ? packageSize : 0.0, double(1LL << 30), double(1LL << 40));
    return static_cast<long long>(std::ceil(size / BlockSize)) * 64 * 2 + 4096;
}

int64_t MStowbayEngine::GetVerifiedSize(const MStringT<60>& path, const MStringList& digests, int64_t size)
{
    int64_t verified = 0;
    try
    {
        MFileStream file;
        const int handle = MFileSystemRoot::AtEntry(
            path, [](int folder, const char* name) { return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
        if (handle < 0)
            return 0;
        file.Adopt(handle, path);
        const int64_t limit = std::min<int64_t>(file.GetSize(), size);
        std::vector<uint8_t> buffer(static_cast<size_t>(BlockSize));
        while (verified < limit && verified / BlockSize < digests.Count)
        {
            const int64_t length = std::min<int64_t>(BlockSize, limit - verified);
            // A short block is whole only when it ends the file the list describes.
            if (length < BlockSize && verified + length != size)
                break;
            if (file.Read(buffer.data(), length) != length)
                break;
            if (!SameDigest(DigestOf(buffer.data(), length), digests[static_cast<int>(verified / BlockSize)]))
                break;
            verified += length;
        }
    }
    catch (MException&)
    {
    }
    return verified;
}

void MStowbayEngine::VerifyDownloadedFile(const MStringT<60>& path, const MStringList& digests, int64_t size)
{
    int64_t length = -1;
    try
    {
        length = NativeFileSize(path);
    }
    catch (MException&)
    {
    }
    if (size > 0 && digests.Count > 0 && length == size && GetVerifiedSize(path, digests, size) == size)
        return;
    WriteToLog(MStringT<60>("  ") << path << " does not match its MD5 list, not installed.");
    throw MException::General(Named("The downloaded file {0} does not match its security info. Please try again, the damaged part "
                                    "will be downloaded again.",
                                    path));
}

void MStowbayEngine::VerifyPackageFile(const MPackageItem& item)
{
    MStringList digests = item.Md5Blocks;
    int64_t size = item.ExpectedSize;
    if (digests.Count == 0 && !ReadMD5List(MStringT<60>(item.LocalFile) << ".md5", digests, size))
        WriteToLog(MStringT<60>("  No MD5 list for ") << item.LocalFile << ".");
    // A file whose every block this run has checked, and that is still the file it was then, is
    // not read a second time; any other is checked whole.
    if (digests.Count > 0 && item.CheckedFile.Size == size && item.CheckedFile == MItem::GetFileState(item.LocalFile))
        WriteToLog(MStringT<60>("  ") << item.LocalFile << " was checked against its MD5 list while it arrived.");
    else
        VerifyDownloadedFile(item.LocalFile, digests, size);
}

bool MStowbayEngine::LoadPackageData(const MPackageItem& item, const MStringT<60>& version, bool fromServer, std::unique_ptr<MStream>& source,
                                     MLargeResourceLibrary& data)
{
    const MStringT<60> path = item.GetLocalPath(version);
    const auto without = [&path](const char* reason) {
        WriteToLog(MStringT<60>::Format("  The removal is not checked against the package file {0}: {1}").arg(path).arg(MStringT<60>(reason)));
        return false;
    };
    // The version comes from the record: it names a file of the package's folder and nothing else.
    const MStringT<60> fileName = item.GetPackageFileName(version);
    std::string nativeName;
    try
    {
        nativeName = MFileSystemRoot::ToNative(fileName);
    }
    catch (MException&)
    {
    }
    if (version.IsEmpty() || !IsSafeFileName(nativeName) || !IsValidPackagePath(item.Path))
        return without("the record names no version of it that the cache can hold.");
    MStringList digests;
    int64_t size = 0;
    if (fromServer)
    {
        // The list beside the file lies where the record does, and is no more the catalogue's than it.
        MStringT<60> url("/");
        url << item.Path << "/" << fileName << ".md5";
        MMemoryStream list;
        if (OfflineMode || !DownloadFile(url, list, 1, nullptr, -1, -1, MaximalListSize).IsEmpty())
            return without("its MD5 list cannot be had from the server.");
        std::istringstream text(std::string(reinterpret_cast<const char*>(list.GetData()), static_cast<size_t>(list.GetSize())));
        if (ParseList(text, digests, size) != MListState::Usable)
            return without("the server's MD5 list of it is corrupt.");
    }
    else if (ReadList(MStringT<60>(path) << ".md5", digests, size) != MListState::Usable)
        return without("it has no usable MD5 list beside it.");
    // Opened once, through no link at its name and never waiting on what is no file; checked and
    // read through that one descriptor, so what is read is what was checked.
    // With the rights of the account the cache's folder is for, reached the one way: a folder on
    // the way that he made a link leads nowhere he could not read himself.
    const int handle = MFileSystemRoot::AtEntry(
        path, [](int folder, const char* name) { return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (handle < 0 && errno == EINVAL)
        return without("it has no native name.");
    if (handle < 0)
        return without("it is not in the package cache.");
    auto file = std::make_unique<MListedFile>(digests, size);
    file->File.Adopt(handle, path);
    struct stat status{};
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != size)
        return without("it is not the file its MD5 list describes.");
    // Only the install data are read (the library's definition at its end), each of their blocks
    // checked as it is read.
    source = std::move(file);
    try
    {
        data.Load(*source);
    }
    catch (MException& error)
    {
        WriteToLog(MStringT<60>("  ") << error.GetMessage());
        return without("it cannot be read.");
    }
    WriteToLog(MStringT<60>("  The removal is checked against the package file ") << path << ", which matches its MD5 list.");
    return true;
}

//==================================================================================================
// The step

void MStowbayEngine::ProcessOne()
{
    MItem* chosen = nullptr;
    {
        MLockerT<1> lock(MainLock);
        for (MPackageItem* package : PackageItems)
            if (package->ShouldDownload() || package->ShouldUninstall())
            {
                chosen = package;
                break;
            }
    }
    try
    {
        if (chosen)
        {
            if (chosen->ShouldUninstall())
                UninstallItem(chosen);
            else
                DownloadAndInstallItem(chosen);
            return;
        }
        if (InstallationPending.exchange(0))
        {
            ThreadInterval = 1;
            ProgressBarEnablePending = 1;
            ProcessPkgItemsInstallation(nullptr);
            return;
        }
        MStringT<60> removalErrors;
        bool removed = false;
        {
            MLockerT<1> lock(MainLock);
            if (UninstallAddonsRequested.load() && UninstallLogs.Count > 0)
            {
                ManualUninstallAddOns();
                removed = true;
            }
            if (UninstallAddonsRequested.exchange(0))
            {
                UninstallLogs.Clear();
                UninstallLogNames.Clear();
                removalErrors = AddonErrorText;
                AddonErrorText.Clear();
            }
        }
        if (!removalErrors.IsEmpty())
            ShowDialogFromDownloadThread(removalErrors, 0, MStringT<60>(), MStringT<60>(), MStringT<60>(), 1, 0, MStringT<60>());
        if (removed)
            return;
        MStringT<60> addonFile;
        bool addonQueued = false;
        {
            MLockerT<1> lock(AddonLock);
            if (AddonRequests.Count > 0)
            {
                addonFile = AddonRequests[0];
                AddonRequests.DeleteIndex(0);
                addonQueued = true;
            }
        }
        if (addonQueued)
        {
            InstallItem(nullptr, addonFile);
            return;
        }
    }
    catch (MException& exception)
    {
        // A step that fails beyond its own handling ends the run, never the thread.
        AbortPackageOperation(exception.GetMessage(), exception.GetCode());
        return;
    }
    catch (std::exception& exception)
    {
        AbortPackageOperation(MStringT<60>(exception.what()));
        return;
    }

    if (StopOfflineDownloads.load() || OfflineDownloadMode.load() == 2)
    {
        if (OfflineDownloadFailed.exchange(0))
            SetDownloadInfo(MStringT<60>("The offline installation data were not created."), true, 0);
        else if (!StopOfflineDownloads.load() && !OfflineDownloadCancelled.load())
        {
            if (CopyOfflineDataToDestinationFolder())
                FinalizeOfflinePending = 1;
            else
                SetDownloadInfo(MStringT<60>(StopOfflineDownloads.load() || OfflineDownloadCancelled.load()
                                                 ? "Download of offline installation data was cancelled."
                                                 : "The offline installation data were not created."),
                                true, 0);
        }
        else
            SetDownloadInfo(MStringT<60>("Download of offline installation data was cancelled."), true, 0);
        OfflineDownloadEndedPending = 1;
        StopOfflineDownloads = 0;
        OfflineDownloadCancelled = 0;
        OfflineDownloadMode = 0;
        MLockerT<1> lock(MainLock);
        for (MPackageItem* package : PackageItems)
            package->ClearOfflineDownloadQueue();
    }
    InstallAddonsFromXML();
    if (Busy.exchange(0))
        EnableControlsPending = 1;
    ProgressBarEnablePending = 0;
    ThreadInterval = 500;
}

//==================================================================================================
// Transfers

void MStowbayEngine::DownloadAndInstallItem(MItem* item)
{
    ThreadInterval = item->IsPackage() ? 1 : 500;
    {
        MLockerT<1> lock(MainLock);
        item->StartDownload();
    }
    item->CheckedFile = MItem::MFileState();
    ProgressBarEnablePending = 1;
    const MStringT<60> name = item->GetName();
    WriteToLog(MStringT<60>("\nSTARTING DOWNLOAD FOR ITEM ") << name);

    const MStringT<60> url = MStringT<60>(Server) << item->GetUrl();
    const MStringT<60> fileName = MPathFormat<0>::ExtractFileName(url);
    const MStringT<60> folderName = item->GetFolder(0);
    // Names and versions come from the catalogue: a file is fetched and written only under plain
    // names inside a package folder, checked on the bytes the file's name will have.
    std::string urlPath;
    try
    {
        urlPath = MFileSystemRoot::ToNative(item->GetUrl());
    }
    catch (MException&)
    {
    }
    if (!IsValidPackagePath(folderName) || !IsSafeUrlPath(urlPath))
    {
        const MStringT<60> message = Named("The package {0} has an unsafe file name and is not downloaded.", name);
        WriteToLog(MStringT<60>("  ") << message);
        SetDownloadInfo(message, true, 0);
        FailPackage(item, message, false);
        return;
    }
    const MStringT<60> folder = GetSettingsFile(folderName);
    const MStringT<60> path = MPathFormat<0>::AppendPath(folder, fileName);
    const MStringT<60> listPath = MStringT<60>(path) << ".md5";
    item->LocalFile = path;
    item->LocalFileName = fileName;
    WriteToLog(MStringT<60>("  url ") << url);
    WriteToLog(MStringT<60>("  md5 path ") << listPath);

    bool transferStarted = false;
    bool installing = false;
    int64_t start = 0;
    /** The bytes at the front of the file in verified blocks when the transfer ended. */
    int64_t verifiedEnd = 0;
    try
    {
        // A folder that cannot be made (a full disk, a file in its way) is said with the system's
        // reason, not left to fail as a missing folder of the first file written into it.
        if (const MStringT<60> reason = GetFolderWriteProblem(folder); !reason.IsEmpty())
            throw MException::General(MStringT<60>::Format("The package folder \"{0}\" cannot be written: {1}.").arg(folder).arg(reason));
        const bool listPresent = MFile::Exists(listPath);
        if (item->Repair || !listPresent || !OfflineMode)
        {
            SetDownloadInfo(Named("Downloading security info for {0}...", name), false, 0);
            MMemoryStream data;
            const double packageSize = item->IsPackage() ? static_cast<MPackageItem*>(item)->GetCurrentVersionSize() : 0.0;
            MStringT<60> error = DownloadFile(item->GetMD5Url(), data, 1, nullptr, -1, -1, GetMaximalListDownload(packageSize));
            if (error.IsEmpty() && data.GetSize() == 0)
                error = "Security info is empty.";
            if (!error.IsEmpty())
            {
                const MStringT<60> message = MStringT<60>::Format("Cannot download security info for {0} ({1})").arg(name).arg(error);
                SetDownloadInfo(message, false, 0);
                WriteToLog(MStringT<60>("   ") << message);
                FailPackage(item, message, true);
                return;
            }
            MFile::WriteInOneStep(listPath, data.GetData(), data.GetSize(), MDurability::WrittenBack);
        }

        MStringList digests;
        int64_t size = 0;
        const MListState state = ReadList(listPath, digests, size);
        if (state != MListState::Usable)
        {
            MFileSystemRoot::AtEntry(listPath, [](int folder, const char* name) { return ::unlinkat(folder, name, 0); });
            const MStringT<60> corrupt = Named("Corrupt security info for {0}.", name);
            if (state == MListState::Corrupt)
            {
                SetDownloadInfo(corrupt, false, 0);
                WriteToLog(MStringT<60>("   ") << corrupt);
            }
            else
            {
                const MStringT<60> message = Named("Corrupt security info for {0}, trying to re-download!", name);
                SetDownloadInfo(message, false, 0);
                WriteToLog(MStringT<60>("   ") << message);
                Pause(500);
            }
            FailPackage(item, corrupt, true);
            return;
        }
        item->Md5Blocks = digests;
        item->ExpectedSize = size;

        const int64_t present = item->Repair ? -1 : NativeFileSize(path);
        if (present >= 0)
        {
            const int64_t verified = GetVerifiedSize(path, digests, size);
            start = present;
            WriteToLog(MStringT<60>::Format("  already exists, {0} bytes").arg(start));
            if (verified < start)
            {
                WriteToLog(MStringT<60>::Format("  only {0} bytes match the MD5 list, the rest is downloaded again").arg(verified));
                if (const int error = ShortenFile(path, verified); error != 0)
                    throw MException::General(MStringT<60>::Format("The file {0} cannot be shortened: {1}").arg(path).arg(MFileSystemRoot::FromNative(std::strerror(error))));
                start = verified;
            }
        }

        if (start != size)
        {
            WriteToLog(MStringT<60>("\nDownloading file ") << url << " to path: " << path);
            WriteToLog(MStringT<60>("\nDownloading file fs:u8path : ") << path);
            MHTTPStream http;
            http.InitGET(url, path, static_cast<unsigned long>(start), digests, &CurrentDownload);
            http.SetTotalTimeout(0);
            http.SetStallTimeout(PackageStallTimeout);
            const float low = item->GetMinProgress();
            const float high = item->GetMaxProgress();
            const float from = low + (high - low) * static_cast<float>(static_cast<double>(start) / static_cast<double>(size));
            {
                MLockerT<1> lock(CurrentDownload.Lock);
                CurrentDownload.Offset = static_cast<double>(start);
                CurrentDownload.Total = static_cast<double>(size);
                CurrentDownload.Name = name;
                CurrentDownload.UseRange = item->IsPackage();
                CurrentDownload.LastReported = 0;
                CurrentDownload.Received = 0;
                CurrentDownload.RangeMin = from;
                CurrentDownload.RangeMax = high;
            }
            // The transfer reports its own status only after its first MiB, which a slow link
            // takes long to bring: until then the status names this step, not the one before.
            SetDownloadInfo(Named(item->IsPackage() ? "Downloading package {0}..." : "Downloading addon {0}...", name), true, from);
            transferStarted = true;
            verifiedEnd = start;
            TransferRunning = 1;
            bool done = false;
            try
            {
                done = http.Process(5);
                verifiedEnd = static_cast<int64_t>(http.VerifiedSize.load());
            }
            catch (MException& exception)
            {
                verifiedEnd = static_cast<int64_t>(http.VerifiedSize.load());
                // The status line, the log and the console name the package and where it came
                // from; an abort that asked for no text stays without one.
                if (exception.GetMessage().IsEmpty())
                    throw;
                throw MException::General(WithTransferReason(MStringT<60>::Format("Download of {0} from \"{1}\" failed: {2}")
                                                                 .arg(name)
                                                                 .arg(url)
                                                                 .arg(exception.GetMessage()),
                                                             http, exception.GetMessage()));
            }
            TransferRunning = 0;
            if (!done)
                throw MException::General(
                    WithTransferReason(Named("Download of {0} was interrupted, please check your internet connection.", name), http, MStringT<60>()));
            if (DownloadThread.StopRequested())
                throw MException::General(MStringT<60>("Download manager is being closed."));
            {
                MLockerT<1> lock(MainLock);
                if (!item->Download)
                    throw MException::General(MStringT<60>("Download has been stopped."));
            }
            SetDownloadInfo(Named("Package {0} has been downloaded.", name), false, 0);
        }

        // Every block of the file has been checked in this run: those kept from an earlier run before
        // the transfer, the others as they arrived. The installation need not read it again.
        item->CheckedFile = MItem::GetFileState(path);
        SetDownloadInfo(Named("Download of {0} finished successfully", name), true,
                        item->GetProgress(static_cast<float>(size), static_cast<float>(size)));
        WriteToLog(MStringT<60>("  finished!"));
        bool install = false;
        {
            MLockerT<1> lock(MainLock);
            item->SetDownloaded();
            install = item->Install;
        }
        FailedAttempts = 0;
        if (install)
        {
            installing = true;
            ProcessPkgItemsInstallation(item);
            installing = false;
        }
        {
            MLockerT<1> lock(MainLock);
            item->UpdateStatus();
        }
        if (!transferStarted)
            SaveSettings(MSettingsFiles::Both);
    }
    catch (MException& exception)
    {
        TransferRunning = 0;
        MStringT<60> message = exception.GetMessage();
        WriteToLog(MStringT<60>("  Exception ") << message << " ");
        Busy = 0;
        // A transfer that ended without an error text was cut off: the user is told so, not left with a blank status.
        if (message.IsEmpty())
            message = Named("Download of {0} was interrupted, please check your internet connection.", name);
        SetDownloadInfo(message, OfflineDownloadMode.load() == 0, 0);
        const bool counted = !installing;
        if (transferStarted && NativeFileSize(path) > verifiedEnd)
        {
            // Bytes behind the verified blocks (a block a full disk took only part of) vouch for
            // nothing, and they would take the room the next attempt needs for its MD5 list.
            ShortenFile(path, verifiedEnd);
        }
        // Only verified blocks are progress: a partly written block that failed is none.
        if (counted && transferStarted && verifiedEnd > start)
        {
            WriteToLog(Named("  The transfer of {0} made progress, it is not counted as a failed attempt.", name));
            FailedAttempts = 0;
        }
        FailPackage(item, message, counted, exception.GetCode());
        MLockerT<1> lock(MainLock);
        item->UpdateStatus();
    }
}

void MStowbayEngine::FailPackage(MItem* item, const MStringT<60>& message, bool counted, int code)
{
    {
        MLockerT<1> lock(MainLock);
        item->Downloading = false;
        item->Downloaded = false;
        item->UpdateStatus();
    }
    const int before = FailedAttempts;
    if (OfflineDownloadMode.load() != 0)
    {
        // Offline data wait a second between attempts, and a package that never arrives ends them.
        FailedAttempts = before + 1;
        if (before + 1 < MaximalAttempts)
        {
            WaitInSlices(1000);
            return;
        }
        FailedAttempts = 0;
        WriteToLog(Named("  Package {0} could not be downloaded for the offline installation data.", item->GetName()));
        MLockerT<1> lock(MainLock);
        for (MPackageItem* package : PackageItems)
            if (package->Download && !package->Install)
            {
                package->ClearOfflineDownloadQueue();
                package->CancelInstall();
            }
        item->CancelInstall();
        OfflineDownloadFailed = 1;
        StopOfflineDownloads = 1;
        return;
    }
    // Trying again cannot bring a library that is not there.
    if (!counted || before >= MaximalAttempts - 1 || code == MException::CodeLibraryFailure)
    {
        AbortPackageOperation(message, code);
        // An item outside the package list (an add-on) loses its marks too, so it is not fetched again.
        MLockerT<1> lock(MainLock);
        item->CancelInstall();
        return;
    }
    FailedAttempts = before + 1;
    WriteToLog(MStringT<60>::Format("  Package {0} failed, retrying (attempt {1} of {2}).")
                   .arg(item->GetName())
                   .arg(FailedAttempts + 1)
                   .arg(MaximalAttempts));
    if (FailedAttempts >= 2)
        SetDownloadInfo(MStringT<60>::Format("{0} Retrying, attempt {1} of {2}...").arg(message).arg(FailedAttempts + 1).arg(MaximalAttempts),
                        false, 0);
    WaitInSlices((FailedAttempts - 1) * 1000);
}

void MStowbayEngine::AbortPackageOperation(const MStringT<60>& message, int code)
{
    // Every failure of a package operation ends here, whichever step failed: the console follows the log.
    WriteErrorToLog(MStringT<60>("  Package operation aborted: ") << message);
    FailedAttempts = 0;
    InstallProcessing.FailedDeletes.Clear();
    InstallationPending = 0;
    {
        MLockerT<1> lock(MainLock);
        for (MPackageItem* package : PackageItems)
        {
            if (package->Install && package->Installed && !package->InstalledVersion.IsEmpty())
                package->Version = package->InstalledVersion;
            package->DownloadOnly = false;
            package->CancelInstall();
        }
    }
    Busy = 0;
    if (SilentInstall)
    {
        {
            MLockerT<1> lock(MainLock);
            for (MPluginItem* plugin : PluginItems)
                TakeInstalledState(*plugin);
            FailedPlugins.Clear();
        }
        SilentReturnErrCode = code == MException::CodeLibraryFailure ? StartErrorExitCode : 1;
        SaveSettings(MSettingsFiles::Both);
        DownloadThread.Stop();
        return;
    }
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        AbortMessage = message;
    }
    FinalizeAbortPending = 1;
}

//==================================================================================================
// Removal and installation

void MStowbayEngine::UninstallItem(MItem* item)
{
    ThreadInterval = 1;
    ProgressBarEnablePending = 1;
    WriteToLog(MStringT<60>("\nSTARTING UNINSTALL FOR ITEM ") << item->GetName());
    try
    {
        InstallPackageItem(static_cast<MPackageItem*>(item), true, false, ProgressDone);
        ProgressDone += ProgressSteps > 0 ? 1.0f / ProgressSteps : 1.0f;
        SetDownloadInfo(Named("Package {0} uninstalled.", item->GetName()), true, std::min(1.0f, ProgressDone));
    }
    catch (MException& exception)
    {
        AbortPackageOperation(MStringT<60>::Format("Uninstallation of package {0} failed. {1}").arg(item->GetName()).arg(exception.GetMessage()),
                              exception.GetCode());
        return;
    }
    if (item->IsContainsPlugins() || item->IsLast())
    {
        SetDownloadInfo(MStringT<60>(InstallProcessing.FailedDeletes.Count == 0 ? "Uninstallation of all plugins finished successfully."
                                                                                 : "Uninstallation of all plugins finished, but some files "
                                                                                   "could not be removed."),
                        true, 0);
        FinalizeInstallPending = 1;
        if (SilentUninstall)
            FinalizePluginInstallation();
    }
}

void MStowbayEngine::ProcessPkgItemsInstallation(MItem* item)
{
    // A null item: the run fetched nothing and only its removals are left.
    if (item && !item->IsContainsPlugins() && !item->IsLast())
        return;
    bool runComplete = !item || item->IsLast();
    if (!runComplete)
    {
        MLockerT<1> lock(MainLock);
        runComplete = std::none_of(PackageItems.begin(), PackageItems.end(), [](const MPackageItem* package) { return package->Download; });
    }
    float progress = item ? item->GetMaxProgress() : 0.0f;
    const float step = ProgressSteps > 0 ? (1.0f - progress) / ProgressSteps : 0.0f;
    Busy = 1;
    std::vector<MPackageItem*> installs;
    {
        MLockerT<1> lock(MainLock);
        // Only packages already in the cache: the plugin binaries may arrive before the rest.
        for (MPackageItem* package : PackageItems)
            if (package->Install && !package->DownloadOnly && package->Downloaded && !package->Download)
                installs.push_back(package);
    }
    for (MPackageItem* package : installs)
    {
        InstallPackageItem(package, false, false, progress);
        progress += step;
        SetDownloadInfo(Named("Package {0} installed.", package->LocalFile), true, progress);
    }
    // The plugin binaries arrived before the run's last package: the rest follows when it arrives.
    if (!runComplete)
        return;
    std::vector<MPackageItem*> removals;
    {
        MLockerT<1> lock(MainLock);
        for (MPluginItem* plugin : PluginItems)
            if (plugin->Uninstall)
                for (MPackageItem* package : PackageItems)
                    if (MStowbayXml::GetInteger(package->CatalogueItem, "mac", 1) != 0 && package->PluginName == plugin->Name)
                        removals.push_back(package);
    }
    for (MPackageItem* package : removals)
        InstallPackageItem(package, true, false, 0);
    {
        MLockerT<1> lock(MainLock);
        for (MPackageItem* package : PackageItems)
            if (package->DownloadOnly)
            {
                package->DownloadOnly = false;
                package->CancelInstall();
            }
    }
    // Success is told only when the disk holds what was asked for; the finalisation tells the rest.
    bool complete = InstallProcessing.FailedDeletes.Count == 0;
    {
        MLockerT<1> lock(MainLock);
        complete = complete && FailedPlugins.Count == 0 &&
                   std::all_of(PluginItems.begin(), PluginItems.end(),
                               [this](const MPluginItem* plugin) { return !plugin->Install || IsPluginInstalledOnDisk(*plugin); });
    }
    if (complete && RunMode.load() == MRunMode::InstallChange)
        SetDownloadInfo(MStringT<60>("Install/change of selected plugins finished successfully."), true, 0);
    else if (complete && RunMode.load() == MRunMode::PackageUpdate)
        SetDownloadInfo(MStringT<60>("Update of selected plugins finished successfully."), true, 0);
    Busy = 0;
    FinalizeInstallPending = 1;
    if (SilentInstall)
        FinalizePluginInstallation();
}

//==================================================================================================
// The end of a run

void MStowbayEngine::FinalizePluginInstallation()
{
    FinalizeInstallPending = 0;
    const int mode = RunMode.load();
    MStringList failures;
    {
        MLockerT<1> lock(MainLock);
        for (MPluginItem* plugin : PluginItems)
        {
            const bool asked = HasTile(*plugin) && plugin->Install;
            TakeInstalledState(*plugin);
            if (asked && !plugin->Installed)
            {
                const MPackageItem* main = GetMainPackage(*plugin);
                ReportPluginNotInstalled(*plugin, main ? MStringT<60>::Format("was not installed. Its package {0} is not installed.").arg(main->Name)
                                                       : MStringT<60>("was not installed. None of its packages is installed."));
            }
            if (!SilentInstall)
                SetPluginSelectable(*plugin, true);
        }
        failures = FailedPlugins;
        FailedPlugins.Clear();
        if (!SilentInstall)
        {
            if (mode == MRunMode::UninstallAll)
            {
                for (MPluginItem* plugin : PluginItems)
                    if (IsPluginSelected(*plugin))
                        SelectPluginTile(*plugin, false);
                ReinitializeWindow();
            }
            if (OfflineMode)
                for (MPackageItem* package : PackageItems)
                    if (package->Plugin && !package->CheckDownloaded())
                        SetPluginSelectable(*package->Plugin, false);
            InstalledVst = Options.Vst;
            InstalledVst3 = Options.Vst3;
            InstalledAax = Options.Aax;
            InstalledAu = Options.Au;
            RunMode = MRunMode::Idle;
            Busy = 0;
        }
    }
    if (SilentInstall)
    {
        SaveSettings(MSettingsFiles::Both);
        ReportFailedDeletes();
        if (mode == MRunMode::SilentPackageUpdate)
        {
            RunMode = MRunMode::Idle;
            Busy = 0;
            InstallChangeSelectedPlugins(false, false);
            return;
        }
        if (HasSilentRunFailed())
            SilentReturnErrCode = 1;
        DownloadThread.Stop();
        return;
    }

    // The messages come after MainLock is released: the download thread must never spin on it
    // while a dialog is open. The run is already over then, so nothing can be queued twice.
    EnableInstallControls(true, OfflineDownloadMode.load());
    const char* run = mode == MRunMode::UninstallAll    ? "Uninstallation of all plugins"
                      : mode == MRunMode::PackageUpdate ? "Update of selected plugins"
                                                        : "Install/change of selected plugins";
    if (failures.Count > 0)
    {
        SetDownloadInfo(MStringT<60>(run) << " finished with errors. " << failures.GetString(MStringT<60>(" ")), true, 0);
        ShowMessage(MStowbayMessage::Error, MStringT<60>(run) << " finished with errors.\n\n" << failures.GetString(MStringT<60>("\n")));
    }
    else if (InstallProcessing.FailedDeletes.Count > 0)
        SetDownloadInfo(MStringT<60>(run) << " finished, but some files could not be removed.", true, 0);
    else if (mode == MRunMode::InstallChange)
    {
        MStringT<60> text("Install/change of selected plugins finished successfully. ");
        if (Options.Au)
            text << "AU plugins need to integrate with the core audio system of macOS. Restarting macOS ensures that all "
                    "components are properly loaded and that the plugin is registered with the system.";
        SetDownloadInfo(text, true, 0);
        ShowMessage(MStowbayMessage::InformationOK, MStringT<60>("Install/change of selected plugins finished successfully."));
    }
    ReportFailedDeletes();
    SaveSettings(MSettingsFiles::Both);
    ReinitializeWindow();
}

void MStowbayEngine::FinalizeAbortedInstallation()
{
    FinalizeAbortPending = 0;
    MStringT<60> message;
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        message = AbortMessage;
    }
    if (message.IsEmpty())
        message = "Unknown error.";
    {
        // What the run did before it failed stays done: each plugin shows what its packages are now.
        MLockerT<1> lock(MainLock);
        for (MPluginItem* plugin : PluginItems)
            TakeInstalledState(*plugin);
        FailedPlugins.Clear();
    }
    RunMode = MRunMode::Idle;
    EnableInstallControls(true, OfflineDownloadMode.load());
    SaveSettings(MSettingsFiles::Both);
    ReinitializeWindow();
    SetDownloadInfo(MStringT<60>("Installation failed: ") << message, true, 0);
    ShowMessage(MStowbayMessage::Error, MStringT<60>("The installation could not be completed.\n\n")
                                            << message << "\n\nPlease try again. If it keeps failing, use Repair installation.");
}

void MStowbayEngine::ReportFailedDeletes()
{
    const int count = InstallProcessing.FailedDeletes.Count;
    if (count == 0)
        return;
    MStringT<60> files;
    for (int i = 0; i < std::min(count, 10); ++i)
        files << "\n" << InstallProcessing.FailedDeletes[i];
    if (count > 10)
        files << "\n" << MStringT<60>(MStringT<60>::Format("... and {0} more, see the log.").arg(count - 10));
    // Each was named with the system's reason when its deletion failed: the report claims no cause of its own.
    MStringT<60> report("Some files could not be removed; the log gives the system's reason for each:\n");
    report << files << "\n\nWhere an application holds them (a DAW with the plugin loaded, say), close it and remove the plugin again.";
    WriteErrorToLog(report);
    // A silent run reports its result only through the exit code: files left behind are a failure.
    if (SilentInstall)
        SilentReturnErrCode = 1;
    else
        ShowMessage(MStowbayMessage::Error, report);
    InstallProcessing.FailedDeletes.Clear();
}

//==================================================================================================
// Status and questions across the threads

void MStowbayEngine::SetDownloadInfo(const MStringT<60>& text, bool withProgress, double value)
{
    WriteToLog(MStringT<60>("  info : ") << text);
    MLockerT<1> lock(CurrentDownload.Lock);
    CurrentDownload.Text = text;
    if (withProgress)
        CurrentDownload.Progress = std::clamp(value, 0.0, 1.0);
}

int MStowbayEngine::ShowDialogFromDownloadThread(const MStringT<60>& message, char markup, const MStringT<60>& button1,
                                                 const MStringT<60>& button2, const MStringT<60>& button3, int defaultAnswer,
                                                 char details, const MStringT<60>& title)
{
    if (SilentInstall)
    {
        WriteToLog(MStringT<60>("Dialog not shown in silent mode: ") << message);
        return defaultAnswer;
    }
    if (IsMainThread())
        return ShowDialogNow(message, markup, button1, button2, button3, details, title);
    {
        MLockerT<1> lock(Dialog.DialogLock);
        Dialog.DialogMessage = message;
        Dialog.DialogButton1 = button1;
        Dialog.DialogButton2 = button2;
        Dialog.DialogButton3 = button3;
        Dialog.DialogTitle = title;
        Dialog.DialogMarkup = markup;
        Dialog.DialogDetails = details;
        Dialog.DialogAnswered = 0;
    }
    Dialog.DialogRequested = 1;
    while (!Dialog.DialogAnswered.load())
    {
        if (DownloadThread.StopRequested())
        {
            Dialog.DialogRequested = 0;
            return defaultAnswer;
        }
        Pause(50);
    }
    MLockerT<1> lock(Dialog.DialogLock);
    Dialog.DialogMessage.Clear();
    Dialog.DialogButton1.Clear();
    Dialog.DialogButton2.Clear();
    Dialog.DialogButton3.Clear();
    Dialog.DialogTitle.Clear();
    return Dialog.DialogResult;
}

void MStowbayEngine::ServeTimer()
{
    if (Dialog.DialogRequested.exchange(0))
    {
        MStringT<60> message, button1, button2, button3, title;
        char markup = 0;
        char details = 0;
        {
            MLockerT<1> lock(Dialog.DialogLock);
            message = Dialog.DialogMessage;
            button1 = Dialog.DialogButton1;
            button2 = Dialog.DialogButton2;
            button3 = Dialog.DialogButton3;
            title = Dialog.DialogTitle;
            markup = Dialog.DialogMarkup;
            details = Dialog.DialogDetails;
        }
        const int answer = ShowDialogNow(message, markup, button1, button2, button3, details, title);
        {
            MLockerT<1> lock(Dialog.DialogLock);
            Dialog.DialogResult = answer;
        }
        Dialog.DialogAnswered = 1;
    }
    if (FinalizeInstallPending.load())
        FinalizePluginInstallation();
    if (FinalizeOfflinePending.load())
        FinalizeOfflineDataDownload();
    if (FinalizeAbortPending.load())
        FinalizeAbortedInstallation();
    if (EnableControlsPending.exchange(0))
        EnableInstallControls(true, OfflineDownloadMode.load());
    if (OfflineDownloadEndedPending.exchange(0))
    {
        OfflineDownloadCaption = "Download offline installation data";
        EnableInstallControls(true, 1);
    }
    if (ReinitializePending.exchange(0))
        ReinitializeWindow();
}

bool MStowbayEngine::IsMainThread() const
{
    return pthread_equal(pthread_self(), MainThread) != 0;
}

bool MStowbayEngine::WaitInSlices(int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 100)
    {
        if (DownloadThread.StopRequested())
            return false;
        Pause(100);
    }
    return !DownloadThread.StopRequested();
}

void MStowbayEngine::Pause(int milliseconds)
{
    MThread::Sleep(milliseconds);
}
