// Fuzzes the tagged binary record of MVariant: the input is a sequence of records read one after
// another. Every record that loads is read in all its forms (numbers, text, bytes), compared with
// its neighbour, and saved again; the saved record must load back to a value that saves to the
// same bytes.
#include "FuzzSupport.h"

#include "kernel/MBuffer.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MVariant.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Compressed buffers may inflate without bound; reading stops here.
constexpr int64_t MaximumBytes = 1 << 20;

std::vector<uint8_t> SaveRecord(const MVariant& value)
{
    MMemoryStream stream;
    {
        MStreamWriter writer(stream);
        value.Save(writer);
    }
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

void ReadAllForms(const MVariant& value)
{
    (void)value.GetInt8();
    (void)value.GetInt16();
    (void)value.GetInt32();
    (void)value.GetInt64();
    (void)value.GetFloat();
    (void)value.GetDouble();
    (void)value.GetString();
    (void)value.IsEmpty();
    if (value.GetType() < MVariant::TypeString)
        return;
    // Damaged compressed data throws; so does text that is no buffer form.
    for (int form = 0; form < 4; ++form)
    {
        try
        {
            MMemoryStream sink;
            const int64_t written = value.GetBuffer(sink, (form & 1) != 0, (form & 2) != 0, MaximumBytes);
            FuzzRequire(written == sink.GetSize() && written <= MaximumBytes, "GetBuffer count");
        }
        catch (MException&)
        {
        }
    }
}

/** The record of `saved` loaded back (it must load to its end). */
MVariant Reload(const std::vector<uint8_t>& saved)
{
    MBuffer buffer;
    buffer.Attach(saved.data(), static_cast<int64_t>(saved.size()));
    MVariant again;
    const int64_t end = again.Load(buffer, 0);
    FuzzRequire(end == static_cast<int64_t>(saved.size()), "a saved record loads to its end");
    return again;
}

void CheckRoundTrip(const MVariant& value)
{
    const std::vector<uint8_t> saved = SaveRecord(value);
    const MVariant again = Reload(saved);
    // Integers are saved in the smallest width that holds them, so only their value is kept.
    if (value.GetType() <= MVariant::TypeInt8)
        FuzzRequire(again.GetType() <= MVariant::TypeInt8 && again.GetInt64() == value.GetInt64(),
                    "a saved integer keeps its value");
    else
        FuzzRequire(again.GetType() == value.GetType(), "a saved record keeps its type");
    FuzzRequire(MVariant(again).Compare(value) == 0 || value.GetType() == MVariant::TypeString,
                "a loaded copy compares equal");
    // A text read from damaged UTF-8 may hold unpaired surrogates, which the UTF-8 writer drops:
    // one save settles such a text, and from then on records must reproduce themselves.
    const std::vector<uint8_t> settled = SaveRecord(again);
    const MVariant third = Reload(settled);
    FuzzRequire(SaveRecord(third) == settled, "a loaded record saves to the same bytes");
    FuzzRequire(third.Compare(again) == 0, "a settled record compares equal");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MBuffer buffer;
    buffer.Attach(data, static_cast<int64_t>(size));
    MVariant previous;
    int64_t position = 0;
    while (position < static_cast<int64_t>(size))
    {
        MVariant value;
        try
        {
            const int64_t next = value.Load(buffer, position);
            FuzzRequire(next > position && next <= static_cast<int64_t>(size), "Load advances inside the data");
            position = next;
        }
        catch (MException&)
        {
            break;
        }
        ReadAllForms(value);
        CheckRoundTrip(value);
        (void)value.Compare(previous);
        (void)previous.Compare(value);
        previous = value;
    }
    return 0;
}
