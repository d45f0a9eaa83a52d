// The MIDI-effect and audio-effect items of the document: a MIDI effect installed in the registry
// is offered only while the selection holds MIDI events and the transport does not record.
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "audio/plugins/managers/plugin_managers.h"
#include "model/streams/stream.h"
#include "platform/media/filter_mapper.h"
#include "platform/media/media_sample.h"
#include "tests/support/fake_audio_event.h"
#include "interfaces/plugin_list_host.h"
#include "midi/host/plugin_lists.h"
#include "platform/com/guid.h"
#include "platform/system/registry.h"
#include "platform/ui/cmd_target.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/plugin_effect_rows.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::DocWindowTest;

const CLSID kEffectRowsEcho = platform::com::guidOf("6C0FFEE1-2222-4333-8444-000000000001");

// The commands' side of the lists: the manager's own tests pass, the selection tests are the rows'.
class EffectRowsListHost final : public IPlugInListHost {
public:
    bool IsRecording() override { return shell::IsTransportRecording() != 0; }
    bool HasSelectedEvents(CBaseDocument*) override { return true; }
    bool HasSelectedTracksOrEvents(CBaseDocument*) override { return true; }
    CCommand* CreateAudioFilterCommand(IUnknown*, const CLSID&, std::uint32_t) override { return nullptr; }
    CCommand* CreateMidiFilterCommand(IUnknown*, const CLSID&, std::uint32_t) override { return nullptr; }
    void RunCommand(CBaseDocument*, CCommand*) override {}
    void DeleteCommand(CCommand*) override {}
    bool FormatLastAudioError(std::u16string*) override { return false; }
    void NotifyAllDocuments(std::uint32_t, std::intptr_t) override {}
};

class PlugInEffectRowsWindowTest : public DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // One MIDI effect, "Echo", listed by the MIDI filters key and named by its class key.
        const std::u16string id = platform::com::formatGuidW(kEffectRowsEcho);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kMidiFilterKeyPath) + u"\\" + id).c_str(), 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string name = u"Echo";
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
        SetPlugInListHost(&host_);
        ASSERT_TRUE(CMidiPlugInManager::GetInstance().EnumeratePlugIns());
        ASSERT_EQ(CMidiPlugInManager::GetInstance().GetCount(), 1u);
    }
    void TearDown() override {
        CMidiPlugInManager::Unload();
        SetPlugInListHost(nullptr);
        DocWindowTest::TearDown();
    }
    int Enabled(UINT id) { return AskItem(id).enabled; }

    EffectRowsListHost host_;
};

TEST_F(PlugInEffectRowsWindowTest, AMidiEffectNeedsSelectedMidiEventsAndNoRecording) {
    const UINT echo = commands::kFirstMidiEffectCommand;
    AddTrack(102);
    // A whole track without events: no MIDI events selected.
    Selection()->SelectTrack(102, TRUE, 0, 0xFFFFFFFF);
    EXPECT_EQ(Enabled(echo), 0);
    // The next id has no plug-in.
    EXPECT_EQ(Enabled(echo + 1), 0);

    CTrack* track = Track(102);
    ASSERT_NE(track, nullptr);
    ASSERT_GT(track->GetStreamCount(), 0);
    PutSelectedNotes(track->GetStreamAt(0), {0, 480});
    EXPECT_EQ(Enabled(echo), 1);
    // No audio effect is installed: the audio items stay off whatever is selected.
    EXPECT_EQ(Enabled(commands::kFirstAudioEffectCommand), 0);

    shell::SetTransportRecording(TRUE);
    EXPECT_EQ(Enabled(echo), 0);
    shell::SetTransportRecording(FALSE);

    // Only audio selected: the MIDI effect is off.
    AddTrack(103);
    CStream* audio = CStream::CreateStream(Track(103), 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    CEvent wave{vexil_test::FakeAudioEvent(44100)};
    wave.SetTime(CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{0}));
    ASSERT_EQ(audio->InsertEvent(0, wave), 1);
    Selection()->SelectNone();
    ASSERT_EQ(Selection()->SelectStream(audio), 1);
    ASSERT_TRUE(Selection()->HasSelectedAudioEvents());
    EXPECT_EQ(Enabled(echo), 0);
}


// An audio effect (a filter with an audio input and output in the filter mapper): on with audio
// events selected, off with only MIDI events selected, while the manager's own test passes.
TEST_F(PlugInEffectRowsWindowTest, AnAudioEffectNeedsSelectedAudioEvents) {
    const CLSID flanger = platform::com::guidOf("6C0FFEE1-2222-4333-8444-000000000002");
    ASSERT_EQ(platform::media::RegisterFilter(flanger, u"Flanger", 0x200000,
                                              {{false, MEDIATYPE_Audio, GUID_NULL}, {true, MEDIATYPE_Audio, GUID_NULL}}),
              S_OK);
    ASSERT_TRUE(CAudioPlugInManager::GetInstance().EnumeratePlugIns());
    ASSERT_EQ(CAudioPlugInManager::GetInstance().GetCount(), 1u);
    const UINT effect = commands::kFirstAudioEffectCommand;
    AddTrack(102);
    PutSelectedNotes(Track(102)->GetStreamAt(0), {0, 480});
    EXPECT_EQ(Enabled(effect), 0) << "only MIDI events selected";
    EXPECT_EQ(Enabled(commands::kFirstMidiEffectCommand), 1);

    AddTrack(103);
    CStream* audio = CStream::CreateStream(Track(103), 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    CEvent wave{vexil_test::FakeAudioEvent(44100)};
    wave.SetTime(CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{0}));
    ASSERT_EQ(audio->InsertEvent(0, wave), 1);
    ASSERT_EQ(Selection()->SelectStream(audio), 1);
    EXPECT_EQ(Enabled(effect), 1) << "audio events selected as well";
    shell::SetTransportRecording(TRUE);
    EXPECT_EQ(Enabled(effect), 0) << "not while recording";
    shell::SetTransportRecording(FALSE);
    CAudioPlugInManager::Unload();
    EXPECT_EQ(platform::media::UnregisterFilter(flanger), S_OK);
}

// Edit > Process shows the MIDI effects as a submenu of their own (after the Audio submenu), its
// items on only while MIDI events are selected.
TEST_F(PlugInEffectRowsWindowTest, TheProcessMenuOffersTheMidiEffectsWhileMidiEventsAreSelected) {
    // Process: eight commands, Audio, MIDI Effects, a separator and the audio effects' placeholder.
    constexpr int kProcessWithMidiEffects = 12;
    constexpr int kMidiEffectsItem = 9;
    AddTrack(102);
    Selection()->SelectTrack(102, TRUE, 0, 0xFFFFFFFF);
    auto echoShownEnabled = [this] {
        int enabled = -1;
        QString text;
        ClickEditMenu({
            [] {
                QMenu* edit = PopupWithItems(kEditItems);
                if (!edit)
                    return false;
                QTest::keyClick(edit, Qt::Key_O);
                return true;
            },
            [] {
                QMenu* process = PopupWithItems(kProcessWithMidiEffects);
                if (!process || !process->actions()[kMidiEffectsItem]->menu())
                    return false;
                QTest::mouseClick(process, Qt::LeftButton, {},
                                  process->actionGeometry(process->actions()[kMidiEffectsItem]).center());
                return true;
            },
            [&enabled, &text] {
                QMenu* effects = PopupWithItems(1);
                if (!effects)
                    return false;
                enabled = effects->actions()[0]->isEnabled() ? 1 : 0;
                text = effects->actions()[0]->menu() ? QString() : effects->actions()[0]->text();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                        m->close();
                return true;
            },
        });
        return enabled;
    };
    EXPECT_EQ(echoShownEnabled(), 0);
    CTrack* track = Track(102);
    ASSERT_NE(track, nullptr);
    ASSERT_GT(track->GetStreamCount(), 0);
    PutSelectedNotes(track->GetStreamAt(0), {0, 480});
    EXPECT_EQ(echoShownEnabled(), 1);
    // The item is this plug-in's: its command is the list's first.
    EXPECT_EQ(ItemState(commands::kFirstMidiEffectCommand).text, u"Echo...");
}

}  // namespace
