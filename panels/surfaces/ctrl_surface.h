// CCtrlSurface: the program's one control-surface host. It keeps the list of connected surfaces
// (by index), creates and attaches each from its class identifier, gives it a MIDI input and
// output port, claims the channels it filters on those ports, and saves and restores the list
// with each surface's own state. It is what the control-surface toolbar and the ports dialog
// see as ICtrlSurfaceHost. Every call runs on the user-interface thread; the lock is recursive
// so that a surface may call back into the host while it is being called.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "interfaces/ctrl_surface_host.h"
#include "panels/surfaces/surface_plugin.h"
#include "platform/com/guid.h"
#include "platform/system/cstring.h"

class IUserPrompt;
struct IStream;
class CCtrlSurface;

// The MIDI ports as the host uses them: the port lists in port order, the handle that identifies
// an input port, and the channel claims of the ports.
class ICtrlSurfacePorts {
public:
    virtual std::int32_t GetInputCount() = 0;
    virtual std::int32_t GetOutputCount() = 0;
    virtual CString GetInputName(std::int32_t index) = 0;
    virtual CString GetOutputName(std::int32_t index) = 0;
    // 0 for a missing port.
    virtual std::uint32_t GetInputHandle(std::int32_t index) = 0;
    // Forgets every claimed channel of every port.
    virtual void ResetPortFlags() = 0;
    // Claims channels on an input port and an output port (-1: none of that kind).
    virtual void SetPortFlags(std::int32_t input, std::int32_t output, std::uint16_t channels, BOOL active) = 0;

protected:
    ~ICtrlSurfacePorts() = default;
};

// The MIDI engine's open ports.
ICtrlSurfacePorts& GetEngineSurfacePorts();

// Runs the surface picker over a host, modally and without an owner window.
class CCtrlSurfacePicker final : public ICtrlSurfacePicker {
public:
    explicit CCtrlSurfacePicker(CCtrlSurface& host) : m_host(host) {}
    void RunControlSurfacePicker() override;

private:
    CCtrlSurface& m_host;
};

class CCtrlSurface final : public ICtrlSurfaceHost {
public:
    // The string resources: the state file's name, the message for a saved surface that is not
    // installed, and the warning for a surface that lost its ports.
    static constexpr UINT kIdsStateFileName = 18455;
    static constexpr UINT kIdsSurfaceNotInstalled = 18454;
    static constexpr UINT kIdsSurfaceLostPorts = 17718;

    // `prompt` shows the host's warnings (none without it).
    CCtrlSurface(ICtrlSurfacePorts& ports, IUserPrompt* prompt);
    ~CCtrlSurface();
    CCtrlSurface(const CCtrlSurface&) = delete;
    CCtrlSurface& operator=(const CCtrlSurface&) = delete;

    // The host's identity handed to each surface's Attach.
    IUnknown* GetHostUnknown() { return &m_unknown; }
    ICtrlSurfacePorts& GetPorts() { return m_ports; }

    // ---- the surface list
    // Appends an unattached record; answers its index.
    std::int32_t AddSurface(const CLSID& clsid, const CString& description);
    HRESULT SetSurfacePorts(std::int32_t index, std::int32_t input, std::int32_t output);
    // Port indexes are taken modulo the ports present (-1 without ports of that kind), then the
    // surface is attached; the attach's status.
    HRESULT ConnectSurface(std::int32_t index, std::int32_t input, std::int32_t output);
    // S_FALSE when attached already; the creation's or Attach's failure leaves it unattached.
    HRESULT AttachSurface(std::int32_t index);
    // S_FALSE when it was not attached.
    HRESULT DetachSurface(std::int32_t index);
    // Detaches it when attached, then erases the record: the following ones move down.
    HRESULT RemoveSurface(std::int32_t index);
    // Removes every record, last first.
    HRESULT ReleaseAll() override;
    BOOL IsSurfaceAttached(std::int32_t index);
    BOOL AnySurfaceAttached();
    // With one added reference; E_NOINTERFACE when not attached.
    HRESULT GetSurface(std::int32_t index, ISurfacePlugIn** surface);
    // The instance number counts earlier records of the same class.
    HRESULT GetSurfaceInfo(std::int32_t index, CLSID* clsid, std::int32_t* instance);
    std::int32_t FindSurfaceIndex(ISurfacePlugIn* surface);
    HRESULT GetSurfacePorts(std::int32_t index, std::int32_t* input, std::int32_t* output);
    HRESULT GetSurfaceOutPort(ISurfacePlugIn* surface, std::int32_t* output);
    // Saves the list with every surface's state to the state file, or loads the saved surfaces
    // and appends them. S_FALSE when there is nothing to load, E_FAIL when the file cannot be
    // opened.
    HRESULT PersistAll(BOOL save) override;
    // The state file: the user's data folder joined with the file name; `program` is the folder
    // a first load falls back to.
    std::filesystem::path StateFilePath() const;
    void SetStateFolders(std::filesystem::path user, std::filesystem::path program);
    // The channel claims of the attached surfaces on their ports, afresh.
    void ApplyPortFilters();

    // ---- ICtrlSurfaceHost
    std::int32_t GetSurfaceCount() override;
    ICtrlSurface* GetSurfaceAt(std::int32_t index) override;
    // The description, " - n" for the n-th surface of a class (n from 2), in parentheses while
    // not attached.
    BOOL GetSurfaceDisplayName(std::int32_t index, CString* name) override;
    ICtrlSurface* FindSurface(std::int32_t index) override;
    BOOL GetSurfaceInfo(std::int32_t index, CtrlSurfaceInfo* info) override;
    void Advise(ICtrlSurfaceAdvise* sink) override;
    void Unadvise(ICtrlSurfaceAdvise* sink) override;
    std::int32_t CheckSurfacePortsInUse(std::int32_t inputCount, std::int32_t outputCount) override;

private:
    struct Record;
    class HostUnknown final : public IUnknown {
    public:
        HRESULT QueryInterface(REFIID riid, void** ppv) override;
        ULONG AddRef() override { return ++m_refs; }
        ULONG Release() override { return --m_refs; }

    private:
        ULONG m_refs = 1;
    };

    bool validIndex(std::int32_t index) const;
    std::int32_t instanceOf(std::int32_t index) const;
    void notifyChanged();
    void warn(UINT id, const CString& argument);
    HRESULT save(IStream* stream);
    HRESULT load(IStream* stream);

    ICtrlSurfacePorts& m_ports;
    IUserPrompt* m_prompt;
    HostUnknown m_unknown;
    std::vector<ICtrlSurfaceAdvise*> m_sinks;
    std::vector<Record> m_records;
    std::recursive_mutex m_lock;
    std::filesystem::path m_userFolder;
    std::filesystem::path m_programFolder;
};
