#include "instruments/MEnvelopeCsv.h"

#include "kernel/MLock.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
double ClampInto(double value, double minimum, double maximum) noexcept
{
    return std::max(std::min(value, maximum), minimum);
}
} // namespace

MStringT<60> MEnvelopeCsv::FormatLine(double x, double y)
{
    return MStringT<60>::Format("{0.6};{1.6}").arg(x).arg(y);
}

void MEnvelopeCsv::Write(MStream& stream, const MEnvelope& envelope)
{
    for (int i = 0; i < envelope.GetCount(); ++i)
    {
        const MEnvelopeItem& point = envelope.GetPoint(i);
        stream.WriteLine(FormatLine(point.x, point.y), 0);
    }
}

bool MEnvelopeCsv::ParseLine(const MStringT<60>& line, double& x, double& y)
{
    int separator = -1;
    for (const uint32_t wanted : {uint32_t(';'), uint32_t(','), uint32_t('\t')})
    {
        for (int i = 0; i < line.GetLength() && separator < 0; ++i)
        {
            if (line[i].Code == wanted)
                separator = i;
        }
        if (separator >= 0)
            break;
    }
    if (separator < 0)
        return false;
    x = line.GetSubString(0, separator).GetDouble();
    y = line.GetSubString(separator + 1, line.GetLength()).GetDouble();
    // The number reader takes "nan", "inf" and overflowing exponents as the C library does;
    // such a point would break the sort, the repair and the painting.
    return std::isfinite(x) && std::isfinite(y);
}

MEnvelopeCsv::ImportResult MEnvelopeCsv::Read(MStream& stream, MEnvelope& envelope, char replace, int minPoints,
                                              int maxPoints)
{
    ImportResult result;
    const int kept = replace ? 0 : envelope.GetCount();
    const int room = std::max(0, maxPoints - kept);

    // Every line is read before the envelope is touched, so a read error loses nothing.
    std::vector<std::pair<double, double>> read;
    MStringT<60> line;
    while (stream.ReadLine(line, 0))
    {
        double x = 0.0;
        double y = 0.0;
        if (!ParseLine(line, x, y))
            continue;
        if (static_cast<int>(read.size()) >= room)
        {
            ++result.LeftOut;
            continue;
        }
        read.emplace_back(ClampInto(x, envelope.MinX, envelope.MaxX), ClampInto(y, envelope.MinY, envelope.MaxY));
    }
    if (kept + static_cast<int>(read.size()) < minPoints)
    {
        result.Refused = true;
        result.LeftOut = 0;
        return result;
    }

    // Only the change itself holds the lock: the file may be slow, and the audio thread reads
    // the envelope under the same lock.
    MLockerT<1> writing(envelope.Lock);
    if (replace)
    {
        envelope.Points.Clear(0, 0);
        envelope.CountChange();
    }
    envelope.Points.AllocateSpecific(kept + static_cast<int>(read.size()));
    for (const auto& [x, y] : read)
        envelope.Points.Add(new MEnvelopeItem(x, y, 0.0));
    result.Imported = static_cast<int>(read.size());
    // One stable sort puts every new point in its place by x, after the points already there;
    // one repair then gives the same envelope rules as a repair after each line, at n log n.
    envelope.Sort();
    envelope.RepairFull();
    return result;
}

MStringT<60> MEnvelopeCsv::GetResultMessage(const ImportResult& result, int minPoints, int maxPoints)
{
    MStringT<60> message = MStringT<60>::Format("{0} points have been imported.").arg(result.Imported);
    if (result.LeftOut > 0)
    {
        message << MStringT<60>(MStringT<60>::Format(" {0} further points were left out, as the graph holds at most {1} points.")
                       .arg(result.LeftOut)
                       .arg(maxPoints));
    }
    if (result.Refused)
    {
        message << MStringT<60>(MStringT<60>::Format(" The graph needs at least {0} points, so it was left as it was.")
                       .arg(minPoints));
    }
    return message;
}
