#pragma once

#include "kernel/MString.h"

class MControl;
class MProgressWindow;

//==============================================================================
// MDocumentationPDF: a control's documentation page turned into a PDF manual by the outside
// converter wkhtmltopdf, which is started from an absolute path, never looked up.
//==============================================================================

class MDocumentationPDF
{
public:
    MDocumentationPDF() = delete;

    /** The converter program; an absolute path. */
    static MStringT<60> ConverterPath;
    /** Shows the finished PDF (the desktop's viewer with the path as one argument); tests replace it. */
    static void (*Opener)(const MStringT<60>& path);

    /** The folder of the PDF files: the folder that holds the documentation pages' folder. */
    static MStringT<60> GetDocumentationPathPDF();
    /**
     * Writes the control's page (MControl::GenerateDoc) and converts it into "<ID>.pdf" ("<ID>_intro.pdf"
     * with introduction-only documentation) in GetDocumentationPathPDF, with the page folder as
     * the converter's working folder; returns the PDF's path. A converter that is missing or
     * fails throws MException and leaves no PDF. progress (may be null) shows the steps.
     */
    static MStringT<60> Generate(MControl& control, MProgressWindow* progress);
    /** Generate under a progress window, then Opener; an error is shown over the control. */
    static void GenerateDocPDF(MControl& control);
};
