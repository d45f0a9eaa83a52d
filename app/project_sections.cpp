#include "app/project_sections.h"

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_event_record.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/input/midi_echo.h"
#include "midi/sysx/sysx_bank_section.h"

namespace app {

HRESULT CProjectSections::ExchangeSection(CSeq* seq, Section section, IStream* stream,
                                          BOOL writing, std::uint64_t length, std::int32_t*) {
    if (section == kAudio)
        return ExchangeProjectAudioData(seq, stream, writing != FALSE);
    // A project without a host of its own writes these sections empty.
    if (section == kDrumMaps || section == kDestinations) {
        CSeqPerProjectHost* host = PerProjectHostOf(seq);
        if (!host)
            return S_OK;
        if (section == kDrumMaps)
            return writing ? host->SaveDrumMaps(stream) : host->LoadDrumMaps(stream, length);
        return writing ? host->SaveDestinations(stream) : host->LoadDestinations(stream);
    }
    if (section == kMidiEcho)
        return ExchangeProjectMidiEcho(stream, writing != FALSE);
    if (section == kSysxBanks)
        return ExchangeProjectSysxBanks(seq, stream, writing != FALSE);
    return S_OK;
}

HRESULT CProjectSections::FinishLoadedStreams(CSeq*) {
    // Every WAVE event has read its record by now; the clip data read from
    // the audio section is no longer needed.
    ReleaseAllWaveFileObjects();
    return S_OK;
}

CProjectSections& ProjectSections() {
    static CProjectSections sections;
    return sections;
}

}  // namespace app
