// ISafeMode: a project's safe mode while it is opened: whether each plug-in
// it names may be loaded (the user is asked, and a "load all" or "skip all"
// answer is remembered), and the report of what could not be loaded. The
// project sequence implements it; the project open code and the synth rack
// ask the project being loaded. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/system/text.h"
#include "platform/system/win_scalars.h"

class ISafeMode {
public:
    virtual void SetSafeModeActive(BOOL active) = 0;
    virtual BOOL IsSafeModeActive() = 0;
    virtual void SetSkipAllPlugIns(BOOL skip) = 0;
    virtual BOOL GetSkipAllPlugIns() = 0;
    virtual void SetLoadAllPlugIns(BOOL load) = 0;
    virtual BOOL GetLoadAllPlugIns() = 0;
    // Non-zero to load the plug-in of that name, 0 to skip it.
    virtual BOOL AskLoadPlugIn(const WCHAR* name) = 0;
    // A plug-in that could not be loaded, for the load report: the string
    // id naming the kind of place (a track, a bus), the place's number, the
    // plug-in's name and class; the load's file result becomes 11.
    virtual void AddMissingItem(std::uint32_t placeStringId, std::int32_t number,
                                const char* name, const GUID& clsid) = 0;
    // A chain's built-in EQ could not be re-created on load: the active project tells its
    // views (project notification 12).
    virtual void NotifyEqNotRestored() = 0;

protected:
    ~ISafeMode() = default;
};

// The answers of the load question (the ask dialog's results).
inline constexpr std::int32_t kAskLoadPlugInLoad = 1;
inline constexpr std::int32_t kAskLoadPlugInSkip = 2;
inline constexpr std::int32_t kAskLoadPlugInLoadAll = 9004;
inline constexpr std::int32_t kAskLoadPlugInSkipAll = 9006;

// Asks the user about one plug-in (the dialog of the user interface) and
// answers with one of the four results above.
using AskLoadPlugInPrompt = std::int32_t (*)(const WCHAR* name);
