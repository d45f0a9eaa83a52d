/*
 * Loads a bundle's audio into an audio document, choosing the reader by the version in the file's
 * header. Version 0x200 ends at once, 0x300 is walked chunk by chunk to its first audio chunk, and
 * any other version is read again from the start as a root object whose metrics may name an audio
 * folder. Both readers end in LoadBundleAudio, which reports its outcome through `mapped`.
 */
#include "files/bundle_audio.h"

#include <cstdio>

#include "audio/data/status/last_audio_error.h"
#include "files/legacy_header.h"
#include "files/project_file.h"
#include "files/vexil_file.h"
#include "files/work_file.h"
#include "foundation/persist/file_stream.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq_persist.h"

namespace {

using FileResult = CSeq::FileResult;

constexpr std::uint8_t kAudioChunk = 0x21;

// The older layout: the audio sits in the chunk '!'.
FileResult ReadWorkFileBundle(CStreamFile* file, IAudioDocument* audio,
                              std::vector<std::u16string>* files, BOOL lowerCase) {
    FileResult result = kFileSuccess;
    while (result == kFileSuccess) {
        std::uint8_t id = 0;
        if (!ReadWrkBytes(file, &id, 1, &result))
            return result;
        // 0xFF ends the chunk list. Getting here means no audio chunk was met, which counts as
        // success with nothing loaded.
        if (id == 0xFF)
            return result;
        if (id != kAudioChunk) {
            SkipWrkChunk(file, &result);
            continue;
        }
        WrkChunkScope scope;
        if (!BeginWrkChunk(&scope, file, &result))
            return result;
        CFileStream stream(file);
        std::int32_t mapped = kFileSuccess;
        LoadBundleAudio(audio, &stream, files, &mapped, nullptr, lowerCase, nullptr);
        EndWrkChunk(&scope);
        // An error of the chunk reader takes precedence over the outcome of the audio load. Chunks
        // after this one are not read.
        return result == kFileSuccess ? mapped : result;
    }
    return result;
}

}  // namespace

FileResult OpenBundleAudio(CStreamFile* file, IAudioDocument* audio, std::vector<std::u16string>* files,
                           CString* projectPath, BOOL lowerCase, BOOL twoPass) {
    if (!file || !audio || !files)
        return kFileResultFailed;
    TakeLastAudioError();
    // Kept because reading the header moves the position, and the newer layout has to be parsed
    // again from its first byte. The bundle may therefore begin at an offset other than 0.
    std::uint64_t start = 0;
    if (file->GetPosition(&start) != CStreamFile::Status::kOk)
        return kFileResultReadFailed;
    FileResult result = kFileSuccess;
    const std::uint16_t version = ReadLegacyFileHeader(file, &result);
    if (result != kFileSuccess)
        return result;
    if (version == 0x200)
        return kFileSuccess;  // that layout carries no audio
    if (version == 0x300)
        return ReadWorkFileBundle(file, audio, files, lowerCase);

    std::uint64_t at = 0;
    if (file->Seek(static_cast<std::int64_t>(start), SEEK_SET, &at) != CStreamFile::Status::kOk)
        return kFileResultReadFailed;
    CFileStreamTOC stream(file, FALSE, CVexilFile::kRootClass, nullptr);
    CVexilFile root(nullptr);
    if (root.CheckHeader(&stream) != S_OK)
        return kFileResultFailed;
    CString folder;
    // Failing metrics do not end the load: the folder stays empty, LoadBundleAudio gets null for
    // it and `projectPath` is left untouched.
    if (SUCCEEDED(root.LoadMetrics(&stream))) {
        // The stored folder only says where to look; nothing is written
        // there, so a parent step that leaves the bundle's folder is kept
        // (canonicalised).
        const CString& stored = root.GetMetrics().audioFolder;
        const CString own(file->GetFilePath().u16string().c_str());
        if (!stored.IsEmpty()) {
            folder = ResolveSavedAudioFolder(stored, own);
            if (folder.IsEmpty())
                folder = stored;
            if (projectPath)
                *projectPath = folder;
        }
    }
    const HRESULT hr = root.LoadToAudioData(&stream);
    if (FAILED(hr))
        return kFileResultFailed;
    // 1 is a success code that FAILED lets through, so it needs its own test; the call then
    // succeeds without loading audio.
    if (hr == 1)
        return kFileSuccess;
    // Noted before the first pass, which moves the file position; the second pass could not find
    // the audio data again without it.
    std::uint64_t audioAt = 0;
    file->GetPosition(&audioAt);
    std::int32_t mapped = kFileSuccess;
    if (twoPass) {
        LoadBundleAudio(audio, &stream, files, &mapped, nullptr, lowerCase, nullptr);
        // The second pass reads the same data again.
        file->Seek(static_cast<std::int64_t>(audioAt), SEEK_SET, &at);
    }
    // With `twoPass` this is the second pass, and only this call is given the folder. Otherwise it
    // is the only load.
    LoadBundleAudio(audio, &stream, files, &mapped, nullptr, lowerCase,
                    folder.IsEmpty() ? nullptr : folder.str().c_str());
    return mapped;
}
