/*
 * Lays the clips of several tracks into layers of one locked buffer and sums those layers into a
 * single signal. Read fills a stream's layers, giving overlapping clips separate ones, and records
 * how many frames and layers it used; the mix methods then work from that record, so they must
 * follow a Read on the same stream, MixToInt16 a narrow one and MixToFloat a wide one. The lock
 * covers the records but not the samples. The stereo mix source at the end drives a one-stream
 * reader chunk by chunk to present the tracks as one source.
 */
#include "audio/plugins/offline/mix_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_track.h"
#include "audio/data/laws/gain_law.h"
#include "audio/data/laws/pan_law.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/graph/audio_error_report.h"
#include "model/streams/clip.h"

using platform::com::ComPtr;

namespace {

// Full level at centre: what every layer of a wide read gets.
constexpr std::uint32_t kFullLevelCentre = (127u << 16) | 64u;

// The part of one clip that sounds in a range. The entry is borrowed from the track's list and
// still gives the clip's unclipped start, which Read needs to find the position inside the clip.
struct Hit {
    const CAudEventInTrack* entry;
    std::int32_t start;  // clipped to the range, in track time
    std::int32_t end;
    bool silent;
};

}  // namespace

// A constructor cannot return a status, so Init's result is kept for the caller to test before
// reading.
CAudMixReader::CAudMixReader(std::int32_t channels, std::int32_t maxLayers,
                             std::int32_t streamCount, std::int32_t layerBytes) {
    m_initStatus = Init(channels, maxLayers, streamCount, layerBytes);
}

HRESULT CAudMixReader::Init(std::int32_t channels, std::int32_t maxLayers,
                            std::int32_t streamCount, std::int32_t layerBytes) {
    std::lock_guard hold(m_lock);
    m_storage.reset();
    m_scratch = nullptr;
    m_records.clear();
    if ((channels != 1 && channels != 2) || maxLayers < 1 || maxLayers > kMaxLayers ||
        streamCount < 1 || layerBytes < 0)
        return ReportAudioError(E_INVALIDARG);
    m_channels = channels;
    m_maxLayers = maxLayers;
    m_streamCount = streamCount;
    const std::int32_t page = static_cast<std::int32_t>(GetSystemPageSize());
    // Rounded up to whole pages: with 4096-byte pages, 5000 becomes 8192. With 0 no storage is
    // made, and Read then refuses any request that is not empty.
    m_layerBytes = layerBytes > 0 ? (layerBytes + page - 1) / page * page : 0;
    try {
        m_records.assign(static_cast<std::size_t>(streamCount), StreamRecord{});
        if (m_layerBytes > 0) {
            m_storage = std::make_unique<CLockedMemBuf>();
            // The two extra layers are the scratch area, two because a stereo clip takes twice the
            // bytes of the mono layer it is folded into. With 1 stream of 32 layers, the scratch
            // begins at layer index 32 of 34.
            const std::size_t layers = static_cast<std::size_t>(streamCount) * maxLayers + 2;
            if (!m_storage->Alloc(layers * static_cast<std::size_t>(m_layerBytes))) {
                m_storage.reset();
                return ReportAudioError(E_OUTOFMEMORY);
            }
            m_scratch = Layer(streamCount, 0);
        }
    } catch (const std::bad_alloc&) {
        m_storage.reset();
        return ReportAudioError(E_OUTOFMEMORY);
    }
    m_lastLayerCount = -1;
    for (StreamRecord& r : m_records)
        r.stride = m_layerBytes;
    std::fill(std::begin(m_layerParams), std::end(m_layerParams), 0u);
    return S_OK;
}

// The layers of a stream lie side by side, and stream m_streamCount is the scratch area. Needs
// storage to exist and checks no range.
BYTE* CAudMixReader::Layer(std::int32_t stream, std::int32_t layer) const {
    auto* base = static_cast<BYTE*>(m_storage->Data());
    const std::size_t index = static_cast<std::size_t>(stream) * m_maxLayers + layer;
    return base + index * static_cast<std::size_t>(m_layerBytes);
}

// Reads frames [from, to), counted from the clip's own start, and leaves them in the reader's
// channel count at `out`. The scratch area is shared by the whole reader, so folding reads on two
// streams must not overlap in time.
HRESULT CAudMixReader::ReadHit(const CAudEvent* event, std::int32_t from, std::int32_t to,
                               bool wide, BYTE* out) {
    const std::int32_t frames = to - from;
    const std::int32_t eventChannels = event->GetChannelCount();
    const std::int32_t bits = wide ? 32 : 16;
    // A stereo clip into a mono reader is read aside and averaged in.
    const bool fold = eventChannels == 2 && m_channels == 1;
    BYTE* target = fold ? m_scratch : out;
    if (fold && static_cast<std::int64_t>(frames) * 2 * (bits / 8) > 2LL * m_layerBytes)
        return E_INVALIDARG;
    if (wide) {
        if (!event->ReadInt32Samples(from, to, reinterpret_cast<std::int32_t*>(target)))
            return E_FAIL;
    } else {
        auto* dst = reinterpret_cast<std::int16_t*>(target);
        // One 16-bit read takes a limited number of frames, so longer clips go in pieces. The
        // target advances by the clip's channels, not the reader's, as the conversion comes
        // afterwards.
        for (std::int32_t at = from; at < to;) {
            const std::int32_t n = std::min(to - at, CAudEvent::kMaxInt16ConvertFrames);
            if (!event->ReadInt16Samples(at, at + n, dst))
                return E_FAIL;
            dst += static_cast<std::size_t>(n) * eventChannels;
            at += n;
        }
    }
    // A mono clip in a stereo reader fills the first half of its span and is then spread over the
    // whole span in place. Equal channel counts need no further step.
    if (fold)
        MixStereoToMonoInt(bits, m_scratch, out, frames);
    else if (eventChannels == 1 && m_channels == 2)
        DuplicateMonoToStereoInt(bits, out, out, frames);
    return S_OK;
}

// A given `track` takes precedence over `tracks`. The ranges are laid end to end in each layer.
// Clips that find no free layer are left out and the result is still S_OK; a failed clip read
// returns before the stream's record is changed.
HRESULT CAudMixReader::Read(std::int32_t stream, const std::vector<CAudTrack*>* tracks,
                            CAudTrack* track, const MixRange* ranges, std::int32_t rangeCount,
                            bool wide, bool) {
    if (stream < 0 || stream >= m_streamCount || (rangeCount > 0 && !ranges))
        return ReportAudioError(E_INVALIDARG);
    const std::int32_t b = (wide ? 4 : 2) * m_channels;
    std::int64_t totalFrames = 0;
    // A repeat below 1 counts as 1. Ranges 0 to 100 twice and 200 to 250 once make 250 frames, or
    // 2000 bytes in wide stereo.
    for (std::int32_t i = 0; i < rangeCount; ++i)
        totalFrames += static_cast<std::int64_t>(ranges[i].end - ranges[i].start) *
                       std::max(ranges[i].repeat, 1);
    const std::int64_t totalBytes = totalFrames * b;
    // An empty request leaves the record of the previous Read in place.
    if (totalBytes == 0)
        return S_OK;
    if (totalBytes < 0 || totalBytes > m_layerBytes || !m_storage)
        return ReportAudioError(E_INVALIDARG);
    const auto bytesT = static_cast<std::size_t>(totalBytes);

    std::vector<CAudTrack*> list;
    if (track)
        list.push_back(track);
    else if (tracks)
        list = *tracks;

    std::int32_t layer = 0;
    for (CAudTrack* t : list) {
        if (!t || t->IsArchived() || t->GetEventCount() == 0)
            continue;
        CAudEventList* events = t->GetEventList();
        const std::int32_t offset = t->GetTimeOffset();
        std::size_t p = 0;
        for (std::int32_t r = 0; r < rangeCount && layer < m_maxLayers; ++r) {
            // Moves the range into the track's own time: 1000 to 2000 with an offset of 200
            // becomes 800 to 1800.
            const std::int32_t rs = ranges[r].start - offset;
            const std::int32_t re = ranges[r].end - offset;
            const std::int32_t repeat = std::max(ranges[r].repeat, 1);
            const std::size_t rangeBytes = static_cast<std::size_t>(re - rs) * b;
            // The clips that sound in the range, in list order.
            std::vector<Hit> hits;
            for (std::int32_t i = 0; i < events->GetCount(); ++i) {
                const CAudEventInTrack& entry = events->GetEntry(i);
                if (!entry.event)
                    continue;
                std::int32_t s = entry.GetStart();
                std::int32_t e = entry.GetEnd();
                if (std::int32_t cs = 0, ce = 0; entry.GetClippedRange(&cs, &ce)) {
                    s = cs;
                    e = ce;
                }
                // Ranges are half-open, so a clip that ends exactly where the range starts is not
                // in it.
                if (s >= re || e <= rs)
                    continue;
                bool silent = t->IsMuted();
                ComPtr<IClip> clip;
                if (entry.GetAttachment(clip.GetAddressOf()) == S_OK && clip &&
                    clip->TestFlags(CClip::kSkipInPlayback) != 0)
                    silent = true;
                hits.push_back({&entry, std::max(s, rs), std::min(e, re), silent});
            }
            // Silent clips go before layers are assigned, so they take up no layer and do not
            // separate two sounding clips that could share one.
            std::erase_if(hits, [](const Hit& h) { return h.silent; });
            bool newLayer = true;
            for (std::size_t j = 0; j < hits.size() && layer < m_maxLayers; ++j) {
                const Hit& h = hits[j];
                BYTE* out = Layer(stream, layer);
                if (wide)
                    m_layerParams[layer] = kFullLevelCentre;
                const std::size_t destStart = static_cast<std::size_t>(h.start - rs) * b + p;
                const std::size_t destEnd = static_cast<std::size_t>(h.end - rs) * b + p;
                // Cleared over the whole request, since gaps around clips and the spans of other
                // ranges must be silent. A clip that joins an existing layer must not clear it, or
                // the earlier clip would be lost.
                if (newLayer)
                    std::memset(out, 0, bytesT);
                // Measured from the unclipped start: a clip starting at 100 in a range starting at
                // 150 is read from its frame 50.
                const std::int32_t eventStart = h.entry->GetStart();
                const HRESULT hr = ReadHit(h.entry->event, h.start - eventStart,
                                           h.end - eventStart, wide, out + destStart);
                if (FAILED(hr))
                    return ReportAudioError(hr);
                // A looped range: its data again after each pass of the range.
                for (std::int32_t k = 1; k < repeat; ++k)
                    std::memcpy(out + destStart + k * rangeBytes, out + destStart,
                                destEnd - destStart);
                // The next clip shares this layer if it starts at or after this one's end. Clips
                // at 0-100, 50-150 and 150-200 take two layers: the first alone, the other two
                // together.
                const bool follows = j + 1 < hits.size() && hits[j + 1].start >= h.end;
                if (follows) {
                    newLayer = false;
                } else {
                    ++layer;
                    newLayer = true;
                }
            }
            p += rangeBytes * static_cast<std::size_t>(repeat);
        }
    }

    // The record is published only once all samples are in place. The lock is not held during the
    // clip reads above.
    std::lock_guard hold(m_lock);
    StreamRecord& rec = m_records[static_cast<std::size_t>(stream)];
    rec.frames = static_cast<std::int32_t>(totalFrames);
    rec.layers = layer;
    rec.lastLayer = layer > 0 ? Layer(stream, layer - 1) : nullptr;
    m_lastLayerCount = layer;
    return S_OK;
}

HRESULT CAudMixReader::MixToInt16(std::int16_t* destination, std::int32_t stream) {
    if (stream < 0 || stream >= m_streamCount || !destination)
        return ReportAudioError(E_INVALIDARG);
    StreamRecord rec;
    {
        std::lock_guard hold(m_lock);
        rec = m_records[static_cast<std::size_t>(stream)];
    }
    // With nothing read the destination is left untouched, whereas MixToFloat fills its
    // destination with zeros.
    if (rec.frames <= 0 || rec.layers <= 0)
        return S_OK;
    const std::size_t count = static_cast<std::size_t>(rec.frames) * m_channels;
    std::memcpy(destination, rec.lastLayer, count * sizeof(std::int16_t));
    // Starts from the last layer and adds the others, clamping after each one rather than once at
    // the end: 30000 plus 10000 is held at 32767, and adding -20000 then gives 12767.
    for (std::int32_t l = 0; l + 1 < rec.layers; ++l) {
        const auto* layer = reinterpret_cast<const std::int16_t*>(Layer(stream, l));
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t sum = destination[i] + layer[i];
            destination[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
        }
    }
    return S_OK;
}

HRESULT CAudMixReader::MixToFloat(float* destination, std::int32_t stream, std::int32_t panLaw) {
    if (stream < 0 || stream >= m_streamCount || !destination)
        return ReportAudioError(E_INVALIDARG);
    StreamRecord rec;
    {
        std::lock_guard hold(m_lock);
        rec = m_records[static_cast<std::size_t>(stream)];
    }
    const std::size_t frames = static_cast<std::size_t>(std::max(rec.frames, 0));
    std::fill(destination, destination + frames * m_channels, 0.0f);
    constexpr float kScale = 1.0f / 8388608.0f;
    for (std::int32_t l = rec.layers - 1; l >= 0; --l) {
        // The upper half is a fader position out of 127, the lower a pan position out of 128; the
        // word a wide Read sets gives 1.0 and 0.5. These words are kept per layer, not per stream.
        const std::uint32_t word = m_layerParams[l];
        const float gain =
            static_cast<float>(FaderPositionToGain(static_cast<float>(word >> 16) / 127.0f));
        const auto* layer = reinterpret_cast<const std::int32_t*>(Layer(stream, l));
        if (m_channels == 2) {
            float left = 0.0f;
            float right = 0.0f;
            PanToStereoGainsByLaw(static_cast<float>(word & 0xFFFF) / 128.0f, &left, &right,
                                  panLaw);
            left *= gain * kScale;
            right *= gain * kScale;
            // Dropping the low 8 bits leaves a 24-bit value that kScale brings to the range -1 to
            // 1: 0x40000000 becomes 4194304 and then 0.5 before the gains. The sum is not clamped.
            for (std::size_t f = 0; f < frames; ++f) {
                destination[2 * f] += static_cast<float>(layer[2 * f] >> 8) * left;
                destination[2 * f + 1] += static_cast<float>(layer[2 * f + 1] >> 8) * right;
            }
        } else {
            for (std::size_t f = 0; f < frames; ++f)
                destination[f] += static_cast<float>(layer[f] >> 8) * gain * kScale;
        }
    }
    return S_OK;
}

std::int32_t CAudMixReader::GetLayerCount(std::int32_t stream) {
    std::lock_guard hold(m_lock);
    return stream >= 0 && stream < m_streamCount ? m_records[std::size_t(stream)].layers : 0;
}

std::int32_t CAudMixReader::GetFrameCount(std::int32_t stream) {
    std::lock_guard hold(m_lock);
    return stream >= 0 && stream < m_streamCount ? m_records[std::size_t(stream)].frames : 0;
}

// One stereo stream of up to 32 layers. The track pointers are borrowed and must outlive this
// source.
CAudioStereoMixSource::CAudioStereoMixSource(const std::map<std::int32_t, CAudTrack*>& tracks,
                                             std::int32_t start, std::int32_t end,
                                             std::int32_t blockBytes)
    : m_reader(2, 32, 1, blockBytes), m_blockBytes(blockBytes) {
    for (const auto& [id, track] : tracks)
        m_tracks.push_back(track);
    startFrame = start;
    endFrame = end;
    length = end - start;
}

// Returns 1 on success, also for an empty range, and 0 on failure, when chunks before the failing
// one are already written. The positions go to the reader unchanged, so they are in project time
// and not relative to startFrame.
int CAudioStereoMixSource::Read(std::int32_t start, std::int32_t end, float* destination) {
    if (start >= end)
        return 1;
    if (FAILED(m_reader.InitStatus()))
        return 0;
    // A wide stereo frame takes 8 bytes, so a chunk just fits one layer: 65536 bytes hold 8192
    // frames. Each chunk is mixed before the next is read, because the next Read reuses the same
    // layers.
    const std::int32_t chunk = m_blockBytes / 8;
    for (std::int32_t at = start; at < end;) {
        const std::int32_t n = std::min(chunk, end - at);
        const MixRange range{at, at + n, 1};
        if (FAILED(m_reader.Read(0, &m_tracks, nullptr, &range, 1, true, false)) ||
            FAILED(m_reader.MixToFloat(destination, 0, m_panLaw)))
            return 0;
        destination += static_cast<std::size_t>(n) * 2;
        at += n;
    }
    return 1;
}
