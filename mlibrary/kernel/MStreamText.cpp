/*
 * Binds a stream, a small byte buffer and a codec found by name, so that text passes through the
 * codec into or out of the buffer; GetStringUTF8 drains a stream this way.
 */
#include "kernel/MStreamText.h"

//==============================================================================
// MStreamTextWriter

MStreamTextWriter::MStreamTextWriter(MStream& stream, const MStringT<60>& codecName)
    : Writer(stream, 1024), Codec(MEncoding::GetCodec(codecName))
{
    // Goes straight to the stream, so it precedes any text still held in Writer.
    Codec->WriteHeader(stream);
}

MStreamTextWriter::~MStreamTextWriter() noexcept(false) = default;

void MStreamTextWriter::WriteText(const MStringT<60>& text)
{
    Codec->WriteText(Writer, text);
}

void MStreamTextWriter::WriteLine(const MStringT<60>& text)
{
    Codec->WriteLine(Writer, text);
}

//==============================================================================
// MStreamTextReader

MStreamTextReader::MStreamTextReader(MStream& stream, const MStringT<60>& codecName)
    : Reader(stream, 1024), Codec(MEncoding::GetCodec(codecName))
{
    Codec->ReadHeader(stream);
}

bool MStreamTextReader::ReadLine(MStringT<60>& line)
{
    return Codec->ReadLine(Reader, line);
}

//==============================================================================
// Whole-stream text (the MStream member that needs a codec)

MStringT<60> MStream::GetStringUTF8(char fromStart)
{
    if (fromStart)
        Seek(0, SeekFromStart);
    MStringT<60> text;
    MStreamTextReader reader(*this, "utf-8");
    MStringT<60> line;
    while (reader.ReadLine(line))
    {
        text << line;
        // ReadLine drops line ends, so "a\nb" comes back as "a\nb\n", with a final line feed the
        // data lacked.
        text << '\n';
    }
    // Runs last, over the joined text; tabs and the added line feeds survive it.
    text.CutOffInsideT<CutOffClassificators::BadCharacter>();
    return text;
}
