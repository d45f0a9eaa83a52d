// CAudMixReader: reads the audio of tracks over a list of time ranges into
// layers, page-locked blocks in which each clip lies at its place and clips
// that overlap go to separate layers; each layer carries a volume and pan
// word. A consumer sums the layers, into 16-bit PCM with saturation or
// into floats through the fader and pan laws. CAudioStereoMixSource is the
// data source that mixes a set of tracks into one stereo stream at full
// level and centre pan, for offline processing.
//
// The thread that calls Read fills the layers; the lock makes the stream
// record a consumer reads on another thread change as one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/data/samples/locked_mem_buf.h"
#include "audio/plugins/offline/offline_graph.h"
#include "platform/com/hresult.h"

class CAudTrack;

// Frames [start, end) read once and repeated `repeat` - 1 more times after.
struct MixRange {
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t repeat = 1;
};

class CAudMixReader {
public:
    // The size of the layer-parameter table.
    static constexpr std::int32_t kMaxLayers = 64;

    CAudMixReader(std::int32_t channels, std::int32_t maxLayers, std::int32_t streamCount,
                  std::int32_t layerBytes);
    CAudMixReader(const CAudMixReader&) = delete;
    CAudMixReader& operator=(const CAudMixReader&) = delete;

    // Frees what it holds and sets up the geometry: E_INVALIDARG for a
    // channel count other than 1 or 2 or more layers than the parameter
    // table holds, E_OUTOFMEMORY when the layers cannot be had.
    HRESULT Init(std::int32_t channels, std::int32_t maxLayers, std::int32_t streamCount,
                 std::int32_t layerBytes);
    // The status of the construction's Init.
    HRESULT InitStatus() const { return m_initStatus; }

    // Replaces stream `stream`'s layers with the clips of the tracks (or of
    // the one track) over the ranges: samples as 32-bit words with the
    // value in the upper 24 bits when `wide`, else 16-bit. E_INVALIDARG
    // for a bad stream or more frames than a layer holds.
    HRESULT Read(std::int32_t stream, const std::vector<CAudTrack*>* tracks, CAudTrack* track,
                 const MixRange* ranges, std::int32_t rangeCount, bool wide, bool streaming);

    // The last read's layers summed into 16-bit samples with saturation.
    HRESULT MixToInt16(std::int16_t* destination, std::int32_t stream);
    // The last wide read's layers summed into floats through each layer's
    // fader gain and, for stereo, the pan law at the layer's pan.
    HRESULT MixToFloat(float* destination, std::int32_t stream, std::int32_t panLaw);

    std::int32_t GetLayerCount(std::int32_t stream);
    std::int32_t GetFrameCount(std::int32_t stream);
    std::int32_t GetLayerBytes() const { return m_layerBytes; }
    std::int32_t GetChannels() const { return m_channels; }
    // Volume (0..127) in the high half, pan (0..127, 64 centre) in the low.
    std::uint32_t GetLayerParams(std::int32_t layer) const { return m_layerParams[layer]; }
    void SetLayerParams(std::int32_t layer, std::uint32_t word) { m_layerParams[layer] = word; }

private:
    struct StreamRecord {
        std::int32_t frames = 0;
        std::int32_t stride = 0;
        BYTE* lastLayer = nullptr;
        std::int32_t layers = 0;
    };
    BYTE* Layer(std::int32_t stream, std::int32_t layer) const;
    // The hit's frames into `out` at the reader's width and channel count.
    HRESULT ReadHit(const CAudEvent* event, std::int32_t from, std::int32_t to, bool wide,
                    BYTE* out);

    HRESULT m_initStatus = S_OK;
    std::vector<StreamRecord> m_records;
    std::int32_t m_streamCount = 0;
    std::int32_t m_lastLayerCount = -1;
    std::unique_ptr<CLockedMemBuf> m_storage;
    BYTE* m_scratch = nullptr;
    std::int32_t m_channels = 0;
    std::int32_t m_maxLayers = 0;
    std::int32_t m_layerBytes = 0;
    std::uint32_t m_layerParams[kMaxLayers] = {};
    std::recursive_mutex m_lock;
};

class CAudioStereoMixSource final : public CAudDataSource {
public:
    // Tracks by id; the mix covers [start, end) read in chunks of
    // blockBytes / 8 frames.
    CAudioStereoMixSource(const std::map<std::int32_t, CAudTrack*>& tracks, std::int32_t start,
                          std::int32_t end, std::int32_t blockBytes = kOfflineBufferBytes);

    int Read(std::int32_t start, std::int32_t end, float* destination) override;
    std::int32_t GetChannelCount() override { return 2; }
    void SetPanLaw(std::int32_t law) { m_panLaw = law; }

private:
    std::vector<CAudTrack*> m_tracks;
    CAudMixReader m_reader;
    std::int32_t m_panLaw = 0;
    std::int32_t m_blockBytes;
};
