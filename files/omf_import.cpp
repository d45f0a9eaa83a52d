/*
 * Reads an OMF file through a toolkit interface and rebuilds its audio as tracks and clips in a
 * project. Import opens a session and the file, installs the locate callback, and picks either the
 * compositions or, if there are none, the bare master mobs. Walking tracks recursively leads to
 * source clips, whose media is copied into wave files and handed to the audio interface as
 * placements. A running position and a track counter decide where each clip lands. Any failed
 * status becomes a thrown Failure, which Import catches, reports and turns into a result code
 * before it closes what it opened.
 */
#include "files/omf_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>

#include "foundation/text/path_utils.h"
#include "foundation/text/string_helpers.h"
#include "model/streams/loop_services.h"
#include "model/time/tempo_map.h"
#include "interfaces/progress_report.h"
#include "platform/omf/omf_reader.h"
#include "platform/system/cstring.h"
#include "platform/system/text.h"

namespace omf = platform::omf;

namespace {

// Both pointers are borrowed: nothing here deletes them, so whoever registers an object must keep
// it alive until it is replaced or the import is over.
IOMFMissingFile* g_missingHandler = nullptr;
IOmfImportAudio* g_importAudio = nullptr;
// Per import: whether the handler has been asked yet, and its last answer.
bool g_firstCall = true;
// Handed to the handler by address, so an answer such as "skip all" given for one file still holds
// for the next one.
std::int32_t g_answerMode = IOMFMissingFile::kAsk;

// Marks a start or length as unset. ImportSourceClip refuses negative values before it calls
// ImportMedia, so a real clip can't be mistaken for this marker.
constexpr std::int64_t kNoLimit = -1;
// Copying works in blocks of this many frames, which bounds memory by the frame size rather than
// by the length of the media.
constexpr std::int64_t kBlockFrames = 16384;
// Nested compositions deeper than this are refused rather than followed.
constexpr int kMaxNesting = 64;
constexpr std::uint32_t kProgressString = 26817;
constexpr std::uint32_t kTrackNameString = 26827;

std::u16string FromUtf8(const std::string& s) { return platform::text::fromUtf8(s); }

// A tuple brings its own comparison, so the id can serve as a lookup key. Two ids match only if
// all three parts agree.
std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> RecordKey(const omf::OmfUid& id) {
    return {id.prefix, id.major, id.minor};
}

// A missing string and an empty one are treated alike: both give the fallback, so callers get
// usable text even without resources.
std::u16string LoadString(std::uint32_t id, const char16_t* fallback) {
    const WCHAR* text = LoadResString(id);
    return text && *text ? std::u16string(text) : std::u16string(fallback);
}

std::u16string FormatNumber(const std::u16string& format, std::int32_t n) {
    CString text;
    text.Format(format.c_str(), n);
    return text.str();
}

// Paths written on Windows: backslashes become '/', a drive letter the root.
std::string ToPosixPath(std::string path) {
    // Slashes are converted before the drive letter is cut: "C:\Audio\take.wav" becomes
    // "C:/Audio/take.wav" and then "/Audio/take.wav".
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.erase(0, 2);
    return path;
}

// Splits at '/' only, so Windows paths must go through ToPosixPath first. A path that ends in a
// slash gives an empty name.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks at the last path part alone, so a dot in a folder name doesn't count. Neither ".wav" nor
// "take." passes: there must be text on both sides of the last dot.
bool HasExtension(const std::string& path) {
    const std::string name = BaseName(path);
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

// Uses stat, which follows symbolic links, so a link to a plain file is accepted while folders,
// pipes and devices are not.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Closes what the import opened, whichever way it ends.
struct OmfIteratorGuard {
    omf::IOmfToolkit& toolkit;
    // A negative value means nothing was allocated, so a failed allocIterator that leaves it
    // untouched makes the destructor do nothing.
    omf::OmfIterator iterator = -1;
    ~OmfIteratorGuard() {
        if (iterator >= 0)
            toolkit.disposeIterator(iterator);
    }
};

struct OmfMediaGuard {
    omf::IOmfToolkit& toolkit;
    omf::OmfMedia media = 0;
    // Set by the owner only after openMedia has succeeded; the handle's own value says nothing
    // about whether there is something to close.
    bool open = false;
    ~OmfMediaGuard() {
        if (open)
            toolkit.closeMedia(media);
    }
};

struct OmfFdGuard {
    int fd = -1;
    ~OmfFdGuard() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A single write may take only part of the data, so the loop moves on by what was accepted. On
// false, some of the bytes may already be in the file.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A signal arrived before anything was written; the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying it could loop forever.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Stores the low 16 bits, lowest byte first, whatever the byte order of the machine: 0x1234 is
// written as 34 12.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 44-byte header of a PCM wave file holding dataBytes of samples.
void MakeWaveHeader(std::uint8_t* h, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                    std::uint32_t dataBytes) {
    // Bytes per frame, with each sample rounded up to whole bytes. For 24-bit stereo that is 3 * 2
    // = 6, which at 44100 Hz gives a byte rate of 264600 below.
    const std::uint32_t align = (bits + 7) / 8 * channels;
    std::copy_n("RIFF", 4, h);
    // The RIFF size leaves out its own 8-byte chunk head, hence 44 - 8 = 36 on top of the samples.
    Put32(h + 4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, channels);
    Put32(h + 24, rate);
    Put32(h + 28, rate * align);
    Put16(h + 32, align);
    Put16(h + 34, bits);
    std::copy_n("data", 4, h + 36);
    Put32(h + 40, dataBytes);
}

}  // namespace

// Passing null switches locating off, because OmfLocateMedia then returns before it touches any
// state.
void SetOMFMissingFileHandler(IOMFMissingFile* handler) { g_missingHandler = handler; }
IOMFMissingFile* GetOMFMissingFileHandler() { return g_missingHandler; }
void SetOmfImportAudio(IOmfImportAudio* audio) { g_importAudio = audio; }
IOmfImportAudio* GetOmfImportAudio() { return g_importAudio; }

// Turns free text into a single file name. An empty result stays empty, since the replacement
// below has nothing to act on.
std::u16string OmfSafeFileName(const std::u16string& name) {
    CString text(name);
    MakeValidFileName(text, 0);
    std::u16string safe = text.str();
    // A name of dots alone would step out of the folder.
    if (std::all_of(safe.begin(), safe.end(), [](char16_t c) { return c == u'.'; }))
        std::replace(safe.begin(), safe.end(), u'.', u'_');
    return safe;
}

// Must run before the first locate of each import. The stored answer is cleared by that first
// locate, not here.
void BeginOmfLocates() { g_firstCall = true; }

// Called back by the toolkit during an import. It boils the descriptor's locators down to one
// path, asks the handler for it, and passes a found file on with setMediaLocation; if nothing is
// found it simply returns without setting a location.
void OmfLocateMedia(omf::IOmfToolkit& toolkit, omf::OmfHandle descriptor) {
    if (!g_missingHandler)
        return;
    // Kept in a local because the handler needs the value from before this call, while the global
    // is cleared at the end.
    const bool firstCall = g_firstCall;
    if (firstCall)
        g_answerMode = IOMFMissingFile::kAsk;

    std::vector<omf::OmfLocator> locators;
    // Unreadable locators are no reason to stop: the list is emptied and the handler isn't asked,
    // as no path results.
    if (toolkit.locators(descriptor, locators) != omf::OmfStatus::Ok)
        locators.clear();
    std::string path, alternative;
    bool netSeen = false;
    for (const omf::OmfLocator& locator : locators) {
        // A WINL locator beats all others and ends the search. Otherwise the last DOSL, UNXL, MACL
        // or TXTL path stands, except that UNXL, MACL and TXTL no longer count once a NETL has
        // been seen.
        if (locator.kind == "WINL") {
            path = locator.path;
            break;
        }
        if (locator.kind == "DOSL") {
            path = locator.path;
        } else if (locator.kind == "UNXL" || locator.kind == "MACL" || locator.kind == "TXTL") {
            if (!netSeen)
                path = locator.path;
        } else if (locator.kind == "NETL" && !netSeen) {
            netSeen = true;
            // Only the file name is kept from the first NETL locator, as a second choice in case
            // the main path is missing or has no extension.
            alternative = BaseName(ToPosixPath(locator.path));
        }
    }
    path = ToPosixPath(path);
    if ((path.empty() || !HasExtension(path)) && !alternative.empty())
        path = alternative;

    // After a "skip all" answer the handler is left alone for the rest of the import.
    if (!path.empty() && g_answerMode != IOMFMissingFile::kSkipAll) {
        std::u16string found;
        // Zero means found. The mode goes in and out through the pointer, so the handler can
        // change how later files are treated.
        if (g_missingHandler->FindFile(FromUtf8(path), &found, &g_answerMode, firstCall) == 0) {
            const std::string location = platform::text::toUtf8(found);
            // The answer is read from, never written: it must be a plain file.
            if (IsRegularFile(location))
                toolkit.setMediaLocation(location);
        }
    }
    // Cleared even if the handler was not asked, so the stored answer is reset just once per
    // import.
    g_firstCall = false;
}

COMF::COMF(CSeq* seq, omf::IOmfToolkit& toolkit, IOmfImportAudio* audio)
    : m_seq(seq), m_toolkit(toolkit), m_audio(audio) {}

COMF::~COMF() = default;

// Turns a status into an exception, so the walks below can be left from any depth while the guards
// release iterators, media and descriptors.
void COMF::Check(omf::OmfStatus status) {
    if (status != omf::OmfStatus::Ok)
        throw Failure{status, FromUtf8(m_toolkit.errorText(status))};
}

void COMF::Fail(const std::u16string& text) { throw Failure{omf::OmfStatus::BadObject, text}; }

// The fallback also keeps the rate positive for the position arithmetic in ToSamples.
std::int32_t COMF::ProjectRate() {
    const std::int32_t rate = m_audio->GetSampleRate(m_seq);
    return rate > 0 ? rate : 44100;
}

// Sets the result to 3 for an empty path and 4 for a failed import, and leaves it alone on
// success, so the caller must give it a value beforehand.
void COMF::Import(const std::string& path, CSeq::FileResult* result) {
    if (path.empty()) {
        *result = 3;
        return;
    }
    m_path = path;
    std::string title = BaseName(path);
    // Drops the last extension only: "mix.v2.omf" gives "mix.v2". A leading dot is not taken for
    // one, so ".omf" keeps its name.
    if (const std::size_t dot = title.find_last_of('.'); dot != std::string::npos && dot > 0)
        title.erase(dot);
    m_title = FromUtf8(title);
    m_trackCounter = 0;
    // Without an audio side there is nowhere to put the media: an empty project
    // reported as opened would lose the file's contents silently.
    if (!m_audio) {
        *result = 4;
        return;
    }
    if (!m_audio->HasProblemReporter(m_seq))
        return;

    IProgressReporter* reporter = GetProgressReporter();
    m_progress = reporter ? reporter->Begin(kProgressString) : nullptr;
    // These record how far the opening got, so that the shared cleanup below undoes only the steps
    // that succeeded.
    bool begun = false, opened = false;
    try {
        Check(m_toolkit.beginSession());
        begun = true;
        Check(m_toolkit.openFile(path));
        opened = true;
        // The reset and the callback come before Run, since opening media there may ask for
        // missing files.
        BeginOmfLocates();
        m_toolkit.setLocateCallback(OmfLocateMedia);
        std::string soundKind;
        Check(m_toolkit.lookupDataKind(omf::kOmfSoundKind, soundKind));
        Run();
    } catch (const Failure& failure) {
        // The message is cut to 256 UTF-16 units, as the toolkit's error text can be of any
        // length.
        m_audio->ReportProblem(m_seq, kOmfImportProblem, failure.text.substr(0, 256), FromUtf8(path));
        *result = 4;
    } catch (const std::bad_alloc&) {
        m_audio->ReportProblem(m_seq, kOmfImportProblem, u"Out of memory", FromUtf8(path));
        *result = 4;
    }
    if (m_progress) {
        m_progress->Update(100, 100);
        m_progress->End();
        m_progress = nullptr;
    }
    // Both the success and the failure path come through here. The callback goes first, then the
    // file, then the session, in reverse order of opening.
    m_toolkit.setLocateCallback(nullptr);
    if (opened)
        m_toolkit.closeFile();
    if (begun)
        m_toolkit.endSession();
    if (m_seq && *result != 4)
        m_seq->SetPendingRefresh(3);
}

// Compositions hold a timeline, so they decide the layout if there are any. Without them each
// sound track of a master mob is imported whole, at position 0 on its own project track.
void COMF::Run() {
    std::int32_t compositions = 0;
    Check(m_toolkit.countMobs(omf::OmfMobKind::Composition, compositions));
    if (compositions <= 0)
        ImportMasterMobs();
    else
        ImportCompositionMobs();
}

// Runs fn on each mob of one kind. NoMore is the normal end, and any other status but Ok throws.
// Each walk owns its iterator, so fn may start further walks inside it.
template <class Fn>
void COMF::ForEachMob(omf::OmfMobKind kind, Fn fn) {
    OmfIteratorGuard mobs{m_toolkit};
    Check(m_toolkit.allocIterator(mobs.iterator));
    omf::OmfHandle mob = 0;
    for (;;) {
        const omf::OmfStatus next = m_toolkit.nextMob(mobs.iterator, kind, mob);
        if (next == omf::OmfStatus::NoMore)
            return;
        Check(next);
        fn(mob);
    }
}

// fn(track information, index within the mob, the mob's track count) answers
// whether to go on.
template <class Fn>
void COMF::ForEachTrack(omf::OmfHandle mob, Fn fn) {
    std::int32_t count = 0;
    Check(m_toolkit.countTracks(mob, count));
    OmfIteratorGuard tracks{m_toolkit};
    Check(m_toolkit.allocIterator(tracks.iterator));
    omf::OmfHandle track = 0;
    // The index counts every track visited, including those fn ignores, so it can be set against
    // the mob's track count for progress.
    for (std::int32_t index = 0;; ++index) {
        const omf::OmfStatus next = m_toolkit.nextTrack(tracks.iterator, mob, track);
        if (next == omf::OmfStatus::NoMore)
            return;
        Check(next);
        omf::OmfTrackInfo info;
        Check(m_toolkit.trackInfo(track, info));
        if (!fn(info, index, count))
            return;
    }
}

std::string COMF::DataKind(omf::OmfHandle component) {
    std::string kind;
    std::int64_t length = 0;
    Check(m_toolkit.componentInfo(component, kind, length));
    return kind;
}

// Whole percent within the current mob, so the display starts again with each one: track 3 of 8
// gives 37. The count check also prevents a division by zero.
void COMF::Progress(std::int32_t index, std::int32_t count) {
    if (m_progress && count > 0)
        m_progress->Update(static_cast<std::int64_t>(index) * 100 / count, 100);
}

void COMF::ImportMasterMobs() {
    ForEachMob(omf::OmfMobKind::Master, [&](omf::OmfHandle mob) {
        ForEachTrack(mob, [&](const omf::OmfTrackInfo& info, std::int32_t index, std::int32_t count) {
            // Tested before DataKind, which throws if componentInfo reports a failure for the
            // segment.
            if (!m_toolkit.isClass(info.segment, omf::OmfClass::Component))
                return true;
            if (m_toolkit.isDataKind(DataKind(info.segment), omf::OmfDataKind::Sound)) {
                Progress(index, count);
                ImportMedia(mob, info.trackId, 0, kNoLimit, kNoLimit, FromUtf8(info.name));
            }
            // Counts components that aren't sound as well, so these leave a gap in the project's
            // track numbers.
            ++m_trackCounter;
            return true;
        });
    });
}

// Gathers the handles first and imports afterwards in two passes: mobs with at least one sequence
// track, then the rest. The second pass goes over the full list and relies on ImportMob to pass
// over what is already done.
void COMF::ImportCompositionMobs() {
    std::vector<omf::OmfHandle> all;
    m_firstMobs.clear();
    ForEachMob(omf::OmfMobKind::Composition, [&](omf::OmfHandle mob) {
        all.push_back(mob);
        ForEachTrack(mob, [&](const omf::OmfTrackInfo& info, std::int32_t, std::int32_t) {
            if (!m_toolkit.isClass(info.segment, omf::OmfClass::Sequence))
                return true;
            m_firstMobs.push_back(mob);
            return false;
        });
    });
    for (omf::OmfHandle first : m_firstMobs)
        ImportMob(first);
    for (omf::OmfHandle other : all)
        ImportMob(other);
}

void COMF::ImportMob(omf::OmfHandle mob) {
    // The mob is marked before its tracks are read; insert reports false for one that was imported
    // earlier.
    if (!m_importedMobs.insert(mob).second)
        return;
    ForEachTrack(mob, [&](const omf::OmfTrackInfo& info, std::int32_t index, std::int32_t count) {
        const std::string kind = DataKind(info.segment);
        if (m_toolkit.isDataKind(kind, omf::OmfDataKind::Sound)) {
            Progress(index, count);
            // Every track starts at zero and keeps its own position, which the calls below move
            // along by reference.
            std::int64_t position = 0;
            ImportTrack(info.segment, info.editRate, position, kNoLimit, kNoLimit, FromUtf8(info.name), 0);
            ++m_trackCounter;
        } else if (m_toolkit.isDataKind(kind, omf::OmfDataKind::Timecode)) {
            ImportTimecode(info);
        }
        return true;
    });
}

// Takes the project's SMPTE format and start offset from a timecode track. Each further timecode
// track overwrites the values of the one before.
void COMF::ImportTimecode(const omf::OmfTrackInfo& info) {
    omf::OmfHandle timecode = info.segment;
    if (m_toolkit.isClass(timecode, omf::OmfClass::Sequence)) {
        // A timecode sequence: its first timecode component counts.
        OmfIteratorGuard parts{m_toolkit};
        Check(m_toolkit.allocIterator(parts.iterator));
        omf::OmfHandle part = 0;
        timecode = 0;
        // Here any status other than Ok just ends the search, and a sequence without timecode
        // leaves the settings as they were.
        while (m_toolkit.nextComponent(parts.iterator, info.segment, part) == omf::OmfStatus::Ok)
            if (m_toolkit.isClass(part, omf::OmfClass::Timecode)) {
                timecode = part;
                break;
            }
        if (!timecode)
            return;
    }
    omf::OmfTimecodeInfo tc;
    Check(m_toolkit.timecodeInfo(timecode, tc));
    std::uint32_t format;
    if (tc.framesPerSecond == 24) {
        format = CTempoMap::kSmpte24;
    } else if (tc.framesPerSecond == 25) {
        format = CTempoMap::kSmpte25;
    } else {
        // The nominal frame count can't tell 29.97 from 30, so the track's edit rate decides:
        // 30000/1001 is about 29.97 and falls in the first range, 30/1 in the second. The lower
        // bound on the denominator avoids dividing by zero.
        const double rate = static_cast<double>(info.editRate.numerator) / std::max(info.editRate.denominator, 1);
        if (rate >= 29.0 && rate < 30.0)
            format = tc.drop ? CTempoMap::kSmpte2997Drop : CTempoMap::kSmpte2997;
        else
            format = tc.drop ? CTempoMap::kSmpte30Drop : CTempoMap::kSmpte30;
    }
    m_smpteFormat = static_cast<std::int32_t>(format);
    // The file's offset is 64 bits wide and the project's only 32, so extreme values are pinned to
    // the nearest end instead of wrapping.
    m_smpteOffset = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        tc.startFrame, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    if (m_seq) {
        if (CTempoMap* tempo = m_seq->GetTempoMap()) {
            tempo->SetSmpteFormat(format);
            tempo->SetSmpteOffset(m_smpteOffset);
        }
    }
    ++m_timecodeCounter;
}

// Converts edit units to samples at the project rate, rounding toward zero. At 25/1 and 48000 Hz,
// 50 units become 50 * 48000 / 25 = 96000; at 30000/1001, 30 units become 48048.
std::int64_t COMF::ToSamples(std::int64_t value, const omf::OmfRational& rate) {
    const std::int64_t num = rate.numerator;
    const std::int64_t den = std::max<std::int64_t>(rate.denominator, 1);
    if (num <= 0)
        Fail(u"A track's edit rate is not positive.");
    // Rates of 101 and above are sample rates already.
    if (num >= 101 * den)
        return value;
    // Multiplying before dividing keeps the precision, and the 128-bit type holds the product,
    // which could overflow 64 bits. The range check must come before the narrowing.
    const __int128 samples = static_cast<__int128>(value) * ProjectRate() * den / num;
    if (samples > std::numeric_limits<std::int64_t>::max() || samples < std::numeric_limits<std::int64_t>::min())
        Fail(u"A position lies beyond the range of a project.");
    return static_cast<std::int64_t>(samples);
}

namespace {
// Plain signed overflow is undefined behaviour, so the builtin reports it. The returned sum means
// something only if overflow is false.
std::int64_t OmfCheckedAdd(std::int64_t a, std::int64_t b, bool& overflow) {
    std::int64_t sum = 0;
    overflow = __builtin_add_overflow(a, b, &sum);
    return sum;
}
}  // namespace

// Lays the components of a segment end to end, moving position past each one. The position belongs
// to the caller, so a nested composition carries on where the outer track stands.
void COMF::ImportTrack(omf::OmfHandle segment, const omf::OmfRational& rate, std::int64_t& position, std::int64_t startLimit,
                       std::int64_t lengthLimit, const std::u16string& name, int depth) {
    // The depth limit also ends compositions that refer to each other in a circle, which would
    // otherwise recurse until the stack ran out.
    if (depth > kMaxNesting)
        Fail(u"Compositions are nested too deeply.");
    auto advance = [&](std::int64_t units) {
        bool overflow = false;
        position = OmfCheckedAdd(position, ToSamples(units, rate), overflow);
        if (overflow)
            Fail(u"A position lies beyond the range of a project.");
    };
    if (m_toolkit.isClass(segment, omf::OmfClass::Sequence)) {
        OmfIteratorGuard parts{m_toolkit};
        Check(m_toolkit.allocIterator(parts.iterator));
        omf::OmfHandle part = 0;
        for (;;) {
            const omf::OmfStatus next = m_toolkit.nextComponent(parts.iterator, segment, part);
            if (next == omf::OmfStatus::NoMore)
                break;
            Check(next);
            if (m_toolkit.isClass(part, omf::OmfClass::SourceClip)) {
                ImportSourceClip(part, rate, position, startLimit, lengthLimit, name, depth);
            } else if (m_toolkit.isClass(part, omf::OmfClass::Effect)) {
                std::int64_t length = 0;
                omf::OmfHandle rendered = 0;
                Check(m_toolkit.effectInfo(part, length, rendered));
                // An effect with a rendered clip is imported as that clip. One without only moves
                // the position, leaving a gap of its length so that what follows stays in place.
                if (rendered)
                    ImportSourceClip(rendered, rate, position, startLimit, lengthLimit, name, depth);
                else
                    advance(length);
            } else {
                std::string kind;
                std::int64_t length = 0;
                Check(m_toolkit.componentInfo(part, kind, length));
                // Components of other classes add no audio, but their length still counts, or
                // later clips would start too early.
                advance(length);
            }
        }
    } else if (m_toolkit.isClass(segment, omf::OmfClass::SourceClip)) {
        ImportSourceClip(segment, rate, position, startLimit, lengthLimit, name, depth);
    }
}

// Resolves a clip to its source mob. A master mob yields a placed clip, while a composition mob is
// followed through ImportTrack one level deeper.
void COMF::ImportSourceClip(omf::OmfHandle clip, const omf::OmfRational& rate, std::int64_t& position, std::int64_t startLimit,
                            std::int64_t lengthLimit, const std::u16string& name, int depth) {
    omf::OmfSourceRef ref;
    std::int64_t length = 0;
    Check(m_toolkit.sourceClipInfo(clip, ref, length));
    length = ToSamples(length, rate);
    std::int64_t start = ToSamples(ref.start, rate);
    // A start limit can only move the start later, whereas a length limit replaces the clip's own
    // length.
    if (startLimit != kNoLimit && startLimit > start)
        start = startLimit;
    if (lengthLimit != kNoLimit)
        length = lengthLimit;
    if (length < 0 || start < 0)
        Fail(u"A clip has a negative start or length.");

    omf::OmfHandle source = 0;
    Check(m_toolkit.findMob(ref.sourceId, source));
    if (m_toolkit.isClass(source, omf::OmfClass::MasterMob)) {
        const auto known = m_recordOfMob.find(RecordKey(ref.sourceId));
        if (known == m_recordOfMob.end()) {
            ImportMedia(source, ref.sourceTrack, position, start, length, name);
        } else {
            const AudioID& record = m_records[known->second];
            AddClip(record.channels, record.wavePath, position, start, length, TrackName(name), record.clipName);
        }
        bool overflow = false;
        // Moves on even if ImportMedia returned early because the media wasn't found, so a missing
        // file leaves a gap and does not shift the clips behind it.
        position = OmfCheckedAdd(position, length, overflow);
        if (overflow)
            Fail(u"A position lies beyond the range of a project.");
    } else if (m_toolkit.isClass(source, omf::OmfClass::CompositionMob)) {
        // Only the nested mob's tracks that the clip names.
        ForEachTrack(source, [&](const omf::OmfTrackInfo& info, std::int32_t, std::int32_t) {
            if (info.trackId == ref.sourceTrack && m_toolkit.isDataKind(DataKind(info.segment), omf::OmfDataKind::Sound))
                ImportTrack(info.segment, info.editRate, position, startLimit, lengthLimit, name, depth + 1);
            return true;
        });
    }
}

// Tries the name the project already has for this track, then the one from the file, then a
// numbered default. The counter starts at 0, so index 2 becomes "Track 3".
std::u16string COMF::TrackName(const std::u16string& given) {
    std::u16string name = m_audio->GetTrackName(m_seq, m_trackCounter);
    if (name.empty())
        name = given;
    if (name.empty())
        name = FormatNumber(LoadString(kTrackNameString, u"Track %d"), m_trackCounter + 1);
    return name;
}

// Copies one track's media into a new wave file, converts it if the project needs another format,
// places it as a clip and remembers it for reuse. Media that can't be found is skipped quietly;
// other failures end the import.
void COMF::ImportMedia(omf::OmfHandle mob, std::uint32_t trackId, std::int64_t position, std::int64_t start,
                       std::int64_t length, const std::u16string& name) {
    OmfMediaGuard media{m_toolkit};
    const omf::OmfStatus opened = m_toolkit.openMedia(mob, trackId, media.media);
    if (opened == omf::OmfStatus::MediaNotFound)
        return;
    Check(opened);
    media.open = true;

    std::int64_t frames = 0;
    std::int32_t channels = 0, bits = 0;
    omf::OmfRational rational;
    Check(m_toolkit.mediaSampleCount(media.media, frames));
    Check(m_toolkit.mediaChannels(media.media, channels));
    Check(m_toolkit.mediaSampleRate(media.media, rational));
    Check(m_toolkit.mediaSampleSize(media.media, bits));
    Check(m_toolkit.setMemoryFormat(media.media, omf::OmfMemoryFormat::InterleavedPcm));
    if (bits == 0)
        bits = 16;
    if (channels < 1 || channels > 64 || bits < 1 || bits > 32 || frames < 0)
        Fail(u"A media's format cannot be imported.");
    std::int64_t rate = rational.numerator / std::max(rational.denominator, 1);
    if (rate < 100)
        rate = ProjectRate();
    if (rate > std::numeric_limits<std::int32_t>::max())
        Fail(u"A media's format cannot be imported.");

    // Samples take whole bytes, so 20-bit stereo needs 3 * 2 = 6 bytes a frame. The range checks
    // above cap this at 4 * 64 = 256 bytes, and the buffer below at 4 MiB.
    const std::size_t frameBytes = static_cast<std::size_t>((bits + 7) / 8) * static_cast<std::size_t>(channels);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kBlockFrames) * frameBytes);

    const std::u16string trackName = TrackName(name);
    std::u16string wavePath;
    if (FAILED(m_audio->CreateWaveFile(m_seq, OmfSafeFileName(m_title + u" " + trackName), &wavePath)) ||
        wavePath.empty())
        Fail(u"A wave file could not be created.");
    const std::string wave = platform::text::toUtf8(wavePath);

    // The copy: header first, sizes set once the data is written.
    bool complete = false;
    {
        // The inner block closes the descriptor before the file is deleted or handed on for
        // conversion.
        OmfFdGuard out;
        out.fd = ::open(wave.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out.fd < 0)
            Fail(u"A wave file could not be written.");
        std::uint8_t header[44];
        MakeWaveHeader(header, static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate),
                       static_cast<std::uint32_t>(bits), 0);
        // The header stores 36 + dataBytes in 32 bits, so the samples may take at most 4294967295
        // - 36 = 4294967259 bytes.
        constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - 36;
        std::uint64_t dataBytes = 0;
        bool ok = WriteAll(out.fd, header, sizeof header);
        std::int64_t left = frames;
        while (ok && left > 0) {
            std::int64_t got = 0;
            Check(m_toolkit.readSamples(media.media, std::min(left, kBlockFrames), buffer.data(), buffer.size(), got));
            // A count above the request would make the write below run past the block and drive
            // left negative, so it ends the loop just as an empty read does.
            if (got <= 0 || got > std::min(left, kBlockFrames))
                break;
            const std::size_t bytes = static_cast<std::size_t>(got) * frameBytes;
            if (dataBytes + bytes > kMaxData) {
                ok = false;
                break;
            }
            ok = WriteAll(out.fd, buffer.data(), bytes);
            dataBytes += bytes;
            left -= got;
        }
        if (ok) {
            MakeWaveHeader(header, static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate),
                           static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(dataBytes));
            // pwrite goes to offset 0 whatever the current write position is, replacing the
            // provisional header whose data size was 0.
            ok = ::pwrite(out.fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
        }
        complete = ok;
    }
    if (!complete) {
        ::unlink(wave.c_str());
        Fail(u"A wave file could not be written.");
    }

    if (length == kNoLimit)
        length = frames;
    if (start == kNoLimit)
        start = 0;
    std::u16string clipPath = wavePath;
    // Conversion is needed if either depth or rate differs. The first copy is deleted only after
    // the converted file exists, and everything below must use clipPath, since wavePath may be
    // gone by then.
    if (bits != m_audio->GetBitDepth(m_seq) || rate != ProjectRate()) {
        std::u16string converted;
        if (FAILED(m_audio->ConvertToProjectFormat(m_seq, wavePath, &converted)) || converted.empty())
            Fail(u"A media could not be converted into the project's format.");
        ::unlink(wave.c_str());
        clipPath = converted;
    }

    omf::OmfMobInfo mobInfo;
    Check(m_toolkit.mobInfo(mob, mobInfo));
    std::u16string clipName = FromUtf8(mobInfo.name);
    if (clipName.empty())
        clipName = trackName;
    if (clipName.empty())
        clipName = m_title + u" Trk: " + FormatNumber(u"%d", m_trackCounter + 1);
    AddClip(channels, clipPath, position, start, length, trackName, clipName);
    omf::OmfUid id = mobInfo.id;
    if (!m_recordOfMob.contains(RecordKey(id))) {
        m_records.push_back(AudioID{id, channels, clipPath, clipName});
        // Stores an index rather than a pointer, because m_records may move its elements as it
        // grows.
        m_recordOfMob.emplace(RecordKey(id), m_records.size() - 1);
    }
}

// Bundles the values with the current track counter, so the counter must not advance until all
// clips of a track have been placed.
void COMF::AddClip(std::int32_t channels, const std::u16string& wavePath, std::int64_t position, std::int64_t start,
                   std::int64_t length, const std::u16string& trackName, const std::u16string& clipName) {
    OmfClipPlacement clip;
    clip.trackIndex = m_trackCounter;
    clip.channels = channels;
    clip.wavePath = wavePath;
    clip.position = position;
    clip.start = start;
    clip.length = length;
    clip.trackName = trackName;
    clip.clipName = clipName.empty() ? trackName : clipName;
    if (FAILED(m_audio->AddClip(m_seq, clip)))
        Fail(u"An audio clip could not be added to the project.");
}

// The reader is declared first and so outlives the importer that works on it. With no audio
// interface registered, Import answers 4 without opening the file.
void ImportOmfFile(CSeq* seq, const std::string& path, CSeq::FileResult* result) {
    omf::OmfReader reader;
    COMF importer(seq, reader, GetOmfImportAudio());
    importer.Import(path, result);
}
