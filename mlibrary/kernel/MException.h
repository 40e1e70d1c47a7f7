#pragma once

#include "kernel/MString.h"

#include <utility>

class MStringFormatter;

/**
 * The one error type of the library: an English message for the user or the log, a title
 * (left empty by the library) and a code saying what kind of failure it is:
 * 0 general, 1 operation not implemented, 2 invalid argument, 256 stream read, write or seek
 * failed or contents unreadable, 257 file cannot be opened or created (or a compression stream
 * cannot be initialised), 258 stream used before it was opened, 513 network and download failures.
 *
 * Thrown by value, caught by reference (`catch (MException&)`). Copies share the texts' buffers.
 */
class MException
{
public:
    /** An exception with the given title, message and code; the texts are shared, not copied. */
    MException(MStringT<60> title, MStringT<60> message, int code);

    //==============================================================================
    // Construction from a formatter (MException.cpp, formatter section)

    /**
     * An exception whose message is the formatter's finished text:
     * `throw MException("", MStringT<60>::Format("File \"{0}\" could not be opened.").arg(path), 257)`.
     */
    MException(MStringT<60> title, const MStringFormatter& formatter, int code);

    //==============================================================================

    virtual ~MException();

    /** The title (empty for every exception the library raises). */
    const MStringT<60>& GetTitle() const noexcept { return Title; }

    /** The English message. */
    const MStringT<60>& GetMessage() const noexcept { return Message; }

    /** The kind of failure (see the class description). */
    int GetCode() const noexcept { return Code; }

protected:
    MStringT<60> Title;
    MStringT<60> Message;
    int Code;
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
