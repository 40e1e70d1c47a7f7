#pragma once

// The files a program keeps and reads back (its settings, states and records): each is read one
// way, without waiting on whatever stands at its name, and one that is there but does not load
// whole is kept beside itself under a name that says so, so that no later save replaces what it
// holds with what could be read of it, and a warning names both files.

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "kernel/MXmlMarkup.h"

#include <cstdint>
#include <string>

/**
 * How a store reads a file of its own, and what it does with one that cannot be read. Each store
 * says in a warning what the file is and what follows from its loss; the layer that owns the store
 * logs the warning (Report hands it to the program's own warning path). Any thread may use it; two
 * processes keeping the same file aside at once may both pick the same name, and the later one
 * wins.
 */
class MDamagedFile
{
public:
    /** The numbered names a file's kept copies take ("<path>.damaged", "<path>.damaged.2", …); the last is reused after that. */
    static constexpr int MaximalCopies = 100;

    /** The largest store read unless a store says less: the XML layer's limit (MXmlItem::MaxDocumentSize). */
    static constexpr std::int64_t MaximalSize = std::int64_t(64) << 20;

    /** Whether a link standing at a store's name is followed to what it names. */
    enum class Links
    {
        /**
         * Followed: the user's own files in his home, which he may have made links. One rule
         * (FollowLinks) decides for the read and the write alike: a link is followed only along
         * a chain of the acting account's own links (MAccount::GetActingUser: for a run as root,
         * root's) that ends at a regular file of that account's, or at a free name in a folder
         * that is there, where a save creates the file and a read finds none yet. Any other link
         * (another account's, one to another account's file, to a folder, a pipe or a device, one
         * into a folder that is not there, a loop) is not followed: a read refuses it, so that the
         * store keeps it aside and names it, and a write replaces it (a loop, a chain longer than
         * MFile::MaximalLinks and a link that cannot be read fail the write instead).
         */
        Followed,
        /**
         * Refused: the program's own records and whatever lies in the machine-wide folders, where
         * neither the program nor its user makes links and where one may lead a process of
         * another user to a file that is not his.
         */
        Refused,
    };

    /** Where a name leads where links are followed (Links::Followed): FollowLinks's answer. */
    struct LinkEnd
    {
        enum class Outcome
        {
            /** No link stands at the name (or nothing does): the entry itself is read or replaced. */
            NoLink,
            /** A chain that is followed: its end is read and written (Folder, Name). */
            Followed,
            /** A link that is not followed: Reason says why. */
            Refused,
        };
        Outcome Result = Outcome::NoLink;
        /** Followed: the folder that holds the chain's end, a descriptor opened with O_PATH, owned (closed with this). */
        int Folder = -1;
        /** Followed: the end's name in Folder. */
        std::string Name;
        /** Followed: the end's native path (the folder as the system names its descriptor). */
        std::string Native;
        /** Followed: whether a regular file stands at the end (false: the name is free, and a save creates the file there). */
        bool Exists = false;
        /** Refused: the reason, one sentence ("It is a link that another account made, which is not followed."). */
        MStringT<60> Reason;
        /**
         * Refused because the chain cannot be followed to an end at all (more than
         * MFile::MaximalLinks links or a loop, a link that cannot be read, a folder on the way
         * that cannot be searched): the system's error (an errno value), which fails a write.
         * 0 for every other refusal, where a write replaces the link.
         */
        int Error = 0;

        LinkEnd() = default;
        LinkEnd(LinkEnd&& other) noexcept;
        LinkEnd& operator=(LinkEnd&& other) noexcept;
        LinkEnd(const LinkEnd&) = delete;
        LinkEnd& operator=(const LinkEnd&) = delete;
        ~LinkEnd();
    };

    /**
     * The one rule for a link at the native path `native` where links are followed, for every
     * store's read (Open with Links::Followed) and write (MFile::WriteInOneStep with
     * InOneStep::Links Followed): each link of the chain that starts there, and each link met
     * among the folders its targets name, is followed only when the acting account
     * (MAccount::GetActingUser) owns it, at most MFile::MaximalLinks of them, each relative one
     * read from its own link's folder; the chain is followed when it ends at a regular file of
     * that account's or at a free name in a folder that is there. Nothing is opened but folders
     * (with O_PATH). Never throws.
     */
    static LinkEnd FollowLinks(const std::string& native);

    /**
     * Opens the store at `path` for reading into `file` (which then owns the descriptor and names
     * the file by the normalised path). Nothing it meets makes it wait: a pipe or a device is
     * refused before anything is read, and a device is never opened; what is kept is checked
     * again on the open descriptor, so that whatever took the name in between is judged by the
     * same rule. With Links::Followed a link at the name is taken as FollowLinks says. Returns
     * false when nothing stands at the name (nor at the end of a followed chain). Throws
     * MException whose message is the reason, one sentence ("It is a pipe, not a file."), when
     * anything but a regular file stands there (a folder, a pipe, a device, a socket, a link where
     * links are refused or one that is not followed), when the file is larger than `maxSize`
     * bytes, or when it cannot be opened.
     */
    static bool Open(MFileStream& file, const MStringT<60>& path, Links links, std::int64_t maxSize = MaximalSize);

    /**
     * Open for the entry `name` of the open folder `folder` (a link there is never followed), its
     * path `shown` in messages and in `file`.
     */
    static bool Open(MFileStream& file, int folder, const std::string& name, const MStringT<60>& shown, std::int64_t maxSize = MaximalSize);

    /**
     * Moves whatever stands at `path` (a file, a folder, a pipe or a link, never what a link
     * names) to the first name of GetKeptName's row that nothing holds (the last one when all are
     * held). Returns the name it now has; empty when it could not be moved (it then stays where
     * it is).
     */
    static MStringT<60> KeepAside(const MStringT<60>& path);

    /**
     * The name KeepAside gives the `number`th copy of the file at `path` (1 to MaximalCopies):
     * "<path>.damaged", then "<path>.damaged.2", … The one row of names that KeepAside fills and
     * GetKeptCopy searches.
     */
    static MStringT<60> GetKeptName(const MStringT<60>& path, int number);

    /**
     * The last name of GetKeptName's row at which something stands (a link to nothing included):
     * a copy that KeepAside kept of the file at `path`; empty when none is there.
     */
    static MStringT<60> GetKeptCopy(const MStringT<60>& path);

    /** Whether KeepAside has kept a copy of the file at `path` that is still there (GetKeptCopy is not empty). */
    static bool HasKeptCopy(const MStringT<60>& path);

    /**
     * What happened to a file that cannot be read: 'The <kind> "<path>" cannot be read
     * (<reason>); it is kept as "<kept>", and <consequence>.', or, when `kept` is empty, 'The
     * <kind> "<path>" cannot be read (<reason>) and cannot be kept aside; <consequence>.'. `kind`
     * names the file ("settings file"), `consequence` says what the program does without it
     * ("its settings start from their defaults").
     */
    static MStringT<60> Describe(const MStringT<60>& path, const char* kind, const MStringT<60>& reason, const MStringT<60>& kept,
                                 const char* consequence);

    /** KeepAside, and the warning that says so: "Warning: " and Describe's text. */
    static MStringT<60> Refuse(const MStringT<60>& path, const char* kind, const MStringT<60>& reason, const char* consequence);

    /** How Read and Load ended. */
    enum class Result
    {
        /** The file loaded whole. */
        Loaded,
        /** There is nothing at the path. */
        Missing,
        /** Something is there but is no whole store of its kind: Load has kept it aside, and its warning says so. */
        Damaged,
    };

    /**
     * Reads a store: Open, then the tree in any stored form MXmlItem::Load reads, text XML as
     * `markup` says: a record the program wrote itself is taken only when it is well-formed XML
     * (the default); markup from outside (a catalogue) is read leniently. What is there
     * but cannot be opened, is no regular file within `maxSize`, does not load whole, or has a
     * root element not named `rootName` (compared as element names; any name when `rootName` is
     * empty) is Damaged, and `reason` says why; it stays where it is. The reason quotes what the
     * file holds (the text at the damage, the root's name) only when the acting account
     * (MAccount::GetActing), for whom the warning is written, may read the file by its
     * permission bits and no access control list of another account's file could say otherwise;
     * else it names no byte of it. The tree is empty (and unnamed) unless the result is Loaded.
     * Never throws MException.
     */
    static Result Read(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName, MStringT<60>& reason,
                       std::int64_t maxSize = MaximalSize, MXmlMarkup markup = MXmlMarkup::WellFormed);

    /**
     * Read, which leaves the file it loaded open in `loaded` when the result is Loaded (closed
     * otherwise), so that the caller may look at the very bytes the tree came from (a digest of
     * them) instead of opening the name again.
     */
    static Result Read(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName, MStringT<60>& reason,
                       MFileStream& loaded, std::int64_t maxSize = MaximalSize, MXmlMarkup markup = MXmlMarkup::WellFormed);

    /**
     * The bytes of a file that is read whole rather than as a tree: Open, then every byte into
     * `bytes`. Missing when nothing stands there; Damaged, with the reason, when Open refuses
     * what stands there or the file cannot be read whole within `maxSize` (it fails or grows
     * while it is read); `bytes` is empty unless the result is Loaded. Nothing is kept aside.
     * Never throws MException.
     */
    static Result ReadBytes(std::string& bytes, const MStringT<60>& path, Links links, MStringT<60>& reason, std::int64_t maxSize = MaximalSize);

    /**
     * ReadBytes of the entry `name` of the open folder `folder` (Open's form for it), which
     * leaves the file open in `file` when the result is Loaded (closed otherwise).
     */
    static Result ReadBytes(std::string& bytes, MFileStream& file, int folder, const std::string& name, const MStringT<60>& shown, MStringT<60>& reason,
                            std::int64_t maxSize = MaximalSize);

    /**
     * Read, and the one rule for a store that cannot be read: a Damaged one is kept aside
     * (Refuse), and `warning` says so; it is empty otherwise. Never throws MException.
     */
    static Result Load(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName, const char* kind,
                       const char* consequence, MStringT<60>& warning, MXmlMarkup markup = MXmlMarkup::WellFormed);

    //==============================================================================
    // The program's warning path

    /** Receives each warning given to Report; may be called on any thread. */
    using Reporter = void (*)(const MStringT<60>& warning);

    /**
     * Hands a warning to the registered reporter, by default a line on standard error. For stores
     * of the library that have no log of their own. Never throws.
     */
    static void Report(const MStringT<60>& warning) noexcept;

    /** Registers the reporter (null restores the default) and returns the previous one. */
    static Reporter SetReporter(Reporter reporter) noexcept;
};
