// The program-wide fade settings: the curve kinds a clip's first fade-in and fade-out get from
// the fade tool, and the two kinds the crop tool's automatic crossfades give the clips they
// overlap. Kinds are 1, 2 and -2 (a clip stores any other kind as 1). The main window's
// fade-shape commands set them and store them under the application key; the track view frame
// loads them from there with its settings and with its window state, which carries them too.
// User-interface thread only.
#pragma once

#include <cstdint>

struct TrackViewFadeSettings {
    std::int32_t fadeIn = 1;
    std::int32_t fadeOut = 1;
    std::int32_t crossfadeIn = 1;
    std::int32_t crossfadeOut = 1;
};

// The one record of the program.
inline TrackViewFadeSettings& GetTrackViewFadeSettings() {
    static TrackViewFadeSettings settings;
    return settings;
}
