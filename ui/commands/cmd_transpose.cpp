/*
 * Transposes the selected notes and key aftertouch and, when asked, audio events and groove clips.
 * Each entry, whether dialog, script or TransposeSelection, first fills the option members and
 * then calls the base's Do, which makes the duplicates and hands them to DoIt. DoIt may walk the
 * streams for groove clips and then walks the events; the two Visit overloads do the work on one
 * item and read the options from the members. The key arithmetic sits in two static functions that
 * read no members.
 */
#include "ui/commands/cmd_transpose.h"

#include <cmath>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/meter_map.h"
#include "platform/ui/dialog.h"
#include "ui/commands/audio_edit_helpers.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/script_args.h"
#include "ui/framework/props/pitch_str.h"

namespace {

// The two ends of the ratio a groove clip may be asked for: 128 semitones either way.
const double kLowestGrooveRatio = std::pow(2.0, -128.0 / 12.0);
const double kHighestGrooveRatio = std::pow(2.0, 128.0 / 12.0);

// Without a project, meter map or entry the key is 0, so a diatonic move still has a signature to
// work with.
std::int32_t KeySignatureAt(CSeq* project, std::int32_t tick) {
    CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
    if (!meters)
        return 0;
    const CMeterEntry* entry = meters->GetEntry(meters->FindEntryByTick(tick));
    return entry ? entry->key : 0;
}

// A working copy that still shares its events with the project's stream gets a copy of its own
// now, as its first change would give it anyway; the walk then goes by the stream's own set
// instead of testing every event against the selection's range.
void SplitWorkingStreams(CSelection* working) {
    if (!working->IsTrackEventSelection())
        return;
    for (CStream* stream : static_cast<CTrkEvtSelection*>(working)->GetStreams())
        stream->SplitSharingByProject();
}

}  // namespace

CCmdTranspose::CCmdTranspose(std::int32_t offset, BOOL diatonic)
    : m_offset(offset, -127, 127), m_diatonic(diatonic) {}

// Both branches land in the octave next to the crossed end and keep the pitch class: -1 gives 11
// and -12 gives 0, while 128 gives 132 % 12 + 116 = 116 and 139 gives 127.
std::int32_t CCmdTranspose::FoldKey(std::int32_t key) {
    if (key < 0)
        return 11 - (-1 - key) % 12;
    if (key > 127)
        return (key + 4) % 12 + 116;
    return key;
}

std::int32_t CCmdTranspose::TransposeKey(std::int32_t key, std::int32_t offset, BOOL diatonic,
                                         std::int32_t keySignature, std::int32_t spellingIndex) {
    std::int32_t q = key + offset;
    if (diatonic) {
        const std::uint32_t spelling = NoteToSpelling(key, keySignature, spellingIndex);
        // The low byte of the spelling is a signed scale step, so it is widened with its sign
        // before the offset is added.
        std::int32_t step = static_cast<std::int8_t>(spelling & 0xFF) + offset;
        // Steps below -1 are folded by sevens into -1..5, which keeps the place in the scale: -2
        // gives 5, -8 gives -1 and -9 gives 5. High steps are not folded here; FoldKey handles the
        // note they lead to.
        if (step < -1)
            step = 5 - (-2 - step) % 7;
        // The mask holds a step of -1 to one byte (0xFF); unmasked, its sign bits would overwrite
        // the rest of the spelling.
        const std::uint32_t moved = (spelling & ~0xFFu) | (static_cast<std::uint32_t>(step) & 0xFF) | 0x8000u;
        q = SpellingToNote(moved, keySignature, nullptr);
    }
    return FoldKey(q);
}

BOOL CCmdTranspose::TakeSelection(CSelection* selection) {
    m_project = selection ? selection->GetSeq() : nullptr;
    m_selectionHoldsAudio = SelectionContainsAudio(selection, nullptr);
    return selection != nullptr;
}

BOOL CCmdTranspose::RunInteractive(CSelection* selection) {
    if (!TakeSelection(selection))
        return FALSE;
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    m_audio = CPropBool(FALSE);
    TransposeChoice choice;
    if (!prompts || prompts->RunTranspose(m_selectionHoldsAudio, &choice) != IDOK)
        return FALSE;
    m_offset = CPropPitchOfs(choice.offset, choice.offsetMin, choice.offsetMax);
    // Diatonic is forced off when the selection holds audio, since Visit passes over audio events
    // while it is on.
    m_diatonic = CPropBool(choice.diatonic && !m_selectionHoldsAudio);
    m_audio = CPropBool(choice.audio);
    m_audioMethod = CPropInt(choice.method, INT32_MIN, INT32_MAX);
    m_audioShift = CPropDouble(choice.shift, choice.shiftMin, choice.shiftMax);
    m_audioShift.SetSteps(choice.smallStep, choice.largeStep);
    m_grooveClips = CPropBool(FALSE);
    RecordScriptCommand(u"(%s %d %d %d)", GetScriptName().GetString(), m_offset.Get(), m_diatonic.Get(),
                        m_audio.Get());
    return Do(selection);
}

CScriptValue CCmdTranspose::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                          CScriptContext* context) {
    TakeSelection(selection);
    // The shorter form has no audio value, so the switch is cleared rather than left from an
    // earlier run.
    if (argc == 3) {
        SetPropsFromScriptArgs(argc, argv, context, {&m_offset, &m_diatonic});
        m_audio = CPropBool(FALSE);
    } else {
        SetPropsFromScriptArgs(argc, argv, context, {&m_offset, &m_diatonic, &m_audio});
    }
    // The script's values stay in the dialog, as the user's would.
    if (IEditCommandPrompts* prompts = GetEditCommandPrompts()) {
        TransposeChoice kept;
        kept.offset = m_offset.Get();
        kept.diatonic = m_diatonic.Get();
        kept.audio = m_audio.Get();
        prompts->KeepTransposeChoice(kept);
    }
    // Done after the choice is kept, so the dialog gets the diatonic value the script gave and
    // only this run goes chromatic.
    if (m_selectionHoldsAudio)
        m_diatonic = CPropBool(FALSE);
    m_grooveClips = CPropBool(FALSE);
    Do(selection);
    return CScriptValue{};
}

// Offset and diatonic stay as the constructor or the last run set them; the middle argument is
// ignored.
BOOL CCmdTranspose::TransposeSelection(CSelection* selection, BOOL, BOOL grooveClips) {
    m_project = selection ? selection->GetSeq() : nullptr;
    m_grooveClips = CPropBool(grooveClips);
    m_audio = CPropBool(FALSE);
    return Do(selection);
}

BOOL CCmdTranspose::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    if (m_grooveClips.Get() && !working->ForEachSelectedStream(this, TRUE, 0))
        return FALSE;
    CCmdProgress progress(working, m_audio.Get());
    const bool batch = progress.GetAudioCount() >= 1;
    if (batch && !BeginProjectAudioBatch(m_project ? m_project : working->GetSeq()))
        return FALSE;
    SplitWorkingStreams(working);
    BOOL result = working->ForEachSelectedEvent(this, FALSE, FALSE, 0);
    // The bracket is closed on every way out: one left open would swallow the next edit's files.
    if (batch)
        result = EndProjectAudioBatch(result);
    return result;
}

int CCmdTranspose::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    const CEvent* stored = stream->ReadEvent(index);
    if (!stored)
        return IForEachEvent::kNext;
    const std::uint8_t kind = stored->GetKind();
    if (kind == CEvent::NOTE || kind == CEvent::KEYAFT) {
        // The time does not change: the record is stored back as it was read, stream-relative.
        CEvent event(*stored);
        std::int32_t keySignature = 0;
        // The stored time is relative to the stream, so the tick for the key signature is asked of
        // the stream, and only when it is needed.
        if (m_diatonic.Get()) {
            std::int32_t tick = 0;
            stream->GetEventAndTick(index, &tick);
            keySignature = KeySignatureAt(m_project ? m_project : selection->GetSeq(), tick);
        }
        const std::int32_t q = TransposeKey(event.GetKey(), m_offset.Get(), m_diatonic.Get(), keySignature,
                                            event.GetNoteFlags());
        // Cleared only after TransposeKey has used the flags as the spelling index; they belonged
        // to the old key.
        event.SetNoteFlags(0);
        event.SetKey(static_cast<std::uint8_t>(q));
        stream->SetEventAt(index, event);
        return IForEachEvent::kNext;
    }
    if (kind == CEvent::WAVE && m_audio.Get() && !m_diatonic.Get()) {
        const double factor = AudioShiftFactor(m_audioShift.Get());
        return StretchAudioEvent(stream, index, selection, 1.0, static_cast<double>(m_offset.Get()),
                                 m_audioMethod.Get(), factor)
                   ? IForEachEvent::kNext
                   : IForEachEvent::kStop;
    }
    return IForEachEvent::kNext;
}

int CCmdTranspose::Visit(CSelection* selection, CStream* stream) {
    if (!selection || !selection->IsTrackEventSelection())
        return 3;
    auto* events = static_cast<CTrkEvtSelection*>(selection);
    if (!events->IsStreamWhollySelected(stream, TRUE))
        return 3;
    CStreamLoopRemix* loop = stream->GetLoopRemix();
    if (!loop || !loop->GetFollowPitch())
        return 0;
    // Twelve semitones double the ratio: 1.5 with an offset of -12 becomes 0.75.
    double ratio = loop->GetPitchRatio() * std::pow(2.0, m_offset.Get() / 12.0);
    // Written as a negated test so that a NaN, which fails the comparison, also ends at the lowest
    // ratio.
    if (!(ratio > kLowestGrooveRatio))
        ratio = kLowestGrooveRatio;
    if (!(ratio < kHighestGrooveRatio))
        ratio = kHighestGrooveRatio;
    loop->SetPitchRatio(ratio);
    loop->PushSettingsToAudioEvents();
    return 0;
}
