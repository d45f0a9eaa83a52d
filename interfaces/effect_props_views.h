// IEffectPropsViews: the property windows that the console opens for plug-ins. Strips open them
// (a plug-in row double-clicked); a command that removes a track closes the windows of the track's
// plug-ins first, as a strip's effects bin does for a plug-in it removes; the console
// registers the implementation with the edit commands (SetEffectPropsViews,
// ui/commands/track_commands.h). Without one no window is open, so there is nothing to close.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CDocument;
struct IUnknown;
struct PlugInRef;

class IEffectPropsViews {
public:
    // Closes the property window of the plug-in when one is open.
    virtual void CloseEffectPropsViewFor(IUnknown* plugin) = 0;
    // Shows the plug-in's property pages (the call takes over the caller's reference), or brings
    // its open window forward. kind: 0 a track's chain, 4 the synth rack, 5 stand-alone, 6 a
    // bus's chain, 7 a channel EQ. FALSE when nothing could be shown.
    virtual BOOL ShowEffectPropsView(CDocument* doc, IUnknown* plugin, const PlugInRef* ref, std::uint32_t kind) = 0;

protected:
    ~IEffectPropsViews() = default;
};
