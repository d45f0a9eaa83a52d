/*
 * Each surface lives in a record that AddSurface appends, SetSurfacePorts gives its ports,
 * AttachSurface fills with a created plug-in and DetachSurface empties again without erasing it.
 * Port claims are not tracked one by one: after a change of ports or attachment, ApplyPortFilters
 * clears them and rebuilds them from the attached records. Other parts of the program see an
 * attached plug-in through a SurfaceStatusView, made after a successful attach and cut off before
 * the detach. PersistAll writes the records as blocks with end offsets, and loading replays each
 * block through AddSurface and ConnectSurface before the plug-in reads its own state. Records are
 * addressed by position, so an index holds only until a removal or a callback changes the list.
 */
#include "panels/surfaces/ctrl_surface.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "foundation/persist/le_words.h"
#include "interfaces/user_prompt.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/engine_settings.h"
#include "midi/ports/port_selection.h"
#include "panels/surfaces/registered_surfaces.h"
#include "platform/com/class_registry.h"
#include "platform/com/file_stream.h"
#include "platform/com/persist.h"
#include "platform/com/task_mem.h"
#include "platform/system/config_folder.h"
#include "platform/system/dynlib.h"
#include "resources/string_table.h"
#include "ui/shell/quorvane_app.h"

namespace ctrl_surface_detail {

// What the toolbar reads of a surface: its status line. Other interfaces (the property pages)
// are the plug-in's own.
class SurfaceStatusView final : public platform::com::ComObject<SurfaceStatusView, ICtrlSurface> {
public:
    // The pointer is stored without AddRef, so whoever drops the record's reference must call
    // Forget first; a holder of the view may outlive the plug-in.
    explicit SurfaceStatusView(ISurfacePlugIn* surface) : m_surface(surface) {}
    HRESULT GetStatusText(char* text, std::uint32_t size) override {
        if (!m_surface)
            return E_FAIL;
        // The plug-in receives the buffer size by address; whatever it writes back there is
        // dropped, because this method has no way to return it.
        std::uint32_t length = size;
        return m_surface->GetStatusLine(text, &length);
    }
    // From here on the status text answers E_FAIL and queries for the plug-in's interfaces answer
    // E_NOINTERFACE, while the view itself stays valid for those who hold a reference.
    void Forget() { m_surface = nullptr; }

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        return m_surface ? m_surface->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }

private:
    ISurfacePlugIn* m_surface;  // the record's reference keeps it
};

}  // namespace ctrl_surface_detail

namespace {

using ctrl_surface_detail::SurfaceStatusView;
using platform::com::ComPtr;

// Adapts the MIDI engine's global port functions to the host's interface. A negative index counts
// as a missing port and is never passed to the engine; a missing port has an empty name and handle
// 0.
class EngineSurfacePorts final : public ICtrlSurfacePorts {
public:
    std::int32_t GetInputCount() override { return ::GetMidiInPortCount(); }
    std::int32_t GetOutputCount() override { return ::GetMidiOutPortCount(); }
    CString GetInputName(std::int32_t index) override {
        CMidiInDev* port = index >= 0 ? ::GetMidiInPort(index) : nullptr;
        return port ? CString(port->GetName()) : CString();
    }
    CString GetOutputName(std::int32_t index) override {
        CMidiOutDev* port = index >= 0 ? ::GetMidiOutPort(index) : nullptr;
        return port ? CString(port->GetName()) : CString();
    }
    std::uint32_t GetInputHandle(std::int32_t index) override {
        CMidiInDev* port = index >= 0 ? ::GetMidiInPort(index) : nullptr;
        return port ? static_cast<std::uint32_t>(port->GetHandle()) : 0;
    }
    void ResetPortFlags() override { ::ResetMidiPortFlags(); }
    void SetPortFlags(std::int32_t input, std::int32_t output, std::uint16_t channels, BOOL active) override {
        // Each side is resolved separately and may be null, so a surface with an input but no
        // output (-1) can still make its claim.
        CMidiInDev* in = input >= 0 ? ::GetMidiInPort(input) : nullptr;
        CMidiOutDev* out = output >= 0 ? ::GetMidiOutPort(output) : nullptr;
        ::SetMidiPortFlags(in, out, channels, active);
    }
};

// The fixed part of a surface's block in the state file: class identifier, instance number,
// input and output port, 16 reserved bytes; the block's end offset follows.
constexpr std::size_t kBlockHeaderBytes = 44;
// The block count comes from the file, so this bounds the loop in load when a damaged count claims
// far more.
constexpr std::size_t kMaxBlocks = 4096;

using le_words::GetGuid;
using le_words::GetU32;
using le_words::PutGuid;
using le_words::PutU32;

// A stream can report success after writing fewer bytes than asked; that short write becomes
// E_FAIL so that callers need to test only the HRESULT.
HRESULT WriteAll(IStream* stream, const void* bytes, ULONG size) {
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, size, &written);
    return FAILED(hr) ? hr : written == size ? S_OK : E_FAIL;
}
// Reading at the end of a stream can succeed with fewer bytes, so a short read becomes E_FAIL and
// a truncated file is noticed.
HRESULT ReadAll(IStream* stream, void* bytes, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes, size, &read);
    return FAILED(hr) ? hr : read == size ? S_OK : E_FAIL;
}
HRESULT Position(IStream* stream, std::uint64_t* at) {
    // IStream has no call for its position; a seek by zero from the current place reports it
    // without moving.
    ULARGE_INTEGER now{};
    const HRESULT hr = stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &now);
    *at = now.QuadPart;
    return hr;
}
HRESULT SeekTo(IStream* stream, std::uint64_t at) {
    return stream->Seek(MakeLargeInteger(static_cast<std::int64_t>(at)), STREAM_SEEK_SET, nullptr);
}

}  // namespace

ICtrlSurfacePorts& GetEngineSurfacePorts() {
    // Built on the first call and kept until the program ends, so a host may hold the reference
    // for its whole life.
    static EngineSurfacePorts ports;
    return ports;
}

// One entry of the list. It stays when its surface is detached, which keeps its class, ports and
// description for a later attach or save.
struct CCtrlSurface::Record {
    // Null while the surface is not attached; the other methods use exactly this as their test for
    // attachment.
    platform::com::ComPtr<ISurfacePlugIn> surface;
    // Set only after Attach has succeeded, so it can still be null while `surface` is already set.
    platform::com::ComPtr<ctrl_surface_detail::SurfaceStatusView> view;
    CLSID clsid{};
    // A port index, or -1 for no input; `output` follows the same rule.
    std::int32_t input = 0;
    std::uint32_t inputHandle = 0;
    std::int32_t output = 0;
    CString description;
};

// Answers IUnknown alone, so a plug-in cannot reach the host's other interfaces through this
// pointer. The object is a member of CCtrlSurface and its Release only counts, so a plug-in's
// reference does not keep the host alive.
HRESULT CCtrlSurface::HostUnknown::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown)
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
}

// Both arguments are kept without ownership and have to outlive the host.
CCtrlSurface::CCtrlSurface(ICtrlSurfacePorts& ports, IUserPrompt* prompt) : m_ports(ports), m_prompt(prompt) {}

// The owner releases the surfaces first (ReleaseAll); what is left is let go without Detach.
CCtrlSurface::~CCtrlSurface() = default;

bool CCtrlSurface::validIndex(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_records.size();
}

// Counts on demand, so nothing is stored that a removal could make stale. Records of classes A, B,
// A, A have the instances 0, 0, 1, 2; when the first A goes, the remaining two become 0 and 1. The
// index must be valid.
std::int32_t CCtrlSurface::instanceOf(std::int32_t index) const {
    std::int32_t instance = 0;
    for (std::int32_t i = 0; i < index; ++i)
        if (m_records[i].clsid == m_records[index].clsid)
            ++instance;
    return instance;
}

void CCtrlSurface::notifyChanged() {
    // The loop runs over a copy so that a sink may call Advise or Unadvise from its callback
    // without invalidating the iteration; such a change counts from the next round.
    const std::vector<ICtrlSurfaceAdvise*> sinks = m_sinks;
    for (ICtrlSurfaceAdvise* sink : sinks)
        sink->OnSurfacesChanged();
}

void CCtrlSurface::warn(UINT id, const CString& argument) {
    if (!m_prompt)
        return;
    const std::u16string* format = resources::strings().find(id);
    CString text;
    // Without the string resource the bare argument is shown.
    text.Format(format ? format->c_str() : u"%s", argument.GetString());
    m_prompt->ShowMessage(nullptr, text.GetString(), PROMPT_ICON_WARNING, -1);
}

// The new record starts with input 0 and output 0, not -1, so its ports should be set before it is
// attached. Sinks are not told here; a later attach or removal tells them.
std::int32_t CCtrlSurface::AddSurface(const CLSID& clsid, const CString& description) {
    std::lock_guard lock(m_lock);
    Record record;
    record.clsid = clsid;
    record.description = description;
    m_records.push_back(std::move(record));
    return static_cast<std::int32_t>(m_records.size()) - 1;
}

// Stores the indexes as given; only ConnectSurface brings them into range. Claims are rebuilt at
// once, which matters when the surface is already attached and moves from one port to another.
HRESULT CCtrlSurface::SetSurfacePorts(std::int32_t index, std::int32_t input, std::int32_t output) {
    std::lock_guard lock(m_lock);
    if (!validIndex(index))
        return E_INVALIDARG;
    Record& r = m_records[index];
    r.input = input;
    r.output = output;
    r.inputHandle = input == -1 ? 0 : m_ports.GetInputHandle(input);
    ApplyPortFilters();
    return S_OK;
}

HRESULT CCtrlSurface::ConnectSurface(std::int32_t index, std::int32_t input, std::int32_t output) {
    std::lock_guard lock(m_lock);
    if (!validIndex(index))
        return E_INVALIDARG;
    // Wraps an index into the ports present, so a list saved with more ports still connects. With
    // 3 ports, 5 becomes 2; -2 leaves the remainder -2, since C++ keeps the sign, and becomes 1
    // after adding the count. Only -1 is exempt, because it means no port.
    const auto reduce = [](std::int32_t port, std::int32_t count) {
        if (port == -1)
            return port;
        if (count <= 0)
            return std::int32_t{-1};
        const std::int32_t rest = port % count;
        return rest < 0 ? rest + count : rest;
    };
    input = reduce(input, m_ports.GetInputCount());
    output = reduce(output, m_ports.GetOutputCount());
    // The ports are stored before the attach so that a surface asking for its output port from
    // within Attach gets the final one.
    SetSurfacePorts(index, input, output);
    const HRESULT hr = AttachSurface(index);
    ApplyPortFilters();
    return hr;
}

// Creates the plug-in in process and attaches it to the host and the main window. A failure at
// either step leaves the record in the list without a surface, so the attach can be tried again.
HRESULT CCtrlSurface::AttachSurface(std::int32_t index) {
    std::lock_guard lock(m_lock);
    if (!validIndex(index))
        return E_INVALIDARG;
    if (m_records[index].surface)
        return S_FALSE;
    ComPtr<ISurfacePlugIn> surface;
    const HRESULT created = CoCreateInstance(m_records[index].clsid, nullptr, CLSCTX_INPROC_SERVER,
                                             ISurfacePlugIn::iid, reinterpret_cast<void**>(surface.GetAddressOf()));
    if (FAILED(created) || !surface) {
        ApplyPortFilters();
        return FAILED(created) ? created : E_NOINTERFACE;
    }
    // The record gets the plug-in before Attach runs, so calls back into the host, such as
    // GetSurfaceOutPort, can find it by its pointer.
    m_records[index].surface = surface;
    // Stays null when there is no application object or no main window yet; Attach is called all
    // the same.
    HWND__* frame = nullptr;
    if (CQuorvaneApp* app = GetQuorvaneApp(); app && app->m_pMainWnd)
        frame = app->m_pMainWnd->m_hWnd;
    // The local reference keeps the plug-in alive through this call even if its record is removed
    // meanwhile.
    const HRESULT attached = surface->Attach(&m_unknown, frame);
    // The surface may have changed the list while it was called.
    index = FindSurfaceIndex(surface.Get());
    if (FAILED(attached)) {
        // FindSurfaceIndex answers -1 if the record has gone; then there is nothing to clear and
        // only the local reference is left to release.
        if (index >= 0)
            m_records[index].surface = nullptr;
        surface = nullptr;
        ApplyPortFilters();
        return attached;
    }
    // Created last, so GetSurfaceAt and FindSurface answer null for a surface that is still
    // attaching or has failed to.
    if (index >= 0)
        m_records[index].view = platform::com::MakeComObject<SurfaceStatusView>(surface.Get());
    ApplyPortFilters();
    notifyChanged();
    return attached;
}

HRESULT CCtrlSurface::DetachSurface(std::int32_t index) {
    {
        std::lock_guard lock(m_lock);
        if (!validIndex(index))
            return E_INVALIDARG;
        Record& r = m_records[index];
        if (!r.surface)
            return S_FALSE;
        // Both references move to locals before the plug-in is called. A callback during Detach
        // then sees the record as unattached, and `r` is not used after the call, when the list
        // may have changed.
        ComPtr<ISurfacePlugIn> surface = std::move(r.surface);
        ComPtr<SurfaceStatusView> view = std::move(r.view);
        r.surface = nullptr;
        r.view = nullptr;
        // The view is cut off before Detach, so a status query made meanwhile fails instead of
        // reaching a plug-in that is stopping.
        if (view)
            view->Forget();
        surface->Detach();
        // A surface that stopped must not keep its channels from the rest of the program.
        ApplyPortFilters();
    }
    // The inner block has given up this method's hold on the lock before the sinks run; a caller
    // such as RemoveSurface may still hold it.
    notifyChanged();
    return S_OK;
}

// Sinks hear of an attached surface twice: from DetachSurface while the record still exists, and
// again after the erase.
HRESULT CCtrlSurface::RemoveSurface(std::int32_t index) {
    {
        std::lock_guard lock(m_lock);
        if (!validIndex(index))
            return E_INVALIDARG;
        if (m_records[index].surface) {
            const HRESULT hr = DetachSurface(index);
            if (FAILED(hr))
                return hr;
        }
        // The plug-in and the sinks ran during the detach and may have shortened the list, so the
        // index is checked again before the erase.
        if (!validIndex(index))
            return E_INVALIDARG;
        m_records.erase(m_records.begin() + index);
    }
    notifyChanged();
    return S_OK;
}

HRESULT CCtrlSurface::ReleaseAll() {
    std::lock_guard lock(m_lock);
    // Erasing moves only later records, so going down from the end keeps the indexes still to be
    // visited valid. The first failure stops the loop and leaves the earlier records in place.
    for (std::int32_t i = GetSurfaceCount() - 1; i >= 0; --i)
        if (FAILED(RemoveSurface(i)))
            return E_FAIL;
    return S_OK;
}

std::int32_t CCtrlSurface::GetSurfaceCount() {
    std::lock_guard lock(m_lock);
    return static_cast<std::int32_t>(m_records.size());
}

BOOL CCtrlSurface::IsSurfaceAttached(std::int32_t index) {
    std::lock_guard lock(m_lock);
    return validIndex(index) && m_records[index].surface ? TRUE : FALSE;
}

BOOL CCtrlSurface::AnySurfaceAttached() {
    std::lock_guard lock(m_lock);
    return std::any_of(m_records.begin(), m_records.end(), [](const Record& r) { return r.surface != nullptr; })
               ? TRUE
               : FALSE;
}

// A bad index answers E_FAIL and an unattached record E_NOINTERFACE, so a caller can tell them
// apart; the output is null in both cases.
HRESULT CCtrlSurface::GetSurface(std::int32_t index, ISurfacePlugIn** surface) {
    if (!surface)
        return E_POINTER;
    *surface = nullptr;
    std::lock_guard lock(m_lock);
    if (!validIndex(index))
        return E_FAIL;
    if (!m_records[index].surface)
        return E_NOINTERFACE;
    *surface = m_records[index].surface.Get();
    (*surface)->AddRef();
    return S_OK;
}

HRESULT CCtrlSurface::GetSurfaceInfo(std::int32_t index, CLSID* clsid, std::int32_t* instance) {
    std::lock_guard lock(m_lock);
    if (!validIndex(index))
        return E_FAIL;
    if (clsid)
        *clsid = m_records[index].clsid;
    if (instance)
        *instance = instanceOf(index);
    return S_OK;
}

// Compares raw pointers and makes no identity query, so the caller must pass the plug-in's
// ISurfacePlugIn pointer. A null pointer matches no record, not even an unattached one, because
// the loop condition tests it.
std::int32_t CCtrlSurface::FindSurfaceIndex(ISurfacePlugIn* surface) {
    std::lock_guard lock(m_lock);
    for (std::size_t i = 0; surface && i < m_records.size(); ++i)
        if (m_records[i].surface.Get() == surface)
            return static_cast<std::int32_t>(i);
    return -1;
}

HRESULT CCtrlSurface::GetSurfacePorts(std::int32_t index, std::int32_t* input, std::int32_t* output) {
    std::lock_guard lock(m_lock);
    if (!validIndex(index))
        return E_INVALIDARG;
    if (input)
        *input = m_records[index].input;
    if (output)
        *output = m_records[index].output;
    return S_OK;
}

HRESULT CCtrlSurface::GetSurfaceOutPort(ISurfacePlugIn* surface, std::int32_t* output) {
    if (!output)
        return E_POINTER;
    const std::int32_t index = FindSurfaceIndex(surface);
    if (index < 0)
        return E_FAIL;
    return GetSurfacePorts(index, nullptr, output);
}

// The pointer is borrowed: no reference is added, so a caller that keeps it should use
// FindSurface. Null stands for a bad index as well as an unattached surface.
ICtrlSurface* CCtrlSurface::GetSurfaceAt(std::int32_t index) {
    std::lock_guard lock(m_lock);
    return validIndex(index) ? m_records[index].view.Get() : nullptr;
}

// Like GetSurfaceAt, but the caller owns one reference to the result and must release it.
ICtrlSurface* CCtrlSurface::FindSurface(std::int32_t index) {
    ICtrlSurface* view = GetSurfaceAt(index);
    if (view)
        view->AddRef();
    return view;
}

BOOL CCtrlSurface::GetSurfaceDisplayName(std::int32_t index, CString* name) {
    std::lock_guard lock(m_lock);
    if (!name || !validIndex(index))
        return FALSE;
    CString text = m_records[index].description;
    if (const std::int32_t instance = instanceOf(index); instance != 0) {
        CString suffix;
        suffix.Format(u" - %d", instance + 1);
        text += suffix;
    }
    // The parentheses go on last so that they enclose the suffix too: an unattached third record
    // of a class described as "Pad" has instance 2 and reads "(Pad - 3)".
    if (!m_records[index].surface)
        text = u"(" + text + u")";
    *name = text;
    return TRUE;
}

BOOL CCtrlSurface::GetSurfaceInfo(std::int32_t index, CtrlSurfaceInfo* info) {
    if (!info)
        return FALSE;
    std::lock_guard lock(m_lock);
    if (!validIndex(index))
        return FALSE;
    info->clsid = m_records[index].clsid;
    info->index = index;
    GetSurfaceDisplayName(index, &info->name);
    return TRUE;
}

void CCtrlSurface::Advise(ICtrlSurfaceAdvise* sink) {
    std::lock_guard lock(m_lock);
    // A sink already in the list is not added again, so it is called once a round and one Unadvise
    // removes it. The pointer is not owned; a sink must call Unadvise before it is destroyed.
    if (sink && std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
        m_sinks.push_back(sink);
}

void CCtrlSurface::Unadvise(ICtrlSurfaceAdvise* sink) {
    std::lock_guard lock(m_lock);
    std::erase(m_sinks, sink);
}

std::int32_t CCtrlSurface::CheckSurfacePortsInUse(std::int32_t inputCount, std::int32_t outputCount) {
    std::lock_guard lock(m_lock);
    for (Record& r : m_records) {
        // Both indexes must be below their counts, and -1 always passes. With 2 inputs and 1
        // output, a record with ports 1 and 0 stays; one with 2 and 0 loses both, although output
        // 0 still exists. The surface itself stays attached.
        if (r.input < inputCount && r.output < outputCount)
            continue;
        warn(kIdsSurfaceLostPorts, r.description);
        r.input = -1;
        r.output = -1;
        r.inputHandle = 0;
    }
    ApplyPortFilters();
    return S_OK;
}

void CCtrlSurface::ApplyPortFilters() {
    std::lock_guard lock(m_lock);
    // Claims do not record which surface made them, so one surface's claims cannot be withdrawn
    // alone; everything is cleared and claimed again.
    m_ports.ResetPortFlags();
    for (const Record& r : m_records) {
        // A surface without an input claims nothing, even when it has an output.
        if (r.input == -1 || !r.surface)
            continue;
        std::uint16_t mask = 0;
        std::int32_t flag = 0;
        // Both values start at 0, so a plug-in that leaves them unset claims no channels and is
        // passed on as inactive.
        r.surface->GetPortFilter(&mask, &flag);
        m_ports.SetPortFlags(r.input, r.output, mask, flag != 0 ? TRUE : FALSE);
    }
}

// ---- the state file --------------------------------------------------------------------------

void CCtrlSurface::SetStateFolders(std::filesystem::path user, std::filesystem::path program) {
    // An empty path leaves the built-in choice in force: StateFilePath then asks the application,
    // and PersistAll uses the executable's folder.
    m_userFolder = std::move(user);
    m_programFolder = std::move(program);
}

// The folder set by SetStateFolders wins, then the application's user data folder, then a folder
// under the platform's configuration folder when there is no application or its call fails.
std::filesystem::path CCtrlSurface::StateFilePath() const {
    const std::u16string* name = resources::strings().find(kIdsStateFileName);
    const std::filesystem::path file(name ? *name : std::u16string(u"ControlSurfaces.dat"));
    if (!m_userFolder.empty())
        return m_userFolder / file;
    if (CQuorvaneApp* app = GetQuorvaneApp()) {
        WCHAR folder[260] = {};
        if (SUCCEEDED(app->GetUserDataFolder(folder)))
            return std::filesystem::path(std::u16string(folder)) / file;
    }
    return platform::configFolder() / "UserData" / file;
}

HRESULT CCtrlSurface::PersistAll(BOOL save) {
    std::filesystem::path path = StateFilePath();
    std::error_code ec;
    // Only a load falls back to the program folder. A save always goes to the user's path, so
    // after a first load from the program folder the next save creates the user's own file, which
    // later loads prefer.
    if (!save && !std::filesystem::exists(path, ec)) {
        const std::filesystem::path program =
            (m_programFolder.empty() ? platform::executableFolder() : m_programFolder) / path.filename();
        if (!std::filesystem::exists(program, ec))
            return S_FALSE;
        path = program;
    }
    if (save)
        std::filesystem::create_directories(path.parent_path(), ec);
    ComPtr<IStream> stream;
    // STGM_CREATE replaces an existing file. A folder that could not be created above is noticed
    // here, when the stream fails to open.
    if (FAILED(platform::com::CreateFileStream(path, save ? (STGM_WRITE | STGM_CREATE) : STGM_READ,
                                               stream.GetAddressOf())) ||
        !stream)
        return E_FAIL;
    std::lock_guard lock(m_lock);
    if (save)
        this->save(stream.Get());
    else
        load(stream.Get());
    stream = nullptr;
    ApplyPortFilters();
    return S_OK;
}

// Writes the record count and then one block for each record in list order. The size of a
// plug-in's state is unknown beforehand, so each block's end offset is written as zeros and filled
// in afterwards.
HRESULT CCtrlSurface::save(IStream* stream) {
    std::uint8_t count[4];
    PutU32(count, static_cast<std::uint32_t>(m_records.size()));
    HRESULT hr = WriteAll(stream, count, 4);
    for (std::size_t i = 0; SUCCEEDED(hr) && i < m_records.size(); ++i) {
        const Record& r = m_records[i];
        // Zeroed first, so the reserved bytes are written as zeros: the fields take 16 + 4 + 4 + 4
        // = 28 bytes and the last 16 of the 44 stay untouched.
        std::array<std::uint8_t, kBlockHeaderBytes> header{};
        PutGuid(header.data(), r.clsid);
        // Load does not read this number back; it follows again from the order of the records.
        PutU32(header.data() + 16, static_cast<std::uint32_t>(instanceOf(static_cast<std::int32_t>(i))));
        PutU32(header.data() + 20, static_cast<std::uint32_t>(r.input));
        PutU32(header.data() + 24, static_cast<std::uint32_t>(r.output));
        std::uint64_t endField = 0;
        const std::uint8_t zeros[8] = {};
        hr = WriteAll(stream, header.data(), kBlockHeaderBytes);
        // The place of the end offset is kept for the return. In the first block the count takes
        // bytes 0 to 3 and the header 4 to 47, so this is 48 and the plug-in's state starts at 56.
        if (SUCCEEDED(hr))
            hr = Position(stream, &endField);
        if (SUCCEEDED(hr))
            hr = WriteAll(stream, zeros, 8);
        if (FAILED(hr))
            break;
        // A surface that is unattached or cannot persist itself writes no state, and its block
        // ends right after the offset field.
        if (r.surface) {
            ComPtr<IPersistStream> persist;
            if (SUCCEEDED(r.surface->QueryInterface(IPersistStream::iid, reinterpret_cast<void**>(persist.GetAddressOf()))) &&
                persist)
                persist->Save(stream, TRUE);
        }
        std::uint64_t end = 0;
        // The end is wherever the plug-in left the stream. If it wrote 100 bytes from 56, the end
        // is 156: that value goes to offset 48, and the stream returns to 156 for the next block.
        hr = Position(stream, &end);
        std::uint8_t endBytes[8];
        // The low half comes first; load joins the halves in the same order.
        PutU32(endBytes, static_cast<std::uint32_t>(end));
        PutU32(endBytes + 4, static_cast<std::uint32_t>(end >> 32));
        if (SUCCEEDED(hr))
            hr = SeekTo(stream, endField);
        if (SUCCEEDED(hr))
            hr = WriteAll(stream, endBytes, 8);
        if (SUCCEEDED(hr))
            hr = SeekTo(stream, end);
    }
    return hr;
}

// Appends to the present list and does not clear it. Surfaces loaded before a failure remain in
// the list.
HRESULT CCtrlSurface::load(IStream* stream) {
    std::uint8_t count[4];
    if (FAILED(ReadAll(stream, count, 4)))
        return E_FAIL;
    const std::uint32_t blocks = GetU32(count);
    for (std::uint32_t b = 0; b < blocks && b < kMaxBlocks; ++b) {
        // Reads the fixed header and the end offset together, 44 + 8 = 52 bytes, which leaves the
        // stream at the start of the plug-in's state.
        std::array<std::uint8_t, kBlockHeaderBytes + 8> header{};
        if (FAILED(ReadAll(stream, header.data(), static_cast<ULONG>(header.size()))))
            return E_FAIL;
        const CLSID clsid = GetGuid(header.data());
        const auto input = static_cast<std::int32_t>(GetU32(header.data() + 20));
        const auto output = static_cast<std::int32_t>(GetU32(header.data() + 24));
        const std::uint64_t end = GetU32(header.data() + kBlockHeaderBytes) |
                                  (static_cast<std::uint64_t>(GetU32(header.data() + kBlockHeaderBytes + 4)) << 32);
        bool matched = false;
        const std::int32_t registered = CountRegisteredSurfaces();
        // The file holds no description, so it is taken from the registered surface of the same
        // class. A class that is not registered gets no record.
        for (std::int32_t j = 0; j < registered && !matched; ++j) {
            CLSID entry{};
            WCHAR* description = nullptr;
            if (EnumRegisteredSurface(j, &entry, &description, nullptr) == S_OK && entry == clsid) {
                matched = true;
                const std::int32_t index = AddSurface(clsid, CString(description));
                // State is read only after a fresh, successful attach. On failure the record stays
                // in the list, unattached, with its ports.
                if (ConnectSurface(index, input, output) == S_OK) {
                    ComPtr<ISurfacePlugIn> surface;
                    ComPtr<IPersistStream> persist;
                    if (SUCCEEDED(GetSurface(index, surface.GetAddressOf())) &&
                        SUCCEEDED(surface->QueryInterface(IPersistStream::iid,
                                                          reinterpret_cast<void**>(persist.GetAddressOf()))) &&
                        persist)
                        persist->Load(stream);
                }
            }
            // The enumeration hands over a task-memory string for the caller to free, whether or
            // not the entry matched; AddSurface has its own CString by now.
            if (description)
                CoTaskMemFree(description);
        }
        // Jumps to the stored end wherever the stream stands, so a missing surface, or one that
        // read too little or too much of its state, does not shift the blocks after it.
        if (FAILED(SeekTo(stream, end)))
            return E_FAIL;
        if (!matched)
            warn(kIdsSurfaceNotInstalled, CString());
    }
    return S_OK;
}
