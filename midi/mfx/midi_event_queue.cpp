/*
 * Keeps effect events in time order and converts them from and to project events. System-exclusive
 * and text payloads sit in a buffer factory, and the record carries only a token. PushSeqEvent
 * fills the buffer first and then calls Add, whose check resolves the token again; GetAsSeqEvent
 * reads it back through mfx_payload. Create sets a factory before handing out the queue and
 * SetBufferFactory refuses null, so the other methods use m_factory unchecked.
 */
#include "midi/mfx/midi_event_queue.h"

#include <cstring>
#include <string>

#include "midi/mfx/mfx_payload.h"
#include "model/events/event.h"

using platform::com::ComPtr;

ComPtr<CMidiEventQueue> CMidiEventQueue::Create(IMfxBufferFactory* factory,
                                                std::int32_t growthStep) {
    // Allocate(2) asks for 2 x growthStep records; the upper limit keeps that within a signed
    // 32-bit count: 2 x 0x3FFFFFFF = 0x7FFFFFFE.
    if (growthStep < 1 || growthStep > 0x3FFFFFFF)
        return nullptr;
    ComPtr<CMidiEventQueue> queue = platform::com::MakeComObject<CMidiEventQueue>(growthStep);
    if (!queue || !queue->m_records.Allocate(2))
        return nullptr;
    if (factory) {
        queue->KeepFactory(factory);
    } else {
        ComPtr<CIMfxBufferFactory> own = CIMfxBufferFactory::Create();
        if (!own)
            return nullptr;
        queue->KeepFactory(own.Get());
    }
    return queue;
}

CMidiEventQueue::~CMidiEventQueue() {
    // Emptied first, so HoldsEvents answers false from here on. The detach belongs in this body
    // because m_factory, which keeps the factory alive, is released only after it.
    m_records.Clear();
    if (m_ownFactory)
        m_ownFactory->DetachHolder(this);
}

void CMidiEventQueue::KeepFactory(IMfxBufferFactory* factory) {
    // Detach while m_factory still holds the old factory: the assignment below may drop its last
    // reference and leave m_ownFactory dangling.
    if (m_ownFactory)
        m_ownFactory->DetachHolder(this);
    m_factory = factory;
    // A factory that a plug-in made is not one of ours; only ours reset.
    m_ownFactory = dynamic_cast<CIMfxBufferFactory*>(factory);
    if (m_ownFactory)
        m_ownFactory->AttachHolder(this);
}

HRESULT CMidiEventQueue::SetBufferFactory(IMfxBufferFactory* factory) {
    if (!factory)
        return E_INVALIDARG;
    if (factory != m_factory.Get())
        KeepFactory(factory);
    return S_OK;
}

HRESULT CMidiEventQueue::GetCount(std::int32_t* count) {
    if (!count)
        return E_POINTER;
    *count = m_records.Count();
    return S_OK;
}

HRESULT CMidiEventQueue::GetBufferFactory(IMfxBufferFactory** factory) {
    if (!factory)
        return E_POINTER;
    return m_factory.CopyTo(factory);
}

HRESULT CMidiEventQueue::AddTwoState(bool flag, std::int32_t time, std::uint32_t value) {
    MfxEvent r{};
    r.time = time;
    // Exactly one of port and channel has bit 2 set, which is the rule IsValid applies to
    // two-state events: 2 ^ 0 and 0 ^ 2 both give 2.
    r.port = flag ? 2 : 0;
    r.channel = flag ? 0 : 2;
    r.type = kMfxTwoState;
    r.value = value;
    return m_records.InsertSorted(r) ? S_OK : E_OUTOFMEMORY;
}

bool CMidiEventQueue::IsBufferValid(const MfxEvent& e) {
    const MfxBuffer token = e.buffer;
    void* data = nullptr;
    std::uint32_t size = 0;
    // Token 0 means no buffer, as in CopyToBuffer's failure result. The size that gets checked is
    // the one the factory reports.
    if (token == 0 || FAILED(m_factory->GetPointer(token, &data, &size)) || !data)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (e.type == kMfxSysx)
        return mfx_payload::IsWholeSysx(bytes, size);
    return mfx_payload::HasTerminatedText(bytes, size);
}

MfxBuffer CMidiEventQueue::CopyToBuffer(const void* bytes, std::uint32_t size) {
    MfxBuffer token = 0;
    void* data = nullptr;
    if (FAILED(m_factory->Alloc(size, &token)) ||
        FAILED(m_factory->GetPointer(token, &data, nullptr)) || !data)
        return 0;
    // memcpy may not be given a null source even for zero bytes, so an empty payload skips it.
    if (size)
        std::memcpy(data, bytes, size);
    return token;
}

bool CMidiEventQueue::PushSeqEvent(const CEvent& event, std::uint8_t port) {
    MfxEvent r{};
    r.time = event.GetTick();
    r.port = port;
    r.channel = event.GetChannel();
    switch (event.GetKind()) {
        case CEvent::NOTE:
            r.type = kMfxNote;
            r.note.key = event.GetKey();
            r.note.velocity = event.GetVelocity();
            // A fixed value, as nothing read from the project event supplies one; ToChannelEvent
            // drops the field on the way back.
            r.note.releaseVelocity = 64;
            r.note.duration = mfx_payload::NoteDuration(event);
            break;
        case CEvent::KEYAFT:
            r.type = kMfxKeyAftertouch;
            r.key.first = event.GetKey();
            r.key.second = event.GetPressure();
            break;
        case CEvent::CONTROL:
            r.type = kMfxController;
            r.key.first = static_cast<std::uint8_t>(event.GetControlNumber());
            r.key.second = static_cast<std::uint8_t>(event.GetControlValue());
            break;
        case CEvent::PATCH:
            r.type = kMfxPatch;
            r.patch.patch = event.GetPatchNumber();
            r.patch.bankSelectMethod = event.GetBankMethod();
            r.patch.bank = event.GetBank();
            break;
        case CEvent::CHANAFT:
            r.type = kMfxChannelAftertouch;
            r.channelAftertouch.pressure = event.GetPressure();
            break;
        case CEvent::WHEEL: {
            const std::uint8_t* d = event.GetData();
            r.type = kMfxWheel;
            // Low seven bits come first: d[0] = 0 and d[1] = 64 give 64 x 128 - 8192 = 0, the
            // centre.
            r.wheel = static_cast<std::int16_t>((d[1] << 7 | d[0]) - 8192);
            break;
        }
        case CEvent::RPN:
        case CEvent::NRPN:
            r.type = event.GetKind() == CEvent::RPN ? kMfxRpn : kMfxNrpn;
            r.parameter.number = static_cast<std::uint16_t>(event.GetControlNumber());
            r.parameter.value = static_cast<std::uint16_t>(event.GetControlValue());
            break;
        case CEvent::SYSXDATA:
            r.type = kMfxSysx;
            r.buffer = CopyToBuffer(event.GetSysxData(), event.GetSysxLength());
            if (r.buffer == 0)
                return false;
            break;
        case CEvent::TEXT:
        case CEvent::LYRIC: {
            const std::u16string text = event.GetText().str();
            if (text.empty())
                return false;
            r.type = event.GetKind() == CEvent::TEXT ? kMfxText : kMfxLyric;
            // With its terminator: the buffer is zeroed past the copied text.
            r.buffer = CopyToBuffer(text.c_str(),
                                    static_cast<std::uint32_t>((text.size() + 1) * sizeof(WCHAR)));
            if (r.buffer == 0)
                return false;
            break;
        }
        default:
            return false;
    }
    // Add applies the range and payload rules, so a negative tick or a message without its F0 and
    // F7 returns false here.
    return Add(&r) == S_OK;
}

CEvent CMidiEventQueue::GetAsSeqEvent(std::int32_t index) {
    if (index < 0 || index >= m_records.Count())
        return CEvent();
    MfxEvent r;
    std::memcpy(&r, m_records.At(index), sizeof r);
    CEvent out;
    if (r.type <= kMfxNrpn) {
        out = mfx_payload::ToChannelEvent(r);
    } else if (r.type == kMfxSysx || r.type == kMfxText || r.type == kMfxLyric) {
        void* data = nullptr;
        std::uint32_t size = 0;
        // An unresolved buffer does not drop the event: size 0 makes the payload empty, and
        // ReadText accepts the null pointer.
        if (FAILED(m_factory->GetPointer(r.buffer, &data, &size)) || !data)
            size = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (r.type == kMfxSysx) {
            out = CEvent(CEvent::SYSXDATA, bytes, size);
        } else {
            const std::u16string text = mfx_payload::ReadText(bytes, size);
            out = CEvent(r.type == kMfxText ? CEvent::TEXT : CEvent::LYRIC, text.c_str());
        }
    } else {
        return CEvent();
    }
    // Comes last because ToChannelEvent sets no time and each assignment to out replaces the whole
    // event.
    out.SetTick(r.time);
    return out;
}
