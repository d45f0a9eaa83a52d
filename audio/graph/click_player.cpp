/*
 * Mixes a beat click into song audio, block by block. The setters and Connect leave what a render
 * needs: plain settings in atomics, the loaded sounds and the host's two interfaces behind m_lock.
 * RenderClick holds that lock for its block, asks NextBeatAtOrAfter for one beat after another and
 * has Play add the single voice between them. The voice carries over between blocks, so a block
 * has to start where the last one ended or the click is cut. Transport calls leave the voice alone
 * and raise m_cutRequested for a render to take.
 */
#include "audio/graph/click_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <span>

#include "platform/audio/wave_file_reader.h"
#include "platform/com/class_registry.h"

using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kWholeNoteTicks = 3840;  // 960 per quarter

// One sample of a WAVE file's data as a float, or false for a format the
// player does not read.
bool ReadSample(const std::uint8_t* p, std::uint16_t tag, std::uint16_t bits, float* out) {
    if (tag == WAVE_FORMAT_PCM) {
        switch (bits) {
        // Eight-bit samples are unsigned with their zero at 128: 0 gives -1.0 and 255 about 0.992.
        case 8:
            *out = (static_cast<float>(p[0]) - 128.0f) / 128.0f;
            return true;
        case 16:
            *out = static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
            return true;
        case 24: {
            // The bytes fill only the low 24 bits, so the sign is spread by hand: FF FF FF is
            // 0xFFFFFF, the xor makes it 0x7FFFFF and the subtraction -1. Without this, small
            // negative samples would come out near +2.0.
            const std::int32_t w = p[0] | (p[1] << 8) | (p[2] << 16);
            *out = static_cast<float>((w ^ 0x800000) - 0x800000) / 8388608.0f;
            return true;
        }
        case 32: {
            std::int32_t w = 0;
            std::memcpy(&w, p, 4);
            *out = static_cast<float>(static_cast<double>(w) / 2147483648.0);
            return true;
        }
        default:
            return false;
        }
    }
    if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 32) {
        std::memcpy(out, p, 4);
        // A NaN or infinity is refused sample by sample; LoadSound then uses 0 on the left and the
        // left value on the right, so none reaches the mix.
        return std::isfinite(*out);
    }
    return false;
}

}  // namespace

CClickPlayer::~CClickPlayer() {
    if (m_time)
        m_time->Release();
    if (m_meters)
        m_meters->Release();
}

// ---- settings ---------------------------------------------------------------------------------

HRESULT CClickPlayer::LoadFirstBeatSound(const char*, const char* path, std::int32_t* result) {
    return LoadSound(0, path, result);
}

HRESULT CClickPlayer::LoadOtherBeatSound(const char*, const char* path, std::int32_t* result) {
    return LoadSound(1, path, result);
}

// Decodes the file without the lock, then swaps the result in. A null or empty path, an unreadable
// file or an unsupported format leaves sound null and the swap still happens, so a failed load
// also removes the beat's earlier sound and the beat falls back to its tone.
HRESULT CClickPlayer::LoadSound(int beat, const char* path, std::int32_t* result) {
    if (result)
        *result = 0;
    std::unique_ptr<Sound> sound;
    if (path && *path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        platform::audio::WaveFileLayout layout;
        if (!bytes.empty() && platform::audio::ParseWaveFile(std::span(bytes), bytes.size(), layout)) {
            const WAVEFORMATEX& format = layout.format.Format;
            std::uint16_t tag = format.wFormatTag;
            if (tag == WAVE_FORMAT_EXTENSIBLE)
                tag = static_cast<std::uint16_t>(layout.format.SubFormat.Data1 & 0xFFFF);
            const std::uint32_t bytesPerSample = format.wBitsPerSample / 8u;
            const std::uint32_t channels = format.nChannels;
            const std::uint32_t frameBytes = bytesPerSample * channels;
            float probe = 0.0f;
            // Four zero bytes cover the widest sample ReadSample takes. Decoding them tests the
            // tag and bit depth once, before memory is set aside for the frames.
            const std::uint8_t zero[4] = {};
            if (frameBytes > 0 && format.nSamplesPerSec > 0 &&
                ReadSample(zero, tag, format.wBitsPerSample, &probe)) {
                const std::uint64_t count = layout.dataBytes / frameBytes;
                sound = std::make_unique<Sound>();
                sound->rate = format.nSamplesPerSec;
                sound->frames.resize(static_cast<std::size_t>(count) * 2);
                const std::uint8_t* data = bytes.data() + layout.dataOffset;
                for (std::uint64_t k = 0; k < count; ++k) {
                    const std::uint8_t* frame = data + k * frameBytes;
                    float left = 0.0f;
                    float right = 0.0f;
                    if (!ReadSample(frame, tag, format.wBitsPerSample, &left))
                        left = 0.0f;
                    if (channels < 2 || !ReadSample(frame + bytesPerSample, tag,
                                                    format.wBitsPerSample, &right))
                        right = left;
                    sound->frames[2 * k] = left;
                    sound->frames[2 * k + 1] = right;
                }
                // A file without a whole frame counts as not loaded. Kept, it would end at its
                // first frame in Play and leave the beat silent, where a null sound gives the
                // tone.
                if (count == 0)
                    sound.reset();
            }
        }
    }
    // Read before the swap, after which sound holds the beat's earlier sound.
    const bool loaded = sound != nullptr;
    {
        CSpinLockGuard hold(m_lock);
        m_sounds[static_cast<std::size_t>(beat)].swap(sound);
    }
    // The sound replaced (or the one refused) goes here, off the render.
    sound.reset();
    if (result)
        *result = loaded ? 1 : 0;
    return loaded ? S_OK : S_FALSE;
}

HRESULT CClickPlayer::SetDuration(std::int32_t ticks) {
    m_duration.store(std::clamp(ticks, 1, 959));
    return S_OK;
}

HRESULT CClickPlayer::SetFirstBeatNote(std::int32_t note) {
    // Index 0 is the first beat and 1 the others, as in Voice::beat. Play loads note and level on
    // each call, so a change reaches a click already sounding.
    m_notes[0].store(std::clamp(note, 0, 127));
    return S_OK;
}

HRESULT CClickPlayer::SetFirstBeatLevel(std::int32_t level) {
    m_levels[0].store(std::clamp(level, 0, 127));
    return S_OK;
}

HRESULT CClickPlayer::SetOtherBeatNote(std::int32_t note) {
    m_notes[1].store(std::clamp(note, 0, 127));
    return S_OK;
}

HRESULT CClickPlayer::SetOtherBeatLevel(std::int32_t level) {
    m_levels[1].store(std::clamp(level, 0, 127));
    return S_OK;
}

HRESULT CClickPlayer::SetGain(float gain) {
    // A NaN fails both comparisons in std::clamp and would come out unchanged, so non-finite gains
    // are replaced before it.
    m_gain.store(std::isfinite(gain) ? std::clamp(gain, 0.0f, 2.0f) : 1.0f);
    return S_OK;
}

HRESULT CClickPlayer::Prepare(std::int32_t) {
    m_cutRequested.store(true);
    return S_OK;
}

HRESULT CClickPlayer::SetFirstBeatOption(std::int32_t option) {
    m_options[0].store(option);
    return S_OK;
}

HRESULT CClickPlayer::SetOtherBeatOption(std::int32_t option) {
    m_options[1].store(option);
    return S_OK;
}

HRESULT CClickPlayer::Enable(BOOL on) {
    m_enabled.store(on != FALSE);
    return S_OK;
}

// ---- host context and transport ---------------------------------------------------------------

HRESULT CClickPlayer::Connect(IUnknown* context) {
    if (!context)
        return E_POINTER;
    IMPTimeInfo* time = nullptr;
    IMfxMeterMap* meters = nullptr;
    // Both interfaces are needed. On failure the first is given back, the former context stays in
    // place and the caller keeps its reference, since context is released only on success.
    if (FAILED(context->QueryInterface(uuidof<IMPTimeInfo>(), ppvArg(&time))) ||
        FAILED(context->QueryInterface(uuidof<IMfxMeterMap>(), ppvArg(&meters)))) {
        if (time)
            time->Release();
        return E_NOINTERFACE;
    }
    {
        CSpinLockGuard hold(m_lock);
        std::swap(m_time, time);
        std::swap(m_meters, meters);
    }
    if (time)
        time->Release();
    if (meters)
        meters->Release();
    // The reference handed over with the call: the faces hold their own.
    context->Release();
    m_cutRequested.store(true);
    return S_OK;
}

HRESULT CClickPlayer::Disconnect() {
    IMPTimeInfo* time = nullptr;
    IMfxMeterMap* meters = nullptr;
    {
        // The swap waits out a block being rendered; the next one finds no context and drops the
        // voice. A second call releases nothing.
        CSpinLockGuard hold(m_lock);
        std::swap(m_time, time);
        std::swap(m_meters, meters);
    }
    if (time)
        time->Release();
    if (meters)
        meters->Release();
    return S_OK;
}

HRESULT CClickPlayer::OnStart(std::int32_t) {
    m_cutRequested.store(true);
    return S_OK;
}

HRESULT CClickPlayer::OnLoop(std::int32_t, std::int32_t) {
    m_cutRequested.store(true);
    return S_OK;
}

HRESULT CClickPlayer::OnStop(std::int32_t) {
    m_cutRequested.store(true);
    return S_OK;
}

// ---- rendering --------------------------------------------------------------------------------

std::int32_t CClickPlayer::TicksPerBeatAt(std::int32_t tick) {
    const std::int32_t index = m_meters->FindMeterIndexAtTick(tick);
    std::int32_t start = 0;
    std::int32_t beats = 0;
    std::int32_t code = 2;
    if (FAILED(m_meters->GetMeterEntry(index, &start, &beats, &code)) || code < 0 || code > 5)
        return 960;
    // The code is a power of two below a whole note: 2 gives 3840 >> 2 = 960 ticks, 3 gives 480
    // and 5 gives 120.
    return std::max(kWholeNoteTicks >> code, 1);
}

// Starts from the beat at or before frame and walks forward until an onset is not earlier than
// frame. RenderClick calls it with the lock held and the context checked for null. In 4/4, a frame
// at tick 1920 is looked up at 1919, goes back 959 ticks to the beat at 960 and reaches 1920 after
// one step.
bool CClickPlayer::NextBeatAtOrAfter(std::int64_t frame, std::int64_t* beatFrame,
                                     std::int32_t* beatTick, bool* firstBeat) {
    std::int64_t tick = 0;
    if (FAILED(m_time->ConvertTime(MpTime{frame, kMpTimeSamples, 0}, &tick, kMpTimeTicks, 0)))
        return false;
    // Ticks are rounded: one tick back, so that a beat whose onset is this
    // very frame is never passed over.
    std::int32_t at = static_cast<std::int32_t>(std::max<std::int64_t>(tick - 1, 0));
    std::int32_t measure = 0;
    std::int32_t beat = 0;
    std::int32_t inBeat = 0;
    if (FAILED(m_meters->TickToMbt(at, &measure, &beat, &inBeat)))
        return false;
    at -= inBeat;
    // A beat is one or two steps away; the bound only guards against a map
    // that answers nonsense.
    for (int step = 0; step < 8; ++step) {
        std::int64_t onset = 0;
        if (FAILED(m_time->ConvertTime(MpTime{at, kMpTimeTicks, 0}, &onset, kMpTimeSamples, 0)))
            return false;
        if (onset >= frame) {
            // The three values still describe the starting point, so they are looked up again for
            // the beat found.
            if (FAILED(m_meters->TickToMbt(at, &measure, &beat, &inBeat)))
                return false;
            *beatFrame = onset;
            *beatTick = at;
            *firstBeat = beat == 1 && inBeat == 0;
            return true;
        }
        at += TicksPerBeatAt(at);
    }
    return false;
}

// Adds one stretch of the voice and leaves played where the next stretch goes on. The sound
// pointer stays valid because RenderClick holds m_lock; a sound swapped between blocks is taken up
// at the same played count.
void CClickPlayer::Play(Voice& voice, float* stereo, std::int32_t from, std::int32_t to,
                        std::uint32_t rate) {
    const float level = m_gain.load() * static_cast<float>(m_levels[voice.beat].load()) / 127.0f *
                        kHeadroom;
    const Sound* sound = m_options[voice.beat].load() == kOptionTone
                             ? nullptr
                             : m_sounds[static_cast<std::size_t>(voice.beat)].get();
    if (sound) {
        const double step = static_cast<double>(sound->rate) / rate;
        const std::size_t frames = sound->frames.size() / 2;
        for (std::int32_t k = from; k < to; ++k, ++voice.played) {
            // Multiplied afresh and not summed, so rounding does not build up. A 44100 Hz file
            // rendered at 48000 Hz has a step of 0.91875: frame 100 falls at 91.875, between file
            // frames 91 and 92 with part 0.875.
            const double position = voice.played * step;
            const auto index = static_cast<std::size_t>(position);
            if (index >= frames) {
                voice.active = false;
                return;
            }
            const auto next = std::min(index + 1, frames - 1);
            const float part = static_cast<float>(position - static_cast<double>(index));
            for (int c = 0; c < 2; ++c) {
                const float a = sound->frames[2 * index + c];
                const float b = sound->frames[2 * next + c];
                stereo[2 * k + c] += level * (a + (b - a) * part);
            }
        }
        return;
    }
    // Note 69 is 440 Hz; note 96, 27 semitones higher, is about 2093 Hz.
    const double frequency = 440.0 * std::pow(2.0, (m_notes[voice.beat].load() - 69) / 12.0);
    const double omega = 2.0 * kPi * frequency / rate;
    for (std::int32_t k = from; k < to; ++k, ++voice.played) {
        if (voice.played >= voice.length) {
            voice.active = false;
            return;
        }
        // Starts at its full level so that the onset is the beat's frame.
        const double fade = 1.0 - static_cast<double>(voice.played) / voice.length;
        const auto value =
            static_cast<float>(level * fade * std::cos(omega * static_cast<double>(voice.played)));
        stereo[2 * k] += value;
        stereo[2 * k + 1] += value;
    }
}

HRESULT CClickPlayer::RenderClick(std::int64_t firstFrame, std::int32_t frames,
                                  std::uint32_t rate, BOOL discontinuity, float* stereo,
                                  bool* sounded) {
    if (!stereo || !sounded)
        return E_POINTER;
    *sounded = false;
    if (frames <= 0 || rate == 0)
        return S_OK;
    CSpinLockGuard hold(m_lock);
    // A block that does not start at m_nextFrame is a jump in the song, and the old click has no
    // place there.
    if (discontinuity || m_cutRequested.exchange(false) || firstFrame != m_nextFrame)
        m_voice.active = false;
    m_nextFrame = firstFrame + frames;
    if (!m_enabled.load() || !m_time || !m_meters) {
        m_voice.active = false;
        return S_OK;
    }
    const std::int64_t end = firstFrame + frames;
    std::int32_t cursor = 0;
    std::int64_t frame = firstFrame;
    // Each turn starts one beat. With 512 frames and an onset at 300, the earlier click fills [0,
    // 300), the new one starts at 300 and the search goes on from 301, so the same beat is not
    // found twice; after the loop the voice fills [300, 512).
    for (;;) {
        std::int64_t onset = 0;
        std::int32_t tick = 0;
        bool first = false;
        if (!NextBeatAtOrAfter(frame, &onset, &tick, &first) || onset >= end)
            break;
        const auto offset = static_cast<std::int32_t>(onset - firstFrame);
        // A new beat cuts the click before it.
        if (m_voice.active)
            Play(m_voice, stereo, cursor, offset, rate);
        // The length is set in ticks and follows the tempo: 60 ticks at 120 quarters a minute and
        // 48000 Hz are 1500 frames. If the conversion fails, release equals onset and the clamp
        // gives one frame, which also keeps Play from dividing by zero. The upper bound ends a
        // tone after one second.
        std::int64_t release = onset;
        const std::int64_t durationEnd = static_cast<std::int64_t>(tick) + m_duration.load();
        if (FAILED(m_time->ConvertTime(MpTime{durationEnd, kMpTimeTicks, 0}, &release,
                                       kMpTimeSamples, 0)))
            release = onset;
        m_voice.active = true;
        m_voice.beat = first ? 0 : 1;
        m_voice.played = 0;
        m_voice.length = std::clamp<std::int64_t>(release - onset, 1, rate);
        *sounded = true;
        cursor = offset;
        frame = onset + 1;
    }
    if (m_voice.active) {
        Play(m_voice, stereo, cursor, frames, rate);
        *sounded = true;
    }
    return S_OK;
}

HRESULT RegisterBuiltInClickPlayer() {
    // A local static is set up once, on the first call, even if threads arrive together.
    static const platform::com::ClassRegistration<CClickPlayer> registration(CLSID_ClickPlayer);
    return registration.result();
}
