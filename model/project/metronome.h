// CMetronome: a project's metronome and count-in settings, with the audio
// click object that plays the audio click. The transport, the settings page
// and the count-in code read and write the members directly. Saved with the
// project as its own chunk: one version body for the MIDI click and count-in,
// one for the audio click. User-interface thread.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_object.h"
#include "platform/system/cstring.h"

class IMetronomeAudio;

class CMetronome : public CZrbPersistObject {
public:
    enum ECountInUnits : std::int32_t { kMeasures = 0, kBeats = 1 };

    // The defaults below; then the click object, when a factory is registered,
    // is made and its values copied into the audio-click group.
    CMetronome();
    ~CMetronome() override;
    CMetronome(const CMetronome&) = delete;
    CMetronome& operator=(const CMetronome&) = delete;

    // The click object, or null.
    IMetronomeAudio* GetAudio() const { return m_audio; }

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // MIDI click and count-in.
    BOOL m_clickWhilePlaying = 0;
    BOOL m_clickWhileRecording = 1;
    BOOL m_clickFlag3 = 1;
    std::int32_t m_countInLength = 0;  // 0: no count-in
    std::int32_t m_countInUnit = kMeasures;
    BOOL m_clickFlag4 = 0;
    BOOL m_clickFlag5 = 1;
    std::int32_t m_midiPort = 0;
    std::int32_t m_midiChannel = 9;
    std::int32_t m_firstBeatKey = 42;
    std::int32_t m_otherBeatKey = 42;
    std::int32_t m_firstBeatVelocity = 127;
    std::int32_t m_otherBeatVelocity = 100;
    std::int32_t m_noteDuration = 6;  // ticks

    // Audio click, kept in step with the click object.
    BOOL m_audioClickOn = 0;
    std::int32_t m_beatModes[2] = {0, 0};  // first beat, other beats
    CString m_firstBeatFile;
    CString m_otherBeatFile;
    std::int32_t m_firstBeatNote = 96;
    float m_firstBeatLevel = 101.0f;
    std::int32_t m_otherBeatNote = 92;
    float m_otherBeatLevel = 99.0f;
    std::int32_t m_clickDuration = 60;  // ticks
    std::int32_t m_selections[2] = {-1, -1};

private:
    // Makes the click object when there is none and a factory can.
    void CreateAudio();

    IMetronomeAudio* m_audio = nullptr;  // owned
};
