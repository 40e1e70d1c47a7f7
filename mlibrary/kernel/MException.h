#pragma once

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

#include <utility>

/**
 * The one error type of the library: an English message for the user or the log, a title
 * (left empty by the library) and a code saying what kind of failure it is (MException::Code).
 *
 * Raise sites use the factory of their kind (`throw MException::StreamFailure(message)`), which
 * leaves the title empty; the constructors are for a title or a code of the caller's own.
 * Thrown by value, caught by reference (`catch (MException&)`). Copies share the texts' buffers.
 */
class MException
{
public:
    //==============================================================================
    // Codes

    /**
     * The kinds of failure and their codes. The numbers are fixed: they reach logs and stored
     * files, and callers compare them.
     */
    enum Code : int
    {
        /** Any failure without a more specific kind (most raise sites): "Invalid datetime format." */
        CodeGeneral = 0,
        /** An operation the object does not implement: "Service "…" is not implemented." */
        CodeNotImplemented = 1,
        /** An invalid argument: "Invalid seek origin." */
        CodeInvalidArgument = 2,
        /**
         * A library opened at its first call (kernel/MSharedLibrary.h) that cannot be opened or
         * lacks a function or an object: the program is incomplete, not its data.
         */
        CodeLibraryFailure = 3,
        /** A stream read, write or seek that failed, or contents that cannot be read ("Invalid file contents. …"). */
        CodeStreamFailure = 256,
        /** A file that cannot be opened or created, or a compressor that cannot be initialised. */
        CodeOpenFailure = 257,
        /** A stream used before it was opened: "File stream is not initialized." */
        CodeNotOpen = 258,
        /** A network or download failure of the HTTP client. */
        CodeNetworkFailure = 513,
    };

    //==============================================================================
    // Factories: an empty title, the message and the kind's code

    /** CodeGeneral. */
    static MException General(MStringT<60> message);

    /** CodeNotImplemented with "Service "<service>" is not implemented.". */
    static MException NotImplemented(const MStringT<60>& service);

    /** CodeInvalidArgument. */
    static MException InvalidArgument(MStringT<60> message);

    /** CodeLibraryFailure. */
    static MException LibraryFailure(MStringT<60> message);

    /** CodeStreamFailure. */
    static MException StreamFailure(MStringT<60> message);

    /** CodeStreamFailure with "Invalid file contents. <detail>": data that cannot be read as its format. */
    static MException InvalidContents(const MStringT<60>& detail);

    /** CodeOpenFailure. */
    static MException OpenFailure(MStringT<60> message);

    /** CodeNotOpen. */
    static MException NotOpen(MStringT<60> message);

    /** CodeNetworkFailure. */
    static MException NetworkFailure(MStringT<60> message);

    //==============================================================================
    // Construction

    /** An exception with the given title, message and code; the texts are shared, not copied. */
    MException(MStringT<60> title, MStringT<60> message, int code);

    /**
     * An exception whose message is the formatter's finished text:
     * `MException("", MStringT<60>::Format("File \"{0}\" could not be opened.").arg(path), CodeOpenFailure)`.
     */
    MException(MStringT<60> title, const MStringFormatter& formatter, int code);

    virtual ~MException();

    //==============================================================================
    // Access

    /** The title (empty for every exception the library raises). */
    const MStringT<60>& GetTitle() const noexcept { return Title; }

    /** The English message. */
    const MStringT<60>& GetMessage() const noexcept { return Message; }

    /** The kind of failure: one of Code for the library's own exceptions. */
    int GetCode() const noexcept { return ErrorCode; }

protected:
    MStringT<60> Title;
    MStringT<60> Message;
    int ErrorCode;
};

/**
 * A failure of a system call: an MException of CodeGeneral whose message names what failed, and
 * the system's error number, so that a caller can tell a failure that may pass when tried again
 * (a full disk, a busy file) from one that cannot (a folder at a file's name). Caught as
 * MException; copies keep the number.
 */
class MSystemFailure : public MException
{
public:
    MSystemFailure(MStringT<60> message, int systemError);

    /** The errno value the failed call gave when `error` is an MSystemFailure, else 0. */
    static int SystemErrorOf(const MException& error) noexcept;

private:
    int SystemError;
};

//==============================================================================
// Catch-all guards
//
// Work that must not fail (event handlers, thread bodies, painting, start-up and teardown,
// data-folder creation) runs inside a guard: an MException is swallowed, any other exception
// is reported to MFATALEXCEPTION as "SYSTEM EXCEPTION! <guard name>", and the caller carries on
// as if the work had finished. Guards are named after the guarded operation, class and method
// joined by two colons ("MModule::Initialize").

/**
 * The report hook of the catch-all guards; `text` describes an exception that was not an
 * MException. It does nothing with the text, and nothing may depend on it.
 */
void MFATALEXCEPTION(const MStringT<60>& text);

/**
 * Reports an exception of another type than MException caught by the guard `name`: calls
 * MFATALEXCEPTION with "SYSTEM EXCEPTION! " followed by the name. Never throws: a failure while
 * building the text is dropped.
 */
void MReportSystemException(const MStringT<60>& name) noexcept;

/**
 * Runs `work()` under a catch-all guard named `name`: an MException is swallowed, any other
 * exception goes to MReportSystemException(name). Returns normally in every case.
 */
template <class Work>
void MCatchAllGuard(const MStringT<60>& name, Work&& work) noexcept
{
    try
    {
        std::forward<Work>(work)();
    }
    catch (MException&)
    {
        // Guarded work may fail; the failure has been reported where it was raised.
    }
    catch (...)
    {
        MReportSystemException(name);
    }
}

/** Test seam: lets tests see the texts that reach MFATALEXCEPTION. */
namespace MFatalExceptionSeam
{
/** Receives each text given to MFATALEXCEPTION. */
using Observer = void (*)(const MStringT<60>& text);

/** Installs an observer (null removes it; the program never installs one); returns the previous one. */
Observer SetObserver(Observer observer) noexcept;
} // namespace MFatalExceptionSeam
