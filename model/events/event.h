// CEvent: the one record for everything that happens at a point in time on a
// track (MIDI channel messages, texts, audio clips, system-exclusive data,
// chords, hairpins, envelope shapes). A small value: copying copies the
// payload deeply, destroying frees it. Events live in contiguous arrays of
// a stream's event data, which moves them with memory copies and clears them
// with zero bytes; whoever changes them holds that data's locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/time/xtime.h"
#include "platform/com/hresult.h"
#include "platform/system/cstring.h"

class CChordData;
class CPersistDDX;
class CShapeEvent;
class IAudioEventPayload;

// In-memory layout on 64-bit hosts (the persisted form is written field by
// field and does not depend on it):
//   0  kind byte (channel kinds carry the channel in the low nibble)
//   1  flag byte (transient, never persisted)
//   2  owner word
//   4  padding, always zero
//   8  the 8-byte time value of a CXTime
//  16  data bytes D0-D7, also read as the words W0 (D0-D3) and W1 (D4-D7)
//  24  the owned payload, pointer width: text, audio clip, chord record,
//      system-exclusive buffer, shape, or the buffer of raw MIDI-file data
// The payload has its own slot so that the data bytes keep their meaning
// for every kind (a WAVE event's velocity in D7, the byte count of raw data
// in W0). An all-zero record is a valid empty event.
class CEvent {
public:
    enum Type : std::uint8_t {
        TEXT = 1,
        LYRIC = 2,
        MCI = 3,
        WAVE = 4,
        EXPRESSION = 5,
        HAIRPIN = 6,
        CHORD = 7,
        SYSXDATA = 8,
        SHAPE = 10,
        RPN = 0x60,
        NRPN = 0x70,
        NOTE = 0x90,
        KEYAFT = 0xA0,
        CONTROL = 0xB0,
        PATCH = 0xC0,
        CHANAFT = 0xD0,
        WHEEL = 0xE0,
        SYSX = 0xF0,
    };
    // Kinds without a name: a bare 16-bit value, and the bytes of a MIDI-file
    // event that has no other kind.
    static constexpr std::uint8_t kValue16 = 9;
    static constexpr std::uint8_t kRawMidi = 0x5F;
    // The most data bytes a system-exclusive payload can count.
    static constexpr std::uint32_t kMaxSysxLength = 255;

    // Kind 0 at tick 0 with no data.
    CEvent();
    // The main constructor: kind and time, then the kind's defaults (a kind
    // byte that already carries a channel gets none).
    CEvent(std::uint8_t kind, const CXTime& time);
    explicit CEvent(std::uint8_t kind);
    // kValue16 and SYSX: the 16-bit value; CHANAFT: pressure; WHEEL: the
    // 14-bit wheel value. Other kinds: as CEvent(kind).
    CEvent(std::uint8_t kind, std::int32_t value);
    // RPN, NRPN, CONTROL: number and value; KEYAFT: key and pressure; PATCH:
    // bank and program. Other kinds: as CEvent(kind).
    CEvent(std::uint8_t kind, std::int32_t first, std::int32_t second);
    // Text kinds: the text; CHORD: a new chord named by the text.
    CEvent(std::uint8_t kind, const WCHAR* text);
    // SYSXDATA: the data (refused, leaving no data, when longer than 255).
    CEvent(std::uint8_t kind, const std::uint8_t* data, std::uint32_t length);
    // WAVE with a copy of the clip; SHAPE with a clone of the shape.
    explicit CEvent(const IAudioEventPayload& audio);
    explicit CEvent(const CShapeEvent& shape);
    CEvent(const CEvent& other);
    CEvent& operator=(const CEvent& other);
    ~CEvent();

    static bool IsChannelKind(std::uint8_t kindByte) {
        return (kindByte >= 0x60 && kindByte <= 0x7F) || (kindByte >= 0x90 && kindByte <= 0xEF);
    }
    static std::uint8_t MaskKind(std::uint8_t kindByte) {
        return IsChannelKind(kindByte) ? kindByte & 0xF0 : kindByte;
    }

    // --- kind, flag, owner and payload ---
    std::uint8_t GetKind() const { return MaskKind(m_kind); }
    std::uint8_t GetKindByte() const { return m_kind; }
    bool IsChannelKind() const { return IsChannelKind(m_kind); }
    std::uint8_t GetChannel() const { return IsChannelKind() ? m_kind & 0x0F : 0; }
    // Channel kinds only; other kinds are left alone.
    void SetChannel(std::uint8_t channel) {
        if (IsChannelKind())
            m_kind = static_cast<std::uint8_t>((m_kind & 0xF0) | (channel & 0x0F));
    }
    std::uint8_t GetFlag() const { return m_flag; }
    void SetFlag(std::uint8_t flag) { m_flag = flag; }
    std::uint16_t GetOwnerWord() const { return m_owner; }
    void SetOwnerWord(std::uint16_t owner) { m_owner = owner; }
    // The data bytes D0-D7.
    const std::uint8_t* GetData() const { return m_data; }

    bool HasPayload() const;
    void FreePayload();
    // Replaces this event by a deep copy of other (the flag cleared). What this
    // event owned is released first.
    void CopyFrom(const CEvent& other);
    // Changes the kind; channel kinds keep their channel and data, other
    // events are rebuilt at their time with the new kind's defaults. A new
    // SHAPE gets a shape bound to `timeServer`.
    void SetKind(std::uint8_t kind, ITimeConvert* timeServer);

    // --- texts, audio, shapes, data ---
    CString GetText() const;
    void SetText(const WCHAR* text);
    IAudioEventPayload* GetAudioEvent() const;
    CShapeEvent* GetShape() const;
    void SetAudioEvent(const IAudioEventPayload& audio);
    void SetShape(const CShapeEvent& shape);
    int SetShapeConverter(ITimeConvert* converter);
    std::uint32_t GetSysxLength() const;
    const std::uint8_t* GetSysxData() const;
    // FALSE, with nothing changed, for more than kMaxSysxLength bytes.
    bool SetSysxData(const std::uint8_t* data, std::uint32_t length);
    std::uint32_t GetRawDataLength() const;
    const std::uint8_t* GetRawData() const;
    void SetRawData(const std::uint8_t* data, std::uint32_t count);
    CChordData* GetChord() const;
    std::int32_t GetChordSize() const;
    int SetChordSize(std::int32_t n);
    std::int8_t GetChordEntryFirst(std::int32_t i) const;
    void SetChordEntryFirst(std::int32_t i, std::int8_t value);
    std::int8_t GetChordEntrySecond(std::int32_t i) const;
    void SetChordEntrySecond(std::int32_t i, std::int8_t value);

    // --- channel messages ---
    std::uint8_t GetKey() const;
    void SetKey(std::uint8_t key);
    std::uint8_t GetVelocity() const;
    void SetVelocity(std::uint8_t velocity);
    std::uint8_t GetPressure() const;
    void SetPressure(std::uint8_t pressure);
    // PATCH: the bank-select method byte that travels after the program.
    std::uint8_t GetPatchMethod() const;
    void SetPatchMethod(std::uint8_t method);
    std::int32_t GetControlNumber() const;
    void SetControlNumber(std::int32_t number);
    std::int32_t GetControlValue(int* flag = nullptr) const;
    void SetControlValue(std::int32_t value, int flag);
    void SetWheelValue(std::int32_t value);
    // PATCH: the program, the bank-select method (0-3) and the bank (-1 for none).
    std::uint8_t GetPatchNumber() const;
    std::uint8_t GetBankMethod() const;
    std::int16_t GetBank() const;
    void SetPatch(std::uint8_t patch, std::uint8_t method, std::int16_t bank);
    void SetDuration(std::int32_t ticks);
    bool IsCrescendo() const;
    void SetCrescendo(bool crescendo);
    std::uint8_t GetNoteFlags() const;
    void SetNoteFlags(std::uint8_t flags);
    std::uint8_t GetNoteString() const;
    void SetNoteString(std::uint8_t string);
    bool IsNoteTabAuto() const;
    void SetNoteTabAuto(bool automatic);
    std::uint8_t GetNoteFret() const;
    void SetNoteFret(std::uint8_t fret);

    // --- time ---
    std::uint64_t GetTimeValue() const;
    // The record's own time word, inline for searches; a SHAPE keeps its
    // time in its shape (GetTimeValue reads it there).
    std::uint64_t GetOwnTimeValue() const { return m_time; }
    CXTime GetTime(ITimeConvert* converter) const;
    std::int64_t GetTicks64() const;
    std::int32_t GetTick() const;
    std::int64_t GetTicksIn(const CXTime& start) const;
    bool IsTickTime() const;
    void SetTime(const CXTime& time);
    void SetTickValue(std::int64_t uticks);
    void SetTick(std::int32_t ticks) { SetTickValue(std::int64_t{ticks} * 65536); }
    // The time `samples` at the server's rate, in seconds form.
    void SetTimeFromSamples(ITimeConvert* timeServer, std::int32_t samples);
    // Re-expresses the time in the form of `base` through its converter,
    // measured from `start` when given. E_FAIL for a flagged event without start.
    HRESULT ConvertTimeBase(const CXTime& base, const CXTime* start);

    // --- durations ---
    void GetDurationTime(CXTime& out, bool groove) const;
    CXTime GetDuration(ITimeConvert* converter, bool groove) const;
    void SetDurationFromTime(const CXTime& length);
    bool HasZeroLength() const;
    bool HasSpan() const;
    // Cuts at `time`: this event keeps the part from the time on, `result`
    // receives the part before it. A jump (a shape without duration) is not
    // cut unless cutJumps is set: then, when it lies before the time, the
    // result keeps it whole and this event becomes a jump at the time
    // holding the value it reached.
    void SplitAt(CEvent& result, const CXTime& time, bool cutJumps = false);

    // Loads or saves the event's fields; only version 0 is defined. A time
    // that CXTime::IsSoundRawValue refuses gives STG_E_DOCFILECORRUPT.
    HRESULT Persist(std::uint32_t version, CPersistDDX& ddx);
    // A run of saved records (version 0) whose kinds carry only data bytes
    // (no text, clip, shape or other owned body), moved between memory and
    // consecutive events so that long lists are read and written block by
    // block: the records taken, the bytes they take, and whether the run
    // ended at a damaged time.
    struct FlatRun {
        std::int32_t records = 0;
        std::size_t bytes = 0;
        bool damaged = false;
        // Read runs only: bit (kind >> 4) for each kind present, the channel
        // left out (kinds below 0x10 share bit 0); whether every time is in
        // tick form and none earlier than the one before it; the raw times
        // of the first and the last record.
        std::uint16_t kindBits = 0;
        bool tickOrder = true;
        std::uint64_t firstTime = 0;
        std::uint64_t lastTime = 0;
    };
    // Reads up to `room` records from `bytes` into `slots`, raw room for
    // records holding no owned body: every byte of a slot taken is written,
    // its flag byte with `flag`. Stops before a record that needs Persist,
    // one that the `size` bytes do not hold whole, and one whose time
    // CXTime::IsSoundRawValue refuses (`damaged` then set).
    static FlatRun LoadFlatRecords(const std::uint8_t* bytes, std::size_t size, CEvent* slots,
                                   std::int32_t room, std::uint8_t flag);
    // Runs of notes are decoded with the fastest instructions the processor
    // has; `baselineOnly` keeps to what every processor of the build's
    // family runs (for tests that compare the two). Returns the setting it
    // replaces.
    static bool UseBaselineNoteDecoding(bool baselineOnly);
    // Whether this processor has a faster note decoder than the baseline.
    static bool HasFasterNoteDecoding();
    // Writes the records of up to `n` events into `out`, the bytes Persist
    // would write, stopping before an event with an owned body and before a
    // record that would pass `room` bytes.
    static FlatRun StoreFlatRecords(const CEvent* events, std::int32_t n, std::uint8_t* out,
                                    std::size_t room);

private:
    void Clear();
    void Init(std::uint8_t kind, const CXTime& time);
    void CopyFlat(const CEvent& other);
    std::uint32_t Word(int index) const;
    void SetWord(int index, std::uint32_t value);
    std::uint16_t TabWord() const;
    void SetTabWord(std::uint16_t value);
    bool IsTextKind() const;
    HRESULT PersistPayload(CPersistDDX& ddx);
    // The data bytes of a kind without an owned body, in their saved order.
    void PackFlatData(std::uint8_t* stored) const;
    void UnpackFlatData(const std::uint8_t* stored);
    HRESULT PersistChord(CPersistDDX& ddx);
    HRESULT PersistSysx(CPersistDDX& ddx);
    HRESULT PersistRawData(CPersistDDX& ddx);
    HRESULT PersistShape(CPersistDDX& ddx);
    HRESULT PersistAudio(CPersistDDX& ddx);
    void SplitShape(CEvent& work, const CXTime& time, bool cutJumps);
    // The shape starts at `time`, kept in the form its start had.
    void MoveShapeTo(const CXTime& time);
    void SplitAudio(CEvent& work, const CXTime& time);

    std::uint8_t m_kind;
    std::uint8_t m_flag;
    std::uint16_t m_owner;
    std::uint32_t m_reserved;
    std::uint64_t m_time;
    std::uint8_t m_data[8];
    void* m_payload;

    friend struct CEventLayout;
};

struct CEventLayout {
    static_assert(std::is_standard_layout_v<CEvent>);
    static_assert(offsetof(CEvent, m_kind) == 0);
    static_assert(offsetof(CEvent, m_flag) == 1);
    static_assert(offsetof(CEvent, m_owner) == 2);
    static_assert(offsetof(CEvent, m_time) == 8);
    static_assert(offsetof(CEvent, m_data) == 16);
    static_assert(offsetof(CEvent, m_payload) == 24);
    static_assert(sizeof(CEvent) == 32);
};
