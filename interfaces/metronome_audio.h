// IMetronomeAudio: the project's audio click object as the metronome
// settings see it: it copies its click settings into the settings record and
// back. The engine registers the factory that makes them at start-up; the
// settings own the object they were given. User-interface thread.
#pragma once

class CMetronome;

class IMetronomeAudio {
public:
    // Copies the click object's audio-click values into the record.
    virtual void SaveTo(CMetronome* metronome) = 0;
    // Takes the record's audio-click values and hands them to the click player.
    virtual void LoadFrom(CMetronome* metronome) = 0;
    virtual void Delete() = 0;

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
