#include "files/vexil_file.h"

#include <cstring>

#include "foundation/persist/ipersist_toc.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "foundation/settings/version_info.h"
#include "model/seq/seq.h"
#include "model/seq/seq_persist.h"
#include "model/seq/seq_services.h"
#include "platform/com/unknown.h"

namespace {

constexpr char kSignature[CVexilFile::kSignatureBytes + 1] = "Quorvane_VEXIL\x1A";
// Files of some older builds carry a blank where the underscore is.
constexpr char kBlankSignature[CVexilFile::kSignatureBytes + 1] = "Quorvane VEXIL\x1A";
constexpr const WCHAR* kUnreadableBuildVersion = u"10.5.0.255";
constexpr std::uint16_t kRootVersion = persist_ids::kVexilFile.version;

bool IsSignature(const char* bytes) {
    return std::memcmp(bytes, kSignature, CVexilFile::kSignatureBytes) == 0 ||
           std::memcmp(bytes, kBlankSignature, CVexilFile::kSignatureBytes) == 0;
}

// A chunk header of another class beyond the root's versions. (A root of a
// newer version passes: its loader refuses it when no body is readable.)
bool IsOtherObject(std::uint32_t tag) {
    return persist_ids::TagClassId(tag) != CVexilFile::kRootClass &&
           persist_ids::TagVersion(tag) > kRootVersion;
}

// Builds 10.5.0.n with n below 269 wrote files this program no longer reads.
bool IsUnreadableBuild(const CSeq& seq) {
    return seq.GetFileVersion(0) == 10 && seq.GetFileVersion(1) == 5 && seq.GetFileVersion(2) == 0 &&
           seq.GetFileVersion(3) < 269;
}

// The process-wide counts the project body reads its legacy output and aux
// bus records by.
void SetProjectBodyCounts(const CProjMetrics& metrics) {
    SetTopoConfigCount(metrics.outputCount);
    SetLegacyAuxCount(metrics.auxCount);
}

}  // namespace

CVexilFile::CVexilFile(CSeq* seq) : CZrbPersistObject(persist_ids::kVexilFile.tag()), m_seq(seq) {}

BOOL CVexilFile::IsExcludedFromTOC() {
    return persist_ids::kVexilFile.inToc ? FALSE : TRUE;
}

HRESULT CVexilFile::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    SetKeepEmptyVersionChunks(FALSE);
    if (!ddx)
        return E_POINTER;
    const std::uint16_t version = persist_ids::TagVersion(tag);
    HRESULT hr = S_OK;
    if (ddx->IsWriting()) {
        if (version > kRootVersion)
            hr = kNewerFormat;
        else if (version == kRootVersion)
            hr = SaveBody(ddx);
    } else if (version == 0) {
        if (m_seq)
            m_seq->SetFileVersion(CString(kUnreadableBuildVersion));
        hr = kOldBuild;
    } else if (version > kRootVersion) {
        hr = kNewerFormat;
    } else {
        m_bodyLoaded = true;
        hr = LoadBody(ddx);
    }
    if (FAILED(hr))
        SetSeqLastError(hr);
    return hr;
}

HRESULT CVexilFile::Load(IStream* stream) {
    m_bodyLoaded = false;
    const HRESULT hr = CZrbPersistObject::Load(stream);
    // A root holding only bodies of versions newer than this program's is
    // skipped whole by the chunk reader; it must not open as an empty project.
    if (SUCCEEDED(hr) && !m_bodyLoaded) {
        SetSeqLastError(kNewerFormat);
        return kNewerFormat;
    }
    return hr;
}

HRESULT CVexilFile::LoadBody(CPersistDDX* ddx) {
    char signature[kSignatureBytes];
    if (FAILED(ddx->ExchangeBytes(sizeof signature, signature)) || !IsSignature(signature))
        return E_FAIL;
    if (m_loadLimit == kAfterSignature)
        return S_OK;
    HRESULT hr = ddx->ExchangeObject(&m_metrics);
    if (FAILED(hr) || m_loadLimit == kAfterMetrics)
        return hr;
    std::uint64_t audioDataPos = 0;
    if (FAILED(hr = ddx->ExchangeBytes(sizeof audioDataPos, &audioDataPos)))
        return hr;
    m_audioDataPos = audioDataPos;
    if (m_loadLimit == kAtAudioData)
        return persist_io::SeekTo(ddx->GetStream(), audioDataPos);
    if (!m_seq)
        return E_FAIL;
    // The project body reads its legacy output and aux bus records by the
    // counts of the metrics just read.
    SetProjectBodyCounts(m_metrics);
    m_seq->SetAudioDataPos(audioDataPos);
    CString versionText;
    if (FAILED(hr = ddx->ExchangeString(&versionText)))
        return hr;
    m_seq->SetFileVersion(versionText);
    if (IsUnreadableBuild(*m_seq))
        return kOldBuild;
    CSeqChunk project(m_seq);
    return ddx->ExchangeObject(&project);
}

HRESULT CVexilFile::SaveBody(CPersistDDX* ddx) {
    if (!m_seq)
        return E_FAIL;
    char signature[kSignatureBytes];
    std::memcpy(signature, kSignature, sizeof signature);
    HRESULT hr = ddx->ExchangeBytes(sizeof signature, signature);
    if (FAILED(hr))
        return hr;
    CString versionText(foundation::kProgramFileVersion);
    if (versionText.IsEmpty())
        return E_FAIL;
    m_seq->SetFileVersion(versionText);
    if (FAILED(hr = m_metrics.Collect(m_seq)) || FAILED(hr = ddx->ExchangeObject(&m_metrics)))
        return hr;
    CurrentProjectMetrics().CopyFrom(m_metrics);
    // The body written must hold the records the metrics announce.
    SetProjectBodyCounts(m_metrics);

    IStream* stream = ddx->GetStream();
    std::uint64_t offsetField = 0;
    if (FAILED(hr = persist_io::GetPosition(stream, &offsetField)))
        return hr;
    std::uint64_t audioDataPos = 0;
    if (FAILED(hr = ddx->ExchangeBytes(sizeof audioDataPos, &audioDataPos)) ||
        FAILED(hr = ddx->ExchangeString(&versionText)))
        return hr;
    CSeqChunk project(m_seq);
    if (FAILED(hr = ddx->ExchangeObject(&project)))
        return hr;
    // The project noted where its audio data began while it saved itself.
    std::uint64_t end = 0;
    if (FAILED(hr = persist_io::GetPosition(stream, &end)) ||
        FAILED(hr = persist_io::SeekTo(stream, offsetField)))
        return hr;
    audioDataPos = m_seq->GetAudioDataPos();
    if (FAILED(hr = ddx->ExchangeBytes(sizeof audioDataPos, &audioDataPos)))
        return hr;
    return persist_io::SeekTo(stream, end);
}

HRESULT CVexilFile::CheckHeader(IStream* stream) {
    if (!stream)
        return E_POINTER;
    std::uint64_t start = 0;
    HRESULT hr = persist_io::GetPosition(stream, &start);
    if (FAILED(hr))
        return hr;
    HRESULT answer = S_OK;
    struct {
        std::uint64_t length;
        std::uint32_t tag;
    } head{};
    auto readHead = [&]() {
        HRESULT r = persist_io::ReadExact(stream, &head.length, sizeof head.length);
        return FAILED(r) ? r : persist_io::ReadExact(stream, &head.tag, sizeof head.tag);
    };
    hr = readHead();
    if (SUCCEEDED(hr) && IsOtherObject(head.tag)) {
        answer = 1;
    } else if (SUCCEEDED(hr)) {
        // The version chunk nested in the root comes before the signature.
        if (persist_ids::TagVersion(head.tag) != 0)
            hr = readHead();
        if (SUCCEEDED(hr) && IsOtherObject(head.tag)) {
            answer = 1;
        } else if (SUCCEEDED(hr)) {
            char signature[kSignatureBytes];
            hr = persist_io::ReadExact(stream, signature, sizeof signature);
            answer = SUCCEEDED(hr) && IsSignature(signature) ? S_OK : E_FAIL;
        }
    }
    // A short read is a file of another kind, not a stream failure.
    if (hr == STG_E_READFAULT)
        answer = E_FAIL;
    else if (FAILED(hr))
        answer = hr;
    const HRESULT back = persist_io::SeekTo(stream, start);
    return FAILED(answer) || FAILED(back) ? (FAILED(answer) ? answer : back) : answer;
}

HRESULT CVexilFile::LoadMetrics(IStream* stream) {
    if (!stream)
        return E_POINTER;
    std::uint64_t start = 0;
    HRESULT hr = persist_io::GetPosition(stream, &start);
    if (FAILED(hr))
        return hr;
    m_loadLimit = kAfterMetrics;
    hr = Load(stream);
    m_loadLimit = kFull;
    persist_io::SeekTo(stream, start);
    // The full load that follows numbers these objects from the start again.
    platform::com::ComPtr<IPersistTOC> toc;
    if (SUCCEEDED(stream->QueryInterface(IID_PPV_ARGS(toc.ReleaseAndGetAddressOf())))) {
        for (const std::uint16_t id : {persist_ids::kVexilFile.classId, persist_ids::kProjMetrics.classId,
                                       persist_ids::kDocCompatibility.classId})
            toc->ResetIndex(id);
    }
    return hr;
}

HRESULT CVexilFile::LoadToAudioData(IStream* stream) {
    if (!stream)
        return E_POINTER;
    m_loadLimit = kAtAudioData;
    HRESULT hr = Load(stream);
    m_loadLimit = kFull;
    if (FAILED(hr))
        return hr;
    // The chunk machinery may have moved on past the root's end.
    if (FAILED(hr = persist_io::SeekTo(stream, m_audioDataPos)))
        return hr;
    std::uint32_t first = 0;
    if (FAILED(hr = persist_io::ReadExact(stream, &first, sizeof first)))
        return hr;
    return first == 0 ? 1 : 0;
}
