/*
 * Turns one wave file into files that match a project's rate, depth and channel layout, or names
 * the source itself when it already fits. Convert opens the source, gathers its loop records,
 * settles the route from the two formats, creates the output files and hands the frames to
 * ConvertResampled or ConvertDirect, which read, convert and write block by block. A wave appended
 * inside the source is copied after the main outputs are closed. The created paths stay in a guard
 * that deletes the files on exit unless the last step was reached.
 */
#include "audio/plugins/offline/wave_import_converter.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_fx.h"
#include "audio/data/file_sys.h"
#include "audio/data/aud_progress.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/dither.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/plugins/offline/aud_resampler.h"
#include "platform/media/acm_stream.h"
#include "platform/media/wave_format.h"

namespace {

constexpr HRESULT kCannotConvert = static_cast<HRESULT>(0x8CA00020);
constexpr HRESULT kShortRead = static_cast<HRESULT>(0x8CA00105);
constexpr HRESULT kShortWrite = static_cast<HRESULT>(0x8CA00106);
// A multiple of 2, 3, 4 and 6, so that a block holds whole frames of 16- or 24-bit mono and
// stereo: 12288 frames at 4 bytes each, 8192 at 6.
constexpr std::int32_t kInputBlockBytes = 49152;
constexpr std::uint32_t kMonoTitle = 27003;
constexpr std::uint32_t kStereoTitle = 27004;

// cbSize is left out, so the size of extra format data doesn't matter. The derived fields are
// compared too: a header whose average byte rate disagrees with its other fields doesn't match,
// and such a file isn't used in place.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample;
}

// A 16- or 24-bit sample at the target width (16 or 24 bits).
std::int32_t LoadAt(const std::uint8_t* p, int sourceBytes, int targetBytes) {
    std::int32_t value;
    // The 24-bit case moves the top byte to bits 24 to 31 and shifts back arithmetically, which
    // copies the sign: bytes FF FF FF become 0x00FFFFFF, then 0xFFFFFF00, then -1.
    if (sourceBytes == 2)
        value = static_cast<std::int16_t>(p[0] | p[1] << 8);
    else
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16)
                                          << 8) >> 8;
    // Widening multiplies by 256 so that the level stays the same: 32767 becomes 8388352 and
    // -32768 becomes -8388608. A narrower target isn't reduced here; Convert sends that case
    // through the resampler.
    return targetBytes > sourceBytes ? value * 256 : value;
}

// Little-endian, low byte first. Bits above the width are dropped without clamping, so the value
// must fit already; LoadAt's results do, and so does the mean of two of them.
void StoreAt(std::uint8_t* p, int bytes, std::int32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    if (bytes == 3)
        p[2] = static_cast<std::uint8_t>(value >> 16);
}

// Owned by Convert, which outlasts its call to ConvertDirect, so the header there is unprepared
// before the stream closes. Must not be copied, or the handle would be closed twice.
struct AcmStreamHolder {
    HACMSTREAM handle = nullptr;
    ~AcmStreamHolder() {
        if (handle)
            acmStreamClose(handle, 0);
    }
};

// Deletes the listed files on the way out of Convert unless keep is set. Convert declares it
// before the output objects, so those are destroyed before the files are removed.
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

// Floats of `channels` channels to `bits`-bit PCM (16, or packed 24).
void PackFloats(std::uint8_t* out, const float* in, std::int32_t count, std::int32_t bits) {
    const double scale = static_cast<double>(1 << (bits - 1));
    if (bits > 16)
        FloatToInt24Block(out, in, count, scale, 1, 3);
    else
        FloatToInt16Block(out, in, count, scale, 1, 2);
}

// The source through the resampler block by block, then its tail: dither
// for the depth the target lacks, a stereo source mixed (as floats) or
// split, packed to the target width and written.
HRESULT ConvertResampled(CRiffWaveFile& source, const WAVEFORMATEX& from, CAudResampler& resampler,
                         std::int32_t frames, std::int32_t bits, bool mix, int fileCount,
                         std::unique_ptr<CRiffWaveFile>* outputs) {
    const std::int32_t channels = from.nChannels;
    const std::int32_t blockFrames = kInputBlockBytes / from.nBlockAlign;
    const std::int32_t bytes = bits / 8;
    std::vector<std::uint8_t> input(static_cast<std::size_t>(kInputBlockBytes));
    std::vector<float> work;
    std::vector<float> planes[2];
    std::vector<std::uint8_t> packed[2];
    CDitherState dither;
    CAudProgress progress(channels == 2 ? kStereoTitle : kMonoTitle, 1);
    const std::int64_t totalBytes = std::int64_t{frames} * from.nBlockAlign;
    // The loop has one turn more than there are blocks: with 30000 frames of 16-bit stereo it
    // reads 12288, 12288 and 5424 frames, then n is 0 and the turn flushes the resampler and ends.
    // A source of no frames goes straight to the flush.
    for (std::int32_t done = 0;;) {
        // A false answer is a cancel; E_ABORT then makes Convert delete the outputs. Byte counts
        // are 64-bit because frames times the frame size can pass the 32-bit range.
        if (!progress.Update(std::int64_t{done} * from.nBlockAlign, totalBytes))
            return E_ABORT;
        const std::int32_t n = std::min(blockFrames, frames - done);
        std::int32_t produced = 0;
        const float* data = nullptr;
        HRESULT hr = S_OK;
        if (n > 0) {
            if (source.Read(done, 0, input.data(), n) != n)
                return kShortRead;
            hr = resampler.Process(n, input.data(), &produced, &data);
        } else {
            hr = resampler.Flush(&produced, &data);
        }
        if (FAILED(hr))
            return hr;
        if (produced > 0) {
            const std::size_t count = static_cast<std::size_t>(produced) * channels;
            // Dither and mixing change the samples in place, so they work on a copy and leave the
            // resampler's buffer alone.
            work.assign(data, data + count);
            // The fourth argument is 24 less the target depth: 8 for a 16-bit target, 0 for a
            // 24-bit one. The samples still lie interleaved here, since the mix and the split come
            // later.
            ApplyDither(&dither, work.data(), static_cast<std::int32_t>(count), 24 - bits,
                        channels, static_cast<std::int32_t>(from.nSamplesPerSec));
            std::int32_t outChannels = channels;
            if (mix) {
                // Mixing in place works from front to back: frame f is written at f and read at 2f
                // and 2f + 1, so no sample is overwritten before it has been read. The halving
                // keeps two full-scale channels within full scale.
                for (std::int32_t f = 0; f < produced; ++f)
                    work[std::size_t(f)] = (work[2 * std::size_t(f)] + work[2 * std::size_t(f) + 1]) * 0.5f;
                outChannels = 1;
            }
            if (fileCount == 2) {
                for (int c = 0; c < 2; ++c) {
                    planes[c].resize(static_cast<std::size_t>(produced));
                    for (std::int32_t f = 0; f < produced; ++f)
                        planes[c][std::size_t(f)] = work[2 * std::size_t(f) + c];
                    packed[c].resize(static_cast<std::size_t>(produced) * bytes);
                    PackFloats(packed[c].data(), planes[c].data(), produced, bits);
                }
            } else {
                packed[0].resize(static_cast<std::size_t>(produced) * outChannels * bytes);
                PackFloats(packed[0].data(), work.data(), produced * outChannels, bits);
            }
            for (int i = 0; i < fileCount; ++i)
                if (outputs[i]->Write(packed[i].data(), produced) != produced)
                    return kShortWrite;
        }
        if (n <= 0)
            break;
        done += n;
    }
    progress.Update(totalBytes, totalBytes);
    return S_OK;
}

// A metadata record of `size` bytes read by `get`; E_OUTOFMEMORY when no
// room can be had for it.
template <typename Get>
HRESULT ReadRecord(std::vector<std::uint8_t>& record, std::int32_t size, Get get) {
    if (size <= 0)
        return S_OK;
    try {
        record.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return get(record.data(), size);
}

// The source's frames as they are, block by block.
HRESULT CopyFrames(CRiffWaveFile& source, const WAVEFORMATEX& format, std::int32_t frames,
                   CRiffWaveFile& output) {
    // At least one frame per block, or a frame larger than 49152 bytes would leave the loop
    // standing still. The caller has ruled out a frame size of 0.
    const std::int32_t blockFrames = std::max(kInputBlockBytes / format.nBlockAlign, 1);
    CAutoBuf buffer(static_cast<std::size_t>(blockFrames) * format.nBlockAlign);
    if (buffer.data == nullptr)
        return E_OUTOFMEMORY;
    CAudProgress progress(format.nChannels == 2 ? kStereoTitle : kMonoTitle, 1);
    const std::int64_t totalBytes = std::int64_t{frames} * format.nBlockAlign;
    for (std::int32_t done = 0; done < frames; done += blockFrames) {
        if (!progress.Update(std::int64_t{done} * format.nBlockAlign, totalBytes))
            return E_ABORT;
        const std::int32_t n = std::min(blockFrames, frames - done);
        if (source.Read(done, 0, buffer.data, n) != n)
            return kShortRead;
        if (output.Write(buffer.data, n) != n)
            return kShortWrite;
    }
    progress.Update(totalBytes, totalBytes);
    return S_OK;
}

// Block sizes in bytes of the conversion stream: the source bytes for one
// full output block, what they give, and the source bytes for that.
HRESULT StreamBlockSizes(HACMSTREAM stream, std::uint32_t* input, std::uint32_t* output) {
    // The last query replaces the first figure, because the driver may round: input must be the
    // amount that belongs to the output size in use. For 8-bit to 16-bit PCM, 49152 output bytes
    // call for 24576 input bytes. The upper limit leaves room for ConvertDirect to take four times
    // each size.
    if (acmStreamSize(stream, kInputBlockBytes, input, ACM_STREAMSIZEF_DESTINATION) !=
            MMSYSERR_NOERROR ||
        *input == 0 ||
        acmStreamSize(stream, *input, output, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
        *output == 0 ||
        acmStreamSize(stream, *output, input, ACM_STREAMSIZEF_DESTINATION) != MMSYSERR_NOERROR ||
        *input == 0 || *input > INT32_MAX / 4 || *output > INT32_MAX / 4)
        return E_FAIL;
    return S_OK;
}

// The source without resampling, optionally widened to 16 bits through a
// conversion stream first: copied, widened from 16 to 24 bits, split into
// two mono files or mixed to one.
HRESULT ConvertDirect(CRiffWaveFile& source, const WAVEFORMATEX& from, HACMSTREAM stream,
                      const WAVEFORMATEX& streamFormat, std::int32_t frames, std::int32_t bits,
                      bool mix, int fileCount, std::unique_ptr<CRiffWaveFile>* outputs) {
    std::uint32_t inputBlock = kInputBlockBytes;
    std::uint32_t outputBlock = kInputBlockBytes;
    if (stream != nullptr && FAILED(StreamBlockSizes(stream, &inputBlock, &outputBlock)))
        return E_FAIL;
    // Room for widening: each block holds four times the bytes it is given.
    CAutoBuf headerBlock(sizeof(ACMSTREAMHEADER));
    CAutoBuf input(std::size_t{inputBlock} * 4);
    CAutoBuf output(std::size_t{outputBlock} * 4);
    CAutoBuf scratch(std::size_t{outputBlock} * 4);
    if (headerBlock.data == nullptr || input.data == nullptr || output.data == nullptr ||
        scratch.data == nullptr)
        return E_OUTOFMEMORY;
    auto* header = new (headerBlock.data) ACMSTREAMHEADER{};
    // Declared after the buffers, so it runs before they are freed, while the header still points
    // at them. The status bit tells whether preparing succeeded, so a return before that point
    // unprepares nothing.
    struct Unprepare {
        HACMSTREAM stream;
        ACMSTREAMHEADER* header;
        ~Unprepare() {
            if (stream != nullptr && (header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
                acmStreamUnprepareHeader(stream, header, 0);
        }
    } unprepare{stream, header};
    if (stream != nullptr) {
        header->cbStruct = sizeof(ACMSTREAMHEADER);
        header->pbSrc = static_cast<std::uint8_t*>(input.data);
        header->cbSrcLength = inputBlock;
        header->pbDst = static_cast<std::uint8_t*>(output.data);
        header->cbDstLength = outputBlock;
        if (acmStreamPrepareHeader(stream, header, 0) != MMSYSERR_NOERROR)
            return E_FAIL;
    }

    const bool stereo = from.nChannels == 2;
    const int sourceBytes = streamFormat.wBitsPerSample / 8;
    const int targetBytes = bits / 8;
    const std::int32_t blockFrames = static_cast<std::int32_t>(inputBlock / from.nBlockAlign);
    if (blockFrames <= 0)
        return E_FAIL;
    // The planes (or the one result) in the scratch block's two halves.
    auto* left = static_cast<std::uint8_t*>(scratch.data);
    // Each half has twice outputBlock bytes. Splitting 16-bit stereo into 24-bit planes needs
    // 12288 frames of 3 bytes, 36864 for a plane, well within the 98304 bytes of a half.
    std::uint8_t* right = left + scratch.size / 2;
    CAudProgress progress(stereo ? kStereoTitle : kMonoTitle, 1);
    const std::int64_t totalBytes = std::int64_t{frames} * from.nBlockAlign;
    for (std::int32_t done = 0; done < frames; done += blockFrames) {
        if (!progress.Update(std::int64_t{done} * from.nBlockAlign, totalBytes))
            return E_ABORT;
        const std::int32_t n = std::min(blockFrames, frames - done);
        if (source.Read(done, 0, input.data, n) != n)
            return kShortRead;
        // The name holds for the stream's output only; without a stream these are the source
        // frames at their own width, 16 or 24 bits.
        const auto* frames16 = static_cast<const std::uint8_t*>(input.data);
        if (stream != nullptr) {
            header->cbSrcLength = static_cast<std::uint32_t>(n) * from.nBlockAlign;
            header->cbDstLength = outputBlock;
            std::uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN;
            if (done == 0)
                flags |= ACM_STREAMCONVERTF_START;
            if (done + n >= frames)
                flags |= ACM_STREAMCONVERTF_END;
            // The stream must give one frame for each frame read, since the loop below takes n
            // frames from its output; a shorter result is a failure rather than a gap.
            if (acmStreamConvert(stream, header, flags) != MMSYSERR_NOERROR ||
                header->cbDstLengthUsed != static_cast<std::uint32_t>(n) * streamFormat.nBlockAlign)
                return E_FAIL;
            frames16 = static_cast<const std::uint8_t*>(output.data);
        }
        for (std::int32_t f = 0; f < n; ++f) {
            const std::uint8_t* frame =
                frames16 + static_cast<std::size_t>(f) * streamFormat.nBlockAlign;
            if (!stereo) {
                StoreAt(&left[static_cast<std::size_t>(f) * targetBytes], targetBytes,
                        LoadAt(frame, sourceBytes, targetBytes));
                continue;
            }
            const std::int32_t l = LoadAt(frame, sourceBytes, targetBytes);
            const std::int32_t r = LoadAt(frame + sourceBytes, sourceBytes, targetBytes);
            if (mix) {
                // The sum is made in 64 bits and halved by a shift, which rounds down: 3 and -4
                // give -1. The mean can't leave the range of the two samples.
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
        if (outputs[0]->Write(left, n) != n || (fileCount == 2 && outputs[1]->Write(right, n) != n))
            return kShortWrite;
    }
    progress.Update(totalBytes, totalBytes);
    return S_OK;
}

}  // namespace

// Runs in a fixed order: validate, open, read the records, test the formats, create the files,
// convert, close, then copy the appended wave. Refusals of the source's format come before the
// first file is created, so they leave nothing on disk. Errors go through fail, which also records
// them as the last audio error.
HRESULT CWaveImportConverter::Convert(const Request& request, Result* result) {
    // A failure names no file: those made so far are deleted.
    auto fail = [result](HRESULT status) {
        SetLastAudioError(status);
        if (result != nullptr) {
            result->paths[0].clear();
            result->paths[1].clear();
        }
        return status;
    };
    if (request.source == nullptr || request.source[0] == 0 || request.fileSys == nullptr ||
        result == nullptr)
        return fail(E_INVALIDARG);
    *result = Result{};
    // The appended wave is copied as it stands, so the source is too.
    const bool copy = request.copy || request.secondPart;
    // A request for the appended part keeps the channels, so the main conversion makes one file
    // and paths[1] stays free for the part.
    const std::int32_t mode = request.secondPart ? kKeepChannels : request.channelMode;

    CRiffWaveFile source;
    HRESULT hr = source.Open(request.source, kWaveRead | kWaveUnbuffered, 2, request.option);
    if (FAILED(hr))
        return fail(hr);
    const WAVEFORMATEX* format = source.GetFormat();
    if (format == nullptr)
        return fail(kCannotConvert);
    const WAVEFORMATEX from = *format;
    result->sourceRate = static_cast<std::int32_t>(from.nSamplesPerSec);
    // The loop record and the stretch markers that belong to it.
    if (source.HasLoopInfo()) {
        hr = ReadRecord(result->acid, source.GetAcidSize(),
                        [&](void* to, std::int32_t size) { return source.GetAcid(to, size); });
        if (SUCCEEDED(hr) && source.GetStrcSize() > 0)
            hr = ReadRecord(result->strc, source.GetStrcSize(),
                            [&](void* to, std::int32_t size) { return source.GetStrc(to, size); });
        if (FAILED(hr)) {
            result->acid.clear();
            result->strc.clear();
            return fail(hr);
        }
    }
    // Tested only now, so a refused file has still given its rate and loop records to the result.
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
    if (SameFormat(from, to) && (from.nChannels == 1 || (stereo && mode == kKeepChannels)) &&
        request.option == 0 && !copy && request.fileSys->FileExists(request.source)) {
        // The source itself is the answer. The guard that deletes files doesn't exist yet on this
        // path, and no document is needed.
        result->paths[0] = request.source;
        return S_OK;
    }
    // Another rate or a shallower target goes through the resampler (with
    // dither); copies, widening 16 to 24 bits, splitting and mixing are done
    // directly; other widths are widened through a conversion stream.
    const bool resample =
        (static_cast<std::int32_t>(from.nSamplesPerSec) != rate || from.wBitsPerSample > bits) &&
        from.wBitsPerSample >= 4 && (bits == 16 || bits == 24);
    // At an unchanged rate, 16 to 24 bits is plain, 24 to 16 is resampled for its dither, and 8 to
    // 16 is neither, so it opens a conversion stream.
    const bool plainWidths = (from.wBitsPerSample == 16 || from.wBitsPerSample == 24) &&
                             (bits == 16 || bits == 24) && bits >= from.wBitsPerSample;
    if ((!resample && static_cast<std::int32_t>(from.nSamplesPerSec) != rate) ||
        (bits != 16 && bits != 24) || from.nChannels < 1 || from.nChannels > 2 ||
        from.nBlockAlign == 0)
        return fail(kCannotConvert);
    // Other widths become 16-bit through a conversion stream first.
    AcmStreamHolder stream;
    WAVEFORMATEX streamFormat = from;
    if (!resample && !plainWidths) {
        // The stream changes only the width. For a 24-bit project ConvertDirect then widens its
        // output once more, so 8 bits go to 16 and then to 24.
        streamFormat.wBitsPerSample = 16;
        streamFormat.nBlockAlign = static_cast<std::uint16_t>(2 * from.nChannels);
        streamFormat.nAvgBytesPerSec = streamFormat.nBlockAlign * from.nSamplesPerSec;
        streamFormat.cbSize = 0;
        if (acmStreamOpen(&stream.handle, nullptr, &from, &streamFormat, nullptr, 0, 0,
                          ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
            return fail(kCannotConvert);
    }
    std::unique_ptr<CAudResampler> resampler;
    if (resample) {
        resampler = std::make_unique<CAudResampler>();
        if (FAILED(resampler->SetFormat(from, static_cast<std::uint32_t>(rate))))
            return fail(kCannotConvert);
    }
    // The document is needed only once new files must be made. A null pointer and an object of
    // another class both end here.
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
    std::int32_t frames = source.GetLength();
    // A negative limit means no limit; 0 is a real limit and gives files without frames.
    if (request.frameLimit >= 0 && request.frameLimit < frames)
        frames = request.frameLimit;
    std::int32_t estimate = frames;
    if (resampler) {
        estimate = static_cast<std::int32_t>(std::ceil(frames * resampler->GetRatio()) + 1);
    } else if (stream.handle) {
        // The converted size of the whole source, shared by the files.
        const std::uint64_t bytes = std::uint64_t(std::max(source.GetLength(), 0)) * from.nBlockAlign;
        std::uint32_t convertedBytes = 0;
        if (bytes <= UINT32_MAX &&
            acmStreamSize(stream.handle, static_cast<std::uint32_t>(bytes), &convertedBytes,
                          ACM_STREAMSIZEF_SOURCE) == MMSYSERR_NOERROR) {
            const std::uint32_t per = std::uint32_t{out.nBlockAlign} * fileCount;
            // Rounded up to whole frames: 1000 frames of 8-bit stereo convert to 4000 bytes, and
            // two 16-bit mono files take 4 bytes per frame between them, so each is estimated at
            // 1000.
            estimate = static_cast<std::int32_t>((convertedBytes + per - 1) / per);
        }
    }
    const std::u16string title = platform::text::fromUtf8(
        std::filesystem::path(platform::text::toUtf8(request.source)).stem().string());

    CreatedFiles created;
    std::unique_ptr<CRiffWaveFile> outputs[2];
    auto newFile = [&](const WAVEFORMATEX& fileFormat, std::int32_t count,
                       std::unique_ptr<CRiffWaveFile>* file) -> HRESULT {
        std::u16string path;
        document->CreateWaveFile(&path, title, 0, u"", nullptr, 1, false);
        *file = std::make_unique<CRiffWaveFile>();
        HRESULT status = (*file)->Open(path.c_str(), kWaveCreate, fileFormat.nBlockAlign, count);
        if (FAILED(status))
            return status;
        // Listed once the file exists and before the next step can fail, so that a later error
        // deletes it too.
        created.paths.push_back(path);
        if (source.GetBroadcastWave() != nullptr)
            (*file)->SetBroadcastWave(source.GetBroadcastWave());
        return (*file)->SetFormat(&fileFormat);
    };
    for (int i = 0; i < fileCount; ++i) {
        hr = newFile(out, estimate, &outputs[i]);
        if (FAILED(hr))
            return fail(hr);
    }

    if (resampler)
        hr = ConvertResampled(source, from, *resampler, frames, bits, mix, fileCount, outputs);
    else
        hr = ConvertDirect(source, from, stream.handle, streamFormat, frames, bits, mix, fileCount,
                           outputs);
    if (FAILED(hr))
        return fail(hr);
    for (int i = 0; i < fileCount; ++i) {
        // Closed here rather than left to the destructor, so that a failure on closing fails the
        // import. created.paths has the same order as outputs, as both were filled in the loop
        // above.
        hr = outputs[i]->Close();
        if (FAILED(hr))
            return fail(hr);
        result->paths[i] = created.paths[static_cast<std::size_t>(i)];
    }

    // The wave appended inside the source, copied with its own format: a
    // header of one width over samples of another would misread them.
    if (request.secondPart && source.OpenEmbeddedWave(request.source)) {
        const WAVEFORMATEX* partFormat = source.GetFormat();
        if (partFormat == nullptr || partFormat->nBlockAlign == 0)
            return fail(kCannotConvert);
        const WAVEFORMATEX part = *partFormat;
        // source now answers for the embedded wave, so length and format are the part's; the same
        // frame limit applies to it.
        std::int32_t partFrames = source.GetLength();
        if (request.frameLimit >= 0 && request.frameLimit < partFrames)
            partFrames = request.frameLimit;
        std::unique_ptr<CRiffWaveFile> copyFile;
        hr = newFile(part, partFrames, &copyFile);
        if (SUCCEEDED(hr))
            hr = CopyFrames(source, part, partFrames, *copyFile);
        if (SUCCEEDED(hr))
            hr = copyFile->Close();
        if (FAILED(hr))
            return fail(hr);
        result->paths[1] = created.paths.back();
    }
    // Reached only when the steps before it have succeeded; from here on the files belong to the
    // caller.
    created.keep = true;
    return S_OK;
}

CWaveImportConverter& ProgramWaveImportConverter() {
    static CWaveImportConverter converter;
    return converter;
}
