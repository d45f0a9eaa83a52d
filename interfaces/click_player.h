// IClickPlayer: the control face of the audio click player, a plug-in that
// sits in a node of the project's processing graph and plays one sound on
// the first beat of each measure and another on the other beats. The player
// also answers IMfxSoftSynth, through which it is connected to the project's
// host context and told of start, loop and stop. The operations are in the
// player's slot order. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IClickPlayer : IUnknown {
    VEXIL_INTERFACE_ID(IClickPlayer, "316CC764-F559-4070-B56C-CE315857E979");
    // key: "First" or "Other"; path: a file name in the ANSI code page.
    virtual HRESULT LoadFirstBeatSound(const char* key, const char* path, std::int32_t* result) = 0;
    virtual HRESULT LoadOtherBeatSound(const char* key, const char* path, std::int32_t* result) = 0;
    virtual HRESULT SetDuration(std::int32_t ticks) = 0;
    virtual HRESULT SetFirstBeatNote(std::int32_t note) = 0;
    virtual HRESULT SetFirstBeatLevel(std::int32_t level) = 0;
    virtual HRESULT SetOtherBeatNote(std::int32_t note) = 0;
    virtual HRESULT SetOtherBeatLevel(std::int32_t level) = 0;
    virtual HRESULT SetGain(float gain) = 0;
    virtual HRESULT Prepare(std::int32_t flag) = 0;
    virtual HRESULT SetFirstBeatOption(std::int32_t option) = 0;
    virtual HRESULT SetOtherBeatOption(std::int32_t option) = 0;
    virtual HRESULT Enable(BOOL on) = 0;

protected:
    ~IClickPlayer() = default;
};

// The player's class and the name its effect slot is given.
inline const CLSID CLSID_ClickPlayer = platform::com::guidOf("F718845E-BC87-4248-83C4-A9C99294EA63");
inline constexpr const char16_t* kClickPlayerName = u"DididaZoroze";
