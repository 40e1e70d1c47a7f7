#include "kernel/MException.h"

#include "kernel/MStringFormatter.h"

#include <atomic>
#include <utility>

MException::MException(MStringT<60> title, MStringT<60> message, int code)
    : Title(std::move(title)), Message(std::move(message)), Code(code)
{
}

MException::~MException() = default;

//==============================================================================
// Construction from a formatter

MException::MException(MStringT<60> title, const MStringFormatter& formatter, int code)
    : Title(std::move(title)), Message(formatter.GetResult()), Code(code)
{
}

//==============================================================================
// Catch-all guards

namespace
{
std::atomic<MFatalExceptionSeam::Observer> FatalExceptionObserver{nullptr};
} // namespace

void MFATALEXCEPTION(const MStringT<60>& text)
{
    // Deliberately no report in the program; only a test observer sees the text.
    if (const MFatalExceptionSeam::Observer observer = FatalExceptionObserver.load())
        observer(text);
}

void MReportSystemException(const MStringT<60>& name) noexcept
{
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
    return FatalExceptionObserver.exchange(observer);
}
