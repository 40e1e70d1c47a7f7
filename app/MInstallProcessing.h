#pragma once

// What the controller keeps of the install interpreter: the plugin formats a run installs or
// removes, the files a run failed to delete and the function through which the interpreter asks
// the user. The interpreter's script processing joins this class with the install engine.

#include "kernel/MString.h"
#include "kernel/MStringList.h"

/** The interpreter's state owned by the controller. Not copyable. */
class MInstallProcessing
{
public:
    /**
     * Asks the user on behalf of the interpreter: the message (markup when `markup` is set), up
     * to three button captions, the default answer, whether the message is a details text, and a
     * title. Returns the answer (1 "ok", 2 "cancel", 3 "yes", 4 "no").
     */
    using DialogFunctionType = int (*)(const MStringT<60>& message, char markup, const MStringT<60>& button1,
                                       const MStringT<60>& button2, const MStringT<60>& button3, int defaultAnswer,
                                       char details, const MStringT<60>& title);

    MInstallProcessing() = default;
    MInstallProcessing(const MInstallProcessing&) = delete;
    MInstallProcessing& operator=(const MInstallProcessing&) = delete;

    /** The plugin formats installed or removed, in this order: VST, VST3, AAX, AU. */
    bool FormatVST = true;
    bool FormatVST3 = true;
    bool FormatAAX = true;
    bool FormatAU = true;

    /** Files the interpreter could not delete (reported and emptied when a run ends). */
    MStringList FailedDeletes;

    /** The interpreter's questions go here; null asks nobody (the default answer is taken). */
    DialogFunctionType DialogFunction = nullptr;
};
