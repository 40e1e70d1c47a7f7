// Fuzzes the FLAC reader on a memory stream, with a small maximum length so that streams that
// expand a lot are cut off early. A stream that loads is saved and loaded again: the writer
// must accept whatever the reader gives, and the length must survive.
#include "AudioFuzzSupport.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int MaxLength = 1 << 16;
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    MAudioBuffer buffer;
    try
    {
        buffer.LoadFLAC(input, MaxLength);
    }
    catch (MException&)
    {
        CheckAudioBuffer(buffer);
        return 0;
    }
    CheckAudioBuffer(buffer);
    FuzzRequire(buffer.Length < MaxLength, "maximum length");

    MMemoryStream saved;
    buffer.SaveFLAC(saved);
    MMemoryStream reread;
    reread.Attach(saved.GetData(), saved.GetSize());
    MAudioBuffer again;
    again.LoadFLAC(reread, MaxLength);
    FuzzRequire(again.Length == buffer.Length && again.Samples.Count == buffer.Samples.Count, "round trip");
    return 0;
}
