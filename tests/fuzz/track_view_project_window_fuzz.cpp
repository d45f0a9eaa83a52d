// The whole window-state stream of a project's track view: the window instance stream read, as
// a project restores it, into a project document whose project has an audio track, two MIDI
// tracks in a folder and two aux buses. The track view frame gets the bytes of its record, and
// behind the frame's own record the track pane's record (its options, rows, the strips' states
// and the folders) and the bus pane's, which the panes apply to their real strips. Where the
// stream reads, the document's track view is written out again, and that stream must read into
// a second document over the same project and write the same bytes.
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "interfaces/audio_bus.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/plain_shell_document.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/window_instances.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

constexpr std::int32_t kAudioTrack = 1, kFirstMidi = 2, kSecondMidi = 3;

// The shell's document over its own project of three tracks, two of them in a folder.
class TVProjectDocument final : public vexil_test::PlainShellDocument {
public:
    explicit TVProjectDocument(CBaseDocTemplate* t) {
        t->AddDocument(this);
        CSeq* seq = GetSeq();
        FUZZ_CHECK(seq);
        for (const std::int32_t id : {kAudioTrack, kFirstMidi, kSecondMidi})
            FUZZ_CHECK(CTrack::CreateTrack(seq, id, 0, 1));
        GetTrackById(kAudioTrack)->SetOutputPort(-1);
        FUZZ_CHECK(GetTrackById(kAudioTrack)->IsAudioTrack());
        std::int32_t folderId = 500;
        CFolderTrack* folder = nullptr;
        FUZZ_CHECK(seq->GetFolderColl()->CreateFolder(&folderId, &folder) == S_OK);
        FUZZ_CHECK(folder->AddTrack(kFirstMidi) == S_OK && folder->AddTrack(kSecondMidi) == S_OK);
        FUZZ_CHECK(seq->GetFolderColl()->RebuildLayout() == S_OK);
    }
};

struct TVProjectWorld {
    TVProjectWorld() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FUZZ_CHECK(platform::ui::startApplication());
        factory.defaultAutomationDoc = &automationDoc;
        factory.defaultTopology = &topology;
        topology.tracks = {kAudioTrack, kFirstMidi, kSecondMidi};
        for (auto* bus : {&aux1, &aux2})
            bus->kind = IAudioBus::kAuxBus;
        topology.auxBuses = {&aux1, &aux2};
        registry.Add(static_cast<int>(ID_VIEW_TRACK), GetTrackViewFactory());
        LoadAllFactorySettings(&registry);
    }
    CBaseApp app{u"Vexil", u"4.0"};
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeTopologyManager topology;
    vexil_test::FakeTopologyManager::FakeBus aux1{100}, aux2{101};
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    CViewFactoryRegistry registry;
    CBaseDocTemplate tmpl{1, GetTrackViewFactory()->GetFrameClass(nullptr), GetTrackViewFactory()->GetViewClass()};
};

BOOL ReadProjectWindowStream(TVProjectDocument& doc, const fuzz::Image& bytes) {
    auto stream = fuzz::StreamOf(bytes);
    CFile file(stream.Get());
    return LoadWindowInstances(&doc, &file, 0);
}

fuzz::Image WriteProjectWindowStream(TVProjectDocument& doc) {
    auto out = fuzz::StreamOf({});
    {
        CFile file(out.Get());
        FUZZ_CHECK(WriteWindowInstances(&doc, &file, 0));
    }
    return fuzz::BytesOf(out.Get());
}

// The document's track view frames go before the document, so that no strip outlives its
// project (each takes the panes and frames it holds with it).
void CloseFrames(TVProjectDocument& doc) {
    std::set<HWND> frames;
    for (CView* view : doc.GetViews())
        if (view->GetSafeHwnd())
            if (auto* frame = dynamic_cast<CTrackViewFrame*>(view->GetParentFrame()))
                frames.insert(frame->GetSafeHwnd());
    for (HWND frame : frames)
        if (::IsWindow(frame))
            ::DestroyWindow(frame);
}

// Whether the document's track view holds a strip for every row of its project.
bool StripsShown(TVProjectDocument& doc) {
    for (CView* view : doc.GetViews())
        if (auto* frame = dynamic_cast<CTrackViewFrame*>(view->GetParentFrame()))
            if (CTrackView* tracks = frame->GetTrackView())
                return tracks->GetStrips().size() == 4u;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TVProjectWorld* world = new TVProjectWorld;
    auto* main = new CMDIFrameWnd;
    FUZZ_CHECK(main->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    world->app.m_pMainWnd = main;
    {
        TVProjectDocument doc(&world->tmpl);
        if (ReadProjectWindowStream(doc, fuzz::Image(data, data + size)) && !doc.GetViews().empty()) {
            // Whatever the stream held, the pane has a strip per row of the project: the folder's
            // and the three tracks'.
            FUZZ_CHECK(StripsShown(doc));
            const fuzz::Image first = WriteProjectWindowStream(doc);
            TVProjectDocument again(&world->tmpl);
            FUZZ_CHECK(ReadProjectWindowStream(again, first));
            FUZZ_CHECK(!again.GetViews().empty());
            FUZZ_CHECK(WriteProjectWindowStream(again) == first);
            CloseFrames(again);
        }
        CloseFrames(doc);
    }
    world->app.m_pMainWnd = nullptr;
    platform::ui::destroyThreadWindows();
    return 0;
}
