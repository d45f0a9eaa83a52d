/*
 * Keeps the MIDI effects of a track in play order and lets them be created, moved, described and
 * taken out by index. InsertPlugIn creates and connects an effect before Place puts it in the
 * list; RemovePlugIn runs the other way through Take, Disconnect and Release. The list is the
 * shared state: an entry stands for one reference, and that reference travels with the pointer
 * through Place and Take. LoadPlugIn and GetRecord translate stored records into the same insert
 * and describe calls. The insert object at the end owns a chain by value and gives it a counted
 * lifetime.
 */
#include "midi/host/midi_fx_chain.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "interfaces/mfx_filters.h"
#include "interfaces/mfx_host.h"
#include "interfaces/midi_fx_context.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/plugin_lists.h"
#include "model/seq/seq.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/com/task_mem.h"
#include "platform/com/user_type.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

// Whether the class is installed as a MIDI effect: only those may be made
// from a stored or user-chosen class identifier.
bool IsInstalledMidiEffect(const CLSID& clsid) {
    // The test is only whether a subkey named after the class identifier opens for reading; its
    // values are not looked at. A key that exists but cannot be opened also counts as not
    // installed.
    std::u16string path = kMidiFilterKeyPath;
    path += u'\\';
    path += platform::com::formatGuidW(clsid);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The project's own context hands the effect its input callback; a context
// without one leaves the effect as it is.
HRESULT HandInputCallback(CSeq* seq, IUnknown* effect) {
    // A missing project, context, callback face or host-context face counts as success, so
    // InsertPlugIn fails at this step only when SetInputCallback itself refuses.
    IMidiFxContext* context = seq ? seq->GetMidiFxContext() : nullptr;
    if (!context)
        return S_OK;
    ComPtr<IMfxInputCallback> callback;
    if (FAILED(context->QueryInterface(uuidof<IMfxInputCallback>(),
                                       ppvArg(callback.GetAddressOf()))))
        return S_OK;
    ComPtr<IMfxHostContext> host;
    if (FAILED(effect->QueryInterface(uuidof<IMfxHostContext>(), ppvArg(host.GetAddressOf()))) ||
        !host)
        return S_OK;
    return host->SetInputCallback(callback.Get());
}

// The field is cleared whole and at most 127 bytes are copied, so the last byte stays zero: a
// 200-byte name keeps its first 127 bytes, and a 5-byte name is followed by 123 zeros.
void CopyAnsiName(std::u16string_view text, char (&field)[128]) {
    const std::string ansi = platform::text::toAnsi(text);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, ansi.data(), std::min(ansi.size(), sizeof field - 1));
}

}  // namespace

CMidiFxChain::CMidiFxChain(CSeq* seq) : m_seq(seq) {}

CMidiFxChain::~CMidiFxChain() {
    // The effects go first, so that each is disconnected while the chain still holds its reference
    // to the context.
    RemoveAllPlugIns();
    if (m_context)
        m_context->Release();
}

std::int32_t CMidiFxChain::GetCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<std::int32_t>(m_effects.size());
}

// Stores the pointer without AddRef: on true the caller's reference passes to the list, on false
// it stays with the caller. An index equal to the size appends.
bool CMidiFxChain::Place(std::int32_t index, IMfxEventFilter* effect) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (index < 0 || index > static_cast<std::int32_t>(m_effects.size()))
        return false;
    m_effects.insert(m_effects.begin() + index, effect);
    return true;
}

// Nothing is released here: whoever takes the effect must release it or place it again. An index
// outside the list, including any index into an empty one, gives null.
IMfxEventFilter* CMidiFxChain::Take(std::int32_t index) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (index < 0 || index >= static_cast<std::int32_t>(m_effects.size()))
        return nullptr;
    IMfxEventFilter* effect = m_effects[static_cast<std::size_t>(index)];
    m_effects.erase(m_effects.begin() + index);
    return effect;
}

HRESULT CMidiFxChain::InsertPlugIn(std::int32_t index, PlugInRef* info,
                                   std::uint32_t flags) {
    if (!info)
        return E_POINTER;
    // An early answer that spares creating an effect for a bad index. The lock is free again once
    // GetCount returns, so Place has to check the range a second time.
    if (index < 0 || index > GetCount())
        return E_FAIL;

    ComPtr<IMfxEventFilter> effect;
    HRESULT created = IsInstalledMidiEffect(info->clsid)
                          ? CoCreateInstance(info->clsid, nullptr, CLSCTX_INPROC_SERVER,
                                             uuidof<IMfxEventFilter>(),
                                             ppvArg(effect.GetAddressOf()))
                          : REGDB_E_CLASSNOTREG;
    // Any creation failure leads to the adapter when the flag allows it, not just a class that is
    // not installed. Without the flag the first error goes back unchanged.
    if (FAILED(created)) {
        if ((flags & kFxInsertViaAdapter) == 0)
            return created;
        effect.Reset();
        created = CoCreateInstance(CLSID_MfxPlugInAdapter, nullptr, CLSCTX_INPROC_SERVER,
                                   uuidof<IMfxEventFilter>(), ppvArg(effect.GetAddressOf()));
        if (FAILED(created))
            return created;
        ComPtr<IFxAdapterWrapper> wrapper;
        if (SUCCEEDED(effect->QueryInterface(uuidof<IFxAdapterWrapper>(),
                                             ppvArg(wrapper.GetAddressOf()))) &&
            wrapper) {
            // Zero-filled and copied one byte short, so the wrapper gets terminated text even when
            // info->name uses its last byte.
            char name[128] = {};
            std::memcpy(name, info->name, sizeof name - 1);
            wrapper->SetMode(2);
            wrapper->SetName(name);
            wrapper->SetClassId(info->clsid);
        }
        // S_FALSE is a success code: the FAILED tests let it through, and the caller learns from
        // it that the adapter stands in for the class.
        created = S_FALSE;
    }
    if (!effect)
        return E_UNEXPECTED;

    if (!m_context) {
        m_context = CMidiFxContext::Create(m_seq);
        if (!m_context)
            return E_OUTOFMEMORY;
    }
    // The reference handed with the context belongs to the effect from the
    // call on, whether it attaches or not: releasing it here on a refusal
    // would take the chain's own reference away.
    m_context->AddRef();
    HRESULT hr = effect->Connect(m_context->GetHostServices());
    if (FAILED(hr))
        return hr;
    // The effect is connected from here on, so each failure below must disconnect it before the
    // ComPtr drops the creation reference.
    hr = HandInputCallback(m_seq, effect.Get());
    if (SUCCEEDED(hr)) {
        // Asked for only as a test and let go at once. GetPlugInInfo reads the class identifier
        // through this face, so an effect without it could be neither described nor recorded.
        ComPtr<IPersistStream> persist;
        hr = effect->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()));
    }
    if (FAILED(hr)) {
        effect->Disconnect();
        return hr;
    }
    if (!Place(index, effect.Get())) {
        // The chain shrank meanwhile: an edit from another thread.
        effect->Disconnect();
        return E_FAIL;
    }
    (void)effect.Detach();  // the chain keeps the creation reference
    return created;
}

BOOL CMidiFxChain::RemovePlugIn(std::int32_t index) {
    IMfxEventFilter* effect = Take(index);
    if (!effect)
        return FALSE;
    // Take has already removed the entry, so GetEffect cannot hand this effect out any more. A
    // reader that got it earlier holds its own reference, and the object outlives the Release
    // below until that reader is done.
    effect->Disconnect();
    effect->Release();
    return TRUE;
}

BOOL CMidiFxChain::InsertExistingPlugIn(std::int32_t index, IUnknown* object) {
    if (!object)
        return FALSE;
    IMfxEventFilter* effect = nullptr;
    if (FAILED(object->QueryInterface(uuidof<IMfxEventFilter>(), ppvArg(&effect))) || !effect)
        return FALSE;
    // The caller's reference is the one kept: give back the query's. Effects
    // are one object, so the filter face stays valid on the caller's count.
    effect->Release();
    // On FALSE the caller still owns its reference, which is what lets MovePlugIn put the effect
    // back where it came from.
    if (!Place(index, effect))
        return FALSE;
    return TRUE;
}

BOOL CMidiFxChain::GetPlugInInfo(std::int32_t index, PlugInRef* info) {
    if (!info)
        return FALSE;
    // The calls below run without the lock, so this reference keeps the effect alive if another
    // thread removes it meanwhile.
    ComPtr<IMfxEventFilter> effect;
    if (!GetEffect(index, effect.GetAddressOf()))
        return FALSE;
    ComPtr<IPersistStream> persist;
    if (FAILED(effect->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()))) ||
        !persist)
        return FALSE;
    CLSID clsid = GUID_NULL;
    persist->GetClassID(&clsid);
    info->clsid = clsid;
    // The wrapper face tells an adapter-hosted effect from the others. Its name comes from the
    // wrapper, while a directly created effect is named by the user type name of its class.
    ComPtr<IFxAdapterWrapper> wrapper;
    if (SUCCEEDED(effect->QueryInterface(uuidof<IFxAdapterWrapper>(), ppvArg(wrapper.GetAddressOf()))) &&
        wrapper) {
        char name[128] = {};
        wrapper->GetName(name);
        // Ends the text even if the wrapper filled all 128 bytes.
        name[sizeof name - 1] = '\0';
        std::memcpy(info->name, name, sizeof name);
        info->adapterCreated = 1;
    } else {
        WCHAR name[256] = {};
        GetComUserTypeName(clsid, name, 256);
        CopyAnsiName(name, info->name);
        info->adapterCreated = 0;
    }
    info->words[0] = 1;
    info->words[1] = 1;
    return TRUE;
}

BOOL CMidiFxChain::GetPlugInFilter(std::int32_t index, IUnknown** out) {
    if (!out)
        return FALSE;
    *out = nullptr;
    ComPtr<IMfxEventFilter> effect;
    if (!GetEffect(index, effect.GetAddressOf()))
        return FALSE;
    return SUCCEEDED(effect->QueryInterface(uuidof<IUnknown>(), ppvArg(out))) && *out ? TRUE
                                                                                      : FALSE;
}

BOOL CMidiFxChain::GetEffect(std::int32_t index, IMfxEventFilter** out) {
    if (!out)
        return FALSE;
    std::lock_guard<std::mutex> hold(m_lock);
    *out = nullptr;
    if (index < 0 || index >= static_cast<std::int32_t>(m_effects.size()))
        return FALSE;
    IMfxEventFilter* effect = m_effects[static_cast<std::size_t>(index)];
    if (!effect)
        return FALSE;
    // Counted before the lock is let go; after that another thread could take the entry out and
    // release its last reference.
    effect->AddRef();
    *out = effect;
    return TRUE;
}

BOOL CMidiFxChain::MovePlugIn(std::int32_t index, IFxChain* target, std::int32_t targetIndex) {
    if (target == this || !target) {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto count = static_cast<std::int32_t>(m_effects.size());
        if (index < 0 || index >= count || !m_effects[static_cast<std::size_t>(index)] ||
            targetIndex < 0 || targetIndex > count)
            return FALSE;
        if (!target)
            return FALSE;
        IMfxEventFilter* effect = m_effects[static_cast<std::size_t>(index)];
        // Both places count in the list before the move. In A B C, moving 0 to 2 gives A B A C,
        // and erasing 0 leaves B A C. Moving 2 to 0 gives C A B C; the old slot has shifted to 3,
        // hence the increment, and erasing it leaves C A B.
        m_effects.insert(m_effects.begin() + targetIndex, effect);
        if (targetIndex <= index)
            ++index;
        m_effects.erase(m_effects.begin() + index);
        return TRUE;
    }
    // Between chains the single reference travels: out with Take, into the target on TRUE, back
    // into this chain on FALSE. No lock is held while the target is called, so two chains moving
    // effects to each other cannot block on each other's lock.
    IMfxEventFilter* effect = Take(index);
    if (!effect)
        return FALSE;
    if (target->InsertExistingPlugIn(targetIndex, effect))
        return TRUE;
    if (!Place(index, effect)) {
        // Put back at the end rather than lose it.
        std::lock_guard<std::mutex> hold(m_lock);
        m_effects.push_back(effect);
    }
    return FALSE;
}

HRESULT CMidiFxChain::RemoveAllPlugIns() {
    // Index 0 each time, because the remaining effects shift down after a removal. The loop ends
    // when Take finds the list empty.
    while (RemovePlugIn(0)) {
    }
    return S_OK;
}

HRESULT CMidiFxChain::LoadPlugIn(const FxChainRecord& record, std::int32_t position,
                                   std::uint32_t) {
    PlugInRef info{};
    info.clsid = record.clsid;
    // The search stops at the end of the array, so a stored name that fills its field without a
    // terminator is still read within bounds.
    std::u16string name(record.name, std::find(std::begin(record.name), std::end(record.name), 0));
    CopyAnsiName(name, info.name);
    // Stored chains name installed effects only; the adapter is not tried.
    const HRESULT hr = InsertPlugIn(position, &info, 0);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CMidiFxChain::GetPlugIn(std::int32_t position, IUnknown** out) {
    if (!out)
        return E_POINTER;
    return GetPlugInFilter(position, out) ? S_OK : E_INVALIDARG;
}

HRESULT CMidiFxChain::GetRecord(std::int32_t position, FxChainRecord* out) {
    if (!out)
        return E_POINTER;
    PlugInRef info{};
    if (!GetPlugInInfo(position, &info))
        return E_INVALIDARG;
    *out = FxChainRecord{};
    out->clsid = info.clsid;
    const std::u16string name = platform::text::fromAnsi(info.name);
    // A 70-character name is cut to 63; the units after the copied part keep the zeros of the
    // cleared record.
    const std::size_t n = std::min<std::size_t>(name.size(), 63);
    std::copy_n(name.begin(), n, out->name);
    return S_OK;
}

// --- insert --------------------------------------------------------------------------------

CMidiFxInsert* CMidiFxInsert::Create(CSeq* seq) {
    return new (std::nothrow) CMidiFxInsert(seq);
}

HRESULT CMidiFxInsert::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Only the identity face is offered here; the project works through the face from
    // GetProjectFace, which shares this object's count.
    if (riid != uuidof<IUnknown>())
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
}

ULONG CMidiFxInsert::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CMidiFxInsert::Release() {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

IMidiFxInsert* CMidiFxInsertFactory::CreateMidiFxInsert(CSeq* seq) {
    CMidiFxInsert* insert = CMidiFxInsert::Create(seq);
    // No AddRef is made: the creation reference goes out with the face, and the face's Release
    // gives it back.
    return insert ? insert->GetProjectFace() : nullptr;
}

CMidiFxInsertFactory& MidiFxInsertFactory() {
    static CMidiFxInsertFactory factory;
    return factory;
}
