/*
 * Renders one audio track block by block into media samples: clips get gain, fades and envelopes,
 * and live input is mixed in or metered. FillMediaSample is the entry; for clips it goes through
 * FillClips, RenderClips and ReadClipSegment, and the stored audio comes back through the callback
 * SegmentBlock to the mix kernels. Clips are mixed in float, and 16-bit output is converted at the
 * end. The streams share per-thread scratch buffers, which SetScratchSize must allocate before
 * 16-bit output, packed 24-bit sources, groove clips or monitored input can use them. The position
 * moves on as blocks are rendered.
 */
#include "audio/graph/track_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_track.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/samples/locked_mem_buf.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/dsp/mix_kernels.h"
#include "audio/graph/dsp/resample.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/vu_meter_server.h"
#include "audio/engine/sample_buffers.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/clip_automation.h"
#include "interfaces/engine_transport.h"
#include "interfaces/stream_read_request.h"
#include "interfaces/track_input.h"
#include "model/streams/clip.h"
#include "platform/media/media_sample.h"

namespace {

// Sample rate used where the source has none to give; SampleRate also falls back to it when the
// source reports 0.
constexpr std::uint32_t kDefaultRate = 44100;
constexpr std::int32_t kScratchSlots = 33;
constexpr double kSqrt2 = 1.4142135623730951;

// Per-thread scratch shared by every track stream: gathered input (8 bytes a
// frame), the resampled copy and the mix scratch (16 bytes a frame each).
struct ScratchSlot {
    CLockedMemBuf gather;
    CLockedMemBuf resampled;
    CLockedMemBuf mix;
};

// Indexed by t_slot. The buffers carry no lock, so two threads that render at the same time need
// different slots.
ScratchSlot g_scratch[kScratchSlots];
// Frames per block the scratch was sized for. It is 0 while SetScratchSize is at work and stays 0
// if an allocation fails.
std::atomic<std::int32_t> g_scratchBlock{0};
// How many slots, counted from 0, SetScratchSize allocates. A thread with a higher slot number
// finds null buffers and gets no scratch.
std::atomic<std::int32_t> g_slotsInUse{2};
// A plain pointer with no reference taken, so the object has to stay alive until
// SetInputDeviceBuffers replaces it.
std::atomic<IInputDeviceBuffers*> g_inputBuffers{nullptr};
// A thread that does not call SetThreadSlot works in slot 0 and shares it with any other thread
// that left it at the default.
thread_local std::int32_t t_slot = 0;

// Hands out the calling thread's slot only when all three buffers exist, so callers test one
// pointer instead of three. The range check is needed here because SetThreadSlot stores its
// argument unchecked.
ScratchSlot* ThreadScratch() {
    const std::int32_t slot = t_slot;
    if (slot < 0 || slot >= kScratchSlots)
        return nullptr;
    ScratchSlot& s = g_scratch[slot];
    if (s.gather.Data() == nullptr || s.resampled.Data() == nullptr || s.mix.Data() == nullptr)
        return nullptr;
    return &s;
}

// Fills a kernel block with start gains only; MixRamped adds the steps and curves afterwards. A
// negative frame count becomes 0, because the cast to unsigned would otherwise turn -1 into
// 4294967295 frames.
MixBlock MakeBlock(float* dst, const void* src, std::int32_t frames, std::int32_t bytes,
                   std::int32_t srcChannels, std::int32_t dstChannels, double gain0,
                   double gain1) {
    MixBlock block{};
    block.dst = dst;
    block.src = src;
    block.frames = static_cast<std::uint32_t>(std::max(frames, 0));
    block.gain0 = gain0;
    block.gain1 = gain1;
    block.bytesPerSample = static_cast<std::uint32_t>(bytes);
    block.srcChannels = static_cast<std::uint32_t>(srcChannels);
    block.dstChannels = static_cast<std::uint32_t>(dstChannels);
    // Marks blocks that need no multiplication. Only the start gains are looked at, so a caller
    // that sets a ramp afterwards has to clear the mark again.
    block.unity = gain0 == 1.0 && gain1 == 1.0 ? 1 : 0;
    return block;
}

// Accepts a null buffer and counts of zero or less, so callers can pass a computed head or tail
// length without testing it first.
void ZeroFrames(float* dst, std::int64_t frames, std::int32_t channels) {
    if (dst != nullptr && frames > 0)
        std::memset(dst, 0, static_cast<std::size_t>(frames * channels) * sizeof(float));
}

// The buffer of a sample; a sample still waiting for its silence gets it
// now (`floats` values), so that later writes may add to it.
float* SampleFloats(IMediaSample* sample, std::int64_t floats) {
    float* pointer = nullptr;
    std::uint32_t count = 1;
    BOOL pending = FALSE;
    // Anything but a single buffer with a known pointer falls back to the sample's own GetPointer,
    // where no pending silence is taken into account.
    if (FAILED(GetChainPointers(sample, &pointer, &count, &pending)) || count != 1 ||
        pointer == nullptr) {
        BYTE* raw = nullptr;
        if (FAILED(sample->GetPointer(&raw)))
            return nullptr;
        return reinterpret_cast<float*>(raw);
    }
    // The caller's length decides how much is cleared, so it must cover every value the block may
    // later add to. With a length of 0 the silence is not written.
    if (pending && floats > 0)
        std::memset(pointer, 0, static_cast<std::size_t>(floats) * sizeof(float));
    return pointer;
}

// A quadratic gain ramp: out = x * gain; gain += first; first += second.
struct GainRamp {
    // The value for the next frame, not an average over the block; the two differences are per
    // frame, not per second.
    double gain = 1.0;
    double first = 0.0;
    double second = 0.0;
};

// Gain of a fade-in at t, the fraction of the fade already passed, with its per-frame differences
// for a step of s = 1/L. At t = 0.5 shape -2 gives 0.25g, shape 2 gives 0.75g and any other shape
// the straight line's 0.5g. L must not be 0; SegmentBlock calls this only for a positive length.
GainRamp FadeInRamp(std::int32_t shape, double g, double L, double t) {
    const double s = 1.0 / L;
    GainRamp r;
    if (shape == -2) {
        // The first difference is g((t+s)² - t²) = g·s(2t+s), and the second is the constant
        // 2g/L². With g = 1, L = 4 and t = 0 that is 0, 0.0625 and 0.125, so the gains run 0,
        // 0.0625, 0.25, 0.5625 and reach 1 after four frames, exactly as t² does.
        r.gain = g * t * t;
        r.first = g * s * (2.0 * t + s);
        r.second = 2.0 * g / (L * L);
    } else if (shape == 2) {
        // The same parabola turned over with its peak at t = 1: g - g(t-1)². It rises quickly and
        // flattens out as it reaches g, so the differences are those of u² with the factor -g.
        const double u = t - 1.0;
        const double h = -g;
        r.gain = h * u * u + g;
        r.first = h * s * (2.0 * u + s);
        r.second = 2.0 * h / (L * L);
    } else {
        r.gain = g * t;
        r.first = g * s;
        r.second = 0.0;
    }
    return r;
}

// Gain of a fade-out at t, the fraction already passed, falling from g at t = 0 to 0 at t = 1. At
// t = 0.5 shape -2 still holds 0.75g, shape 2 is down to 0.25g and any other shape gives 0.5g. The
// differences are derived as in FadeInRamp, and L must again be positive.
GainRamp FadeOutRamp(std::int32_t shape, double g, double L, double t) {
    const double s = 1.0 / L;
    GainRamp r;
    if (shape == -2) {
        const double h = -g;
        r.gain = h * t * t + g;
        r.first = h * s * (2.0 * t + s);
        r.second = 2.0 * h / (L * L);
    } else if (shape == 2) {
        const double u = t - 1.0;
        r.gain = g * u * u;
        r.first = g * s * (2.0 * u + s);
        r.second = 2.0 * g / (L * L);
    } else {
        r.gain = (1.0 - t) * g;
        r.first = -g * s;
        r.second = 0.0;
    }
    return r;
}

// What a clip segment's block reader hands each piece of stored data.
struct SegmentContext {
    IClip* clip = nullptr;
    // Set for the second and later segments of a block, so that overlapping clips sum instead of
    // replacing each other.
    bool add = false;
    // The track gain, negative when the phase is turned. SegmentBlock folds the scaling of integer
    // data into it.
    double gain = 1.0;
    std::int32_t fileBits = 16;
    std::int32_t fileBytes = 2;
    std::int32_t eventChannels = 1;
    std::int32_t streamChannels = 2;
    bool integerWords = false;  // 32-bit integer PCM (else 32-bit data is float)
    float* scratch = nullptr;   // floats for packed 24-bit and 32-bit integer sources
    // Counted in frames of eventChannels, not of the stream's channels, because the scratch holds
    // source data before the channels are mapped.
    std::int32_t scratchFrames = 0;
    bool fades = false;
    // Fade limits are frames from the clip's start, the same scale SegmentBlock uses for its
    // positions.
    std::int32_t fadeInEnd = 0;
    // The default lies beyond any position, so a clip without fades does not reach a fade-out.
    std::int32_t fadeOutStart = 0x7FFFFFFF;
    std::int32_t fadeInLength = 0;
    std::int32_t fadeOutLength = 0;
    std::int32_t fadeInShape = 0;
    std::int32_t fadeOutShape = 0;
    // The clip's envelope player (volume 0, pan 1, mute 2), or null.
    IAudParamCollection* player = nullptr;
    float* envelopeScratch = nullptr;  // faded blocks on their way to the envelope
    // Capacity in frames of the wider of the source and stream channel counts, since a faded block
    // is kept at that width.
    std::int32_t envelopeFrames = 0;
};

// Mixes `frames` source frames with a ramp, in pieces the 24-bit scratch can
// take.
void MixRamped(const SegmentContext& c, float* dst, const unsigned char* src,
               std::int32_t frames, std::int32_t bytes, std::int32_t srcChannels,
               const GainRamp& ramp, bool words, const GainRamp* right = nullptr,
               std::int32_t dstChannels = 0) {
    // With no ramp of its own, the second gain follows the first.
    const GainRamp& other = right != nullptr ? *right : ramp;
    const std::int32_t outChannels = dstChannels > 0 ? dstChannels : c.streamChannels;
    const bool add = dstChannels > 0 ? false : c.add;
    double gain = ramp.gain;
    double first = ramp.first;
    double gainR = other.gain;
    double firstR = other.first;
    std::int32_t done = 0;
    // 32-bit integer words are turned into floats of full scale 1.0 in the
    // scratch first: the kernels read 4-byte samples as floats.
    const std::int32_t part =
        bytes == 3 || words ? std::max(c.scratchFrames, 1) : std::max(frames, 1);
    // Packed 24-bit and integer-word data go through in pieces of scratchFrames; other data is
    // mixed in one pass. With room for 1024 frames, a run of 2500 is mixed as 1024, 1024 and 452.
    while (done < frames) {
        const std::int32_t n = std::min(part, frames - done);
        // Offsets are worked out in 64 bits, so that frames times bytes times channels cannot
        // overflow an int.
        const unsigned char* from = src + std::int64_t{done} * bytes * srcChannels;
        if (words) {
            const std::int64_t count = std::int64_t{n} * srcChannels;
            for (std::int64_t i = 0; i < count; ++i) {
                std::int32_t v = 0;
                // Copied byte by byte because the source pointer has no promised alignment. The
                // word 1073741824, half of full scale, becomes 0.5.
                std::memcpy(&v, from + i * 4, 4);
                c.scratch[i] = static_cast<float>(v * (1.0 / 2147483648.0));
            }
            from = reinterpret_cast<const unsigned char*>(c.scratch);
        }
        MixBlock block = MakeBlock(dst + std::int64_t{done} * outChannels, from, n, bytes,
                                   srcChannels, outChannels, gain, gainR);
        block.step0 = first;
        block.step1 = firstR;
        block.curve0 = ramp.second;
        block.curve1 = other.second;
        // MakeBlock saw only the start gains. A fade-out from exactly 1.0 would count as unity and
        // be copied without its ramp if the mark stayed.
        if (first != 0.0 || ramp.second != 0.0 || firstR != 0.0 || other.second != 0.0)
            block.unity = 0;
        MixSamplesIntoFloat(block, add ? 1 : 0, c.scratch);
        // Carry the ramps on exactly, whatever the kernel wrote back. With
        // zero steps only the sign of a zero can still change, and that
        // settles within two frames: constant gains stop there (the full
        // walk cost as much as mixing the block).
        const bool constant =
            first == 0.0 && ramp.second == 0.0 && firstR == 0.0 && other.second == 0.0;
        const std::int32_t carried = constant ? std::min(n, 2) : n;
        // The gain moves before its step does, the same order as the ramp's definition, so the
        // next piece starts exactly where a single pass would have been. Swapping the lines would
        // shift every curved ramp by one second difference per frame.
        for (std::int32_t i = 0; i < carried; ++i) {
            gain += first;
            first += ramp.second;
            gainR += firstR;
            firstR += other.second;
        }
        done += n;
    }
}

// Mixes a block through the clip's envelope player with the data gain g:
// while a parameter moves within the block, piece by piece up to each of the
// envelope's nodes with the player's gains and their first and second
// differences; else at the player's constant gains. The player's time
// follows the frames mixed.
void MixEnveloped(const SegmentContext& c, float* dst, const unsigned char* src,
                  std::int32_t frames, std::int32_t bytes, std::int32_t srcChannels, double g,
                  bool words) {
    IAudParamCollection* player = c.player;
    const BOOL stereo = srcChannels == 2 ? TRUE : FALSE;
    const std::int64_t frameBytes = std::int64_t{bytes} * srcChannels;
    // If all three parameters are constant, neither steps nor nodes are asked for and the block is
    // mixed at one pair of gains.
    const bool active = !player->IsConstant(0) || !player->IsConstant(1) || !player->IsConstant(2);
    double ls = 0.0, rs = 0.0, ls2 = 0.0, rs2 = 0.0;
    const std::int32_t now = player->GetTime();
    const std::int32_t next = player->GetNextChangePoint();
    const bool ramping =
        active && player->GetStereoGainSteps(0, 1, 2, stereo, &ls, &rs, &ls2, &rs2,
                                             static_cast<std::uint32_t>(frames)) == S_OK;
    // A node strictly inside the block forces the split path even when the gains do not move at
    // its start, because they may begin to move at the node.
    const bool nodeInside = active && next > now && next - now < frames;
    if (!ramping && !nodeInside) {
        double left = 1.0;
        double right = 1.0;
        // A player that cannot give gains leaves the clip at its own level instead of silencing
        // it.
        if (FAILED(player->GetStereoGains(0, 1, 2, stereo, &left, &right)))
            left = right = 1.0;
        GainRamp l;
        l.gain = g * left;
        GainRamp r;
        r.gain = g * right;
        MixRamped(c, dst, src, frames, bytes, srcChannels, l, words, &r);
        // TRUE moves the player's time on by that many frames. ReadClipSegment passes FALSE to set
        // an absolute time.
        player->SetTime(frames, TRUE);
        return;
    }
    std::int32_t done = 0;
    while (done < frames) {
        std::int32_t piece = frames - done;
        const std::int32_t at = player->GetTime();
        const std::int32_t node = player->GetNextChangePoint();
        // Ends the piece at the next node, since one quadratic ramp cannot bend at a node. In a
        // block of 512 frames starting at time 1000 with a node at 1200, the pieces are 200 and
        // 312 frames. A node at or before the current time is ignored, which keeps the piece
        // length above zero.
        if (node > at && node - at < piece)
            piece = node - at;
        double left = 1.0;
        double right = 1.0;
        if (FAILED(player->GetStereoGains(0, 1, 2, stereo, &left, &right)))
            left = right = 1.0;
        // The steps found for the whole block do not hold for a shorter piece, so they are asked
        // for again; any answer but S_OK means constant gains.
        ls = rs = ls2 = rs2 = 0.0;
        if (player->GetStereoGainSteps(0, 1, 2, stereo, &ls, &rs, &ls2, &rs2,
                                       static_cast<std::uint32_t>(piece)) != S_OK)
            ls = rs = ls2 = rs2 = 0.0;
        GainRamp l;
        l.gain = g * left;
        // The data gain scales the differences as well as the gain, or the ramp would miss its end
        // value.
        l.first = g * ls;
        l.second = g * ls2;
        GainRamp r;
        r.gain = g * right;
        r.first = g * rs;
        r.second = g * rs2;
        MixRamped(c, dst + std::int64_t{done} * c.streamChannels, src + done * frameBytes, piece,
                  bytes, srcChannels, l, words, &r);
        // Has to come after the mix and before the next pass, which reads the time to find its
        // gains and its next node.
        player->SetTime(piece, TRUE);
        done += piece;
    }
}

// Called by StreamSamples for each piece of stored audio, and by itself for faded blocks that
// still need the envelope. It picks one of three ways: envelope only, fade then envelope, or fades
// and constant gain. The return value is the number of frames dealt with; an incomplete record
// gives 0.
std::int32_t SegmentBlock(StreamDeliveryRecord* record) {
    if (record == nullptr || record->request == nullptr)
        return 0;
    const auto& c = *static_cast<const SegmentContext*>(record->request->context);
    const std::int32_t frames = record->framesInPiece;
    // The destination in the record is the start of the request, so the frames already delivered
    // are skipped here.
    float* dst = static_cast<float*>(record->destination) +
                 std::int64_t{record->framesBefore} * c.streamChannels;
    if (record->pieceData == nullptr) {
        // Nothing stored here: silence (adding silence changes nothing).
        if (!c.add)
            ZeroFrames(dst, frames, c.streamChannels);
        return frames;
    }
    // A record without a stream holds float samples in memory, whatever the clip's file format is;
    // its channel count comes from the request.
    const bool memory = record->stream == nullptr;
    const std::int32_t bytes = memory ? 4 : c.fileBytes;
    const std::int32_t srcChannels = memory ? record->request->sourceChannels : c.eventChannels;
    const bool words = !memory && bytes == 4 && c.integerWords;
    if ((bytes == 3 || words) && c.scratch == nullptr)
        return frames;  // no scratch to widen into: left unwritten
    // Integer samples are scaled to a full scale of 1.0 by the gain itself, which saves a pass
    // over the data: 16-bit data is divided by 32768 and 24-bit data by 8388608. 32-bit data is
    // left alone, as it is float already or made so in MixRamped.
    const double g = memory || c.fileBits == 32 ? c.gain
                                                : c.gain / std::ldexp(1.0, c.fileBits - 1);
    const auto* src = static_cast<const unsigned char*>(record->pieceData);
    const std::int64_t frameBytes = std::int64_t{bytes} * srcChannels;
    // Clip positions of the piece, relative to the clip's start.
    const std::int32_t q0 = record->position + record->framesBefore;
    const std::int32_t q1 = q0 + frames;
    GainRamp constant;
    constant.gain = g;
    // Only a piece that touches a fade needs the slower path. With fades ending at 100 and
    // starting at 900, a piece from 100 to 900 goes straight to the envelope.
    const bool inFades = c.fades && (q0 < c.fadeInEnd || q1 > c.fadeOutStart);
    if (c.player != nullptr && !inFades) {
        MixEnveloped(c, dst, src, frames, bytes, srcChannels, g, words);
        return frames;
    }
    if (c.player != nullptr && c.envelopeScratch != nullptr && c.envelopeFrames > 0) {
        // Faded first into float frames of the wider channel count, then
        // through the envelope, in pieces the scratch holds. (Without a
        // free scratch the block is only faded.)
        const std::int32_t wide = std::max(srcChannels, c.streamChannels);
        // The copy renders fades only: without a player the nested call cannot come back to this
        // branch, and without add it overwrites what the last piece left in the scratch. The outer
        // context keeps its add flag for the final mix.
        SegmentContext faded = c;
        faded.player = nullptr;
        faded.add = false;
        faded.streamChannels = wide;
        std::int32_t done = 0;
        while (done < frames) {
            const std::int32_t piece = std::min(c.envelopeFrames, frames - done);
            StreamDeliveryRecord part = *record;
            // The piece's place is moved wholly into position, so that the nested call works out
            // the same clip position for the fades and writes at the start of the scratch.
            part.framesBefore = 0;
            part.position = q0 + done;
            part.framesInPiece = piece;
            part.pieceData = src + done * frameBytes;
            part.destination = c.envelopeScratch;
            // Copied so that only this piece's request points at the fade-only context; the
            // caller's request still points at the outer one.
            StreamReadRequest request = *record->request;
            request.context = &faded;
            part.request = &request;
            SegmentBlock(&part);
            // The data gain is already in the faded floats, so the envelope runs at 1.0. Passing g
            // again would apply the track gain and the integer scaling twice.
            MixEnveloped(c, dst + std::int64_t{done} * c.streamChannels,
                         reinterpret_cast<const unsigned char*>(c.envelopeScratch), piece, 4,
                         wide, 1.0, false);
            done += piece;
        }
        return frames;
    }
    std::int32_t q = q0;
    // Cuts the piece at the fade limits so that each part has a single ramp. With a fade-in up to
    // 100 and a fade-out from 900, positions 50 to 1000 are mixed as 50-100, 100-900 and 900-1000.
    // Where the fades overlap, the fade-in is used up to its end.
    while (q < q1) {
        std::int32_t partEnd = q1;
        GainRamp ramp = constant;
        if (c.fadeInLength > 0 && q < c.fadeInEnd) {
            partEnd = std::min(q1, c.fadeInEnd);
            const double L = c.fadeInLength;
            // A piece can begin in the middle of a fade, so the fraction comes from the clip
            // position: with L = 100 ending at 100, position 50 gives 0.5.
            ramp = FadeInRamp(c.fadeInShape, g, L, (q - c.fadeInEnd + L) / L);
        } else if (c.fadeOutLength > 0 && q >= c.fadeOutStart) {
            const double L = c.fadeOutLength;
            ramp = FadeOutRamp(c.fadeOutShape, g, L, (q - c.fadeOutStart) / L);
        } else {
            partEnd = std::min(q1, c.fadeOutLength > 0 ? c.fadeOutStart : q1);
            // Guarantees progress, because a part of zero length would keep the loop running for
            // ever.
            if (partEnd <= q)
                partEnd = q1;
        }
        const std::int32_t offset = q - q0;
        MixRamped(c, dst + std::int64_t{offset} * c.streamChannels, src + offset * frameBytes,
                  partEnd - q, bytes, srcChannels, ramp, words);
        q = partEnd;
    }
    return frames;
}

}  // namespace

// ---- CBaseAudioStream ------------------------------------------------------

CBaseAudioStream::CBaseAudioStream(std::int32_t kind, const WCHAR* /*typeName*/,
                                   CAudioSource* source, std::int32_t trackId, HRESULT* result)
    : m_source(source), m_trackId(trackId), m_kind(kind) {
    static std::atomic<std::int32_t> nextResampler{0};
    // The mask keeps the index between 0 and 127. From the 129th stream on, indexes are used
    // again, so two streams can then have the same one.
    m_resamplerIndex = nextResampler.fetch_add(1) & 127;
    if (result != nullptr)
        *result = S_OK;
}

CBaseAudioStream::~CBaseAudioStream() = default;

// Stores the position in frames together with the same moment in reference time. If the rate
// cannot be read, both keep their old values.
HRESULT CBaseAudioStream::SetPosition(std::int32_t position) {
    std::uint32_t rate = kDefaultRate;
    if (m_source != nullptr) {
        const HRESULT hr = m_source->GetSampleRate(&rate);
        if (FAILED(hr)) {
            SetLastAudioError(hr);
            return hr;
        }
    }
    m_position.store(position);
    m_positionTime.store(ToReferenceTime(position, rate));
    return S_OK;
}

// The stream's resamplers are the graph's block resamplers, so the input
// monitor, the hardware renderer and the device service share one history
// table per sample type.
void CBaseAudioStream::ResampleFloat(std::int32_t index, std::int32_t channels, float* buffer,
                                     std::int32_t n, std::int32_t delta) {
    ::ResampleFloat(index, channels, buffer, n, delta);
}

// The leading :: in these forwards names the graph's free function; without it each member would
// call itself without end.
void CBaseAudioStream::Resample16(std::int32_t index, std::int32_t channels,
                                  std::int16_t* buffer, std::int32_t n, std::int32_t delta) {
    ::Resample16(index, channels, buffer, n, delta);
}

void CBaseAudioStream::Resample32(std::int32_t index, std::int32_t channels, void* buffer,
                                  std::int32_t n, std::int32_t delta, bool alreadyWidened) {
    ::Resample32(index, channels, buffer, n, delta, alreadyWidened);
}

void CBaseAudioStream::ResampleCubic16(std::int32_t index, std::int16_t* buffer, std::int32_t n,
                                       std::int32_t delta) {
    ::ResampleCubic16(index, buffer, n, delta);
}

void CBaseAudioStream::ResampleCubic32(std::int32_t index, std::int32_t* buffer, std::int32_t n,
                                       std::int32_t delta) {
    ::ResampleCubic32(index, buffer, n, delta);
}

void CBaseAudioStream::ResampleCubicFloat(std::int32_t index, float* buffer, std::int32_t n,
                                          std::int32_t delta) {
    ::ResampleCubicFloat(index, buffer, n, delta);
}

// ---- CTrackStream ----------------------------------------------------------

CTrackStream::CTrackStream(CAudioSource* source, std::int32_t trackId, HRESULT* result)
    : CBaseAudioStream(0, u"TrackStream", source, trackId, result) {}

CTrackStream::~CTrackStream() {
    // The meter was created here with new and is given up through its reference count, so a holder
    // with a reference of its own can outlive the stream.
    if (m_meter != nullptr)
        m_meter->Release();
}

// Creates the meter on first use and keeps it. The pointer comes back without an added reference,
// so callers must not release it. Null means no track, a track without meters, or no memory, and
// the next call tries again.
CVUMeterServer* CTrackStream::GetMeter() {
    if (m_meter != nullptr)
        return m_meter;
    CAudTrack* track = GetTrack();
    if (track == nullptr || track->HasNoMeters())
        return nullptr;
    // Milliseconds times 10000 gives units of 100 ns: a frame of 20 ms is 200000. The constructor
    // takes the 64-bit value as a low and a high half.
    const std::int64_t frame = std::int64_t{GetGraphEngineValues().GetMeterFrameSizeMs()} * 10000;
    m_meter = new (std::nothrow) CVUMeterServer(static_cast<std::uint32_t>(frame),
                                                static_cast<std::int32_t>(frame >> 32),
                                                TIME_FORMAT_MEDIA_TIME, nullptr);
    if (m_meter == nullptr) {
        SetLastAudioError(E_OUTOFMEMORY);
        return nullptr;
    }
    m_meter->SetLookupMode(1);
    return m_meter;
}

// Asking whether the meter is live creates it if the track may have one.
bool CTrackStream::IsMeterLive() {
    CVUMeterServer* meter = GetMeter();
    return meter != nullptr && meter->IsActive();
}

// Sets the slot for the calling thread only, so it has to be called on the thread that will
// render, before its first block.
void CTrackStream::SetThreadSlot(std::int32_t slot) {
    t_slot = slot;
}

// Takes effect at the next SetScratchSize, since nothing is allocated here. Values outside 1 to 33
// are pulled to the nearer limit.
void CTrackStream::SetSlotsInUse(std::int32_t slots) {
    g_slotsInUse.store(std::clamp(slots, 1, kScratchSlots));
}

void CTrackStream::SetInputDeviceBuffers(IInputDeviceBuffers* buffers) {
    g_inputBuffers.store(buffers);
}

std::int32_t CTrackStream::GetScratchBlock() {
    return g_scratchBlock.load();
}

// Sizes each slot in use for a block of the second argument's frames: 1024 frames take 8192 bytes
// for gather and 16384 each for the other two. A size of 0 or less frees the buffers. Must not run
// while a stream renders, because the buffers are replaced in place and pointers into them would
// dangle.
HRESULT CTrackStream::SetScratchSize(std::int32_t /*first*/, std::int32_t second) {
    const std::int32_t m = std::max(second, 0);
    // Reported as 0 until every slot is done, so a failure half way does not leave a size that
    // some slots lack.
    g_scratchBlock.store(0);
    const auto size8 = static_cast<std::size_t>(m) * 8;
    const auto size16 = static_cast<std::size_t>(m) * 16;
    const std::int32_t slots = g_slotsInUse.load();
    for (std::int32_t i = 0; i < slots; ++i) {
        ScratchSlot& s = g_scratch[i];
        // A buffer of the right size is kept as it is. Freeing counts as success through the comma
        // expression, and the && stops at the first allocation that fails.
        const bool ok = (s.gather.Size() == size8 || (m == 0 ? (s.gather.Free(), true)
                                                             : s.gather.Alloc(size8))) &&
                        (s.resampled.Size() == size16 ||
                         (m == 0 ? (s.resampled.Free(), true) : s.resampled.Alloc(size16))) &&
                        (s.mix.Size() == size16 ||
                         (m == 0 ? (s.mix.Free(), true) : s.mix.Alloc(size16)));
        if (!ok) {
            SetLastAudioError(E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
    }
    g_scratchBlock.store(m);
    return S_OK;
}

// Looks the track up once and then answers from the cached pointer, so ForgetTrack has to be
// called before the track goes away or is replaced. A failed lookup is not remembered and is tried
// again.
CAudTrack* CTrackStream::GetTrack() {
    if (m_track == nullptr && m_source != nullptr) {
        if (CAudDocument* document = m_source->GetDocument())
            m_track = document->GetTrack(m_trackId, false, 1);
    }
    return m_track;
}

// Clears the bus along with the track, because GetTarget found it by the same track id.
void CTrackStream::ForgetTrack() {
    m_track = nullptr;
    m_bus = nullptr;
}

// Cached like the track, and only on success, so a bus that appears later is still found.
IAudioBus* CTrackStream::GetTarget() {
    if (m_bus == nullptr && m_source != nullptr && GetTrack() != nullptr) {
        IAudioBus* bus = nullptr;
        if (SUCCEEDED(m_source->GetTopology()->GetBus(m_trackId, &bus)))
            m_bus = bus;
    }
    return m_bus;
}

// Besides storing the position, moves the event list's stream cursor to it. RenderClips builds its
// segments from that cursor and searches for it again only while scrubbing, so jumps have to go
// through this method.
HRESULT CTrackStream::SetPosition(std::int32_t position) {
    const HRESULT hr = CBaseAudioStream::SetPosition(position);
    if (FAILED(hr))
        return hr;
    if (CAudTrack* track = GetTrack()) {
        if (CAudEventList* list = track->GetEventList())
            list->FindEventAtTime(position, list->StreamCursor());
    }
    return S_OK;
}

// Moves only the lookahead cursor. The playing position and the stream cursor stay where they are,
// so it does not disturb the rendering.
void CTrackStream::ResetReadCursor(std::int32_t position) {
    if (CAudTrack* track = GetTrack()) {
        if (CAudEventList* list = track->GetEventList())
            list->FindEventAtTime(position, list->LookaheadCursor());
    }
}

std::uint32_t CTrackStream::SampleRate() {
    std::uint32_t rate = kDefaultRate;
    if (m_source == nullptr || FAILED(m_source->GetSampleRate(&rate)) || rate == 0)
        rate = kDefaultRate;
    return rate;
}

// Tells whether the track needs float samples, going from document-wide reasons to those of the
// track. Without a track, only the document's depth and offline rendering can ask for float.
bool CTrackStream::NeedsFloat() {
    CAudTrack* track = GetTrack();
    CAudDocument* document = m_source != nullptr ? m_source->GetDocument() : nullptr;
    if (document != nullptr && document->GetBitDepth() > 16)
        return true;
    // Offline rendering uses float whatever the track holds.
    if (m_source != nullptr && !m_source->GetTopology()->IsRealTime())
        return true;
    if (track == nullptr)
        return false;
    if (track->NeedsClipProcessing())
        return true;
    IRenderEngine* engine = GetGuardRenderEngine();
    const bool scrubbing = engine != nullptr && engine->IsScrubbing() != 0;
    // Bus effects do not count while scrubbing.
    if (!scrubbing) {
        if (auto* bus = dynamic_cast<CAudioBus*>(GetTarget())) {
            IBusEffectsChain* chain = bus->GetChainQueries();
            if (chain != nullptr && chain->CountEffects() > 0)
                return true;
        }
    }
    if (track->IsInputEchoActive())
        return true;
    if (track->GetInputId() >= 0 && track->IsInputMode())
        return true;
    return track->HasGrooveEvents();
}

// True when the input service knows both the track's input id and its handle. Such a track gets
// silence in place of its clips, and its sound comes from the service in MonitorInput.
bool CTrackStream::IsServiceFed(CAudTrack* track) {
    CAudDocument* document = m_source != nullptr ? m_source->GetDocument() : nullptr;
    IAudInputService* service = document != nullptr ? document->GetInputService() : nullptr;
    return service != nullptr && track != nullptr &&
           service->TestInputId(track->GetInputId()) == S_OK &&
           service->TestHandle(track->GetServiceHandle()) == S_OK;
}

// Fills one block of count + adjustment frames. Takes a pointer to the sample pointer because
// MonitorInput may release the sample and put another in its place, so callers must read it again
// after the call.
HRESULT CTrackStream::FillMediaSample(IMediaSample** sample, std::int32_t count,
                                      std::int32_t adjustment) {
    if (sample == nullptr || *sample == nullptr) {
        SetLastAudioError(E_POINTER);
        return E_POINTER;
    }
    const bool realTime = m_source->GetTopology()->IsRealTime();
    CAudTrack* track = GetTrack();
    BOOL playing = FALSE;
    m_source->GetState(&playing);
    // While stopped there are no clips, but input is still monitored and metered. The sample
    // starts as silence because device input is added to it.
    if (!playing) {
        ZeroFillMediaSample(*sample, FALSE);
        const HRESULT monitored = MonitorInput(sample, count, adjustment, true, nullptr);
        if (m_meter != nullptr)
            m_meter->AddSample(*sample);
        // The meter has taken the sample by now, so the input can be cleared. Without echo it was
        // there only for the meter and must not be heard.
        if (monitored == S_OK && (track == nullptr || !track->IsInputEchoActive())) {
            // The input was only metered.
            ZeroFillMediaSample(*sample, FALSE);
        }
        return S_OK;
    }
    const bool serviceFed = IsServiceFed(track);
    // A live meter in real time takes the monitored input in a sample of
    // its own, so that it shows what comes in rather than what plays.
    IMediaSample* meterSample = nullptr;
    // Asked before the clips are rendered, and this call may create the meter; the test below
    // relies on it when it uses m_meter without a null check.
    const bool meterLive = realTime && IsMeterLive();
    if (meterLive && SUCCEEDED(GetSampleBuffer(&meterSample, 1, "CTrackStream::FillMediaSample")) &&
        meterSample != nullptr)
        ZeroFillMediaSample(meterSample, FALSE);
    HRESULT hr = S_OK;
    // Service-fed tracks come first because their format does not matter here: FillSilence handles
    // both widths.
    if (serviceFed)
        hr = FillSilence(*sample, count, adjustment);
    else if (IsFloat())
        hr = FillFloat(*sample, count, adjustment);
    else
        hr = Fill16(*sample, count, adjustment);
    if (FAILED(hr)) {
        if (meterSample != nullptr)
            meterSample->Release();
        SetLastAudioError(hr);
        return hr;
    }
    const HRESULT clipResult = hr;
    if (realTime || serviceFed) {
        const HRESULT monitored = MonitorInput(sample, count, adjustment, false, meterSample);
        if (FAILED(monitored)) {
            if (meterSample != nullptr)
                meterSample->Release();
            SetLastAudioError(monitored);
            return monitored;
        }
        // If no separate sample could be had, the input went into the output and the meter shows
        // the mixture.
        if (meterLive)
            m_meter->AddSample(meterSample != nullptr ? meterSample : *sample);
        // With a separate meter sample the input has not reached the output yet, so for echo it is
        // added now. MonitorInput has already applied the track gain, hence the gains of 1.0.
        // Without a meter sample this step is skipped, or the input would be heard twice.
        if (meterSample != nullptr && monitored == S_OK && track != nullptr &&
            track->IsInputEchoActive()) {
            float* out = SampleFloats(*sample, std::int64_t{GetChannels()} * (count + adjustment));
            BYTE* in = nullptr;
            meterSample->GetPointer(&in);
            if (out != nullptr && in != nullptr && IsFloat()) {
                MixBlock block = MakeBlock(out, in, count + adjustment, 4, GetChannels(),
                                           GetChannels(), 1.0, 1.0);
                MixSamplesIntoFloat(block, 1, nullptr);
            }
        }
    }
    if (meterSample != nullptr)
        meterSample->Release();
    return clipResult;
}

// Prepares a silent block for a service-fed track, stamped with the position held on entry.
HRESULT CTrackStream::FillSilence(IMediaSample* sample, std::int32_t count,
                                  std::int32_t adjustment) {
    const std::uint32_t rate = SampleRate();
    const std::int32_t n = std::max(count + adjustment, 0);
    // The length depends on the format: 512 stereo frames are 4096 bytes in float and 2048 in 16
    // bits.
    const std::int32_t width = IsFloat() ? 4 : 2;
    HRESULT hr = sample->SetActualDataLength(GetChannels() * width * n);
    if (FAILED(hr))
        return hr;
    ZeroFillMediaSample(sample, FALSE);
    const std::int32_t old = m_position.load();
    IRenderEngine* engine = GetGuardRenderEngine();
    if (engine != nullptr && engine->IsScrubbing() && engine->GetScrubRate() < 0.0)
        CBaseAudioStream::SetPosition(old - n);
    REFERENCE_TIME start = ToReferenceTime(old, rate);
    sample->SetTime(&start, nullptr);
    return S_OK;
}

// Renders the track's clips into n interleaved float frames and moves the position. Frames without
// a clip become silence. E_UNEXPECTED means that the loop end fell inside the block; the buffer is
// completely filled even so, and FillClips passes the code on for float output but turns it into
// S_OK for 16 bits.
HRESULT CTrackStream::RenderClips(float* out, std::int32_t n, std::int32_t* fromOut,
                                  std::int32_t* toOut) {
    const std::int32_t channels = GetChannels();
    IRenderEngine* engine = GetGuardRenderEngine();
    const bool scrubbing = engine != nullptr && engine->IsScrubbing() != 0;
    const bool reverse = scrubbing && engine->GetScrubRate() < 0.0;
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    const bool looping = m_source->IsLooping(&loopStart, &loopEnd);
    const std::int32_t position = m_position.load();
    // Scrubbing backwards covers the frames before the position, so the block is still rendered in
    // rising order: position 5000 with n = 512 reads 4488 to 5000.
    const std::int32_t from = reverse ? position - n : position;
    std::int32_t chunkEnd = from + n;
    bool hitLoopEnd = false;
    // Cuts the block at the loop end. With the loop ending at 1000, position 800 and n = 512, only
    // 200 frames are rendered, the last 312 are silence and the position stops at 1000.
    if (looping && from < loopEnd && chunkEnd > loopEnd) {
        chunkEnd = loopEnd;
        hitLoopEnd = true;
    }
    CAudTrack* track = GetTrack();
    CAudEventList* list = track != nullptr ? track->GetEventList() : nullptr;
    bool audible = list != nullptr && !track->IsArchived() && !track->IsMuted() &&
                   track->GetEventCount() > 0;
    // Scrubbing jumps about, so the cursor kept from the last block cannot be relied on and is
    // searched for anew.
    if (audible && scrubbing)
        list->FindEventAtTime(from, list->StreamCursor());
    if (audible && !list->BuildSegments(from, chunkEnd, list->StreamCursor(),
                                        list->StreamSegments(), true))
        return E_FAIL;
    const AudSegmentBuffer* segments = audible ? &list->StreamSegments() : nullptr;
    if (segments == nullptr || segments->used == 0) {
        ZeroFrames(out, n, channels);
    } else {
        double gain = track->GetGain();
        // A phase value of 0 turns the signal over, which a negative gain does at no extra cost.
        if (track->GetPhase() == 0)
            gain = -gain;
        // A single clip overwrites its own range, so only the head and tail are cleared. For a
        // block from 1000 of 512 frames and a segment from 1100 to 1300, that is 100 frames before
        // and 212 after. With several segments there can be gaps between them, so everything is
        // cleared first.
        if (segments->used == 1) {
            const AudSegment& only = segments->slots[0];
            ZeroFrames(out, only.start - from, channels);
            ZeroFrames(out + std::int64_t{only.end - from} * channels, n - (only.end - from),
                       channels);
        } else {
            ZeroFrames(out, n, channels);
        }
        CAudDocument* document = m_source->GetDocument();
        IAudHostObject* host = document != nullptr ? document->GetHostObject() : nullptr;
        for (std::int32_t i = 0; i < segments->used; ++i) {
            const AudSegment& segment = segments->slots[std::size_t(i)];
            const CAudEventInTrack& entry = list->GetEntry(segment.index);
            const std::int32_t start = entry.GetStart();
            // The host's value in the middle of the segment.
            std::int32_t hostValue = -1;
            if (host != nullptr) {
                // Added in 64 bits, because the sum of two late positions can exceed an int. If
                // the host gives no value, hostValue stays -1.
                const std::int32_t middle = static_cast<std::int32_t>(
                    (std::int64_t{segment.start} + segment.end) / 2);
                std::int32_t value = -1;
                if (host->GetValueAt(middle, &value) == S_OK)
                    hostValue = value;
            }
            // Segment limits become frames from the clip's start. The first segment overwrites and
            // the later ones add, so the order matters: an overwriting segment after an adding one
            // would erase the overlap.
            const HRESULT hr = ReadClipSegment(
                entry, segment.start - start, segment.end - start,
                out + std::int64_t{segment.start - from} * channels, i > 0, gain, channels,
                hostValue);
            if (FAILED(hr))
                return hr;
        }
        // Clears the part after the loop end once more, after the clips have been written.
        if (hitLoopEnd)
            ZeroFrames(out + std::int64_t{chunkEnd - from} * channels, from + n - chunkEnd,
                       channels);
    }
    *fromOut = from;
    *toOut = chunkEnd;
    if (reverse)
        CBaseAudioStream::SetPosition(position - n);
    else
        CBaseAudioStream::SetPosition(chunkEnd);
    return hitLoopEnd ? E_UNEXPECTED : S_OK;
}

// Reads frames from..to of one clip, counted from its start, into destination. Gathers format,
// fades, envelope and scratch into a context on the stack, which is valid only while StreamSamples
// runs and calls SegmentBlock back. Returns E_FAIL when the clip's data cannot be read.
HRESULT CTrackStream::ReadClipSegment(const CAudEventInTrack& entry, std::int32_t from,
                                      std::int32_t to, float* destination, bool add, double gain,
                                      std::int32_t channels, std::int32_t hostValue) {
    platform::com::ComPtr<IClip> clip;
    entry.GetAttachment(clip.GetAddressOf());
    const CAudEventImp* imp = entry.event != nullptr ? entry.event->GetImp() : nullptr;
    // A clip with one of these flags set, or without stored blocks, counts as silence and not as
    // an error. In an adding segment the buffer is left alone, since clearing it would wipe out
    // earlier clips.
    if ((clip && clip->TestFlags(7) != 0) || imp == nullptr || imp->GetBlockCount() == 0) {
        if (!add)
            ZeroFrames(destination, to - from, channels);
        return S_OK;
    }
    SegmentContext context;
    context.clip = clip.Get();
    context.add = add;
    context.gain = gain;
    const WAVEFORMATEX* format = imp->GetFormat();
    context.fileBits = format != nullptr ? format->wBitsPerSample : 16;
    // Rounds up to whole bytes: 20 bits take 3 bytes, and 24 bits take 3 as well.
    context.fileBytes = std::max((context.fileBits + 7) / 8, 1);
    // Four-byte data is integer only when the format tag says PCM; any other tag is read as float.
    context.integerWords = format != nullptr && context.fileBytes == 4 &&
                           format->wFormatTag == WAVE_FORMAT_PCM;
    context.eventChannels = format != nullptr ? std::max<std::int32_t>(format->nChannels, 1) : 1;
    context.streamChannels = channels;
    ScratchSlot* scratch = ThreadScratch();
    if (scratch != nullptr) {
        // Gather is free to serve as widening space because MonitorInput uses it only after the
        // clips are done.
        context.scratch = static_cast<float*>(scratch->gather.Data());
        context.scratchFrames =
            static_cast<std::int32_t>(scratch->gather.Size() / sizeof(float) /
                                      static_cast<std::size_t>(context.eventChannels));
    }
    if (clip) {
        std::int32_t innerStart = 0;
        std::int32_t innerEnd = 0;
        std::int32_t fadeIn = 0;
        std::int32_t fadeOut = 0;
        std::int32_t inShape = 0;
        std::int32_t outShape = 0;
        // Fades count only if the inner range is known too, since its two ends are the points
        // where the fade-in stops and the fade-out starts.
        if (SUCCEEDED(clip->GetFades(&fadeIn, &fadeOut)) && (fadeIn > 0 || fadeOut > 0) &&
            SUCCEEDED(clip->GetInnerRange(&innerStart, &innerEnd))) {
            clip->GetFadeCurves(&inShape, &outShape);
            context.fades = true;
            context.fadeInEnd = innerStart;
            context.fadeOutStart = innerEnd;
            context.fadeInLength = std::max(fadeIn, 0);
            context.fadeOutLength = std::max(fadeOut, 0);
            context.fadeInShape = inShape;
            context.fadeOutShape = outShape;
        }
    }
    IRenderEngine* engine = GetGuardRenderEngine();
    const bool scrubbing = engine != nullptr && engine->IsScrubbing() != 0;
    if (clip) {
        IClipParamCollection* targets = nullptr;
        if (clip->GetAutomationTargets(&targets) == S_OK && targets != nullptr) {
            // The clip keeps the collection (and with it the player) alive.
            IAudParamCollection* player = targets->GetEnvelopePlayer();
            targets->Release();
            if (player != nullptr) {
                // Envelopes run on track time, so the clip's start is added to the offset.
                // MixEnveloped moves the time on from here, which is why it is set for each
                // segment. While scrubbing the time is set but the envelope is not applied.
                player->SetTime(std::int64_t{entry.GetStart()} + from, FALSE);
                if (!scrubbing)
                    context.player = player;
            }
        }
    }
    if (context.player != nullptr && scratch != nullptr) {
        // The 16-bit path renders into the mix buffer and groove clips use
        // the resampling one: take whichever is free.
        const auto* mixStart = static_cast<const unsigned char*>(scratch->mix.Data());
        const auto* at = reinterpret_cast<const unsigned char*>(destination);
        // Tells by address whether the output itself lies in the mix buffer, as it does for 16-bit
        // streams. Fading into that buffer would overwrite frames already rendered. If neither
        // buffer is free, the scratch stays null and SegmentBlock applies only the fades.
        const bool intoMix = at >= mixStart && at < mixStart + scratch->mix.Size();
        CLockedMemBuf* free = !intoMix ? &scratch->mix
                                       : (imp->grooveFlag == 0 ? &scratch->resampled : nullptr);
        if (free != nullptr && free->Data() != nullptr) {
            const std::int32_t wide = std::max(context.eventChannels, channels);
            context.envelopeScratch = static_cast<float*>(free->Data());
            // A buffer of 16384 bytes holds 4096 floats, which is 2048 frames at a width of two
            // channels.
            context.envelopeFrames = static_cast<std::int32_t>(
                free->Size() / sizeof(float) / static_cast<std::size_t>(wide));
        }
    }
    StreamReadRequest request;
    request.basePosition = 0;
    request.sampleBits = context.fileBits;
    request.sourceChannels = context.eventChannels;
    request.outputChannels = channels;
    request.context = &context;
    const std::int32_t length = entry.GetDuration(true);
    if (imp->grooveFlag != 0) {
        // A groove clip renders through the thread's scratch, part by part.
        if (scratch == nullptr) {
            if (!add)
                ZeroFrames(destination, to - from, channels);
            return S_OK;
        }
        auto* buffer = static_cast<float*>(scratch->resampled.Data());
        const std::int32_t part = std::max<std::int32_t>(
            static_cast<std::int32_t>((scratch->resampled.Size() - 72) / 8), 1);
        // Groove clips are cut to what the resampled buffer holds: 16384 bytes give parts of 2039
        // frames, so 4096 frames take three calls. Each part writes right behind the one before.
        for (std::int32_t at = from; at < to; at += part) {
            const std::int32_t end = std::min(to, at + part);
            // The request goes in by pointer, so these two fields are set afresh for every part.
            request.sampleBits = context.fileBits;
            request.sourceChannels = context.eventChannels;
            if (imp->StreamSamples(at, end, destination + std::int64_t{at - from} * channels,
                                   buffer, 0, &SegmentBlock, &request, 4, length,
                                   hostValue) == 0)
                return E_FAIL;
        }
        return S_OK;
    }
    // An ordinary clip goes through in one call without a work buffer. Its limit is the length of
    // the stored audio, where a groove clip is limited by its duration on the track.
    if (imp->StreamSamples(from, to, destination, nullptr, 0, &SegmentBlock, &request, 4,
                           imp->GetLength(), hostValue) == 0)
        return E_FAIL;
    return S_OK;
}

HRESULT CTrackStream::FillFloat(IMediaSample* sample, std::int32_t count,
                                std::int32_t adjustment) {
    return FillClips(sample, count, adjustment, true);
}

HRESULT CTrackStream::Fill16(IMediaSample* sample, std::int32_t count, std::int32_t adjustment) {
    return FillClips(sample, count, adjustment, false);
}

// Shared by both output formats: checks the size, renders the clips and stamps the sample. For
// 16-bit output RenderClips writes to the mix scratch and the result is rounded into the sample.
HRESULT CTrackStream::FillClips(IMediaSample* sample, std::int32_t count, std::int32_t adjustment,
                                bool asFloat) {
    const std::int32_t n = std::max(count + adjustment, 0);
    const std::uint32_t rate = SampleRate();
    const std::int32_t channels = GetChannels();
    const std::int64_t values = std::int64_t{channels} * n;
    const std::int64_t bytes = values * (asFloat ? 4 : 2);
    // Checked in 64 bits before the length is set, so a block too long for the sample is turned
    // down before anything is written.
    if (bytes > sample->GetSize())
        return E_INVALIDARG;
    HRESULT hr = sample->SetActualDataLength(static_cast<LONG>(bytes));
    if (FAILED(hr))
        return hr;
    // Kept because RenderClips moves the position, while the sample must carry the time at which
    // the block began.
    const std::int32_t old = m_position.load();
    float* out = SampleFloats(sample, (bytes + 3) / 4);
    if (out == nullptr)
        return E_POINTER;
    std::int32_t from = 0;
    std::int32_t to = 0;
    if (asFloat) {
        hr = RenderClips(out, n, &from, &to);
    } else {
        // 16-bit streams are mixed in float in the thread's scratch.
        ScratchSlot* scratch = ThreadScratch();
        // Without enough scratch the block becomes silence, and the position still moves on so
        // that the track keeps in step.
        if (scratch == nullptr ||
            scratch->mix.Size() < static_cast<std::size_t>(values) * sizeof(float)) {
            ZeroFillMediaSample(sample, FALSE);
            CBaseAudioStream::SetPosition(old + n);
        } else {
            auto* floats = static_cast<float*>(scratch->mix.Data());
            hr = RenderClips(floats, n, &from, &to);
            auto* pcm = reinterpret_cast<std::int16_t*>(out);
            for (std::int64_t i = 0; i < values; ++i) {
                // Full scale is uneven in 16 bits: -1.0 becomes -32768, but 1.0 would be 32768 and
                // is held at 32767. Clamping has to come before the cast, which cannot represent
                // values out of range.
                const double v = std::nearbyint(static_cast<double>(floats[i]) * 32768.0);
                pcm[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
            }
            // The block stops at the loop end here, without an error.
            if (hr == E_UNEXPECTED)
                hr = S_OK;
        }
    }
    // The loop end is let through on purpose: the block is valid and still needs its time stamp.
    if (FAILED(hr) && hr != E_UNEXPECTED)
        return hr;
    REFERENCE_TIME start = ToReferenceTime(old, rate);
    sample->SetTime(&start, nullptr);
    return hr;
}

// Brings live input into the output, or into meterSample if there is one. S_OK means that the
// input stage ran, S_FALSE that there was nothing to do or no means to do it; the caller uses the
// difference to decide on clearing and echo. Input from the service replaces the target's
// contents, while device input is added to them.
HRESULT CTrackStream::MonitorInput(IMediaSample** sample, std::int32_t count,
                                   std::int32_t adjustment, bool stopped,
                                   IMediaSample* meterSample) {
    if (sample == nullptr || *sample == nullptr)
        return E_POINTER;
    IMediaSample* target = meterSample != nullptr ? meterSample : *sample;
    const std::int32_t n = std::max(0, count + adjustment);
    const std::uint32_t rate = SampleRate();
    const std::int32_t channels = GetChannels();
    HRESULT hr = target->SetActualDataLength(channels * (IsFloat() ? 4 : 2) * n);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    CAudTrack* track = GetTrack();
    // Input is wanted for hearing it, or for a live meter on a track in input mode.
    if (track == nullptr ||
        !(track->IsInputEchoActive() || (track->IsInputMode() && IsMeterLive())))
        return S_FALSE;
    ScratchSlot* scratch = ThreadScratch();
    // Monitoring works in float only. This also keeps the mix buffer free for the mono fold below,
    // as only 16-bit streams render their clips into it.
    if (!IsFloat() || scratch == nullptr)
        return S_FALSE;
    if (static_cast<std::int64_t>(channels) * n * 4 > target->GetSize())
        return S_FALSE;
    double gain = track->GetGain();
    if (track->GetPhase() == 0)
        gain = -gain;

    if (IsServiceFed(track)) {
        IAudInputService* service = m_source->GetDocument()->GetInputService();
        IMediaSample* served = nullptr;
        std::int32_t servedChannels = 2;
        const HRESULT got = service->GetSample(track->GetServiceHandle(), &served, &servedChannels);
        // No data, or data marked as silence, gives silence in the target and still counts as
        // S_OK.
        if (FAILED(got) || served == nullptr || IsZeroFilled(served, FALSE)) {
            ZeroFillMediaSample(target, FALSE);
        } else if (gain == 1.0 && servedChannels == channels && meterSample == nullptr) {
            // Handed on as it stands.
            (*sample)->Release();
            *sample = served;
            served = nullptr;
        } else {
            BYTE* raw = nullptr;
            served->GetPointer(&raw);
            float* out = SampleFloats(target, std::int64_t{n} * channels);
            // The service may deliver fewer frames than asked for; the rest of the block is
            // cleared instead of keeping old data.
            const std::int32_t frames =
                std::min<std::int32_t>(n, served->GetActualDataLength() /
                                              (4 * std::max(servedChannels, 1)));
            if (out != nullptr && raw != nullptr) {
                MixBlock block = MakeBlock(out, raw, frames, 4, servedChannels, channels, gain, gain);
                MixSamplesIntoFloat(block, 0, nullptr);
                ZeroFrames(out + std::int64_t{frames} * channels, n - frames, channels);
            }
        }
        if (served != nullptr)
            served->Release();
    } else {
        IInputDeviceBuffers* devices = g_inputBuffers.load();
        InputDeviceFrames input;
        if (devices == nullptr || !devices->GetTrackInput(track->GetInputPort(), &input) ||
            input.data == nullptr)
            return S_FALSE;
        // Eight bytes hold one stereo frame of the widest sample, 2 × 4 bytes, whatever the
        // device's width is.
        const std::int32_t capacity =
            static_cast<std::int32_t>(scratch->gather.Size() / 8);
        // Uses count and not n, because the adjustment is made by the resampler further down. It
        // must see the frames as they were recorded.
        const std::int32_t frames = std::min({count, input.frames, capacity});
        const std::int32_t b = input.bytesPerSample;
        const auto* device = static_cast<const unsigned char*>(input.data);
        auto* gathered = static_cast<unsigned char*>(scratch->gather.Data());
        // Gather the pair: one pair frame of 2 × b bytes a step.
        for (std::int32_t i = 0; i < frames; ++i)
            std::memcpy(gathered + std::int64_t{i} * 2 * b,
                        device + (std::int64_t{i} * input.deviceChannels + input.pairChannel) * b,
                        static_cast<std::size_t>(2 * b));
        std::int32_t bytes = b;
        if (b > 2 && input.formatKind != 0) {
            // For 32-bit data of kinds 2 and 4 the whole word is full scale; otherwise the divisor
            // follows from the bits in use, so 24 bits give 1/8388608.
            const double scale = b == 4 && (input.formatKind == 2 || input.formatKind == 4)
                                     ? 1.0 / 2147483648.0
                                     : 1.0 / std::ldexp(1.0, input.bits - 1);
            auto* floats = reinterpret_cast<float*>(gathered);
            for (std::int64_t i = 0; i < std::int64_t{frames} * 2; ++i) {
                std::int32_t v = 0;
                if (b == 3) {
                    const unsigned char* p = gathered + i * 3;
                    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                  static_cast<std::uint32_t>(p[1]) << 16 |
                                                  static_cast<std::uint32_t>(p[2]) << 24) >>
                        8;
                } else {
                    std::memcpy(&v, gathered + i * 4, 4);
                }
                floats[i] = static_cast<float>(v * scale);
            }
            bytes = 4;
        }
        const unsigned char* source = gathered;
        std::int32_t produced = frames;
        // Stretches or shrinks the input by the adjustment, using this stream's own history index
        // so that successive blocks join up.
        if (adjustment != 0 && frames > 0 && (bytes == 4 || bytes == 2)) {
            const std::int32_t grown = std::max(frames + adjustment, 0);
            // The buffer has to hold the longer of the two lengths, which is why the work is done
            // in the larger buffer: at a block size of 1024, a growth of 2 needs 1026 × 8 = 8208
            // bytes, more than gather's 8192 but well within 16384.
            if (std::int64_t{std::max(frames, grown)} * 2 * bytes <=
                static_cast<std::int64_t>(scratch->resampled.Size())) {
                auto* copy = static_cast<unsigned char*>(scratch->resampled.Data());
                std::memcpy(copy, gathered, static_cast<std::size_t>(frames) * 2 * bytes);
                if (bytes == 4)
                    ResampleFloat(m_resamplerIndex, 2, reinterpret_cast<float*>(copy), frames,
                                  adjustment);
                else
                    Resample16(m_resamplerIndex, 2, reinterpret_cast<std::int16_t*>(copy), frames,
                               adjustment);
                source = copy;
                produced = grown;
            }
        }
        // If the resampler was passed over, a negative adjustment leaves more input than room:
        // with 512 frames and an adjustment of -4, only 508 may be written.
        produced = std::min(produced, n);
        // Four-byte samples are at full scale 1.0 by now; narrower ones get their scaling through
        // the mix gain.
        const double dataGain = bytes == 4 ? 1.0 : 1.0 / std::ldexp(1.0, input.bits - 1);
        // Also writes any silence still pending over the whole block. It has to happen before the
        // adding mixes below, which would otherwise add to old data.
        float* out = SampleFloats(target, std::int64_t{n} * channels);
        if (out == nullptr)
            return S_FALSE;
        // Selections 1 and 2 take only the left or the right channel of the pair: the other gets
        // gain 0, and the chosen one is raised by √2, about 3 dB. Other values use both channels
        // as they are.
        if (input.selection == 1 || input.selection == 2) {
            const double left = input.selection == 1 ? dataGain * gain * kSqrt2 : 0.0;
            const double right = input.selection == 2 ? dataGain * gain * kSqrt2 : 0.0;
            if (channels == 2) {
                // For a stereo stream the chosen channel is first folded to mono in the mix
                // scratch and then added to both sides. The fold overwrites, as the scratch holds
                // old data, and the spread adds, as the target may hold clips.
                auto* mono = static_cast<float*>(scratch->mix.Data());
                MixBlock down = MakeBlock(mono, source, produced, bytes, 2, 1, left, right);
                MixSamplesIntoFloat(down, 0, nullptr);
                MixBlock up = MakeBlock(out, mono, produced, 4, 1, 2, 1.0, 1.0);
                MixSamplesIntoFloat(up, 1, nullptr);
            } else {
                MixBlock down = MakeBlock(out, source, produced, bytes, 2, 1, left, right);
                MixSamplesIntoFloat(down, 1, nullptr);
            }
        } else {
            MixBlock both = MakeBlock(out, source, produced, bytes, 2, channels, dataGain * gain,
                                      dataGain * gain);
            MixSamplesIntoFloat(both, 1, nullptr);
        }
    }
    if (meterSample != nullptr) {
        REFERENCE_TIME start = m_positionTime.load();
        meterSample->SetTime(&start, nullptr);
    }
    // While stopped no clip renderer moves the position, so it advances here by the frames
    // monitored. During playback RenderClips has moved it already, and doing it again would count
    // the block twice.
    if (stopped) {
        const std::int32_t position = m_position.load() + n;
        m_position.store(position);
        m_positionTime.store(ToReferenceTime(position, rate));
    }
    return S_OK;
}
