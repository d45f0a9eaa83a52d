// Insert > Audio Files in the program's main window with the media import registered: the menu
// item opens the import dialog, the file typed there (a WAVE file made by the test) comes into the
// project as a clip on a new audio track, and Ctrl+Z and Ctrl+Y take the import back and bring it
// again as one step; with a view of the project open, a broadcast file's time shows in the
// project's SMPTE time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/file_ref.h"
#include "audio/media/ui/audio_import.h"
#include "audio/media/ui/import_dialog.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "model/events/audio_event_layer.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "platform/ui/common_dialogs.h"
#include "tests/audio/data/aud_document_factory.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/support/config_folder_fixture.h"
#include "model/time/tempo_map.h"
#include "tests/audio/media/ui/riff_builder.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "tests/ui/shell/view_types_fixture.h"
#include "ui/commands/command_context.h"
#include "ui/commands/audio_import_command.h"
#include "ui/commands/journal_factory.h"

namespace {

// Every project made while it lives gets a real audio document writing into the folder, each over
// an automation document of its own (an automation document keeps its time server uncounted, so
// one shared by projects that come and go would hand out a freed server).
class RealAudioDocuments final : public IAudioDocumentFactory {
public:
    explicit RealAudioDocuments(std::u16string folder) : m_folder(std::move(folder)) { SetAudioDocumentFactory(this); }
    ~RealAudioDocuments() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t, std::int32_t,
                                        std::uint32_t) override {
        auto graph = std::make_unique<vexil_test::FakeTopologyManager>();
        graph->nextTrackId = 10;
        if (!automationDoc) {
            m_automations.push_back(std::make_unique<automation_test::FakeAutomationDoc>());
            automationDoc = m_automations.back().get();
        }
        CAudDocument* document = CAudDocument::Create(automationDoc, 44100, 16, 0, std::move(graph));
        if (document)
            document->SetAudioFolder(m_folder.c_str());
        return document;
    }

private:
    std::u16string m_folder;
    std::vector<std::unique_ptr<automation_test::FakeAutomationDoc>> m_automations;
};

class ImportMenuTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        CFileRef::FreeAll();
        SetAudioEventLayer(&GetAudEventLayer());
        std::filesystem::create_directories(home_.path() / "audio");
        // The project opened by the window fixture gets a real audio document writing into the
        // test's own folder.
        realAudio_ = std::make_unique<RealAudioDocuments>(platform::text::fromUtf8((home_.path() / "audio").string()));
        SetWaveImportConverter(&ProgramWaveImportConverter());
        SetChangeJournalFactory(&ChangeJournalFactory());
        keptCopy_ = GetAudConfig().copyOnImport;
        GetAudConfig().copyOnImport = 0;
        SetImportSplitToMono(false);
        SetCurrentAudioImportFolder(SourcePath(""));
        commands::SetAudioImportService(&GetMediaAudioImportService());
        DocWindowTest::SetUp();
    }
    void TearDown() override {
        DocWindowTest::TearDown();
        ClearAppViewFactories();
        commands::SetAudioImportService(nullptr);
        SetCurrentAudioImportFolder(u"");
        GetAudConfig().copyOnImport = keptCopy_;
        SetChangeJournalFactory(nullptr);
        SetWaveImportConverter(nullptr);
        realAudio_.reset();
        SetAudioEventLayer(nullptr);
        CFileRef::FreeAll();
    }
    std::u16string SourcePath(const std::string& leaf) const {
        return platform::text::fromUtf8((home_.path() / leaf).string());
    }
    std::int32_t Tracks() { return doc_->GetSeq()->GetTrackCount(FALSE); }
    // The first audio event of the project's first track, else null.
    CAudEvent* FirstClip() {
        CTrack* track = nullptr;
        if (FAILED(doc_->GetSeq()->GetTrack(0, &track)) || !track || track->GetStreamCount() == 0)
            return nullptr;
        CEvent* event = track->GetStreamAt(0)->GetEvent(0);
        return event ? dynamic_cast<CAudEvent*>(event->GetAudioEvent()) : nullptr;
    }
    // A step inside the import dialog, once its hook page is up.
    static vexil_test::ModalStep InDialog(std::function<void(HWND hook)> act) {
        return [act] {
            const HWND hook = dialog_input::FindPageWith(kImportFormatName);
            if (!hook)
                return false;
            act(hook);
            return true;
        };
    }

    vexil_test::ScopedConfigFolder home_;
    file_ref_test::ScopedFakeAudioLayer layer_;
    std::unique_ptr<RealAudioDocuments> realAudio_;
    std::int32_t keptCopy_ = 0;
};

TEST_F(ImportMenuTest, TheMenuItemImportsTheTypedWaveFileAsOneStepUndoneAndRedoneByKeys) {
    file_ref_test::WriteWave(SourcePath("menu.wav"), file_ref_test::PcmFormat(1, 44100, 16), 2500,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i % 500); });
    ASSERT_EQ(Tracks(), 0);
    std::u16string shownFormat;
    const auto states = ClickMenu(7, 9, 2, {commands::kCmdInsertAudioFiles},
                                  {InDialog([](HWND hook) {
                                       dialog_input::TypeIntoEditDialog(GetParent(hook), edt1, "menu.wav");
                                   }),
                                   InDialog([&](HWND hook) {
                                       shownFormat = dialog_input::ShownText(hook, kImportFormatName);
                                       dialog_input::ClickEditDialogButton(GetParent(hook), IDOK);
                                   })});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].enabled);
    EXPECT_NE(shownFormat.find(u"PCM"), std::u16string::npos) << "the dialog described the typed file";
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1) << "the import is one step";
    ASSERT_EQ(Tracks(), 1) << "a new audio track for the file";
    CAudEvent* clip = FirstClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetLength(), 2500);
    EXPECT_EQ(clip->GetChannelCount(), 1);

    UndoByKey();
    EXPECT_EQ(Tracks(), 0);
    RedoByKey();
    ASSERT_EQ(Tracks(), 1);
    clip = FirstClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetLength(), 2500);
}

TEST_F(ImportMenuTest, CancelInTheDialogLeavesTheProjectAndHistoryAlone) {
    ClickMenu(7, 9, 2, {}, {InDialog([](HWND hook) { dialog_input::ClickEditDialogButton(GetParent(hook), IDCANCEL); })});
    EXPECT_EQ(Tracks(), 0);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

TEST_F(ImportMenuTest, ABroadcastFileShowsItsTimeInTheActiveProjectsSmpteTime) {
    // A view of the project in a frame of its own makes it the active project.
    using view_types_test::FactoryP;
    GUID type{};
    FactoryP().GetViewTypeGuid(&type);
    CAppRegKey(u"Views", 1, kRegRootCurrentUser, FALSE).SetString(GuidToString(type).GetString(), u"");
    FactoryP().SetDefaultHost(GUID_NULL);
    ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(view_types_test::kCommandP), &FactoryP()));
    ASSERT_TRUE(RegisterAppViewFactories());
    CBaseAppView* view = FactoryP().CreateView(doc_, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetMainView(), nullptr);
    auto* frame = dynamic_cast<CMDIChildWnd*>(view->GetMainView()->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    frame->MDIActivate();
    Turn();
    ASSERT_EQ(commands::GetActiveDoc(), doc_);
    // Stamped 1 h 1 min 1 s and 10 frames of 25 (0.4 s) into the day; the project counts 25 frames.
    const riff_test::Bytes bytes =
        riff_test::Riff({{"fmt ", riff_test::Fmt(1, 1, 44100, 16)},
                         {"bext", riff_test::Bext("Take", "Desk", 44100ull * 3661 + 17640)},
                         {"data", riff_test::Bytes(2 * 4410, 0)}});
    std::ofstream(home_.path() / "stamped.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    doc_->GetSeq()->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte25);
    std::u16string broadcast;
    ClickMenu(7, 9, 2, {},
              {InDialog([](HWND hook) { dialog_input::TypeIntoEditDialog(GetParent(hook), edt1, "stamped.wav"); }),
               InDialog([&](HWND hook) {
                   broadcast = dialog_input::ShownText(hook, kImportBroadcastText);
                   dialog_input::ClickEditDialogButton(GetParent(hook), IDCANCEL);
               })});
    EXPECT_NE(broadcast.find(u"Time: 01:01:01:10 ("), std::u16string::npos) << platform::text::toUtf8(broadcast);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

}  // namespace
