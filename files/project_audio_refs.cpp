#include "files/project_audio_refs.h"

#include <cstdio>

#include "files/legacy_header.h"
#include "files/project_file.h"
#include "files/vexil_file.h"
#include "files/work_file.h"
#include "foundation/persist/file_stream.h"
#include "model/seq/seq_persist.h"

namespace {

using FileResult = CSeq::FileResult;

constexpr std::uint8_t kAudioRefsChunk = 0x21;

FileResult ListSection(const AudioSectionLister& lister, IStream* stream, const std::u16string& folder,
                       std::vector<std::u16string>* paths) {
    std::vector<std::u16string> found;
    if (!lister || !lister(stream, folder, &found)) return kFileResultFailed;
    paths->insert(paths->end(), found.begin(), found.end());
    return kFileSuccess;
}

FileResult WorkFileRefs(CStreamFile* file, const AudioSectionLister& lister, std::vector<std::u16string>* paths) {
    FileResult result = kFileSuccess;
    for (;;) {
        std::uint8_t id = 0;
        if (!ReadWrkBytes(file, &id, 1, &result)) return result;
        if (id == 0xFF) return kFileSuccess;
        if (id != kAudioRefsChunk) {
            SkipWrkChunk(file, &result);
            if (result != kFileSuccess) return result;
            continue;
        }
        WrkChunkScope scope;
        if (!BeginWrkChunk(&scope, file, &result)) return result;
        CFileStream stream(file);
        const FileResult listed = ListSection(lister, &stream, std::u16string(), paths);
        EndWrkChunk(&scope);
        if (listed != kFileSuccess) return listed;
    }
}

}  // namespace

FileResult OpenBundleOrLegacy(CStreamFile* file, const AudioSectionLister& lister,
                              std::vector<std::u16string>* paths) {
    if (!file || !paths) return kFileResultFailed;
    std::uint64_t start = 0;
    if (file->GetPosition(&start) != CStreamFile::Status::kOk) return kFileResultReadFailed;
    FileResult result = kFileSuccess;
    const std::uint16_t version = ReadLegacyFileHeader(file, &result);
    if (result != kFileSuccess) return result;
    if (version == 0x200) return kFileSuccess;  // that layout carries no audio
    if (version == 0x300) return WorkFileRefs(file, lister, paths);

    std::uint64_t at = 0;
    if (file->Seek(static_cast<std::int64_t>(start), SEEK_SET, &at) != CStreamFile::Status::kOk)
        return kFileResultReadFailed;
    CFileStreamTOC stream(file, FALSE, CVexilFile::kRootClass, nullptr);
    CVexilFile root(nullptr);
    if (root.CheckHeader(&stream) != S_OK) return kFileResultFailed;
    CString folder;
    if (SUCCEEDED(root.LoadMetrics(&stream))) {
        const CString& stored = root.GetMetrics().audioFolder;
        if (!stored.IsEmpty()) {
            folder = ResolveSavedAudioFolder(stored, CString(file->GetFilePath().u16string().c_str()));
            if (folder.IsEmpty()) folder = stored;
        }
    }
    const HRESULT hr = root.LoadToAudioData(&stream);
    if (FAILED(hr)) return kFileResultFailed;
    if (hr == 1) return kFileSuccess;  // no audio
    return ListSection(lister, &stream, folder.str(), paths);
}
