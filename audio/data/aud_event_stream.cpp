// Streaming an audio clip's frames for the mixer: ordinary clips through the
// files' disk-read buffers, held groove clips rendered from memory, fitted to
// the length they take at the song tempo (shortened by a crossfade into their
// own tail, lengthened by overlapping copies) and optionally transposed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "audio/data/aud_event_imp.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/graph/dsp/mix_kernels.h"
#include "foundation/containers/memory_utils.h"

namespace {

// Scratch for widening packed 24-bit sources inside a fade, reserved ahead
// by PrepareGrooveStreaming so that the streaming path never allocates.
thread_local std::vector<float> t_grooveScratch;

// How a clip of S frames fills a timeline of L frames.
struct GroovePlan {
    // Equal plays clip frames one for one, Shorten jumps towards the clip's tail through one
    // crossfade, and Lengthen lays several copies over each other.
    enum Kind { Equal, Shorten, Lengthen } kind = Equal;
    std::int64_t L = 0;
    std::int64_t S = 0;
    std::int64_t F = 0;   // fade length (0: no fades)
    std::int64_t N = 1;   // copies (lengthen)
    std::int64_t ov = 0;  // overlap (lengthen)
    std::int64_t h = 0;   // hop between copies (lengthen)

    // What timeline frame t plays: clip frame k alone, or k fading out with
    // k2 fading in at weight x (0..1 through the fade).
    struct Frame {
        std::int64_t k = 0;
        std::int64_t k2 = 0;
        bool fade = false;
        double x = 0.0;
    };
};

// The ratio at which a small change of length gets only a short fade.
constexpr float kShortFadeRatio = 1.04f;

// Chooses the plan from the timeline length L, the clip length S and the sample rate R alone, so
// separate calls for neighbouring ranges arrive at the same fades without keeping state. The
// examples below use S = 44100 and R = 44100.
GroovePlan MakeGroovePlan(std::int64_t L, std::int64_t S, std::int64_t R) {
    GroovePlan p;
    p.L = L;
    p.S = S;
    // Empty lengths also leave with the default plan, which keeps the divisions below away from
    // zero.
    if (L == S || S <= 0 || L <= 0)
        return p;
    if (L < S) {
        // The fade takes at most 80 percent of the timeline and a quarter of a second: L = 40000
        // gives min(32000, 11025) = 11025. L = 43000 has a ratio of about 1.026, so its fade is
        // cut to 1102 frames.
        p.kind = GroovePlan::Shorten;
        p.F =
            std::min<std::int64_t>(static_cast<std::int64_t>(0.8 * static_cast<double>(L)), R / 4);
        if (static_cast<double>(S) / static_cast<double>(L) < static_cast<double>(kShortFadeRatio))
            p.F = std::min<std::int64_t>(p.F, R / 40);
    } else {
        p.kind = GroovePlan::Lengthen;
        // The least overlap wanted, half the clip or a fifth of a second: here min(22050, 8820) =
        // 8820. Being at most half of S, it keeps the divisor S - ov0 positive.
        const std::int64_t ov0 = std::min<std::int64_t>(5 * S / 10, R / 5);
        // The smallest number of copies that covers L with at least ov0 of overlap. L = 60000
        // gives 51180 / 35280 + 1 = 2. As L exceeds S there are at least two copies, so the next
        // line never divides by zero.
        p.N = (L - ov0) / (S - ov0) + 1;
        // The surplus of all copies together is spread over the joins: (88200 - 60000) / 1 =
        // 28200, which leaves a hop of 15900, and the second copy ends at 15900 + 44100 = 60000.
        p.ov = (p.N * S - L) / (p.N - 1);
        p.h = S - p.ov;
        // With more than two copies the fade is limited to two thirds of the overlap and to one
        // hop. L = 100000 gives three copies, an overlap of 16150, a hop of 27950 and a fade of
        // 10766.
        p.F = p.N > 2 ? std::min<std::int64_t>(2 * p.ov / 3, S - p.ov)
                      : std::min<std::int64_t>(p.ov, R / 4);
        if (static_cast<double>(L) / static_cast<double>(S) < static_cast<double>(kShortFadeRatio))
            p.F = std::min<std::int64_t>(p.F, R / 40);
        if (p.h <= 0) {
            // A degenerate clip (a frame or two): play it as it stands.
            p.kind = GroovePlan::Equal;
        }
    }
    p.F = std::max<std::int64_t>(p.F, 0);
    return p;
}

// Lengthen: the copy that plays timeline frame t.
struct GrooveCopy {
    std::int64_t c;  // copies after this one
    std::int64_t j;  // index of this copy
    std::int64_t e;  // timeline frame where it ends
};

// Counts hops back from the end of the timeline, so the last copy ends exactly at L and any
// remainder from rounding the overlap is taken off the tails of the copies. With L = 60000, a hop
// of 15900 and two copies, frame 44099 has one copy after it and belongs to the first, which ends
// at 44100; frame 44100 belongs to the second.
GrooveCopy CopyAt(const GroovePlan& p, std::int64_t t) {
    GrooveCopy cp;
    // Early frames lie more hops from the end than there are copies: frame 0 gives 59999 / 15900 =
    // 3, held to 1 so that it stays in the first copy.
    cp.c = std::min<std::int64_t>((p.L - t - 1) / p.h, p.N - 1);
    cp.c = std::max<std::int64_t>(cp.c, 0);
    cp.j = p.N - 1 - cp.c;
    cp.e = p.L - cp.c * p.h;
    return cp;
}

// Maps a single timeline frame for the pitched renderer, whose frames are not consecutive.
// MixGrooveFromMemory works out the same mapping for whole runs, so a change to the fades or
// copies belongs in both.
GroovePlan::Frame PlanFrame(const GroovePlan& p, std::int64_t t) {
    GroovePlan::Frame f;
    switch (p.kind) {
        case GroovePlan::Equal:
            f.k = std::min(t, p.S - 1);
            break;
        case GroovePlan::Shorten:
            f.k = t;
            if (p.F > 0 && t >= p.L - p.F) {
                f.fade = true;
                // The incoming frame is shifted by the length removed, so the last timeline frame
                // L - 1 lands on the clip's last frame S - 1.
                f.k2 = t + (p.S - p.L);
                f.x = static_cast<double>(t - (p.L - p.F)) / static_cast<double>(p.F);
            }
            break;
        case GroovePlan::Lengthen: {
            const GrooveCopy cp = CopyAt(p, t);
            f.k = t - cp.j * p.h;
            if (cp.c >= 1 && p.F > 0 && cp.e - p.F <= t) {
                f.fade = true;
                // Rounding in the overlap can place the fade slightly before the next copy begins;
                // holding k at one hop keeps k2 from going below 0.
                f.k = std::max(f.k, p.h);
                f.k2 = f.k - p.h;
                f.x = static_cast<double>(t - (cp.e - p.F)) / static_cast<double>(p.F);
            }
            break;
        }
    }
    return f;
}

// What both memory routines work out from the request and the clip.
struct GrooveSetup {
    std::int32_t b = 2;   // bytes per held sample
    std::int32_t cs = 1;  // held channels
    std::int32_t co = 1;  // output channels
    // Gain for each side with pan and the integer scale multiplied in, so one factor takes a held
    // sample to its output level.
    double gL = 0.0;
    double gR = 0.0;
};

// The held data's layout comes from the clip's format, not from the request:
// the request is rewritten by each delivery (width 32, two source channels),
// and a range that wraps round the clip renders again with the same request.
GrooveSetup PrepareGroove(const CAudEventImp& imp, StreamReadRequest& request,
                          const WAVEFORMATEX& format) {
    if (request.sampleBits == 24)
        request.sampleBits = 32;  // 24-bit files are held as floats
    GrooveSetup s;
    // 24-bit clips are held as 32-bit floats, so their sample takes 4 bytes here; 16-bit clips
    // stay at 2.
    const std::int32_t w = format.wBitsPerSample == 24 ? 32 : format.wBitsPerSample;
    s.b = (w + 7) / 8;
    s.cs = std::max<std::int32_t>(format.nChannels, 1);
    s.co = std::max(request.outputChannels, 1);
    // Held floats are full scale already; integers scale by their width.
    const double scale = w == 32 ? 1.0 : 1.0 / std::ldexp(1.0, std::max(w - 1, 0));
    const double pan = imp.pan;
    // At pan 0.5 both sides are at full level, and moving away lowers only the far side: 0.75
    // gives left 0.5 and right 1.
    const double left = std::min(1.0, 2.0 * (1.0 - pan));
    const double right = std::min(1.0, 2.0 * pan);
    s.gL = imp.gain * left * scale;
    s.gR = imp.gain * right * scale;
    if (request.sourceChannels == 1 && s.co == 2)
        request.sourceChannels = 2;  // what is delivered is stereo
    return s;
}

// The mix kernels take 16-bit integers, packed 24-bit integers and floats.
bool GrooveWidthMixable(std::int32_t b) {
    return b == 2 || b == 3 || b == 4;
}

// Hands one mixed piece to the callback. The record lives on the stack and the next piece
// overwrites the float buffer, so the callback must take what it needs before it returns. Its
// result is not looked at. `position` is that of the whole range being mixed; `before` tells how
// far into the range this piece begins.
void DeliverGroovePiece(StreamReadRequest& request, StreamDeliveryCallback callback,
                        std::int32_t position, std::int32_t before, std::int32_t frames,
                        float* floatBuffer, void* destination) {
    // The data handed over is mixed float whatever the clip holds, and the callback reads the
    // width from the request.
    request.sampleBits = 32;
    StreamDeliveryRecord record;
    record.request = &request;
    record.stream = nullptr;
    record.framesBefore = before;
    record.framesRequested = frames;
    record.framesInPiece = frames;
    record.pieceData = floatBuffer;
    record.destination = destination;
    record.floatBuffer = nullptr;
    record.position = position;
    if (callback != nullptr)
        callback(&record);
}

MixBlock GrooveBlock(const GrooveSetup& s, float* dst, const void* src, std::int64_t frames) {
    // Zeroed first, so the steps and curves stay 0 and the gain is constant unless GrooveRampBlock
    // sets them.
    MixBlock block{};
    block.dst = dst;
    block.src = src;
    block.frames = static_cast<std::uint32_t>(frames);
    block.gain0 = s.gL;
    block.gain1 = s.gR;
    block.bytesPerSample = static_cast<std::uint32_t>(s.b);
    block.srcChannels = static_cast<std::uint32_t>(s.cs);
    block.dstChannels = static_cast<std::uint32_t>(s.co);
    // Reached by held floats with full gain on both sides; 16-bit samples carry the scale of 1 /
    // 32768 in their gain.
    block.unity = s.gL == 1.0 && s.gR == 1.0 ? 1 : 0;
    return block;
}

// A faded source: the gain follows g0, g0 + d1, ... with d1 growing by d2
// each frame, scaled by each side's gain.
MixBlock GrooveRampBlock(const GrooveSetup& s, float* dst, const void* src, std::int64_t frames,
                         double g0, double d1, double d2) {
    MixBlock block = GrooveBlock(s, dst, src, frames);
    block.gain0 = g0 * s.gL;
    block.gain1 = g0 * s.gR;
    block.step0 = d1 * s.gL;
    block.step1 = d1 * s.gR;
    block.curve0 = d2 * s.gL;
    block.curve1 = d2 * s.gR;
    // GrooveBlock may have set this from the side gains alone, which would be wrong for a gain
    // that changes in each frame.
    block.unity = 0;
    return block;
}

// The scratch a faded piece of packed samples needs, or null when the
// thread's reserve is too small (the kernels then see no packed source, as
// held data is never packed).
float* GrooveScratch(const GrooveSetup& s, std::int64_t frames) {
    if (s.b != 3)
        return nullptr;
    // Counted in floats, one for each held channel of each frame.
    const std::size_t want = static_cast<std::size_t>(frames) * static_cast<std::size_t>(s.cs);
    return t_grooveScratch.size() >= want ? t_grooveScratch.data() : nullptr;
}

// Adapts a file's piece-by-piece delivery to the stream's record.
struct StreamDeliverAdapter {
    WaveDeliverRequest wave;  // first: the file hands back its address
    StreamDeliveryRecord* record;
    StreamDeliveryCallback callback;
};

// Called by the file for each piece it reads. Only the fields that change from piece to piece are
// copied; the request, destination, float buffer and position were set once by StreamSamples.
HRESULT StreamDeliverPiece(WaveDeliverRequest* wave) {
    auto* adapter = reinterpret_cast<StreamDeliverAdapter*>(wave);
    StreamDeliveryRecord& record = *adapter->record;
    record.stream = wave->stream;
    record.framesBefore = wave->delivered;
    record.framesRequested = wave->requested;
    record.framesInPiece = wave->pieceFrames;
    record.pieceData = wave->pieceData;
    // Only a negative answer stops the file's delivery; without a callback each piece counts as
    // accepted.
    const std::int32_t taken = adapter->callback != nullptr ? adapter->callback(&record) : 0;
    return taken < 0 ? E_FAIL : S_OK;
}

}  // namespace

// The scratch belongs to the calling thread, so this must run on the thread that will stream. At
// 44100 it asks for 11025 frames, which is 88256 bytes or 22064 floats.
bool PrepareGrooveStreaming(std::int32_t sampleRate) {
    const std::size_t frames = static_cast<std::size_t>(std::max(sampleRate, 0) / 4);
    // F x 8 + 56 bytes: two floats a frame and some room for alignment.
    const std::size_t floats = (frames * 8 + 56 + sizeof(float) - 1) / sizeof(float);
    try {
        // The reserve only grows, and assign sets the size, which is what GrooveScratch compares
        // against.
        if (t_grooveScratch.size() < floats)
            t_grooveScratch.assign(floats, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Splits the range into pieces, one for each block, and sends each down one of three ways:
// silence, disk delivery through the file's stream, or mixing from held memory. Mode 1 produces no
// samples and only describes the work to the callback. The answer is 1 when there is nothing to
// play as well, and 0 with the status in LastAudioError when a file has no stream or delivers too
// few frames.
int CAudEventImp::StreamSamples(std::int32_t start, std::int32_t end, void* destination,
                                float* floatBuffer, std::int32_t mode,
                                StreamDeliveryCallback callback, StreamReadRequest* request,
                                std::int32_t bytesPerSample, std::int32_t targetLength,
                                std::int32_t key) const {
    const bool memory = grooveFlag != 0 && IsLoadedInMemory();
    const std::int32_t length = GetLength();
    if (start >= end || length <= 0)
        return 1;

    WAVEFORMATEX format{};
    GetFormatInto(&format, platform::media::kWaveFormatExBytes);
    // A caller's width of 0 means the clip's own, rounded up to whole bytes.
    const std::int32_t b = bytesPerSample != 0 ? bytesPerSample : (format.wBitsPerSample + 7) / 8;
    const std::int32_t c = request != nullptr ? request->outputChannels : format.nChannels;
    // Bytes of one frame in the destination, which can differ from the clip's own frame; the
    // silence fills and the steps of `out` are measured with it.
    const std::int64_t f = static_cast<std::int64_t>(b) * c;
    auto* out = static_cast<unsigned char*>(destination);

    if (grooveFlag != 0 && !memory) {
        // Silence until the clip is loaded.
        if (mode != 1 && out != nullptr)
            FillPattern32(out, 0, static_cast<std::size_t>((end - start) * f));
        return 1;
    }
    if (memory && mode == 1) {
        // Held data needs no disk read, so a single record with a null stream stands for the whole
        // range.
        StreamDeliveryRecord record;
        record.request = request;
        record.stream = nullptr;
        if (callback != nullptr)
            callback(&record);
        return 1;
    }

    // The memory path needs a request; a caller without one gets the clip's
    // own layout.
    StreamReadRequest ownRequest;
    if (memory && request == nullptr) {
        ownRequest.sampleBits = format.wBitsPerSample;
        ownRequest.sourceChannels = format.nChannels;
        ownRequest.outputChannels = format.nChannels;
        request = &ownRequest;
    }

    // Timeline frames for each clip frame: a clip of 44100 fitted to 60000 gives about 1.36. Disk
    // clips ignore it and play at their own length.
    const double scale = static_cast<double>(targetLength) / static_cast<double>(length);
    std::int32_t i = 0;
    std::int32_t offset = 0;
    if (memory) {
        const std::int32_t firstStart = m_blocks[0].start;
        offset = static_cast<std::int32_t>(start / scale) == firstStart ? 0 : start - firstStart;
    } else {
        i = FindBlock(start);
        if (i >= GetBlockCount())
            return 1;
        offset = start - m_blocks[std::size_t(i)].start;
    }
    std::int32_t remaining = end - start;
    const std::int32_t base = request != nullptr ? request->basePosition : 0;

    while (remaining > 0 && i < GetBlockCount()) {
        const CRegion& block = m_blocks[std::size_t(i)];
        // A held clip's block is measured at its fitted length, rounded to the nearest frame, and
        // offset is in timeline frames as well; a disk block is measured in file frames.
        std::int32_t n = memory ? static_cast<std::int32_t>(block.length * scale + 0.5) - offset
                                : block.length - offset;
        if (n <= 0)
            return 1;
        n = std::min(n, remaining);
        // end - remaining is the timeline frame reached so far. With start 1000, end 5000 and base
        // 20000, the first piece is at 21000, and after 1500 frames the next is at 22500.
        const std::int32_t position = base + (end - remaining);

        IFile* file = block.file != nullptr ? block.file->GetFile() : nullptr;
        if (file == nullptr) {
            if (mode != 1 && out != nullptr)
                FillPattern32(out, 0, static_cast<std::size_t>(n * f));
        } else {
            IStreamingFile* stream = nullptr;
            // A success brings a reference that is given back once, by the Release after the
            // branches; a return added in between would leak it.
            const HRESULT hr = file->QueryInterface(platform::com::uuidof<IStreamingFile>(),
                                                    reinterpret_cast<void**>(&stream));
            if (FAILED(hr) || stream == nullptr) {
                SetLastAudioError(FAILED(hr) ? hr : E_NOINTERFACE);
                return 0;
            }
            // Preset to the full count, so that the branches that deliver nothing through the file
            // pass the check for a short read.
            std::int32_t done = n;
            if (mode == 1) {
                StreamDeliveryRecord record;
                record.request = request;
                record.stream = stream;
                // In this mode the field carries the absolute frame in the file where reading will
                // begin, not a count of frames already delivered.
                record.framesBefore = block.fileOffset + offset;
                record.framesRequested = n;
                record.floatBuffer = floatBuffer;
                record.position = position;
                if (callback != nullptr)
                    callback(&record);
            } else if (!memory) {
                StreamDeliveryRecord record;
                record.request = request;
                record.destination = out;
                record.floatBuffer = floatBuffer;
                record.position = position;
                StreamDeliverAdapter adapter{};
                // DeliverFrames learns the number of frames from here; its result is compared with
                // n below.
                adapter.wave.requested = n;
                adapter.record = &record;
                adapter.callback = callback;
                done = stream->DeliverFrames(block.fileOffset + offset, 0, &adapter.wave,
                                             &StreamDeliverPiece);
            } else {
                std::int32_t regionLength = 0;
                std::int32_t regionStart = 0;
                const void* data =
                    block.file->GetLoadedRegion(block.fileOffset, &regionLength, &regionStart);
                if (data == nullptr) {
                    if (out != nullptr)
                        FillPattern32(out, 0, static_cast<std::size_t>(n * f));
                } else {
                    const double ratio = GetPlaybackRatio(key);
                    // The block's first frame counted from the start of the held region: file
                    // frame 5000 in a region that begins at 4000 is frame 1000 of the data.
                    const std::int32_t dataOffset = block.fileOffset - regionStart;
                    // At exactly 1 whole runs can go through the mix kernels; other ratios need
                    // interpolation frame by frame.
                    done = ratio == 1.0
                               ? MixGrooveFromMemory(position, dataOffset, offset, n, data, out,
                                                     floatBuffer, callback, request, format,
                                                     targetLength)
                               : MixGrooveFromMemoryPitched(position, dataOffset, offset, n, data,
                                                            out, floatBuffer, callback, request,
                                                            format, targetLength, ratio);
                }
            }
            stream->Release();
            if (done != n) {
                SetLastAudioError(AUD_E_SHORT_READ);
                return 0;
            }
        }
        if (out != nullptr)
            out += n * f;
        // Later pieces begin at the front of their block. A held clip keeps the same block, so a
        // range past its end wraps round: with a fitted length of 60000, frames 59000 to 61000
        // play the last 1000 and then the first 1000.
        offset = 0;
        if (!memory)
            ++i;
        remaining -= n;
    }
    return 1;
}

// Mixes n timeline frames from offset o in runs that have one source and one gain curve each.
// Every run is written to the front of floatBuffer and delivered before the next is mixed. Without
// a request or buffer it still answers n, so that the caller does not take it for a short read.
std::int32_t CAudEventImp::MixGrooveFromMemory(std::int32_t position, std::int32_t dataOffset,
                                               std::int32_t o, std::int32_t n, const void* data,
                                               void* destination, float* floatBuffer,
                                               StreamDeliveryCallback callback,
                                               StreamReadRequest* request,
                                               const WAVEFORMATEX& format, std::int32_t T) const {
    if (request == nullptr || floatBuffer == nullptr || n <= 0)
        return n;
    const GrooveSetup s = PrepareGroove(*this, *request, format);
    const GroovePlan plan = MakeGroovePlan(T, GetLength(), format.nSamplesPerSec);
    const auto* held = static_cast<const unsigned char*>(data);
    const std::int64_t frameBytes = static_cast<std::int64_t>(s.b) * s.cs;
    const auto clipFrame = [&](std::int64_t k) {
        return held + (static_cast<std::int64_t>(dataOffset) + k) * frameBytes;
    };
    const double F = static_cast<double>(plan.F);
    const double F2 = F * F;

    std::int64_t t = o;
    const std::int64_t stop = static_cast<std::int64_t>(o) + n;
    while (t < stop) {
        // Cut the piece so that it lies wholly inside or outside one fade.
        std::int64_t pieceEnd = stop;
        bool fade = false;
        std::int64_t fadeStart = 0;
        std::int64_t k = t;
        std::int64_t k2 = 0;
        switch (plan.kind) {
            case GroovePlan::Equal:
                k = std::min(t, plan.S - 1);
                break;
            case GroovePlan::Shorten:
                // With L = 40000, S = 44100 and a fade of 11025, the run before frame 28975 is
                // plain; from there on clip frame t fades out while t + 4100 fades in.
                fadeStart = plan.L - plan.F;
                if (plan.F > 0 && t >= fadeStart) {
                    fade = true;
                    k2 = t + (plan.S - plan.L);
                } else {
                    pieceEnd = std::min(pieceEnd, fadeStart);
                }
                break;
            case GroovePlan::Lengthen: {
                // With L = 60000 and S = 44100 at 44100 Hz the runs are 0 to 33075 plain, 33075 to
                // 44100 fading, and 44100 to 60000 plain. The fade's last incoming frame is 44099
                // - 15900 = 28199, and the next run starts at 28200, so the second copy continues
                // without a jump.
                const GrooveCopy cp = CopyAt(plan, t);
                k = t - cp.j * plan.h;
                pieceEnd = std::min(pieceEnd, cp.e);
                fadeStart = cp.e - plan.F;
                if (cp.c >= 1 && plan.F > 0) {
                    if (t < fadeStart) {
                        pieceEnd = std::min(pieceEnd, fadeStart);
                    } else {
                        fade = true;
                        if (k < plan.h) {
                            // The incoming copy would start before the clip:
                            // hold it at the clip's first frame, one frame at a time.
                            k = plan.h;
                            pieceEnd = t + 1;
                        }
                        k2 = k - plan.h;
                    }
                }
                break;
            }
        }
        const std::int64_t frames = pieceEnd - t;
        // Widths the kernels do not take, such as 8-bit, become silence but are still delivered,
        // so the callback sees each frame of the range.
        if (!GrooveWidthMixable(s.b)) {
            std::fill_n(floatBuffer, frames * s.co, 0.0f);
        } else if (!fade) {
            MixBlock block = GrooveBlock(s, floatBuffer, clipFrame(k), frames);
            MixSamplesIntoFloat(block, 0, GrooveScratch(s, frames));
        } else {
            // Frames already passed in this fade. A request may begin in the middle of one, so the
            // starting gains are worked out from d rather than assumed to be 1 and 0.
            const double d = static_cast<double>(t - fadeStart);
            // The outgoing gain is 1 - x * x and the incoming one 1 - (1 - x) * (1 - x), given to
            // the kernel as a start, a first step and a constant change of step. For F = 4 the
            // outgoing gains are 1, 15/16, 12/16 and 7/16, with steps of -1/16, -3/16 and -5/16,
            // each smaller by 2/16; the incoming ones are 0, 7/16, 12/16 and 15/16.
            const double outG0 = 1.0 - (d / F) * (d / F);
            const double outD1 = -(2.0 * d + 1.0) / F2;
            const double inG0 = 1.0 - (1.0 - d / F) * (1.0 - d / F);
            const double inD1 = (1.0 - (1.0 - 1.0 / F) * (1.0 - 1.0 / F)) - 2.0 * d / F2;
            const double d2 = -2.0 / F2;
            float* scratch = GrooveScratch(s, frames);

            // The outgoing side must be mixed first: it overwrites the buffer, and the incoming
            // side is then added to it.
            MixBlock fadeOut =
                GrooveRampBlock(s, floatBuffer, clipFrame(k), frames, outG0, outD1, d2);
            MixSamplesIntoFloat(fadeOut, 0, scratch);
            MixBlock fadeIn =
                GrooveRampBlock(s, floatBuffer, clipFrame(k2), frames, inG0, inD1, d2);
            MixSamplesIntoFloat(fadeIn, 1, scratch);
        }
        DeliverGroovePiece(*request, callback, position, static_cast<std::int32_t>(t - o),
                           static_cast<std::int32_t>(frames), floatBuffer, destination);
        t = pieceEnd;
    }
    return n;
}

// Plans the fit in clip frames as they pass at this pitch, then reads that plan at steps of
// `ratio` with linear interpolation. Unlike the unpitched routine it fills the whole range and
// delivers it as one piece.
std::int32_t CAudEventImp::MixGrooveFromMemoryPitched(
    std::int32_t position, std::int32_t dataOffset, std::int32_t o, std::int32_t n,
    const void* data, void* destination, float* floatBuffer, StreamDeliveryCallback callback,
    StreamReadRequest* request, const WAVEFORMATEX& format, std::int32_t T, double ratio) const {
    if (request == nullptr || floatBuffer == nullptr || n <= 0)
        return n;
    const GrooveSetup s = PrepareGroove(*this, *request, format);
    const std::int64_t S = GetLength();
    const auto* held = static_cast<const unsigned char*>(data);
    const std::int64_t frameBytes = static_cast<std::int64_t>(s.b) * s.cs;

    // Clip frames used up by T timeline frames: T = 40000 at a ratio of 1.5 needs 60000, so a clip
    // of 44100 must be lengthened although the timeline is shorter than the clip.
    const std::int64_t Lr = static_cast<std::int64_t>(T * ratio + 0.5);
    GroovePlan plan;
    if (Lr < S) {
        // The shortened plan takes the product cut down, not rounded: 40000.6 compares as 40001
        // but is planned as 40000.
        plan = MakeGroovePlan(static_cast<std::int64_t>(T * ratio), S, format.nSamplesPerSec);
    } else if (Lr > S) {
        plan = MakeGroovePlan(Lr, S, format.nSamplesPerSec);
    } else {
        if (T == S) {
            // Same length: the ratio is not applied.
            if (GrooveWidthMixable(s.b)) {
                MixBlock block =
                    GrooveBlock(s, floatBuffer,
                                held + (static_cast<std::int64_t>(dataOffset) + o) * frameBytes, n);
                MixSamplesIntoFloat(block, 0, GrooveScratch(s, n));
            } else {
                std::fill_n(floatBuffer, static_cast<std::size_t>(n) * s.co, 0.0f);
            }
            DeliverGroovePiece(*request, callback, position, 0, n, floatBuffer, destination);
            return n;
        }
        // The pitch change alone makes the clip fit, so the plan stays Equal without fades; L is
        // still needed for the clamp in the loop below.
        plan.L = S;
        plan.S = S;
    }

    if (s.b != 2 && s.b != 4) {
        // Other widths are not rendered pitched: deliver silence, never the
        // buffer's stale contents.
        std::fill_n(floatBuffer, static_cast<std::size_t>(n) * s.co, 0.0f);
        DeliverGroovePiece(*request, callback, position, 0, n, floatBuffer, destination);
        return n;
    }

    // For a mono clip this is channel 0, so both sides play the same samples.
    const std::int64_t lastChannel = s.cs - 1;
    // Integers are returned unscaled because gL and gR already contain their scale; the copy
    // avoids reading through an unaligned pointer.
    const auto sample = [&](std::int64_t k, std::int64_t channel) -> float {
        const unsigned char* p =
            held + (static_cast<std::int64_t>(dataOffset) + k) * frameBytes + channel * s.b;
        if (s.b == 2) {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<float>(v);
        }
        float v;
        std::memcpy(&v, p, 4);
        return v;
    };
    const auto interpolated = [&](std::int64_t k, std::int64_t channel, float phi) {
        // With phi = 0.25, neighbouring samples 100 and 200 give 125.
        return (1.0f - phi) * sample(k, channel) + phi * sample(k + 1, channel);
    };
    const auto value = [&](const GroovePlan::Frame& fr, std::int64_t channel, float phi) {
        const float a = interpolated(fr.k, channel, phi);
        if (!fr.fade)
            return static_cast<double>(a);
        const double x = fr.x;
        // The same two curves as in the unpitched routine, evaluated directly from x because the
        // frames do not follow each other one by one.
        return a * (1.0 - x * x) +
               interpolated(fr.k2, channel, phi) * (1.0 - (1.0 - x) * (1.0 - x));
    };

    float* dst = floatBuffer;
    for (std::int64_t t = o; t < static_cast<std::int64_t>(o) + n; ++t) {
        // Computed from t each time instead of adding up the ratio, so rounding does not build up
        // and separate ranges join exactly. Frame 3 at a ratio of 1.5 gives 4.5: plan frame 4 with
        // phi 0.5.
        const double p = static_cast<double>(t) * ratio;
        std::int64_t i = static_cast<std::int64_t>(p);
        const float phi = static_cast<float>(p - static_cast<double>(i));
        // Keeps the frame inside the plan, which may be a little shorter than the rounded product
        // of length and ratio.
        i = std::min(i, plan.L - 1);
        const GroovePlan::Frame fr = PlanFrame(plan, i);
        dst[0] = static_cast<float>(value(fr, 0, phi) * s.gL);
        // A mono output gets the clip's first channel at the left gain and nothing from the
        // others.
        if (s.co == 2)
            dst[1] = static_cast<float>(value(fr, lastChannel, phi) * s.gR);
        dst += s.co;
    }
    DeliverGroovePiece(*request, callback, position, 0, n, floatBuffer, destination);
    return n;
}
