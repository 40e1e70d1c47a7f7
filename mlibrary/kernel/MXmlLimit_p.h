#pragma once

// How the XML loaders hold a document to MXmlItem::MaxDocumentSize.

#include "kernel/MException.h"
#include "kernel/MStream.h"

#include <cstdint>

/**
 * The failure of a document whose plain form is larger than MXmlItem::MaxDocumentSize: damaged
 * data ("Source compressed stream has invalid content.", code 256). The loaders pass it on
 * instead of trying the document's other stored forms, because the bytes were readable, only too
 * many; callers see an MException like any other.
 */
class MXmlDocumentTooLarge final : public MException
{
public:
    MXmlDocumentTooLarge() : MException(StreamFailure(MStringT<60>::FromStaticText("Source compressed stream has invalid content."))) {}
};

/**
 * A failure of the stream a document is read from that must end the load as a failure, where the
 * text reader otherwise takes a failing read for the end of the input: damaged compressed data
 * would else load as a cut-off document. The loaders pass it on like any MException.
 */
class MXmlInputDamaged final : public MException
{
public:
    explicit MXmlInputDamaged(const MException& cause) : MException(cause) {}
};

/**
 * The stored forms a document can have by its first bytes: each form the loaders try in vain
 * costs them a thrown failure, so they try only these. Found by MXmlPeekForms.
 */
struct MXmlStoredForms
{
    /** Begins with a zlib header: compressed MBX or compressed text. */
    bool Compressed = true;
    /** Begins with the MBX magic. */
    bool MBX = true;
};

/**
 * The forms of the document at `start`, the position of the stream (a file or memory stream),
 * which is left there. Every form when the stream is of another kind or cannot be read: the
 * loaders then try each form as the data comes.
 */
MXmlStoredForms MXmlPeekForms(MStream& stream, long long start);

/** Reads another stream and raises MXmlDocumentTooLarge once more than `limit` bytes came through. */
class MXmlLimitedStream final : public MStream
{
public:
    MXmlLimitedStream(MStream& source, int64_t limit) : Source(source), Left(limit) {}

    long long Read(void* buffer, long long length) override
    {
        const long long count = Source.Read(buffer, length);
        if (count > 0 && (Left -= count) < 0)
            throw MXmlDocumentTooLarge();
        return count;
    }

private:
    MStream& Source;
    int64_t Left;
};
