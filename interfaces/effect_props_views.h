// IEffectPropsViews: the property windows that the console opens for plug-ins. A command that
// removes a track closes the windows of the track's plug-ins first; the console registers the
// implementation with the edit commands (SetEffectPropsViews, ui/commands/track_commands.h).
// Without one no window is open, so there is nothing to close. User-interface thread only.
#pragma once

struct IUnknown;

class IEffectPropsViews {
public:
    // Closes the property window of the plug-in when one is open.
    virtual void CloseEffectPropsViewFor(IUnknown* plugin) = 0;

protected:
    ~IEffectPropsViews() = default;
};
