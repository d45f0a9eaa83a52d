#include "model/seq/track_midi_connections.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/persist/persist_ddx.h"
#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/track.h"

namespace {

// Reads grow the buffer a block at a time so that a stored length larger than
// the data left fails at the end of the stream instead of allocating it.
constexpr std::uint32_t kReadBlock = 4096;

HRESULT ExchangeU32(CPersistDDX* ddx, std::uint32_t* v) { return ddx->ExchangeBytes(4, v); }

template <typename T>
HRESULT ExchangeFixed(CPersistDDX* ddx, T* v) {
    return ddx->ExchangeBytes(sizeof(T), v);
}

// A u32 count of elements of elementSize bytes, then the elements.
HRESULT ExchangeCounted(CPersistDDX* ddx, std::uint32_t elementSize, std::vector<std::uint8_t>* bytes) {
    std::uint32_t count = static_cast<std::uint32_t>(bytes->size() / elementSize);
    HRESULT hr;
    if (FAILED(hr = ExchangeU32(ddx, &count)))
        return hr;
    if (ddx->IsWriting())
        return bytes->empty() ? S_OK : ddx->ExchangeBytes(static_cast<std::uint32_t>(bytes->size()), bytes->data());
    bytes->clear();
    std::uint64_t left = static_cast<std::uint64_t>(count) * elementSize;
    while (left > 0) {
        std::uint32_t block = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kReadBlock));
        std::size_t at = bytes->size();
        bytes->resize(at + block);
        if (FAILED(hr = ddx->ExchangeBytes(block, bytes->data() + at)))
            return hr;
        left -= block;
    }
    return S_OK;
}

HRESULT ExchangeText(CPersistDDX* ddx, std::u16string* text) {
    std::vector<std::uint8_t> bytes;
    if (ddx->IsWriting()) {
        bytes.resize(text->size() * 2);
        for (std::size_t i = 0; i < text->size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>((*text)[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>((*text)[i] >> 8);
        }
    }
    HRESULT hr = ExchangeCounted(ddx, 2, &bytes);
    if (FAILED(hr) || ddx->IsWriting())
        return hr;
    text->resize(bytes.size() / 2);
    for (std::size_t i = 0; i < text->size(); ++i)
        (*text)[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return S_OK;
}

// A u32 count then (u16 key, f32 value) pairs; a key stored twice is refused.
HRESULT ExchangeTable(CPersistDDX* ddx, std::vector<std::pair<std::uint16_t, float>>* table) {
    std::vector<std::uint8_t> bytes;
    if (ddx->IsWriting()) {
        for (const auto& [key, value] : *table) {
            std::uint8_t entry[6];
            std::memcpy(entry, &key, 2);
            std::memcpy(entry + 2, &value, 4);
            bytes.insert(bytes.end(), entry, entry + 6);
        }
    }
    HRESULT hr = ExchangeCounted(ddx, 6, &bytes);
    if (FAILED(hr) || ddx->IsWriting())
        return hr;
    table->clear();
    for (std::size_t at = 0; at < bytes.size(); at += 6) {
        std::uint16_t key;
        float value;
        std::memcpy(&key, &bytes[at], 2);
        std::memcpy(&value, &bytes[at + 2], 4);
        for (const auto& entry : *table)
            if (entry.first == key)
                return E_FAIL;
        table->emplace_back(key, value);
    }
    return S_OK;
}

// Parameter types that name no numbered parameter.
constexpr GUID kUnnumberedTypes[] = {
    platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
    platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A"),
    platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A"),
};

// The records of a list that are saved, after their count.
template <typename Record, typename Saved>
HRESULT SaveList(CPersistDDX* ddx, std::vector<Record>* list, Saved saved) {
    std::uint32_t count = static_cast<std::uint32_t>(std::count_if(list->begin(), list->end(), saved));
    HRESULT hr;
    if (FAILED(hr = ExchangeU32(ddx, &count)))
        return hr;
    for (Record& r : *list)
        if (saved(r) && FAILED(hr = r.Exchange(ddx)))
            return hr;
    return S_OK;
}

// A count then that many records, each read whole before it is kept, so a
// count larger than the data fails at the end of the stream.
template <typename Record>
HRESULT LoadList(CPersistDDX* ddx, std::vector<Record>* list, bool keep) {
    std::uint32_t count = 0;
    HRESULT hr;
    if (FAILED(hr = ExchangeU32(ddx, &count)))
        return hr;
    for (std::uint32_t i = 0; i < count; ++i) {
        Record r;
        if (FAILED(hr = r.Exchange(ddx)))
            return hr;
        if (keep)
            list->push_back(std::move(r));
    }
    return S_OK;
}

}  // namespace

HRESULT CMidiConnectionRecord::Exchange(CPersistDDX* ddx) {
    HRESULT hr;
    std::u16string parameterName;  // always stored empty; a stored one is not used
    if (FAILED(hr = ExchangeU32(ddx, &kind)) || FAILED(hr = ExchangeFixed(ddx, &controller)) ||
        FAILED(hr = ExchangeFixed(ddx, &nrpn)) || FAILED(hr = ExchangeFixed(ddx, &rpn)) ||
        FAILED(hr = ExchangeCounted(ddx, 1, &prefix)) || FAILED(hr = ExchangeCounted(ddx, 1, &suffix)) ||
        FAILED(hr = ExchangeFixed(ddx, &channel)) || FAILED(hr = ExchangeFixed(ddx, &port)) ||
        FAILED(hr = ExchangeFixed(ddx, &note)) || FAILED(hr = ExchangeU32(ddx, &suspended)) ||
        FAILED(hr = ExchangeFixed(ddx, &lastValue)) || FAILED(hr = ExchangeU32(ddx, &curve)) ||
        FAILED(hr = ExchangeFixed(ddx, &minLevel)) || FAILED(hr = ExchangeFixed(ddx, &maxLevel)) ||
        FAILED(hr = ExchangeFixed(ddx, &toggle)) || FAILED(hr = ExchangeFixed(ddx, &deadZone)) ||
        FAILED(hr = ExchangeText(ddx, &name)) || FAILED(hr = ExchangeFixed(ddx, &connectionType)) ||
        FAILED(hr = ExchangeFixed(ddx, &containerId)) || FAILED(hr = ExchangeFixed(ddx, &containerNumber)) ||
        FAILED(hr = ExchangeFixed(ddx, &containerGuid)) || FAILED(hr = ExchangeFixed(ddx, &categoryId)) ||
        FAILED(hr = ExchangeFixed(ddx, &categoryClass)) || FAILED(hr = ExchangeFixed(ddx, &parameterType)) ||
        FAILED(hr = ExchangeU32(ddx, &parameterNumber)) || FAILED(hr = ExchangeText(ddx, &parameterName)) ||
        FAILED(hr = ExchangeFixed(ddx, &neutral)))
        return hr;
    if (!ddx->IsWriting()) {
        if (categoryId == GUID_NULL)
            categoryId = CATEGORY_MIXER;
        for (const GUID& type : kUnnumberedTypes)
            if (parameterType == type)
                parameterNumber = kAnyParameter;
    }
    return S_OK;
}

HRESULT CTrackMidiOutRecord::Exchange(CPersistDDX* ddx) {
    HRESULT hr;
    if (FAILED(hr = CMidiConnectionRecord::Exchange(ddx)) || FAILED(hr = ExchangeFixed(ddx, &reserved)) ||
        FAILED(hr = ExchangeU32(ddx, &recording)) || FAILED(hr = ExchangeFixed(ddx, &tickOffset)) ||
        FAILED(hr = ExchangeU32(ddx, &builtIn)))
        return hr;
    return S_OK;
}

HRESULT CMidiInRecord::Exchange(CPersistDDX* ddx) {
    // The registered flag is written clear and ignored on load: a loaded
    // connection registers only when its owner binds it.
    std::uint32_t registered = 0;
    HRESULT hr;
    if (FAILED(hr = CMidiConnectionRecord::Exchange(ddx)) || FAILED(hr = ExchangeU32(ddx, &registered)) ||
        FAILED(hr = ExchangeU32(ddx, &mode)) || FAILED(hr = ExchangeU32(ddx, &allChannels)) ||
        FAILED(hr = ExchangeU32(ddx, &reserved)) || FAILED(hr = ExchangeFixed(ddx, &reservedValue)) ||
        FAILED(hr = ExchangeTable(ddx, &steps)) || FAILED(hr = ExchangeTable(ddx, &scale)))
        return hr;
    return S_OK;
}

CTrackMidiConnections* CTrackMidiConnections::Create(CTrack* track) {
    auto* set = new (std::nothrow) CTrackMidiConnections(track);
    if (set)
        set->CreateDefaults();
    return set;
}

void CTrackMidiConnections::Destroy(CTrackMidiConnections* set) { delete set; }

std::int32_t CTrackMidiConnections::ContainerNumber(CTrack* track) {
    if (!track)
        return 0;
    const std::int32_t id = track->GetIndex();
    // Files before version 12 numbered a track's connections by the track's
    // place in the track order; the special track kept its id.
    CSeq* opening = GetSeqBeingLoaded();
    if (opening && id != CTrack::kSpecialId) {
        const std::int32_t version = opening->GetFileVersion(0);
        if (version >= 0 && version < kContainerIdVersion)
            return opening->GetTrackIndex(id);
    }
    return id;
}

void CTrackMidiConnections::CreateDefaults() {
    const std::int32_t container = ContainerNumber(m_owner);
    const std::int32_t port = m_owner ? m_owner->GetStrip().port : -1;
    m_hasOutput = port >= 0;
    auto attributes = [container](CMidiConnectionRecord* r, const GUID& type, std::uint32_t number,
                                  double neutral) {
        r->neutral = neutral;
        r->connectionType = CONNTYPE_MIDI;
        r->containerId = CONTAINER_TRACK;
        r->containerNumber = container;
        r->categoryId = CATEGORY_MIXER;
        r->parameterType = type;
        r->parameterNumber = number;
    };
    struct Default {
        std::uint16_t controller;
        double neutral;
    };
    for (const Default& d : {Default{7, 101.0 / 127.0}, Default{10, 0.5}, Default{93, 0.0}, Default{91, 0.0}}) {
        CTrackMidiOutRecord r;
        r.controller = d.controller;
        if (m_hasOutput)
            r.port = static_cast<std::uint16_t>(port);
        r.builtIn = 1;
        attributes(&r, kControllerParameter, d.controller, d.neutral);
        m_outputs.push_back(r);
    }
    attributes(&m_mute, kOnOffParameter, kAnyParameter, 0.0);
}

void CTrackMidiConnections::SetOutputPort(std::int32_t port) {
    if (port < 0) {
        m_hasOutput = false;
        return;
    }
    for (CTrackMidiOutRecord& r : m_outputs)
        r.port = static_cast<std::uint16_t>(port);
    for (CMidiInRecord& r : m_inputs)
        r.port = static_cast<std::uint16_t>(port);
    m_hasOutput = true;
}

HRESULT CTrackMidiConnections::Find(const GUID& type, std::uint32_t number, CTrackMidiOutRecord** out,
                                    CMidiInRecord** in) {
    if (!out && !in)
        return E_INVALIDARG;
    bool missing = false;
    if (out) {
        *out = nullptr;
        for (CTrackMidiOutRecord& r : m_outputs)
            if (r.parameterType == type && r.parameterNumber == number) {
                *out = &r;
                break;
            }
        missing = missing || !*out;
    }
    if (in) {
        *in = nullptr;
        for (CMidiInRecord& r : m_inputs)
            if (r.parameterType == type && r.parameterNumber == number) {
                *in = &r;
                break;
            }
        missing = missing || !*in;
    }
    return missing ? 1 : 0;
}

HRESULT CTrackMidiConnections::Exchange(CPersistDDX* ddx, BOOL inputsEnabled) {
    HRESULT hr;
    if (ddx->IsWriting()) {
        if (FAILED(hr = SaveList(ddx, &m_outputs, [](const CTrackMidiOutRecord& r) { return !r.builtIn; })))
            return hr;
        return SaveList(ddx, &m_inputs, [](const CMidiInRecord& r) { return !r.skipSave; });
    }
    std::erase_if(m_outputs, [](const CTrackMidiOutRecord& r) { return !r.builtIn; });
    std::erase_if(m_inputs, [](const CMidiInRecord& r) { return !r.skipSave; });
    if (FAILED(hr = LoadList(ddx, &m_outputs, true)))
        return hr;
    return LoadList(ddx, &m_inputs, inputsEnabled != FALSE);
}
