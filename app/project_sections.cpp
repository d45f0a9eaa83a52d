#include "app/project_sections.h"

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/aud_transport.h"
#include "audio/media/video/video_player_list.h"
#include "foundation/persist/legacy_file.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/input/midi_echo.h"
#include "midi/sysx/sysx_bank_section.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/seq.h"

namespace app {

namespace {

// The remote-control assignments live in the project's MIDI host and are
// read and written through a file view of the section. A project without a
// host of its own writes the section empty; a host that lost its manager
// cannot save or load it. A list the manager cannot read back ends the load
// with its file result (a connection not made, or bytes missing).
HRESULT ExchangeRemoteControl(CSeq* seq, IStream* stream, bool writing, std::int32_t* fileResult) {
    CSeqPerProjectHost* host = PerProjectHostOf(seq);
    if (!host)
        return S_OK;
    CRemoteControlMgr* remote = host->GetRemoteControlMgr();
    if (!remote)
        return E_FAIL;
    CFile file(stream);
    std::int32_t error = CSeq::kFileResultSuccess;
    if (writing)
        return remote->Save(&file, seq, &error);
    const HRESULT hr = remote->Load(&file, seq, &error, nullptr);
    if (SUCCEEDED(hr))
        return hr;
    if (error == CSeq::kFileResultSuccess || !fileResult)
        return hr;
    *fileResult = error;
    return S_OK;
}

// The video clips of the project's audio document (of the active one when
// the project has none of the audio layer's). Files written before the list
// was saved hold an empty section: it reads as no clips. The clips' files
// cannot be probed yet, so they are taken as saved rather than validated.
HRESULT ExchangeVideo(CSeq* seq, IStream* stream, bool writing, std::uint64_t length) {
    auto* document = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
    if (document == nullptr)
        document = GetActiveAudioDocument();
    auto* list = document ? dynamic_cast<CVideoPlayerList*>(document->GetVideoPlayerList())
                          : nullptr;
    if (list == nullptr)
        return S_OK;
    if (writing)
        return list->Save(stream);
    if (length == 0)
        return list->RemoveAll();
    return list->Load(stream, false);
}

}  // namespace

HRESULT CProjectSections::ExchangeSection(CSeq* seq, Section section, IStream* stream,
                                          BOOL writing, std::uint64_t length,
                                          std::int32_t* fileResult) {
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
    if (section == kRemoteControl)
        return ExchangeRemoteControl(seq, stream, writing != FALSE, fileResult);
    if (section == kMidiEcho)
        return ExchangeProjectMidiEcho(stream, writing != FALSE);
    if (section == kSysxBanks)
        return ExchangeProjectSysxBanks(seq, stream, writing != FALSE);
    if (section == kVideo)
        return ExchangeVideo(seq, stream, writing != FALSE, length);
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
