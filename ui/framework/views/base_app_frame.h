// CBaseAppFrame: the mix-in of every frame that holds an app view, with its identity (host GUID,
// dock GUID, title), its saved window placement and lock state, and the small tagged frame
// state record that follows each view record in a window instance stream. CBaseAppMDIFrame is
// the base of MDI child frames, CBaseAppDockingFrame of floating frames; the concrete frames
// implement the window operations. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

// The host kinds of frames.
inline constexpr GUID kMdiHostGuid = platform::com::guidOf("{45B2C882-105B-11D4-9CCE-0050DAC9CAC1}");
inline constexpr GUID kFloatingHostGuid = platform::com::guidOf("{45B2C881-105B-11D4-9CCE-0050DAC9CAC1}");

// Tags of the frame state records.
inline constexpr GUID kDockingFrameTag = platform::com::guidOf("{8B19E983-0C82-11D4-9CCD-0050DAC9CAC1}");
inline constexpr GUID kMdiFrameTag = platform::com::guidOf("{C5595941-6787-11D4-9CD2-0050DAC9CAC1}");
inline constexpr GUID kOldMdiFrameTag = platform::com::guidOf("{8BB28002-0C82-11D4-9CCD-0050DAC9CAC1}");

// What GetIdentity reports: the two identity words and the dock GUID (24 bytes).
struct FrameIdentity {
    std::uint32_t first;
    std::uint32_t second;
    GUID dockGuid;
};

class CBaseAppFrame {
public:
    explicit CBaseAppFrame(const GUID& hostGuid);

    virtual BOOL CanClose() = 0;
    virtual BOOL CanSaveState() = 0;
    virtual BOOL IsDockedInHost() = 0;
    virtual void FloatAt(const RECT* rect);
    virtual void AttachToHost(const GUID* host);
    virtual void GetSavedPlacement(WINDOWPLACEMENT* out);
    virtual void CaptureWindowPlacement(WINDOWPLACEMENT* out) = 0;
    virtual void SetSavedPlacement(const WINDOWPLACEMENT* placement);
    virtual void CloseFrame() = 0;
    virtual void ShowFrame() = 0;
    virtual void ActivateAppFrame() = 0;
    virtual BOOL LoadFrameState(CFile* file) = 0;
    virtual BOOL SaveFrameState(CFile* file) = 0;
    virtual void SetLockState(std::uint32_t state);
    virtual ~CBaseAppFrame();
    virtual void SetViewTypeGuid(const GUID* guid);
    virtual void SetTitle(const CString& title);
    virtual void GetIdentity(FrameIdentity* out);

    const GUID& GetHostGuid() const { return m_hostGuid; }
    const GUID& GetDockGuid() const { return m_dockGuid; }
    const CString& GetTitle() const { return m_title; }
    BOOL HasPlacement() const { return m_hasPlacement != 0; }
    std::uint32_t GetLockState() const { return m_lockState; }

protected:
    std::uint32_t m_identity[2] = {0, 0};
    GUID m_dockGuid{};
    CString m_title;
    GUID m_hostGuid;
    std::uint32_t m_hasPlacement = 0;
    std::uint32_t m_lockState = 0;
    WINDOWPLACEMENT m_placement{};
};

class CBaseAppDockingFrame : public CBaseAppFrame {
public:
    CBaseAppDockingFrame();
    BOOL CanClose() override { return TRUE; }
    BOOL CanSaveState() override { return TRUE; }
    BOOL IsDockedInHost() override { return FALSE; }
    // Docks into the host named by the dock GUID when never placed and such a host is
    // registered; otherwise floats at the saved rectangle, or at the next cascade rectangle
    // when the frame was never placed.
    void ShowFrame() override;
    BOOL LoadFrameState(CFile* file) override;
    BOOL SaveFrameState(CFile* file) override;
};

class CBaseAppMDIFrame : public CBaseAppFrame {
public:
    CBaseAppMDIFrame();
    BOOL CanClose() override { return TRUE; }
    BOOL CanSaveState() override { return TRUE; }
    BOOL IsDockedInHost() override { return FALSE; }
    BOOL LoadFrameState(CFile* file) override;
    BOOL SaveFrameState(CFile* file) override;
};

// Reads and drops a docking-frame record; it has no window.
class CDummyDockingFrame : public CBaseAppDockingFrame {
public:
    void CaptureWindowPlacement(WINDOWPLACEMENT*) override {}
    void CloseFrame() override {}
    void ActivateAppFrame() override {}
};
