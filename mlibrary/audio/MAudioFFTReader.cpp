/*
 * Cuts a sample stream of arbitrary block lengths into overlapping frames and runs each through
 * window, transform and hooks. Process fills Input across calls, with FillPosition carrying the
 * partial frame over, and works on a windowed copy in Work. Actualise derives the sizes Process
 * relies on, and Process runs it itself when the lists or window don't fit FFTSize.
 */
#include "audio/MAudioFFTReader.h"

#include "audio/MAnalysisLists_p.h"
#include "vector/MArrayArithmetic.h"

#include <cmath>
#include <cstring>

MAudioFFTReader::MAudioFFTReader()
{
    Window.Type = MSignalWindowType::Hann;
    Window.Attenuation = 170.0;
}

MAudioFFTReader::~MAudioFFTReader() = default;

void MAudioFFTReader::Actualise()
{
    const int size = FFTSize;
    // After a shrink, a larger position would make Process compute a negative copy length.
    if (FillPosition > size)
        FillPosition = size;
    Window.Actualise(size, MSignalWindowType::Hann, false);
    const double kept = std::floor(Overlap * size);
    // At least one sample must be new per frame, or the loop in Process would never end: Overlap
    // 1.0 at 4096 points keeps 4095.
    KeepCount = kept < size - 1 ? static_cast<int>(kept) : size - 1;
    // A size of 0 arrives here as −1.
    if (KeepCount < 1)
        KeepCount = 0;
    KeepFraction = size > 0 ? static_cast<double>(KeepCount) / size : 0.0;
    HopFraction = 1.0 - Overlap;
    MAnalysisLists::Grow(Input, size);
    MAnalysisLists::Grow(Work, size);
}

void MAudioFFTReader::Reset()
{
    if (FFTSize == 0)
        return;
    FillPosition = 0;
    std::memset(Input.Items, 0, sizeof(float) * static_cast<std::size_t>(Input.Count));
    std::memset(Work.Items, 0, sizeof(float) * static_cast<std::size_t>(Work.Count));
}

void MAudioFFTReader::Process(const float* samples, int count)
{
    const int size = FFTSize;
    if (size == 0)
        return;
    // An owner that changed FFTSize without Actualise would make the frame lists too short.
    if (Input.Count < size || Work.Count < size || Window.Length != size)
        MAudioFFTReader::Actualise();
    const int keep = KeepCount;
    FFT.SetSize(size);
    if (count < 1)
        return;

    float* input = Input.Items;
    float* work = Work.Items;
    while (count > 0)
    {
        // With 4096 points and 3584 kept, each later frame takes 512 new samples.
        const int take = count < size - FillPosition ? count : size - FillPosition;
        std::memcpy(input + FillPosition, samples, sizeof(float) * static_cast<std::size_t>(take));
        FillPosition += take;
        samples += take;
        count -= take;
        if (FillPosition < size)
            break;

        ProcessBeforeWindowing(size, input);
        // The product goes to Work because Input's tail is still needed for the next frame.
        MArray_MultiplyArrays_FloatPtr(work, input, Window.Coefficients.Items, size);
        ProcessBeforeFFT(size, work);
        FFT.ForwardReal(work);
        ProcessFFT(size, work);
        // Source and destination overlap when more than half is kept, hence memmove.
        if (keep > 0)
            std::memmove(input, input + size - keep, sizeof(float) * static_cast<std::size_t>(keep));
        FillPosition = keep;
    }
}

void MAudioFFTReader::ProcessBeforeWindowing(int, float*) {}

void MAudioFFTReader::ProcessBeforeFFT(int, float*) {}

void MAudioFFTReader::ProcessFFT(int, float*) {}
