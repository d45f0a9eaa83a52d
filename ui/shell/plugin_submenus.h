// The plug-in submenus of the main window's menus. A popup that holds a list's placeholder item
// ("(Soft Synths)", "(ReWire Devices)", "(MIDI Effects)", "(Audio Effects)") gets that list's
// popup in its place each time it opens, before the popup's items are updated and shown, so the
// shown list is the current one (the project menu is shared by every project and lives on):
// soft synths and ReWire devices as insert menus (the plug-ins made for real-time use), MIDI
// and audio effects as apply menus (the plug-ins that process a selection). A list without
// plug-ins keeps its greyed placeholder. The registered MIDI plug-ins ("(MIDI Plug-ins)", in the
// Insert menu) are built the same way from the older registry list. User-interface thread only.
#pragma once

#include "platform/ui/win_types.h"

namespace shell {

void FillPlugInSubmenus(HMENU popup);

}  // namespace shell
