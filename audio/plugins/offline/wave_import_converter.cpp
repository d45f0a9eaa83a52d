#include "audio/plugins/offline/wave_import_converter.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_progress.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "platform/media/wave_format.h"

namespace {

constexpr HRESULT kCannotConvert = static_cast<HRESULT>(0x8CA00020);
constexpr HRESULT kShortRead = static_cast<HRESULT>(0x8CA00105);
constexpr HRESULT kShortWrite = static_cast<HRESULT>(0x8CA00106);
constexpr std::int32_t kInputBlockBytes = 49152;
constexpr std::uint32_t kMonoTitle = 27003;
constexpr std::uint32_t kStereoTitle = 27004;

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample;
}

// A 16- or 24-bit sample at the target width (16 or 24 bits).
std::int32_t LoadAt(const std::uint8_t* p, int sourceBytes, int targetBytes) {
    std::int32_t value;
    if (sourceBytes == 2)
        value = static_cast<std::int16_t>(p[0] | p[1] << 8);
    else
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16)
                                          << 8) >> 8;
    return targetBytes > sourceBytes ? value * 256 : value;
}

void StoreAt(std::uint8_t* p, int bytes, std::int32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    if (bytes == 3)
        p[2] = static_cast<std::uint8_t>(value >> 16);
}

struct CreatedFiles {
    std::vector<std::u16string> paths;
    bool keep = false;
    ~CreatedFiles() {
        if (keep)
            return;
        for (const std::u16string& path : paths) {
            std::error_code ignored;
            std::filesystem::remove(platform::text::toUtf8(path), ignored);
        }
    }
};

}  // namespace

HRESULT CWaveImportConverter::Convert(const Request& request, Result* result) {
    auto fail = [](HRESULT status) {
        SetLastAudioError(status);
        return status;
    };
    if (request.source == nullptr || request.source[0] == 0 || request.fileSys == nullptr ||
        result == nullptr)
        return fail(E_INVALIDARG);
    *result = Result{};

    CRiffWaveFile source;
    HRESULT hr = source.Open(request.source, kWaveRead, 0, 0);
    if (FAILED(hr))
        return fail(hr);
    const WAVEFORMATEX* format = source.GetFormat();
    if (format == nullptr)
        return fail(kCannotConvert);
    const WAVEFORMATEX from = *format;
    result->sourceRate = static_cast<std::int32_t>(from.nSamplesPerSec);
    if (source.GetAcidSize() > 0) {
        result->acid.resize(static_cast<std::size_t>(source.GetAcidSize()));
        source.GetAcid(result->acid.data(), source.GetAcidSize());
    }
    if (source.GetStrcSize() > 0) {
        result->strc.resize(static_cast<std::size_t>(source.GetStrcSize()));
        source.GetStrc(result->strc.data(), source.GetStrcSize());
    }
    if (from.wFormatTag != WAVE_FORMAT_PCM)
        return fail(kCannotConvert);

    const std::int32_t rate = request.sampleRate;
    const std::int32_t bits = request.bitDepth;
    WAVEFORMATEX to{};
    to.wFormatTag = WAVE_FORMAT_PCM;
    to.nChannels = from.nChannels;
    to.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    to.wBitsPerSample = static_cast<std::uint16_t>(bits);
    to.nBlockAlign = static_cast<std::uint16_t>((bits + 7) / 8 * from.nChannels);
    to.nAvgBytesPerSec = to.nSamplesPerSec * to.nBlockAlign;

    const bool stereo = from.nChannels == 2;
    const std::int32_t mode = request.channelMode;
    if (SameFormat(from, to) && (from.nChannels == 1 || (stereo && mode == kKeepChannels)) &&
        request.option == 0 && !request.copy) {
        result->paths[0] = request.source;
        return S_OK;
    }
    // Only copies, widening 16 to 24 bits, splitting and mixing are done
    // here; the rest needs resampling or the compression manager.
    const bool plainWidths = (from.wBitsPerSample == 16 || from.wBitsPerSample == 24) &&
                             (bits == 16 || bits == 24) && bits >= from.wBitsPerSample;
    if (static_cast<std::int32_t>(from.nSamplesPerSec) != rate || !plainWidths ||
        from.nChannels < 1 || from.nChannels > 2 || request.option != 0)
        return fail(kCannotConvert);
    auto* document = dynamic_cast<CAudDocument*>(request.document);
    if (document == nullptr)
        return fail(E_INVALIDARG);

    const int fileCount = stereo && mode == kSplitStereo ? 2 : 1;
    const bool mix = stereo && mode == kMakeMono;
    WAVEFORMATEX out = to;
    if (mode != kKeepChannels || !stereo) {
        out.nChannels = 1;
        out.nBlockAlign = static_cast<std::uint16_t>((bits + 7) / 8);
        out.nAvgBytesPerSec = out.nSamplesPerSec * out.nBlockAlign;
    }
    const std::int32_t frames = source.GetLength();
    const std::u16string title = platform::text::fromUtf8(
        std::filesystem::path(platform::text::toUtf8(request.source)).stem().string());

    CreatedFiles created;
    std::unique_ptr<CRiffWaveFile> outputs[2];
    for (int i = 0; i < fileCount; ++i) {
        std::u16string path;
        document->CreateWaveFile(&path, title, 0, u"", nullptr, 1, false);
        outputs[i] = std::make_unique<CRiffWaveFile>();
        hr = outputs[i]->Open(path.c_str(), kWaveCreate, out.nBlockAlign, frames);
        if (FAILED(hr))
            return fail(hr);
        created.paths.push_back(path);
        if (source.GetBroadcastWave() != nullptr)
            outputs[i]->SetBroadcastWave(source.GetBroadcastWave());
        hr = outputs[i]->SetFormat(&out);
        if (FAILED(hr))
            return fail(hr);
    }

    const int sourceBytes = from.wBitsPerSample / 8;
    const int targetBytes = bits / 8;
    const std::int32_t blockFrames = kInputBlockBytes / from.nBlockAlign;
    std::vector<std::uint8_t> input(static_cast<std::size_t>(kInputBlockBytes));
    std::vector<std::uint8_t> left(static_cast<std::size_t>(blockFrames) * 2 * targetBytes);
    std::vector<std::uint8_t> right(static_cast<std::size_t>(blockFrames) * targetBytes);
    CAudProgress progress(stereo ? kStereoTitle : kMonoTitle, 1);
    const std::int64_t totalBytes = std::int64_t{frames} * from.nBlockAlign;
    for (std::int32_t done = 0; done < frames; done += blockFrames) {
        if (!progress.Update(std::int64_t{done} * from.nBlockAlign, totalBytes))
            return fail(E_ABORT);
        const std::int32_t n = std::min(blockFrames, frames - done);
        if (source.Read(done, 0, input.data(), n) != n)
            return fail(kShortRead);
        for (std::int32_t f = 0; f < n; ++f) {
            const std::uint8_t* frame = input.data() + static_cast<std::size_t>(f) * from.nBlockAlign;
            if (!stereo) {
                StoreAt(&left[static_cast<std::size_t>(f) * targetBytes], targetBytes,
                        LoadAt(frame, sourceBytes, targetBytes));
                continue;
            }
            const std::int32_t l = LoadAt(frame, sourceBytes, targetBytes);
            const std::int32_t r = LoadAt(frame + sourceBytes, sourceBytes, targetBytes);
            if (mix) {
                StoreAt(&left[static_cast<std::size_t>(f) * targetBytes], targetBytes,
                        static_cast<std::int32_t>((std::int64_t{l} + r) >> 1));
            } else if (fileCount == 2) {
                StoreAt(&left[static_cast<std::size_t>(f) * targetBytes], targetBytes, l);
                StoreAt(&right[static_cast<std::size_t>(f) * targetBytes], targetBytes, r);
            } else {
                StoreAt(&left[static_cast<std::size_t>(f) * 2 * targetBytes], targetBytes, l);
                StoreAt(&left[(static_cast<std::size_t>(f) * 2 + 1) * targetBytes], targetBytes, r);
            }
        }
        if (outputs[0]->Write(left.data(), n) != n ||
            (fileCount == 2 && outputs[1]->Write(right.data(), n) != n))
            return fail(kShortWrite);
    }
    progress.Update(totalBytes, totalBytes);
    for (int i = 0; i < fileCount; ++i) {
        hr = outputs[i]->Close();
        if (FAILED(hr))
            return fail(hr);
        result->paths[i] = created.paths[static_cast<std::size_t>(i)];
    }
    created.keep = true;
    return S_OK;
}

CWaveImportConverter& ProgramWaveImportConverter() {
    static CWaveImportConverter converter;
    return converter;
}
