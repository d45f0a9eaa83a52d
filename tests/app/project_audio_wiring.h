// The program's wiring of the audio layer into whole projects, for tests
// that open and save them: clip records, the project's file sections and
// the bridge between each project and its audio document, each test
// starting and ending with no wave files and no audio data tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/audio_documents.h"
#include "app/project_sections.h"
#include "audio/data/aud_data_section.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/aud_omf_import_audio.h"
#include "audio/data/aud_track.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "files/omf_import.h"
#include "interfaces/wave_import_converter.h"
#include "audio/data/file_ref.h"
#include "audio/data/seq_aud_bridge.h"
#include "interfaces/automation.h"
#include "model/events/audio_event_layer.h"
#include "model/seq/seq_persist.h"
#include "model/seq/seq_services.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_services.h"
#include "model/seq/track.h"

namespace app_test {

inline void WireProjectAudio() {
    CFileRef::FreeAll();
    ResetAudioDataPersistence();
    SetAudioEventLayer(&GetAudEventLayer());
    SetSeqFileSections(&app::ProjectSections());
    SetSeqAudBridgeFactory(&GetAudSeqBridgeFactory());
}

// WireProjectAudio and, as the program wires them, the buses' controls and
// their values, the wave import converter and the placing of clips from
// interchange files; the folders "audio" and "media" under home.
inline void WireProjectClipImport(const std::filesystem::path& home) {
    WireProjectAudio();
    RegisterAudioParamConnections();
    SetAudParamCollectionFactory(&CreateAudParamCollection);
    SetWaveImportConverter(&ProgramWaveImportConverter());
    SetOmfImportAudio(&GetAudOmfImportAudio());
    std::filesystem::create_directories(home / "audio");
    std::filesystem::create_directories(home / "media");
}

// After the test's projects are gone.
inline void UnwireProjectAudio() {
    SetSeqAudBridgeFactory(nullptr);
    SetSeqFileSections(nullptr);
    SetAudioEventLayer(nullptr);
    ResetAudioDataPersistence();
    CFileRef::FreeAll();
}

inline void UnwireProjectClipImport() {
    SetOmfImportAudio(nullptr);
    SetWaveImportConverter(nullptr);
    SetAudParamCollectionFactory(nullptr);
    UnregisterAudioParamConnections();
    UnwireProjectAudio();
}

// While it lives, projects get the program's audio documents, each owning its graph; a new
// project's document is made over the automation document in `next` (a copy's shares its
// source's).
class ProgramDocuments final : public IAudioDocumentFactory {
public:
    ProgramDocuments() { SetAudioDocumentFactory(this); }
    ~ProgramDocuments() { SetAudioDocumentFactory(nullptr); }
    ProgramDocuments(const ProgramDocuments&) = delete;
    ProgramDocuments& operator=(const ProgramDocuments&) = delete;
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t rate,
                                        std::int32_t bits, std::uint32_t flags) override {
        return app::ProgramAudioDocuments().CreateAudioDocument(automationDoc ? automationDoc : next,
                                                                rate, bits, flags);
    }
    IAutomationDoc* next = nullptr;
};

// (start sample, clip) of every clip of the track id's audio track, in the
// track's order; empty without one.
inline std::vector<std::pair<std::int32_t, CAudEvent*>> AudioTrackClips(CSeq* project,
                                                                         std::int32_t id) {
    std::vector<std::pair<std::int32_t, CAudEvent*>> clips;
    auto* bridge = dynamic_cast<CSeqAudBridge*>(project->GetAudioBridge());
    CAudTrack* aud = bridge ? bridge->FindAudTrack(id) : nullptr;
    for (std::int32_t i = 0; aud != nullptr && i < aud->GetEventCount(); ++i) {
        std::int32_t start = 0;
        CAudEvent* event = nullptr;
        aud->GetEventAt(i, &start, &event);
        clips.emplace_back(start, event);
    }
    return clips;
}

// The project's ordinary tracks in id order.
inline std::vector<CTrack*> ProjectTracksById(CSeq* project) {
    std::vector<CTrack*> tracks;
    for (const std::int32_t id : project->GetAllTrackIds()) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrackById(id, &track)) && track != nullptr)
            tracks.push_back(track);
    }
    return tracks;
}

// What a test of whole projects with the program's audio side stands on: a
// configuration folder of its own, the plain audio layer and track layouts,
// the sequencer engine's state over a journal, and the program's audio
// documents (over `automation` unless told otherwise).
struct ProjectTestGround {
    vexil_test::ScopedConfigFolder home;
    file_ref_test::ScopedFakeAudioLayer layer;
    track_fuzz::PlainLayouts layouts;
    vexil_test::Journal journal;
    vexil_test::FakeSeqEngineState engine{&journal};
    automation_test::FakeAutomationDoc automation;
    ProgramDocuments documents;
};

}  // namespace app_test
