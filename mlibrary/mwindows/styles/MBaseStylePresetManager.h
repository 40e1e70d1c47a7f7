#pragma once

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "mwindows/core/MPresetBase.h"

#include <memory>

class MBaseStyle;
class MCaptionButton;
class MControl;
class MXmlItem;

//==============================================================================
// The store of a style's colour schemes. Colour schemes are presets of the preset manager: each
// holds the five main colours, InvertColors and EnableUpperCase, in a preset file named after
// the style ("StyleSettings_Charcoal"). The style reaches the preset manager through MPresetStore,
// the few services it uses, so that the preset subsystem plugs in its manager by setting
// MPresetStore::Create.
//==============================================================================

/**
 * The preset-manager services used by the colour-scheme store, the style configuration window and
 * the colour editor. GUI thread only.
 */
class MPresetStore
{
public:
    virtual ~MPresetStore() = default;

    /** Binds the store to a preset base and a product; an empty path means the product's default preset file. */
    virtual void Initialize(MPresetBase& base, const MStringT<60>& product, MControl* owner,
                            const MStringT<60>& path) = 0;
    /** Loads the preset file. */
    virtual void LoadXML() = 0;
    /** The settings of preset number index; throws MException "Preset hasn't been found." for none. */
    virtual void GetItemExtracted(int index, MXmlItem& out) = 0;

    /**
     * Adds the preset caption buttons to control's caption (which owns them): "Presets", with
     * stepping "Previous" and "Next", with random "Random", with stepping and showName above 0
     * "Create" (and "Save" where secret features are on). showName above 0 makes "Presets" show
     * the current preset's name. Returns the "Presets" button, or null when the store makes none.
     */
    virtual MCaptionButton* CreateCaptionButton(MControl& control, int showName, bool simple, bool random,
                                                bool stepping) = 0;
    /** Adds "Copy" and "Paste" (the settings through the clipboard) to control's caption. */
    virtual void CreateCaptionButtonsCopyPaste(MControl& control) = 0;
    /** Runs at once after a preset or pasted settings were loaded into the preset base. */
    virtual MEvent<MOnNotifyParams>& GetLoadedEvent() = 0;
    /** The open preset window, or null when none is open. */
    virtual MControl* GetPresetWindow() = 0;

    /**
     * Makes a new store: a preset manager (mwindows/presets). When it is null, stores hold no
     * presets, so every colour scheme falls back to the package's colours.
     */
    static std::unique_ptr<MPresetStore> (*Create)();
    /** A new store made by Create, or an empty one (no presets, no buttons) while Create is null. */
    static std::unique_ptr<MPresetStore> Make();
};

/** The preset base of colour schemes: what a preset of a style holds, how it is applied and previewed. */
class MBaseStylePresetManagerBase : public MPresetBase
{
public:
    explicit MBaseStylePresetManagerBase(MBaseStyle& style) noexcept : Style(&style) {}

    /** True: a colour scheme's preview needs its colours. */
    bool IsPresetContentNeedData() override;
    /**
     * A bitmap of five stripes PreviewCellWidth wide and PreviewCellHeight high in the preset's
     * main colours (LoadMainColors' defaults where missing), owned by the content; true.
     */
    bool GetPresetContent(MXmlItem& preset, MContent& content, MControl& control) override;
    /** Writes MainColor0 ... MainColor4, InvertColors and EnableUpperCase of the style; true. */
    bool SavePreset(MXmlItem& preset, int flags, MControl& control, bool selection, const MStringT<60>& name) override;
    /**
     * Sets the configured and the effective main colours from the preset (LoadMainColors'
     * defaults), InvertColors (0 when absent) and EnableUpperCase (1 when absent); true.
     */
    bool LoadPreset(MXmlItem& preset, MControl* control) override;

    /** The style whose colours the presets read and write; not owned, never null. */
    MBaseStyle* Style;
    /** One stripe of the preview, pixels. */
    int PreviewCellWidth = 24;
    int PreviewCellHeight = 24;
};

/** The colour-scheme store of one style: a preset store bound to the style's preset base. Not copyable. */
class MBaseStylePresetManager
{
public:
    /** Binds a new store to the product "StyleSettings" without an owning control. */
    explicit MBaseStylePresetManager(MBaseStyle& style);
    MBaseStylePresetManager(const MBaseStylePresetManager&) = delete;
    MBaseStylePresetManager& operator=(const MBaseStylePresetManager&) = delete;
    ~MBaseStylePresetManager();

    /** Rebinds the store to "StyleSettings_" followed by the letters of the style's name (other characters dropped). */
    void SetStyleName(const MStringT<60>& name);

    /** Presets are read from and written to style from now on (a copy made before a change). */
    void SetStyle(MBaseStyle& style) noexcept { Base.Style = &style; }
    MBaseStylePresetManagerBase& GetBase() noexcept { return Base; }

    /** The product name the store is bound to. */
    const MStringT<60>& GetProductName() const noexcept { return ProductName; }
    MPresetStore& GetStore() noexcept { return *Store; }

private:
    MBaseStylePresetManagerBase Base;
    std::unique_ptr<MPresetStore> Store;
    MStringT<60> ProductName;
};
