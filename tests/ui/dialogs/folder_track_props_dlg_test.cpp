// A track folder's properties through the registered dialog, with real typing and clicks: the
// counts of its tracks by kind (a deleted member ignored), the hidden strips the track view
// reports, the event total, and the edited name and description handed back on OK.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "interfaces/midi_out_ports.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/project_doc_fixture.h"
#include "ui/dialogs/report/folder_track_props_dlg.h"

namespace {

// Output port 0 is open, port 1 exists but is closed, others have no device.
class FolderPortsFake final : public IMidiOutPorts {
public:
    // Ports above 1 answer S_FALSE and leave availability unwritten, as a port without a device.
    // Port 1 answers S_OK with 0, so the dialog has two ways to find that a track has no output,
    // and the second test uses both.
    HRESULT GetMidiOutDevice(CSeq*, std::int32_t port, std::int32_t* availability) override {
        if (port > 1) return S_FALSE;
        *availability = port == 0 ? 1 : 0;
        return S_OK;
    }
    HRESULT SendToPortNow(std::int32_t, std::int32_t, const CEvent&) override { return S_OK; }
    std::int32_t GetMidiOutPortCount(CSeq*) override { return 2; }
    HRESULT SendToTrackOutput(CTrack*, const CEvent&) override { return S_OK; }
};

// The track view's strips: the listed tracks are hidden by the user.
class StripStatesFake final : public ITrackViewStripStates {
public:
    explicit StripStatesFake(std::set<std::int32_t> hidden) : hidden_(std::move(hidden)) {}
    // Only kind 0 is answered. Flag 0x1 is what the dialog counts as hidden; a strip not in the
    // set gets 0x4, a non-zero flag that must not be counted.
    HRESULT FindStripFlags(std::int32_t kind, std::int32_t id, std::uint32_t* flags) override {
        if (kind != 0) return E_INVALIDARG;
        *flags = hidden_.count(id) ? 0x1u : 0x4u;
        return S_OK;
    }

private:
    std::set<std::int32_t> hidden_;
};

// Recognises the dialog by its hidden-count control among the visible windows of this thread. The
// callback returns FALSE to stop at the first match; with no match the result is null, and the
// steps that call this then return false without touching anything.
HWND FolderDialogOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CFolderTrackPropsDlg::kHiddenCount) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The buffer holds 255 characters and the terminator, so a longer text would come back cut.
std::u16string ItemText(HWND dialog, int id) {
    WCHAR text[256] = {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 256);
    return text;
}

class FolderTrackPropsTest : public shell_doc_test::ProjectDocTest {
protected:
    void SetUp() override {
        ProjectDocTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be checked here before the fixture goes on.
        if (HasFatalFailure()) return;
        SetMidiOutPorts(&ports_);
        doc_ = New();
        ASSERT_NE(doc_, nullptr);
        seq_ = doc_->GetSeq();
    }
    void TearDown() override {
        // The registered pointer refers to a member of this fixture, so it is withdrawn before
        // that member is destroyed.
        SetMidiOutPorts(nullptr);
        ProjectDocTest::TearDown();
    }
    // Port -1 makes an audio track. The notes lie at ticks 0, 100, 200 and so on, one event each,
    // so the events argument is what the track adds to the dialog's total. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    CTrack* Track(std::int32_t id, std::int32_t port, int events) {
        CTrack* track = CTrack::CreateTrack(seq_, id, port, 1);
        EXPECT_NE(track, nullptr);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        for (int i = 0; i < events; ++i) {
            CEvent e(CEvent::NOTE);
            e.SetKey(60);
            e.SetDuration(10);
            e.SetTick(i * 100);
            EXPECT_TRUE(stream->InsertEvent(i, e));
        }
        return track;
    }
    std::int32_t Folder(const std::vector<std::int32_t>& members) {
        std::int32_t id = -1;
        CFolderTrack* folder = nullptr;
        EXPECT_EQ(seq_->GetFolderColl()->CreateFolder(&id, &folder), S_OK);
        folder->SetName(u"Strings");
        folder->SetDescription(u"Section");
        for (std::int32_t member : members) folder->AddTrack(member);
        return id;
    }

    FolderPortsFake ports_;
    CQuorvaneMFCDoc* doc_ = nullptr;
    CSeq* seq_ = nullptr;
};

TEST_F(FolderTrackPropsTest, CountsTheTracksByKindAndHandsBackTheEditedTexts) {
    Track(31, 0, 3);   // MIDI on the open port
    Track(32, 0, 2);   // MIDI on the open port, hidden in the track view
    Track(33, -1, 0);  // audio
    Track(35, 1, 1);   // not a member
    const std::int32_t folderId = Folder({31, 32, 33, 34});  // 34 never existed
    CTrack* gone = Track(36, 0, 4);
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(seq_->GetFolderColl()->GetFolder(folderId, &folder), S_OK);
    // Track 36 joins while it still exists and is removed afterwards, which leaves the folder a
    // stale member. Member 34 covers the other case, an id that had no track at any time.
    folder->AddTrack(36);
    ASSERT_EQ(seq_->RemoveTrack(gone), S_OK);  // a member deleted from the project
    CTrack::DestroyTrack(gone);

    StripStatesFake view({32});
    CProgramFolderPropsDialog dialogs;
    std::u16string counts[5], shownName;
    // The step is handed over before RunFolderProps because that call blocks until the dialog
    // closes. It may write to the locals by reference since they outlive the call.
    vexil_test::whenModal({[&] {
        HWND h = FolderDialogOpen();
        if (!h) return false;
        counts[0] = ItemText(h, CFolderTrackPropsDlg::kMidiCount);
        counts[1] = ItemText(h, CFolderTrackPropsDlg::kOtherCount);
        counts[2] = ItemText(h, CFolderTrackPropsDlg::kNoOutputCount);
        counts[3] = ItemText(h, CFolderTrackPropsDlg::kHiddenCount);
        counts[4] = ItemText(h, CFolderTrackPropsDlg::kEventCount);
        shownName = ItemText(h, CFolderTrackPropsDlg::kName);
        for (const auto& [id, text] : {std::pair{CFolderTrackPropsDlg::kName, QString("Violins")},
                                       std::pair{CFolderTrackPropsDlg::kDescription, QString("First desk")}}) {
            const HWND item = GetDlgItem(h, id);
            SetFocus(item);
            // Selecting the whole text first makes the typed keys replace the old value instead of
            // adding to it.
            SendMessageW(item, EM_SETSEL, 0, -1);
            QTest::keyClicks(platform::ui::qt::widgetOf(item), text);
        }
        QTest::mouseClick(platform::ui::qt::widgetOf(GetDlgItem(h, IDOK)), Qt::LeftButton, {}, QPoint(5, 5));
        return true;
    }});
    CString name, description;
    EXPECT_TRUE(dialogs.RunFolderProps(doc_, seq_, folderId, &view, nullptr, &name, &description));
    EXPECT_EQ(shownName, u"Strings");
    EXPECT_EQ(counts[0], u"MIDI tracks: 2");
    EXPECT_EQ(counts[1], u"Audio tracks: 1");
    EXPECT_EQ(counts[2], u"MIDI tracks without an output: 0");
    EXPECT_EQ(counts[3], u"Hidden tracks: 1");
    // Tracks 31 and 32 give 3 + 2 = 5. The 4 events of deleted track 36 and the 1 of non-member 35
    // stay out.
    EXPECT_EQ(counts[4], u"5");
    EXPECT_EQ(name.str(), u"Violins");
    EXPECT_EQ(description.str(), u"First desk");
}

TEST_F(FolderTrackPropsTest, AClosedPortCountsAsNoOutputAndANonFolderLeavesTheDialogEmpty) {
    Track(41, 1, 0);
    Track(42, 7, 0);
    const std::int32_t folderId = Folder({41, 42});
    CFolderTrackPropsDlg counted(doc_, seq_, folderId, nullptr, nullptr);
    // No folder has this id, so the dialog still opens and closes but stays uninitialised with an
    // empty name.
    CFolderTrackPropsDlg empty(doc_, seq_, folderId + 1000, nullptr, nullptr);
    for (CFolderTrackPropsDlg* dialog : {&counted, &empty}) {
        vexil_test::whenModal({[] {
            HWND h = FolderDialogOpen();
            if (!h) return false;
            // The command is posted, so the dialog handles it from its own loop after this step
            // has returned.
            PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
            return true;
        }});
        EXPECT_EQ(dialog->DoModal(), IDCANCEL);
    }
    EXPECT_TRUE(counted.m_initialised);
    // Track 41 is on the closed port 1 and track 42 on port 7, which has no device. Both count
    // here and neither is in the MIDI count.
    EXPECT_EQ(counted.m_noOutput, 2);
    EXPECT_EQ(counted.m_midi, 0);
    EXPECT_FALSE(empty.m_initialised);
    EXPECT_TRUE(empty.m_name.IsEmpty());
}

}  // namespace
