#include "midi/mfx/mfx_event.h"

#include <cstring>

#include "foundation/persist/persist_ids.h"
#include "midi/mfx/mfx_buffer_factory.h"
#include "midi/mfx/mfx_payload.h"
#include "model/events/event.h"

namespace {

// Which payload bytes a type saves, and whether the automation value follows.
struct SavedPayload {
    std::uint32_t offset;
    std::uint32_t length;
    bool value;
};

bool SavedPayloadOf(std::uint32_t type, SavedPayload* out) {
    switch (type) {
        case kMfxNote:
            *out = {0, 7, false};  // key, velocity, release velocity, duration
            return true;
        case kMfxKeyAftertouch:
        case kMfxController:
        case kMfxWheel:
            *out = {0, 2, false};
            return true;
        case kMfxPatch:
        case kMfxRpn:
        case kMfxNrpn:
            *out = {0, 4, false};
            return true;
        case kMfxChannelAftertouch:
            *out = {1, 1, false};  // the pressure byte only
            return true;
        case kMfxAutomation:
            *out = {0, 4, true};  // parameter number, then the value
            return true;
        default:
            return false;
    }
}

HRESULT Exchange(CPersistDDX* ddx, std::uint32_t n, void* p) {
    return ddx->ExchangeBytes(n, p);
}

}  // namespace

CMfxEvent::CMfxEvent() : CMfxEvent(kMfxNote) {}

CMfxEvent::CMfxEvent(std::uint32_t type)
    : MfxEvent{}, CZrbPersistObject(persist_ids::kMfxEvent.tag()) {
    SetDefaults(type);
}

CMfxEvent::CMfxEvent(const CMfxEvent& other) : MfxEvent{}, CZrbPersistObject(other) {
    CopyFrom(other);
}

CMfxEvent& CMfxEvent::operator=(const CMfxEvent& other) {
    if (this != &other) {
        FreeBuffer();
        CopyFrom(other);
    }
    return *this;
}

CMfxEvent::~CMfxEvent() {
    FreeBuffer();
}

void CMfxEvent::SetDefaults(std::uint32_t t) {
    std::memset(static_cast<MfxEvent*>(this), 0, sizeof(MfxEvent));
    m_value = 0.0f;
    type = t;
    switch (t) {
        case kMfxNote:
            note.key = 60;
            note.velocity = 64;
            note.duration = 120;
            break;
        case kMfxKeyAftertouch:
            key.first = 60;
            break;
        case kMfxController:
            key.first = 1;
            break;
        case kMfxPatch:
            patch.bank = -1;
            break;
        case kMfxAutomation:
            value = 0xFFFFFFFFu;  // parameter -1
            break;
        default:
            break;  // the rest start at zero
    }
}

void CMfxEvent::CopyFrom(const CMfxEvent& other) {
    std::memcpy(static_cast<MfxEvent*>(this), static_cast<const MfxEvent*>(&other),
                sizeof(MfxEvent));
    m_value = other.m_value;
    if (!OwnsBuffer(type) || buffer == 0)
        return;
    // Each event owns its own buffer; a copy that cannot get one has none.
    CMfxBufferFactory& factory = CMfxBufferFactory::Get();
    void* data = nullptr;
    std::uint32_t size = 0;
    MfxBuffer copy = 0;
    if (FAILED(factory.GetPointer(other.buffer, &data, &size)) ||
        FAILED(factory.CreateCopy(other.buffer, size, &copy)))
        copy = 0;
    buffer = copy;
}

void CMfxEvent::FreeBuffer() {
    if (OwnsBuffer(type) && buffer != 0)
        CMfxBufferFactory::Get().Free(buffer);
    if (OwnsBuffer(type))
        buffer = 0;
}

int CMfxEvent::ToSeqEvent(CEvent& out) const {
    if (type > kMfxNrpn)
        return 1;
    out = mfx_payload::ToChannelEvent(*this);
    out.SetTick(time);
    return 0;
}

HRESULT CMfxEvent::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0 || !ddx)
        return E_FAIL;
    const bool writing = ddx->IsWriting() != 0;
    std::uint32_t savedType = type;
    std::uint8_t savedPort = port;
    std::uint8_t savedChannel = channel;
    std::uint8_t bytes[sizeof payload];
    std::memcpy(bytes, payload, sizeof bytes);
    float savedValue = m_value;
    std::int32_t savedTime = time;
    std::uint32_t reserved = 0;

    SavedPayload layout{};
    if (writing && !SavedPayloadOf(savedType, &layout))
        return E_FAIL;
    HRESULT hr = Exchange(ddx, 4, &savedType);
    if (FAILED(hr))
        return hr;
    if (!writing && !SavedPayloadOf(savedType, &layout))
        return E_FAIL;
    if (FAILED(hr = Exchange(ddx, 1, &savedPort)) || FAILED(hr = Exchange(ddx, 1, &savedChannel)) ||
        FAILED(hr = Exchange(ddx, layout.length, bytes + layout.offset)) ||
        (layout.value && FAILED(hr = Exchange(ddx, 4, &savedValue))) ||
        FAILED(hr = Exchange(ddx, 4, &savedTime)) || FAILED(hr = Exchange(ddx, 4, &reserved)))
        return hr;
    if (writing)
        return S_OK;

    FreeBuffer();
    // Bytes the type does not save keep the type's defaults.
    std::uint8_t loaded[sizeof payload];
    std::memcpy(loaded, bytes, sizeof loaded);
    SetDefaults(savedType);
    port = savedPort;
    channel = savedChannel;
    std::memcpy(payload + layout.offset, loaded + layout.offset, layout.length);
    time = savedTime;
    m_value = layout.value ? savedValue : 0.0f;
    return S_OK;
}
