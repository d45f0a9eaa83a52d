// The option record of every mixdown: where the result goes, which graph
// nodes are rendered, the file format and channel layout, which automation
// kinds and mix states take part, whether the render runs faster than real
// time, and the external encoder's class identifier. Persisted as a chunk
// with one nested body per version (0: 21 integers, 1: the encoder class
// identifier); Sources, FirstTrack, FileName, ExtensibleFormat and
// RestrictUnmute are never stored. Two process-wide records keep the last
// confirmed bounce to file and bounce to tracks. User-interface thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "foundation/persist/persist_object.h"
#include "platform/com/guid.h"

class BOUNCE_SETTINGS : public CZrbPersistObject {
public:
    // Destination values.
    static constexpr std::int32_t kToFiles = 1;
    static constexpr std::int32_t kToTracks = 2;
    static constexpr std::int32_t kToClips = 3;
    // SourceKind values.
    static constexpr std::int32_t kTrackSources = 0;
    static constexpr std::int32_t kBuses = 1;
    static constexpr std::int32_t kMains = 2;
    static constexpr std::int32_t kWholeMix = 3;
    // ChannelFormat values.
    static constexpr std::int32_t kMono = 0;
    static constexpr std::int32_t kStereo = 1;
    static constexpr std::int32_t kSplit = 2;
    static constexpr std::int32_t kAsSource = 3;

    BOUNCE_SETTINGS();
    BOUNCE_SETTINGS(const BOUNCE_SETTINGS& other);
    BOUNCE_SETTINGS& operator=(const BOUNCE_SETTINGS& other);

    // Version 0: the 21 integers; version 1: the encoder class identifier.
    // The first failing exchange ends it; another version is E_INVALIDARG.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    std::int32_t Destination = 0;
    std::set<std::int32_t> Sources;
    std::int32_t FirstTrack = -1;
    std::u16string FileName;
    std::int32_t FileType = 0;
    std::int32_t SampleRate = -1;
    std::int32_t BitDepth = -1;
    std::int32_t ChannelFormat = kAsSource;
    std::int32_t SourceKind = kBuses;
    std::int32_t ExtensibleFormat = 0;
    std::int32_t ApplyTrackAutomation = 1;
    std::int32_t ApplyClipAutomation = 1;
    std::int32_t ApplyBusAutomation = 1;
    std::int32_t ApplyEffectsAutomation = 1;
    std::int32_t ApplyMixerAutomation = 1;
    std::int32_t ApplyBusEffects = 1;
    std::int32_t ApplyTrackEffects = 1;
    std::int32_t ApplyTrackMute = 1;
    std::int32_t ApplyBusMute = 1;
    std::int32_t ApplyStripArchive = 1;
    std::int32_t ApplyTrackPhase = 1;
    std::int32_t ApplyTrackGain = 1;
    std::int32_t ApplySends = 1;
    std::int32_t FastBounce = 1;
    std::int32_t RestrictUnmute = 0;
    GUID EncoderClassId{};
    std::int32_t RenderOption = 0;

private:
    void CopyFields(const BOUNCE_SETTINGS& other);
};

// The last confirmed bounce to file and bounce to tracks, made with the
// defaults on first use and kept until the process ends.
BOUNCE_SETTINGS& LastFileBounceSettings();
BOUNCE_SETTINGS& LastTrackBounceSettings();
