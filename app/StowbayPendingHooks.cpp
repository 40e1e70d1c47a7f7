// Empty bodies of the hooks that the settings tab, the context menu and the manual add-ons fill
// in their own files; this file goes when they arrive.

#include "app/Stowbay.h"

void Stowbay::BuildSettingsTab(MControl&)
{
}

void Stowbay::ShowPluginContextMenu(MPluginItem&)
{
}

void Stowbay::OnManualInstallXRVTobriskAddOn(MOnNotifyParams&)
{
}
