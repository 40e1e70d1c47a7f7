// Fuzzes the answer of the renderer's probe: the input is the probe's whole output as the window
// system reads it. Nothing may crash; an output that gives an answer is one line of printable
// ASCII of at most MOpenGLRenderer::LongestAnswer bytes, its line feed included, in one of the
// probe's two forms, and its answer is what the accelerated flag or the renderer's name says.
#include "FuzzSupport.h"

#include "platform/MOpenGLRenderer.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const MOpenGLRenderer::Kind kind = MOpenGLRenderer::ParseAnswer(output);
    if (kind == MOpenGLRenderer::Kind::Unknown)
        return 0;
    FuzzRequire(size <= MOpenGLRenderer::LongestAnswer && output.back() == '\n', "an answer is one line within the bound");
    for (size_t i = 0; i + 1 < size; ++i)
        FuzzRequire(data[i] >= 0x20 && data[i] <= 0x7e, "an answer is printable ASCII");
    const bool flag = output == "accelerated 1\n" || output == "accelerated 0\n";
    FuzzRequire(flag || output.starts_with("renderer "), "an answer is in one of the probe's forms");
    if (flag)
        FuzzRequire(kind == (output[12] == '1' ? MOpenGLRenderer::Kind::Accelerated : MOpenGLRenderer::Kind::Software), "the flag decides");
    else
        FuzzRequire((kind == MOpenGLRenderer::Kind::Software) == MOpenGLRenderer::IsSoftwareRendererName(output.substr(9, size - 10)),
                    "the name decides");
    return 0;
}
