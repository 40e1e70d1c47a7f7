// Fuzzes the envelope CSV reader with files as other programs and users write them. The first
// byte chooses Replace, the graph's point limits and the points already there; the rest is the
// file. No input may crash or hang; every point that results is finite, inside the ranges and in
// order, and the limits hold.
#include "FuzzSupport.h"

#include "instruments/MEnvelopeCsv.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t settings = data[0];
    const char replace = (settings & 1) != 0 ? 1 : 0;
    const int minPoints = (settings >> 1) & 3;
    const int maxPoints = 4 + ((settings >> 3) & 31) * 8;
    const int existing = (settings >> 5) & 3;

    MEnvelope envelope;
    envelope.MinX = -2.0;
    envelope.MaxX = 3.0;
    envelope.MinY = -1.0;
    envelope.MaxY = 1.0;
    for (int i = 0; i < existing; ++i)
        envelope.Points.Add(new MEnvelopeItem(i * 0.5, 0.25));

    MMemoryStream stream;
    stream.Attach(data + 1, static_cast<long long>(size - 1));
    try
    {
        const MEnvelopeCsv::ImportResult result = MEnvelopeCsv::Read(stream, envelope, replace, minPoints, maxPoints);
        FuzzRequire(result.Imported >= 0 && result.LeftOut >= 0, "counts are not negative");
        FuzzRequire(result.Refused ? envelope.GetCount() == existing : envelope.GetCount() >= minPoints,
                    "the minimum holds, or nothing changed");
        FuzzRequire(envelope.GetCount() <= maxPoints, "the maximum holds");
        (void)MEnvelopeCsv::GetResultMessage(result, minPoints, maxPoints);
    }
    catch (MException&)
    {
        // A read error is shown to the user.
    }
    for (int i = 0; i < envelope.GetCount(); ++i)
    {
        const MEnvelopeItem& point = envelope.GetPoint(i);
        FuzzRequire(std::isfinite(point.x) && std::isfinite(point.y), "points are finite");
        FuzzRequire(point.x >= envelope.MinX && point.x <= envelope.MaxX, "x is inside the range");
        FuzzRequire(point.y >= envelope.MinY && point.y <= envelope.MaxY, "y is inside the range");
        FuzzRequire(i == 0 || envelope.GetPoint(i - 1).x <= point.x, "points are in order");
    }
    return 0;
}
