/*
 * Copies a clip's frames block by block through one buffer into a new wave file, turning mono into
 * stereo or back in place between reading and writing. RenderEventToWaveFile settles the source
 * and target formats first, then creates the file, sets its metadata and format, and only then
 * writes audio. The helpers work on that same buffer, whose block size is chosen to hold the wider
 * of the two layouts. Integer samples are mixed in a common 32-bit form, so one averaging rule
 * serves each width. A refused or failed step leaves its status through Fail and ends the render.
 */
#include "audio/data/aud_event_render.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_progress.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "platform/media/wave_format.h"

namespace {

constexpr HRESULT kNoFormat = static_cast<HRESULT>(0x8CA00020);
// A file that cannot be made and audio that cannot be read share a status.
constexpr HRESULT kCreateFailed = static_cast<HRESULT>(0x8CA00105);
constexpr HRESULT kReadFailed = static_cast<HRESULT>(0x8CA00105);
constexpr HRESULT kWriteFailed = static_cast<HRESULT>(0x8CA00106);
constexpr std::uint32_t kRenderTitle = 27076;
// The fixed part of a wave format, without extra bytes.
constexpr std::int32_t kWaveFormatBytes = 18;

// Returns false so that a caller can leave the status and give up in one statement.
bool Fail(HRESULT status) {
    SetLastAudioError(status);
    return false;
}

// A sample of `width` bytes at p as a 32-bit value with the sample in its
// upper bits (8-bit samples are unsigned).
std::int32_t LoadWide(const std::uint8_t* p, int width) {
    switch (width) {
        case 1:
            // Flipping the top bit makes the sample signed: 0x80 (silence) becomes 0, 0xFF becomes
            // 0x7F000000 and 0x00 the most negative value.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] ^ 0x80u) << 24);
        case 2:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] | p[1] << 8) << 16);
        case 3:
            return static_cast<std::int32_t>(
                static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8);
        // This is width 4, since the caller admits only 1 to 4; memcpy is used because p need not
        // be aligned.
        default: {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    }
}

// The inverse of LoadWide: the upper `width` bytes are kept and the rest dropped without rounding,
// so 0x12345678 is stored as 0x1234 at width 2.
void StoreWide(std::uint8_t* p, int width, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    switch (width) {
        case 1:
            p[0] = static_cast<std::uint8_t>((bits >> 24) ^ 0x80u);
            break;
        case 2:
            p[0] = static_cast<std::uint8_t>(bits >> 16);
            p[1] = static_cast<std::uint8_t>(bits >> 24);
            break;
        case 3:
            p[0] = static_cast<std::uint8_t>(bits >> 8);
            p[1] = static_cast<std::uint8_t>(bits >> 16);
            p[2] = static_cast<std::uint8_t>(bits >> 24);
            break;
        default:
            std::memcpy(p, &value, sizeof value);
            break;
    }
}

// Each stereo frame becomes the average of its two sides, in place. Integer
// samples are averaged as 32-bit values (the sum taken in 64 bits) and cut
// back to their width; float samples as floats.
void MixToMono(std::uint8_t* buffer, std::int32_t frames, int width, bool isFloat) {
    // Going forwards is what makes this work in place: frame i is read at 2 * i * width and
    // written at i * width, so a write never reaches a frame that is still to be read.
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::uint8_t* frame = buffer + static_cast<std::size_t>(i) * 2 * width;
        std::uint8_t* out = buffer + static_cast<std::size_t>(i) * width;
        if (isFloat) {
            float left, right;
            std::memcpy(&left, frame, sizeof left);
            std::memcpy(&right, frame + width, sizeof right);
            const float mixed = (left + right) * 0.5f;
            std::memcpy(out, &mixed, sizeof mixed);
            continue;
        }
        // Two full-scale samples would overflow 32 bits. At 16 bits, 3 and 4 give 3.5 in the wide
        // form and are stored as 3; -3 and -4 give -3.5 and are stored as -4.
        const std::int64_t sum = std::int64_t{LoadWide(frame, width)} + LoadWide(frame + width, width);
        // Halved by an arithmetic shift: the average rounds down, the same at
        // every width.
        StoreWide(out, width, static_cast<std::int32_t>(sum >> 1));
    }
}

// Each mono sample goes to both sides, in place (from the end backwards).
void SpreadToStereo(std::uint8_t* buffer, std::int32_t frames, int width) {
    // Sample i grows into the places of samples 2i and 2i + 1, which have been read already when
    // the loop runs downwards; upwards it would overwrite samples still needed.
    for (std::int32_t i = frames - 1; i >= 0; --i) {
        const std::uint8_t* sample = buffer + static_cast<std::size_t>(i) * width;
        std::uint8_t* out = buffer + static_cast<std::size_t>(i) * 2 * width;
        // For i = 0 the sample and its output share an address, which memcpy does not allow, so
        // the sample passes through a copy as large as the widest sample.
        std::uint8_t copy[4];
        std::memcpy(copy, sample, width);
        std::memcpy(out, copy, width);
        std::memcpy(out + width, copy, width);
    }
}

// Both kinds of separator count; a path without one is returned whole, and one that ends in a
// separator gives an empty name.
std::u16string_view LeafName(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool RenderEventToWaveFile(const CAudEvent* event, std::int32_t sampleRate, const WCHAR* path,
                           std::int32_t channels, const std::vector<std::int32_t>* slices,
                           const CBroadcastWave* broadcast) {
    if (path == nullptr || path[0] == 0)
        return Fail(E_INVALIDARG);
    WAVEFORMATEX source{};
    if (event == nullptr || event->GetImp() == nullptr ||
        !event->GetImp()->GetFormatInto(&source, kWaveFormatBytes))
        return Fail(kNoFormat);
    // Tag 0 stands for a clip without a format. At a sampleRate of 44100 the byte rate becomes
    // 88200, two bytes for each mono frame.
    if (source.wFormatTag == 0) {
        source.wFormatTag = WAVE_FORMAT_PCM;
        source.nChannels = 1;
        source.nSamplesPerSec = static_cast<std::uint32_t>(sampleRate);
        source.wBitsPerSample = 16;
        source.nBlockAlign = 2;
        source.nAvgBytesPerSec = static_cast<std::uint32_t>(sampleRate) * 2;
    }
    // Only the fixed part of the format was read, so the format written to the file must not
    // announce extra bytes.
    source.cbSize = 0;
    const int width = source.wBitsPerSample / 8;
    // The helpers step by width alone, so frames must be packed: 24-bit stereo needs a block
    // alignment of 6, and padded frames of 8 bytes are refused.
    if (source.nChannels == 0 || width < 1 || width > 4 || source.nBlockAlign != source.nChannels * width)
        return Fail(kNoFormat);

    WAVEFORMATEX target = source;
    enum class Convert { None, ToMono, ToStereo } convert = Convert::None;
    // A request equal to the clip's own count needs no conversion, so a six-channel clip passes
    // with 6 as well as with 0.
    if (channels != 0 && channels != source.nChannels) {
        if (channels == 2 && source.nChannels == 1) {
            convert = Convert::ToStereo;
            target.nChannels = 2;
            target.nBlockAlign = static_cast<std::uint16_t>(source.nBlockAlign * 2);
            target.nAvgBytesPerSec = source.nAvgBytesPerSec * 2;
        } else if (channels == 1 && source.nChannels == 2) {
            convert = Convert::ToMono;
            target.nChannels = 1;
            target.nBlockAlign = static_cast<std::uint16_t>(source.nBlockAlign / 2);
            target.nAvgBytesPerSec = source.nAvgBytesPerSec / 2;
        } else {
            // Only mono and stereo convert into each other.
            return Fail(E_INVALIDARG);
        }
    }

    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kRenderBufferBytes]);
    if (!buffer)
        return Fail(E_OUTOFMEMORY);
    // Wider frames than stereo 32-bit take shorter blocks.
    const std::size_t widestFrame = std::max(source.nBlockAlign, target.nBlockAlign);
    // Stereo 32-bit frames of 8 bytes fill the buffer with exactly 32768 frames; six-channel
    // 32-bit frames of 24 bytes get 10922. The wider of source and target counts because
    // conversion happens inside the buffer.
    const std::int32_t blockFrames = static_cast<std::int32_t>(
        std::min<std::size_t>(kRenderBlockFrames, kRenderBufferBytes / widestFrame));

    const std::int32_t total = event->GetLength();
    CRiffWaveFile file;
    // The file is given the target's frame size, since converted frames are written. Everything
    // that can be refused from the arguments has been refused by now, before the path is touched.
    if (FAILED(file.Open(path, kWaveCreate, target.nBlockAlign, total)))
        return Fail(kCreateFailed);
    if (broadcast != nullptr) {
        const HRESULT hr = file.SetBroadcastWave(broadcast);
        if (FAILED(hr))
            return Fail(hr);
    }
    if (FAILED(file.SetFormat(&target)))
        return Fail(kWriteFailed);
    // The pointer alone decides: an empty list still writes the clip's loop settings.
    if (slices != nullptr) {
        const HRESULT hr =
            file.SetLoopInfo(event->IsGrooveClip(), event->IsLoopClip(), event->IsRootNoteSet(),
                             static_cast<std::uint32_t>(event->GetGrooveBeats()),
                             event->GetRootPitchClass(), slices);
        if (FAILED(hr))
            return Fail(hr);
    }

    CAudProgress progress(kRenderTitle, 0);
    const std::u16string detail(LeafName(path));
    progress.SetDetailText(detail.c_str());
    const bool isFloat = source.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    for (std::int32_t done = 0; done < total; done += blockFrames) {
        // A cancel does not stop a render: its file must be whole.
        progress.Update(done, total);
        // The last block takes what is left: 70000 frames in blocks of 32768 go out as 32768,
        // 32768 and 4464.
        const std::int32_t frames = std::min(blockFrames, total - done);
        if (!event->ReadRawSamples(done, done + frames, buffer.get()))
            return Fail(kReadFailed);
        if (convert == Convert::ToMono)
            MixToMono(buffer.get(), frames, width, isFloat);
        else if (convert == Convert::ToStereo)
            SpreadToStereo(buffer.get(), frames, width);
        // Write is measured in frames, not bytes, and a short count is a failure.
        if (file.Write(buffer.get(), frames) != frames)
            return Fail(kWriteFailed);
    }
    progress.Update(total, total);
    // Closed here rather than left to the destructor, so that a failure while finishing the file
    // makes the render fail.
    if (FAILED(file.Close()))
        return Fail(kWriteFailed);
    return true;
}
