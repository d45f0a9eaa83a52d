// The control-surface host as the main window's control-surface toolbar and the MIDI ports
// dialog reach it: the surfaces it holds (by index), their display names, records and status
// texts, an advise sink that hears when the surfaces change, when a bar should refresh and
// when a status changed, and the check of the surfaces' ports before the ports change. The program registers its host (SetCtrlSurfaceHost); without one there are no
// surfaces. The property view of a surface comes from a factory registered the same way.
// The host may call an advise sink from its own thread; the host's other calls run on the
// user-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/cstring.h"

// A surface as the host holds it: its status text is an ANSI text that the surface's plug-in
// writes into the caller's buffer of `size` bytes (which it may leave unterminated).
struct ICtrlSurface : IUnknown {
    VEXIL_INTERFACE_ID(ICtrlSurface, "4A3E8C21-7D52-4F0B-9B1C-2E6D5A7F9031");
    virtual HRESULT GetStatusText(char* text, std::uint32_t size) = 0;

protected:
    ~ICtrlSurface() = default;
};

// The record the host keeps of a surface: its class and its place in the host's list.
struct CtrlSurfaceInfo {
    GUID clsid{};
    std::int32_t index = -1;
    CString name;
};

class ICtrlSurfaceAdvise {
public:
    // The set of surfaces changed (added, removed, connected).
    virtual void OnSurfacesChanged() = 0;
    // Someone asks the bars to refresh; may come from the host's thread.
    virtual void OnRefreshRequest() = 0;
    // A surface's status text changed; may come from the host's thread.
    virtual void OnStatusChanged() = 0;

protected:
    ~ICtrlSurfaceAdvise() = default;
};

class ICtrlSurfaceHost {
public:
    // Slots 0 .. count - 1; a slot may be empty.
    virtual std::int32_t GetSurfaceCount() = 0;
    // The surface in a slot (no reference added), or null.
    virtual ICtrlSurface* GetSurfaceAt(std::int32_t index) = 0;
    // FALSE when the surface gives no display name.
    virtual BOOL GetSurfaceDisplayName(std::int32_t index, CString* name) = 0;
    // The surface in a slot with a reference the caller releases, or null.
    virtual ICtrlSurface* FindSurface(std::int32_t index) = 0;
    virtual BOOL GetSurfaceInfo(std::int32_t index, CtrlSurfaceInfo* info) = 0;
    virtual void Advise(ICtrlSurfaceAdvise* sink) = 0;
    virtual void Unadvise(ICtrlSurfaceAdvise* sink) = 0;
    // Before the MIDI ports change to `inputCount` inputs and `outputCount` outputs: every
    // surface bound to an input port index not below the first or an output port index not
    // below the second is named in a warning and loses both its ports; it stays attached.
    // Answers 0.
    virtual std::int32_t CheckSurfacePortsInUse(std::int32_t inputCount, std::int32_t outputCount) = 0;
    // Saves the surfaces with their own state (TRUE), or loads the saved ones after those held.
    virtual HRESULT PersistAll(BOOL save) = 0;
    // Detaches and removes every surface, the last first.
    virtual HRESULT ReleaseAll() = 0;

protected:
    ~ICtrlSurfaceHost() = default;
};

// Opens the property view of a surface (its property pages) for the user.
class ICtrlSurfacePropsViewFactory {
public:
    virtual BOOL OpenCtrlSurfacePropsView(IUnknown* surface, const CtrlSurfaceInfo& info) = 0;

protected:
    ~ICtrlSurfacePropsViewFactory() = default;
};

// Lets the user add, remove and re-port the connected surfaces (a modal dialog that applies and
// saves its own changes).
class ICtrlSurfacePicker {
public:
    virtual void RunControlSurfacePicker() = 0;

protected:
    ~ICtrlSurfacePicker() = default;
};

inline ICtrlSurfaceHost*& CtrlSurfaceHostSlot() {
    static ICtrlSurfaceHost* host = nullptr;
    return host;
}
inline void SetCtrlSurfaceHost(ICtrlSurfaceHost* host) { CtrlSurfaceHostSlot() = host; }
inline ICtrlSurfaceHost* GetCtrlSurfaceHost() { return CtrlSurfaceHostSlot(); }

inline ICtrlSurfacePropsViewFactory*& CtrlSurfacePropsViewSlot() {
    static ICtrlSurfacePropsViewFactory* factory = nullptr;
    return factory;
}
inline void SetCtrlSurfacePropsViewFactory(ICtrlSurfacePropsViewFactory* f) { CtrlSurfacePropsViewSlot() = f; }
inline ICtrlSurfacePropsViewFactory* GetCtrlSurfacePropsViewFactory() { return CtrlSurfacePropsViewSlot(); }

inline ICtrlSurfacePicker*& CtrlSurfacePickerSlot() {
    static ICtrlSurfacePicker* picker = nullptr;
    return picker;
}
inline void SetCtrlSurfacePicker(ICtrlSurfacePicker* p) { CtrlSurfacePickerSlot() = p; }
inline ICtrlSurfacePicker* GetCtrlSurfacePicker() { return CtrlSurfacePickerSlot(); }
