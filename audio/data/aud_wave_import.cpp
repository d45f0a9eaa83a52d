/*
 * Turns an audio file into the first block of one event, or of two events for a split stereo pair.
 * The two public entry points only settle whether to copy and then call ImportWaveFilesIntoEvent,
 * which has the registered converter produce the files, binds each one to a region and inserts it
 * at position 0. The loop and stretch-marker records that the converter hands back are then
 * decoded byte by byte into the event's groove fields and slice list. The order matters: the block
 * gives the event its length, the loop record needs that length, and the marker grid needs the
 * beat count from the loop record.
 */
#include "audio/data/aud_wave_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/file_ref.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/region.h"
#include "interfaces/wave_import_converter.h"

namespace {

constexpr HRESULT kCannotBind = static_cast<HRESULT>(0x8CA00103);
// The last field read is the four-byte tempo at offset 20, so 24 bytes cover every access.
constexpr std::size_t kAcidBytes = 24;
// The head ends with the grid exponent at offset 24; markers follow from offset 28.
constexpr std::size_t kStrcHeadBytes = 28;
constexpr std::size_t kStrcMarkerBytes = 32;
constexpr std::int32_t kMaxGridSlices = 2048;
// UTicks of a groove clip's time scale per beat.
constexpr double kTicksPerBeat = 62914560.0;

// Returns 0 so that a caller can record the status and leave in one statement.
int Fail(HRESULT status) {
    SetLastAudioError(status);
    return 0;
}

// The caller must have checked that four bytes exist at the offset. Each byte is widened to
// unsigned before its shift, so a high top byte cannot reach a sign bit.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Paths as the file system names them, compared exactly; a folder holds a
// path when its components lead the path's.
std::filesystem::path Normal(const std::u16string& path) {
    // Normalising works on the text alone: "." and ".." are folded without touching the disk, and
    // links are not followed.
    return std::filesystem::path(platform::text::toUtf8(path)).lexically_normal();
}

// An empty folder counts as holding every path, so a document without an audio folder neither
// forces a copy nor makes a source external. Comparing whole components keeps "/p/audio2/x.wav"
// out of "/p/audio".
bool InsideFolder(const std::u16string& path, const std::u16string& folder) {
    if (folder.empty())
        return true;
    const std::filesystem::path file = Normal(path);
    const std::filesystem::path root = Normal(folder);
    auto f = file.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty())
            continue;  // the trailing separator of a folder
        if (f == file.end() || *f != *r)
            return false;
    }
    return true;
}

}  // namespace

bool ApplyAcidRecord(CAudEvent& event, const std::vector<std::uint8_t>& acid,
                     std::int32_t projectRate) {
    CAudEventImp* imp = event.GetImp();
    const std::int32_t length = event.GetLength();
    if (imp == nullptr || acid.size() < kAcidBytes || length <= 0 || projectRate <= 0)
        return false;
    const std::uint8_t flags = acid[0];
    const std::uint32_t rootNote = static_cast<std::uint32_t>(acid[4] | acid[5] << 8);
    float recordTempo;
    std::memcpy(&recordTempo, &acid[20], sizeof recordTempo);
    const bool notOneShot = (flags & 0x01) == 0;
    const bool diskBased = (flags & 0x08) != 0;
    // This only matters for a one-shot, which becomes a groove clip when both bit 0x04 and bit
    // 0x08 are set; a clip that is not a one-shot is one anyway.
    const bool loopLike = (flags & 0x04) != 0 && (notOneShot || diskBased);
    const double seconds = static_cast<double>(length) / projectRate;

    double beats = Le32(acid, 12);
    // For example, 4 beats over 88200 frames at 44100 last 2 seconds, which gives 120 beats per
    // minute.
    double tempo = beats / (seconds / 60.0);
    // Here the stored tempo leads and the beats follow from it, cut to whole beats: 120 over the
    // same 2 seconds gives 4.
    if (diskBased) {
        tempo = recordTempo;
        beats = std::trunc(tempo / 60.0 * length / projectRate);
    }
    // An implausible count is replaced by a power of two close to the clip's length in half
    // seconds: 10 seconds are 20 halves, log2 is about 4.32, which rounds to 4 and gives 16 beats.
    if (beats > 1024.0)
        beats = std::pow(2.0, std::trunc(std::log10(length / (projectRate * 0.5)) / std::log10(2.0) + 0.5));
    // A record without beats (or a tempo that is not a number) gives a clip
    // that cannot be fitted to the project's tempo.
    if (!(beats >= 1.0) || !std::isfinite(tempo))
        return false;

    imp->grooveFlag = notOneShot || loopLike ? 1 : 0;
    imp->loopFlag = notOneShot ? 1 : 0;
    imp->rootNoteFlag = (flags & 0x02) != 0 ? 1 : 0;
    imp->beatCount = static_cast<std::int32_t>(beats);
    // Shifts the note by three semitones before folding it into an octave, so note 57 gives 0 and
    // note 60 gives 3.
    imp->rootPitchClass = static_cast<std::int32_t>((rootNote + 3) % 12);
    imp->tempo = tempo;
    // Ticks per frame: 4 beats over 88200 frames give about 2853.27.
    imp->timeScale = beats / length * kTicksPerBeat;
    return true;
}

void ApplyStretchMarkers(CAudEvent& event, const std::vector<std::uint8_t>& strc,
                         std::int32_t projectRate, std::int32_t sourceRate) {
    CAudEventImp* imp = event.GetImp();
    if (imp == nullptr || strc.size() < kStrcHeadBytes)
        return;
    imp->sliceMarkerFlag = 1;
    imp->sliceList.clear();
    const std::size_t room = (strc.size() - kStrcHeadBytes) / kStrcMarkerBytes;
    // The declared count is capped by the markers that fit: a 100-byte record has room for two,
    // whatever it claims.
    const std::size_t count = std::min<std::size_t>(Le32(strc, 4), room);
    if (sourceRate > 0 && projectRate > 0) {
        const double scale = static_cast<double>(projectRate) / sourceRate;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = kStrcHeadBytes + k * kStrcMarkerBytes;
            const std::uint32_t type = Le32(strc, at);
            if (type != 0 && type != 2)
                continue;
            const auto a = static_cast<std::int32_t>(Le32(strc, at + 8));
            const auto b = static_cast<std::int32_t>(Le32(strc, at + 16));
            // Adding a half before truncating rounds a positive position to the nearest frame:
            // 1000 at 48000 becomes 918.75 at 44100, hence 919.
            const double scaledA = std::trunc(a * scale + 0.5);
            const double scaledB = std::trunc(b * scale + 0.5);
            // A marker at frame 0 adds no cut, as the clip starts there anyway. Type 2 must also
            // have a nonzero second position, and the range test keeps the cast to 32 bits
            // defined.
            if (scaledA != 0.0 && (scaledB != 0.0 || type == 0) && std::fabs(scaledA) <= INT32_MAX)
                imp->sliceList.push_back(static_cast<std::int32_t>(scaledA));
        }
    }
    // Tests the declared count, not the number of slices kept, so a record whose markers were all
    // skipped does not fall back to the grid.
    if (Le32(strc, 4) != 0)
        return;
    // No markers: an even grid of 2^(x - 2) slices per beat.
    const double grid = std::pow(2.0, static_cast<double>(Le32(strc, 24)) - 2.0);
    // With 4 beats and a stored exponent of 4, the grid is 2^2 slices per beat, 16 in all. A beat
    // count of 0 yields no slices.
    const double slices = std::trunc(imp->beatCount * grid + 0.5);
    // Written as a negated range so that a NaN is refused along with infinite and oversized
    // values, before the cast below.
    if (!(slices >= 1.0 && slices <= kMaxGridSlices))
        return;
    const auto n = static_cast<std::int32_t>(slices);
    const std::int32_t length = event.GetLength();
    for (std::int32_t i = 0; i < n; ++i) {
        // Dividing as double first avoids overflowing 32 bits: slice 1 of 16 over 88200 frames
        // falls at 5512. Slice 0 is left out, as with markers.
        const auto position = static_cast<std::int32_t>(static_cast<double>(i) / n * length);
        if (position != 0)
            imp->sliceList.push_back(position);
    }
}

int ImportWaveFilesIntoEvent(CAudDocument* document, IFileSys* fileSys, bool copy,
                             const WCHAR* path, std::int32_t option, CAudEvent* const events[2],
                             bool makeMono, bool asLoop, const std::int64_t* timeReferenceMs,
                             bool preload) {
    if (path == nullptr || path[0] == 0 || fileSys == nullptr || events == nullptr ||
        events[0] == nullptr)
        return Fail(E_INVALIDARG);
    IWaveImportConverter* converter = GetWaveImportConverter();
    if (converter == nullptr)
        return Fail(E_NOTIMPL);
    const std::int32_t rate =
        document != nullptr ? document->GetSampleRate() : CAudDocument::GetDefaultSampleRate();
    const std::int32_t bits =
        document != nullptr ? document->GetBitDepth() : CAudDocument::GetDefaultBitDepth();

    IWaveImportConverter::Request request;
    request.document = document;
    request.fileSys = fileSys;
    request.source = path;
    request.option = option;
    request.sampleRate = rate;
    request.bitDepth = bits;
    // A second event takes precedence over makeMono.
    request.channelMode = events[1] != nullptr ? IWaveImportConverter::kSplitStereo
                          : makeMono           ? IWaveImportConverter::kMakeMono
                                               : IWaveImportConverter::kKeepChannels;
    request.copy = copy;
    request.timeReference = timeReferenceMs != nullptr ? *timeReferenceMs / 1000 * rate : -1;
    IWaveImportConverter::Result result;
    const HRESULT converted = converter->Convert(request, &result);
    if (FAILED(converted))
        return Fail(converted);

    const std::u16string source(path);
    // In place means that the converter returned a single file and it is the source itself.
    const bool inPlace = !result.paths[0].empty() && result.paths[1].empty() &&
                         Normal(result.paths[0]) == Normal(source);
    const bool external =
        inPlace && !InsideFolder(source, document != nullptr ? document->GetAudioFolder() : u"");

    for (int i = 0; i < 2; ++i) {
        CAudEvent* event = events[i];
        if (event == nullptr || result.paths[i].empty())
            continue;
        CRegion block;
        if (!block.BindToFile(document, result.paths[i].c_str()) || block.GetFile() == nullptr)
            return Fail(kCannotBind);
        CFileRef* file = block.GetFile();
        file->SetExternal(external);
        // The source is the user's file: the project never removes it.
        if (inPlace)
            file->SetCreated(false);
        if (!result.acid.empty() || asLoop) {
            const std::int32_t frames = block.length;
            if (frames > 0 && !file->IsRegionLoaded(0, frames))
                file->LoadRegion(0, frames);
        }
        // The block must go in before the records are applied, because ApplyAcidRecord refuses an
        // event of length 0.
        if (event->GetImp() == nullptr || !event->GetImp()->InsertBlock(block, 0))
            return Fail(E_OUTOFMEMORY);
        // The result is ignored on purpose: an unusable loop record leaves the groove fields alone
        // and the import still succeeds.
        if (!result.acid.empty())
            ApplyAcidRecord(*event, result.acid, rate);
        if (!result.strc.empty())
            ApplyStretchMarkers(*event, result.strc, rate, result.sourceRate);
        if (asLoop) {
            event->SetLoopLength(event->GetLength());
            // A clip that is already a groove clip keeps its beats and root note; any other
            // becomes one with both cleared, even if a one-shot's record had filled them in.
            if (!event->IsGrooveClip()) {
                event->SetLoopMarker(1);
                event->SetGrooveClip(true);
                event->GetImp()->rootNoteFlag = 0;
                event->GetImp()->beatCount = 0;
            }
        }
    }
    // Preloading asks the same of an in-place source as a loop import: that
    // the project never removes it, which holds for every in-place import.
    (void)preload;
    return 1;
}

int ImportAudioFile(CAudEvent* event, CAudDocument* document, const WCHAR* path,
                    CAudEvent* second, std::int32_t option, bool copy, bool asLoop,
                    const std::int64_t* timeReferenceMs, bool preload) {
    bool copyIntoProject = copy;
    // The null test protects the path conversion; a null path is then rejected by
    // ImportWaveFilesIntoEvent.
    if (!asLoop && path != nullptr && GetAudConfig().copyOnImport != 0 &&
        !InsideFolder(path, document != nullptr ? document->GetAudioFolder() : u""))
        copyIntoProject = true;
    CAudEvent* const events[2] = {event, second};
    return ImportWaveFilesIntoEvent(document, &GetProcessFileSys(), copyIntoProject, path, option,
                                    events, false, asLoop, timeReferenceMs, preload);
}

// Does not consult the copy-on-import setting, so a source outside the audio folder is not copied
// on its account.
int ImportAudioFileDefault(CAudDocument* document, const WCHAR* path, CAudEvent* first,
                           CAudEvent* second) {
    CAudEvent* const events[2] = {first, second};
    return ImportWaveFilesIntoEvent(document, &GetProcessFileSys(), false, path, 0, events, false,
                                    false, nullptr, false);
}
