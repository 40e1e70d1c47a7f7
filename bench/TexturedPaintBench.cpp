#include "graphics/MBitmap.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"
#include "raster/MDrawerToMBitmap.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/styles/TexturedStyleSupport.h"
#include "MBuiltInResources.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

//==============================================================================
// The built-in package's full painter set (every control painter the textured style loads,
// caption bands included) painted into one 1920 x 1080 bitmap by the software drawer, each
// painter in its four main states, as a window full of controls would be.
//
// Cold: each pass paints with a control colour not seen before, so every image is colorised
// for it and enters the colorised-bitmap cache (the first paint of a control). Warm: the same
// colour every pass, served from the cache. Peer in the same run: one plain fill of the
// bitmap (the memory-bandwidth floor).
//==============================================================================

namespace
{
constexpr int Width = 1920;
constexpr int Height = 1080;

/** The style initialised from the package built into the program, fonts from the package only. */
struct BuiltInStyle
{
    BuiltInStyle()
    {
        MFont::LinuxFontFolders = MStringList();
        MFont::Init();
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
        MXmlItem configuration("StyleConfiguration");
        Style.LoadConfiguration(configuration);
        Style.Initialize(Module);
        MGlobalsInstance.ResourceLibrary.Clear();
        MWindows::EnableColorize = true;
    }

    /** Every control painter of the style, in the order of its members. */
    std::vector<MTexturedPainters::ControlPainter*> Painters()
    {
        std::vector<MTexturedPainters::ControlPainter*> all;
        for (auto& caption : Style.CaptionPainters)
        {
            all.push_back(&caption.Body);
            for (auto& band : caption.Captions)
                all.push_back(&band);
        }
        all.push_back(&Style.Button.Image);
        all.push_back(&Style.CaptionButton.Image);
        for (auto* box : {&Style.CheckBox, &Style.RadioButton})
            for (auto* painter : {&box->Image, &box->On, &box->Off, &box->Grayed})
                all.push_back(painter);
        for (auto* tracker : {&Style.Tracker, &Style.VTracker, &Style.ProgressBar})
            for (auto* painter : {&tracker->Image, &tracker->Selector, &tracker->ValueButton, &tracker->Pointer})
                all.push_back(painter);
        std::vector<MTexturedDescriptors::RotatorDescriptor*> rotators = {&Style.Rotator, &Style.Knob};
        for (auto& variant : Style.RotatorVariants)
            rotators.push_back(&variant);
        for (auto* rotator : rotators)
            for (auto* painter : {&rotator->Image, &rotator->Selector, &rotator->ValueButton, &rotator->ImageCenter,
                                  &rotator->ImageArc, &rotator->ImageBackground})
                all.push_back(painter);
        for (auto* bar : {&Style.HScrollBar, &Style.VScrollBar})
            for (auto* painter : {&bar->Image, &bar->Locator, &bar->ImageDark, &bar->LocatorDark})
                all.push_back(painter);
        for (auto* tabs : {&Style.TabSet, &Style.MenuBar})
            for (auto* painter : {&tabs->Image, &tabs->Item, &tabs->SelectedItem})
                all.push_back(painter);
        for (auto* painter : {&Style.ValuePainter, &Style.SelectorPainter, &Style.ListSelector, &Style.ListSelectedItem,
                              &Style.MenuSelector, &Style.MenuSelectedItem, &Style.SplitterVImage,
                              &Style.SplitterHImage})
            all.push_back(painter);
        return all;
    }

    MScratchFolder Scratch;
    MWindowsModule Module;
    TexturedTestStyle Style;
};

BuiltInStyle& Shared()
{
    static BuiltInStyle style;
    return style;
}

/** Paints every painter in four states into a grid of cells filling the bitmap. */
void PaintAll(const std::vector<MTexturedPainters::ControlPainter*>& painters, MControl& control, MDrawer& drawer)
{
    const unsigned char states[] = {MControlState::StateEnabled, MControlState::StateEnabled | MControlState::StateHover,
                                    MControlState::StateEnabled | MControlState::StatePressed, 0};
    const int cells = static_cast<int>(painters.size()) * 4;
    const int columns = 16;
    const int rows = (cells + columns - 1) / columns;
    const int cellW = Width / columns, cellH = Height / rows;
    int cell = 0;
    for (MTexturedPainters::ControlPainter* painter : painters)
        for (unsigned char state : states)
        {
            const int x = (cell % columns) * cellW, y = (cell / columns) * cellH;
            painter->Paint(control, drawer, MRectT<int>(x + 2, y + 2, x + cellW - 3, y + cellH - 3),
                           MControlState::Set(state), true);
            ++cell;
        }
}

/** The painters and a 1920 x 1080 bitmap with its software drawer. */
struct Canvas
{
    Canvas() : Painters(Shared().Painters()), Drawer(&Created(Bitmap)) {}

    static MBitmap& Created(MBitmap& bitmap)
    {
        bitmap.Create(MVector2DT<int>(Width, Height));
        return bitmap;
    }
    void Paint() { PaintAll(Painters, Control, Drawer); }
    /** The images of all state painters; colorised: only those the control's colour pulls. */
    double Images(bool colorised) const
    {
        int count = 0;
        for (const MTexturedPainters::ControlPainter* painter : Painters)
            for (const MTexturedPainters::Painter& state : painter->Painters)
                if (!colorised || state.Colorization.ChangeColorByColorize > 0)
                    count += static_cast<int>(state.Images.size());
        return count;
    }

    std::vector<MTexturedPainters::ControlPainter*> Painters;
    MBitmap Bitmap;
    MDrawerToMBitmap Drawer;
    MControl Control;
};

void BM_PaintersCold(benchmark::State& state)
{
    Canvas canvas;
    unsigned pass = 0;
    for (auto _ : state)
    {
        // A colour no cache has seen: every image is colorised again on its first paint.
        ++pass;
        canvas.Control.Colorize = MColor(static_cast<unsigned char>(pass * 37), static_cast<unsigned char>(pass * 91),
                                         static_cast<unsigned char>(pass >> 8), 255);
        canvas.Paint();
        benchmark::DoNotOptimize(canvas.Bitmap.Pixel(0, 0));
    }
    state.counters["painters"] = static_cast<double>(canvas.Painters.size());
    state.counters["images"] = canvas.Images(false);
    state.counters["colorised"] = canvas.Images(true);
}
BENCHMARK(BM_PaintersCold)->Unit(benchmark::kMillisecond);

void BM_PaintersWarm(benchmark::State& state)
{
    Canvas canvas;
    canvas.Control.Colorize = MColor(0x20, 0x90, 0xC0, 255);
    canvas.Paint();
    for (auto _ : state)
    {
        canvas.Paint();
        benchmark::DoNotOptimize(canvas.Bitmap.Pixel(0, 0));
    }
    state.counters["painters"] = static_cast<double>(canvas.Painters.size());
}
BENCHMARK(BM_PaintersWarm)->Unit(benchmark::kMillisecond);

void BM_PlainFill(benchmark::State& state)
{
    MBitmap bitmap;
    bitmap.Create(MVector2DT<int>(Width, Height));
    MDrawerToMBitmap drawer(&bitmap);
    for (auto _ : state)
    {
        drawer.FillRectangle(MRectT<int>(0, 0, Width - 1, Height - 1), MColor(0x50, 0x5C, 0x63, 255), MColorOp::Copy);
        benchmark::DoNotOptimize(bitmap.Pixel(0, 0));
    }
}
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);
} // namespace
