// Whether a project needs the audio transport beside its MIDI clock.
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"

// Returns on the first reason found: synth rack outputs, the metronome's audio click, an audio
// track with an input, or a MIDI track whose port has a synth class id. Null and special tracks
// are passed over.
BOOL CSeq::UsesAudio() {
    if (m_synthRack && m_synthRack->GetOutputCount() > 0)
        return 1;
    if (m_metronome && m_metronome->m_audioClickOn)
        return 1;
    IMidiOutPorts* ports = GetMidiOutPorts();
    for (const auto& [id, track] : m_tracks) {
        if (!track || track->IsSpecial())
            continue;
        const CStrip& strip = track->GetStrip();
        if (track->IsAudioTrack()) {
            // Negative inputs do not count here.
            if (strip.input >= 0)
                return 1;
            continue;
        }
        GUID clsid = GUID_NULL;
        if (ports && ports->GetPortSynthClsid(this, strip.port, &clsid) == S_OK)
            return 1;
    }
    return 0;
}
