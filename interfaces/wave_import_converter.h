// The import converter: checks an audio file against a project's sample
// rate and bit depth and, when it must, writes new project files in the
// right format or splits a stereo file into two mono files. It hands back
// the files to use and the source's loop ("acid") and stretch-marker
// ("strc") records. The plug-in layer implements it and registers it at
// start-up; the audio data layer's wave import calls it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/text.h"

class IAudioDocument;
struct IFileSys;

class IWaveImportConverter {
public:
    // Channel modes: 0 make mono, 1 keep the channel count, 2 split a stereo
    // source into two mono files.
    static constexpr std::int32_t kMakeMono = 0;
    static constexpr std::int32_t kKeepChannels = 1;
    static constexpr std::int32_t kSplitStereo = 2;

    struct Request {
        IAudioDocument* document = nullptr;
        IFileSys* fileSys = nullptr;
        const WCHAR* source = nullptr;
        // Where the source's RIFF header starts inside its file (0: at the
        // start). A wave inside another file is always copied.
        std::int32_t option = 0;
        std::int32_t sampleRate = 0;
        std::int32_t bitDepth = 0;
        std::int32_t channelMode = kKeepChannels;
        bool copy = false;
        // Frames since midnight of the audio's start; -1 for none.
        std::int64_t timeReference = -1;
        // At most this many source frames are converted; -1 for all.
        std::int32_t frameLimit = -1;
        // Also copy the wave appended inside the source into a file of its
        // own (paths[1]); the source itself is then copied with its
        // channels kept.
        bool secondPart = false;
    };
    struct Result {
        // The file for a mono or stereo result, or the left channel; the
        // right channel's file of a split, or the copy of the appended
        // wave. Empty when not made.
        std::u16string paths[2];
        // The source's records as read from it; empty when it has none.
        std::vector<std::uint8_t> acid;
        std::vector<std::uint8_t> strc;
        std::int32_t sourceRate = 0;
    };

    // A failure status (and no files) when the source cannot be used.
    virtual HRESULT Convert(const Request& request, Result* result) = 0;

protected:
    ~IWaveImportConverter() = default;
};

inline IWaveImportConverter*& WaveImportConverterSlot() {
    static IWaveImportConverter* converter = nullptr;
    return converter;
}
inline void SetWaveImportConverter(IWaveImportConverter* converter) {
    WaveImportConverterSlot() = converter;
}
inline IWaveImportConverter* GetWaveImportConverter() { return WaveImportConverterSlot(); }
