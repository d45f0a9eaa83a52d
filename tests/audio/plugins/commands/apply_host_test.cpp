// The plug-in lists' apply host: which apply items it enables for a
// document's selection and the transport, a chosen MIDI effect run on the
// selection with the done command kept on the undo history, and the
// exclusion of a failed plug-in, which needs the host's error text.
#include "audio/plugins/commands/plugin_apply_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/data/aud_prompt.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "interfaces/engine_state.h"
#include "interfaces/user_prompt.h"
#include "midi/host/plugin_lists.h"
#include "model/seq/seq_services.h"
#include "platform/com/class_registry.h"
#include "platform/system/registry.h"
#include "tests/audio/plugins/commands/apply_fixture.h"
#include "tests/audio/plugins/commands/command_engine_state.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_mfx_plugins.h"
#include "ui/commands/command.h"
#include "ui/framework/views/base_document.h"

namespace {

// The two command ids each name the first item of their list. With one effect listed, kEchoCommand
// (0xDC40) is valid and kEchoCommand + 1 is already past the end.
constexpr CLSID kEchoClass = platform::com::guidOf("6C1F2D3B-8E45-4F72-AB1C-4D3E2F105B62");
constexpr CLSID kGainClass = platform::com::guidOf("6C1F2D3B-8E45-4F72-AB1C-4D3E2F105B63");
constexpr std::uint32_t kEchoCommand = 0xDC40;
constexpr std::uint32_t kGainCommand = 0xDC80;

// The framework's face of the project document: only its project matters.
class HostTestDocument final : public CBaseDocument {
public:
    // Takes a null project too, which stands for a document that no open project document matches.
    // The pointer is borrowed, so the project has to outlive this object.
    explicit HostTestDocument(CSeq* seq) : m_seq(seq) {}
    std::int32_t GetCurrentTrack() override { return 1; }
    void SetCurrentTrack(std::int32_t, BOOL) override {}
    std::int32_t GetTrackIdAt(std::int32_t, BOOL) override { return -1; }
    std::int32_t GetTrackIndex(std::int32_t) override { return -1; }
    CDocument* GetDocument() override { return nullptr; }
    CSeq* GetSeq() override { return m_seq; }
    std::int32_t GetTrackCount() override { return 0; }
    CBaseDocTemplate* GetDocTemplate() override { return nullptr; }

private:
    CSeq* m_seq;
};


// Answers yes to each question and keeps its text, so a test can tell a refusal made before asking
// (asked stays empty) from an exclusion that was confirmed.
class HostTestPrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR*, std::uint32_t, std::int32_t) override {}
    bool AskYesNo(const WCHAR*, const WCHAR* text, std::uint32_t) override {
        asked.emplace_back(text);
        return true;
    }
    void Beep() override {}
    std::vector<std::u16string> asked;
};

// Feeds the audio manager exactly one candidate, without any filter enumeration on the machine.
// The inventory is handed out as a pointer to a member, so this object must live as long as the
// manager using it.
class HostTestSources final : public CAudioPlugInManager::Sources {
public:
    bool AudioFilters(std::vector<CAudioPlugInManager::Candidate>* out) override {
        out->push_back({kGainClass, u"Gain"});
        return true;
    }
    IPlugInInventory* Inventory() override { return &inventory; }
    IFxFactory* EngineFactory() override { return nullptr; }

    CDxPlugInInventory inventory;
};

// Creates the key and, for non-empty text, writes its unnamed default value; empty text leaves a
// bare key. A failed assertion returns from this helper only, and the calling SetUp carries on.
void SetDefaultValue(HKEY root, const std::u16string& path, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "Echo" gives (4 + 1) * 2 = 10.
    if (!text.empty())
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
}

class ApplyHostTest : public apply_test::ApplyFixture {
protected:
    // Order matters: the folder must exist before the registry is reloaded from it, and the keys
    // must be written before EnumeratePlugIns looks for them.
    void SetUp() override {
        folder = std::make_unique<vexil_test::ScopedConfigFolder>();
        platform::registry::reloadFromConfigFolder();
        ApplyFixture::SetUp();
        SetSeqEngineState(&engine);
        SetPlugInListHost(&host);
        // One MIDI effect, listed and creatable by class.
        SetDefaultValue(HKEY_LOCAL_MACHINE,
                        std::u16string(kMidiFilterKeyPath) + u"\\" +
                            platform::com::formatGuidW(kEchoClass),
                        u"");
        SetDefaultValue(HKEY_CLASSES_ROOT, u"CLSID\\" + platform::com::formatGuidW(kEchoClass),
                        u"Echo");
        ASSERT_TRUE(CMidiPlugInManager::GetInstance().EnumeratePlugIns());
        ASSERT_TRUE(audio.EnumeratePlugIns());
    }
    // Undoes what would outlast the test: the two installed pointers to fixture members, the
    // shared MIDI manager and the exclusion list. The second reload comes after the folder is
    // gone, so the keys written in SetUp don't reach the next test.
    void TearDown() override {
        SetPlugInListHost(nullptr);
        SetSeqEngineState(nullptr);
        CMidiPlugInManager::Unload();
        ExcludedPlugIns().clear();
        ApplyFixture::TearDown();
        folder.reset();
        platform::registry::reloadFromConfigFolder();
    }

    std::unique_ptr<vexil_test::ScopedConfigFolder> folder;
    CommandTestEngine engine;
    // The lambda builds the list at each call, so the host sees the fixture's document with
    // whatever selection it holds at that moment.
    CPlugInApplyHost host{[this] { return std::vector<IProjectDocument*>{&document}; }};
    HostTestSources sources;
    // Declared after sources because it keeps using that object; members are destroyed in reverse
    // order, so the manager goes first.
    CAudioPlugInManager audio{&sources};
};

TEST_F(ApplyHostTest, ApplyItemsFollowTheSelectionTheRecordAndTheTransport) {
    HostTestDocument doc(seq);
    CMidiPlugInManager& midi = CMidiPlugInManager::GetInstance();
    ASSERT_EQ(midi.GetCount(), 1u);
    ASSERT_EQ(audio.GetCount(), 1u);
    CStream* stream = StreamWithNotes(Track(1), {0, 480});

    struct Row {
        const char* what;
        bool trackSelected, eventSelected, recording;
        bool audioEnabled, midiEnabled;
    };
    // The rows show that a selected track is enough for MIDI but not for audio, that a selected
    // event enables both, and that recording overrides any selection.
    for (const Row row : {Row{"nothing selected", false, false, false, false, false},
                          Row{"a track", true, false, false, false, true},
                          Row{"an event", false, true, false, true, true},
                          Row{"while recording", true, true, true, false, false}}) {
        SCOPED_TRACE(row.what);
        // The track is deselected explicitly when the row has none, so no row inherits the state
        // of the one before.
        selection->SelectTrackId(1, row.trackSelected ? TRUE : FALSE);
        CTrkEvtSelection fresh(seq, &document);
        if (row.trackSelected)
            fresh.SelectTrackId(1, TRUE);
        // Indexes count from 0, so this is the second note, the one at 480.
        if (row.eventSelected)
            fresh.SelectEvent(stream, 1);
        document.selection = &fresh;
        engine.recording = row.recording ? TRUE : FALSE;
        EXPECT_EQ(audio.CanApplyPlugIn(kGainCommand, &doc), row.audioEnabled);
        EXPECT_EQ(midi.CanApplyPlugIn(kEchoCommand, &doc), row.midiEnabled);
        EXPECT_FALSE(midi.CanApplyPlugIn(kEchoCommand + 1, &doc));  // past the list
        // The row's selection dies at the end of this pass, so the document must stop pointing to
        // it first.
        document.selection = selection.get();
    }
    engine.recording = FALSE;

    // A document whose project has no document behind it enables nothing.
    HostTestDocument stranger(nullptr);
    // With a track selected, the refusal below can only come from the document, as the same
    // command is accepted for doc right after.
    selection->SelectTrackId(1, TRUE);
    EXPECT_FALSE(midi.CanApplyPlugIn(kEchoCommand, &stranger));
    // An excluded record is never applicable.
    EXPECT_TRUE(midi.CanApplyPlugIn(kEchoCommand, &doc));
    midi.MarkPlugInExcluded(kEchoClass);
    EXPECT_FALSE(midi.CanApplyPlugIn(kEchoCommand, &doc));
}

TEST_F(ApplyHostTest, AChosenEffectRunsOnTheSelectionAndItsDoneCommandIsKept) {
    platform::com::ClassRegistration<vexil_test::FakeMfxEffect> echo(kEchoClass);
    ASSERT_EQ(echo.result(), S_OK);
    CStream* stream = StreamWithNotes(Track(1), {0, 480});
    ASSERT_TRUE(selection->SelectEvent(stream, 0));
    // The range 0 to 960 spans both notes, while only the first is selected.
    selection->SetFromThru(CXTime(seq->GetTimeServer(), 0), CXTime(seq->GetTimeServer(), 960));
    CMidiPlugInManager& midi = CMidiPlugInManager::GetInstance();
    HostTestDocument base(seq);

    prompt.ok = false;
    midi.ApplyPlugInFromCommand(kEchoCommand, &base);
    EXPECT_EQ(prompt.shown, 1);
    EXPECT_EQ(prompt.shownItem, u"Echo");
    EXPECT_EQ(document.history.GetCount(), 0);  // a cancelled command is not kept

    prompt.ok = true;
    // The dialog counter adds up over both runs, hence 2, while the history holds just the
    // accepted command.
    midi.ApplyPlugInFromCommand(kEchoCommand, &base);
    EXPECT_EQ(prompt.shown, 2);
    ASSERT_EQ(document.history.GetCount(), 1);
    EXPECT_TRUE(document.history.CanUndo());
    EXPECT_TRUE(document.history.Undo());
}

TEST_F(ApplyHostTest, AFailedPlugInCanBeExcludedOnceTheEngineReportsAnError) {
    HostTestPrompt question;
    SetAudUserPrompt(&question);
    // With S_OK as the last error there is no failure to describe, so the call returns false
    // before any question is put.
    SetLastAudioError(S_OK);
    EXPECT_FALSE(ExcludePlugIn(kGainClass, u"Gain"));  // nothing to report
    EXPECT_TRUE(question.asked.empty());

    SetLastAudioError(static_cast<HRESULT>(0x80040154));
    EXPECT_TRUE(ExcludePlugIn(kGainClass, u"Gain"));
    SetLastAudioError(S_OK);
    // The prompt is a local object, so it is uninstalled before the first ASSERT, which could
    // leave the test early and keep a dangling pointer installed.
    SetAudUserPrompt(nullptr);
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_NE(question.asked[0].find(u"0x80040154"), std::u16string::npos);
    EXPECT_TRUE(IsPlugInExcluded(kGainClass));
    // Stops the test on an empty list, where back() would be undefined.
    ASSERT_FALSE(document.notices.empty());
    EXPECT_EQ(document.notices.back(), (vexil_test::FakeProjectDocument::Notice{28, -1}));
}

}  // namespace
