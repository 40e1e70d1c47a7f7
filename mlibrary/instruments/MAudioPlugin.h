#pragma once

// The parts of the plugin framework that other library code reaches: the plugin window hook, the
// registries of plugin classes and the framework's static data. No plugin or plugin class is
// created in this program; the registries stay empty.

#include "kernel/MFileIterator.h"
#include "kernel/MList.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "mwindows/MWindowsForward.h"

#include <cstdint>
#include <string>
#include <unordered_map>

struct MPluginCreateParams;
class MAudioPlugin;

/** What a host tells a plugin about itself: five texts and a number. */
struct MAudioPluginHostInfo
{
    MStringT<60> Texts[5];
    int32_t Value = 0;
};

/**
 * The settings an instrument starts with. Only the note table has a meaning in this program:
 * NoteFrequencies[n] = 440 · 2^((n − 69)/12) Hz, equal temperament with note 69 = A4.
 */
struct MAudioPluginInstrumentSettings
{
    int32_t Int0 = 0;
    int32_t Int1 = 1;
    int32_t Int2 = 0;
    uint8_t Bytes[16] = {};
    uint8_t Byte0 = 0;
    double Double0 = 0.5;
    double Double1 = 0.0;
    int32_t Int3 = 2;
    int16_t Short0 = 1;
    int64_t Long0 = 1;
    double Double2 = 1.0;
    int64_t Long1 = 0;
    int32_t Int4 = 16;
    double NoteFrequencies[128] = {};
    uint8_t Byte1 = 0;
};

/**
 * A registry of plugin classes: items by name (a factory and two texts), the registered names in
 * order and the plugins made. Guarded by its owner's lock. Not copyable.
 */
template <class TPlugin, class TFactory>
class MPluginSystemT
{
public:
    struct Item
    {
        TFactory Factory = nullptr;
        MStringT<60> Text1;
        MStringT<60> Text2;
    };

    MPluginSystemT() = default;
    MPluginSystemT(const MPluginSystemT&) = delete;
    MPluginSystemT& operator=(const MPluginSystemT&) = delete;

    std::unordered_map<std::string, Item> Items;
    MStringList Names;
    MPointerList<TPlugin> Plugins;
};

using MAudioPluginSystem = MPluginSystemT<MAudioPlugin, MAudioPlugin& (*)(MPluginCreateParams&)>;

/** The process's registry of plugin classes and its lock. */
extern MAudioPluginSystem MAudioPluginSystemGlobal;
extern MLock MAudioPluginSystemGlobalLock;

class MAudioPluginBase
{
public:
    /** Non-zero while an undo step is applied. */
    static int UndoInProgress;
};

/** A plugin as far as its window is concerned. */
class MAudioPlugin : public MAudioPluginBase
{
public:
    virtual ~MAudioPlugin() = default;

    /**
     * Called by the native view of the plugin window with false when the view goes: records the
     * state and, when the editor has a native window of its own, tells the plugin, hides the
     * editor, detaches it from its native parent and destroys its native window. True only
     * records.
     */
    void SetPluginWindowDisplayed(bool displayed);

    /** The editor is about to lose its native window; nothing in the base. */
    virtual void OnEditorClosing() {}

    bool WindowDisplayed = false;
    /** The plugin's editor control, or null; not owned. */
    MControl* Editor = nullptr;

    static MAudioPluginHostInfo HostInfoEmpty;
    static MAudioPluginInstrumentSettings DefaultInstrumentSettings;
};

/** The names of an instrument's modulation groups. */
class MAudioPluginInstrument
{
public:
    static const MStringT<60> ModGroupADSR;
    static const MStringT<60> ModGroupAttack;
    static const MStringT<60> ModGroupNote;
    static const MStringT<60> ModGroupControllers;
    static const MStringT<60> ModGroupMainControllers;
    static const MStringT<60> ModGroupSpecial;
    static const MStringT<60> ModGroupCustom;
};

/** The static data of effect chains: a second, empty registry and what the effect files need. */
class MEffectPipeline
{
public:
    static MAudioPluginSystem PluginSystem;
    static MFileFilter EffectsFileFilter;
    static MStringT<60> EffectsPath;
    static MStringList EffectTransitionTable;
};

class MEffectPipelineEditor
{
public:
    /** The control an effect is being dragged from; null. */
    static MControl* DragSrc;
};
