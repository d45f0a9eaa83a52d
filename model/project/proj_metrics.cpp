/*
 * Fills, stores and judges the short record of counts, audio folder and versions kept for a
 * project. Collect walks the live project's topology, audio document and tracks, has the nested
 * compatibility record stamped through Init, and sets `collected` last. Persist moves the record
 * in or out as four separately versioned bodies. For a record read from a file, CheckAfterLoad
 * compares its versions with the running one through CompareVersionStrings and leaves a message
 * and a result code.
 */
#include "model/project/proj_metrics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "interfaces/aud_config.h"
#include "interfaces/audio_document.h"
#include "interfaces/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "resources/string_table.h"

namespace {

constexpr std::uint32_t kProgramTitleText = 0xE000;
constexpr std::uint32_t kSavedByNewerText = 17776;
constexpr std::uint32_t kNeedsNewerText = 17777;
constexpr std::uint32_t kSavedByText = 17778;
constexpr std::int32_t kResultSavedByNewer = 20;
constexpr std::int32_t kResultNeedsNewer = 8;
// Only the first two numbers are compared, and a number counts only when a separator follows it.
// "4.0.0" therefore gives 4 and 0, whereas "4.0" would give 4 and -1 and rank below it.
constexpr const WCHAR* kFormatVersion = u"4.0.0";
constexpr const WCHAR* kMinimumReaderVersion = u"3.0.0";

// The number before the next separator ('.' or, when there is none, ','),
// consuming it; -1 when the rest has no separator.
std::int32_t NextComponent(std::u16string_view& rest) {
    // "4.0.0" gives 4 and leaves "0.0"; a second call gives 0 and leaves "0", on which a third
    // returns -1 and consumes nothing.
    std::size_t at = rest.find(u'.');
    if (at == std::u16string_view::npos)
        at = rest.find(u',');
    if (at == std::u16string_view::npos)
        return -1;
    std::int64_t value = 0;
    std::size_t i = 0;
    while (i < at && rest[i] == u' ')
        ++i;
    // Reading stops at the first character that is not a digit, so "12b." counts as 12 and an
    // empty component as 0. The clamp at every step keeps the 64-bit product from overflowing,
    // however many digits there are.
    for (; i < at && rest[i] >= u'0' && rest[i] <= u'9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (rest[i] - u'0'), 0x7FFFFFFF);
    rest.remove_prefix(at + 1);
    return static_cast<std::int32_t>(value);
}

// A folder without its trailing separators, for comparing folders.
std::u16string WithoutTrailingSlashes(std::u16string folder) {
    // The size test leaves a lone "/" as it is, so the root folder does not turn into an empty
    // text.
    while (folder.size() > 1 && folder.back() == u'/')
        folder.pop_back();
    return folder;
}

// The audio folder configured for the whole program; empty when no audio
// configuration is registered or it cannot say.
CString ConfiguredAudioFolder() {
    IAudConfig* config = AcquireEngineConfig();
    if (!config)
        return {};
    WCHAR path[260] = {};
    const HRESULT hr = config->GetDataFolder(path, 260);
    config->Release();
    if (FAILED(hr))
        return {};
    // Ends the text inside the buffer even if the call filled all 260 units.
    path[259] = 0;
    return CString(path);
}

// The project's audio folder as saved: empty when it is the program's
// configured audio folder (a project that uses it needs no folder of its
// own), relative to the project file's folder when it lies below it, else in
// full.
CString StoredAudioFolder(const CString& folder, const CString& projectPath) {
    if (folder.IsEmpty())
        return folder;
    if (const CString configured = ConfiguredAudioFolder();
        !configured.IsEmpty() &&
        CString(WithoutTrailingSlashes(folder.str()).c_str())
                .CompareNoCase(WithoutTrailingSlashes(configured.str()).c_str()) == 0)
        return {};
    if (projectPath.IsEmpty())
        return folder;
    std::u16string base = projectPath.str();
    const std::size_t slash = base.find_last_of(u'/');
    if (slash == std::u16string::npos)
        return folder;
    base.resize(slash);
    const std::u16string& full = folder.str();
    // With the project file at "/p/a/song" the base is "/p/a", and "/p/a/Audio" is stored as
    // "Audio". The test for a separator right after the base keeps "/p/ab/Audio" from passing as a
    // subfolder. A project file directly under the root has an empty base, and the folder stays in
    // full.
    if (base.empty() || full.size() <= base.size() || full[base.size()] != u'/' ||
        CString(full.substr(0, base.size()).c_str()).CompareNoCase(base.c_str()) != 0)
        return folder;
    return CString(full.substr(base.size() + 1).c_str());
}

}  // namespace

// --- CDocCompatibility ---

CDocCompatibility::CDocCompatibility() : CZrbPersistObject(persist_ids::kDocCompatibility.tag()) {}

void CDocCompatibility::CopyFrom(const CDocCompatibility& other) {
    reserved = other.reserved;
    programTitle = other.programTitle;
    projectInfo = other.projectInfo;
    savedByVersion = other.savedByVersion;
    formatVersion = other.formatVersion;
    minimumReaderVersion = other.minimumReaderVersion;
}

BOOL CDocCompatibility::IsExcludedFromTOC() {
    return persist_ids::kDocCompatibility.inToc ? FALSE : TRUE;
}

HRESULT CDocCompatibility::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr = ddx->ExchangeBytes(sizeof reserved, &reserved);
    for (CString* text : {&programTitle, &projectInfo, &savedByVersion, &formatVersion,
                          &minimumReaderVersion}) {
        if (FAILED(hr))
            break;
        hr = ddx->ExchangeString(text);
    }
    return hr;
}

void CDocCompatibility::Init(CSeq* seq) {
    reserved = 0;
    programTitle = CString(std::u16string_view(resources::loadString(kProgramTitleText)));
    projectInfo = seq ? seq->GetText(0) : CString();
    savedByVersion = CString(kFormatVersion);
    formatVersion = CString(kFormatVersion);
    minimumReaderVersion = CString(kMinimumReaderVersion);
}

void CDocCompatibility::CheckAfterLoad(CSeq* seq, std::int32_t* result) const {
    if (result)
        *result = CSeq::kFileResultSuccess;
    const CString running(kFormatVersion);
    // Needing a newer reader outranks having been saved by a newer program. Running "4.0.0", a
    // record with minimum "5.0.0" gives 8; one with minimum "3.0.0" and format "4.1.0" gives 20;
    // format "4.0.9" gives no warning. An empty text compares as -1 and so does not count as
    // newer.
    const bool needsNewer = CompareVersionStrings(running, minimumReaderVersion) < 0;
    const bool savedByNewer = !needsNewer && CompareVersionStrings(running, formatVersion) < 0;
    if (!needsNewer && !savedByNewer)
        return;
    const std::u16string pattern = resources::loadString(kSavedByText);
    CString message;
    // The arguments are matched by position, so the pattern in the string table has to expect the
    // saving version, the program title and the project information in this order.
    message.Format(pattern.c_str(), savedByVersion.GetString(), programTitle.GetString(),
                   projectInfo.GetString());
    CString text;
    if (needsNewer) {
        const std::u16string advice = resources::loadString(kNeedsNewerText);
        const std::u16string title = resources::loadString(kProgramTitleText);
        text.Format(u"%s\n%s %s", message.GetString(), advice.c_str(), title.c_str());
    } else {
        const std::u16string warning = resources::loadString(kSavedByNewerText);
        text.Format(u"%s\n%s", message.GetString(), warning.c_str());
    }
    if (seq)
        seq->SetLoadMessage(text);
    if (result)
        *result = needsNewer ? kResultNeedsNewer : kResultSavedByNewer;
}

// --- CProjMetrics ---

CProjMetrics::CProjMetrics() : CZrbPersistObject(persist_ids::kProjMetrics.tag()) {
    Reset();
}

void CProjMetrics::CopyFrom(const CProjMetrics& other) {
    highestOutputRef = other.highestOutputRef;
    lowestOutputRef = other.lowestOutputRef;
    nodeCount = other.nodeCount;
    outputCount = other.outputCount;
    reserved1 = other.reserved1;
    legacyCountA = other.legacyCountA;
    auxCount = other.auxCount;
    reserved2 = other.reserved2;
    trackCount = other.trackCount;
    audioDocWord = other.audioDocWord;
    audioFolder = other.audioFolder;
    compatibility.CopyFrom(other.compatibility);
    collected = other.collected;
    sourcePath = other.sourcePath;
    fromWaveFile = other.fromWaveFile;
    compatibilityFlag = other.compatibilityFlag;
}

BOOL CProjMetrics::IsExcludedFromTOC() {
    return persist_ids::kProjMetrics.inToc ? FALSE : TRUE;
}

// The lowest reference starts at the largest value so that the first real one replaces it in
// Collect's std::min. The audio folder, the compatibility record and `sourcePath` are not touched
// here; Collect overwrites the first two itself.
void CProjMetrics::Reset() {
    highestOutputRef = 0;
    lowestOutputRef = 0x7FFFFFFF;
    nodeCount = 0;
    outputCount = 0;
    reserved1 = 0;
    legacyCountA = 0;
    auxCount = 0;
    reserved2 = 0;
    trackCount = 0;
    audioDocWord = 0;
    collected = 0;
    fromWaveFile = 0;
    compatibilityFlag = 0;
}

// Each tag version is a body of its own holding one part of the record, not a later form of the
// same data, so a complete record takes all four. `collected`, `sourcePath`, `fromWaveFile` and
// `compatibilityFlag` belong to none of them.
HRESULT CProjMetrics::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    switch (persist_ids::TagVersion(tag)) {
        case 0: {
            // Nine raw 4-byte words, 36 bytes, told apart by position alone; the order of this
            // array is the stored layout.
            std::array<void*, 9> words{&highestOutputRef, &lowestOutputRef, &nodeCount,
                                       &outputCount,      &reserved1,       &legacyCountA,
                                       &auxCount,         &reserved2,       &trackCount};
            for (void* word : words) {
                const HRESULT hr = ddx->ExchangeBytes(4, word);
                if (FAILED(hr))
                    return hr;
            }
            return S_OK;
        }
        case 1:
            return ddx->ExchangeString(&audioFolder);
        case 2:
            return ddx->ExchangeBytes(sizeof audioDocWord, &audioDocWord);
        case 3:
            return ddx->ExchangeObject(&compatibility);
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

HRESULT CProjMetrics::Collect(CSeq* seq) {
    if (!seq || !seq->GetAudioDocument())
        return E_FAIL;
    // From here on a failure leaves a partly filled record; `collected` stays 0 until the end and
    // tells it from a complete one.
    Reset();
    std::uint32_t nodes = 0;
    if (ITopologyManager* topology = seq->GetTopology();
        topology && SUCCEEDED(topology->GetBusCount(&nodes, 0)))
        nodeCount = static_cast<std::int32_t>(std::min<std::uint32_t>(nodes, 0x7FFFFFFF));
    // At least one output is reported, even when there is no topology or its count fails and
    // `nodeCount` stays 0.
    outputCount = nodeCount < 2 ? 1 : nodeCount;
    audioDocWord = seq->GetAudioDocument()->GetFolderWord();
    audioFolder = StoredAudioFolder(CString(seq->GetAudioDocument()->GetRecordFolder().c_str()),
                                    seq->GetFilePath());
    for (const std::int32_t id : seq->GetAllTrackIds()) {
        CTrack* track = nullptr;
        if (const HRESULT hr = seq->GetTrackById(id, &track); FAILED(hr)) {
            SetSeqLastError(hr);
            return hr;
        }
        // A track that plays another track's audio is not counted.
        if (track->GetSecondAudioRef() != 0)
            continue;
        ++trackCount;
        // Only negative port words count as output references, with the sign turned: ports -2, 5
        // and -7 give a lowest of 2 and a highest of 7. Without negative ports the two stay at
        // 0x7FFFFFFF and 0. INT32_MIN has no positive counterpart and becomes INT32_MAX.
        const std::int32_t word = track->GetStrip().port;
        if (word < 0) {
            const std::int32_t n = word == INT32_MIN ? INT32_MAX : -word;
            highestOutputRef = std::max(highestOutputRef, n);
            lowestOutputRef = std::min(lowestOutputRef, n);
        }
    }
    compatibility.Init(seq);
    collected = 1;
    return S_OK;
}

// Components are compared as numbers, so "4.10.0" ranks above "4.9.0". The first difference
// decides; "4.0.0" and "4.0.7" are equal.
int CompareVersionStrings(const CString& a, const CString& b) {
    std::u16string_view ra(a.GetString());
    std::u16string_view rb(b.GetString());
    for (int i = 0; i < 2; ++i) {
        const std::int32_t x = NextComponent(ra);
        const std::int32_t y = NextComponent(rb);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

CProjMetrics& CurrentProjectMetrics() {
    static CProjMetrics current;
    return current;
}
