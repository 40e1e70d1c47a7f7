#pragma once

#include "mwindows/core/MControl.h"
#include "mwindows/presets/MPresetManager.h"

//==============================================================================
// The preset window of a manager. For now it is an empty window with the manager's caption that
// the manager opens, closes and replaces; its folder tree, list and commands come later.
//==============================================================================

/**
 * The window "Presets_" followed by the product name, owned by the window of the control it was
 * opened for, in that control's module. The manager owns and deletes it. GUI thread only.
 */
class MPresetManager::MPresetWindow : public MWindow
{
public:
    MPresetWindow(MPresetManager& manager, MControl& control);
    ~MPresetWindow() override;

    /** The manager the window shows; not owned. */
    MPresetManager& Manager;
};
