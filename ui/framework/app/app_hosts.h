// Program-wide registries of the window framework: the hosts that frames of views dock into
// (each under its GUID, at most one per GUID, not owned), and the managed windows (every view
// mix-in while it exists) with the cascade of default rectangles for newly floated frames.
// UI thread only.
#pragma once

#include <cstddef>

#include "platform/com/guid.h"
#include "platform/ui/win_types.h"

class CBaseAppFrame;

// A window that can take in view frames (the main window's MDI host, docking hosts).
class CBaseAppHost {
public:
    virtual BOOL DockFrame(CBaseAppFrame* frame, const RECT* rect) = 0;
    virtual BOOL ReleaseFrame(CBaseAppFrame* frame) = 0;
    virtual ~CBaseAppHost() = default;
};

// A position in the host list: 1-based, 0 for none.
using APPHOSTPOS = std::size_t;

// Adds the host at the tail unless one with that GUID is listed; the position of the listed or
// new entry.
APPHOSTPOS AddAppHost(GUID guid, CBaseAppHost* host);
void RemoveAppHost(GUID guid);
APPHOSTPOS FindAppHost(GUID guid);
BOOL IsAppHostRegistered(const GUID* guid);
// FALSE when no host has the GUID; otherwise the host's DockFrame and TRUE.
BOOL DockFrameToAppHost(GUID guid, CBaseAppFrame* frame, const RECT* rect);
BOOL ReleaseFrameFromAppHost(GUID guid, CBaseAppFrame* frame);
CBaseAppHost* GetAppHostAt(APPHOSTPOS pos);

// Adds itself to the managed-window list while it exists.
class CManagedWindow {
public:
    CManagedWindow();
    virtual ~CManagedWindow();
    CManagedWindow(const CManagedWindow&) = delete;
    CManagedWindow& operator=(const CManagedWindow&) = delete;
};

// Managed windows, oldest first.
std::size_t GetManagedWindowCount();
CManagedWindow* GetManagedWindowAt(std::size_t index);

// The default rectangle of a newly floated frame: with an MDI main window, three quarters of the
// MDI client's size at its top-left corner (screen coordinates) plus the cascade counter (taken
// modulo 9) times one and a half caption heights, and the counter advances; otherwise
// (0, 0, 400, 200) and the counter stays.
void GetDefaultFloatRect(RECT* rect);
// The same, named as the frames call it; the counter argument is ignored (the registry keeps it).
void GetNextCascadeRect(int* counter, RECT* rect);
// Resets the cascade counter (program start, tests).
void ResetFloatCascade();
