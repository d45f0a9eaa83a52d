/*
 * Builds and tears down an audio document and settles its sample rate, bit depth, audio folder and
 * wave file names. Create gathers the automation interfaces in locals before it allocates, then
 * gives the document its own video objects; Delete detaches it from the transport and frees it.
 * The rate and depth are locked by the first accepted setting, and later unforced calls can only
 * confirm them. File naming comes in two forms: a time stamp in base 36, or a descriptive name
 * with a running number. Both test whether a name is taken and leave creating the file to the
 * caller.
 */
#include "audio/data/aud_document.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <new>
#include <utility>

#include "audio/data/aud_layer.h"
#include "audio/data/aud_prompt.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/file_sys.h"
#include "foundation/text/path_utils.h"
#include "interfaces/automation.h"
#include "interfaces/pitch_markers.h"
#include "interfaces/time_server.h"
#include "platform/com/class_registry.h"
#include "platform/system/cstring.h"
#include "platform/system/format.h"
#include "platform/system/thread.h"
#include "resources/string_table.h"

namespace {

// Counts every name MakeUniqueWaveFileName tries in the process.
std::atomic<std::int32_t> g_waveNameCounter{0};

// Answered by MakeUniqueWaveFileName when five names in a row were taken.
constexpr HRESULT kNoFreeName = static_cast<HRESULT>(0x8CA00103);
constexpr std::uint32_t kCreateFolderQuestion = 27062;
constexpr std::uint32_t kChooseAudioFolder = 27057;
constexpr std::size_t kNameRoom = 64;  // a descriptive name plus 10 stays within this

// Replaceable time source and pause for MakeUniqueWaveFileName. An empty function means the system
// clock or the real Sleep; `lock` guards both functions, since they can be replaced while another
// thread is naming a file.
struct WaveNameClock {
    std::mutex lock;
    std::function<std::int64_t()> secondsNow;
    std::function<void(std::uint32_t)> sleep;
};

WaveNameClock& GetWaveNameClock() {
    static WaveNameClock clock;
    return clock;
}

// Copies the function under the lock and calls it after the lock is released, so a replacement may
// itself call SetWaveNameClock without deadlocking.
std::int64_t WaveNameSeconds() {
    WaveNameClock& clock = GetWaveNameClock();
    std::function<std::int64_t()> now;
    {
        std::lock_guard<std::mutex> guard(clock.lock);
        now = clock.secondsNow;
    }
    return now ? now() : static_cast<std::int64_t>(std::time(nullptr));
}

// Same copy-then-call pattern as WaveNameSeconds; here it also keeps the lock free for the whole
// length of the pause.
void WaveNameSleep(std::uint32_t ms) {
    WaveNameClock& clock = GetWaveNameClock();
    std::function<void(std::uint32_t)> sleep;
    {
        std::lock_guard<std::mutex> guard(clock.lock);
        sleep = clock.sleep;
    }
    if (sleep) {
        sleep(ms);
    } else {
        Sleep(ms);
    }
}

// Base 36 with digits 0-9 and a-z; a negative value gets a leading '-'.
std::u16string AudBase36(std::int32_t value) {
    // Widened to 64 bits because the lowest 32-bit value has no positive counterpart in 32 bits,
    // so negating it there would overflow.
    std::int64_t magnitude = value;
    const bool negative = magnitude < 0;
    if (negative) {
        magnitude = -magnitude;
    }
    std::u16string digits;
    // Digits come out lowest first and are inserted at the front; 71 gives 'z' (35), then '1', so
    // "1z". Testing at the end lets 0 still produce one digit.
    do {
        const auto d = static_cast<int>(magnitude % 36);
        digits.insert(digits.begin(), static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10));
        magnitude /= 36;
    } while (magnitude != 0);
    if (negative) {
        digits.insert(digits.begin(), u'-');
    }
    return digits;
}

// The folder without a closing '/', so that joining adds exactly one.
std::u16string AudFolderBase(std::u16string folder) {
    while (folder.size() > 1 && folder.back() == u'/') {
        folder.pop_back();
    }
    return folder;
}

// Cuts `part` from its end by up to `excess` characters, never below
// `floor`, then drops trailing blanks. True when it got shorter.
bool AudShortenPart(CString& part, int excess, int floor) {
    // Past this test at least one character goes, so a true result means real progress; the loop
    // in CreateWaveFile relies on that to end. With 40 characters, an excess of 16 and a floor of
    // 20, 24 remain; with 30 characters, the floor wins and 20 remain.
    const int before = part.GetLength();
    if (before <= floor || excess <= 0) {
        return false;
    }
    part = part.Left(std::max(floor, before - excess));
    part.TrimRight(u' ');
    return part.GetLength() < before;
}

// Joins the parts with ", " and skips empty ones, so a missing middle part leaves no doubled
// separator: "Song", nothing and "Take" give "Song, Take".
CString AudJoinName(const CString& a, const CString& b, const CString& c) {
    CString name;
    for (const CString* part : {&a, &b, &c}) {
        if (part->IsEmpty()) {
            continue;
        }
        if (!name.IsEmpty()) {
            name += u", ";
        }
        name += *part;
    }
    return name;
}

// Drops a closing "(n)" (n a non-zero number, the '(' past the second
// character) and the blanks before it.
void AudDropTrailingNumber(CString& name) {
    const int length = name.GetLength();
    if (length == 0 || name[length - 1] != u')') {
        return;
    }
    const int open = name.ReverseFind(u'(');
    // Rejects a missing '(' (-1), one too near the start, and empty brackets. "Take (12)" has
    // length 9 and '(' at 5, so it passes and ends as "Take"; "a(3)" has it at 1 and stays whole.
    if (open < 2 || open + 2 >= length) {
        return;
    }
    bool nonZero = false;
    for (int i = open + 1; i < length - 1; ++i) {
        const WCHAR c = name[i];
        if (c < u'0' || c > u'9') {
            return;
        }
        nonZero = nonZero || c != u'0';
    }
    if (!nonZero) {
        return;
    }
    name = name.Left(open);
    name.TrimRight(u' ');
}

// Picks the string number of the format that CreateWaveFile fills with the base path and the
// counter. A style outside 0 to 3 gets 27082, whatever `strict` says.
std::uint32_t AudNumberingText(std::int32_t style, bool strict) {
    static constexpr std::uint32_t kStrict[] = {27080, 27079, 27078, 27081};
    static constexpr std::uint32_t kPlain[] = {27082, 27072, 27077, 27083};
    if (style < 0 || style > 3) {
        return 27082;
    }
    return strict ? kStrict[style] : kPlain[style];
}

// String number of the word for a kind; 0 means there is none, and CreateWaveFile then leaves the
// third part of the name empty.
std::uint32_t AudKindText(std::int32_t kind) {
    switch (kind) {
        case 2:
            return 27069;
        case 3:
            return 27070;
        case 4:
            return 27071;
        case 5:
            return 27073;
        default:
            return 0;
    }
}
}  // namespace

// Replaces both functions together under one lock. Passing empty functions brings back the system
// clock and the real Sleep.
void SetWaveNameClock(std::function<std::int64_t()> secondsNow,
                      std::function<void(std::uint32_t ms)> sleep) {
    WaveNameClock& clock = GetWaveNameClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.secondsNow = std::move(secondsNow);
    clock.sleep = std::move(sleep);
}

// Returns a heap object that the caller ends with Delete, or null on failure. A rate or depth of 0
// or less is replaced by the default. `topology` is taken by value, so it is destroyed with the
// call when creation fails.
CAudDocument* CAudDocument::Create(IAutomationDoc* automationDoc, std::int32_t sampleRate,
                                   std::int32_t bitDepth, std::uint32_t flags,
                                   std::unique_ptr<ITopologyManager> topology) {
    platform::com::ComPtr<IAutomationDoc> automation(automationDoc);
    if (!automation && FAILED(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_PPV_ARGS(automation.ReleaseAndGetAddressOf()))))
        return nullptr;
    if (!automation)
        return nullptr;
    // The three automation faces are kept for the document's life; without
    // any one of them there is no document, and the references taken so far
    // go with the locals.
    platform::com::ComPtr<IParamConnections> connections;
    platform::com::ComPtr<IParamConnectionGroups> groups;
    platform::com::ComPtr<IParamGangs> gangs;
    if (FAILED(automation->QueryInterface(IID_PPV_ARGS(connections.ReleaseAndGetAddressOf()))) ||
        !connections ||
        FAILED(automation->QueryInterface(IID_PPV_ARGS(groups.ReleaseAndGetAddressOf()))) ||
        !groups ||
        FAILED(automation->QueryInterface(IID_PPV_ARGS(gangs.ReleaseAndGetAddressOf()))) || !gangs)
        return nullptr;
    CAudDocument* doc = new (std::nothrow) CAudDocument();
    if (!doc)
        return nullptr;
    doc->m_automationDoc = std::move(automation);
    doc->m_connections = std::move(connections);
    doc->m_groups = std::move(groups);
    doc->m_gangs = std::move(gangs);
    doc->m_topology = std::move(topology);
    doc->m_sampleRate = sampleRate > 0 ? sampleRate : GetDefaultSampleRate();
    doc->m_bitDepth = bitDepth > 0 ? bitDepth : GetDefaultBitDepth();
    doc->m_flags = flags;
    CreateErrorUI(doc->m_errorUI.ReleaseAndGetAddressOf(), nullptr);
    // The members are already filled in at this point, so on failure the destructor can release
    // them in its usual order.
    if (!doc->MakeOwnVideo()) {
        delete doc;
        return nullptr;
    }
    return doc;
}

// Without a video factory the document simply has no video, which counts as success. The list is
// made first because the engine is created on it; the plain pointers only borrow what the owning
// members hold.
bool CAudDocument::MakeOwnVideo() {
    IVideoFactory* factory = GetVideoFactory();
    if (factory == nullptr) {
        return true;
    }
    m_ownedVideoList = factory->CreatePlayerList();
    if (!m_ownedVideoList) {
        return false;
    }
    m_videoList = m_ownedVideoList.get();
    HRESULT status = S_OK;
    m_ownedVideoEngine = factory->CreateEngine(this, m_videoList, &status);
    // An engine that came with a failure status is dropped too, so m_videoEngine is set only for
    // one that reported success.
    if (!m_ownedVideoEngine || FAILED(status)) {
        m_ownedVideoEngine.reset();
        return false;
    }
    m_videoEngine = m_ownedVideoEngine.get();
    return true;
}

CAudDocument::~CAudDocument() {
    // Tracks go first: they reach the topology as they are destroyed.
    m_tracks.clear();
    m_topology.reset();
    // The engine plays the list: it goes before the list.
    m_videoEngine = nullptr;
    m_ownedVideoEngine.reset();
    // The borrowed pointer is cleared first, so it never points to a list that is being emptied or
    // is gone.
    m_videoList = nullptr;
    if (m_ownedVideoList) {
        m_ownedVideoList->RemoveAll();
        m_ownedVideoList.reset();
    }
}

HRESULT CAudDocument::GetAutomationDoc(IAutomationDoc** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_automationDoc)
        return E_FAIL;
    return m_automationDoc.CopyTo(out);
}

// The listener is told the current rate at once, and later changes reach it through SetSampleRate.
// Null only detaches it; the automation document keeps the time server it has.
void CAudDocument::SetTimeServer(ITimeServer* listener) {
    m_listener = listener;
    if (!m_listener) {
        return;
    }
    m_listener->SetSampleRate(m_sampleRate);
    if (m_automationDoc) {
        platform::com::ComPtr<ITimeConvert> current;
        // A time server already set on the automation document is kept; the listener fills the
        // place only when it is vacant.
        if (FAILED(m_automationDoc->GetTimeServer(current.ReleaseAndGetAddressOf())) || !current) {
            m_automationDoc->SetTimeServer(m_listener.Get());
        }
    }
}

void CAudDocument::SetPitchMarkers(IPitchMarkers* pitchMarkers) {
    m_pitchMarkers = pitchMarkers;
}

// The transport must let go of the document before it is freed. The object deletes itself, so the
// caller must not touch the pointer afterwards.
void CAudDocument::Delete() {
    GetAudioTransport().DetachAudioDocument(this);
    delete this;
}

std::int32_t CAudDocument::GetDefaultSampleRate() {
    IWaveDev* engine = GetAudWaveDev();
    return engine != nullptr ? engine->GetDefaultSampleRate() : kDefaultSampleRate;
}

std::int32_t CAudDocument::GetDefaultBitDepth() {
    platform::com::ComPtr<IAudConfig> config;
    // Attach takes over the reference that GetEngineConfig hands out without adding another, so
    // the ComPtr releases it exactly once.
    config.Attach(GetEngineConfig());
    std::int32_t bits = 0;
    if (!config || FAILED(config->GetFileBitDepth(&bits)) || bits <= 0)
        return kDefaultBitDepth;
    return bits;
}

// The first accepted rate locks the document. After 44100 was accepted, an unforced 48000 answers
// false and another 44100 answers true without telling anyone again; `force` lifts the lock first.
// The device and the graph can both refuse before m_sampleRate changes, so a refusal leaves the
// old rate in place.
bool CAudDocument::SetSampleRate(std::int32_t rate, bool force) {
    if (force)
        m_rateLocked = false;
    if (m_rateLocked)
        return rate == m_sampleRate;
    if (IWaveDev* engine = GetAudWaveDev(); engine != nullptr && !engine->IsValidSampleRate(rate))
        return false;
    // The graph is told with the rate it held so far; it takes the new one
    // from the document when it next prepares.
    if (m_topology && FAILED(m_topology->SetSampleRate(static_cast<std::uint32_t>(m_sampleRate))))
        return false;
    m_sampleRate = rate;
    m_rateLocked = true;
    if (m_listener)
        m_listener->SetSampleRate(rate);
    return true;
}

// Follows the same locking rule as SetSampleRate, but changes nothing outside the document, which
// lets AcceptFileFormat undo it.
bool CAudDocument::SetBitDepth(std::int32_t depth, bool force) {
    if (force)
        m_depthLocked = false;
    if (m_depthLocked)
        return depth == m_bitDepth;
    if (IWaveDev* engine = GetAudWaveDev(); engine != nullptr && !engine->IsValidBitDepth(depth))
        return false;
    m_bitDepth = depth;
    m_depthLocked = true;
    return true;
}

void SetWaveNameCounter(std::int32_t value) {
    g_waveNameCounter.store(value);
}

// Takes both values or neither. Depth goes first because undoing it means restoring two members,
// while an accepted rate has already been passed on to the graph and the listener.
bool CAudDocument::AcceptFileFormat(std::int32_t depth, std::int32_t rate) {
    const std::int32_t oldDepth = m_bitDepth;
    const bool oldLocked = m_depthLocked;
    if (!SetBitDepth(depth, false))
        return false;
    if (!SetSampleRate(rate, false)) {
        m_bitDepth = oldDepth;
        m_depthLocked = oldLocked;
        return false;
    }
    return true;
}

// Tries the folder as it stands, then creating it, then asking the user for another. m_audioFolder
// changes only on success; a path from the prompt is stored without a second existence test.
bool CAudDocument::SetAudioFolder(const WCHAR* path) {
    std::u16string folder = path != nullptr ? path : u"";
    if (!GetAudFileSysOrProcess().FileExists(folder.c_str()) &&
        FAILED(CreateFolderPath(folder.c_str(), static_cast<int>(kCreateFolderQuestion)))) {
        IUserPrompt* prompt = GetAudUserPrompt();
        const std::u16string title = resources::loadString(kChooseAudioFolder);
        if (prompt == nullptr || !prompt->BrowseForFolder(title.c_str(), folder))
            return false;
    }
    m_audioFolder = std::move(folder);
    return true;
}

// Tries up to five stamped names. `path` may be null, and it receives the last name tried even
// when kNoFreeName is returned, so the status has to be checked before the name is used.
HRESULT CAudDocument::MakeUniqueWaveFileName(std::u16string* path, const WCHAR* prefix,
                                             const WCHAR* extension, const WCHAR* folder) {
    const std::u16string pre = prefix != nullptr ? prefix : u"~";
    const std::u16string ext = extension != nullptr ? extension : u"WAV";
    const std::u16string base = AudFolderBase(folder != nullptr ? folder : m_audioFolder.c_str());
    IFileSys& fileSys = GetAudFileSysOrProcess();
    std::u16string name;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The stamp is computed on the same 32 bits as a signed value that
        // wraps, without the undefined overflow.
        const std::int32_t counter = g_waveNameCounter.fetch_add(1);
        // Seconds times ten leaves room for one counter digit: ten tries in a row within the same
        // second get different stamps, and the next second starts ten higher. The fixed addend
        // shifts all stamps alike, so it doesn't affect this spacing.
        const std::uint32_t value = static_cast<std::uint32_t>(WaveNameSeconds()) * 10u +
                                    static_cast<std::uint32_t>(counter % 10) + 0x1747B200u;
        name = base + u"/" + pre + AudBase36(static_cast<std::int32_t>(value)) + u"." + ext;
        if (!fileSys.FileExists(name.c_str())) {
            if (path != nullptr)
                *path = name;
            return S_OK;
        }
        // A full second moves the time part on, so the next try can't meet the same stamp again.
        WaveNameSleep(1000);
    }
    if (path != nullptr)
        *path = name;
    return kNoFreeName;
}

// Chooses a free name and creates nothing, despite its own name. With kind 0 only the first part
// is used; otherwise the project title stands in for an empty first part, and the second part and
// the kind's word are added.
HRESULT CAudDocument::CreateWaveFile(std::u16string* path, const std::u16string& firstPart,
                                     std::int32_t kind, const std::u16string& secondPart,
                                     const WCHAR* folder, std::int32_t numberingStyle,
                                     bool strict) {
    CString a(firstPart.c_str());
    CString b;
    CString c;
    if (kind != 0) {
        if (a.IsEmpty())
            a = CString(m_projectTitle.c_str());
        b = CString(secondPart.c_str());
        if (const std::uint32_t word = AudKindText(kind); word != 0)
            c = CString(resources::loadString(word).c_str());
    }
    for (;;) {
        // Ten characters are kept back from the 64, so the joined parts may hold 54. A joined
        // length of 70 gives an excess of 16, taken from the first part down to 20 characters,
        // then from the second down to 24. The kind's word is never cut, so the loop gives up once
        // both are at their floors.
        const int excess = AudJoinName(a, b, c).GetLength() + 10 - static_cast<int>(kNameRoom);
        if (excess <= 0)
            break;
        if (!AudShortenPart(a, excess, 20)) {
            if (!AudShortenPart(b, excess, 24))
                break;
        }
    }
    CString name = AudJoinName(a, b, c);
    MakeValidFileName(name, strict ? TRUE : FALSE);
    // Trailing blanks must go first, because AudDropTrailingNumber looks for ')' in the very last
    // position. Dropping an old number keeps it from piling up before the new one.
    name.TrimRight(u' ');
    AudDropTrailingNumber(name);
    const std::u16string base = AudFolderBase(folder != nullptr ? folder : m_audioFolder.c_str()) +
                                u"/" + std::u16string(name.GetString());
    const std::u16string format = resources::loadString(AudNumberingText(numberingStyle, strict));
    IFileSys& fileSys = GetAudFileSysOrProcess();
    std::u16string candidate;
    do {
        // The counter belongs to the document and moves on before each try, so a later call starts
        // past the numbers already given out, even if their files don't exist yet.
        ++m_fileCounter;
        candidate = platform::text::formatW(format.c_str(), base, m_fileCounter);
    } while (fileSys.FileExists(candidate.c_str()));
    if (path != nullptr)
        *path = candidate;
    return 0;
}

// Kind 2 adds text 27069 as the last part, and style 1 without `strict` selects the numbering
// format 27072.
HRESULT CAudDocument::NameTakeFile(std::u16string* path) {
    return CreateWaveFile(path, u"", 2, u"", m_audioFolder.empty() ? nullptr : m_audioFolder.c_str(),
                          1, false);
}

BOOL CAudDocument::ImportTakeFile(const WCHAR* path, CAudEvent* event) {
    return ImportAudioFileDefault(this, path, event, nullptr) != 0 ? 1 : 0;
}

// Finds the input port of the index-th track, counted from 0 in the order of m_tracks, that is
// armed and has a port. Armed tracks with ports 3, -1 and 5 give 3 for index 0, 5 for index 1 and
// -1 for index 2.
std::int32_t CAudDocument::GetRecordArmedInput(std::int32_t index) {
    for (const auto& entry : m_tracks) {
        const CAudTrack* track = entry.second.get();
        if (track == nullptr || !track->IsRecordArmed() || track->GetInputPort() < 0)
            continue;
        // The index counts down only on tracks that qualify; a negative one never reaches 0 and
        // ends in -1.
        if (index-- == 0)
            return track->GetInputPort();
    }
    return -1;
}
