#pragma once

// Records the warnings of damaged files (MDamagedFile::Report) for a scope, in place of the
// reporter registered before, which it puts back however the scope ends.

#include "kernel/MDamagedFile.h"
#include "kernel/MString.h"

#include <string>
#include <vector>

class MRecordedWarnings
{
public:
    MRecordedWarnings() : Previous(MDamagedFile::SetReporter(&Record)) { Current = this; }
    ~MRecordedWarnings()
    {
        MDamagedFile::SetReporter(Previous);
        Current = nullptr;
    }

    MRecordedWarnings(const MRecordedWarnings&) = delete;
    MRecordedWarnings& operator=(const MRecordedWarnings&) = delete;

    /** The warnings reported so far, in their order. */
    std::vector<std::string> Lines;

private:
    static void Record(const MStringT<60>& warning) { Current->Lines.push_back(warning.GetSTDString()); }

    static inline MRecordedWarnings* Current = nullptr;
    MDamagedFile::Reporter Previous;
};
