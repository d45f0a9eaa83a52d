/*
 * Reads and writes a project's sequence chunk with one body of code for both directions: each
 * value passes through a CPersistDDX, and after a load it is set on the sequence. LoadVersion
 * notes the size of a version's body, Persist picks the body by version number, and MainBody walks
 * through settings, maps, tracks and sections in the order the file has them. Data handled by
 * other code travels through ExchangeSection as length-prefixed blocks, given to the registered
 * ISeqFileSections or stepped over when there is none. The registered owner and the two topology
 * counts are shared by the whole process.
 */
#include "model/seq/seq_persist.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "foundation/persist/persist_io.h"
#include "foundation/text/path_utils.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "model/project/metronome.h"
#include "model/project/seq_bag.h"
#include "model/project/soundfont_banks.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/legacy_automation.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/loop_services.h"
#include "model/streams/stream_persist.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"

namespace {

// Not owned: nothing here frees it, so the registered object must outlive its use or be replaced
// by null first. With null, sections are saved empty and skipped on load.
std::atomic<ISeqFileSections*> g_sections{nullptr};
// Plain integers, unlike the pointer above, so they must not be changed while another thread is
// saving or loading.
std::int32_t g_topoCount = 0;
std::int32_t g_legacyAuxCount = 0;

// Projects saved before this major version numbered their tracks by another
// scheme, and kept automation groups in an older form.

// Clock sources 0 (internal) to 3 (audio).
constexpr std::uint32_t kLastClockSource = 3;

// The smallest a saved track can be: its id and an empty chunk header.
constexpr std::uint64_t kMinTrackRecordBytes = 4 + 12;

// A negative major version is not taken for an old file, so such a project keeps its track ids.
bool IsOlderProgram(const CSeq* seq) {
    const std::int32_t major = seq->GetFileVersion(0);
    return major >= 0 && major < CSeq::kFirstCurrentMajor;
}

// Runs a progress report over a fixed number of steps; without a reporter
// nothing is shown.
class TrackProgress {
public:
    TrackProgress(std::uint32_t title, std::int64_t total) : m_total(total) {
        if (IProgressReporter* reporter = GetProgressReporter())
            m_report = reporter->Begin(title);
    }
    ~TrackProgress() {
        if (m_report)
            m_report->End();
    }
    void Step() {
        ++m_done;
        if (m_report)
            m_report->Update(m_done, m_total);
    }

private:
    IProgressReport* m_report = nullptr;
    std::int64_t m_total;
    std::int64_t m_done = 0;
};

}  // namespace

void SetSeqFileSections(ISeqFileSections* sections) {
    g_sections.store(sections, std::memory_order_release);
}
ISeqFileSections* GetSeqFileSections() {
    return g_sections.load(std::memory_order_acquire);
}

void SetTopoConfigCount(std::int32_t count) {
    g_topoCount = count;
}
std::int32_t GetTopoConfigCount() {
    return g_topoCount;
}
void SetLegacyAuxCount(std::int32_t count) {
    g_legacyAuxCount = count;
}
std::int32_t GetLegacyAuxCount() {
    return g_legacyAuxCount;
}

// Turns a saved folder into a local canonical path. C:\Audio\Song becomes /Audio/Song, and
// Audio\Song saved in a project at /Projects/a becomes /Projects/Audio/Song. An empty name stays
// empty, which the caller takes as no folder.
CString ResolveSavedAudioFolder(const CString& saved, const CString& filePath) {
    if (saved.IsEmpty())
        return CString();
    // Folders saved on Windows: backslashes become separators and a drive
    // letter names the root.
    std::u16string text(saved.str());
    for (char16_t& c : text)
        if (c == u'\\')
            c = u'/';
    // The drive letter is dropped and the rest is made absolute even without a slash after the
    // colon: C:Audio gives /Audio, and C: alone gives /.
    if (text.size() >= 2 && text[1] == u':' &&
        ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z')))
        text = text.size() > 2 && text[2] == u'/' ? text.substr(2) : u"/" + text.substr(2);
    CString joined;
    // A path with a leading slash stands by itself; anything else is taken relative to the folder
    // of the project file.
    if (!text.empty() && text[0] == u'/') {
        joined = CString(text.c_str());
    } else {
        CString folder = PathGetFolder(filePath);
        CombinePath(&joined, folder.str().c_str(), text.c_str());
    }
    CString out;
    CanonicalizePath(&out, joined.str().c_str());
    return out;
}

// The sequence's chunk -----------------------------------------------------------

CSeqChunk::CSeqChunk(CSeq* seq, const SeqOpenOptions* options)
    : CZrbPersistObject(std::uint32_t{kClassId} << 16 | kVersion, 0), m_seq(seq) {
    if (options)
        m_options = *options;
}

// Persist is not told how long the body is, so the size is stored before the base class takes
// over. Persist needs it to tell an empty body from a filled one.
HRESULT CSeqChunk::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    m_remaining = remaining;
    return CZrbPersistObject::LoadVersion(tag, stream, remaining);
}

// Handles the body of one version in either direction. The sequence and its audio document are
// tested once here, because the methods below use both without asking again.
HRESULT CSeqChunk::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!m_seq || !m_seq->GetAudioDocument())
        return E_FAIL;
    const BOOL writing = ddx->IsWriting();
    // Versions whose body this program saves empty are read only when an
    // older program filled them.
    const bool emptyOnLoad = !writing && m_remaining == 0;
    // The tag carries the class id in its upper 16 bits and the version in the lower 16, as the
    // constructor puts them together; only the version chooses the body.
    switch (tag & 0xFFFF) {
        case 0: {
            if (writing || emptyOnLoad)
                return S_OK;
            // A filled version 0 holds the main body alone, without the topology record that
            // version 1 puts in front of it.
            const HRESULT hr = MainBody(ddx);
            // Streams the body made but did not keep go, read through or not.
            DestroyPendingStreams(m_seq);
            return hr;
        }
        case 1: {
            CTopoConfig topo(GetTopoConfigCount(), m_seq);
            HRESULT hr = ddx->ExchangeObject(&topo);
            if (FAILED(hr))
                return hr;
            // The extra record has no marker of its own in the body, so the count must be zero or
            // not zero alike on saving and loading; otherwise the main body would be read from the
            // wrong place.
            if (GetLegacyAuxCount() != 0) {
                CLegacyAuxConfig aux(GetLegacyAuxCount(), m_seq);
                hr = ddx->ExchangeObject(&aux);
                if (FAILED(hr))
                    return hr;
            }
            return MainBody(ddx);
        }
        case 2: {
            if (writing || emptyOnLoad)
                return S_OK;
            // Version 2 holds the two sections one after the other in a single body. Versions 3
            // and 4 now carry one each, so this one is saved empty.
            HRESULT hr = ExchangeSection(ddx, ISeqFileSections::kDrumMaps, nullptr);
            return FAILED(hr) ? hr : ExchangeSection(ddx, ISeqFileSections::kDestinations, nullptr);
        }
        case 3:
            return ExchangeSection(ddx, ISeqFileSections::kDrumMaps, nullptr);
        case 4:
            return ExchangeSection(ddx, ISeqFileSections::kDestinations, nullptr);
        case 5: {
            // The folder-track collection; older programs saved none.
            CFolderTrackColl* folders = m_seq->GetFolderColl();
            // Without a collection nothing is written, and the body stays empty, which the loading
            // side accepts through emptyOnLoad.
            if (!folders || emptyOnLoad)
                return S_OK;
            return ddx->ExchangeObject(folders);
        }
        case 6: {
            // The clock the project plays from. Files without this version
            // keep the internal clock, and so does a value no clock has.
            if (emptyOnLoad)
                return S_OK;
            auto source = static_cast<std::uint32_t>(m_seq->GetClockSource());
            const HRESULT hr = ExchangeU32(ddx, &source);
            if (FAILED(hr))
                return hr;
            // The value is compared unsigned, so a negative number in the file fails the test as
            // well: -1 reads as 0xFFFFFFFF, is above 3 and becomes 0.
            if (!writing)
                m_seq->SetClockSource(source <= kLastClockSource ? static_cast<std::int32_t>(source) : 0);
            return S_OK;
        }
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

// A section is a 32-bit length followed by that many bytes. Saving writes a zero length, lets the
// owner write, then goes back to fill the length in. Loading checks the length, lets the owner
// read, then moves to the end of the block however much was read. The owner's own result is
// separate from the HRESULT and reaches fileResult only when the exchange succeeds.
HRESULT CSeqChunk::ExchangeSection(CPersistDDX* ddx, ISeqFileSections::Section section,
                                   std::int32_t* fileResult) {
    IStream* stream = ddx->GetStream();
    ISeqFileSections* owner = GetSeqFileSections();
    std::int32_t result = CSeq::kFileResultSuccess;
    HRESULT hr = S_OK;
    if (ddx->IsWriting()) {
        std::uint64_t start = 0;
        hr = persist_io::GetPosition(stream, &start);
        if (FAILED(hr))
            return hr;
        // The zero holds the place of the length and is already right if the owner is absent or
        // writes nothing.
        std::uint32_t length = 0;
        hr = ExchangeU32(ddx, &length);
        if (FAILED(hr))
            return hr;
        if (owner) {
            hr = owner->ExchangeSection(m_seq, section, stream, TRUE, 0, &result);
            if (FAILED(hr))
                return hr;
        }
        std::uint64_t end = 0;
        hr = persist_io::GetPosition(stream, &end);
        if (FAILED(hr))
            return hr;
        // The 4 is the length field itself: a start of 100 and an end of 164 leave 60 bytes of
        // data. A block too long for 32 bits fails, because a shortened length would make a later
        // load lose its place.
        if (end - start - 4 > 0xFFFFFFFFu)
            return STG_E_WRITEFAULT;
        length = static_cast<std::uint32_t>(end - start - 4);
        if (length != 0) {
            // The stream has to allow seeking back. The second seek returns to the end of the
            // block; without it the next section would overwrite this one.
            hr = persist_io::SeekTo(stream, start);
            if (SUCCEEDED(hr))
                hr = persist_io::WriteExact(stream, &length, 4);
            if (SUCCEEDED(hr))
                hr = persist_io::SeekTo(stream, end);
            if (FAILED(hr))
                return hr;
        }
    } else {
        std::uint32_t length = 0;
        hr = ExchangeU32(ddx, &length);
        if (FAILED(hr))
            return hr;
        // Taken after the length field here, whereas the saving side takes it before the field, so
        // no 4 is subtracted below.
        std::uint64_t start = 0;
        std::uint64_t left = 0;
        hr = persist_io::GetPosition(stream, &start);
        if (SUCCEEDED(hr))
            hr = persist_io::BytesLeft(stream, &left);
        if (FAILED(hr))
            return hr;
        // Checked before the owner runs, so that it is not handed a length reaching beyond the end
        // of the stream.
        if (length > left)
            return STG_E_READFAULT;
        if (owner && length != 0) {
            hr = owner->ExchangeSection(m_seq, section, stream, FALSE, length, &result);
            if (FAILED(hr))
                return hr;
            std::uint64_t end = 0;
            hr = persist_io::GetPosition(stream, &end);
            if (FAILED(hr))
                return hr;
            // Reading less than the block is accepted. A position before its start or past its end
            // means the owner has left its own data, and the load stops.
            if (end < start || end - start > length)
                return E_SEQ_FILE_DAMAGED;
        }
        // Sets the place of the next section from the length alone: an owner that read 40 of 60
        // bytes, or an absent one, still leaves the stream 60 bytes after the start.
        hr = persist_io::SeekTo(stream, start + length);
        if (FAILED(hr))
            return hr;
    }
    if (fileResult)
        *fileResult = result;
    return S_OK;
}

// Hands the saved audio folder and folder word to the document, each on its own condition. Either
// of the two option switches suppresses both, an empty folder is passed over, and the word must be
// above zero.
void CSeqChunk::ResolveAudioFolder() {
    IAudioDocument* doc = m_seq->GetAudioDocument();
    const bool switchesClear = !m_options.keepAudioFolder && !m_options.ignoreSavedFolder;
    if (switchesClear && !m_options.savedAudioFolder.IsEmpty()) {
        const CString folder =
            ResolveSavedAudioFolder(m_options.savedAudioFolder, m_options.filePath);
        if (!folder.IsEmpty())
            doc->CheckAudioFolder(folder.str().c_str());
    }
    if (switchesClear && m_options.folderWord > 0)
        doc->SetFolderWord(static_cast<std::uint32_t>(m_options.folderWord));
}

// The order of the steps is the file format, so a field added, removed or moved here makes
// existing files unreadable. Locals start with the sequence's values, which is what saving writes;
// loading overwrites them and then sets them. A failure returns at once, and what was loaded up to
// then stays in the sequence.
HRESULT CSeqChunk::MainBody(CPersistDDX* ddx) {
    const BOOL writing = ddx->IsWriting();
    HRESULT hr = S_OK;
    CSeq* seq = m_seq;

    // 1. The automation document, when it saves itself.
    {
        IAutomationDoc* automation = nullptr;
        if (SUCCEEDED(seq->GetAutomationDoc(&automation)) && automation) {
            IPersistStream* persist = nullptr;
            if (SUCCEEDED(automation->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                                     reinterpret_cast<void**>(&persist))) &&
                persist) {
                hr = writing ? persist->Save(ddx->GetStream(), TRUE) : persist->Load(ddx->GetStream());
                persist->Release();
            }
            // Both interfaces are released before hr is tested, so a failed save or load does not
            // leak a reference.
            automation->Release();
            if (FAILED(hr))
                return hr;
            // Groups of an older program that name outputs, buses or sends
            // beyond its counts leave their gangs. A project without an audio
            // document has none to prune, which does not stop the load.
            if (!writing && IsOlderProgram(seq))
                (void)PruneLegacyConnectionGroups(seq);
        }
    }

    // 2-3. Pending refresh and the timebase.
    std::uint32_t refresh = seq->GetPendingRefresh();
    if (FAILED(hr = ExchangeU32(ddx, &refresh)))
        return hr;
    std::uint32_t timebase = static_cast<std::uint32_t>(seq->GetTimebase());
    if (FAILED(hr = ExchangeU32(ddx, &timebase)))
        return hr;
    // A timebase that SetTimebase refuses ends the load here, before the loop points, maps and
    // tracks that are counted in it are read.
    if (!writing) {
        seq->SetPendingRefresh(refresh);
        if (FAILED(hr = seq->SetTimebase(static_cast<std::int32_t>(timebase))))
            return hr;
    }

    // 4-6. Loop range (applied after the maps), further loop settings, the
    // MIDI-file format.
    BOOL loopOn = seq->IsLoopEnabled();
    std::int64_t loopStart = seq->GetLoopStart();
    std::int64_t loopEnd = seq->GetLoopEnd();
    BOOL loop2[2] = {seq->GetLoopSetting(0), seq->GetLoopSetting(1)};
    BOOL midiFormat = seq->GetMidiFileFormat();
    if (FAILED(hr = ddx->ExchangeBool(&loopOn)) || FAILED(hr = ddx->ExchangeBytes(8, &loopStart)) ||
        FAILED(hr = ddx->ExchangeBytes(8, &loopEnd)) || FAILED(hr = ddx->ExchangeBool(&loop2[0])) ||
        FAILED(hr = ddx->ExchangeBool(&loop2[1])) || FAILED(hr = ddx->ExchangeBool(&midiFormat)))
        return hr;
    if (!writing) {
        seq->SetLoopSetting(0, loop2[0]);
        seq->SetLoopSetting(1, loop2[1]);
        seq->SetMidiFileFormat(midiFormat);
    }

    // 7-9. Texts, the version text (read and dropped: the root's version
    // record sets it), the notes flag.
    for (int i = 0; i < 7; ++i) {
        CString text = seq->GetText(i);
        if (FAILED(hr = ddx->ExchangeString(&text)))
            return hr;
        if (!writing)
            seq->SetText(i, text);
    }
    CString versionText = seq->GetFileVersionText();
    if (FAILED(hr = ddx->ExchangeString(&versionText)))
        return hr;
    BOOL notes = seq->GetNotesFlag();
    if (FAILED(hr = ddx->ExchangeBool(&notes)))
        return hr;
    if (!writing)
        seq->SetNotesFlag(notes);

    // 10. The settings records, the bag set, SoundFont banks and the maps.
    CSeqShuttleProps shuttle = seq->GetShuttleProps();
    // The shuttle goes into a local copy, because applying it reaches the engine; that waits until
    // the tracks are in and the streams finished. The other records are read straight into the
    // sequence.
    if (FAILED(hr = ddx->ExchangeObject(&shuttle)) ||
        FAILED(hr = ddx->ExchangeObject(&seq->GetOutputProps())) ||
        FAILED(hr = ddx->ExchangeObject(&seq->GetInputProps())) ||
        FAILED(hr = ddx->ExchangeObject(&seq->GetChan2Track())) ||
        FAILED(hr = ddx->ExchangeObject(seq->GetMetronome())))
        return hr;
    if (FAILED(hr = ExchangeSection(ddx, ISeqFileSections::kMidiEcho, nullptr)))
        return hr;
    if (FAILED(hr = ddx->ExchangeObject(seq->GetBagSet())) ||
        FAILED(hr = ddx->ExchangeObject(seq->GetSoundFontBanks())) ||
        FAILED(hr = ddx->ExchangeObject(seq->GetMarkerMap())) ||
        FAILED(hr = ddx->ExchangeObject(seq->GetMeterMap())) ||
        FAILED(hr = ddx->ExchangeObject(seq->GetTempoMap())))
        return hr;

    // 11. Markers in time order, then the loop range.
    if (!writing) {
        seq->GetMarkerMap()->Sort();
        // SetLoopStart and SetLoopEnd convert ticks to samples for the audio document, so they
        // have to wait for the tempo map that was read just above.
        seq->SetLoopEnabled(loopOn);
        seq->SetLoopStart(loopStart);
        seq->SetLoopEnd(loopEnd);
    }

    // 12. System-exclusive banks.
    if (FAILED(hr = ExchangeSection(ddx, ISeqFileSections::kSysxBanks, nullptr)))
        return hr;

    // 13. Audio section.
    SetSeqLastError(S_OK);
    if (writing) {
        std::uint64_t position = 0;
        if (FAILED(hr = persist_io::GetPosition(ddx->GetStream(), &position)))
            return hr;
        // This is the place of the section's length field, not of its data, because
        // ExchangeSection writes the length first.
        seq->SetAudioDataPos(position);
    } else {
        // Runs before the audio section is read, so the document has been given its folder by the
        // time the section's owner needs it.
        ResolveAudioFolder();
    }
    std::int32_t fileResult = CSeq::kFileResultSuccess;
    hr = ExchangeSection(ddx, ISeqFileSections::kAudio, &fileResult);
    // A result other than success is only noted here and does not stop the exchange, so the tracks
    // are still processed. If the exchange itself failed, fileResult still holds success and hr
    // ends the body.
    seq->AddFileResult(fileResult);
    if (FAILED(hr))
        return hr;

    // 14. The dictionaries that linked loaded streams start empty.
    ClearLoadedStreamDicts();

    // 15-16. Tracks.
    if (FAILED(hr = ExchangeTracks(ddx)))
        return hr;

    // 17. Remote control.
    hr = ExchangeSection(ddx, ISeqFileSections::kRemoteControl, &fileResult);
    if (FAILED(hr))
        return hr;
    fileResult = seq->AddFileResult(fileResult);
    // Puts the result into the low 16 bits of a failure code: 5 gives 0x8CA20005, whose top bit
    // makes FAILED true.
    if (fileResult != CSeq::kFileResultSuccess)
        return static_cast<HRESULT>(0x8CA20000u | static_cast<std::uint32_t>(fileResult & 0xFFFF));

    // 18. Video.
    if (FAILED(hr = ExchangeSection(ddx, ISeqFileSections::kVideo, nullptr)))
        return hr;

    // 19-20. Saved outputs and buses.
    for (const ISeqFileSections::Section section :
         {ISeqFileSections::kSavedOutputs, ISeqFileSections::kSavedBuses}) {
        fileResult = CSeq::kFileResultSuccess;
        hr = ExchangeSection(ddx, section, &fileResult);
        if (FAILED(hr))
            return writing ? E_FAIL : hr;
        // Results are noted and judged only on loading; on saving, a section's result is left
        // aside and only a failed exchange counts.
        if (!writing) {
            fileResult = seq->AddFileResult(fileResult);
            if (fileResult != CSeq::kFileResultSuccess)
                return static_cast<HRESULT>(0x8CA20000u |
                                            static_cast<std::uint32_t>(fileResult & 0xFFFF));
        }
    }

    // 21-23. Loaded streams are finished; the shuttle goes to the engine.
    if (!writing) {
        // Comes after ExchangeTracks, since the streams to finish are those the tracks brought in.
        // Without an owner this step is left out and the load goes on.
        if (ISeqFileSections* owner = GetSeqFileSections())
            if (FAILED(hr = owner->FinishLoadedStreams(seq)))
                return hr;
        seq->SetShuttleProps(shuttle);
    }

    // 24. The now time.
    std::int64_t now = seq->GetNowTicks();
    if (FAILED(hr = ddx->ExchangeBytes(8, &now)))
        return hr;
    if (!writing)
        seq->SetNowTicks(now);
    return S_OK;
}

// The data is a count, then a 4-byte id and the track's own chunk for each track. Saving settles
// the order of the ids first; loading checks the count, makes each track under its id and then
// reads into it. When a load fails partway, the tracks already made are not removed here.
HRESULT CSeqChunk::ExchangeTracks(CPersistDDX* ddx) {
    CSeq* seq = m_seq;
    HRESULT hr = S_OK;
    if (ddx->IsWriting()) {
        // With a display order of 3, 1 and a track map holding 1, 2, 3 and 2047, the file gets 3,
        // 1, 2, 2047.
        std::vector<std::int32_t> ids;
        if (FAILED(hr = seq->GetTrackIds(&ids, FALSE)))
            return hr;
        // A track missing from the display order is still saved (ascending
        // ids after the ordered ones), 2047 last.
        for (const auto& [id, track] : seq->m_tracks)
            if (id != CTrack::kSpecialId && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        // The loop above passes over this id, so it is added here, once and at the end.
        if (seq->HasTrackId(CTrack::kSpecialId))
            ids.push_back(CTrack::kSpecialId);
        std::uint32_t count = static_cast<std::uint32_t>(ids.size());
        if (FAILED(hr = ExchangeU32(ddx, &count)))
            return hr;
        // The total is two more than the steps taken here, so 10 tracks end at 10 of 12 and the
        // report does not show as complete.
        TrackProgress progress(kSavingTracksTitle, std::int64_t{count} + 2);
        for (std::int32_t id : ids) {
            CTrack* track = nullptr;
            if (FAILED(hr = seq->GetTrackById(id, &track)))
                return hr;
            if (FAILED(hr = ddx->ExchangeBytes(4, &id)) || FAILED(hr = ddx->ExchangeObject(track)))
                return hr;
            progress.Step();
        }
        return S_OK;
    }

    std::uint32_t count = 0;
    if (FAILED(hr = ExchangeU32(ddx, &count)))
        return hr;
    std::uint64_t left = 0;
    if (FAILED(hr = persist_io::BytesLeft(ddx->GetStream(), &left)))
        return hr;
    // Refuses an impossible count before any track is made: 1,000,000 tracks need at least
    // 16,000,000 bytes. The product is formed in 64 bits, so no 32-bit count can overflow it and
    // slip through.
    if (std::uint64_t{count} * kMinTrackRecordBytes > left)
        return E_SEQ_FILE_DAMAGED;
    TrackProgress progress(kLoadingTracksTitle, std::int64_t{count} + 2);
    const bool renumber = IsOlderProgram(seq);
    ITopologyManager* topology = seq->GetTopology();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        if (FAILED(hr = ddx->ExchangeBytes(4, &id)))
            return hr;
        // In a file from an older program the saved id is read only to get past it: the topology
        // supplies the next free one, and without a topology the load fails. The special track
        // keeps its id.
        if (renumber && id != CTrack::kSpecialId) {
            if (!topology || FAILED(hr = topology->GetNextTrackId(&id, TRUE)))
                return FAILED(hr) ? hr : E_FAIL;
        }
        // A repeated id would leave a track nobody owns.
        if (id < 0 || seq->HasTrackId(id))
            return E_SEQ_FILE_DAMAGED;
        // The track has to exist under its final id before its chunk is read, because the exchange
        // below fills an existing object.
        CTrack* track = CTrack::CreateTrack(seq, id, 0, 0);
        if (!track)
            return E_OUTOFMEMORY;
        if (FAILED(hr = ddx->ExchangeObject(track)))
            return hr;
        progress.Step();
    }
    return S_OK;
}
