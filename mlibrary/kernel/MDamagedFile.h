#pragma once

// The files a program keeps and reads back (its settings, states and records) when one is there
// but does not load whole: it is kept beside itself under a name that says so, so that no later
// save replaces what it holds with what could be read of it, and a warning names both files.

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

/**
 * What a store does with a file of its own that cannot be read. Each store says in a warning what
 * the file is and what follows from its loss; the layer that owns the store logs the warning
 * (Report hands it to the program's own warning path). Any thread may use it; two processes
 * keeping the same file aside at once may both pick the same name, and the later one wins.
 */
class MDamagedFile
{
public:
    /** The numbered names a file's kept copies take ("<path>.damaged", "<path>.damaged.2", …); the last is reused after that. */
    static constexpr int MaximalCopies = 100;

    /**
     * Moves the file at `path` to "<path>.damaged", or "<path>.damaged.N" when earlier copies
     * hold the names before. Returns the name it now has; empty when it could not be moved (it
     * then stays where it is).
     */
    static MStringT<60> KeepAside(const MStringT<60>& path);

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

    /** How Load ended. */
    enum class Result
    {
        /** The file loaded whole. */
        Loaded,
        /** There is no file at the path. */
        Missing,
        /** The file is there but does not load whole: it was kept aside, and the warning says so. */
        Damaged,
    };

    /**
     * Loads a file the program keeps, in any stored form MXmlItem::Load reads. A file that is
     * there but cannot be read whole, or whose root element is not named `rootName` (compared as
     * element names; any name when `rootName` is empty), is Damaged: it is kept aside (Refuse) and
     * `warning` says so. The tree is empty unless the result is Loaded. Never throws MException.
     */
    static Result Load(MXmlItem& tree, const MStringT<60>& path, const MStringT<60>& rootName, const char* kind, const char* consequence,
                       MStringT<60>& warning);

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
