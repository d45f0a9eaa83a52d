// How an offline processor walks a track's clips, a clip's blocks and one
// block's frames.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_fx.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/region.h"
#include "audio/data/riff_wave_file.h"

namespace {

// The block's audio, or null when it is silence (no record, or a record
// whose file is missing).
CFileRef* FxBlockFile(const CRegion& block) {
    return block.file != nullptr && block.file->GetFile() != nullptr ? block.file : nullptr;
}

// The destination a source of this file writes to: by the file's channel
// count; for silence the one-channel destination when it has a file, else
// the two-channel one.
AudFxHolder* FxDestinationOf(AudFxContext& context, CFileRef* file) {
    // A file with more than one channel goes to the two-channel destination; one without a usable
    // format is treated like silence.
    if (file != nullptr) {
        const WAVEFORMATEX* format = file->GetFile()->GetFormat();
        if (format != nullptr && format->nChannels >= 1)
            return context.DestinationFor(format->nChannels == 1 ? 1 : 2);
    }
    if (context.mono && context.mono->file != nullptr)
        return context.mono.get();
    if (context.stereo && context.stereo->file != nullptr)
        return context.stereo.get();
    return context.mono.get();
}

}  // namespace

// Hands the processor each clip part that overlaps the range, in track order, and stops at the
// first failure. Parts finished before that keep their result.
bool CAudEventList::ApplyProcessorToRange(CAudFxImp* processor, AudFxContext& context) {
    if (m_entries.empty())
        return true;
    const std::int32_t rangeStart = context.rangeStart;
    const std::int32_t rangeEnd = context.rangeEnd;
    bool ok = true;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        CAudEventInTrack& entry = m_entries[i];
        // Relies on the entries being sorted by start; from here on none can overlap.
        if (entry.start > rangeEnd)
            break;
        if (entry.event == nullptr || entry.event->GetImp() == nullptr)
            continue;
        const std::int32_t partStart = std::max(rangeStart, entry.start);
        const std::int32_t partEnd = std::min(rangeEnd, entry.GetEnd());
        if (partStart >= partEnd)
            continue;
        // For a range of 100 to 500 and a clip from 300 to 800, the part is 300 to 500. The
        // position starts with it, since processors measure their progress from these fields.
        context.rangeStart = partStart;
        context.rangeEnd = partEnd;
        context.position = partStart;
        if (entry.event->GetImp()->ProcessRange(entry.start, &entry, processor, context) == 0) {
            // A cancelled run is no error, so the last error is left as it was.
            if (!context.IsCancelled())
                SetLastAudioError(E_FAIL);
            ok = false;
            break;
        }
    }
    // Each part narrowed the range; the caller's stands again for its next use.
    context.rangeStart = rangeStart;
    context.rangeEnd = rangeEnd;
    return ok;
}

// Runs in two modes. The counting pass splits the blocks at the edges of the range and adds up the
// frames; the later pass processes whole blocks between those edges, so it depends on the count
// having run first. Returns 0 on failure or cancelling, and 1 also when the clip has nothing to
// do.
int CAudEventImp::ProcessRange(std::int32_t position, CAudEventInTrack* entry, CAudFxImp* processor,
                               AudFxContext& context) {
    if (processor == nullptr)
        return 0;
    const std::int32_t length = GetLength();
    // These are offsets within the clip: for a range of 300 to 500 and a clip at 250, s is 50 and
    // e is 250.
    std::int32_t s = std::max(context.rangeStart - position, 0);
    std::int32_t e = std::min(context.rangeEnd - position, length);
    const bool inPlace = processor->WorksInPlace();
    // Not a failure: such a clip belongs to the pass with the other selector.
    if ((grooveFlag != 0 ? 1 : 0) != context.grooveSelector)
        return 1;
    // A groove clip is processed whole, however little of it the range covers.
    if (grooveFlag != 0) {
        s = 0;
        e = length;
    }
    if (s >= e)
        return 1;
    if (context.counting) {
        if (SplitAt(s, 0) < 0 || SplitAt(e, 0) < 0) {
            SetLastAudioError(E_OUTOFMEMORY);
            return 0;
        }
        Renumber(0);
        context.total += e - s;
    }
    if (!processor->Begin(position, entry, s, e))
        return 0;
    if (context.counting)
        return 1;

    // b1 is the block after the last one to process.
    const std::int32_t b0 = FindBlock(s);
    const std::int32_t b1 = FindBlock(e);
    // The results are gathered apart from m_blocks, so a failure or a cancel before the final swap
    // leaves the clip's block list as it was.
    std::vector<CRegion> out;
    std::vector<CRegion> made;
    try {
        if (!inPlace)
            made.reserve(std::size_t(std::max(b1 - b0, 0)));
    } catch (const std::bad_alloc&) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    const bool backwards = processor->RunsBackwards();
    for (std::int32_t i = b0; i < b1; ++i) {
        const CRegion& block = m_blocks[std::size_t(i)];
        std::int32_t at = 0;
        while (at < block.length) {
            if (!context.progress.Update(context.processed, context.total))
                return 0;
            CRegion output;
            if (block.ProcessBlockWithFx(processor, context, &at, inPlace ? nullptr : &output) == 0)
                return 0;
            if (!inPlace)
                made.push_back(std::move(output));
        }
    }
    if (inPlace)
        return 1;
    // Blocks A, B, C become C, B, A; together with the backward reading inside each block this
    // reverses the whole part.
    if (backwards)
        std::reverse(made.begin(), made.end());
    try {
        // With the exact size reserved, the moves below need no new memory. The untouched blocks
        // are copied, not moved, because m_blocks must stay whole until the swap.
        out.reserve(m_blocks.size() - std::size_t(b1 - b0) + made.size());
        out.insert(out.end(), m_blocks.begin(), m_blocks.begin() + b0);
        for (CRegion& block : made)
            out.push_back(std::move(block));
        out.insert(out.end(), m_blocks.begin() + b1, m_blocks.end());
    } catch (const std::bad_alloc&) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    // A processor may change a block's length, so every start is added up anew: lengths 100, 250
    // and 50 start at 0, 100 and 350.
    std::int32_t at = 0;
    for (CRegion& block : out) {
        block.start = at;
        at += block.length;
    }
    // A groove clip keeps the length of its loop.
    if (grooveFlag != 0 && !out.empty() && !m_blocks.empty() &&
        out.front().length > m_blocks.front().length) {
        // The old length is still in m_blocks, so this must come before the swap. Shortening the
        // first block moves all later ones, hence the second count.
        out.front().length = m_blocks.front().length;
        at = 0;
        for (CRegion& block : out) {
            block.start = at;
            at += block.length;
        }
    }
    m_blocks.swap(out);
    return 1;
}

// Processes the block from *position to its end and sets *position to the block's length, so the
// caller's loop runs once per block. Output goes to the end of the destination file, and the new
// block records where it lies there.
int CRegion::ProcessBlockWithFx(CAudFxImp* processor, AudFxContext& context, std::int32_t* position,
                                CRegion* output) const {
    const bool inPlace = processor->WorksInPlace() || output == nullptr;
    const std::int32_t from = std::clamp(*position, 0, length);
    const std::int32_t frames = length - from;
    *position = length;
    if (frames <= 0)
        return 1;
    CFileRef* source = FxBlockFile(*this);
    if (source == nullptr && processor->PassesSilence()) {
        if (!inPlace && !context.counting) {
            // The result is again a block without a file, so nothing is written; only its length
            // follows the processor.
            output->SetFile(nullptr);
            output->fileOffset = 0;
            output->length = processor->GetOutputLength(frames);
        }
        context.processed += frames;
        // The timeline moves on over the silence too, so that position-based
        // processors (fades) stay in step with the frames after it.
        context.position += frames;
        return 1;
    }
    if (context.counting) {
        context.total += frames;
        return 1;
    }
    AudFxHolder* src = context.source.get();
    if (src == nullptr || src->buffer == nullptr || src->capacity <= 0)
        return 0;
    const std::int32_t run = std::min(src->capacity, frames);
    src->SetFile(source);
    // A failed reopen is only recorded here; the read below, which must deliver all n frames,
    // decides whether the block fails.
    if (source != nullptr && !source->GetFile()->IsOpen()) {
        const HRESULT opened = source->ReopenForReading();
        if (FAILED(opened))
            SetLastAudioError(opened);
    }
    // Eight bytes is the largest frame let through below, such as two channels of 32 bits, so
    // zeroing that much per frame covers silence of any accepted format.
    std::int32_t frameBytes = 8;
    if (source != nullptr) {
        const WAVEFORMATEX* format = source->GetFile()->GetFormat();
        frameBytes = format != nullptr && format->nBlockAlign != 0 ? format->nBlockAlign : 0;
        if (frameBytes == 0 || frameBytes > 8) {
            SetLastAudioError(WAVE_E_CHUNK);
            return 0;
        }
    }
    AudFxHolder* destination = FxDestinationOf(context, source);
    IFile* destFile = nullptr;
    if (!inPlace) {
        if (destination == nullptr || destination->file == nullptr ||
            destination->file->GetFile() == nullptr || destination->buffer == nullptr) {
            SetLastAudioError(WAVE_E_WRITE);
            return 0;
        }
        destFile = destination->file->GetFile();
        output->SetFile(destination->file);
        // Seeking by 0 from the current place returns the write position, where this block's audio
        // will begin.
        output->fileOffset = destFile->Seek(0, 1);
        output->length = 0;
    }
    const bool backwards = processor->RunsBackwards();
    std::int32_t remaining = frames;
    bool ok = true;
    while (remaining > 0 && !context.IsCancelled()) {
        const std::int32_t n = std::min(run, remaining);
        // Forward: the next frames; backwards: the last frames not yet read.
        const std::int32_t offset = backwards ? from + remaining - n : from + frames - remaining;
        if (source != nullptr) {
            HRESULT status = S_OK;
            const std::int32_t got =
                source->ReadFrames(fileOffset + offset, src->buffer->data, n, &status);
            if (got != n) {
                SetLastAudioError(FAILED(status) ? status : AUD_E_SHORT_READ);
                ok = false;
                break;
            }
        } else {
            std::memset(src->buffer->data, 0, std::size_t(n) * std::size_t(frameBytes));
        }
        src->buffer->frames = n;
        if (!processor->ProcessBuffer(context)) {
            ok = false;
            break;
        }
        if (!inPlace) {
            // An unshared destination carries its own frame count, which may differ from n; zero
            // frames is allowed and writes nothing.
            const std::int32_t toWrite = destination->shared ? n : destination->buffer->frames;
            if (toWrite > 0 && destFile->Write(destination->buffer->data, toWrite) != toWrite) {
                SetLastAudioError(WAVE_E_WRITE);
                ok = false;
                break;
            }
        }
        remaining -= n;
        context.processed += n;
        // Moves on only after ProcessBuffer, which needs the position of the buffer's first frame.
        context.position += n;
        context.progress.Update(context.processed, context.total);
    }
    // The length is what was really written, not the number of frames read.
    if (!inPlace)
        output->length = destFile->Seek(0, 1) - output->fileOffset;
    if (ok && remaining > 0)
        ok = false;  // cancelled
    return ok ? 1 : 0;
}
