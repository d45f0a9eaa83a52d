// CVexilFile: the root object of a project saved in the native format. Its
// chunk comes first in the file and holds a signature, the project metrics
// (which a reader can judge before loading the rest), the offset of the
// project's audio data, the saving program's version and the project itself.
// Built on the stack around one open, save or bundle read; user-interface
// thread.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_object.h"
#include "model/project/proj_metrics.h"

class CSeq;

class CVexilFile : public CZrbPersistObject {
public:
    static constexpr std::size_t kSignatureBytes = 15;
    // The class of the root chunk, which a project file's table of contents
    // is kept for.
    static constexpr std::uint16_t kRootClass = persist_ids::kVexilFile.classId;
    // Failure codes carrying the file results "saved by a build no longer
    // opened" and "newer format".
    static constexpr HRESULT kOldBuild = static_cast<HRESULT>(0x8CA20006u);
    static constexpr HRESULT kNewerFormat = static_cast<HRESULT>(0x8CA20008u);

    // `seq` may be null (reading only the head of a file).
    explicit CVexilFile(CSeq* seq = nullptr);

    // The root is entered in the table of contents.
    BOOL IsExcludedFromTOC() override;
    // Turns off keeping empty nested version chunks, on load and save alike,
    // before anything is exchanged.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    // A root whose bodies are all of versions newer than this program's
    // fails with kNewerFormat instead of opening empty.
    HRESULT Load(IStream* stream) override;

    // 0 when the stream starts a project file here, 1 when its first chunk is
    // of another class and a version above the root's, E_FAIL for another
    // signature; the position is unchanged afterwards.
    HRESULT CheckHeader(IStream* stream);
    // Reads the signature and the metrics only, then returns to the start.
    HRESULT LoadMetrics(IStream* stream);
    void SetSourcePath(const CString& path) { m_metrics.sourcePath = path; }
    // Reads up to the audio data and its first word: 1 when the project has
    // no audio to unpack, 0 when it has, or a failure.
    HRESULT LoadToAudioData(IStream* stream);

    CProjMetrics& GetMetrics() { return m_metrics; }

private:
    enum LoadLimit : std::uint32_t { kFull = 0, kAfterSignature = 1, kAfterMetrics = 2, kAtAudioData = 3 };

    HRESULT LoadBody(CPersistDDX* ddx);
    HRESULT SaveBody(CPersistDDX* ddx);

    CSeq* m_seq;
    CProjMetrics m_metrics;
    std::uint32_t m_loadLimit = kFull;
    std::uint64_t m_audioDataPos = 0;
    bool m_bodyLoaded = false;
};
