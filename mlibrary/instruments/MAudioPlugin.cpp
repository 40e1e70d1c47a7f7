/*
 * Holds the static data of the plugin framework and closes a plugin's editor window. The note
 * table is computed once, while the program's static objects are initialised.
 */
#include "instruments/MAudioPlugin.h"

#include "kernel/MRand.h"
#include "mwindows/core/MControl.h"

#include <cmath>

int MAudioPluginBase::UndoInProgress = 0;
MAudioPluginSystem MAudioPluginSystemGlobal;
MLock MAudioPluginSystemGlobalLock;
MAudioPluginHostInfo MAudioPlugin::HostInfoEmpty;

namespace
{
MAudioPluginInstrumentSettings MakeDefaultInstrumentSettings()
{
    MAudioPluginInstrumentSettings settings;
    // The divisor has to be a floating-point number: an integer division would give notes 70 to 80
    // the same 440 Hz as note 69. Note 81 gets 880 Hz and note 57 gets 220 Hz.
    for (int note = 0; note < 128; ++note)
        settings.NoteFrequencies[note] = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    return settings;
}
} // namespace

MAudioPluginInstrumentSettings MAudioPlugin::DefaultInstrumentSettings = MakeDefaultInstrumentSettings();

const MStringT<60> MAudioPluginInstrument::ModGroupADSR = MStringT<60>::FromStaticText("Envelope");
const MStringT<60> MAudioPluginInstrument::ModGroupAttack = MStringT<60>::FromStaticText("Attack");
const MStringT<60> MAudioPluginInstrument::ModGroupNote = MStringT<60>::FromStaticText("Note");
const MStringT<60> MAudioPluginInstrument::ModGroupControllers = MStringT<60>::FromStaticText("Controllers");
const MStringT<60> MAudioPluginInstrument::ModGroupMainControllers = MStringT<60>::FromStaticText("Main controllers");
const MStringT<60> MAudioPluginInstrument::ModGroupSpecial = MStringT<60>::FromStaticText("Special");
const MStringT<60> MAudioPluginInstrument::ModGroupCustom = MStringT<60>::FromStaticText("Custom");

MAudioPluginSystem MEffectPipeline::PluginSystem;
MFileFilter MEffectPipeline::EffectsFileFilter;
MStringT<60> MEffectPipeline::EffectsPath;
MStringList MEffectPipeline::EffectTransitionTable;
MControl* MEffectPipelineEditor::DragSrc = nullptr;

void MAudioPlugin::SetPluginWindowDisplayed(bool displayed)
{
    WindowDisplayed = displayed;
    if (displayed || Editor == nullptr || !Editor->Flags.HasSystemWindow)
        return;
    // The order matters: the plugin is told while the native window still exists, and the window
    // is destroyed last because hiding and detaching still work on it.
    OnEditorClosing();
    Editor->Hide();
    Editor->SetSystemParent(nullptr, nullptr);
    Editor->DestroySystemWindow();
}
