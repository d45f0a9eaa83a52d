/*
 * Turns the selected audio into notes and pitch-wheel events in a single output clip. Both entry
 * points copy the shared option record into the command with TakeOptions and then call Do. Prepare
 * duplicates the destination track, which DoIt needs when Visit asks for the output clip at the
 * first wave event. Visit hands each wave event to the pitch analysis, whose results come back
 * through OnPitch; OnPitch smooths them and passes a key and a wheel value to Emit, which writes
 * the events. Position, sounding note and last wheel value carry over between results, so
 * BeginEvent must reset them before each analysis.
 */
#include "ui/commands/cmd_aud_pitch_detect.h"

#include <algorithm>
#include <cmath>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/plugins/offline/pitch_detect.h"
#include "interfaces/audio_command_dialogs.h"
#include "interfaces/audio_document.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/com/variant.h"
#include "platform/system/win_scalars.h"
#include "platform/ui/dialog.h"
#include "ui/commands/duper_swapper.h"

namespace {

// Equal temperament around key 69 at 440 Hz, twelve keys to the octave: key 45 gives 110 Hz and
// key 93 gives 1760 Hz.
double KeyToHz(std::int32_t key) { return 440.0 * std::pow(2.0, (key - 69) * 0.0833333333333333); }

}  // namespace

PitchDetectOptions& GetPitchDetectOptions() {
    static PitchDetectOptions options;
    return options;
}

std::int32_t& PitchDetectDestDefaulted() {
    static std::int32_t defaulted = 0;
    return defaulted;
}

CCmdAudPitchDetect::CCmdAudPitchDetect() = default;
CCmdAudPitchDetect::~CCmdAudPitchDetect() = default;

GUID CCmdAudPitchDetect::GetPresetClassId() {
    return GUID{0xCA857980, 0x791A, 0x11D0, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}

// Units change on the way in: a confidence of 85 becomes 0.85, and the 1-based track 1 becomes
// position 0. The bend range is held at 1 or more because OnPitch divides by it. Prepare refuses
// to run until m_optionsSet is set here.
void CCmdAudPitchDetect::TakeOptions(const PitchDetectOptions& o) {
    m_minNoteTicks = o.minNoteTicks.Get();
    m_lowHz = KeyToHz(o.lowestNote.Get());
    m_highHz = KeyToHz(o.highestNote.Get());
    m_threshold = o.confidence.Get() * 0.01;
    m_bendRange = std::max(o.bendRange.Get(), 1);
    m_minWheelTicks = o.minWheelTicks.Get();
    m_output = nullptr;
    m_destTrack = o.destTrack.Get() - 1;
    m_optionsSet = TRUE;
}

BOOL CCmdAudPitchDetect::RunInteractive(CSelection* selection) {
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    if (!seq)
        return FALSE;
    PitchDetectOptions& options = GetPitchDetectOptions();
    // With three tracks of which the first two hold clips, k stops at 2 and the option becomes 3.
    // If all three hold clips it becomes 4, a position without a track, which later makes
    // MakeOutput create one. The flag is set before the dialog opens, so cancelling does not bring
    // the default back.
    if (!PitchDetectDestDefaulted()) {
        // The first track without clips, or one past the last track.
        std::int32_t k = 0;
        CTrack* track = nullptr;
        while (k < seq->GetTrackCount(FALSE) && SUCCEEDED(seq->GetTrack(k, &track)) && track &&
               track->GetStreamCount() > 0)
            ++k;
        options.destTrack.SetValue(COleVariant(k + 1, VT_I4));
        PitchDetectDestDefaulted() = 1;
    }
    IAudioCommandDialogs* dialogs = GetAudioCommandDialogs();
    if (!dialogs || dialogs->RunDetectPitch(&options, seq, this) != IDOK)
        return FALSE;
    TakeOptions(options);
    return Do(selection);
}

// The script arguments are not read and the result of Do is dropped, so the script gets the same
// value on success and failure. The destination is not defaulted here; it is whatever the option
// record holds.
CScriptValue CCmdAudPitchDetect::RunFromScript(CSelection* selection, std::int32_t, const WCHAR* const*,
                                               CScriptContext*) {
    TakeOptions(GetPitchDetectOptions());
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdAudPitchDetect::Prepare(CSelection* selection, CDuperSwapper* journal) {
    m_destDuplicate = nullptr;
    if (!m_optionsSet || !CCmdAudBase::Prepare(selection, journal))
        return FALSE;
    CSeq* seq = selection->GetSeq();
    // The destination is a position in the track order, here as where the
    // clip is made: the track at that position is the one duplicated.
    CTrack* track = nullptr;
    // No track at the position is not an error: m_destDuplicate stays null, and MakeOutput takes
    // that as the order to create a track.
    if (m_destTrack < 0 || m_destTrack >= seq->GetTrackCount(FALSE) ||
        FAILED(seq->GetTrack(m_destTrack, &track)) || !track)
        return TRUE;
    return journal->DupeTrack(track->GetTrackId(), &m_destDuplicate) && m_destDuplicate ? TRUE : FALSE;
}

BOOL CCmdAudPitchDetect::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    m_output = nullptr;
    m_failed = FALSE;
    if (!working->ForEachSelectedEvent(this, FALSE, FALSE, 0) || m_failed)
        return FALSE;
    // Emit appends a note only when it ends, but with its start time, so wheel events from during
    // the note already stand before it. Sorting restores time order. m_output is still null when
    // no wave event was visited.
    if (m_output)
        m_output->Resort();
    return TRUE;
}

bool CCmdAudPitchDetect::MakeOutput(CSelection* working) {
    CTrack* track = m_destDuplicate;
    // Without a duplicate, a new track goes after the project's last one, whatever position was
    // asked for: destination 10 in a project of three tracks gives the fourth track.
    if (!track) {
        CSeq* project = m_journal ? m_journal->GetProjectSeq() : working->GetSeq();
        ITopologyManager* topology = project ? project->GetTopology() : nullptr;
        std::int32_t id = -1;
        if (!topology || FAILED(topology->GetNextTrackId(&id, TRUE)) || !m_journal)
            return false;
        track = CTrack::CreateTrack(m_journal->GetPrivateSeq(), id, 0, 1);
        if (!track)
            return false;
        JournalAddNewTrack(track, project->GetTrackCount(FALSE));
    }
    CStream* stream = CStream::CreateStream(track, 1, CStream::kTrackStream);
    if (!stream)
        return false;
    JournalAddNewStream(stream);
    SetOutput(stream, m_tempoMap, m_audioDoc ? m_audioDoc->GetSampleRate() : 44100);
    return true;
}

void CCmdAudPitchDetect::SetOutput(CStream* stream, ITimeServer* tempoMap, std::int32_t sampleRate) {
    m_output = stream;
    m_tempoMap = tempoMap;
    m_sampleRate = sampleRate > 0 ? sampleRate : 44100;
}

int CCmdAudPitchDetect::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    std::int32_t start = 0;
    std::int32_t end = 0;
    CEvent* event = stream->GetEventSamples(index, &start, &end);
    if (!event || event->GetKind() != CEvent::WAVE)
        return kNext;
    auto* audio = dynamic_cast<CAudEvent*>(event->GetAudioEvent());
    if (!audio)
        return kNext;
    // The analysis range is relative to the event. An event at 1000 to 5000 with a selection of
    // 2000 to 4000 gives 1000 and 3000, while BeginEvent below gets the absolute position 2000.
    const std::int32_t relStart = std::max(m_fromSamples, start) - start;
    const std::int32_t relEnd = std::min(m_thruSamples, end) - start;
    if (!m_output && !MakeOutput(selection)) {
        m_failed = TRUE;
        return kStop;
    }
    BeginEvent(start + relStart);
    std::int32_t patch = 0;
    if (auto* track = dynamic_cast<CTrack*>(stream->GetTrack()))
        patch = track->GetStrip().patch;
    PitchDetectRequest request;
    request.document = dynamic_cast<CAudDocument*>(m_audioDoc);
    request.start = relStart;
    request.end = relEnd;
    request.param1 = m_lowHz;
    request.param2 = m_highHz;
    request.resultSink = static_cast<IPitchAdviseSink*>(this);
    request.algorithm = patch;
    if (!DetectPitch(audio, request)) {
        m_failed = TRUE;
        return kStop;
    }
    // A note is written only when the key changes, so the one still sounding at the end of the
    // audio is closed here. The minimum lengths in Emit apply to this call too.
    Emit(-1, 0);
    return kNext;
}

void CCmdAudPitchDetect::BeginEvent(std::int32_t position) {
    m_position = position;
    m_curNote = -1;
    m_lastWheel = 0;
    m_noteStartTick = 0;
    m_lastWheelTick = 0;
    m_curHz = 0.0;
    // The placeholders are older than any real position and leave from the middle of the window
    // outwards. Their full confidence keeps them above new results, and the middle entry has a
    // negative period for the first three results, so a pitch can be reported from the fourth on.
    const std::int32_t times[7] = {-1, -3, -5, -7, -6, -4, -2};
    for (int i = 0; i < 7; ++i)
        m_window[i] = PitchSample{times[i], i < 3 ? INT32_MIN : INT32_MAX, 1.0};
}

std::int32_t CCmdAudPitchDetect::OnPitch(std::int32_t period, double confidence) {
    // The oldest result leaves; the new one goes in by confidence, so the
    // middle entry is the median of the last seven.
    int oldest = 0;
    // The window is sorted by confidence, not by time, so the entry to drop has to be searched for
    // by its time.
    for (int i = 1; i < 7; ++i)
        if (m_window[i].time < m_window[oldest].time)
            oldest = i;
    for (int i = oldest; i < 6; ++i)
        m_window[i] = m_window[i + 1];
    int at = 6;
    for (int i = 0; i < 6; ++i)
        if (m_window[i].confidence >= confidence) {
            at = i;
            break;
        }
    for (int i = 6; i > at; --i)
        m_window[i] = m_window[i - 1];
    m_window[at] = PitchSample{m_position, period, confidence};

    const PitchSample& middle = m_window[3];
    // Since the middle entry must reach the threshold, at least four of the seven entries do; one
    // stray result cannot start or end a note.
    if (middle.confidence < m_threshold || middle.period <= 0) {
        Emit(-1, m_lastWheel);
    } else {
        const double hz = static_cast<double>(m_sampleRate) / middle.period;
        // The deviation is in semitones from the sounding key. At 44100 Hz a period of 100 samples
        // is 441 Hz, about 0.039 semitones above key 69; with a bend range of 2 that gives wheel
        // 160. Without a sounding note the huge value rules out a bend.
        const double dev = m_curHz != 0.0 ? 12.0 * std::log2(hz / m_curHz) : 1e100;
        if (m_curNote != -1 && std::fabs(dev) < m_bendRange) {
            Emit(m_curNote, static_cast<std::int32_t>(dev * 8191 / m_bendRange));
        } else {
            // A new note takes the nearest key, and the wheel carries the remainder of at most
            // half a semitone.
            const double s = 12.0 * std::log2(hz / 440.0);
            const double n = std::floor(s + 0.5);
            const std::int32_t key = std::clamp(static_cast<std::int32_t>(n) + 69, 0, 127);
            Emit(key, static_cast<std::int32_t>((s - n) * 8191 / m_bendRange));
        }
    }
    // The position moves only after Emit, so events land at the start of the period they were
    // detected in.
    m_position += period;
    return 0;
}

void CCmdAudPitchDetect::Emit(std::int32_t key, std::int32_t wheel) {
    if (!m_output)
        return;
    CTempoMap* tempos = m_tempoMap ? m_tempoMap->GetTempoMap() : nullptr;
    const std::int32_t now = tempos ? tempos->SamplesToTicks(m_position, m_sampleRate) : 0;
    ITimeConvert* converter = m_output->GetConverter();
    // m_lastWheel changes only when an event is written, so a movement that comes too soon is
    // tried again with the next result. The stored value is centred on 8192.
    if (wheel != m_lastWheel && now - m_lastWheelTick > m_minWheelTicks) {
        CEvent bend(CEvent::WHEEL, CXTime(converter, now));
        bend.SetWheelValue(wheel + 8192);
        m_output->AddEvent(m_output->GetEventCount(), bend);
        m_lastWheel = wheel;
        m_lastWheelTick = now;
    }
    // A key change that comes before the minimum length is ignored and the old key stays current.
    // Rests, with key -1, obey the same minimum but write no event.
    if (key != m_curNote && now - m_noteStartTick >= m_minNoteTicks) {
        if (m_curNote != -1) {
            CEvent note(CEvent::NOTE, CXTime(converter, m_noteStartTick));
            note.SetKey(static_cast<std::uint8_t>(m_curNote));
            note.SetVelocity(64);
            note.SetDuration(now - m_noteStartTick);
            m_output->AddEvent(m_output->GetEventCount(), note);
        }
        m_curNote = key;
        m_noteStartTick = now;
        // The reference is the key's nominal frequency, not the detected one, so later bends are
        // measured from the note that is really played.
        m_curHz = key >= 0 ? KeyToHz(key) : 0.0;
    }
}
