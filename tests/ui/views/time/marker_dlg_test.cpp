// The marker dialog answered with real input: the lock box showing the time as SMPTE and back
// unchanged, a locked marker stored in frames and following a tempo change, name and pitch
// written back on OK and nothing on Cancel; and the now time moved to a marker.
#include <QTest>

#include <cstdint>
#include <string>

#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "ui/views/time/marker_dlg.h"

namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

// The dialog tests build a CMarker in memory, queue the user's answers with whenModal and then
// call EditMarkerDialog. The queue has to be filled first, because the modal call does not return
// until an answer closes the dialog. Results are read from the dialog's return value, from the
// same marker and from the marker map, which turns musical, frame and sample times into one scale.
// That scale is ticks times 65536, so tick 1920 is expected as 1920 * kMarkerTestTick. The last
// test needs no dialog and sets the now time directly.
constexpr std::int64_t kMarkerTestTick = 65536;

// The zeroed buffer gives an empty string if the control yields nothing. The terminator takes one
// of the 64 places, so a text over 63 characters comes back cut.
std::u16string MarkerDlgText(HWND dialog, int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return text;
}

class MarkerDlgTest : public vexil_test::UiJournalFixture {
protected:
    // The base fixture has to run first, since both the tempo map and the time host are reached
    // through seq.
    void SetUp() override {
        UiJournalFixture::SetUp();
        SetTempo(12000);
        host.host = seq;
    }
    // The tempo is in hundredths of a beat per minute: 12000 is 120 bpm, so at 960 ticks a beat
    // one second is 2 * 960 = 1920 ticks.
    void SetTempo(std::int32_t tempo) {
        CTempoEntry entry;
        entry.tempo = tempo;
        ASSERT_NE(seq->GetTempoMap()->Reset(nullptr, entry), 0);
    }
    // Takes whole ticks, not the 65536 scale, and stores the raw value of the CXTime made from
    // them. Kind and pitch keep their defaults, which the tests rely on as musical and -1.
    CMarker MusicalAt(std::int32_t tick) {
        CMarker marker;
        marker.time = static_cast<std::int64_t>(CXTime(seq->GetTimeServer(), tick).GetRawValue());
        marker.name = CString(u"Verse");
        return marker;
    }
    // Goes through the marker map so that the answer depends on the marker's kind and on the tempo
    // at the time of the call, not just on the stored number.
    std::int64_t TicksOf(const CMarker& marker) { return seq->GetMarkerMap()->GetMarkerTicks(marker); }

    vexil_test::FakeTimeHostProvider host;
};

// Toggling the lock twice must be lossless: the text read before the first click has to equal the
// one after the second, and OK must then store an unlocked marker at the old tick.
TEST_F(MarkerDlgTest, LockBoxShowsTheTimeAsSmpteAndBackUnchanged) {
    CMarker marker = MusicalAt(1920);  // one second at 120 bpm
    std::u16string mbt, smpte, again;
    HWND d = nullptr;
    vexil_test::whenModal({[&] {
                               d = FindEditDialog(CMarkerDlg::kLocked);
                               if (!d)
                                   return false;
                               mbt = MarkerDlgText(d, CMarkerDlg::kTime);
                               ClickEditDialogButton(d, CMarkerDlg::kLocked);
                               return true;
                           },
                           [&] {
                               smpte = MarkerDlgText(d, CMarkerDlg::kTime);
                               ClickEditDialogButton(d, CMarkerDlg::kLocked);
                               return true;
                           },
                           [&] {
                               again = MarkerDlgText(d, CMarkerDlg::kTime);
                               ClickEditDialogButton(d, IDOK);
                               return true;
                           }});
    EXPECT_TRUE(EditMarkerDialog(seq->GetMarkerMap(), &marker, &host));
    // Tick 1920 is two beats of 960 into the first measure, hence beat 3 with no ticks left over.
    EXPECT_EQ(mbt, u"1:03:000");
    // The comparison stops after the seconds, so the frame digits are left open.
    EXPECT_EQ(smpte.substr(0, 8), u"00:00:01");
    EXPECT_EQ(again, mbt);
    EXPECT_EQ(marker.kind, CMarker::kMusical);
    EXPECT_EQ(TicksOf(marker), 1920 * kMarkerTestTick);
    EXPECT_EQ(marker.name, CString(u"Verse"));
}

TEST_F(MarkerDlgTest, LockedMarkerIsStoredInFramesAndFollowsTheTempo) {
    CMarker marker = MusicalAt(1920);
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CMarkerDlg::kLocked);
        if (!d)
            return false;
        ClickEditDialogButton(d, CMarkerDlg::kLocked);
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(EditMarkerDialog(seq->GetMarkerMap(), &marker, &host));
    EXPECT_EQ(marker.kind, CMarker::kSmpteLocked);
    // The stored time is now a frame count, and one second holds as many frames as the frame rate;
    // the tolerance of 1 allows for rounding to a whole frame.
    EXPECT_NEAR(static_cast<double>(marker.time), seq->GetTempoMap()->GetFrameRate(), 1.0);
    EXPECT_EQ(TicksOf(marker), 1920 * kMarkerTestTick);
    // Half the tempo: one second is now 960 ticks.
    SetTempo(6000);
    // The marker is not edited again: its frame count stays, and the map converts it with the new
    // tempo, so the tick halves.
    EXPECT_EQ(TicksOf(marker), 960 * kMarkerTestTick);
}

// The box has two states but a marker has more kinds. A sample-locked marker shows as checked, and
// OK with the box untouched must not turn it into an SMPTE-locked one.
TEST_F(MarkerDlgTest, SampleLockedMarkerKeepsItsLockWhileTheBoxStaysChecked) {
    CMarker marker;
    marker.kind = CMarker::kAbsolute;
    marker.time = 44100;
    // Taken before the dialog runs, as the expected tick of sample 44100 depends on the tempo map.
    const std::int64_t ticks = TicksOf(marker);
    bool shownLocked = false;
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CMarkerDlg::kLocked);
        if (!d)
            return false;
        shownLocked = IsDlgButtonChecked(d, CMarkerDlg::kLocked) == BST_CHECKED;
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(EditMarkerDialog(seq->GetMarkerMap(), &marker, &host));
    EXPECT_TRUE(shownLocked);
    EXPECT_EQ(marker.kind, CMarker::kAbsolute);
    EXPECT_EQ(TicksOf(marker), ticks);
}

// The same name and pitch input is given twice and just the closing button differs, so any
// difference in the marker comes from Cancel or OK.
TEST_F(MarkerDlgTest, NameAndPitchOnOkAndNothingOnCancel) {
    CMarker marker = MusicalAt(960);
    HWND d = nullptr;
    vexil_test::whenModal({[&] {
                               d = FindEditDialog(CMarkerDlg::kLocked);
                               if (!d)
                                   return false;
                               TypeIntoEditDialog(d, CMarkerDlg::kName, "Chorus");
                               const HWND pitch = GetDlgItem(d, CMarkerDlg::kPitch);
                               SetFocus(pitch);
                               vexil_test::typeKey(pitch, Qt::Key_Down);
                               vexil_test::typeKey(pitch, Qt::Key_Down);
                               return true;
                           },
                           [&] {
                               ClickEditDialogButton(d, IDCANCEL);
                               return true;
                           }});
    EXPECT_FALSE(EditMarkerDialog(seq->GetMarkerMap(), &marker, &host));
    EXPECT_EQ(marker.name, CString(u"Verse"));
    EXPECT_EQ(marker.pitch, -1);
    // The second run starts from the untouched marker. Had Cancel let the pitch through, two more
    // Down keys would not end at 1.
    vexil_test::whenModal({[&] {
                               d = FindEditDialog(CMarkerDlg::kLocked);
                               if (!d)
                                   return false;
                               TypeIntoEditDialog(d, CMarkerDlg::kName, "Chorus");
                               const HWND pitch = GetDlgItem(d, CMarkerDlg::kPitch);
                               SetFocus(pitch);
                               vexil_test::typeKey(pitch, Qt::Key_Down);
                               vexil_test::typeKey(pitch, Qt::Key_Down);
                               return true;
                           },
                           [&] {
                               ClickEditDialogButton(d, IDOK);
                               return true;
                           }});
    EXPECT_TRUE(EditMarkerDialog(seq->GetMarkerMap(), &marker, &host));
    EXPECT_EQ(marker.name, CString(u"Chorus"));
    EXPECT_EQ(marker.pitch, 1);  // two entries down from no pitch: A#
    EXPECT_EQ(TicksOf(marker), 960 * kMarkerTestTick);
}

TEST_F(MarkerDlgTest, NowTimeMovesToTheMarker) {
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    EXPECT_EQ(SetNowFromMarker(seq, 1500 * kMarkerTestTick), S_OK);
    EXPECT_EQ(seq->GetNowTicks(), 1500 * kMarkerTestTick);
    // A null project is refused with an error code instead of being used.
    EXPECT_EQ(SetNowFromMarker(nullptr, 0), E_INVALIDARG);
}

}  // namespace
