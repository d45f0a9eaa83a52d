// The batch bracket of offline edits and its two scratch files.
#include <string>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"

namespace {

// One process-wide bracket. While depth is above 0 it holds one reference to each of the two
// files; written[i] says whether file i has to survive the end.
struct BatchEditState {
    int depth = 0;
    CFileRef* files[2] = {nullptr, nullptr};
    bool written[2] = {false, false};
};

BatchEditState& BatchEdit() {
    static BatchEditState state;
    return state;
}

CFileRef* MakeScratchFile(CAudDocument* document) {
    std::u16string path;
    if (document == nullptr ||
        FAILED(document->MakeUniqueWaveFileName(&path, u"FX", nullptr, nullptr))) {
        return nullptr;
    }
    return CFileRef::CreateNew(path.c_str(), 2, -1, false);
}

}  // namespace

int BeginAudioBatchEdit(CAudDocument* document) {
    BatchEditState& state = BatchEdit();
    // Only the outermost call makes files; a nested one just counts, so each successful begin
    // needs its own EndAudioBatchEdit.
    if (++state.depth > 1)
        return 1;
    CFileRef* first = MakeScratchFile(document);
    // Both files or neither: if the second cannot be made, the first is released and depth drops
    // back to 0, so a later call can try afresh.
    CFileRef* second = first != nullptr ? MakeScratchFile(document) : nullptr;
    if (second == nullptr) {
        if (first != nullptr)
            first->Release();
        --state.depth;
        return 0;
    }
    state.files[0] = first;
    state.files[1] = second;
    state.written[0] = state.written[1] = false;
    return 1;
}

int EndAudioBatchEdit() {
    BatchEditState& state = BatchEdit();
    if (state.depth <= 0)
        return 0;
    // Begin, begin, end leaves depth at 1 with the files still held; the next end brings it to 0
    // and finishes them.
    if (--state.depth > 0)
        return 1;
    int result = 1;
    for (int i = 0; i < 2; ++i) {
        CFileRef* ref = state.files[i];
        state.files[i] = nullptr;
        if (ref == nullptr)
            continue;
        IFile* file = ref->GetFile();
        if (file != nullptr && file->IsOpen()) {
            const HRESULT closed = file->Close();
            if (FAILED(closed)) {
                SetLastAudioError(closed);
                result = 0;
            }
        }
        if (!state.written[i]) {
            ref->Release();  // the unwritten file goes with its record
            continue;
        }
        // A failed close or reopen turns the result to 0, but the loop goes on so that both
        // references are given up.
        const HRESULT opened = ref->ReopenForReading();
        if (FAILED(opened)) {
            SetLastAudioError(opened);
            result = 0;
        }
        // The bracket's reference now belongs to whoever took the file.
        ref->Release();
    }
    return result;
}

// The pointer is borrowed from the bracket; it is null outside one and for an index other than 0
// or 1.
CFileRef* GetAudioBatchFile(int index) {
    return index == 0 || index == 1 ? BatchEdit().files[index] : nullptr;
}

void MarkAudioBatchFileWritten(int index) {
    if (index == 0 || index == 1)
        BatchEdit().written[index] = true;
}
