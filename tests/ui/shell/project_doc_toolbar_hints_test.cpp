// What the project document does for the main window's toolbars: the hints of the active view's
// document reach every toolbar through the main frame, another document's do not; and the
// metronome operation hands the project's settings to its click object under a transport pause.
#include "tests/ui/shell/project_doc_fixture.h"

#include <memory>
#include <vector>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/metronome_audio.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "ui/shell/main_frame.h"

namespace {

using shell_doc_test::ProjectDocTest;

// Row 8's bar, registered for the test, writes down every hint it hears.
class HintRecordingBar final : public CFlatBar {
public:
    void OnBarHook(int hint, int, int) override { heard->push_back(hint); }
    std::vector<int>* heard = nullptr;
};

// A click object that notes when it takes the settings and whether a transport pause was on.
class NotingClick final : public IMetronomeAudio {
public:
    void SaveTo(CMetronome*) override {}
    void LoadFrom(CMetronome* metronome) override {
        loads.push_back(metronome->m_countInLength);
        pausedAtLoad.push_back(GetTransportPauseDepth() > 0);
    }
    void Delete() override {}
    HRESULT Apply(ITopologyManager*) override { return S_OK; }
    void SetFirstBeatSound(const CString&) override {}
    void SetOtherBeatSound(const CString&) override {}
    HRESULT CheckClickFiles() override { return S_OK; }
    void SetFirstBeatLevel(float) override {}
    void SetOtherBeatLevel(float) override {}
    void SetClickDuration(std::int32_t) override {}
    std::vector<std::int32_t> loads;
    std::vector<bool> pausedAtLoad;
};
class NotingClicks final : public IMetronomeAudioFactory {
public:
    IMetronomeAudio* CreateMetronomeAudio() override { return &click; }
    NotingClick click;
};

class ProjectDocToolbarTest : public ProjectDocTest {
protected:
    void SetUp() override {
        ProjectDocTest::SetUp();
        CMainFrame::RegisterNoteInspectorCreator([this] {
            auto bar = std::make_unique<HintRecordingBar>();
            bar->heard = &heard_;
            return bar;
        });
        frame_ = new CMainFrame;
        ASSERT_TRUE(frame_->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        app_->m_pMainWnd = frame_;
    }
    void TearDown() override {
        CloseAll();
        frame_->DestroyWindow();
        CMainFrame::RegisterNoteInspectorCreator(nullptr);
        app_->m_pMainWnd = main_;
        ProjectDocTest::TearDown();
    }
    CMainFrame* frame_ = nullptr;
    std::vector<int> heard_;
};

TEST_F(ProjectDocToolbarTest, TheActiveDocumentsHintsReachTheToolbarsAndAnotherDocumentsDoNot) {
    CQuorvaneMFCDoc* first = New();
    ASSERT_NE(first, nullptr);
    first->SetModifiedFlag(TRUE);  // an untouched new project would give way to the next
    CQuorvaneMFCDoc* second = New();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(frame_->GetActiveProjectDocument(), static_cast<IProjectDocument*>(second));
    heard_.clear();
    second->Notify(nullptr, 26, -1);
    first->Notify(nullptr, 1, -1);
    second->Notify(nullptr, 1, -1);
    EXPECT_EQ(heard_, (std::vector<int>{26, 1}));
}

TEST_F(ProjectDocToolbarTest, TheMetronomeOperationHandsTheSettingsToTheClickUnderAPause) {
    NotingClicks clicks;
    SetMetronomeAudioFactory(&clicks);
    CQuorvaneMFCDoc* doc = New();
    SetMetronomeAudioFactory(nullptr);
    ASSERT_NE(doc, nullptr);
    CMetronome* metronome = doc->GetSeq()->GetMetronome();
    ASSERT_EQ(metronome->GetAudio(), &clicks.click);
    metronome->m_countInLength = 4;
    doc->ApplyMetronome();
    EXPECT_EQ(clicks.click.loads, std::vector<std::int32_t>{4});
    EXPECT_EQ(clicks.click.pausedAtLoad, std::vector<bool>{true});
    EXPECT_EQ(GetTransportPauseDepth(), 0);
    CloseAll();  // the project lets its click object go while the object still exists
}

}  // namespace
