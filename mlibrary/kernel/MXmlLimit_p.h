#pragma once

// How the XML loaders and writers hold a document to MXmlItem::MaxDocumentSize.

#include "kernel/MException.h"
#include "kernel/MStream.h"
#include "kernel/MXmlItem.h"

#include <cstdint>

/**
 * The failure of a document whose plain form is larger than MXmlItem::MaxDocumentSize: damaged
 * data, named by the limit ("The document is larger than the 64 MiB that are read back.", code
 * 256). The loaders pass it on instead of trying the document's other stored forms, because the
 * bytes were readable, only too many; callers see an MException like any other.
 */
class MXmlDocumentTooLarge final : public MException
{
public:
    MXmlDocumentTooLarge();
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

/**
 * Counts the bytes of one form of a document being written (its plain form, or what is stored of
 * it) and refuses the save once they pass MXmlItem::MaxDocumentSize: MException naming the
 * element written, "The element '<name>' is not saved: its document would be larger than the 64
 * MiB that are read back.".
 */
class MXmlWrittenSize
{
public:
    explicit MXmlWrittenSize(const MXmlItem& root) noexcept : Root(root) {}

    /** Counts `count` more bytes, before they are handed on. */
    void Add(int64_t count)
    {
        if ((Left -= count) < 0) [[unlikely]]
            Refuse();
    }

private:
    [[noreturn]] void Refuse() const;

    const MXmlItem& Root;
    int64_t Left = MXmlItem::MaxDocumentSize;
};

/** Hands every write on to another stream, counted by an MXmlWrittenSize first. */
class MXmlSizedStream final : public MStream
{
public:
    MXmlSizedStream(MStream& target, const MXmlItem& root) noexcept : Target(target), Size(root) {}

    void Write(const void* data, long long length) override
    {
        Size.Add(length);
        Target.Write(data, length);
    }
    void Flush() override { Target.Flush(); }

private:
    MStream& Target;
    MXmlWrittenSize Size;
};
