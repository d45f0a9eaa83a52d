#include "audio/data/aud_event.h"

#include <new>

#include "audio/data/aud_event_record.h"
#include "audio/data/last_audio_error.h"
#include "resources/string_table.h"

namespace {

std::uint32_t Now() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// Texts of the channel-position labels, in index order.
constexpr std::uint32_t kIndexedLabelTexts[] = {27022, 27019, 27010, 27011, 27020,
                                                27021, 27012, 27013, 27014, 27015,
                                                27016, 27017, 27018, 27026};
constexpr std::int32_t kIndexedLabelCount =
    static_cast<std::int32_t>(sizeof kIndexedLabelTexts / sizeof kIndexedLabelTexts[0]);

}  // namespace

int CAudEvent::LoadIndexedLabel(std::int32_t index, WCHAR* buffer, std::int32_t capacity) {
    if (buffer == nullptr || capacity <= 0)
        return 1;
    const std::int32_t slot = index % kIndexedLabelCount;
    if (slot < 0) {
        static constexpr WCHAR kNoLabel[] = u"---";
        std::int32_t i = 0;
        for (; i < capacity - 1 && kNoLabel[i] != 0; ++i)
            buffer[i] = kNoLabel[i];
        buffer[i] = 0;
        return 1;
    }
    if (resources::LoadStringW(kIndexedLabelTexts[slot], buffer, capacity) == 0)
        buffer[0] = 0;
    return 1;
}

CAudEvent* CAudEvent::Create() {
    auto* event = new (std::nothrow) CAudEvent;
    if (!event)
        return nullptr;
    event->m_imp = new (std::nothrow) CAudEventImp;
    if (!event->m_imp) {
        delete event;
        return nullptr;
    }
    event->m_created = Now();
    event->SetModified();
    return event;
}

CAudEvent* CAudEvent::Clone(const CAudEvent* event) {
    if (!event)
        return nullptr;
    auto* copy = new (std::nothrow) CAudEvent;
    if (!copy)
        return nullptr;
    if (!copy->CopyFrom(*event)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void CAudEvent::Delete(CAudEvent* event) {
    delete event;
}

CAudEvent::~CAudEvent() {
    delete m_imp;
}

bool CAudEvent::CopyFrom(const CAudEvent& other) {
    if (this == &other)
        return true;
    m_reservedA = other.m_reservedA;
    m_reservedB = other.m_reservedB;
    m_reservedC = other.m_reservedC;
    m_name = other.m_name;
    m_created = other.m_created;
    m_modified = other.m_modified;
    m_loopMarker = other.m_loopMarker;
    m_loopLength = other.m_loopLength;
    delete m_imp;
    m_imp = nullptr;
    if (!other.m_imp)
        return true;
    try {
        m_imp = new CAudEventImp(*other.m_imp);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CAudEvent::SetModified(const std::time_t* when) {
    m_modified = when ? static_cast<std::uint32_t>(*when) : Now();
}

std::int32_t CAudEvent::GetLength() const {
    return m_imp ? m_imp->GetLength() : 0;
}

bool CAudEvent::IsGrooveClip() const {
    return m_imp && m_imp->grooveFlag != 0;
}

void CAudEvent::SetGrooveClip(bool groove) {
    if (m_imp)
        m_imp->grooveFlag = groove ? 1 : 0;
}

double CAudEvent::GetGrooveTimeScale() const {
    return m_imp ? m_imp->timeScale : 0.0;
}

void CAudEvent::SetGrooveTimeScale(double scale) {
    if (m_imp)
        m_imp->timeScale = scale;
}

int CAudEvent::CutRange(std::int32_t start, std::int32_t end, CAudEvent* destination) {
    if (!m_imp || start < 0 || start > end || end > GetLength() || destination == this ||
        (destination && !destination->m_imp)) {
        SetLastAudioError(E_INVALIDARG);
        return 0;
    }
    const std::int32_t first = m_imp->SplitAt(start, 0);
    const std::int32_t last = first < 0 ? -1 : m_imp->SplitAt(end, 0);
    if (last < 0) {
        SetLastAudioError(E_INVALIDARG);
        return 0;
    }
    std::vector<CRegion> cut;
    if (!m_imp->RemoveBlocks(first, last, destination ? &cut : nullptr)) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    if (destination)
        destination->m_imp->SetBlocks(std::move(cut));
    return 1;
}

int CAudEvent::DeleteRange(std::int32_t start, std::int32_t end) {
    return CutRange(start, end, nullptr);
}

int CAudEvent::InsertSilence(std::int32_t position, std::int32_t length) {
    // A negative length would break the contiguous block list.
    if (!m_imp || position < 0 || position > GetLength() || length < 0) {
        SetLastAudioError(E_INVALIDARG);
        return 0;
    }
    CRegion silence;
    silence.length = length;
    if (!m_imp->InsertBlock(silence, position)) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    return 1;
}

void CAudEvent::ClearData() {
    if (m_imp)
        m_imp->Clear();
}

IAudioEventPayload* CAudEvent::CloneEvent() const {
    return Clone(this);
}

void CAudEvent::DeleteEvent() {
    Delete(this);
}

HRESULT CAudEvent::WriteRecord(IStream* stream) const {
    if (WriteAudioEventRecord(stream, this))
        return S_OK;
    const HRESULT status = PeekLastAudioError();
    return FAILED(status) ? status : E_FAIL;
}

int CAudEvent::CopyFrom(const IAudioEventPayload& other) {
    const auto* clip = dynamic_cast<const CAudEvent*>(&other);
    return clip && CopyFrom(*clip) ? 1 : 0;
}
