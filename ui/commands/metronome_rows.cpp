/*
 * Adds the document's metronome commands, each as a command row that changes a setting and an
 * update row that enables and checks its menu item. Each change looks up the sequence's metronome
 * afresh, writes the field and then calls ApplyMetronomeSettings, and does nothing if there is no
 * sequence or metronome. Two enabling rules are shared: one allows changes during playback, the
 * other only with the transport stopped.
 */
#include "ui/commands/metronome_rows.h"

#include "foundation/threads/seq_edit_guard.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "platform/ui/cmd_target.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

CMetronome* MetronomeOf(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    return seq ? seq->GetMetronome() : nullptr;
}

// The three click switches may change while playback runs: they flip inside a transport pause
// of their own, which the document's apply nests in.
void FlipWhilePaused(CQuorvaneMFCDoc& doc, BOOL CMetronome::*field) {
    CMetronome* m = MetronomeOf(doc);
    if (!m)
        return;
    // The pause lasts until the function returns, so both the flip and the apply below fall inside
    // it.
    CTransportPauser pause(doc.GetSeq());
    m->*field = m->*field ? 0 : 1;
    doc.ApplyMetronomeSettings();
}

// The audio click and the MIDI-note click: switching one on switches the other off; switching
// one off leaves the other as it is.
void FlipClickKind(CQuorvaneMFCDoc& doc, bool audio) {
    CMetronome* m = MetronomeOf(doc);
    if (!m)
        return;
    // Binding the pair by reference lets one body serve both switches. With audio on and MIDI off,
    // choosing MIDI gives MIDI on and audio off; choosing MIDI again leaves both off.
    BOOL& mine = audio ? m->m_audioClickOn : m->m_clickFlag5;
    BOOL& other = audio ? m->m_clickFlag5 : m->m_audioClickOn;
    mine = mine ? 0 : 1;
    if (mine)
        other = 0;
    doc.ApplyMetronomeSettings();
}

// Sets the unit rather than toggling it, so choosing the current unit again keeps it and only
// repeats the apply.
void SetCountInUnit(CQuorvaneMFCDoc& doc, std::int32_t unit) {
    CMetronome* m = MetronomeOf(doc);
    if (!m)
        return;
    m->m_countInUnit = unit;
    doc.ApplyMetronomeSettings();
}

}  // namespace

void InstallMetronomeRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    // For switches that may flip during playback: only recording or the special play disables
    // them. The check mark is set even on a disabled item.
    const auto notRecording = [d](CCmdUI* ui, bool check) {
        ui->Enable(MetronomeOf(*d) && !shell::IsTransportRecording() && !shell::IsSpecialPlayRunning() ? TRUE : FALSE);
        ui->SetCheck(check ? 1 : 0);
    };
    // The stricter rule, for settings changed without a transport pause: a running transport
    // disables them.
    const auto stopped = [d](CCmdUI* ui, bool check) {
        ui->Enable(MetronomeOf(*d) && !shell::IsTransportRunning() && !shell::IsSpecialPlayRunning() ? TRUE : FALSE);
        ui->SetCheck(check ? 1 : 0);
    };
    const auto flag = [d](BOOL CMetronome::*field) {
        CMetronome* m = MetronomeOf(*d);
        return m && m->*field;
    };

    struct PausedSwitch {
        UINT id;
        BOOL CMetronome::*field;
    };
    // Each lambda copies its entry, because the loop variable is gone by the time a row runs.
    for (const PausedSwitch s : {PausedSwitch{kCmdClickWhilePlaying, &CMetronome::m_clickWhilePlaying},
                                 PausedSwitch{kCmdClickWhileRecording, &CMetronome::m_clickWhileRecording},
                                 PausedSwitch{kCmdAccentFirstBeat, &CMetronome::m_clickFlag3}}) {
        doc.AddCommandRow(s.id, [d, s] { FlipWhilePaused(*d, s.field); });
        doc.AddUpdateRow(s.id, [notRecording, flag, s](CCmdUI* ui) { notRecording(ui, flag(s.field)); });
    }
    doc.AddCommandRow(kCmdAudioClick, [d] { FlipClickKind(*d, true); });
    doc.AddUpdateRow(kCmdAudioClick,
                     [stopped, flag](CCmdUI* ui) { stopped(ui, flag(&CMetronome::m_audioClickOn)); });
    doc.AddCommandRow(kCmdMidiNoteClick, [d] { FlipClickKind(*d, false); });
    doc.AddUpdateRow(kCmdMidiNoteClick, [stopped, flag](CCmdUI* ui) { stopped(ui, flag(&CMetronome::m_clickFlag5)); });
    for (const std::int32_t unit : {std::int32_t{CMetronome::kMeasures}, std::int32_t{CMetronome::kBeats}}) {
        const UINT id = unit == CMetronome::kMeasures ? kCmdCountInMeasures : kCmdCountInBeats;
        doc.AddCommandRow(id, [d, unit] { SetCountInUnit(*d, unit); });
        doc.AddUpdateRow(id, [d, stopped, unit](CCmdUI* ui) {
            CMetronome* m = MetronomeOf(*d);
            stopped(ui, m && m->m_countInUnit == unit);
        });
    }
    doc.AddUpdateRow(kCmdMetronomeReserved, [](CCmdUI* ui) { ui->Enable(FALSE); });
}

}  // namespace commands
