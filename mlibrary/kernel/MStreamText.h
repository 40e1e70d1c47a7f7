#pragma once

#include "kernel/MEncoding.h"
#include "kernel/MStream.h"
#include "kernel/MString.h"

//==============================================================================
/**
 * Writes strings to a stream through a text codec (every user asks for "utf-8"). Construction
 * looks the codec up by name (throws "No codec found for encoding {0}.", code 0) and writes its
 * header to the stream; text goes through a 1,024-byte MStreamWriter. Destruction hands the
 * bytes still buffered to the stream in one Write.
 * The stream is not owned and must outlive the writer. Not copyable.
 */
class MStreamTextWriter
{
public:
    /** A writer of `stream` through the codec named `codecName`. */
    MStreamTextWriter(MStream& stream, const MStringT<60>& codecName);

    MStreamTextWriter(const MStreamTextWriter&) = delete;
    MStreamTextWriter& operator=(const MStreamTextWriter&) = delete;

    /** Hands the buffered bytes to the stream (not while an exception unwinds). */
    ~MStreamTextWriter() noexcept(false);

    /** Writes the text's bytes in the codec's encoding. */
    void WriteText(const MStringT<60>& text);

    /** Writes the text and one line feed. */
    void WriteLine(const MStringT<60>& text);

private:
    MStreamWriter Writer;
    MEncoding::Codec* Codec;
};

//==============================================================================
/**
 * Reads lines of text from a stream through a text codec (every user asks for "utf-8").
 * Construction looks the codec up by name and reads its header from the stream; bytes come
 * through a 1,024-byte MStreamReader. The stream must outlive the reader. Not copyable.
 */
class MStreamTextReader
{
public:
    /** A reader of `stream` through the codec named `codecName`. */
    MStreamTextReader(MStream& stream, const MStringT<60>& codecName);

    MStreamTextReader(const MStreamTextReader&) = delete;
    MStreamTextReader& operator=(const MStreamTextReader&) = delete;

    /** The next line without its line end; false when the data had ended before anything was read. */
    bool ReadLine(MStringT<60>& line);

    /** The buffered byte reader (for parsers that mix lines and bytes). */
    MStreamReader& GetReader() noexcept { return Reader; }

    /** The codec in use. */
    MEncoding::Codec& GetCodec() const noexcept { return *Codec; }

private:
    MStreamReader Reader;
    MEncoding::Codec* Codec;
};
