/*
 * Gathers the frame ranges that clips use, copies them into one new file per channel count, then
 * redirects the clips' blocks. A single static state carries the work between calls: begin first,
 * add clips next, run last. Begin stores the names and options, and each add merges a clip's
 * ranges into a per-file list. The run checks formats and lengths, copies, and records where each
 * range landed. The block rewrite reads those landing positions, so it starts only after every
 * copy has succeeded, and a failed copy leaves the clips untouched.
 */
#include "audio/data/aud_format_conversion.h"

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_progress.h"
#include "audio/data/aud_prompt.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/dither.h"
#include "audio/data/samples/sample_blocks.h"
#include "foundation/containers/range_set.h"
#include "resources/string_table.h"

namespace {

// Holds one full step at its widest: 0x8000 frames of stereo widened to 4 bytes a sample is 32768
// * 2 * 4 = 262144 bytes, exactly 0x40000. Raising the step size, the channel limit or the sample
// width means raising this too.
constexpr std::size_t kBufferBytes = 0x40000;
constexpr std::int32_t kStepFrames = 0x8000;
constexpr std::uint32_t kNoFormatMessage = 27055;
constexpr std::uint32_t kMonoTitle = 27005;
constexpr std::uint32_t kStereoTitle = 27006;
constexpr std::uint32_t kRemapTitle = 27059;
constexpr std::uint32_t kProgramCaption = 1;
constexpr HRESULT kUnsupportedFormat = static_cast<HRESULT>(0x8CA00020);
constexpr HRESULT kShortRead = static_cast<HRESULT>(0x8CA00105);
constexpr HRESULT kShortWrite = static_cast<HRESULT>(0x8CA00106);

// The stretches of one source file that collected clips use, in file order,
// and where each starts in its destination once copied.
struct UsedFile {
    CFileRef* ref = nullptr;  // one reference held while pending
    CRangeSet ranges;
    // Runs parallel to ranges, one start frame per range. It stays empty until the file has been
    // copied, and Remap leaves blocks of such a file alone.
    std::vector<std::int32_t> destination;
};

// The names double as the state flag: a non-empty first name means a conversion is pending. The
// clip pointers are held without a reference, so the clip data must stay alive until the run ends.
struct Conversion {
    std::u16string names[2];
    std::int32_t bits = 16;
    bool dither = true;
    std::vector<const CAudEventImp*> collected;
    std::set<const CAudEventImp*> seen;
    // Files in the order clips first used them.
    std::vector<std::unique_ptr<UsedFile>> files;

    bool Pending() const { return !names[0].empty(); }
    UsedFile* Find(const CFileRef* ref) {
        for (auto& used : files)
            if (used->ref == ref)
                return used.get();
        return nullptr;
    }
    // Gives back the reference taken on each source file before dropping the list, then empties
    // the first name, which ends the pending state.
    void Clear() {
        for (auto& used : files)
            used->ref->Release();
        files.clear();
        collected.clear();
        seen.clear();
        names[0].clear();
        names[1].clear();
    }
};

Conversion& State() {
    static Conversion state;
    return state;
}

// The 18 bytes span every WAVEFORMATEX field, including the derived byte rate and cbSize, so
// formats that differ only there also count as different.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return std::memcmp(&a, &b, 18) == 0;
}

bool FileFormat(CFileRef* ref, WAVEFORMATEX* format) {
    *format = WAVEFORMATEX{};
    IFile* file = ref->GetFile();
    return file != nullptr && SUCCEEDED(file->CopyFormat(format, 18));
}

// A listed record under that name (as the list resolves it), if any.
bool NameInUse(const std::u16string& name) {
    std::vector<WCHAR> full(4096, 0);
    return CFileRef::Find(name.c_str(), full.data(), static_cast<std::int32_t>(full.size())) !=
               nullptr ||
           CFileRef::Find(name.c_str()) != nullptr;
}

// Changes `samples` values of a step from the old depth to the new one, in
// place; the buffer has room for the wider form.
void ChangeDepth(void* buffer, std::int32_t frames, std::int32_t channels, std::int32_t from,
                 std::int32_t to, bool dither, CDitherState* state, std::int32_t rate) {
    const std::int32_t count = frames * channels;
    if (from == to)
        return;
    // Callers let only 16 and 24 through, so a differing depth is either 16 to 24 here or 24 to 16
    // below.
    if (from == 16) {
        Widen16BitSamplesInPlace(24, buffer, count);
        return;
    }
    Widen24To32InPlace(buffer, count);
    auto* words = static_cast<std::int32_t*>(buffer);
    // Dither goes in while the samples are still 32 bits wide. For a 16-bit target the count
    // passed is 32 - 16 = 16, the low bits that the shift below discards.
    if (dither)
        ApplyDitherInt(state, words, count, 32 - to, channels, rate);
    auto* out = static_cast<std::int16_t*>(buffer);
    // Going upwards is what makes this safe in place: value i is written at byte 2i but read from
    // byte 4i, so a write lands only on words already consumed. For i = 3, bytes 12 to 15 are read
    // and bytes 6 and 7 written.
    for (std::int32_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(words[i] >> 16);
}

// The format starts as the source format and is rewritten to the target depth before copying,
// which is why the old depth is kept separately. The length counts frames.
struct Destination {
    CFileRef* ref = nullptr;
    WAVEFORMATEX format{};
    std::int32_t oldBits = 0;
    std::int64_t length = 0;
    ~Destination() {
        if (ref != nullptr)
            ref->Release();
    }
};

// Copies the used stretches of every file of the format's width into the
// destination. 1 done, 0 failed, -1 cancelled.
int CopyInto(Conversion& c, Destination& dest, unsigned char* buffer, bool withClips) {
    if (FAILED(dest.ref->GetFile()->SetFormat(&dest.format)))
        return 0;
    const std::int32_t channels = dest.format.nChannels;
    if (!withClips) {
        // With no clips there is nothing to read, so one zeroed frame becomes the whole file.
        std::memset(buffer, 0, dest.format.nBlockAlign);
        if (dest.ref->GetFile()->Write(buffer, 1) != 1) {
            SetLastAudioError(kShortWrite);
            return 0;
        }
        dest.ref->SetSaved(true);
    } else {
        CAudProgress progress(channels == 1 ? kMonoTitle : kStereoTitle, 0);
        CDitherState ditherState;
        ditherState.Reset();
        // Next free frame in the destination. It runs on across ranges and files, so the stretches
        // end up back to back.
        std::int64_t position = 0;
        for (auto& used : c.files) {
            WAVEFORMATEX format{};
            // Files of the other channel count belong to the other destination and are copied by
            // its own call.
            if (!FileFormat(used->ref, &format) || format.nChannels != channels)
                continue;
            used->destination.assign(std::size_t(used->ranges.GetCount()), 0);
            for (int r = 0; r < used->ranges.GetCount(); ++r) {
                // The source is closed again after each range, so each range has to open it anew.
                const HRESULT opened = used->ref->ReopenForReading();
                if (FAILED(opened)) {
                    SetLastAudioError(opened);
                    return 0;
                }
                // The cast cannot overflow, because the run refuses a destination longer than
                // INT_MAX frames.
                used->destination[std::size_t(r)] = static_cast<std::int32_t>(position);
                std::int32_t frame = used->ranges[r].start;
                const std::int32_t end = used->ranges[r].end;
                while (frame < end) {
                    // A stretch of 70000 frames goes through in steps of 32768, 32768 and 4464.
                    const std::int32_t n = std::min(kStepFrames, end - frame);
                    HRESULT status = S_OK;
                    if (used->ref->ReadFrames(frame, buffer, n, &status) != n) {
                        SetLastAudioError(FAILED(status) ? status : kShortRead);
                        return 0;
                    }
                    ChangeDepth(buffer, n, channels, dest.oldBits, dest.format.wBitsPerSample,
                                c.dither, &ditherState,
                                static_cast<std::int32_t>(dest.format.nSamplesPerSec));
                    if (dest.ref->GetFile()->Write(buffer, n) != n) {
                        SetLastAudioError(kShortWrite);
                        return 0;
                    }
                    frame += n;
                    position += n;
                    if (!progress.Update(position, dest.length)) {
                        SetLastAudioError(E_ABORT);
                        // Kept apart from failure because the run reports a cancel as 1, with
                        // E_ABORT left as the last error.
                        return -1;
                    }
                }
                used->ref->GetFile()->Close();
            }
        }
    }
    // The finished file is closed and reopened for reading before any block refers to it, so a
    // failure here still leaves the clips as they were.
    HRESULT hr = dest.ref->GetFile()->Close();
    if (SUCCEEDED(hr))
        hr = dest.ref->ReopenForReading();
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return 0;
    }
    return 1;
}

// Points every block of the collected clips into the new files.
int Remap(Conversion& c, Destination* dests, int formatCount) {
    CAudProgress progress(kRemapTitle, 0);
    // Tried before the first block changes, so a refusal leaves every clip intact.
    if (BeginPreloadBatch() == 0)
        return 0;
    const std::int64_t total = static_cast<std::int64_t>(c.collected.size());
    std::int64_t index = 0;
    for (const CAudEventImp* constData : c.collected) {
        progress.Update(index++, total);
        auto* data = const_cast<CAudEventImp*>(constData);
        const WAVEFORMATEX* format = data->GetFormat();
        const std::int32_t channels = format ? format->nChannels : 1;
        std::vector<CRegion> blocks;
        blocks.reserve(std::size_t(data->GetBlockCount()));
        for (std::int32_t i = 0; i < data->GetBlockCount(); ++i) {
            CRegion block = data->GetBlock(i);
            UsedFile* used = block.GetFile() ? c.Find(block.GetFile()) : nullptr;
            if (used != nullptr && !used->destination.empty() && block.fileOffset >= 0) {
                // Asked while the block still names its old file, since the offset and file are
                // replaced below. The last frame is used as the end, and the max keeps an empty
                // block from ending before it starts.
                const bool inMemory = block.GetFile()->IsRegionLoaded(
                    block.fileOffset, block.fileOffset + std::max(block.length - 1, 0));
                const int r = used->ranges.FindLastStartingAtOrBefore(block.fileOffset);
                if (r >= 0) {
                    // Keeps the block's distance from the start of its range. If the range
                    // starting at 1000 was copied to frame 300, a block at 1200 moves to 300 -
                    // 1000 + 1200 = 500.
                    block.fileOffset =
                        used->destination[std::size_t(r)] - used->ranges[r].start + block.fileOffset;
                    // With two destinations the first is mono and the second stereo, so the clip's
                    // channel count picks one. With a single destination there is no choice to
                    // make.
                    Destination& dest =
                        formatCount == 1 || channels == dests[0].format.nChannels ? dests[0]
                                                                                  : dests[1];
                    block.SetFile(dest.ref);
                    block.pair = 0;
                    // Audio that was loaded before the conversion is queued for loading from the
                    // new file, and the batch is committed at the end of the run.
                    if (inMemory)
                        AddPreloadRange(dest.ref, block.fileOffset, block.fileOffset + block.length);
                }
            }
            // Blocks that were not redirected are carried over too, in their old order, because
            // the whole list is replaced at once.
            blocks.push_back(std::move(block));
        }
        data->SetBlocks(std::move(blocks));
    }
    return 1;
}

}  // namespace

int BeginFormatConversion(const WCHAR* monoPath, std::int32_t bits, bool dither,
                          const WCHAR* stereoPath) {
    Conversion& c = State();
    if (c.Pending())
        return 0;
    c.Clear();
    if (monoPath == nullptr || *monoPath == 0 || (bits != 16 && bits != 24))
        return 0;
    c.names[0] = monoPath;
    c.names[1] = stereoPath != nullptr ? stereoPath : u"";
    if (NameInUse(c.names[0]) || (!c.names[1].empty() && NameInUse(c.names[1]))) {
        c.Clear();
        return 0;
    }
    c.bits = bits;
    c.dither = dither;
    return 1;
}

int AddEventToConversion(const CAudEvent* event) {
    Conversion& c = State();
    if (!c.Pending() || event == nullptr || event->GetImp() == nullptr)
        return 0;
    const CAudEventImp* data = event->GetImp();
    // A repeat counts as success, since the ranges are already recorded. It also keeps the data
    // from being listed, and so remapped, twice.
    if (!c.seen.insert(data).second)
        return 1;
    for (std::int32_t i = 0; i < data->GetBlockCount(); ++i) {
        const CRegion& block = data->GetBlock(i);
        CFileRef* ref = block.GetFile();
        if (ref == nullptr || ref->GetFile() == nullptr || block.fileOffset < 0 ||
            block.length <= 0)
            continue;
        UsedFile* used = c.Find(ref);
        if (used == nullptr) {
            auto made = std::make_unique<UsedFile>();
            made->ref = ref;
            // This reference is released by Conversion::Clear, so the source file object outlives
            // the collecting phase.
            ref->AddRef();
            used = made.get();
            c.files.push_back(std::move(made));
        }
        // Added in 64 bits and then clamped: offset 2000000000 plus length 200000000 would
        // overflow 32 bits, and is stored as an end of 2147483647.
        const std::int64_t end = std::int64_t{block.fileOffset} + block.length;
        used->ranges.AddRange(block.fileOffset, static_cast<std::int32_t>(std::min<std::int64_t>(
                                                    end, INT_MAX)));
    }
    c.collected.push_back(data);
    return 1;
}

int RunFormatConversion() {
    Conversion& c = State();
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBufferBytes]);
    int answer = 0;
    Destination dests[2];
    int formatCount = 0;
    bool batchBegun = false;
    // Every return below goes through here, so the pending state ends whatever the outcome. The
    // answer must be set beforehand, as it decides between committing and cancelling the preload
    // batch. A commit then replaces the answer with its own result.
    auto cleanUp = [&]() {
        for (Destination& dest : dests) {
            if (dest.ref != nullptr) {
                dest.ref->Release();
                dest.ref = nullptr;
            }
        }
        if (batchBegun) {
            if (answer == 1)
                answer = CommitPreloadBatch();
            else
                CancelPreloadBatch();
        }
        c.Clear();
        return answer;
    };
    if (!c.Pending() || !buffer)
        return cleanUp();

    // Formats: the first clip of each width fixes that width's format.
    const bool withClips = !c.collected.empty();
    WAVEFORMATEX byWidth[2] = {};
    bool have[2] = {false, false};
    for (const CAudEventImp* data : c.collected) {
        const WAVEFORMATEX* format = data->GetFormat();
        if (format == nullptr || format->wFormatTag == 0) {
            if (IUserPrompt* prompt = GetAudUserPrompt())
                prompt->ShowMessage(resources::loadString(kProgramCaption).c_str(),
                                    resources::loadString(kNoFormatMessage).c_str(),
                                    PROMPT_ICON_WARNING, -1);
            answer = 1;
            return cleanUp();
        }
        if (format->nChannels != 1 && format->nChannels != 2)
            return cleanUp();
        // Index 0 is mono and index 1 stereo.
        const int w = format->nChannels - 1;
        if (!have[w]) {
            byWidth[w] = *format;
            have[w] = true;
        } else if (!SameFormat(byWidth[w], *format)) {
            return cleanUp();
        }
    }
    if (!withClips) {
        WAVEFORMATEX& f = dests[0].format;
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 1;
        f.nSamplesPerSec = 44100;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 2;
        f.nAvgBytesPerSec = 88200;
        dests[0].length = 1;
        formatCount = 1;
    } else {
        // Widths in use are packed to the front, mono first. A project with only stereo clips
        // therefore fills the first destination and is written under the first name.
        for (int w = 0; w < 2; ++w)
            if (have[w])
                dests[formatCount++].format = byWidth[w];
    }
    // Only 16- and 24-bit integer audio changes depth here.
    for (int i = 0; i < formatCount; ++i) {
        const WAVEFORMATEX& f = dests[i].format;
        if (f.wFormatTag != WAVE_FORMAT_PCM || (f.wBitsPerSample != 16 && f.wBitsPerSample != 24)) {
            SetLastAudioError(kUnsupportedFormat);
            return cleanUp();
        }
    }

    // Lengths: every used stretch of every file of the width; a file whose
    // format is not its width's would be copied in the wrong layout.
    for (auto& used : c.files) {
        WAVEFORMATEX format{};
        if (!FileFormat(used->ref, &format))
            return cleanUp();
        Destination* dest = nullptr;
        for (int i = 0; i < formatCount; ++i)
            if (dests[i].format.nChannels == format.nChannels)
                dest = &dests[i];
        // Compares with the source format, so this must run before the loop below changes the
        // depth fields.
        if (dest == nullptr || !SameFormat(dest->format, format)) {
            SetLastAudioError(kUnsupportedFormat);
            return cleanUp();
        }
        // Ranges are half-open, so 0 to 1000 and 5000 to 5600 add up to 1600 frames.
        for (int r = 0; r < used->ranges.GetCount(); ++r)
            dest->length += used->ranges[r].end - used->ranges[r].start;
    }
    for (int i = 0; i < formatCount; ++i) {
        WAVEFORMATEX& f = dests[i].format;
        dests[i].oldBits = withClips ? f.wBitsPerSample : c.bits;
        f.wBitsPerSample = static_cast<std::uint16_t>(c.bits);
        // Rounds bits up to whole bytes per sample: 24-bit stereo gives (24 + 7) / 8 * 2 = 6 bytes
        // a frame.
        f.nBlockAlign = static_cast<std::uint16_t>((c.bits + 7) / 8 * f.nChannels);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        if (dests[i].length > INT_MAX)
            return cleanUp();
    }

    // Comes after the format and length checks, so a conversion refused by them has closed no
    // files and created none.
    CFileRef::CloseAllFiles();
    for (int i = 0; i < formatCount; ++i) {
        const std::u16string& name = c.names[i];
        // Reached with an empty name when both widths are in use but no stereo path was given.
        if (name.empty())
            return cleanUp();
        dests[i].ref = CFileRef::CreateNew(name.c_str(), dests[i].format.nBlockAlign,
                                           static_cast<std::int32_t>(dests[i].length), true);
        if (dests[i].ref == nullptr || dests[i].ref->GetFile() == nullptr)
            return cleanUp();
    }
    for (int i = 0; i < formatCount; ++i) {
        const int copied = CopyInto(c, dests[i], buffer.get(), withClips);
        if (copied <= 0) {
            // A cancel becomes 1 and a failure 0. No batch has begun yet, so cleanUp returns the
            // value unchanged.
            answer = copied < 0 ? 1 : 0;
            return cleanUp();
        }
    }
    if (withClips) {
        batchBegun = true;
        if (Remap(c, dests, formatCount) == 0) {
            // A zero means the batch never began, so cleanUp must not cancel it.
            batchBegun = false;
            return cleanUp();
        }
    }
    answer = 1;
    return cleanUp();
}
