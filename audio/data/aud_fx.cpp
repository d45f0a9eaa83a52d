// The offline-effect framework: buffers and output files of a pass, and the
// two applies (a track range, one clip).
#include "audio/data/aud_fx.h"

#include <algorithm>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_track.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"
#include "platform/system/locked_memory.h"

namespace {

// Frames an ordinary run reads at once. It is also the length put to GetOutputLength when the
// buffers are sized.
constexpr std::int32_t kFxRunFrames = 32768;
// Two channels of at most 32 bits, and room for kernels that touch a few
// samples past the count.
constexpr std::size_t kFxFrameBytes = 8;
constexpr std::size_t kFxSpareBytes = 32;
// The size of a packed WAVEFORMATEX with its cbSize field, given as the room for a format without
// extra bytes.
constexpr std::size_t kFormatBytes = 18;
constexpr std::int32_t kKindOfRange = 3;
constexpr std::int32_t kKindOfEvent = 4;

// Returns null both when the object cannot be made and when its pages cannot be committed, so
// callers test one pointer and never meet a buffer without data. A run of 32768 frames takes 32768
// * 8 + 32 = 262176 bytes.
CFileBuf::Imp* NewFxBuffer(std::int32_t frames) {
    auto* buffer = new (std::nothrow)
        CFileBuf::Imp(static_cast<std::size_t>(frames) * kFxFrameBytes + kFxSpareBytes);
    if (buffer != nullptr && buffer->data == nullptr) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

// Halves the per-frame sizes and keeps rate and bit width, so it only fits a two-channel format.
// 16-bit stereo at 44100 Hz goes from block align 4 and 176400 bytes a second to 2 and 88200.
WAVEFORMATEX MonoFormOf(const WAVEFORMATEX& format) {
    WAVEFORMATEX mono = format;
    mono.nChannels = 1;
    mono.nBlockAlign = static_cast<std::uint16_t>(format.nBlockAlign / 2);
    mono.nAvgBytesPerSec = format.nAvgBytesPerSec / 2;
    return mono;
}

// Closes a destination's file, reopens it for reading, loads it into memory
// for groove clips, closes it again and gives the reference back.
bool FinishDestination(AudFxHolder* holder, bool groove) {
    // Analysis processors and empty passes never get a destination file, so having nothing to
    // finish counts as success.
    if (holder == nullptr || holder->file == nullptr)
        return true;
    // A failing step only records its status and clears this flag. The later steps still run, so
    // the reference is given back on every path.
    bool ok = true;
    CFileRef* ref = holder->file;
    IFile* file = ref->GetFile();
    if (file != nullptr) {
        if (file->IsOpen()) {
            const HRESULT closed = file->Close();
            if (FAILED(closed)) {
                SetLastAudioError(closed);
                ok = false;
            }
        }
        if (!file->IsOpen()) {
            const HRESULT opened = ref->ReopenForReading();
            if (FAILED(opened)) {
                SetLastAudioError(opened);
                ok = false;
            }
        }
        // Loading needs the file open for reading, which is why it sits between the reopen and the
        // second close.
        if (groove && file->IsOpen())
            ref->LoadRegion(0, file->GetLength());
        if (file->IsOpen()) {
            const HRESULT closed = file->Close();
            if (FAILED(closed)) {
                SetLastAudioError(closed);
                ok = false;
            }
        }
    }
    // The clips' blocks hold their own references; a file no block took goes
    // with this last one.
    holder->SetFile(nullptr);
    return ok;
}

}  // namespace

CAutoBuf::CAutoBuf(std::size_t bytes) {
    data = platform::CommitPages(bytes, PAGE_READWRITE);
    // The destructor hands size back to ReleasePages, so it must stay the committed byte count for
    // as long as data is set.
    size = data != nullptr ? bytes : 0;
}

CAutoBuf::~CAutoBuf() {
    if (data != nullptr)
        platform::ReleasePages(data, size);
    data = nullptr;
    size = 0;
}

AudFxHolder::~AudFxHolder() {
    SetFile(nullptr);
    // A shared buffer is also held by the source holder, which deletes it. Deleting it here as
    // well would free it twice.
    if (!shared)
        delete buffer;
    buffer = nullptr;
}

void AudFxHolder::SetFile(CFileRef* ref) {
    // Setting the held file again changes no count. For a new file the holder takes a reference of
    // its own, so the caller still has to release the one it came with.
    if (ref == file)
        return;
    if (ref != nullptr)
        ref->AddRef();
    if (file != nullptr)
        file->Release();
    file = ref;
}

bool CAudFxImp::AcceptsFormat(const WAVEFORMATEX& format) {
    return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels == 1 &&
           format.wBitsPerSample == 16;
}

AudFxContext::AudFxContext(CAudDocument* doc) : document(doc), progress(kAudFxProgressTitle, 1) {}

AudFxContext::~AudFxContext() = default;

// Starts from empty holders, so it can run once per selector on the same context. On false the
// holders made so far stay in the context, and both applies then clear them through
// FinishFxOutput.
bool AllocateFxBuffers(AudFxContext& context, CAudFxImp& processor) {
    context.source.reset();
    context.mono.reset();
    context.stereo.reset();
    context.scratch.reset();
    context.scratchFloats = 0;
    // A processor may answer 0 for its output length. At least one frame is kept, so that no
    // destination has a capacity of zero.
    const std::int32_t out = std::max(processor.GetOutputLength(kFxRunFrames), 1);
    const bool inInput = processor.ProcessesInInputBuffer();
    std::int32_t capacity = kFxRunFrames;
    // One buffer has to hold the input and then the output written over it, so the larger size
    // wins. A processor that turns 32768 frames into 49152 gets 49152, while a shrinking one keeps
    // 32768. An analysis processor can likewise ask for longer reads through GetOutputLength.
    if (inInput)
        capacity = std::max(out, kFxRunFrames);
    else if (processor.WorksInPlace() && out >= kFxRunFrames)
        capacity = out;

    context.source.reset(new (std::nothrow) AudFxHolder);
    if (!context.source)
        return false;
    context.source->buffer = NewFxBuffer(capacity);
    context.source->capacity = capacity;
    if (context.source->buffer == nullptr)
        return false;
    for (std::unique_ptr<AudFxHolder>* slot : {&context.mono, &context.stereo}) {
        slot->reset(new (std::nothrow) AudFxHolder);
        if (!*slot)
            return false;
        AudFxHolder& holder = **slot;
        // The shared flag must be set together with the borrowed pointer, because the holder's
        // destructor decides by it whether to delete the buffer.
        if (inInput) {
            holder.buffer = context.source->buffer;
            holder.shared = true;
            holder.capacity = capacity;
        } else {
            holder.buffer = NewFxBuffer(out);
            holder.capacity = out;
            if (holder.buffer == nullptr)
                return false;
        }
    }
    // Two floats a frame, enough for interleaved stereo of either the longest read or the longest
    // output. With the default lengths that is 65536 floats.
    const std::size_t floats = static_cast<std::size_t>(std::max(capacity, out)) * 2;
    context.scratch.reset(new (std::nothrow) float[floats]);
    if (!context.scratch)
        return false;
    context.scratchFloats = floats;
    return true;
}

bool CreateFxOutputFile(AudFxContext& context, CAudFxImp& processor, const WAVEFORMATEX& format,
                        const std::u16string& name) {
    // The file length comes from the context's total, so the counting pass must have run and its
    // result must be in place before this call.
    const std::int32_t n = processor.GetOutputLength(context.total);
    if (processor.WorksInPlace() || n <= 0)
        return true;
    if (format.nChannels != 1 && format.nChannels != 2)
        return false;
    // The holder is null unless AllocateFxBuffers has run for this pass.
    AudFxHolder* holder = context.DestinationFor(format.nChannels);
    if (holder == nullptr)
        return false;
    std::u16string path = name;
    if (path.empty()) {
        if (context.document == nullptr ||
            FAILED(context.document->MakeUniqueWaveFileName(&path, u"MX", nullptr, nullptr)))
            return false;
    }
    CFileRef* ref = CFileRef::CreateNew(path.c_str(), format.nBlockAlign, n, false);
    if (ref == nullptr)
        return false;
    IFile* file = ref->GetFile();
    if (file == nullptr || FAILED(file->SetFormat(&format))) {
        // The holder has not taken the file yet, so this reference is the only one this function
        // has to give back.
        ref->Release();
        return false;
    }
    holder->SetFile(ref);
    ref->Release();  // the holder keeps the one reference
    return true;
}

// Harmless to call twice: the first call leaves every holder null, and a null holder finishes with
// success. ApplyToTrackRange relies on this for its closing call.
bool FinishFxOutput(AudFxContext& context) {
    const bool groove = context.grooveSelector == 1;
    bool ok = FinishDestination(context.mono.get(), groove);
    // The call stands before "&& ok" so that the stereo file is still closed and released when the
    // mono one failed.
    ok = FinishDestination(context.stereo.get(), groove) && ok;
    // The destinations may share the source's buffer: they go first.
    context.mono.reset();
    context.stereo.reset();
    context.source.reset();
    context.scratch.reset();
    context.scratchFloats = 0;
    return ok;
}

// Fills the layout only on success; on false the caller's values stay as they were. Processors use
// the result to tell a block with audio from one without a file.
bool GetFxSourceLayout(const AudFxContext& context, AudFxLayout* layout) {
    if (!context.source || context.source->file == nullptr)
        return false;
    IFile* file = context.source->file->GetFile();
    const WAVEFORMATEX* format = file != nullptr ? file->GetFormat() : nullptr;
    if (format == nullptr || format->nChannels < 1 || format->nChannels > 2 ||
        format->nBlockAlign == 0 || format->wBitsPerSample == 0)
        return false;
    layout->channels = format->nChannels;
    layout->bits = format->wBitsPerSample;
    layout->blockAlign = format->nBlockAlign;
    return true;
}

// The count is in samples, not frames, so a stereo caller passes frames * 2. With gain 1 the
// 16-bit value -32768 becomes -1.0; for 24 bits the divisor is 2^23 = 8388608.
void FxSamplesToFloat(float* out, const void* in, std::int32_t count, std::int32_t bits,
                      double gain) {
    if (bits == 16)
        Int16ToFloatBlock(out, in, count, gain / 32768.0);
    else
        Int24ToFloatBlock(out, in, count, gain / static_cast<double>(1u << (bits - 1)));
}

void FxFloatToSamples(void* out, const float* in, std::int32_t count, std::int32_t bits) {
    if (bits == 16)
        FloatToInt16Block(out, in, count, 32768.0, 1, 0);
    else
        FloatToInt24Block(out, in, count, static_cast<double>(1u << (bits - 1)), 1, 0);
}

CAudFx::~CAudFx() = default;

int CAudFx::CheckTrackRange(CAudTrack* track, std::int32_t start, std::int32_t* end) const {
    // Effects create their processor with a non-throwing new in the constructor, so a failed
    // allocation first shows up here.
    if (!processor) {
        SetLastAudioError(E_OUTOFMEMORY);
        return -1;
    }
    if (track == nullptr || track->GetDocument() == nullptr) {
        SetLastAudioError(E_POINTER);
        return -1;
    }
    // The end is resolved before the range is checked, and the caller's variable is changed. On a
    // track ending at frame 500, start 500 with end -1 gives 0 (nothing to do), while start 600
    // gives -1.
    if (*end == -1)
        *end = track->GetEndTime();
    if (start < 0 || start > *end) {
        SetLastAudioError(E_INVALIDARG);
        return -1;
    }
    return start == *end ? 0 : 1;
}

// Leaves the context in counting mode with the given selector, so a caller must set counting,
// selector and total again before a processing walk. A track without an event list succeeds with a
// total of 0.
bool CAudFx::CountRange(CAudTrack* track, AudFxContext& context, std::int32_t selector,
                        std::int32_t start, std::int32_t end, std::int32_t* total) {
    context.counting = true;
    context.grooveSelector = selector;
    context.rangeStart = start;
    context.rangeEnd = end;
    context.position = start;
    context.total = 0;
    CAudEventList* list = track->GetEventList();
    const bool ok = list == nullptr || list->ApplyProcessorToRange(processor.get(), context);
    *total = context.total;
    return ok;
}

// Groove clips and other clips are handled in separate passes, each with its own buffers and
// files. The order is: check the range, find the widest format, count both selectors, then for
// each selector allocate, create files, walk and finish.
bool CAudFx::ApplyToTrackRange(CAudTrack* track, const std::u16string& name, std::int32_t start,
                               std::int32_t end) {
    const int checked = CheckTrackRange(track, start, &end);
    if (checked <= 0)
        return checked == 0;
    AudFxContext context(track->GetDocument());
    WAVEFORMATEX format{};
    if (!track->GetWidestFormatInRange(&format, static_cast<std::int32_t>(kFormatBytes), start,
                                       end)) {
        SetLastAudioError(WAVE_E_CHUNK);
        return false;
    }
    // Only the fixed part of the format was fetched, so it must not announce extra bytes behind
    // it.
    format.cbSize = 0;
    // A track counts as mixed when a panned mono clip makes it two channels
    // wide, but only a two-channel format has a one-channel form.
    const bool mixed =
        track->GetMaxChannelsInRange(start, end) != track->GetMinChannelsInRange(start, end) &&
        format.nChannels == 2;

    std::int32_t totals[2] = {0, 0};
    // Both counts are taken before this function creates its first file, so a failed or cancelled
    // count leaves none behind.
    for (std::int32_t selector = 0; selector < 2; ++selector) {
        if (!CountRange(track, context, selector, start, end, &totals[selector])) {
            cancelled = context.IsCancelled() ? 1 : 0;
            SetLastAudioError(E_FAIL);
            return false;
        }
    }

    bool ok = true;
    for (std::int32_t selector = 0; selector < 2 && ok; ++selector) {
        context.counting = false;
        context.grooveSelector = selector;
        // Restores this selector's own count, since the context still holds the total of whichever
        // walk came last. CreateFxOutputFile takes the file length from it.
        context.total = totals[selector];
        context.processed = 0;
        if (!AllocateFxBuffers(context, *processor)) {
            SetLastAudioError(E_OUTOFMEMORY);
            ok = false;
            break;
        }
        std::u16string path;
        context.document->CreateWaveFile(&path, u"", kKindOfRange, name, nullptr, 1, false);
        // If the path is still empty here, CreateFxOutputFile chooses a unique name itself.
        bool made = CreateFxOutputFile(context, *processor, format, path);
        // A mixed range gets a second file in the one-channel form. The channel count decides the
        // holder, so the two files land in different destinations, and both are created with the
        // same length.
        if (made && mixed) {
            std::u16string second;
            context.document->CreateWaveFile(&second, u"", kKindOfRange, name, nullptr, 1, false);
            made = CreateFxOutputFile(context, *processor, MonoFormOf(format), second);
        }
        if (!made) {
            SetLastAudioError(WAVE_E_WRITE);
            ok = false;
            break;
        }
        context.rangeStart = start;
        context.rangeEnd = end;
        // The position belongs to the walk, so each pass has to start it again at the beginning of
        // the range.
        context.position = start;
        CAudEventList* list = track->GetEventList();
        if (list != nullptr && !list->ApplyProcessorToRange(processor.get(), context)) {
            ok = false;
            break;
        }
        // Must run before the next selector is set: the current one decides whether the files are
        // loaded into memory, and the next allocation replaces the holders.
        if (!FinishFxOutput(context))
            ok = false;
    }
    cancelled = context.IsCancelled() ? 1 : 0;
    // A failed pass is finished too: its files close and, unless a clip took
    // them, go with their last reference.
    FinishFxOutput(context);
    return ok;
}

// Handles one clip, so a single selector is enough and one set of buffers serves both the counting
// and the writing pass.
bool CAudFx::ApplyToEvent(CAudDocument* document, const std::u16string& name,
                          std::int32_t eventPosition, CAudEventInTrack* entry, std::int32_t start,
                          std::int32_t end) {
    if (entry == nullptr || entry->event == nullptr || entry->event->GetImp() == nullptr) {
        SetLastAudioError(E_POINTER);
        return false;
    }
    if (!processor) {
        SetLastAudioError(E_OUTOFMEMORY);
        return false;
    }
    if (document == nullptr) {
        SetLastAudioError(E_POINTER);
        return false;
    }
    CAudEvent* event = entry->event;
    CAudEventImp* data = event->GetImp();
    AudFxContext context(document);
    // Clamps the range to the clip. For a clip at 1000 with length 500, start 200 and end -1
    // become 1000 to 1500. A start of 1600 stays beyond the end and is refused, as is an end of
    // 800, which lies before the clip.
    const std::int32_t from = std::max(start, eventPosition);
    const std::int32_t eventEnd = eventPosition + event->GetLength();
    if (end == -1 || end > eventEnd)
        end = eventEnd;
    if (from == end)
        return true;
    if (from > end) {
        SetLastAudioError(E_INVALIDARG);
        return false;
    }
    WAVEFORMATEX format{};
    if (data->GetFormatInto(&format, static_cast<std::int32_t>(kFormatBytes)) == 0 ||
        format.wFormatTag == 0) {
        // A clip that yields no format gets mono PCM at the document's rate and depth. At 24 bits
        // and 44100 Hz that means block align 3 and 132300 bytes a second.
        format = WAVEFORMATEX{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = static_cast<std::uint32_t>(document->GetSampleRate());
        format.wBitsPerSample = static_cast<std::uint16_t>(document->GetBitDepth());
        format.nBlockAlign = static_cast<std::uint16_t>(format.wBitsPerSample / 8);
        format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    }
    format.cbSize = 0;
    if (!AllocateFxBuffers(context, *processor)) {
        SetLastAudioError(E_OUTOFMEMORY);
        FinishFxOutput(context);
        return false;
    }
    // Must match the kind of the clip, because FinishFxOutput also reads it to decide whether the
    // new file is loaded into memory.
    context.grooveSelector = event->IsGrooveClip() ? 1 : 0;
    bool ok = true;
    for (int pass = 0; pass < 2 && ok; ++pass) {
        // The first pass only counts. Its total stays in the context and gives the length of the
        // file created at the start of the second.
        context.counting = pass == 0;
        if (pass == 1) {
            std::u16string path;
            document->CreateWaveFile(&path, u"", kKindOfEvent, name, nullptr, 1, false);
            if (!CreateFxOutputFile(context, *processor, format, path)) {
                SetLastAudioError(WAVE_E_WRITE);
                ok = false;
                break;
            }
        }
        context.rangeStart = from;
        context.rangeEnd = end;
        // Both passes walk the same frames, so the position is set back before each.
        context.position = from;
        if (data->ProcessRange(eventPosition, entry, processor.get(), context) == 0)
            ok = false;
    }
    cancelled = context.IsCancelled() ? 1 : 0;
    FinishFxOutput(context);
    return ok;
}
