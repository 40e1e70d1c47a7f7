// Fuzzes the expression evaluator's rebuild of an envelope: the first byte chooses the number of
// points and the graph's maximum, the rest is the formula. No input may crash or hang; a rebuild
// gives only finite points inside the ranges, in order, within the limits.
#include "FuzzSupport.h"

#include "instruments/MEnvelopeFormula.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int count = data[0] & 0x3F;
    const int maxPoints = (data[0] & 0x40) != 0 ? 7 : 2147483647;
    const MStringT<60> formula(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    MEnvelope envelope;
    envelope.MinX = -1.0;
    envelope.MaxX = 4.0;
    envelope.MinY = -10.0;
    envelope.MaxY = 10.0;
    const MEnvelopeFormula::Result result = MEnvelopeFormula::Generate(envelope, formula, count, 0, maxPoints);
    FuzzRequire(result.Applied || envelope.GetCount() == 0, "nothing changes without a rebuild");
    FuzzRequire(envelope.GetCount() <= MEnvelopeFormula::MaxCount && envelope.GetCount() <= maxPoints,
                "the limits hold");
    for (int i = 0; i < envelope.GetCount(); ++i)
    {
        const MEnvelopeItem& point = envelope.GetPoint(i);
        FuzzRequire(std::isfinite(point.x) && std::isfinite(point.y), "points are finite");
        FuzzRequire(point.y >= envelope.MinY && point.y <= envelope.MaxY, "y is inside the range");
        FuzzRequire(i == 0 || envelope.GetPoint(i - 1).x <= point.x, "points are in order");
    }
    return 0;
}
