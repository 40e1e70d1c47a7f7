/*
 * Builds exceptions that carry a title, a message and an error code, and reports failures caught
 * by catch-all guards. The factories differ only in message and code, and leave the title
 * default-constructed. Reports go from MReportSystemException through MFATALEXCEPTION to one
 * observer, an atomic pointer that is the only state shared between threads.
 */
#include "kernel/MException.h"

#include "kernel/MStringFormatter.h"

#include <atomic>
#include <utility>

//==============================================================================
// Factories

MException MException::General(MStringT<60> message)
{
    return MException(MStringT<60>(), std::move(message), CodeGeneral);
}

MException MException::NotImplemented(const MStringT<60>& service)
{
    return MException(MStringT<60>(), MStringT<60>::Format("Service \"{0}\" is not implemented.").arg(service),
                      CodeNotImplemented);
}

MException MException::InvalidArgument(MStringT<60> message)
{
    return MException(MStringT<60>(), std::move(message), CodeInvalidArgument);
}

MException MException::StreamFailure(MStringT<60> message)
{
    return MException(MStringT<60>(), std::move(message), CodeStreamFailure);
}

MException MException::InvalidContents(const MStringT<60>& detail)
{
    // Shares CodeStreamFailure with StreamFailure, so the code alone cannot tell the two apart. A
    // detail of "Bad header" gives "Invalid file contents. Bad header".
    return MException(MStringT<60>(), MStringT<60>::Format("Invalid file contents. {0}").arg(detail),
                      CodeStreamFailure);
}

MException MException::OpenFailure(MStringT<60> message)
{
    return MException(MStringT<60>(), std::move(message), CodeOpenFailure);
}

MException MException::NotOpen(MStringT<60> message)
{
    return MException(MStringT<60>(), std::move(message), CodeNotOpen);
}

MException MException::LibraryFailure(MStringT<60> message)
{
    return MException(MStringT<60>(), std::move(message), CodeLibraryFailure);
}

MException MException::NetworkFailure(MStringT<60> message)
{
    return MException(MStringT<60>(), std::move(message), CodeNetworkFailure);
}

//==============================================================================
// Construction

MException::MException(MStringT<60> title, MStringT<60> message, int code)
    : Title(std::move(title)), Message(std::move(message)), ErrorCode(code)
{
}

MException::MException(MStringT<60> title, const MStringFormatter& formatter, int code)
    : Title(std::move(title)), Message(formatter.GetResult()), ErrorCode(code)
{
}

MException::~MException() = default;

MSystemFailure::MSystemFailure(MStringT<60> message, int systemError)
    : MException(MStringT<60>(), std::move(message), CodeGeneral), SystemError(systemError)
{
}

int MSystemFailure::SystemErrorOf(const MException& error) noexcept
{
    // The pointer form of the cast yields null instead of throwing for other exception types. A
    // result of 0 can therefore also mean a system failure created with 0, or one sliced by
    // copying it into a plain MException.
    const auto* failure = dynamic_cast<const MSystemFailure*>(&error);
    return failure ? failure->SystemError : 0;
}

//==============================================================================
// Catch-all guards

namespace
{
std::atomic<MFatalExceptionSeam::Observer> FatalExceptionObserver{nullptr};
} // namespace

// Loads the pointer once, so the observer tested is the one called even if another thread replaces
// it in between.
void MFATALEXCEPTION(const MStringT<60>& text)
{
    // Deliberately no report in the program; only a test observer sees the text.
    if (const MFatalExceptionSeam::Observer observer = FatalExceptionObserver.load())
        observer(text);
}

void MReportSystemException(const MStringT<60>& name) noexcept
{
    // Formatting or the observer may throw, and an exception leaving this noexcept function would
    // terminate the program.
    try
    {
        MFATALEXCEPTION(MStringT<60>::Format("SYSTEM EXCEPTION! {0}").arg(name));
    }
    catch (...)
    {
        // The report must not let a second failure out of the guard.
    }
}

MFatalExceptionSeam::Observer MFatalExceptionSeam::SetObserver(Observer observer) noexcept
{
    // Swaps in one atomic step and returns the previous observer, so the caller can restore it;
    // null turns reporting off. A report already under way may still call the old one.
    return FatalExceptionObserver.exchange(observer);
}
