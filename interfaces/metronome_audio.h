// IMetronomeAudio: the project's audio click object as the metronome
// settings see it: it copies its click settings into the settings record and
// back. The engine registers the factory that makes them at start-up; the
// settings own the object they were given. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"

class CMetronome;
class ITopologyManager;

class IMetronomeAudio {
public:
    // Copies the click object's audio-click values into the record.
    virtual void SaveTo(CMetronome* metronome) = 0;
    // Takes the record's audio-click values and hands them to the click player.
    virtual void LoadFrom(CMetronome* metronome) = 0;
    virtual void Delete() = 0;

    // What the project document's metronome commands change on the player.
    // Places the click in the project's graph (made when it is missing).
    virtual HRESULT Apply(ITopologyManager* topology) = 0;
    virtual void SetFirstBeatSound(const CString& file) = 0;
    virtual void SetOtherBeatSound(const CString& file) = 0;
    // A click file that is not set or not on disk becomes the default sound;
    // both sounds are loaded again.
    virtual HRESULT CheckClickFiles() = 0;
    virtual void SetFirstBeatLevel(float level) = 0;  // 0..127
    virtual void SetOtherBeatLevel(float level) = 0;  // 0..127
    virtual void SetClickDuration(std::int32_t ticks) = 0;  // 1..959

protected:
    ~IMetronomeAudio() = default;
};

class IMetronomeAudioFactory {
public:
    // A new click object with its defaults, or null.
    virtual IMetronomeAudio* CreateMetronomeAudio() = 0;

protected:
    ~IMetronomeAudioFactory() = default;
};
