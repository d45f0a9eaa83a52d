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

    // True when other's first block continues this event's first block in
    // the same file: it starts where this one ends.
    bool CanJoin(const CAudEvent& other) const;
    // Takes other's first block onto this event's first block (other's
    // becomes empty); 1, or 0 when they cannot be joined or this block's
    // file has no file object.
    int JoinFollowing(CAudEvent& other);

    // Loop and slice settings (IAudioEventPayload); they live in the data.
    void SetLoopClip(bool on) override;
    void SetLooping(bool on) override;
    void SetFollowPitch(bool on) override;
    void SetBeats(std::uint32_t beats) override;
    void SetRootNote(std::uint32_t note) override;
    void SetNativeTempo(double bpm) override;
    void SetGrooveTimeScale(double scale) override;
    void SetClipPitchRatio(double ratio) override;
    float GetGain() const override;
    void SetGain(float gain) override;
    float GetPan() const override;
    void SetPan(float pan) override;
    double GetPitchRatio() const override;
    void SetPitchRatio(double ratio) override;
    std::int64_t GetPosition() const override;
    void SetPosition(std::int64_t position) override;
    bool IsInLoopForm() const override { return IsGrooveClip(); }
    void EnterLoopForm() override { SetGrooveClip(true); }
    void LeaveLoopForm() override { SetGrooveClip(false); }
    int ExtendRange(std::int32_t frames) override;
    bool ContinuesFrom(const IAudioEventPayload& previous) const override;
    int JoinFollowing(IAudioEventPayload& next) override;
    // Transients come from the detector, which reads the audio from files;
    // until then a clip reports none.
    std::int32_t GetTransientCount() const override { return 0; }
    void GetTransient(std::int32_t, std::int32_t* samplePosition, float* strength) const override {
        *samplePosition = 0;
        *strength = 0.0f;
    }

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
