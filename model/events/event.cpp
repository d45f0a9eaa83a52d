/*
 * Holds one sequencer event as a fixed 32-byte record: kind, flag, owner, raw time, eight data
 * bytes and a payload pointer whose type follows from the kind. Copying, releasing and saving all
 * switch on that kind, so a payload has to be released before the kind byte changes. A shape
 * carries its own start, which the time getters prefer and the setters keep in step with the
 * record. Persist moves one record, head first and then body; the block reader and writer do the
 * same for runs of payload-free kinds and stop at the first record they cannot take.
 */
#include "model/events/event.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
// The faster decoder relies on per-function target attributes and a run-time processor check, so
// it is built for GCC and Clang on x86-64 without raising the instruction set of the whole
// program.
#define VEXIL_SHUFFLED_NOTE_DECODING 1
#endif

#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_io.h"
#include "foundation/persist/persist_stream.h"
#include "interfaces/audio_event_payload.h"
#include "interfaces/time_server.h"
#include "model/events/audio_event_layer.h"
#include "model/events/chord_data.h"
#include "model/events/shape_event.h"
#include "model/time/time_map_engine.h"
#include "platform/com/task_mem.h"

namespace {

// A raw time with these top 16 bits is in tick form: the low 48 bits are a signed count of 1/65536
// ticks. 960 ticks are 960 * 65536 = 0x3C00000, so the raw value is 0xFFFF000003C00000.
constexpr std::uint64_t kTickTag = 0xFFFF000000000000ULL;
constexpr std::uint64_t kCountMask = 0x0000FFFFFFFFFFFFULL;
constexpr std::int32_t kDefaultDuration = 960;

// Negative counts keep their low 48 bits, so -1 becomes a value with all 64 bits set. A count that
// needs more than 48 bits loses its upper part.
std::uint64_t TickValue(std::int64_t uticks) {
    return (static_cast<std::uint64_t>(uticks) & kCountMask) | kTickTag;
}

// Saved data bytes of the kinds whose record holds nothing but data bytes;
// -1 for kinds with an owned body or a layout of their own.
std::int32_t FlatDataBytes(std::uint8_t kind) {
    // Expects a kind without its channel bits. Kind 0 gives 0 and not -1: it has no data, yet the
    // block reader and writer still take it as a bare record head.
    switch (kind) {
        case 0:
            return 0;
        case CEvent::CHANAFT:
            return 1;
        case CEvent::KEYAFT:
        case CEvent::CONTROL:
        case CEvent::WHEEL:
        case CEvent::SYSX:
        case CEvent::kValue16:
            return 2;
        case CEvent::RPN:
        case CEvent::NRPN:
        case CEvent::PATCH:
            return 4;
        case CEvent::NOTE:
            return 8;
        default:
            return -1;
    }
}

// Eight bytes of raw time followed by the kind byte, which therefore sits at index 8. A stored
// note is 9 + 8 = 17 bytes long.
constexpr std::size_t kRecordHeadBytes = sizeof(std::uint64_t) + 1;

// Carries the raw bits over unchanged; the converter is only attached for later conversions and
// may be null when none follow.
CXTime RawTime(ITimeConvert* converter, std::uint64_t value) {
    CXTime t(converter, std::int64_t{0});
    t.SetRawValue(value);
    return t;
}

// A task-memory copy of a text; null for a null or empty text and when
// memory is exhausted.
WCHAR* DupText(const WCHAR* text) {
    if (!text || !*text)
        return nullptr;
    // The terminator is counted too: a text of two characters takes three units, which is six
    // bytes.
    const std::size_t units = std::char_traits<char16_t>::length(text) + 1;
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(units * sizeof(WCHAR)));
    if (copy)
        std::memcpy(copy, text, units * sizeof(WCHAR));
    return copy;
}

// The copy comes from task memory, so it has to be released with CoTaskMemFree, as FreePayload
// does. Null means memory is exhausted.
std::uint8_t* DupBytes(const void* data, std::size_t n) {
    auto* copy = static_cast<std::uint8_t*>(CoTaskMemAlloc(n));
    if (copy)
        std::memcpy(copy, data, n);
    return copy;
}

// Refuses a count that the stream cannot hold, before anything is allocated
// for it. Streams that cannot tell their size are trusted.
HRESULT CheckBytesLeft(CPersistDDX& ddx, std::uint64_t needed) {
    std::uint64_t left = 0;
    if (FAILED(persist_io::BytesLeft(ddx.GetStream(), &left)))
        return S_OK;
    return needed <= left ? S_OK : STG_E_READFAULT;
}

ITimeConvert* ActiveTimeServer() {
    ITempoMapEngine* engine = GetTempoMapEngine();
    return engine ? engine->GetActiveTimeServer() : nullptr;
}

}  // namespace

// --- construction and copies ---

void CEvent::Clear() {
    // Drops the payload pointer without releasing it. Call this only on a new event or after
    // FreePayload, or the old payload leaks. The time becomes tick zero, not raw zero, so that an
    // empty event is in tick form.
    m_kind = 0;
    m_flag = 0;
    m_owner = 0;
    m_reserved = 0;
    m_time = kTickTag;
    std::memset(m_data, 0, sizeof m_data);
    m_payload = nullptr;
}

// Starts with Clear, so an event that owns something must have released it already. The owner and
// the flag are lost as well.
void CEvent::Init(std::uint8_t kind, const CXTime& time) {
    Clear();
    m_kind = kind;
    m_time = time.GetRawValue();
    // Defaults go by the kind byte as given: one that carries a channel
    // already matches none of these and keeps zero data.
    switch (kind) {
        case WAVE:
            // With no layer registered the payload stays null, and the other methods treat such a
            // WAVE as a clip of length zero.
            if (IAudioEventLayer* layer = GetAudioEventLayer())
                m_payload = layer->CreateEvent();
            break;
        case HAIRPIN:
            m_data[0] = 1;
            // Word 1, bytes 4 to 7, is the length in ticks for both HAIRPIN and NOTE, which lets
            // SetDuration and GetDurationTime treat them alike. Byte 0 set to 1 makes the hairpin
            // a crescendo.
            SetWord(1, kDefaultDuration);
            break;
        case CHORD:
            m_payload = new (std::nothrow) CChordData;
            break;
        case SHAPE:
            // Without an active time server no shape is made. The event then answers with its own
            // m_time, and PersistShape writes a default segment in its place.
            if (ITimeConvert* server = ActiveTimeServer()) {
                CShapeEvent* shape = CShapeEvent::Create(server);
                if (shape)
                    shape->SetStart(time);
                m_payload = shape;
            }
            break;
        case NOTE:
            // Byte 0 is the key and byte 1 the velocity, each in the low seven bits; the top bits
            // hold the note flags and start clear. The zero tab word means automatic tablature.
            m_data[0] = 60;
            m_data[1] = 64;
            SetWord(1, kDefaultDuration);
            break;
        case KEYAFT:
            m_data[0] = 60;
            break;
        case CONTROL:
            m_data[0] = 1;
            break;
        case PATCH:
            SetTabWord(0xFFFF);  // bank -1: none
            break;
        default:
            break;  // the rest of the defaults are zero
    }
}

CEvent::CEvent() {
    Clear();
}

CEvent::CEvent(std::uint8_t kind, const CXTime& time) {
    Init(kind, time);
}

CEvent::CEvent(std::uint8_t kind) {
    Init(kind, CXTime());
}

// The kind may carry a channel here. Init matches the byte as given, but GetKind below leaves the
// channel out, so the value is stored on each channel alike.
CEvent::CEvent(std::uint8_t kind, std::int32_t value) {
    Init(kind, CXTime());
    switch (GetKind()) {
        case kValue16:
        case SYSX:
            // Low byte first: 0x1234 is held as 0x34, 0x12. Bits above the sixteenth are dropped.
            m_data[0] = static_cast<std::uint8_t>(value);
            m_data[1] = static_cast<std::uint8_t>(value >> 8);
            break;
        case CHANAFT:
            SetPressure(static_cast<std::uint8_t>(value));
            break;
        case WHEEL:
            SetWheelValue(value);
            break;
        default:
            break;
    }
}

// What the two numbers mean depends on the kind: number and value for the controllers, key and
// pressure for KEYAFT, bank and patch number for PATCH.
CEvent::CEvent(std::uint8_t kind, std::int32_t first, std::int32_t second) {
    Init(kind, CXTime());
    switch (GetKind()) {
        case RPN:
        case NRPN:
        case CONTROL:
            SetControlNumber(first);
            SetControlValue(second, 0);
            break;
        case KEYAFT:
            // Clears the flag bit in byte 1, because SetPressure keeps that bit as it finds it.
            m_data[1] &= 0x7F;
            SetKey(static_cast<std::uint8_t>(first));
            SetPressure(static_cast<std::uint8_t>(second));
            break;
        case PATCH:
            m_data[1] = 0;
            // The bank comes first and the patch number second. A first value of -1 is stored as
            // 0xFFFF and reads back as no bank.
            SetTabWord(static_cast<std::uint16_t>(first));
            m_data[0] = static_cast<std::uint8_t>(second);
            break;
        default:
            break;
    }
}

CEvent::CEvent(std::uint8_t kind, const WCHAR* text) {
    Init(kind, CXTime());
    // A chord takes the text as its name; for kinds that hold no text the argument is ignored.
    if (IsTextKind() || GetKind() == CHORD)
        SetText(text);
}

CEvent::CEvent(std::uint8_t kind, const std::uint8_t* data, std::uint32_t length) {
    Init(kind, CXTime());
    // A payload longer than kMaxSysxLength is refused by SetSysxData, and a constructor cannot
    // report that: the event is then a SYSXDATA without data.
    if (GetKind() == SYSXDATA)
        SetSysxData(data, length);
}

CEvent::CEvent(const IAudioEventPayload& audio) {
    Clear();
    m_kind = WAVE;
    // The event owns a clone and the caller keeps its own clip. The start stays at tick zero until
    // SetTime is called.
    m_payload = audio.CloneEvent();
}

CEvent::CEvent(const CShapeEvent& shape) {
    Clear();
    m_kind = SHAPE;
    // The start is mirrored into m_time, so code that reads the record directly agrees with the
    // shape.
    m_time = shape.GetStart().GetRawValue();
    m_payload = CShapeEvent::Clone(&shape);
}

CEvent::CEvent(const CEvent& other) {
    // Gives the members defined values first. Kind 0 owns nothing, so the HasPayload test in
    // CopyFrom does not act on uninitialised memory.
    Clear();
    if (other.HasPayload())
        CopyFrom(other);
    else
        CopyFlat(other);
}

CEvent& CEvent::operator=(const CEvent& other) {
    // Without this test the release below would destroy the very payload that is about to be
    // copied.
    if (this == &other)
        return *this;
    // This has to run while m_kind still names the old kind, since FreePayload picks the way to
    // release from it.
    if (HasPayload())
        FreePayload();
    if (other.HasPayload())
        CopyFrom(other);
    else
        CopyFlat(other);
    return *this;
}

CEvent::~CEvent() {
    if (HasPayload())
        FreePayload();
}

void CEvent::CopyFlat(const CEvent& other) {
    m_kind = other.m_kind;
    // The flag belongs to the single event and is not inherited by a copy; the owner is.
    m_flag = 0;
    m_owner = other.m_owner;
    m_time = other.m_time;
    std::memcpy(m_data, other.m_data, sizeof m_data);
    m_payload = nullptr;  // kinds without payload own nothing
}

void CEvent::CopyFrom(const CEvent& other) {
    if (this == &other)
        return;
    // Releasing first keeps a direct call on an event that owns something
    // from leaking it; the copy paths call this on events that own nothing.
    if (HasPayload())
        FreePayload();
    // Sets the payload to null along with the plain fields, so a clone that fails below leaves an
    // event without payload rather than one sharing the source's pointer.
    CopyFlat(other);
    const void* src = other.m_payload;
    switch (other.GetKind()) {
        case SHAPE:
            m_payload = CShapeEvent::Clone(static_cast<const CShapeEvent*>(src));
            break;
        case kRawMidi: {
            // Word 0 is the byte count of the buffer. It is set to 0 when no copy was made, so
            // that the count never promises bytes that are not there.
            const std::uint32_t count = other.Word(0);
            std::uint8_t* copy = (count && src) ? DupBytes(src, count) : nullptr;
            SetWord(0, copy ? count : 0);
            m_payload = copy;
            break;
        }
        case SYSXDATA:
            if (src) {
                const auto* buf = static_cast<const std::uint8_t*>(src);
                // The first byte counts the data after it: a length byte of 3 means four bytes are
                // copied.
                m_payload = DupBytes(buf, std::size_t{buf[0]} + 1);
            }
            break;
        case WAVE:
            if (src)
                m_payload = static_cast<const IAudioEventPayload*>(src)->CloneEvent();
            break;
        case TEXT:
        case LYRIC:
        case MCI:
        case EXPRESSION:
            // DupText accepts null, so a text event without text needs no test of its own.
            m_payload = DupText(static_cast<const WCHAR*>(src));
            break;
        case CHORD:
            if (src)
                m_payload = CChordData::Clone(*static_cast<const CChordData*>(src));
            break;
        default:
            break;
    }
}

// --- kind and payload ---

bool CEvent::IsTextKind() const {
    const std::uint8_t k = GetKind();
    return k == TEXT || k == LYRIC || k == MCI || k == EXPRESSION;
}

// Tells whether the kind is handled as one with a payload, not whether there is one: the pointer
// may be null. Kinds not listed, HAIRPIN among them, answer true and pass through CopyFrom and
// FreePayload, whose default cases own nothing.
bool CEvent::HasPayload() const {
    switch (GetKind()) {
        case 0:
        case kValue16:
        case RPN:
        case NRPN:
        case NOTE:
        case KEYAFT:
        case CONTROL:
        case PATCH:
        case CHANAFT:
        case WHEEL:
        case SYSX:
            return false;
        default:
            return true;
    }
}

// Each payload goes back the way it was made: task memory for texts and byte buffers, the clip's
// own DeleteEvent, delete for chords, CShapeEvent::Delete for shapes. Afterwards the pointer is
// null, so a second call does no harm.
void CEvent::FreePayload() {
    switch (GetKind()) {
        case TEXT:
        case LYRIC:
        case MCI:
        case EXPRESSION:
        case SYSXDATA:
            CoTaskMemFree(m_payload);
            break;
        case WAVE:
            if (m_payload)
                static_cast<IAudioEventPayload*>(m_payload)->DeleteEvent();
            break;
        case CHORD:
            delete static_cast<CChordData*>(m_payload);
            break;
        case SHAPE:
            CShapeEvent::Delete(static_cast<CShapeEvent*>(m_payload));
            break;
        case kRawMidi:
            CoTaskMemFree(m_payload);
            // The count is cleared together with the buffer, because GetRawDataLength reads it
            // without looking at the pointer.
            SetWord(0, 0);
            break;
        default:
            return;  // owns nothing
    }
    m_payload = nullptr;
}

void CEvent::SetKind(std::uint8_t kind, ITimeConvert* timeServer) {
    // Setting the present kind again keeps data and payload; it is not a way to reset an event.
    if (GetKind() == kind)
        return;
    if (kind == SHAPE) {
        CShapeEvent* shape = CShapeEvent::Create(timeServer);
        if (HasPayload())
            FreePayload();
        m_kind = SHAPE;
        m_payload = shape;
        return;
    }
    if (IsChannelKind()) {
        // The low four bits of the kind byte are the channel and are carried over: an event on
        // channel 3 that turns from NOTE into CONTROL stays on 3. Data bytes stay too, now read by
        // the rules of the new kind.
        const std::uint8_t byte = static_cast<std::uint8_t>(kind | (m_kind & 0x0F));
        if (IsChannelKind(byte)) {
            m_kind = byte;
            // Byte 1 was a velocity or a value before and is the bank method now, for which only 0
            // to 3 are kept.
            if (kind == PATCH && m_data[1] >= 4)
                m_data[1] = 0;
            return;
        }
        // The raw time is copied into the temporary before Init clears the record, so the event
        // keeps its place while its data and channel are reset.
        Init(kind, RawTime(nullptr, m_time));
        return;
    }
    // Read before the payload is released: for a shape the time comes from the shape itself, which
    // is gone after the next step.
    const std::uint64_t time = GetTimeValue();
    if (HasPayload())
        FreePayload();
    Init(kind, RawTime(nullptr, time));
}

// --- texts, audio, shapes, data ---

CString CEvent::GetText() const {
    // Returns a copy, so the caller's string stays good when the event later changes or dies.
    if (GetKind() == CHORD)
        return m_payload ? static_cast<const CChordData*>(m_payload)->name : CString();
    if (IsTextKind() && m_payload)
        return CString(static_cast<const WCHAR*>(m_payload));
    return CString();
}

void CEvent::SetText(const WCHAR* text) {
    // A chord's text is its name. If the chord record could not be allocated there is nowhere to
    // keep the name and the call has no effect.
    if (GetKind() == CHORD) {
        if (m_payload)
            static_cast<CChordData*>(m_payload)->name = CString(text ? text : u"");
        return;
    }
    if (!IsTextKind())
        return;  // the payload slot holds other kinds' data
    FreePayload();
    // A null or empty text leaves the payload null, so having no text and having an empty one are
    // the same state.
    m_payload = DupText(text);
}

// The event keeps ownership. The pointer is good only until the payload is replaced or the event
// is destroyed.
IAudioEventPayload* CEvent::GetAudioEvent() const {
    return GetKind() == WAVE ? static_cast<IAudioEventPayload*>(m_payload) : nullptr;
}

CShapeEvent* CEvent::GetShape() const {
    return GetKind() == SHAPE ? static_cast<CShapeEvent*>(m_payload) : nullptr;
}

void CEvent::SetAudioEvent(const IAudioEventPayload& audio) {
    if (GetKind() != WAVE)
        return;
    // Copy before releasing: the argument may be this event's own clip.
    IAudioEventPayload* copy = audio.CloneEvent();
    FreePayload();
    m_payload = copy;
}

void CEvent::SetShape(const CShapeEvent& shape) {
    if (GetKind() != SHAPE)
        return;
    // Cloned before the release for the same reason as in SetAudioEvent: the argument may be the
    // shape this event owns.
    CShapeEvent* copy = CShapeEvent::Clone(&shape);
    FreePayload();
    m_payload = copy;
}

int CEvent::SetShapeConverter(ITimeConvert* converter) {
    if (CShapeEvent* shape = GetShape())
        shape->SetConverter(converter);
    return 0;
}

std::uint32_t CEvent::GetSysxLength() const {
    if (GetKind() != SYSXDATA || !m_payload)
        return 0;
    // Only the first byte is consulted, so the buffer must always begin with a length that its
    // allocation can back.
    return static_cast<const std::uint8_t*>(m_payload)[0];
}

const std::uint8_t* CEvent::GetSysxData() const {
    if (GetKind() != SYSXDATA || !m_payload)
        return nullptr;
    // Skips the length byte; the result is not terminated, so pair it with GetSysxLength.
    return static_cast<const std::uint8_t*>(m_payload) + 1;
}

bool CEvent::SetSysxData(const std::uint8_t* data, std::uint32_t length) {
    // One length byte counts the data: a longer payload is refused rather
    // than cut short.
    if (GetKind() != SYSXDATA || length > kMaxSysxLength)
        return false;
    std::uint8_t* buf = nullptr;
    if (data && length) {
        // The copy is complete before the old buffer is released, so data may point into this
        // event's present bytes.
        buf = static_cast<std::uint8_t*>(CoTaskMemAlloc(std::size_t{length} + 1));
        if (buf) {
            buf[0] = static_cast<std::uint8_t>(length);
            std::memcpy(buf + 1, data, length);
        }
    }
    FreePayload();
    m_payload = buf;
    // False here means memory ran out, and the former data is gone as well. Passing no data is a
    // success that empties the event.
    return buf || !data || !length;
}

std::uint32_t CEvent::GetRawDataLength() const {
    return GetKind() == kRawMidi ? Word(0) : 0;
}

const std::uint8_t* CEvent::GetRawData() const {
    if (GetKind() != kRawMidi || !Word(0))
        return nullptr;
    return static_cast<const std::uint8_t*>(m_payload);
}

void CEvent::SetRawData(const std::uint8_t* data, std::uint32_t count) {
    if (GetKind() != kRawMidi)
        return;
    // Copied first, as data may be this event's own buffer. When the copy fails, or there is
    // nothing to copy, the event ends up empty with a count of 0.
    std::uint8_t* copy = (data && count) ? DupBytes(data, count) : nullptr;
    FreePayload();
    m_payload = copy;
    SetWord(0, copy ? count : 0);
}

CChordData* CEvent::GetChord() const {
    // Can be null for a CHORD too, when memory ran out in Init or in a copy; the chord accessors
    // below therefore test it and answer 0.
    return GetKind() == CHORD ? static_cast<CChordData*>(m_payload) : nullptr;
}

std::int32_t CEvent::GetChordSize() const {
    const CChordData* chord = GetChord();
    return chord ? chord->GetSize() : 0;
}

int CEvent::SetChordSize(std::int32_t n) {
    CChordData* chord = GetChord();
    // Returns 1 when the entries were replaced, and 0 for another kind, a missing chord record or
    // exhausted memory.
    return chord && chord->SetSize(n) ? 1 : 0;
}

std::int8_t CEvent::GetChordEntryFirst(std::int32_t i) const {
    const CChordData* chord = GetChord();
    return chord ? chord->GetFirst(i) : 0;
}

void CEvent::SetChordEntryFirst(std::int32_t i, std::int8_t value) {
    if (CChordData* chord = GetChord())
        chord->SetFirst(i, value);
}

std::int8_t CEvent::GetChordEntrySecond(std::int32_t i) const {
    const CChordData* chord = GetChord();
    return chord ? chord->GetSecond(i) : 0;
}

void CEvent::SetChordEntrySecond(std::int32_t i, std::int8_t value) {
    if (CChordData* chord = GetChord())
        chord->SetSecond(i, value);
}

// --- data words ---

std::uint32_t CEvent::Word(int index) const {
    // Assembled byte by byte, low byte first, whatever the host's order. Index 0 covers bytes 0 to
    // 3 and index 1 bytes 4 to 7: C0 03 00 00 reads as 960.
    const std::uint8_t* p = m_data + 4 * index;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void CEvent::SetWord(int index, std::uint32_t value) {
    std::uint8_t* p = m_data + 4 * index;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Bytes 2 and 3 serve two kinds. For a PATCH they are the bank. For a NOTE bits 0-3 are the
// string, bit 4 is set when the tablature is not automatic, and bits 5-10 are the fret: string 2,
// fret 5, not automatic gives 2 + 0x10 + 0xA0 = 0xB2.
std::uint16_t CEvent::TabWord() const {
    return static_cast<std::uint16_t>(m_data[2] | m_data[3] << 8);
}

void CEvent::SetTabWord(std::uint16_t value) {
    m_data[2] = static_cast<std::uint8_t>(value);
    m_data[3] = static_cast<std::uint8_t>(value >> 8);
}

// --- channel messages ---

std::uint8_t CEvent::GetKey() const {
    const std::uint8_t k = GetKind();
    // The mask hides the note flag that shares this byte.
    return (k == NOTE || k == KEYAFT) ? m_data[0] & 0x7F : 0;
}

void CEvent::SetKey(std::uint8_t key) {
    const std::uint8_t k = GetKind();
    // Keeps the flag in the top bit and only the low seven bits of the argument, so a key of 200
    // is stored as 72.
    if (k == NOTE || k == KEYAFT)
        m_data[0] = static_cast<std::uint8_t>((m_data[0] & 0x80) | (key & 0x7F));
}

std::uint8_t CEvent::GetPatchMethod() const {
    return GetKind() == PATCH ? m_data[1] : 0;
}

void CEvent::SetPatchMethod(std::uint8_t method) {
    if (GetKind() == PATCH)
        m_data[1] = method;
}

std::uint8_t CEvent::GetVelocity() const {
    // A WAVE has its velocity in byte 7 with all eight bits; the other kinds use the low seven
    // bits of byte 1.
    return GetKind() == WAVE ? m_data[7] : m_data[1] & 0x7F;
}

void CEvent::SetVelocity(std::uint8_t velocity) {
    if (GetKind() == WAVE)
        m_data[7] = velocity;
    else
        m_data[1] = static_cast<std::uint8_t>((m_data[1] & 0x80) | (velocity & 0x7F));
}

std::uint8_t CEvent::GetPressure() const {
    // Channel pressure is the only data byte of a CHANAFT. In the other kinds pressure shares byte
    // 1 with the velocity and a flag bit.
    return GetKind() == CHANAFT ? m_data[0] : m_data[1] & 0x7F;
}

void CEvent::SetPressure(std::uint8_t pressure) {
    if (GetKind() == CHANAFT)
        m_data[0] = pressure;
    else
        m_data[1] = static_cast<std::uint8_t>((m_data[1] & 0x80) | (pressure & 0x7F));
}

std::int32_t CEvent::GetControlNumber() const {
    switch (GetKind()) {
        case CONTROL:
            return m_data[0];
        case RPN:
        case NRPN:
            // Two seven-bit halves, high half first: bytes 2 and 44 make 2 * 128 + 44 = 300.
            return m_data[0] * 128 + m_data[1];
        default:
            return 0;
    }
}

void CEvent::SetControlNumber(std::int32_t number) {
    switch (GetKind()) {
        case CONTROL:
            m_data[0] = static_cast<std::uint8_t>(number);
            break;
        case RPN:
        case NRPN:
            // The inverse split: 300 becomes 2 and 44. Numbers above 16383 lose their higher bits.
            m_data[0] = static_cast<std::uint8_t>((number >> 7) & 0x7F);
            m_data[1] = static_cast<std::uint8_t>(number & 0x7F);
            break;
        default:
            break;
    }
}

std::int32_t CEvent::GetControlValue(int* flag) const {
    switch (GetKind()) {
        case CONTROL:
            return m_data[1];
        case RPN:
        case NRPN:
            // The flag is written for RPN and NRPN only. A caller that passes a pointer for other
            // kinds must set a default beforehand.
            if (flag)
                *flag = m_data[2] >> 7;
            return (m_data[2] & 0x7F) * 128 + m_data[3];
        default:
            return 0;
    }
}

void CEvent::SetControlValue(std::int32_t value, int flag) {
    switch (GetKind()) {
        case CONTROL:
            m_data[1] = static_cast<std::uint8_t>(value);
            break;
        case RPN:
        case NRPN:
            // Rewriting byte 2 also clears its top bit, so a call with flag 0 removes a flag set
            // earlier.
            m_data[2] = static_cast<std::uint8_t>((value >> 7) & 0x7F);
            m_data[3] = static_cast<std::uint8_t>(value & 0x7F);
            if (flag)
                m_data[2] |= 0x80;
            break;
        default:
            break;
    }
}

void CEvent::SetWheelValue(std::int32_t value) {
    // The low seven bits come first, the reverse of the RPN order: 8192 is stored as 0 and 64. The
    // kind is not tested here, and bytes 0 and 1 are overwritten whatever they hold.
    m_data[0] = static_cast<std::uint8_t>(value & 0x7F);
    m_data[1] = static_cast<std::uint8_t>((value >> 7) & 0x7F);
}

std::uint8_t CEvent::GetPatchNumber() const {
    return GetKind() == PATCH ? m_data[0] : 0;
}

std::uint8_t CEvent::GetBankMethod() const {
    return GetKind() == PATCH ? m_data[1] : 0;
}

std::int16_t CEvent::GetBank() const {
    // The cast restores the sign, so a stored 0xFFFF gives -1, the same answer that other kinds
    // give.
    return GetKind() == PATCH ? static_cast<std::int16_t>(TabWord()) : -1;
}

void CEvent::SetPatch(std::uint8_t patch, std::uint8_t method, std::int16_t bank) {
    if (GetKind() != PATCH)
        return;
    m_data[0] = patch;
    m_data[1] = method < 4 ? method : 0;  // as SetKind keeps it
    SetTabWord(static_cast<std::uint16_t>(bank));
}

void CEvent::SetDuration(std::int32_t ticks) {
    const std::uint8_t k = GetKind();
    // Only these two kinds keep a length in word 1. Clips and shapes take theirs from the payload.
    if (k == NOTE || k == HAIRPIN)
        SetWord(1, static_cast<std::uint32_t>(ticks));
}

bool CEvent::IsCrescendo() const {
    return GetKind() == HAIRPIN && m_data[0] != 0;
}

void CEvent::SetCrescendo(bool crescendo) {
    if (GetKind() == HAIRPIN)
        m_data[0] = crescendo ? 1 : 0;
}

std::uint8_t CEvent::GetNoteFlags() const {
    if (GetKind() != NOTE && GetKind() != KEYAFT)
        return 0;
    // Bit 1 of the result is the top bit of byte 0 and bit 0 the top bit of byte 1. Bytes 0xBC and
    // 0x40, key 60 and velocity 64, give flags 2.
    return static_cast<std::uint8_t>((m_data[0] >> 7) << 1 | (m_data[1] >> 7));
}

void CEvent::SetNoteFlags(std::uint8_t flags) {
    if (GetKind() != NOTE && GetKind() != KEYAFT)
        return;
    // The reverse of GetNoteFlags; key and velocity in the low seven bits stay as they are, and
    // flag bits above the second are ignored.
    m_data[0] = static_cast<std::uint8_t>((m_data[0] & 0x7F) | ((flags >> 1) & 1) << 7);
    m_data[1] = static_cast<std::uint8_t>((m_data[1] & 0x7F) | (flags & 1) << 7);
}

std::uint8_t CEvent::GetNoteString() const {
    return GetKind() == NOTE ? TabWord() & 0x0F : 0;
}

void CEvent::SetNoteString(std::uint8_t string) {
    // Replaces bits 0-3 only, so fret and automatic state survive. The setters below work on their
    // own bits in the same way.
    if (GetKind() == NOTE)
        SetTabWord(static_cast<std::uint16_t>((TabWord() & ~0x000F) | (string & 0x0F)));
}

bool CEvent::IsNoteTabAuto() const {
    // The bit is stored inverted: clear means automatic, so a note whose tab word is zero is
    // automatic without further setting.
    return GetKind() == NOTE && (TabWord() & 0x0010) == 0;
}

void CEvent::SetNoteTabAuto(bool automatic) {
    if (GetKind() != NOTE)
        return;
    const std::uint16_t w = TabWord();
    SetTabWord(static_cast<std::uint16_t>(automatic ? (w & ~0x0010) : (w | 0x0010)));
}

std::uint8_t CEvent::GetNoteFret() const {
    return GetKind() == NOTE ? (TabWord() >> 5) & 0x3F : 0;
}

void CEvent::SetNoteFret(std::uint8_t fret) {
    // The fret has six bits: 63 is the highest, and 64 wraps to 0.
    if (GetKind() == NOTE)
        SetTabWord(static_cast<std::uint16_t>((TabWord() & ~0x07E0) | (fret & 0x3F) << 5));
}

// --- time ---

std::uint64_t CEvent::GetTimeValue() const {
    // A shape's own start wins over m_time. Readers that need the time of an event of unknown kind
    // should come through here.
    if (const CShapeEvent* shape = GetShape())
        return shape->GetStart().GetRawValue();
    return m_time;
}

CXTime CEvent::GetTime(ITimeConvert* converter) const {
    return RawTime(converter, GetTimeValue());
}

std::int64_t CEvent::GetTicks64() const {
    if (const CShapeEvent* shape = GetShape())
        return shape->GetStart().GetTicks64();
    // Shifts the tag out and copies the sign down from bit 47: a raw value of 0xFFFFFFFFFFFF8000
    // gives -32768, half a tick before zero.
    return static_cast<std::int64_t>(m_time << 16) >> 16;
}

std::int32_t CEvent::GetTick() const {
    const std::int64_t u = GetTicks64();
    // Rounds to the nearest tick, halves upwards, by adding the first fraction bit. 1.5 ticks are
    // 0x18000: 1 plus 1 gives 2. Minus half a tick is -1 plus 1, so 0.
    return static_cast<std::int32_t>((u >> 16) + ((u >> 15) & 1));
}

std::int64_t CEvent::GetTicksIn(const CXTime& start) const {
    if (const CShapeEvent* shape = GetShape())
        return shape->GetStart().GetTicks64(&start);
    return RawTime(start.GetConverter(), m_time).GetTicks64(&start);
}

bool CEvent::IsTickTime() const {
    // Read as a double, a pattern with these top bits is not a number, so no finite value can be
    // mistaken for tick form.
    return (GetTimeValue() >> 48) == 0xFFFF;
}

void CEvent::SetTime(const CXTime& time) {
    m_time = time.GetRawValue();
    // The shape is updated as well, because the getters read its start and would otherwise go on
    // answering with the old time.
    if (CShapeEvent* shape = GetShape())
        shape->SetStart(time);
}

void CEvent::SetTickValue(std::int64_t uticks) {
    m_time = TickValue(uticks);
    if (CShapeEvent* shape = GetShape())
        shape->SetStartRawValue(m_time);
}

void CEvent::SetTimeFromSamples(ITimeConvert* timeServer, std::int32_t samples) {
    // The converter turns samples into a time in the form that SetSamples chooses; SetTime then
    // keeps record and shape in step.
    CXTime t(timeServer, std::int64_t{0});
    t.SetSamples(samples, 0);
    SetTime(t);
}

HRESULT CEvent::ConvertTimeBase(const CXTime& base, const CXTime* start) {
    // An event with a nonzero flag cannot be converted without a start to measure from, and
    // nothing has been changed at this point.
    if (m_flag != 0 && !start)
        return E_FAIL;
    // Only the form of base decides the target, ticks or seconds; its value plays no part in the
    // conversion.
    const bool toTicks = base.IsTickForm();
    if (CShapeEvent* shape = GetShape()) {
        if (toTicks)
            shape->ConvertToTicks(start);
        else
            shape->ConvertToSeconds(start);
        // The shape has converted its own start, so the copy in the record is brought back into
        // line with it.
        m_time = shape->GetStart().GetRawValue();
        return S_OK;
    }
    CXTime t = RawTime(base.GetConverter(), m_time);
    if (toTicks)
        t.MakeTicks(start);
    else
        t.MakeSeconds(start);
    m_time = t.GetRawValue();
    return S_OK;
}

// --- durations ---

void CEvent::GetDurationTime(CXTime& out, bool groove) const {
    switch (GetKind()) {
        case NOTE:
        case HAIRPIN:
            // Word 1 is read as signed whole ticks and scaled to 1/65536 ticks in 64 bits, so no
            // length overflows on the way: 960 becomes 62914560.
            out.SetRawValue(TickValue(std::int64_t{static_cast<std::int32_t>(Word(1))} * 65536));
            return;
        case WAVE: {
            const IAudioEventPayload* audio = GetAudioEvent();
            const std::int32_t length = audio ? audio->GetLength() : 0;
            if (groove && audio && audio->IsGrooveClip()) {
                // For a groove clip the scale turns samples straight into 1/65536 ticks, and the
                // fraction is cut off: 1001 samples at a scale of 1.5 are 1501.5, stored as 1501.
                const double uticks = double(length) * audio->GetGrooveTimeScale();
                out.SetRawValue(TickValue(static_cast<std::int64_t>(uticks)));
            } else {
                // Other clips last a fixed number of samples. A missing clip lands here too, with
                // length 0.
                out.SetSamples(length, 0);
            }
            return;
        }
        case SHAPE:
            if (const CShapeEvent* shape = GetShape()) {
                out = shape->GetDuration();
                return;
            }
            break;
        default:
            break;
    }
    // Kinds without a length, and a SHAPE without its shape, report zero ticks, so out never keeps
    // the value it came in with.
    out.SetRawValue(kTickTag);
}

CXTime CEvent::GetDuration(ITimeConvert* converter, bool groove) const {
    CXTime out(converter, std::int64_t{0});
    GetDurationTime(out, groove);
    return out;
}

void CEvent::SetDurationFromTime(const CXTime& length) {
    switch (GetKind()) {
        case NOTE:
        case HAIRPIN:
            // Notes and hairpins hold whole ticks only, so the given length is reduced to what
            // GetTick returns. A WAVE is left alone, since its length is that of its clip.
            SetWord(1, static_cast<std::uint32_t>(length.GetTick()));
            break;
        case SHAPE:
            if (CShapeEvent* shape = GetShape())
                shape->SetDuration(length);
            break;
        default:
            break;
    }
}

bool CEvent::HasZeroLength() const {
    switch (GetKind()) {
        case WAVE:
            // A clip counts as having length even when it is missing or empty; GetDurationTime
            // gives the measured length instead.
            return false;
        case NOTE:
        case HAIRPIN:
            return Word(1) == 0;
        case SHAPE: {
            const CShapeEvent* shape = GetShape();
            return !shape || shape->GetDuration().IsZero();
        }
        default:
            return true;
    }
}

// Not the opposite of HasZeroLength: a NOTE of 960 ticks has a length but still answers false
// here. Only clips and shapes count.
bool CEvent::HasSpan() const {
    switch (GetKind()) {
        case WAVE:
            return true;
        case SHAPE: {
            const CShapeEvent* shape = GetShape();
            // The length is measured from the shape's own start, because the number of ticks in a
            // length given in seconds depends on where it begins.
            return shape && shape->GetDuration().GetTicks64(&shape->GetStart()) > 0;
        }
        default:
            return false;
    }
}

void CEvent::SplitAt(CEvent& result, const CXTime& time, bool cutJumps) {
    // The front part is cut from a copy, while this event becomes the part after the cut. For
    // kinds other than SHAPE and WAVE the result is a plain copy and this event is unchanged.
    CEvent work(*this);
    if (GetKind() == SHAPE)
        SplitShape(work, time, cutJumps);
    else if (GetKind() == WAVE)
        SplitAudio(work, time);
    result = work;
}

void CEvent::SplitShape(CEvent& work, const CXTime& time, bool cutJumps) {
    CShapeEvent* shape = GetShape();
    CShapeEvent* front = work.GetShape();
    if (!shape || !front)
        return;  // nothing to cut: the result is a plain copy
    // Cut, start and end are brought to one common measure, so that times in tick and seconds form
    // can be compared.
    const std::int64_t t = time.GetRefTime();
    const std::int64_t s = shape->GetStart().GetRefTime();
    const std::int64_t e = shape->GetEndTime().GetRefTime();
    if (cutJumps && shape->IsJump() && s < t) {
        // The front keeps the jump whole; what follows is the value it set,
        // restated at the cut.
        double v = shape->GetStartValue();
        if (FAILED(shape->GetRawValueAt(&v, time)))
            v = shape->GetStartValue();
        // Equal start and end values make the remaining part constant. The front copy was taken
        // earlier and is not affected.
        shape->SetStartValue(v);
        shape->SetEndValue(v);
        MoveShapeTo(time);
        return;
    }
    if (s == e || t <= s) {
        // The cut lies at or before the start, or the shape has no extent: the front is emptied to
        // kind 0 and this event keeps the shape.
        work.SetKind(0, nullptr);
        return;
    }
    if (t >= e) {
        // The cut lies at or past the end: the front copy already holds the whole shape, so this
        // event becomes kind 0.
        SetKind(0, nullptr);
        return;
    }
    double v = 0.0;
    if (FAILED(shape->GetRawValueAt(&v, time)))
        return;
    // Both parts get the same value at the cut, so the curve meets there. A straight ramp from 0
    // to 1 over 960 ticks, cut at 240, ends and resumes at 0.25.
    front->SetEndValue(v);
    front->SetDuration(time - front->GetStart());
    // Taken while the shape still has its old start and length, since its end time depends on
    // both.
    const CXTime rest = shape->GetEndTime() - time;
    shape->SetStartValue(v);
    shape->SetDuration(rest);
    MoveShapeTo(time);
}

void CEvent::MoveShapeTo(const CXTime& time) {
    const CShapeEvent* shape = GetShape();
    // The cut may be in the other form than the shape. It is converted to the form the shape's
    // start has now, so that splitting does not change a shape from ticks to seconds or back.
    CXTime cut = RawTime(shape->GetStart().GetConverter(), time.GetRawValue());
    if (shape->GetStart().IsTickForm())
        cut.MakeTicks();
    else
        cut.MakeSeconds();
    SetTime(cut);
}

void CEvent::SplitAudio(CEvent& work, const CXTime& time) {
    IAudioEventPayload* audio = GetAudioEvent();
    // Clips are cut on sample positions. With a start at 1000, a length of 500 and a cut at 1200,
    // the front keeps 200 samples and this event the other 300.
    const std::int64_t t = time.GetSamples(nullptr, 0);
    const std::int64_t b = RawTime(time.GetConverter(), m_time).GetSamples(nullptr, 0);
    const std::int64_t n = audio ? audio->GetLength() : 0;
    if (t <= b) {
        work.SetKind(0, nullptr);
        return;
    }
    // With no clip n is 0, so one of the two exits is always taken and audio is not null further
    // down.
    if (t >= b + n) {
        SetKind(0, nullptr);
        return;
    }
    // Here d lies between 1 and n - 1, so it fits in 32 bits and both parts are left with at least
    // one sample.
    const auto d = static_cast<std::int32_t>(t - b);
    IAudioEventPayload* front = work.GetAudioEvent();
    // Either cut failing leaves this event whole and the result a full copy,
    // so no audio is lost or played twice.
    if (!front || !front->DeleteRange(d, static_cast<std::int32_t>(n))) {
        work = *this;
        return;
    }
    if (!audio->DeleteRange(0, d)) {
        // The front has already been shortened, so it is copied afresh from this event, whose clip
        // is still whole.
        work = *this;
        return;
    }
    // The rest of the clip now begins at the cut, so that its samples sound when they did before.
    SetTime(time);
}

// --- persistence ---

HRESULT CEvent::Persist(std::uint32_t version, CPersistDDX& ddx) {
    if (version != 0)
        return E_PERSIST_UNKNOWNVERSION;
    const bool loading = !ddx.IsWriting();
    // The stream is about to replace kind and payload, and the old payload can only be released
    // under the old kind.
    if (loading && HasPayload())
        FreePayload();
    // The time and the kind are read and written as one record head.
    std::uint8_t head[sizeof(std::uint64_t) + 1];
    // Locals receive the head, so a failed or damaged read leaves the event's time and kind
    // unchanged; its former payload is already gone.
    std::uint64_t time = m_time;
    std::uint8_t kind = m_kind;
    std::memcpy(head, &time, sizeof time);
    head[sizeof time] = kind;
    HRESULT hr = ddx.ExchangeBytes(sizeof head, head);
    if (FAILED(hr))
        return hr;
    std::memcpy(&time, head, sizeof time);
    kind = head[sizeof time];
    // A time that is not a finite number in range marks the record as damaged.
    if (loading && !CXTime::IsSoundRawValue(time))
        return STG_E_DOCFILECORRUPT;
    if (loading) {
        // Data and payload are reset before the body is read. If that read fails, the event has
        // the new kind with little or no content and can still be destroyed normally. Flag and
        // owner are not stored and stay as they were.
        m_time = time;
        m_kind = kind;
        std::memset(m_data, 0, sizeof m_data);
        m_payload = nullptr;
    }
    return PersistPayload(ddx);
}

HRESULT CEvent::PersistPayload(CPersistDDX& ddx) {
    HRESULT hr = S_OK;
    if (const std::int32_t flat = FlatDataBytes(GetKind()); flat > 0) {
        std::uint8_t stored[8];
        // One path serves both directions: when writing, the packed bytes go out; when reading,
        // they are overwritten by the stream and then unpacked.
        PackFlatData(stored);
        if (FAILED(hr = ddx.ExchangeBytes(static_cast<std::uint32_t>(flat), stored)))
            return hr;
        if (!ddx.IsWriting())
            UnpackFlatData(stored);
        return S_OK;
    }
    switch (GetKind()) {
        case HAIRPIN:
            // Five bytes in all: the crescendo byte and the length. Bytes 1 to 3 are not stored
            // and read back as zero.
            if (FAILED(hr = ddx.ExchangeBytes(1, m_data)))
                return hr;
            return ddx.ExchangeBytes(4, m_data + 4);
        case TEXT:
        case LYRIC:
        case MCI:
        case EXPRESSION: {
            // When loading, this starts as null and the stream supplies a task-memory string,
            // which the event then owns.
            auto* text = static_cast<WCHAR*>(m_payload);
            if (FAILED(hr = ddx.ExchangeWideString(&text)))
                return hr;
            if (!ddx.IsWriting()) {
                if (text && !*text) {
                    CoTaskMemFree(text);  // an empty text is held as none
                    text = nullptr;
                }
                m_payload = text;
            }
            return S_OK;
        }
        case CHORD:
            return PersistChord(ddx);
        case SYSXDATA:
            return PersistSysx(ddx);
        case SHAPE:
            return PersistShape(ddx);
        case WAVE:
            return PersistAudio(ddx);
        case kRawMidi:
            return PersistRawData(ddx);
        default:
            // Kind 0 and kinds not known here consist of the record head alone.
            return S_OK;
    }
}

// A NOTE keeps data bytes 0-1, 4-7, 2-3 in that order; a PATCH bytes 2-3
// before 0-1; the other flat kinds their first bytes as they are. Notes
// fill most long lists, so their order is also used inline by the block
// reader and writer.
namespace {

// Data bytes 0 1 2 3 4 5 6 7 are stored as 0 1 4 5 6 7 2 3: key and velocity, then the length,
// then the tab word.
void PackNoteData(const std::uint8_t* data, std::uint8_t* stored) {
    std::memcpy(stored, data, 2);
    std::memcpy(stored + 2, data + 4, 4);
    std::memcpy(stored + 6, data + 2, 2);
}

// The data bytes of a stored note as the word they make in memory (the
// host and the file are both little-endian).
std::uint64_t NoteDataWord(const std::uint8_t* stored) {
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t s = 0;
    std::memcpy(&s, stored, sizeof s);
    // Seen as 16-bit words, stored 0 1 2 3 become 0 3 1 2. Stored 3C 40 C0 03 00 00 B2 00 turns
    // into 3C 40 B2 00 C0 03 00 00: key 60, velocity 64, tab word 0xB2, length 960.
    return (s & 0xFFFFu) | ((s >> 48) << 16) | (((s >> 16) & 0xFFFFFFFFu) << 32);
}

}  // namespace

void CEvent::PackFlatData(std::uint8_t* stored) const {
    switch (GetKind()) {
        case NOTE:
            PackNoteData(m_data, stored);
            break;
        case PATCH:
            // The bank goes first, then patch number and method. UnpackFlatData has to mirror each
            // order used here.
            std::memcpy(stored, m_data + 2, 2);
            std::memcpy(stored + 2, m_data, 2);
            break;
        default:
            if (const std::int32_t flat = FlatDataBytes(GetKind()); flat > 0)
                std::memcpy(stored, m_data, static_cast<std::size_t>(flat));
            break;
    }
}

void CEvent::UnpackFlatData(const std::uint8_t* stored) {
    // The order depends on the kind, so m_kind must be set before this is called.
    switch (GetKind()) {
        case NOTE: {
            const std::uint64_t word = NoteDataWord(stored);
            std::memcpy(m_data, &word, sizeof word);
            break;
        }
        case PATCH:
            std::memcpy(m_data + 2, stored, 2);
            std::memcpy(m_data, stored + 2, 2);
            break;
        default:
            if (const std::int32_t flat = FlatDataBytes(GetKind()); flat > 0)
                std::memcpy(m_data, stored, static_cast<std::size_t>(flat));
            break;
    }
}

#if defined(__SSE2__)
namespace {

// The outcome of one decoded run. The key is the last record's raw time with its sign bit flipped,
// ready to be compared with the next run; with no records it is the key that was passed in.
struct StreamedNotes {
    std::int32_t records = 0;
    std::size_t bytes = 0;
    std::uint64_t lastKey = 0;
    bool ordered = true;
};

// Decodes the leading run of whole note records with tick-form times into
// 16-byte aligned slots, storing past the cache. Long lists are mostly such
// runs, so this loop is kept to what a note needs: each half of a slot is
// one shuffle of the record's bytes, and any other record ends the run and
// is left to the caller.
StreamedNotes StreamTickNotes(const std::uint8_t* bytes, std::size_t size, CEvent* slots,
                              std::int32_t room, std::uint8_t flag, std::uint64_t previousKey) {
    constexpr std::size_t kNoteRecordBytes = kRecordHeadBytes + 8;
    constexpr std::uint64_t kTickSignBit = std::uint64_t{1} << 47;
    // The time's top two bytes and the kind, read as one word from the
    // record's seventh byte on: 0xFFFF marks a tick-form time.
    constexpr std::uint32_t kFormAndKindMask = 0x00F0FFFFu;
    // The mask drops the channel bits of the kind and the first data byte, which is the fourth
    // byte read, so notes on each channel match.
    constexpr std::uint32_t kTickNote = (std::uint32_t{CEvent::NOTE} << 16) | 0xFFFFu;
    // Limited both by complete records and by free slots: 100 bytes hold five records of 17, and a
    // negative room counts as none.
    const std::size_t whole = std::min<std::size_t>(size / kNoteRecordBytes,
                                                    static_cast<std::size_t>(std::max(room, 0)));
    // The record's first 16 bytes with their halves swapped give the slot's
    // first line once the data bytes after the kind are masked off: the kind
    // and the flag, a zero owner, then the time.
    const __m128i kindAndTime = _mm_set_epi64x(-1, 0xFF);
    const __m128i flagByte = _mm_set_epi64x(0, static_cast<long long>(std::uint64_t{flag} << 8));
    auto* line = reinterpret_cast<__m128i*>(slots);
    std::uint64_t previous = previousKey;
    std::uint64_t unordered = 0;
    std::size_t i = 0;
    for (; i < whole; ++i, line += 2) {
        const std::uint8_t* record = bytes + i * kNoteRecordBytes;
        std::uint32_t formAndKind = 0;
        std::memcpy(&formAndKind, record + 6, sizeof formAndKind);
        if ((formAndKind & kFormAndKindMask) != kTickNote)
            break;
        std::uint64_t time = 0;
        std::memcpy(&time, record, sizeof time);
        // Flipping bit 47 makes unsigned order match signed counts: -1 becomes 0xFFFF7FFFFFFFFFFF,
        // which is below 0xFFFF800000000000 for 0.
        const std::uint64_t key = time ^ kTickSignBit;
        // Disorder is only remembered and does not end the run, which spares a branch for each
        // note. Equal times count as ordered.
        unordered |= key < previous;
        previous = key;
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
        const __m128i first = _mm_or_si128(
            _mm_and_si128(_mm_shuffle_epi32(head, _MM_SHUFFLE(1, 0, 3, 2)), kindAndTime), flagByte);
        // The stored data words 0, 3, 1, 2 in that order (NoteDataWord),
        // and no payload.
        const __m128i data = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record + kRecordHeadBytes));
        // Picks the low four words as 0, 3, 1, 2. The upper half is zero from the load and becomes
        // the null payload.
        const __m128i second = _mm_shufflelo_epi16(data, _MM_SHUFFLE(2, 1, 3, 0));
        // These stores need 16-byte aligned slots and are weakly ordered; LoadFlatRecords fences
        // them before it returns.
        _mm_stream_si128(line, first);
        _mm_stream_si128(line + 1, second);
    }
    StreamedNotes run;
    run.records = static_cast<std::int32_t>(i);
    run.bytes = i * kNoteRecordBytes;
    run.lastKey = previous;
    run.ordered = unordered == 0;
    return run;
}

#if defined(VEXIL_SHUFFLED_NOTE_DECODING)
// Places one tick-form note record in its 16-byte aligned slot: the head
// half is one byte shuffle of the record's first 16 bytes (the kind, zeros
// for the flag, owner and padding, then the time), the data half the stored
// data words 0, 3, 1, 2 and no payload.
__attribute__((target("ssse3"), always_inline)) inline void StreamNoteSlot(
    const std::uint8_t* record, __m128i* line, __m128i headPick, __m128i flagByte) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
    const __m128i data = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record + kRecordHeadBytes));
    // Unlike the baseline, no mask is needed: the pick itself puts zeros between the kind and the
    // time, and only the flag is added.
    _mm_stream_si128(line, _mm_or_si128(_mm_shuffle_epi8(head, headPick), flagByte));
    _mm_stream_si128(line + 1, _mm_shufflelo_epi16(data, _MM_SHUFFLE(2, 1, 3, 0)));
}

// StreamTickNotes for processors with byte shuffles, two records a step:
// both are checked before either is stored, and their times are compared
// together. The loop is bound by how fast the streamed lines drain rather
// than by its instructions, and it is kept so that stores follow loads
// closely and evenly: gathering four records or more before storing them,
// or storing 32-byte registers, ran slower despite fewer instructions.
__attribute__((target("ssse3"))) StreamedNotes StreamTickNotesShuffled(
    const std::uint8_t* bytes, std::size_t size, CEvent* slots, std::int32_t room,
    std::uint8_t flag, std::uint64_t previousKey) {
    constexpr std::size_t kNoteRecordBytes = kRecordHeadBytes + 8;
    constexpr std::uint64_t kTickSignBit = std::uint64_t{1} << 47;
    constexpr std::uint32_t kFormAndKindMask = 0x00F0FFFFu;
    constexpr std::uint32_t kTickNote = (std::uint32_t{CEvent::NOTE} << 16) | 0xFFFFu;
    constexpr char kZero = static_cast<char>(0x80);  // a pick that gives a zero byte
    const std::size_t whole = std::min<std::size_t>(size / kNoteRecordBytes,
                                                    static_cast<std::size_t>(std::max(room, 0)));
    // Byte 8 of the record, the kind, goes to the front, followed by seven zero bytes; bytes 0 to
    // 7, the time, fill the upper half.
    const __m128i headPick = _mm_setr_epi8(8, kZero, kZero, kZero, kZero, kZero, kZero, kZero, 0, 1,
                                           2, 3, 4, 5, 6, 7);
    const __m128i flagByte = _mm_cvtsi32_si128(std::int32_t{flag} << 8);
    // Zero for a tick-form note: the time's top two bytes and the kind,
    // read as one word from the record's seventh byte on.
    const auto offTickNote = [](const std::uint8_t* record) {
        std::uint32_t formAndKind = 0;
        std::memcpy(&formAndKind, record + 6, sizeof formAndKind);
        return (formAndKind & kFormAndKindMask) ^ kTickNote;
    };
    const auto keyOf = [](const std::uint8_t* record) {
        std::uint64_t time = 0;
        std::memcpy(&time, record, sizeof time);
        return time ^ kTickSignBit;
    };
    auto* line = reinterpret_cast<__m128i*>(slots);
    std::uint64_t previous = previousKey;
    bool unordered = false;
    const std::uint8_t* record = bytes;
    // Clearing the lowest bit rounds down to full pairs: five whole records give two pairs, or 68
    // bytes, and the fifth is handled after the loop.
    const std::uint8_t* const pairsEnd = bytes + (whole & ~std::size_t{1}) * kNoteRecordBytes;
    for (; record != pairsEnd; record += 2 * kNoteRecordBytes, line += 4) {
        const std::uint8_t* next = record + kNoteRecordBytes;
        // Both results are joined so that one branch decides for the pair. Nothing of a mixed pair
        // is stored yet, and its first record gets another chance below.
        if ((offTickNote(record) | offTickNote(next)) != 0)
            break;
        const std::uint64_t first = keyOf(record);
        const std::uint64_t second = keyOf(next);
        // Compares across the pair border as well as within the pair, so the result equals that of
        // the one-by-one decoder.
        unordered |= (first < previous) | (second < first);
        previous = second;
        StreamNoteSlot(record, line, headPick, flagByte);
        StreamNoteSlot(next, line + 2, headPick, flagByte);
    }
    // The odd record at the end of the run, or the first of a pair that ended it.
    if (record != bytes + whole * kNoteRecordBytes && offTickNote(record) == 0) {
        const std::uint64_t key = keyOf(record);
        unordered |= key < previous;
        previous = key;
        StreamNoteSlot(record, line, headPick, flagByte);
        record += kNoteRecordBytes;
    }
    // The pointer has moved only past stored records, so the distance gives bytes and count
    // together.
    const auto taken = static_cast<std::size_t>(record - bytes);
    StreamedNotes run;
    run.records = static_cast<std::int32_t>(taken / kNoteRecordBytes);
    run.bytes = taken;
    run.lastKey = previous;
    run.ordered = !unordered;
    return run;
}
#endif

using NoteRunDecoder = StreamedNotes (*)(const std::uint8_t*, std::size_t, CEvent*, std::int32_t,
                                         std::uint8_t, std::uint64_t);

// Set through UseBaselineNoteDecoding to keep to the plain decoder. It selects between two ways to
// the same slots, so a relaxed read is enough.
std::atomic<bool> g_baselineNoteDecoding{false};

bool ShuffledNoteDecodingSupported() {
#if defined(VEXIL_SHUFFLED_NOTE_DECODING)
    // The processor is asked once; later calls reuse the answer.
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
#else
    return false;
#endif
}

// The note decoder for slots at `slots`: none unless they lie on 16-byte
// lines; the shuffling one where the processor has it and it is not turned
// off.
NoteRunDecoder ChooseNoteDecoder(const CEvent* slots) {
    // The streaming stores fault on an address that is not a multiple of 16. A null result turns
    // streaming off for the whole block, and ordinary stores are used.
    if ((reinterpret_cast<std::uintptr_t>(slots) & 15u) != 0)
        return nullptr;
#if defined(VEXIL_SHUFFLED_NOTE_DECODING)
    if (!g_baselineNoteDecoding.load(std::memory_order_relaxed) && ShuffledNoteDecodingSupported())
        return &StreamTickNotesShuffled;
#endif
    return &StreamTickNotes;
}

}  // namespace
#endif

bool CEvent::UseBaselineNoteDecoding(bool baselineOnly) {
#if defined(__SSE2__)
    // Returns the former setting, so a caller can put it back afterwards.
    return g_baselineNoteDecoding.exchange(baselineOnly);
#else
    (void)baselineOnly;
    return true;
#endif
}

bool CEvent::HasFasterNoteDecoding() {
#if defined(__SSE2__)
    // Reports what the processor can do, whether or not the baseline has been forced.
    return ShuffledNoteDecodingSupported();
#else
    return false;
#endif
}

// Fills raw slots from the leading run of records without a body of their own. The slots are
// overwritten without releasing anything, so they must not own payloads. The run ends at a full
// room, an incomplete record, a kind with an owned body or a layout of its own, or a damaged time;
// counts and bytes cover only what was decoded before that.
CEvent::FlatRun CEvent::LoadFlatRecords(const std::uint8_t* bytes, std::size_t size,
                                        CEvent* slots, std::int32_t room, std::uint8_t flag) {
    // A tick-form time holds 0xFFFF in its top 16 bits and a signed 48-bit
    // count below them; with the count's sign bit flipped, raw values order
    // as their counts.
    constexpr std::uint64_t kTickSignBit = std::uint64_t{1} << 47;
    FlatRun run;
    std::size_t at = 0;
    std::int32_t k = 0;
    // One bit for each high half of a kind byte, so the caller learns which kinds occur: kind 0
    // sets bit 0, a kind of 0x30 would set bit 3.
    std::uint32_t kindBits = 0;
    bool tickOrder = true;
    // Zero is below the key of each tick-form time, so the first record never counts as out of
    // order.
    std::uint64_t previous = 0;
#if defined(__SSE2__)
    // A long list's slots are written once here and read much later, and the
    // block is larger than the caches: notes are stored past the cache, which
    // spares reading each line in only to overwrite it whole.
    const NoteRunDecoder decodeNotes = ChooseNoteDecoder(slots);
    const bool streamNotes = decodeNotes != nullptr;
#endif
    for (;; ++k) {
#if defined(__SSE2__)
        // Tried again on each pass, so notes are streamed once more after some other record has
        // interrupted them.
        if (streamNotes) {
            const StreamedNotes notes =
                decodeNotes(bytes + at, size - at, slots + k, room - k, flag, previous);
            if (notes.records > 0) {
                at += notes.bytes;
                // Now k names the record that ended the run, which the general code below handles.
                // The loop's own step then moves past that one.
                k += notes.records;
                previous = notes.lastKey;
                tickOrder &= notes.ordered;
                kindBits |= 1u << (NOTE >> 4);
            }
        }
#endif
        // Tested after the streaming step, which may have used up the room or the bytes. As at
        // never exceeds size, the subtraction cannot wrap.
        if (k >= room || size - at < kRecordHeadBytes)
            break;
        const std::uint8_t* record = bytes + at;
        const std::uint8_t kind = record[kRecordHeadBytes - 1];
        const std::uint8_t masked = MaskKind(kind);
        // Notes make up most long lists: their size is known without a look-up.
        const std::int32_t flat = masked == NOTE ? 8 : FlatDataBytes(masked);
        // A kind with an owned body gives -1 and ends the block; the size test keeps a record cut
        // off at the end from being read past the buffer.
        if (flat < 0 || size - at < kRecordHeadBytes + static_cast<std::size_t>(flat))
            break;
        std::uint64_t time = 0;
        std::memcpy(&time, record, sizeof time);
        // The tick form is always sound; only a seconds value needs the full check.
        if ((time >> 48) != 0xFFFF && !CXTime::IsSoundRawValue(time)) {
            // Only this marks damage. The other ways out of the loop mean that the rest has to be
            // read differently or that more bytes are needed.
            run.damaged = true;
            break;
        }
        const std::uint64_t key = time ^ kTickSignBit;
        // One time in seconds form clears the mark for the whole block, since its bits cannot be
        // compared with tick counts. The single & evaluates both tests without a branch.
        tickOrder &= ((time >> 48) == 0xFFFF) & (key >= previous);
        previous = key;
        kindBits |= 1u << (masked >> 4);
        CEvent& slot = slots[k];
        if (masked == NOTE) {
            // Written whole, as the four words of the record's layout: kind
            // and flag with a zero owner, time, data, no payload.
            const std::uint64_t words[4] = {std::uint64_t{kind} | (std::uint64_t{flag} << 8), time,
                                            NoteDataWord(record + kRecordHeadBytes), 0};
            // Both the streamed and the plain store write the record as raw words, so a member
            // added, resized or moved in CEvent has to be followed here and in the two decoders.
            static_assert(sizeof words == sizeof(CEvent));
#if defined(__SSE2__)
            if (streamNotes) {
                // With streaming on, the decoder has already taken the tick-form notes, so what
                // arrives here is a note timed in seconds.
                auto* line = reinterpret_cast<__m128i*>(&slot);
                _mm_stream_si128(line, _mm_set_epi64x(static_cast<long long>(words[1]),
                                                      static_cast<long long>(words[0])));
                _mm_stream_si128(line + 1, _mm_set_epi64x(static_cast<long long>(words[3]),
                                                          static_cast<long long>(words[2])));
                at += kRecordHeadBytes + static_cast<std::size_t>(flat);
                continue;
            }
#endif
            std::memcpy(static_cast<void*>(&slot), words, sizeof words);
        } else {
            slot.m_kind = kind;
            slot.m_flag = flag;
            slot.m_owner = 0;
            slot.m_reserved = 0;
            slot.m_time = time;
            slot.m_payload = nullptr;
            std::memset(slot.m_data, 0, sizeof slot.m_data);
            // Comes after the kind is stored and the data cleared: the kind selects the byte
            // order, and shorter records leave the remaining bytes zero.
            slot.UnpackFlatData(record + kRecordHeadBytes);
        }
        at += kRecordHeadBytes + static_cast<std::size_t>(flat);
    }
#if defined(__SSE2__)
    // Streamed stores are ordered before anything the caller does next.
    if (streamNotes)
        _mm_sfence();
#endif
    run.records = k;
    run.bytes = at;
    run.kindBits = static_cast<std::uint16_t>(kindBits);
    run.tickOrder = tickOrder;
    if (k > 0) {
        // A record begins with its time, so the first time is read straight from the start of the
        // block.
        std::memcpy(&run.firstTime, bytes, sizeof run.firstTime);
        // A second flip of the same bit restores the raw time from the key.
        run.lastTime = previous ^ kTickSignBit;
    }
    return run;
}

// Writes the leading run of body-free events in the layout that Persist uses, so either reader can
// take the result. It stops at the first event with a body of its own or when the next record
// would not fit; the caller carries on from the returned count. Only records and bytes are filled
// in.
CEvent::FlatRun CEvent::StoreFlatRecords(const CEvent* events, std::int32_t n, std::uint8_t* out,
                                         std::size_t room) {
    FlatRun run;
    std::size_t at = 0;
    std::int32_t k = 0;
    for (; k < n; ++k) {
        const CEvent& event = events[k];
        const std::uint8_t masked = event.GetKind();
        const std::int32_t flat = masked == NOTE ? 8 : FlatDataBytes(masked);
        if (flat < 0 || room - at < kRecordHeadBytes + static_cast<std::size_t>(flat))
            break;
        std::uint8_t* record = out + at;
        // The time can be taken from m_time directly, because shapes, which keep their own start,
        // never get past the test above.
        std::memcpy(record, &event.m_time, sizeof event.m_time);
        record[kRecordHeadBytes - 1] = event.m_kind;
        if (masked == NOTE)
            PackNoteData(event.m_data, record + kRecordHeadBytes);
        else
            event.PackFlatData(record + kRecordHeadBytes);
        at += kRecordHeadBytes + static_cast<std::size_t>(flat);
    }
    run.records = k;
    run.bytes = at;
    return run;
}

HRESULT CEvent::PersistChord(CPersistDDX& ddx) {
    HRESULT hr = S_OK;
    if (ddx.IsWriting()) {
        // Stands in for a missing chord record, so the stream still gets a name and a count and
        // stays readable.
        const CChordData empty;
        const CChordData& chord = m_payload ? *static_cast<const CChordData*>(m_payload) : empty;
        // The exchange takes a changeable pointer because the same call also loads; in this branch
        // it is used for writing.
        auto* name = const_cast<WCHAR*>(chord.name.GetString());
        if (FAILED(hr = ddx.ExchangeWideString(&name)))
            return hr;
        // A positive count without entries is written as 0, or the reader would expect bytes that
        // do not follow. Counts of zero and below go out unchanged.
        std::int32_t count = chord.m_entries ? chord.m_count : std::min(chord.m_count, 0);
        if (FAILED(hr = ddx.ExchangeBytes(sizeof count, &count)))
            return hr;
        if (count > 0)
            return ddx.ExchangeBytes(static_cast<std::uint32_t>(count) * 2, chord.m_entries);
        return S_OK;
    }
    auto* chord = new (std::nothrow) CChordData;
    if (!chord)
        return E_OUTOFMEMORY;
    // Attached at once: on each later failure the event already owns the chord, and its destructor
    // frees it.
    m_payload = chord;
    WCHAR* name = nullptr;
    if (FAILED(hr = ddx.ExchangeWideString(&name)))
        return hr;
    chord->name = CString(name ? name : u"");
    // The name now lives in the CString, so the stream's task-memory copy is released here.
    CoTaskMemFree(name);
    std::int32_t count = 0;
    if (FAILED(hr = ddx.ExchangeBytes(sizeof count, &count)))
        return hr;
    if (count > 0) {
        const std::uint64_t bytes = std::uint64_t(count) * 2;
        if (FAILED(hr = CheckBytesLeft(ddx, bytes)))
            return hr;
        auto* entries = new (std::nothrow) std::int8_t[bytes];
        if (!entries)
            return E_OUTOFMEMORY;
        // The array is handed to the chord before it is filled, so a read that fails leaks
        // nothing.
        chord->m_entries = entries;
        chord->m_count = count;
        return ddx.ExchangeBytes(static_cast<std::uint32_t>(bytes), entries);
    }
    // Zero or a negative count has no entries, and InRange refuses each index for it.
    chord->m_count = count;
    return S_OK;
}

HRESULT CEvent::PersistSysx(CPersistDDX& ddx) {
    HRESULT hr = S_OK;
    auto* buf = static_cast<std::uint8_t*>(m_payload);
    if (ddx.IsWriting()) {
        // The stored size includes the length byte: three data bytes are written as 4, followed by
        // 3 and the data. A size of 1 means no data, and the length byte itself is then left out.
        std::uint32_t n = buf ? std::uint32_t{buf[0]} + 1 : 1;
        if (FAILED(hr = ddx.ExchangeBytes(sizeof n, &n)))
            return hr;
        return n > 1 ? ddx.ExchangeBytes(n, buf) : S_OK;
    }
    std::uint32_t n = 0;
    if (FAILED(hr = ddx.ExchangeBytes(sizeof n, &n)))
        return hr;
    // The payload is still null from Persist, which is the state of a SYSXDATA without data.
    if (n <= 1)
        return S_OK;
    if (FAILED(hr = CheckBytesLeft(ddx, n)))
        return hr;
    // One spare byte for the end-of-exclusive status a stored message may lack.
    buf = static_cast<std::uint8_t*>(CoTaskMemAlloc(std::size_t{n} + 1));
    if (!buf)
        return E_OUTOFMEMORY;
    if (FAILED(hr = ddx.ExchangeBytes(n, buf))) {
        CoTaskMemFree(buf);
        return hr;
    }
    if (buf[n - 1] != 0xF7)
        buf[n] = 0xF7;
    // A length byte that counts more than was stored would send readers past
    // the buffer: it is limited to the bytes present.
    if (buf[0] > n - 1)
        buf[0] = static_cast<std::uint8_t>(n - 1);
    // Adopted only now that the bytes are complete and the length byte is within them: with n = 4,
    // a length byte of 200 has become 3.
    m_payload = buf;
    return S_OK;
}

HRESULT CEvent::PersistRawData(CPersistDDX& ddx) {
    HRESULT hr = S_OK;
    if (ddx.IsWriting()) {
        // A missing buffer is written as a count of 0 with nothing after it.
        std::uint32_t count = m_payload ? Word(0) : 0;
        if (FAILED(hr = ddx.ExchangeBytes(sizeof count, &count)))
            return hr;
        return count ? ddx.ExchangeBytes(count, m_payload) : S_OK;
    }
    std::uint32_t count = 0;
    if (FAILED(hr = ddx.ExchangeBytes(sizeof count, &count)))
        return hr;
    if (count == 0)
        return S_OK;
    if (FAILED(hr = CheckBytesLeft(ddx, count)))
        return hr;
    auto* buf = static_cast<std::uint8_t*>(CoTaskMemAlloc(count));
    if (!buf)
        return E_OUTOFMEMORY;
    if (FAILED(hr = ddx.ExchangeBytes(count, buf))) {
        CoTaskMemFree(buf);
        return hr;
    }
    // Buffer and count are set together and only after a full read, so the two agree however the
    // load ends.
    m_payload = buf;
    SetWord(0, count);
    return S_OK;
}

HRESULT CEvent::PersistShape(CPersistDDX& ddx) {
    if (ddx.IsWriting()) {
        if (auto* shape = static_cast<CShapeEvent*>(m_payload))
            return shape->Persist(0, ddx);
        // A shape event made while no project was active has no shape yet:
        // it is written as a default segment at its time, so that the
        // stream stays readable.
        CShapeEvent stand(nullptr);
        stand.SetStartRawValue(m_time);
        return stand.Persist(0, ddx);
    }
    CShapeEvent* shape = CShapeEvent::Create(nullptr);
    if (!shape)
        return E_OUTOFMEMORY;
    // Owned before it is read, so a failed load is cleaned up with the event. From here on the
    // shape's start, not the time from the record head, answers GetTimeValue.
    m_payload = shape;
    return shape->Persist(0, ddx);
}

HRESULT CEvent::PersistAudio(CPersistDDX& ddx) {
    if (ddx.IsWriting()) {
        // Without a clip no record can be written, and leaving it out would
        // make the rest of the stream unreadable.
        const auto* audio = static_cast<const IAudioEventPayload*>(m_payload);
        return audio ? audio->WriteRecord(ddx.GetStream()) : E_FAIL;
    }
    IAudioEventLayer* layer = GetAudioEventLayer();
    if (!layer)
        return E_FAIL;
    // Clears what earlier records left behind, so the result taken at the end speaks for this
    // record alone.
    layer->ClearLastError();
    IAudioEventPayload* audio = nullptr;
    std::uint8_t velocity = 0;
    HRESULT hr = layer->ReadRecord(ddx.GetStream(), &audio, &velocity);
    if (FAILED(hr))
        return hr;
    // S_FALSE reports that the record was read but gave no clip; the event then stays a WAVE with
    // a null payload.
    HRESULT result = S_FALSE;
    if (hr == S_OK && audio) {
        m_payload = audio;
        // The kind is WAVE by now, so this goes to byte 7 with all its bits.
        SetVelocity(velocity);
        result = S_OK;
    }
    const HRESULT mapped = layer->TakeLastErrorResult();
    // A failure noted by the layer outranks a clip that was delivered. The event keeps that clip
    // and releases it as usual.
    return FAILED(mapped) ? mapped : result;
}

#undef VEXIL_SHUFFLED_NOTE_DECODING
