/*
 * Packs the presets files below a root folder into one resource library and brings them back from
 * such a library. Backup lists the files, builds the library's definition from that list and
 * compiles it into the output. Restore turns each item's path into a relative one or refuses it,
 * then walks from a single root handle to the target folder. There it either writes the item's
 * bytes as a new file or, once a safety copy of the existing file is on disk, merges them into
 * that file. The helpers for restoring work on a folder handle and a single name, so a path is
 * never resolved as a whole below the root.
 */
#include "mwindows/presets/MPresetBackup.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileIterator.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetManager.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Path = MPathFormat<0>;

/** Nothing larger is restored: the manager could not read it as a presets file anyway. */
constexpr long long MaxRestoredFile = MXmlItem::MaxDocumentSize;

/** Skips the safety folder while the presets files are listed. */
class MSkipSafetyFolder final : public MFile::GetFileListProgress
{
public:
    // Both this path and the ones tested in Continue go through GetCorrectPath, so they are
    // compared in the same form.
    explicit MSkipSafetyFolder(const MStringT<60>& root)
        : Skipped(Path::GetCorrectPath(Path::AppendPath(root, MStringT<60>(MPresetBackup::SafetyFolder))))
    {
    }
    bool Continue(const MStringT<60>& path) override { return !(Path::GetCorrectPath(path) == Skipped); }

private:
    MStringT<60> Skipped;
};

//==============================================================================
// Files below the root, reached through folder handles that never follow a link

/** An open folder or file handle. Not copyable. */
class MHandle
{
public:
    // A negative value means no handle. A failed open returns -1, so its result can be passed
    // straight in and tested with Get() < 0. From here on the object owns the descriptor.
    explicit MHandle(int handle = -1) noexcept : Handle(handle) {}
    MHandle(MHandle&& other) noexcept : Handle(other.Handle) { other.Handle = -1; }
    MHandle& operator=(MHandle&& other) noexcept
    {
        // The swap leaves the old descriptor in the object on the right, whose destructor closes
        // it. In OpenFolderBeneath that is a temporary, so the parent folder closes as soon as its
        // child is open.
        std::swap(Handle, other.Handle);
        return *this;
    }
    ~MHandle()
    {
        if (Handle >= 0)
            ::close(Handle);
    }
    int Get() const noexcept { return Handle; }

private:
    int Handle;
};

/** The folder below `folder` named by the components, created where missing; invalid when a component is a link or no folder. */
MHandle OpenFolderBeneath(const MHandle& folder, const std::vector<std::string>& components, size_t count)
{
    // Works on a duplicate, so the result can be closed without closing the caller's handle. With
    // a count of 0 the result is simply a second handle to the same folder.
    MHandle current(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && current.Get() >= 0; ++i)
    {
        // EEXIST says only that the name is taken, perhaps by a file or a link. The openat below
        // decides whether it is a real folder.
        if (::mkdirat(current.Get(), components[i].c_str(), 0777) != 0 && errno != EEXIST)
            return MHandle();
        // Each component is opened relative to its parent's handle, since O_NOFOLLOW covers just
        // the last component of a path. Opening "A/B" in one call would still follow a link at
        // "A".
        current = MHandle(::openat(current.Get(), components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

// Loops because write may take fewer bytes than asked; one call is given 1 GiB at most. An
// interrupted call is repeated, while a result of 0 counts as failure, as retrying it might never
// end.
void WriteAll(int handle, const std::uint8_t* data, long long size, const MStringT<60>& name)
{
    while (size > 0)
    {
        const ssize_t written = ::write(handle, data, static_cast<size_t>(std::min<long long>(size, 1 << 30)));
        if (written <= 0)
        {
            if (written < 0 && errno == EINTR)
                continue;
            throw MException::StreamFailure(MStringT<60>::Format("Error writing to file \"{0}\". Probably the disk is full.").arg(name));
        }
        data += written;
        size -= written;
    }
}

/** Replaces name in folder by the bytes in one step (a link at the name is replaced, never followed). */
void WriteBeneath(const MHandle& folder, const std::string& name, const MMemoryStream& bytes, const MStringT<60>& shown)
{
    MFile::InOneStep how;
    how.Durability = MDurability::WaitForDisk;
    MFile::WriteInOneStep(folder.Get(), name, shown, how, [&bytes](MFileStream& file) {
        // Takes the whole buffer by pointer and size, so it doesn't matter that parsing may have
        // moved the stream's read position before.
        file.Write(bytes.GetData(), bytes.GetSize());
        return true;
    });
}

/** The bytes of the regular file name in folder, opened without following a link. */
void ReadBeneath(const MHandle& folder, const std::string& name, MMemoryStream& bytes, const MStringT<60>& shown)
{
    const MHandle file(::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    // The type is checked on the open handle, so it describes the very file read below. The check
    // is needed because a folder can also be opened with O_RDONLY.
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw MException::OpenFailure(MStringT<60>::Format("File \"{0}\" could not be opened. Make sure that it exists.").arg(shown));
    std::vector<std::uint8_t> block(65536);
    for (;;)
    {
        const ssize_t count = ::read(file.Get(), block.data(), block.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw MException::StreamFailure(MStringT<60>::Format("Error reading from file \"{0}\".").arg(shown));
        if (count == 0)
            break;
        bytes.Write(block.data(), count);
        // Tested after each block, so the buffer exceeds the limit by one block (65536 bytes) at
        // most. A file of exactly MaxRestoredFile bytes still passes.
        if (bytes.GetSize() > MaxRestoredFile)
            throw MException::InvalidContents(MStringT<60>::Format("The presets in \"{0}\" cannot be read.").arg(shown));
    }
    bytes.Seek(0, MStream::SeekFromStart);
}

/** Keeps the bytes as a new safety copy of the file: the first free one of "Name.presets", "Name 2.presets", … */
void KeepSafetyCopy(const MHandle& root, const std::vector<std::string>& components, const MMemoryStream& bytes,
                    const MStringT<60>& shown)
{
    // The copy mirrors the file's own folders inside the safety folder: the components "A",
    // "b.presets" lead to the folders "PRESETBACKUP", "A". The components must not be empty, as
    // the last one is the file name.
    std::vector<std::string> folders{MPresetBackup::SafetyFolder};
    folders.insert(folders.end(), components.begin(), components.end() - 1);
    const MHandle folder = OpenFolderBeneath(root, folders, folders.size());
    if (folder.Get() < 0)
        throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".").arg(shown));
    const std::string& name = components.back();
    const size_t dot = name.rfind('.');
    // Splits at the last dot so that the number lands before the extension: "b.presets" gives "b"
    // and ".presets", and the second copy is named "b 2.presets". A name without a dot gets the
    // number at its end.
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int number = 1; number < 100000; ++number)
    {
        // Earlier copies are never replaced: each restore keeps the file as it found it.
        const std::string candidate = number == 1 ? name : stem + " " + std::to_string(number) + extension;
        // O_EXCL makes testing and taking the name one step: an existing file or link fails with
        // EEXIST and the next number is tried. Other errors would recur with each number, so they
        // end the loop.
        const MHandle file(::openat(folder.Get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.Get() < 0)
        {
            if (errno == EEXIST)
                continue;
            break;
        }
        WriteAll(file.Get(), bytes.GetData(), bytes.GetSize(), shown);
        // Restore changes the original after this function returns, so the copy counts only when
        // it has reached the disk. If fsync fails, the exception below stops the restore before
        // the original is touched.
        if (::fsync(file.Get()) != 0)
            break;
        return;
    }
    throw MException::OpenFailure(MStringT<60>::Format("File \"{0}\" could not be created. Make sure there is no "
                                                       "write-protected file already existing.")
                                      .arg(shown));
}

/** The item's bytes, within the bound of a presets file. */
void ReadItem(MLargeResourceLibrary& library, MXmlItem& item, MMemoryStream& bytes, const MStringT<60>& shown)
{
    // The declared size turns away a too large item before anything is unpacked. The loop below
    // counts the bytes really delivered as well, since the attribute is only a statement in the
    // library.
    if (item.GetExistingAttribute(MStringT<60>(MLargeResourceLibrary::AttributeFileSize)).GetInt64() > MaxRestoredFile)
        throw MException::InvalidContents(MStringT<60>::Format("The presets in \"{0}\" cannot be read.").arg(shown));
    std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(item));
    std::vector<std::uint8_t> block(65536);
    for (;;)
    {
        const long long count = loader->Reader.Read(block.data(), static_cast<long long>(block.size()));
        if (count <= 0)
            break;
        bytes.Write(block.data(), count);
        if (bytes.GetSize() > MaxRestoredFile)
            throw MException::InvalidContents(MStringT<60>::Format("The presets in \"{0}\" cannot be read.").arg(shown));
    }
    bytes.Seek(0, MStream::SeekFromStart);
}

/** The components of the native bytes of a relative path (MFileSystemRoot::ToNative, which may throw), split at '/'. */
std::vector<std::string> SplitComponents(const MStringT<60>& relative)
{
    std::vector<std::string> components;
    const std::string text = MFileSystemRoot::ToNative(relative);
    // The condition is <= so that a trailing '/' yields an empty last component: "a/" gives "a"
    // and "", and an empty text gives one empty component. DecideRestorePath relies on this to
    // refuse such paths.
    for (size_t start = 0; start <= text.size();)
    {
        const size_t end = std::min(text.find('/', start), text.size());
        components.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

bool EndsWith(const MStringT<60>& text, const char* ending)
{
    const MStringT<60> tail(ending);
    // Negative when the text is shorter than the ending, in which case nothing is compared.
    const int start = text.GetLength() - tail.GetLength();
    return start >= 0 && CompareStrings(text, start, tail, 0, INT_MAX) == 0;
}
} // namespace

//==============================================================================
// Backup

MStringList MPresetBackup::ListPresetFiles(const MStringT<60>& root)
{
    MStringList files;
    const MFileFilter filter(MStringT<60>(), MStringT<60>("presets"));
    MSkipSafetyFolder skip(root);
    MFile::GetFileList(0, 1, root, root, 1, files, &filter, &skip);
    return files;
}

MStringList MPresetBackup::Backup(const MStringT<60>& root, const MStringT<60>& output, MProgressWindowOrBar& progress)
{
    // The one list feeds the definition, the progress range and the returned report, so all three
    // speak of the same files.
    const MStringList files = ListPresetFiles(root);
    MXmlItem definition{MStringT<60>(DirectoryRoot)};
    MLargeResourceLibrary::CreateDefinitionFromPath(files, definition);
    progress.SetAll(MStringT<60>("Backing up presets"), 0, files.Count, 0, true, 0);
    // An incomplete library never takes the place of the output file.
    MPresetFile::WriteAtomically(output, [&](MStream& stream) {
        MLargeResourceLibrary::MItemResolver resolver;
        MLargeResourceLibrary::Compile(root, definition, stream, resolver, progress, LibraryFlags, LibraryQuality);
    });
    return files;
}

MStringT<60> MPresetBackup::GetBackupReport(const MStringList& files)
{
    return MStringT<60>::Format("Backup has been successful, processed {0} preset files:\n\n{1}")
        .arg(files.Count)
        .arg(files.GetString(MStringT<60>(", ")));
}

//==============================================================================
// Restore

bool MPresetBackup::DecideRestorePath(const MStringT<60>& itemPath, MStringT<60>& relative)
{
    relative = itemPath;
    // For "Eqpresets.xml" the match is at 2, so "Eq" is kept and the result is "Eq.presets". A
    // match at 0 is left alone, because cutting there would leave a name with nothing before
    // ".presets".
    const int legacy = relative.SearchT(MStringT<60>("presets.xml"), 1);
    if (legacy >= 1)
    {
        relative = relative.GetSubString(0, legacy);
        relative << ".presets";
    }
    // The empty test has to come first, as the second one reads character 0.
    if (relative.IsEmpty() || relative[0].GetCode() == u'/')
        return false;
    // A NUL would end the name early once c_str() hands it to the system calls, so that another
    // file than the one checked would be opened.
    for (int i = 0; i < relative.GetLength(); ++i)
        if (relative[i].GetCode() == 0 || relative[i].GetCode() == u'\\')
            return false;
    // On the bytes the system will receive: a character that carries '/' or '.' is no separator
    // or step there, and a text that no file name holds is refused.
    std::vector<std::string> components;
    try
    {
        components = SplitComponents(relative);
    }
    catch (MException&)
    {
        return false;
    }
    // Empty components come from a leading, doubled or trailing '/': "A//b.presets" splits into
    // "A", "" and "b.presets".
    for (const std::string& component : components)
        if (component.empty() || component == "." || component == "..")
            return false;
    // Only a first component that is a folder can lead into the safety folder; a single component
    // is a file name directly in the root.
    if (components.size() > 1 && MFileSystemRoot::FromNative(components.front().c_str()) == MStringT<60>(SafetyFolder))
        return false;
    // The second ending lets through a plain "presets.xml", which the renaming above leaves as it
    // is.
    return EndsWith(relative, ".presets") || EndsWith(relative, "presets.xml");
}

MPresetRestoreResult MPresetBackup::Restore(const MStringT<60>& root, const MStringT<60>& path)
{
    MPresetRestoreResult result;
    MLargeResourceLibrary library;
    library.Load(path);
    // The root must already exist. It is opened without O_NOFOLLOW, so the root itself may be a
    // link; the rule against links applies to what lies below it.
    const MHandle rootFolder(::open(MFileSystemRoot::GetNativePath(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFolder.Get() < 0)
        throw MException::OpenFailure(MStringT<60>::Format("Could not create path \"{0}\".").arg(root));

    const auto refuse = [&result](const MStringT<60>& itemPath) {
        result.Errors << MStringT<60>(MStringT<60>::Format("The backup item \"{0}\" is not restored: only presets files inside the data "
                                              "folder are restored, never through a link.\n")
                             .arg(itemPath));
    };
    MXmlItem::IteratorName items;
    items.Reset(&library, MStringT<60>(MLargeResourceLibrary::FileItemName));
    // Two items may lead to the same file, such as "Eqpresets.xml" and "Eq.presets". The later one
    // then finds the file the earlier one wrote and is merged into it.
    while (++items)
    {
        MXmlItem& item = *items.Get();
        const MStringT<60> itemPath = item.GetAttribute(MStringT<60>(MLargeResourceLibrary::AttributePath), MStringT<60>());
        MStringT<60> relative;
        if (!DecideRestorePath(itemPath, relative))
        {
            refuse(itemPath);
            continue;
        }
        const MStringT<60> shown = Path::AppendPath(root, relative);
        const std::vector<std::string> components = SplitComponents(relative);
        // The last component is the file name, hence the count less one. For a file directly in
        // the root the count is 0 and the folder is the root. Missing folders are created here,
        // before the item's data is read.
        const MHandle folder = OpenFolderBeneath(rootFolder, components, components.size() - 1);
        if (folder.Get() < 0)
        {
            refuse(itemPath);
            continue;
        }
        const std::string& name = components.back();
        struct stat existing;
        // Without following links, a link at the name is reported as a link, fails the test for a
        // regular file and is refused.
        const bool exists = ::fstatat(folder.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && !S_ISREG(existing.st_mode))
        {
            refuse(itemPath);
            continue;
        }
        MMemoryStream data;
        ReadItem(library, item, data, shown);
        if (!exists)
        {
            WriteBeneath(folder, name, data, shown);
            ++result.Restored;
            result.Processed.Add(relative);
            continue;
        }

        // Both trees are parsed and the safety copy is made outside the try block. A failure in
        // any of these steps therefore ends the whole restore with this file still as it was
        // found.
        MXmlItem backupTree;
        MPresetFile::LoadTree(backupTree, data, shown, MaxRestoredFile);
        MMemoryStream old;
        ReadBeneath(folder, name, old, shown);
        MXmlItem existingTree;
        MPresetFile::LoadTree(existingTree, old, shown, MaxRestoredFile);
        KeepSafetyCopy(rootFolder, components, old, shown);
        try
        {
            // With a result of 0 the file is not written and Restored stays the same, although the
            // item is still listed in Processed. A failed write in this block reaches the catch
            // below and becomes a line of the report.
            if (MPresetManager::Merge(existingTree, backupTree, 0, 1, false, false) > 0)
            {
                MMemoryStream text;
                existingTree.SaveXML(text, false, false);
                WriteBeneath(folder, name, text, shown);
                ++result.Restored;
            }
        }
        catch (MException& error)
        {
            // The case is recognised by the message's exact text, so rewording it where Merge
            // throws it would send such files to the else branch, where they are only reported and
            // not replaced.
            if (error.GetMessage() == MStringT<60>("Cannot merge presets without names."))
            {
                // Presets without names cannot be merged: the backed-up file takes the place of
                // the file, whose content the safety copy keeps, and the report says so.
                WriteBeneath(folder, name, data, shown);
                ++result.Restored;
                result.Errors << MStringT<60>(MStringT<60>::Format("\"{0}\" was replaced by the backed-up file, as its presets "
                                                      "could not be merged ({1}); its previous content is kept in "
                                                      "\"{2}\".\n")
                                     .arg(relative)
                                     .arg(error.GetMessage())
                                     .arg(MStringT<60>(SafetyFolder)));
            }
            else
            {
                result.Errors << error.GetMessage();
                result.Errors << "\n";
            }
        }
        // Reached after a failed merge too, so Processed can name more files than Restored counts.
        // Refused items never get here.
        result.Processed.Add(relative);
    }
    return result;
}

MStringT<60> MPresetRestoreResult::GetReport() const
{
    const MStringT<60> files = Processed.GetString(MStringT<60>(", "));
    // A single refused or replaced item is enough for the error form, even if the other files were
    // restored. Restored and the list of names may then differ.
    if (Errors.IsEmpty())
        return MStringT<60>::Format("Restore has been successful, processed {0} preset files:\n\n{1}").arg(Restored).arg(files);
    return MStringT<60>::Format("There have been errors:\n\n{0}\nProcessed {1} preset files:\n\n{2}").arg(Errors).arg(Restored).arg(files);
}
