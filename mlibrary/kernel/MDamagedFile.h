#pragma once

// The files a program keeps and reads back (its settings, states and records): each is read one
// way, without waiting on whatever stands at its name, and one that is there but does not load
// whole is kept beside itself under a name that says so, so that no later save replaces what it
// holds with what could be read of it, and a warning names both files.

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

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
        /** Followed: the user's own files in his home, which he may have made links. */
        Followed,
        /**
         * Refused: the program's own records and whatever lies in the machine-wide folders, where
         * neither the program nor its user makes links and where one may lead a process of
         * another user to a file that is not his.
         */
        Refused,
    };

    /**
     * Opens the store at `path` for reading into `file` (which then owns the descriptor and names
     * the file by the normalised path). Nothing it meets makes it wait: a pipe or a device is
     * refused before anything is read, and a device is never opened; what is kept is checked
     * again on the open descriptor, so that whatever took the name in between is refused as well.
     * Returns false when nothing stands at the name. Throws MException whose message is the
     * reason, one sentence ("It is a pipe, not a file."), when anything but a regular file stands
     * there (a folder, a pipe, a device, a socket, a link where links are refused, a followed link
     * that leads to nothing or cannot be followed), when the file is larger than `maxSize` bytes,
     * or when it cannot be opened.
     */
    static bool Open(MFileStream& file, const MStringT<60>& path, Links links, std::int64_t maxSize = MaximalSize);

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
     * Reads a store: Open, then the tree in any stored form MXmlItem::Load reads. What is there
     * but cannot be opened, is no regular file within `maxSize`, does not load whole, or has a
     * root element not named `rootName` (compared as element names; any name when `rootName` is
     * empty) is Damaged, and `reason` says why; it stays where it is. The tree is empty (and
     * unnamed) unless the result is Loaded. Never throws MException.
     */
    static Result Read(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName, MStringT<60>& reason,
                       std::int64_t maxSize = MaximalSize);

    /**
     * Read, which leaves the file it loaded open in `loaded` when the result is Loaded (closed
     * otherwise), so that the caller may look at the very bytes the tree came from (a digest of
     * them) instead of opening the name again.
     */
    static Result Read(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName, MStringT<60>& reason,
                       MFileStream& loaded, std::int64_t maxSize = MaximalSize);

    /**
     * The bytes of a file that is read whole rather than as a tree: Open, then every byte into
     * `bytes`. Missing when nothing stands there; Damaged, with the reason, when Open refuses
     * what stands there or the file cannot be read whole within `maxSize` (it fails or grows
     * while it is read); `bytes` is empty unless the result is Loaded. Nothing is kept aside.
     * Never throws MException.
     */
    static Result ReadBytes(std::string& bytes, const MStringT<60>& path, Links links, MStringT<60>& reason, std::int64_t maxSize = MaximalSize);

    /**
     * Read, and the one rule for a store that cannot be read: a Damaged one is kept aside
     * (Refuse), and `warning` says so; it is empty otherwise. Never throws MException.
     */
    static Result Load(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName, const char* kind,
                       const char* consequence, MStringT<60>& warning);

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
