/*
 * Finds the pulses in selected audio and turns them into tempo entries, clipboard notes or both.
 * Collect borrows the selected events into a list tied to a private document, Analyse fills
 * m_pulses with pairs of sample position and strength, and DoIt reads those pairs to edit the
 * tempo map and call MakeNotes. The dialog, its audition and the script run share this path, with
 * CopyOptions telling whether the pulses must be found anew. Analysis therefore has to precede Do,
 * since DoIt itself never looks at the audio. The list lives only for one run, while the private
 * document stays until the command is destroyed.
 */
#include "ui/commands/cmd_aud_extract_timing.h"

#include <algorithm>
#include <limits>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_fx_detect.h"
#include "audio/data/aud_track.h"
#include "audio/plugins/ui/preset_audition_sheet.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_document.h"
#include "interfaces/project_document.h"
#include "interfaces/pulse_markers.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/com/variant.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "ui/commands/command_audition.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/extract_timing_page.h"
#include "ui/commands/pulse_list.h"
#include "ui/commands/quantize.h"
#include "ui/commands/script_args.h"
#include "ui/commands/selection.h"
#include "ui/commands/time_edit_messages.h"
#include "ui/shell/clipboard_seq.h"

namespace {

// Windows' MulDiv: a * b / c rounded half away from zero, in 64 bits.
std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
    // A zero divisor gives -1 instead of a fault, and DoIt relies on this: a tempo of -1 falls
    // outside its accepted range.
    if (c == 0)
        return -1;
    const std::int64_t product = a * b;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t ap = product < 0 ? -product : product;
    const std::int64_t ac = c < 0 ? -c : c;
    // Adding half the divisor to the magnitude does the rounding: 7 * 1 / 2 becomes (7 + 1) / 2 =
    // 4, and -7 * 1 / 2 gives -4.
    const std::int64_t q = (ap + ac / 2) / ac;
    return negative ? -q : q;
}

// Whole ticks of a 48.16 tick count: the integer part plus the fraction's
// top bit.
std::int32_t WholeTicks(std::int64_t uticks) {
    // For 1.5 ticks, 0x18000, the integer part is 1 and the top fraction bit is 1, which gives 2.
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

// The conversion goes through the time server, so the result depends on the tempo map as it stands
// at the call.
std::int32_t TickOfSample(ITimeServer* server, std::int64_t sample, std::int32_t rate) {
    CXTime time(server, std::int32_t{0});
    time.SetSamples(sample, static_cast<std::uint32_t>(rate));
    return WholeTicks(time.GetTicks64());
}

// Looks for one audio event in a stream that is not looped and stops the walk at the first hit,
// since the caller only needs a yes or no.
class NonLoopAudioFinder final : public IForEachEvent {
public:
    int Visit(CSelection*, CStream* stream, std::int32_t index) override {
        CEvent* event = stream->GetEvent(index);
        if (event && event->GetKind() == CEvent::WAVE && !stream->IsLoopEnabled()) {
            found = true;
            return kStop;
        }
        return kNext;
    }
    bool found = false;
};

}  // namespace

BOOL ExtractTimingAvailable(CSelection* selection) {
    if (!selection)
        return FALSE;
    NonLoopAudioFinder finder;
    selection->ForEachSelectedEvent(&finder, FALSE, FALSE, 0);
    return finder.found ? TRUE : FALSE;
}

CCmdAudExtractTiming::CCmdAudExtractTiming() = default;

CCmdAudExtractTiming::~CCmdAudExtractTiming() {
    // The list still points at the analysis document, so it is released before the document is
    // deleted.
    ReleaseWorkList();
    if (m_analysisDocument)
        m_analysisDocument->Delete();
}

GUID CCmdAudExtractTiming::GetPresetClassId() {
    return GUID{0x93CDCBC3, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}

std::int32_t CCmdAudExtractTiming::GetTickStep() const {
    // One pulse note value: a whole note (3840 ticks) over the divisor, so
    // every pulse falls on its own tempo entry whatever the meter's unit.
    return m_pulseDivisor > 0 ? 3840 / m_pulseDivisor : 0;
}

// Copies the dialog's options into the command and answers whether the pulses must be found again.
// Only threshold, minimum gap and steady beat affect the analysis; a change of pitch, velocity or
// note value alone returns false, and the pulses already found are reused.
bool CCmdAudExtractTiming::CopyOptions(const ExtractTimingOptions& o) {
    const std::int32_t oldThreshold = m_pulseParams[0];
    const std::int32_t oldSpacing = m_pulseParams[1];
    const bool oldSteady = m_steadyBeat;
    // The record's fields by position: 3 is the steady-beat choice and 7
    // the tempo choice (the page names them after their controls).
    m_pulseParams[0] = o.threshold.Get();
    m_pulseParams[1] = o.minimumGap.Get();
    m_makeNotes = o.noteOutput.Get() != FALSE;
    m_notePitch = o.key.Get();
    m_setTempo = o.noteValueOn.Get() != FALSE;
    m_steadyBeat = o.tempoMap.Get() != FALSE;
    m_pulseDivisor = GetNoteValueDivisor(o.noteValue.Get());
    m_velocityFromStrength = o.velocitySource.Get() == 0;
    m_fixedVelocity = o.fixedVelocity.Get();
    m_steadyBeatApplied = false;
    m_notesMade = false;
    return m_steadyBeat != oldSteady || m_pulseParams[0] != oldThreshold ||
           m_pulseParams[1] != oldSpacing;
}

void CCmdAudExtractTiming::ReleaseWorkList() {
    // Emptying the list before deleting it keeps the borrowed events out of its destruction.
    // Calling this again without a list does no harm, so both the run's end guard and the
    // destructor can do it.
    if (m_list) {
        // The entries belong to the project's streams.
        m_list->ClearEvents();
        m_list->SetDocument(nullptr);
        m_list.reset();
    }
    m_workList = nullptr;
}

// Sets up what Analyse needs before Prepare has run: audio document, tempo map, sample range and
// work list. The walk uses the base class's Visit with m_phase 0 on the selection itself, so no
// stream is duplicated or detached for it.
bool CCmdAudExtractTiming::Collect(CSelection* selection, bool dropGrooveClips) {
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    IAudioDocument* projectAudio = seq ? seq->GetAudioDocument() : nullptr;
    if (!projectAudio)
        return false;
    m_audioDoc = projectAudio;
    m_tempoMap = seq->GetTimeServer();
    const auto rate = static_cast<std::uint32_t>(projectAudio->GetSampleRate());
    m_fromSamples = static_cast<std::int32_t>(selection->GetFrom().GetSamples(nullptr, rate));
    m_thruSamples = static_cast<std::int32_t>(selection->GetThru().GetSamples(nullptr, rate));
    // Created on the first call and kept for later ones; only the list is rebuilt each time.
    if (!m_analysisDocument) {
        // A private document: the analysis never writes into the project's.
        IAudioDocumentFactory* factory = GetAudioDocumentFactory();
        m_analysisDocument = factory ? factory->CreateAudioDocument(nullptr, projectAudio->GetSampleRate(), -1, 0)
                                     : nullptr;
        auto* analysis = dynamic_cast<CAudDocument*>(m_analysisDocument);
        auto* project = dynamic_cast<CAudDocument*>(projectAudio);
        if (!analysis || !project)
            return false;
        analysis->SetAudioFolder(project->GetAudioFolder().c_str());
    }
    ReleaseWorkList();
    m_list.reset(new (std::nothrow) CAudTrack());
    if (!m_list || !m_list->GetEventList())
        return false;
    m_list->SetDocument(dynamic_cast<CAudDocument*>(m_analysisDocument));
    m_workList = m_list.get();
    m_trackPosition = -1;
    m_trackName.clear();
    m_phase = 0;
    if (!selection->ForEachSelectedEvent(this, FALSE, FALSE, 0))
        return false;
    if (dropGrooveClips) {
        // Runs from the end, so a deletion does not shift the entries still to be looked at.
        for (std::int32_t i = m_list->GetEventCount() - 1; i >= 0; --i) {
            CAudEvent* event = m_list->GetEvent(i);
            if (event && event->IsGrooveClip())
                m_list->DeleteEvents(i, 1);
        }
    }
    return true;
}

// Leaves pairs in m_pulses: the position in samples at even indexes and the strength at odd ones.
// m_pulseCount counts pairs, not values, and is cleared first, so a failed analysis leaves DoIt
// with nothing to do.
BOOL CCmdAudExtractTiming::Analyse(CSelection*) {
    m_pulseCount = 0;
    if (!m_workList || !m_audioDoc)
        return FALSE;
    CAudFxFindPulse finder(m_audioDoc->GetSampleRate(), PulseParams{m_pulseParams[0], m_pulseParams[1]});
    if (!finder.ApplyToTrackRange(m_workList, m_trackName, m_fromSamples, m_thruSamples))
        return FALSE;
    const std::vector<std::int32_t>* found = finder.GetResultBlock();
    m_pulses = found ? *found : std::vector<std::int32_t>{};
    // Drops a value without a partner: 7 values become 6, or 3 pulses.
    m_pulses.resize(m_pulses.size() / 2 * 2);
    m_pulseCount = static_cast<std::int32_t>(m_pulses.size() / 2);
    if (m_pulseCount == 0)
        return TRUE;
    // DoIt and MakeNotes subtract neighbouring positions, so they depend on the pairs being in
    // order.
    SortPulsePairs(m_pulses.data(), m_pulseCount);
    if (m_steadyBeat) {
        // Finding no steady beat is not a failure: a message is shown and the analysis still
        // returns TRUE.
        if (FilterSteadyBeat(&m_pulses, &m_pulseCount))
            m_steadyBeatApplied = true;
        else
            ShowTimeEditMessage(kMsgNoSteadyBeat);
    }
    return TRUE;
}

BOOL CCmdAudExtractTiming::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    // Stays set after the run, because Undo and Redo use it to announce the tempo change.
    m_selection = selection;
    struct ListEnd {
        CCmdAudExtractTiming* command;
        ~ListEnd() { command->ReleaseWorkList(); }
    } listEnd{this};
    if (!Collect(selection, true))
        return FALSE;
    if (m_list->GetEventCount() == 0)
        return TRUE;
    ExtractTimingOptions& options = GetExtractTimingOptions();
    options.EnsureDefaults();
    m_pulses.clear();
    m_pulseCount = 0;
    // With -1 in both places the first CopyOptions sees other settings as changed and asks for an
    // analysis. If an audition has already analysed the same settings, OK reuses its pulses.
    m_pulseParams[0] = m_pulseParams[1] = -1;
    LONG_PTR answer = IDCANCEL;
    {
        const GUID presetClass = GetPresetClassId();
        CCommandAudition audition(this);
        // The page is declared before the sheet that holds it, so it is destroyed after the sheet.
        CExtractTimingPropPage page(&options);
        CPresetAuditionPropertySheet sheet(selection->GetOwner(), &presetClass, &audition, nullptr,
                                           nullptr, 0);
        sheet.AddPage(&page);
        answer = sheet.DoModal();
    }
    if (IPulseMarkerView* view = GetPulseMarkerView())
        view->HidePulseMarkers();
    // A cancelled sheet counts as a normal end, not as a failure.
    if (answer != IDOK)
        return TRUE;
    if (CopyOptions(options) && !Analyse(selection))
        return FALSE;
    // -1 means that DoIt has set no message of its own. A failure with -1 is reported as an audio
    // error, any other value is shown as a message id.
    m_errorWord = -1;
    if (!Do(selection)) {
        if (m_errorWord == -1)
            return ReportLastAudioError();
        ShowTimeEditMessage(static_cast<UINT>(m_errorWord));
        return FALSE;
    }
    RecordScriptCommand(u"ProcessAudioExtractTiming %d %d %d %d %d %d %d %d %d", options.threshold.Get(),
                        options.minimumGap.Get(), options.tempoMap.Get(), options.noteValue.Get(),
                        options.noteOutput.Get(), options.key.Get(), options.noteValueOn.Get(),
                        options.velocitySource.Get(), options.fixedVelocity.Get());
    if (m_makeNotes)
        MessageBoxW(nullptr, LoadResString(m_notesMade ? kMsgNotesOnClipboard : kMsgNoNotes), nullptr,
                    MB_OK | MB_ICONINFORMATION);
    return TRUE;
}

CScriptValue CCmdAudExtractTiming::RunFromScript(CSelection* selection, std::int32_t argc,
                                                 const WCHAR* const* argv, CScriptContext* context) {
    struct ListEnd {
        CCmdAudExtractTiming* command;
        ~ListEnd() { command->ReleaseWorkList(); }
    } listEnd{this};
    // The script run analyses in a private document too; groove clips stay
    // in, as the recorded run saw them.
    if (!Collect(selection, false) || m_list->GetEventCount() == 0)
        return CScriptValue{};
    ExtractTimingOptions& o = GetExtractTimingOptions();
    o.EnsureDefaults();
    // The order of these options must match the arguments recorded by RunInteractive.
    SetPropsFromScriptArgs(argc, argv, context,
                           {&o.threshold, &o.minimumGap, &o.tempoMap, &o.noteValue, &o.noteOutput, &o.key,
                            &o.noteValueOn, &o.velocitySource, &o.fixedVelocity});
    m_pulseParams[0] = m_pulseParams[1] = -1;
    CopyOptions(o);
    // The result is not needed here: after a failure m_pulseCount is 0, and DoIt then changes
    // nothing.
    Analyse(selection);
    m_errorWord = -1;
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdAudExtractTiming::Audition(CPlugInDlg*, CPresetAuditionPropertySheet* sheet, IProjectDocument* document) {
    // Pulses are found again only when a setting that affects them has changed; otherwise the
    // markers are drawn from the stored ones.
    if (CopyOptions(GetExtractTimingOptions()) && !Analyse(m_selection))
        return FALSE;
    CSeq* project = document ? document->GetSeq() : (m_selection ? m_selection->GetSeq() : nullptr);
    if (IPulseMarkerView* view = GetPulseMarkerView())
        view->ShowPulseMarkers(project, m_pulses);
    if (sheet && sheet->m_hWnd) {
        ::EnableWindow(sheet->m_hWnd, TRUE);
        ::SetFocus(sheet->m_hWnd);
    }
    return FALSE;
}

BOOL CCmdAudExtractTiming::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!CCmdAudBase::Prepare(selection, journal))
        return FALSE;
    // DoIt edits the tempo map, so the time server is duplicated along with the streams. A TRUE
    // from the base has already ruled out a null journal.
    return journal->DupeTimeServer();
}

void CCmdAudExtractTiming::NotifyTempoChanged(CSelection* selection) {
    // The selection remembered by the dialog run wins. A script run does not set it, so the one
    // passed in serves there.
    CSelection* owner = m_selection ? m_selection : selection;
    if (IProjectDocument* document = owner ? owner->GetOwner() : nullptr)
        document->Notify(nullptr, IProjectDocument::kHintTempoMap, -1);
}

BOOL CCmdAudExtractTiming::DoIt(CSelection* working) {
    // One pulse gives no interval to measure, so fewer than two succeed without an edit or a note.
    if (m_pulseCount < 2)
        return TRUE;
    CSeq* seq = working ? working->GetSeq() : nullptr;
    ITimeServer* server = seq ? seq->GetTimeServer() : nullptr;
    CTempoMap* tempos = server ? server->GetTempoMap() : nullptr;
    CMeterMap* meters = server ? server->GetMeterMap() : nullptr;
    if (!tempos || !meters || !m_audioDoc)
        return FALSE;
    const std::int32_t rate = m_audioDoc->GetSampleRate();
    const std::int32_t n = m_pulseCount;
    const std::int32_t* p = m_pulses.data();
    // The option is in milliseconds and becomes samples: 50 ms at 44100 Hz is 2205.
    const std::int64_t minGap = MulDivRound(rate, m_pulseParams[1], 1000);

    if (m_setTempo) {
        const std::int32_t fromTick = WholeTicks(working->GetFrom().GetTicks64());
        const CMeterEntry* meter = meters->GetEntry(meters->FindEntryByTick(fromTick));
        const std::int32_t code = meter ? meter->denominatorCode : 2;
        // The code is a power of two: 2 stands for a quarter, 1 << 2 = 4, and 3 for an eighth.
        // Without a meter entry a quarter is assumed.
        const std::int64_t unit = std::int64_t{1} << code;
        const std::int32_t step = GetTickStep();
        std::int64_t last = std::numeric_limits<std::int32_t>::min();
        std::int64_t offset = 0;
        int index = 0;
        // The offset advances even when the body skips an interval, so later entries keep their
        // place in the pulse grid. With a step of 960, the third interval belongs at fromTick +
        // 1920 whether or not the second got an entry.
        for (std::int32_t i = 1; i < n; ++i, offset += step) {
            const std::int64_t interval = std::int64_t{p[2 * i]} - p[2 * (i - 1)];
            // The second test matters when the minimum gap is 0: it keeps a zero interval from
            // reaching the division.
            if (interval < minGap || interval <= 0)
                continue;
            // Hundredths of meter units per minute. At 44100 Hz with quarter pulses in a quarter
            // meter, an interval of 22050 samples gives 44100 * 24000 / 88200 = 12000, that is
            // 120.00.
            const std::int64_t tempo = MulDivRound(rate, unit * 6000, interval * m_pulseDivisor);
            if (tempo < 800 || tempo > 100000) {
                m_errorWord = kMsgTempoOutOfRange;
                return FALSE;
            }
            // Tempos are compared in tenths, so small wavering adds no entries: after 12000, a
            // 12009 is skipped and a 12010 is inserted. The starting value of last cannot match a
            // tempo in range, so the first accepted one gets its entry.
            if (tempo / 10 == last / 10)
                continue;
            last = tempo;
            CTempoEntry entry{};
            entry.tempo = static_cast<std::int32_t>(tempo);
            entry.tick = static_cast<std::int32_t>(fromTick + offset);
            if (!tempos->InsertEntry(seq, entry, &index)) {
                m_errorWord = kMsgTempoNotInserted;
                return FALSE;
            }
        }
        // Runs once after the loop and before MakeNotes, whose sample-to-tick conversion uses the
        // same time server and thus the new tempos.
        tempos->Recalculate(seq, 0);
        NotifyTempoChanged(working);
    }
    if (m_makeNotes && !MakeNotes(working, seq))
        return FALSE;
    return TRUE;
}

// Writes one note per accepted pulse into a fresh clipboard project, not into the working copy.
// The tempo map of the given seq supplies the tick positions. Returns false if the clipboard,
// track or stream cannot be made or an event is refused.
bool CCmdAudExtractTiming::MakeNotes(CSelection* working, CSeq* seq) {
    if (!CreateClipboardSeq(TRUE))
        return false;
    CClipboardSeqRecord& clipboard = GetClipboardSeqRecord();
    SetClipboardTimeRange(working->GetFrom(), working->GetThru());
    clipboard.hasMidi = TRUE;
    CTrack* track = CTrack::CreateTrack(clipboard.project, 0, -1, 1);
    CStream* notes = track ? CStream::CreateStream(track, 0, CStream::kTrackStream) : nullptr;
    if (!notes) {
        // A track without its stream is of no use here, so it is destroyed before giving up.
        if (track)
            CTrack::DestroyTrack(track);
        return false;
    }
    ITimeServer* server = seq->GetTimeServer();
    const std::int32_t rate = m_audioDoc->GetSampleRate();
    const std::int32_t n = m_pulseCount;
    const std::int32_t* p = m_pulses.data();
    const std::int64_t minGap = MulDivRound(rate, m_pulseParams[1], 1000);
    std::int64_t maxStrength = std::numeric_limits<std::int32_t>::min();
    // The loudest pulse is found first, because the velocities are scaled against it.
    for (std::int32_t i = 0; i < n; ++i)
        maxStrength = std::max<std::int64_t>(maxStrength, p[2 * i + 1]);
    for (std::int32_t i = 0; i < n; ++i) {
        // A note lasts until the next pulse, and the last one until the end of the selection.
        // Pulses followed too closely by the next get no note.
        const std::int64_t next = i + 1 < n ? p[2 * (i + 1)] : m_thruSamples;
        if (next - p[2 * i] < minGap)
            continue;
        const std::int32_t start = TickOfSample(server, p[2 * i], rate);
        const std::int32_t end = TickOfSample(server, next, rate);
        CEvent note(CEvent::NOTE, CXTime(notes->GetConverter(), start));
        note.SetKey(static_cast<std::uint8_t>(m_notePitch));
        const std::int64_t velocity =
            m_velocityFromStrength ? MulDivRound(127, p[2 * i + 1], maxStrength) : m_fixedVelocity;
        note.SetVelocity(static_cast<std::uint8_t>(velocity & 0xFF));
        // Both ends are rounded to whole ticks separately and then subtracted, so a note ends on
        // the tick where the next pulse starts; the duration is held at 0 or above.
        note.SetDuration(std::max(end - start, 0));
        if (!notes->AppendEvent(note))
            return false;
        // Set only once a note has really been added; RunInteractive chooses its closing message
        // by it.
        m_notesMade = true;
    }
    notes->Resort();
    ClipboardNoOp();
    return true;
}

// The base puts the old state back first; only then are the views told, so that they read the
// restored tempo map.
BOOL CCmdAudExtractTiming::Undo() {
    if (!CCmdAud::Undo())
        return FALSE;
    if (m_selection)
        NotifyTempoChanged(m_selection);
    return TRUE;
}

BOOL CCmdAudExtractTiming::Redo() {
    if (!CCmdAud::Redo())
        return FALSE;
    if (m_selection)
        NotifyTempoChanged(m_selection);
    return TRUE;
}
