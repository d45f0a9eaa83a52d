// The project document's metronome operation: brings the project's audio click player in line
// with the metronome settings after a metronome command changed them.
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/metronome_audio.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "ui/shell/quorvane_doc.h"

namespace {

constexpr std::int32_t kInternalClock = 0;
constexpr std::int32_t kAudioClock = 3;
// The MIDI click's duration counts units of 40 ticks.
constexpr std::int32_t kTicksPerDurationUnit = 40;
// A beat level mode of 1 takes the level and length from the MIDI click.
constexpr std::int32_t kLevelFromMidi = 1;

}  // namespace

void CQuorvaneMFCDoc::ApplyMetronomeSettings() {
    CMetronome* m = m_pSeq ? m_pSeq->GetMetronome() : nullptr;
    IMetronomeAudio* player = m ? m->GetAudio() : nullptr;
    if (!player)
        return;
    // The pause nests with a command's own: the transport restarts when the outermost ends.
    CTransportPauser pause(m_pSeq);
    const bool sounds = m->m_clickWhilePlaying || m->m_clickWhileRecording || m->m_countInLength > 0;
    if (!m->m_audioClickOn || !sounds) {
        player->Apply(m_pSeq->GetTopology());
        player->LoadFrom(m);
        return;
    }
    player->Apply(m_pSeq->GetTopology());
    player->SetFirstBeatSound(m->m_firstBeatFile);
    player->SetOtherBeatSound(m->m_otherBeatFile);
    // A missing click file is replaced in the player, and the replacement kept in the settings.
    player->CheckClickFiles();
    player->SaveTo(m);
    if (!m->m_clickFlag3) {
        // Without an accent the first beat sounds like the others.
        player->SetFirstBeatSound(m->m_otherBeatFile);
        player->SetFirstBeatLevel(m->m_otherBeatLevel);
    }
    if (m->m_beatModes[0] == kLevelFromMidi) {
        player->SetFirstBeatLevel(static_cast<float>(m->m_firstBeatVelocity));
        player->SetClickDuration(m->m_noteDuration * kTicksPerDurationUnit);
    }
    if (m->m_beatModes[1] == kLevelFromMidi) {
        player->SetOtherBeatLevel(static_cast<float>(m->m_otherBeatVelocity));
        player->SetClickDuration(m->m_noteDuration * kTicksPerDurationUnit);
    }
    // The audio click needs the audio clock.
    if (m_pSeq->GetClockSource() == kInternalClock) {
        m_pSeq->SetClockSource(kAudioClock);
        SetModifiedFlag(TRUE);
    }
}
