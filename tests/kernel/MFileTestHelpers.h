#pragma once

// Helpers of the file-system tests: the scratch folder and the message of a failed call.

#include "../common/MScratchFolder.h"

#include "kernel/MException.h"

#include <string>

/** Runs `work` and returns the message of the MException it throws ("" when none). */
template <class Work>
std::string MessageOf(Work&& work)
{
    try
    {
        work();
    }
    catch (MException& exception)
    {
        return exception.GetMessage().GetSTDString();
    }
    return std::string();
}
