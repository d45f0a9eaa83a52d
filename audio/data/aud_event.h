// CAudEvent: the audio clip of the project. Every WAVE event of the data
// model owns one (through IAudioEventPayload); the rest of the program
// reaches clip audio only through it. Edited on the user-interface thread.
#pragma once

#include <cstdint>
#include <ctime>

#include "audio/data/aud_event_imp.h"
#include "interfaces/audio_event_payload.h"
#include "platform/system/cstring.h"

class CAudEvent : public IAudioEventPayload {
public:
    // A new empty clip (both times now); null when memory is exhausted.
    static CAudEvent* Create();
    // A copy with its own data; null for a null event or when memory is exhausted.
    static CAudEvent* Clone(const CAudEvent* event);
    static void Delete(CAudEvent* event);

    CAudEvent(const CAudEvent&) = delete;
    CAudEvent& operator=(const CAudEvent&) = delete;
    virtual ~CAudEvent();

    // Copies the fields and name and gives this clip a copy of other's data
    // (false, with no data, when memory is exhausted).
    bool CopyFrom(const CAudEvent& other);
    // The modification time: the given calendar time, or now.
    void SetModified(const std::time_t* when = nullptr);

    std::int32_t GetLength() const override;
    bool IsGrooveClip() const override;
    void SetGrooveClip(bool groove);
    double GetGrooveTimeScale() const override;
    void SetGrooveTimeScale(double scale);

    // Edits; each answers 1, or 0 with its status in LastAudioError
    // (E_INVALIDARG for a range outside 0 <= start <= end <= length).
    // Moves [start, end) into `destination` (when given) and closes the gap.
    int CutRange(std::int32_t start, std::int32_t end, CAudEvent* destination);
    int DeleteRange(std::int32_t start, std::int32_t end) override;
    // One silent block of `length` frames at `position`.
    int InsertSilence(std::int32_t position, std::int32_t length);
    void ClearData();

    const CString& GetName() const { return m_name; }
    void SetName(const CString& name) { m_name = name; }
    std::int32_t GetReservedA() const { return m_reservedA; }
    void SetReservedA(std::int32_t v) { m_reservedA = v; }
    std::int32_t GetReservedC() const { return m_reservedC; }
    void SetReservedC(std::int32_t v) { m_reservedC = v; }
    std::uint32_t GetCreated() const { return m_created; }
    std::uint32_t GetModified() const { return m_modified; }
    CAudEventImp* GetImp() const { return m_imp; }

    // IAudioEventPayload.
    IAudioEventPayload* CloneEvent() const override;
    void DeleteEvent() override;
    HRESULT WriteRecord(IStream* stream) const override;
    int CopyFrom(const IAudioEventPayload& other) override;

private:
    CAudEvent() = default;

    std::int32_t m_reservedA = 0;
    std::int32_t m_reservedB = 0;
    std::int32_t m_reservedC = 1;
    CString m_name;
    CAudEventImp* m_imp = nullptr;  // owned
    std::uint32_t m_created = 0;
    std::uint32_t m_modified = 0;
    std::int32_t m_loopMarker = 0;
    std::int32_t m_loopLength = 0;
};
