// The surround linker's saved state: the linked plug-in's class, the bus format, the channel
// assignment, the unlinked copies and every instance's own plug-in state, as one chunk with
// nested chunks; the checks made on a state before it is used; and moving plug-in states
// (presets, programs, states kept back by a load) into the instances.
#include <cstring>

#include "audio/graph/surround_config.h"
#include "audio/plugins/linker/linker_filter.h"
#include "foundation/persist/persist_io.h"
#include "interfaces/factory_presets.h"
#include "platform/com/class_registry.h"
#include "platform/com/stream.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

// The kind of chunk sits in the upper 16 bits of a tag and its version in the lower 16. These are
// version 0, the one version the Persist methods accept.
constexpr std::uint32_t kRecordTag = 1u << 16;
constexpr std::uint32_t kChannelTag = 2u << 16;
constexpr std::uint32_t kEntryTag = 3u << 16;
// The least a nested chunk takes: its header.
constexpr std::uint64_t kNestedChunkBytes = 12;

// Moves one field in either direction: written from the value on save, overwritten in it on load.
// The order of Field calls is therefore the format itself, and saving and loading must keep to the
// same order. Only 4-byte and 16-byte types compile, which covers the counts and class ids.
template <class T>
HRESULT Field(CPersistDDX* ddx, T* value) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 16);
    return ddx->ExchangeBytes(sizeof(T), value);
}

// On load, `count` items of at least `unit` bytes each must fit in what is left of the stream.
HRESULT Fits(CPersistDDX* ddx, std::uint64_t count, std::uint64_t unit) {
    if (ddx->IsWriting())
        return S_OK;
    std::uint64_t left = 0;
    const HRESULT hr = persist_io::BytesLeft(ddx->GetStream(), &left);
    if (FAILED(hr))
        return hr;
    // Both factors are widened to 64 bits, so a 32-bit count can't overflow the product. Ten
    // entries of 12 bytes need 120 bytes left. Checking first keeps a damaged count from driving a
    // long loop or a huge allocation.
    return count * unit <= left ? S_OK : STG_E_READFAULT;
}

// A two-field nested chunk: a channel entry's speaker bits, or a copy's instance and index.
class PairChunk final : public CZrbPersistObject {
public:
    // The tag tells the two uses apart; the layout is the same. On load the values given here are
    // placeholders that Persist overwrites.
    PairChunk(std::uint32_t tag, std::uint32_t a, std::uint32_t b) : CZrbPersistObject(tag), first(a), second(b) {}
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override {
        if ((tag & 0xFFFF) != 0)
            return E_PERSIST_UNKNOWNVERSION;
        HRESULT hr = Field(ddx, &first);
        return FAILED(hr) ? hr : Field(ddx, &second);
    }
    // The speaker bit of slot 0, or the instance number of a copy.
    std::uint32_t first;
    // The speaker bit of slot 1, or the parameter's index within that instance.
    std::uint32_t second;
};

// Wraps one instance's record as a nested chunk and leaves the fields to CFilter::ExchangeRecord.
// It holds references, so it must not outlive the linker or the record; SaveBody and LoadBody make
// one per instance on the stack.
class RecordChunk final : public CZrbPersistObject {
public:
    RecordChunk(CFilter& linker, CFilter::CPluginLinkerFilterData& record)
        : CZrbPersistObject(kRecordTag), m_linker(linker), m_record(record) {}
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override {
        if ((tag & 0xFFFF) != 0)
            return E_PERSIST_UNKNOWNVERSION;
        return m_linker.ExchangeRecord(m_record, ddx);
    }

private:
    CFilter& m_linker;
    CFilter::CPluginLinkerFilterData& m_record;
};

// Loads a plug-in from a copy of a saved state; the block stays the caller's.
HRESULT LoadPlugInState(IBaseFilter* filter, HGLOBAL state, bool consume) {
    ComPtr<IPersistStream> persist;
    HRESULT hr = filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()));
    if (FAILED(hr) || !persist) {
        // With consume set, the block belongs to this function from the call on, so it is freed
        // here on the ways out that come before a stream owns it.
        if (consume)
            GlobalFree(state);
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    ComPtr<IStream> stream;
    // The flag hands the block to the stream, which frees it on its last release. Without consume
    // the stream reads the caller's block and leaves it allocated, so the same block can be loaded
    // into several instances.
    hr = CreateStreamOnHGlobal(state, consume ? TRUE : FALSE, stream.GetAddressOf());
    if (FAILED(hr)) {
        if (consume)
            GlobalFree(state);
        return hr;
    }
    return persist->Load(stream.Get());
}

}  // namespace

// ---- the wrapper's chunk -------------------------------------------------------------------

HRESULT CFilter::GetClassID(CLSID* clsid) {
    // This is the wrapper's own class; the wrapped plug-in's class is stored inside the chunk by
    // Persist.
    if (clsid == nullptr)
        return E_POINTER;
    *clsid = CLSID_SurroundLinker;
    return S_OK;
}

HRESULT CFilter::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    std::uint64_t start = 0;
    const bool placed = SUCCEEDED(persist_io::GetPosition(stream, &start));
    const HRESULT hr = CZrbPersistObject::LoadVersion(tag, stream, remaining);
    // A state that was not taken whole (another plug-in or format) is stepped over, so that
    // whatever follows it in the stream is read from its own start.
    if (placed && SUCCEEDED(hr)) {
        // Persist returns S_FALSE for a state it declines, having read little more than the
        // header. With a start of 100 and 400 bytes remaining, a read that ended at 124 is moved
        // on to 500. A failed load is not repositioned.
        std::uint64_t at = 0;
        if (SUCCEEDED(persist_io::GetPosition(stream, &at)) && at < start + remaining)
            persist_io::SeekTo(stream, start + remaining);
    }
    return hr;
}

HRESULT CFilter::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    // The current bus format comes from m_format, or from the surround object while there is none.
    // With neither, both saving and loading fail.
    std::uint32_t formatId = 0;
    if (m_format) {
        formatId = m_format->GetFormatIndex();
    } else if (m_surround != nullptr) {
        std::int32_t id = 0;
        m_surround->GetFormatId(&id);
        formatId = static_cast<std::uint32_t>(id);
    } else {
        return E_FAIL;
    }
    // A local copy, because on load Field overwrites it and the wrapper's own class must survive
    // for the comparisons below.
    CLSID plugInClass = m_plugInClass;
    HRESULT hr = Field(ddx, &formatId);
    if (FAILED(hr) || FAILED(hr = Field(ddx, &plugInClass)))
        return hr;
    if (ddx->IsWriting())
        return SaveBody(ddx);
    // A check stops after the two header fields and changes no instance. The class is noted before
    // the format is compared, so IsPlugInMissing learns it even from a state that is refused.
    // S_FALSE counts as acceptable, since CanLoadState tests with SUCCEEDED.
    if (m_validateOnly) {
        m_validatedClass = plugInClass;
        if (!m_format || m_format->GetFormatIndex() != formatId)
            return E_INVALIDARG;
        return m_plugInClass == GUID_NULL || m_plugInClass == plugInClass ? S_FALSE : E_INVALIDARG;
    }
    if (!m_initialised) {
        // The state of a wrapper that never held a plug-in: it stays empty,
        // as it was saved.
        if (plugInClass == GUID_NULL)
            return S_FALSE;
        if (FAILED(Init(plugInClass, m_surround)))
            return E_UNEXPECTED;
        // Marks that this load created the plug-in. ExchangeRecord then keeps plug-in states back,
        // and LoadBody tells the host instead of sending them.
        m_loadNote = true;
    }
    // A state for another plug-in or format is declined with a success code, so LoadVersion can
    // step over the rest of it.
    if (plugInClass != m_plugInClass || !m_format || m_format->GetFormatIndex() != formatId)
        return S_FALSE;
    return LoadBody(ddx);
}

// Writes channel mask, fixed flag, channel entries, copies and records, in the order LoadBody
// reads them. The number of records is not written: the loader reads one for each instance it
// holds by then.
HRESULT CFilter::SaveBody(CPersistDDX* ddx) {
    std::uint32_t mask = m_channelMask;
    std::uint32_t fixed = m_linkingFixed ? 1 : 0;
    std::uint32_t entries = ConfigCount();
    HRESULT hr = Field(ddx, &mask);
    if (FAILED(hr) || FAILED(hr = Field(ddx, &fixed)) || FAILED(hr = Field(ddx, &entries)))
        return hr;
    for (std::uint32_t i = 0; i < entries; ++i) {
        PairChunk entry(kChannelTag, m_config[i].first.load(), m_config[i].second.load());
        if (FAILED(hr = ddx->ExchangeObject(&entry)))
            return hr;
    }
    const std::uint32_t linked = LinkedParamCount();
    // Without instances the linked count is 0 and the whole list would pass for copies, so that
    // case is set to none. With 10 linked entries and 13 in the list, 3 copies are saved.
    std::uint32_t copies = m_instances.empty() ? 0 : static_cast<std::uint32_t>(m_params.size()) - linked;
    if (FAILED(hr = Field(ddx, &copies)))
        return hr;
    for (std::uint32_t k = linked; k < linked + copies; ++k) {
        PairChunk entry(kEntryTag, static_cast<std::uint32_t>(m_params[k].instance), m_params[k].index);
        if (FAILED(hr = ddx->ExchangeObject(&entry)))
            return hr;
    }
    for (const auto& record : m_instances) {
        RecordChunk chunk(*this, *record);
        if (FAILED(hr = ddx->ExchangeObject(&chunk)))
            return hr;
    }
    return S_OK;
}

HRESULT CFilter::LoadBody(CPersistDDX* ddx) {
    std::uint32_t mask = 0;
    std::uint32_t fixed = 0;
    std::uint32_t entries = 0;
    HRESULT hr = Field(ddx, &mask);
    if (FAILED(hr) || FAILED(hr = Field(ddx, &fixed)) || FAILED(hr = Field(ddx, &entries)) ||
        FAILED(hr = Fits(ddx, entries, kNestedChunkBytes)))
        return hr;
    for (std::uint32_t i = 0; i < entries; ++i) {
        PairChunk entry(kChannelTag, 0, 0);
        if (FAILED(hr = ddx->ExchangeObject(&entry)))
            return hr;
        // The entry has been read already, so skipping its use still leaves the stream at the next
        // chunk.
        if (m_surround == nullptr)
            continue;
        std::uint32_t channel = 0;
        for (std::int32_t slot = 0; slot < 2; ++slot) {
            const std::uint32_t bit = slot == 0 ? entry.first : entry.second;
            // A zero bit means the slot had no speaker, and nothing is assigned to it.
            if (bit == 0)
                continue;
            std::uint32_t found = channel;
            if (SUCCEEDED(m_surround->GetSpeakerChannel(ChannelMaskToSpeakerIndex(bit, 0), &found)))
                channel = found;
            AssignChannel(i, slot, channel);
        }
    }
    // Runs after the channel assignments and before the loops over m_instances below.
    Refresh(1);

    std::uint32_t copies = 0;
    if (FAILED(hr = Field(ddx, &copies)) || FAILED(hr = Fits(ddx, copies, kNestedChunkBytes)))
        return hr;
    // Copies from before the load are folded back first, so that the saved ones are not added to
    // them.
    for (std::uint32_t i = 0; i < m_instances.size(); ++i)
        RelinkAllParams(i);
    // Copies are made before the saved flag fixes the linking, which would refuse them.
    m_linkingFixed = false;
    for (std::uint32_t j = 0; j < copies; ++j) {
        PairChunk entry(kEntryTag, 0, 0);
        if (FAILED(hr = ddx->ExchangeObject(&entry)))
            return hr;
        // Copies are appended in saved order, which is what gives them their merged indexes again.
        // One that names an instance or parameter not present here is refused by UnlinkParam, and
        // the load goes on.
        UnlinkParam(entry.first, entry.second);
    }
    m_linkingFixed = fixed != 0;

    for (const auto& record : m_instances) {
        RecordChunk chunk(*this, *record);
        if (FAILED(hr = ddx->ExchangeObject(&chunk)))
            return hr;
    }
    // The plug-in was created by this load, so its states are waiting in m_pendingState. The host
    // is told, and ApplyPendingStates puts them in later; the note is cleared so that the next
    // load applies states directly.
    if (m_loadNote) {
        m_loadNote = false;
        if (m_callback != nullptr)
            return m_callback->OnPlugInChanged();
    }
    SendInstanceStates();
    return S_OK;
}

// One body for both directions up to the flag count, after which saving and loading part. The
// fields land in locals first, so a failure among them leaves the record unchanged.
HRESULT CFilter::ExchangeRecord(CPluginLinkerFilterData& record, CPersistDDX* ddx) {
    std::uint32_t bypass = record.m_bypass.load();
    std::uint32_t flagCount = static_cast<std::uint32_t>(record.m_linkFlags.size());
    CLSID plugInClass = record.m_class;
    HRESULT hr = Field(ddx, &plugInClass);
    if (FAILED(hr) || FAILED(hr = Field(ddx, &bypass)) || FAILED(hr = Field(ddx, &flagCount)))
        return hr;

    if (ddx->IsWriting()) {
        for (std::uint32_t& flag : record.m_linkFlags)
            if (FAILED(hr = Field(ddx, &flag)))
                return hr;
        return SavePlugInState(record, ddx);
    }

    record.m_class = plugInClass;
    // Any nonzero value in the stream is stored as 1.
    record.m_bypass.exchange(bypass != 0 ? 1u : 0u);
    if (FAILED(hr = Fits(ddx, flagCount, 4)))
        return hr;
    for (std::uint32_t f = 0; f < flagCount; ++f) {
        std::uint32_t flag = 0;
        if (FAILED(hr = Field(ddx, &flag)))
            return hr;
        // Flags of parameters the plug-in no longer has are read and dropped.
        if (f < record.m_linkFlags.size())
            record.m_linkFlags[f] = flag;
    }
    // An older state that was never applied is released before a new one can take its place, even
    // when the new record carries none.
    if (record.m_pendingState != nullptr) {
        GlobalFree(record.m_pendingState);
        record.m_pendingState = nullptr;
    }
    std::uint32_t size = 0;
    if (FAILED(hr = Field(ddx, &size)) || FAILED(hr = Fits(ddx, size, 1)))
        return hr;
    // A size of zero means the record has no plug-in state, and the instance keeps its present
    // one.
    if (size == 0)
        return S_OK;
    HGLOBAL block = GlobalAlloc(GHND, size);
    if (block == nullptr)
        return E_OUTOFMEMORY;
    void* bytes = GlobalLock(block);
    if (bytes == nullptr) {
        GlobalFree(block);
        return E_POINTER;
    }
    hr = ddx->ExchangeBytes(size, bytes);
    GlobalUnlock(block);
    if (FAILED(hr)) {
        GlobalFree(block);
        return hr;
    }
    if (m_loadNote) {
        record.m_pendingState = block;  // applied once the host has rebuilt its graph
        return S_OK;
    }
    // LoadPlugInState takes over the block and frees it whatever the outcome. Without a filter it
    // is freed here and the record still counts as loaded.
    return record.m_filter ? LoadPlugInState(record.m_filter.Get(), block, true) : (GlobalFree(block), S_OK);
}

HRESULT CFilter::SavePlugInState(CPluginLinkerFilterData& record, CPersistDDX* ddx) {
    // A state still waiting to be applied is what the instance is to become: it is kept and
    // saved as it stands.
    if (record.m_pendingState != nullptr) {
        std::uint32_t size = static_cast<std::uint32_t>(GlobalSize(record.m_pendingState));
        HRESULT hr = Field(ddx, &size);
        // The size is written even when it is zero, since the loader expects that field.
        if (FAILED(hr) || size == 0)
            return hr;
        void* bytes = GlobalLock(record.m_pendingState);
        if (bytes == nullptr)
            return E_POINTER;
        hr = ddx->ExchangeBytes(size, bytes);
        GlobalUnlock(record.m_pendingState);
        return hr;
    }
    if (!record.m_filter)
        return E_FAIL;
    ComPtr<IPersistStream> persist;
    HRESULT hr = record.m_filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()));
    if (FAILED(hr) || !persist)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    // GHND makes the block moveable, which CreateStreamOnHGlobal requires, and it can start at
    // zero bytes because the stream grows it while the plug-in saves.
    HGLOBAL block = GlobalAlloc(GHND, 0);
    if (block == nullptr)
        return E_OUTOFMEMORY;
    ComPtr<IStream> stream;
    // Once this succeeds the stream owns the block, so the later ways out must not free it. If it
    // fails, nobody else owns it.
    if (FAILED(hr = CreateStreamOnHGlobal(block, TRUE, stream.GetAddressOf()))) {
        GlobalFree(block);
        return hr;
    }
    if (FAILED(hr = persist->Save(stream.Get(), TRUE)))
        return hr;
    std::uint64_t end = 0;
    // The position after saving is the number of bytes written; the block itself may be larger, so
    // its own size would not do.
    if (FAILED(hr = persist_io::GetPosition(stream.Get(), &end)))
        return hr;
    std::uint32_t size = static_cast<std::uint32_t>(end);
    if (FAILED(hr = Field(ddx, &size)) || size == 0)
        return hr;
    void* bytes = GlobalLock(block);
    if (bytes == nullptr)
        return E_POINTER;
    hr = ddx->ExchangeBytes(size, bytes);
    GlobalUnlock(block);
    return hr;
}

// ---- checks on a saved state ---------------------------------------------------------------

HRESULT CFilter::ValidateState(HGLOBAL state, HRESULT* result) {
    // Two results are kept apart: the return value says whether the check could be run, and the
    // output holds the verdict of the load. The stream is told not to free the block, which stays
    // the caller's.
    ComPtr<IStream> stream;
    const HRESULT hr = CreateStreamOnHGlobal(state, FALSE, stream.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // Makes Persist stop after the header. It is lowered again straight after the load, or the
    // next real load would just be a check.
    m_validateOnly = true;
    *result = Load(stream.Get());
    m_validateOnly = false;
    return S_OK;
}

HRESULT CFilter::CanLoadState(HGLOBAL state, std::int32_t* ok) {
    if (ok == nullptr)
        return E_FAIL;
    HRESULT result = E_FAIL;
    if (const HRESULT hr = ValidateState(state, &result); FAILED(hr))
        return hr;
    *ok = SUCCEEDED(result) ? 1 : 0;
    return S_OK;
}

HRESULT CFilter::IsPlugInMissing(HGLOBAL state, std::int32_t* missing) {
    if (missing == nullptr)
        return E_FAIL;
    // Cleared first, so a state that fails before its class is read can't be judged by the class
    // of an earlier check.
    m_validatedClass = GUID_NULL;
    HRESULT result = S_OK;
    if (const HRESULT hr = ValidateState(state, &result); FAILED(hr))
        return hr;
    *missing = 0;
    // The load's verdict is ignored, as the class alone matters. The plug-in is created once as a
    // probe and released at the end of the block. A state without a class reports nothing missing.
    if (m_validatedClass != GUID_NULL) {
        ComPtr<IBaseFilter> probe;
        if (FAILED(CoCreateInstance(m_validatedClass, nullptr, CLSCTX_INPROC_SERVER, uuidof<IBaseFilter>(),
                                    ppvArg(probe.GetAddressOf()))) ||
            !probe)
            *missing = 1;
    }
    m_validatedClass = GUID_NULL;
    return S_OK;
}

// ---- plug-in states into the instances -----------------------------------------------------

HRESULT CFilter::ApplyPendingStates() {
    // Stops at the first failure. Instances behind that one still hold their pending states, so a
    // later call can take them up.
    for (const auto& record : m_instances) {
        HGLOBAL block = record->m_pendingState;
        if (block == nullptr)
            continue;
        record->m_pendingState = nullptr;  // the attempt consumes it
        if (!record->m_filter) {
            GlobalFree(block);
            return E_FAIL;
        }
        if (const HRESULT hr = LoadPlugInState(record->m_filter.Get(), block, true); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Loads one state into the instances it concerns. With link states 0, 1 and 2 for three instances,
// index 0 loads into the first two, index 2 into the third alone, and a nonzero "all" into the
// three of them. An index out of range is treated like "all".
HRESULT CFilter::LoadInstanceState(HGLOBAL state, std::uint32_t index, std::int32_t all) {
    if (state == nullptr)
        return E_POINTER;
    auto linkState = [this](std::uint32_t i) {
        std::int32_t s = 0;
        GetInstanceLinkState(i, &s);
        return s;
    };
    const bool named = all == 0 && index < m_instances.size();
    if (named && linkState(index) == 2) {
        IBaseFilter* filter = m_instances[index]->m_filter.Get();
        if (filter == nullptr)
            return E_FAIL;
        // Asked for up front so that a plug-in without stream support is reported; the result of
        // the load itself is not passed on.
        ComPtr<IPersistStream> persist;
        const HRESULT hr = filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()));
        if (FAILED(hr) || !persist)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        LoadPlugInState(filter, state, false);
        return S_OK;
    }
    for (std::uint32_t i = 0; i < m_instances.size(); ++i) {
        // A fully unlinked instance stands on its own and keeps its state when another instance
        // was named.
        if (named && linkState(i) == 2)
            continue;
        // The block is not consumed, because the next instance reads it again.
        if (IBaseFilter* filter = m_instances[i]->m_filter.Get())
            LoadPlugInState(filter, state, false);
    }
    return S_OK;
}

HRESULT CFilter::SelectInstanceProgram(std::uint32_t program) {
    if (m_instances.empty())
        return E_FAIL;
    // Stops at the first instance that has no filter, offers no presets or refuses the program.
    // Instances before it have switched already and are not switched back.
    for (const auto& record : m_instances) {
        ComPtr<IFactoryPresets> presets;
        if (!record->m_filter ||
            FAILED(record->m_filter->QueryInterface(uuidof<IFactoryPresets>(), ppvArg(presets.GetAddressOf()))) ||
            !presets || FAILED(presets->SelectPreset(program)))
            return E_FAIL;
    }
    return S_OK;
}
