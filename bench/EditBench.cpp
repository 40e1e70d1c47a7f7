#include "graphics/MFont.h"
#include "graphics/MFontProcessor.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MEditVariants.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"
#include "MBuiltInResources.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <string>

//==============================================================================
// A multi-line edit of 100,000 characters (words of prose, a paragraph break every few hundred
// characters) with word wrap, in the package built into the program ("Charcoal": its textured
// style and its own font), filling a 600 x 800 window of the GUI's headless window system.
//
// One keystroke (a character event, as the keyboard sends it) at the end and one in the middle
// of the text: each inserts the character, re-wraps the whole text and repaints what changed,
// so the time per iteration is the time per keystroke. Its peer in the same run is a plain
// FreeType advance-width pass over the same text with the edit's own face, in font units and
// unhinted (FreeType's fast path from the face's metrics table): the least that measuring every
// character once costs without the font's cache of pixel advances.
//==============================================================================

namespace
{
constexpr int TextLength = 100000;

MStringT<60> MakeText()
{
    static const char* const words[] = {"plugin", "the", "sampler", "keys", "of", "a", "velocity", "layer",
                                        "and", "reverb", "tails", "on", "every", "strings", "patch"};
    std::string text;
    int word = 0;
    while (static_cast<int>(text.size()) < TextLength)
    {
        text += words[(word * 7 + word / 5) % 15];
        ++word;
        text += word % 40 == 0 ? '\n' : ' ';
    }
    text.resize(TextLength);
    return MStringT<60>(text.c_str());
}

/** The shown window with the focused edit of TextLength characters filling it. */
struct EditSetup
{
    EditSetup() : Window(Gui.MakeWindow("w", MVector2DT<int>(600, 800)))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Window.Style = &Charcoal.Style;
        Edit = new MEditMultiLine(Window, "Notes", MakeText(), 0);
        Window.SetClientLayout(Edit);
        Gui.Show(Window);
        Edit->SetFocus();
        // The caret's blink is not what is measured.
        Edit->Stop();
        Pass();
    }

    /** Types one character at the caret as the keyboard does, then the GUI's pass. */
    void Keystroke(char16_t character)
    {
        MSystemEventParams event;
        event.Type = MSystemEventType::Character;
        event.Character = character;
        Window.EventDispatcher(event);
        MEventProcessor::Global.ExecuteEvents();
        Pass();
    }

    /** What the GUI does after handling input: the queued invalidations, then the paint. */
    void Pass()
    {
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
    }

    /** HOME, KESTOWE_ROOT and TMPDIR point into a scratch folder while the setup lives. */
    MScratchFolder Scratch;
    PackageFontsOnly Fonts;
    BuiltInStyle Charcoal;
    // Its windows go before the style they paint with.
    MTestGUI Gui;
    MControl& Window;
    MEditMultiLine* Edit = nullptr;
};

void EditKeystrokeAtTheEnd(benchmark::State& state)
{
    EditSetup setup;
    setup.Edit->SetTextCursorPos(TextLength);
    for (auto _ : state)
        setup.Keystroke(u'x');
    benchmark::DoNotOptimize(setup.Edit->Lines.Count);
    state.counters["lines"] = setup.Edit->Lines.Count;
}

void EditKeystrokeInTheMiddle(benchmark::State& state)
{
    EditSetup setup;
    setup.Edit->SetTextCursorPos(TextLength / 2);
    for (auto _ : state)
        setup.Keystroke(u'x');
    benchmark::DoNotOptimize(setup.Edit->Lines.Count);
    state.counters["lines"] = setup.Edit->Lines.Count;
}

void FreeTypeAdvancePass(benchmark::State& state)
{
    EditSetup setup;
    MFont* font = setup.Edit->GetFontObject();
    FT_Face face = font != nullptr && font->Processor != nullptr ? font->Processor->FTFace : nullptr;
    if (face == nullptr)
    {
        state.SkipWithError("the edit's font has no FreeType face");
        return;
    }
    const MStringT<60> text = setup.Edit->GetText();
    for (auto _ : state)
    {
        FT_Fixed total = 0;
        for (int i = 0; i < text.GetLength(); ++i)
        {
            FT_Fixed advance = 0;
            FT_Get_Advance(face, FT_Get_Char_Index(face, text[i]), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance);
            total += advance;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * text.GetLength());
}
} // namespace

BENCHMARK(EditKeystrokeAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(EditKeystrokeInTheMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeTypeAdvancePass)->Unit(benchmark::kMillisecond);
