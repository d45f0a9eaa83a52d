// The input sources dialog over a real project: the audio input goes to every selected audio
// track, the MIDI input to every selected MIDI track at once, OK applies the inputs and tells
// the views, Cancel puts every filter back.
#include <QApplication>
#include <QMenu>

#include "model/seq/strip.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/fake_audio_inputs.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/views/track/track_sources_dlg.h"

namespace strip_test {
namespace {

// Drives the real sources dialog as a user would and checks what it leaves behind.
// RunTrackSourcesDialog returns only once the dialog has closed, so each test first queues steps
// with whenModal; a step returns false while the window it needs is not up. The steps copy what
// they see into locals, and the expectations run after the dialog is gone. The fixture adds a
// recording view to the document, so the tests can also compare the hints sent, in their order.
class SourcesHintView final : public CView {
public:
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject* data) override {
        // The data argument carries a number such as -1 here, not an object, so it is stored as an
        // integer and never dereferenced.
        hints.emplace_back(static_cast<int>(hint), reinterpret_cast<std::intptr_t>(data));
    }
    std::vector<std::pair<int, std::intptr_t>> hints;
};

class SourcesTest : public StripViewTest {
protected:
    void SetUp() override {
        // The base fixture goes first: the document and the parent window used below come from it.
        StripViewTest::SetUp();
        ASSERT_TRUE(hints->Create(nullptr, u"hints", WS_CHILD, RECT{0, 0, 10, 10}, &top, 778));
        doc->AddView(hints);
        // Tracks are stored by their index, and the tests use the same number for a track's row in
        // the dialog's list.
        for (int i = 0; i < 4; ++i) {
            CTrack* track = nullptr;
            ASSERT_EQ(doc->GetSeq()->GetTrack(i, &track), S_OK);
            tracks.push_back(track);
        }
    }
    void TearDown() override {
        // The view leaves the document before its window goes, since destroying the window deletes
        // the view and the document would keep a dangling pointer.
        doc->RemoveView(hints);
        hints->DestroyWindow();
        StripViewTest::TearDown();
    }
    // Selects list items as the user's clicks would (the list tells the dialog).
    static void SelectItems(HWND dialog, std::initializer_list<int> rows) {
        HWND list = ::GetDlgItem(dialog, CTrackSourcesPropPage::kTracks);
        for (int row : rows) {
            LVITEMW item{};
            item.state = LVIS_SELECTED;
            // Only the bits in the mask change, and other rows are not touched, so calls add up:
            // {1} followed by {0} leaves both rows selected.
            item.stateMask = LVIS_SELECTED;
            ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
    }
    // Null unless the active window has the MIDI button, so an open menu or another window is not
    // taken for the dialog.
    static HWND FindDialog() {
        HWND d = ::GetActiveWindow();
        return d && ::GetDlgItem(d, CTrackSourcesPropPage::kMidiButton) ? d : nullptr;
    }

    vexil_test::FakeAudioInputs inputs;
    SourcesHintView* hints = new SourcesHintView;  // deletes itself with its window
    std::vector<CTrack*> tracks;
};

TEST_F(SourcesTest, AudioTracksTakeTheChosenInputAtOk) {
    // Both tracks get port -1 but different inputs, 0 and 2, so selecting them together is a mixed
    // selection.
    tracks[0]->GetStrip().port = -1;
    tracks[0]->GetStrip().input = 0;
    tracks[1]->GetStrip().port = -1;
    tracks[1]->GetStrip().input = 2;
    // CB_GETCURSEL gives -1 for no selection, so -5 can only mean that the step never ran.
    LRESULT comboBefore = -5, comboAfter = -5;
    CString secondColumn;
    vexil_test::whenModal({[&] {
        HWND d = FindDialog();
        if (!d)
            return false;
        HWND combo = ::GetDlgItem(d, CTrackSourcesPropPage::kAudioInputs);
        // The second track alone shows its input; with the first one too the combo stays.
        SelectItems(d, {1});
        // Row 0 is "None", so input n sits in row n + 1: the second track's input 2 reads as 3.
        comboBefore = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
        SelectItems(d, {0});
        comboAfter = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
        // Home is "None", one down the first input.
        ::SetFocus(combo);
        // Lets the focus change settle before the keys go to whichever widget has the focus.
        stripPump();
        // Starting from Home makes the result independent of the current row: 3 goes to 0, then
        // Down to 1, which is input 0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        stripPump();
        WCHAR text[64] = {};
        LVITEMW item{};
        item.iSubItem = 1;
        item.pszText = text;
        item.cchTextMax = 64;
        ::SendMessageW(::GetDlgItem(d, CTrackSourcesPropPage::kTracks), LVM_GETITEMTEXTW, 1,
                       reinterpret_cast<LPARAM>(&item));
        // Read before Return, so it shows that the list follows the choice while the dialog is
        // still open.
        secondColumn = text;
        vexil_test::typeKey(d, Qt::Key_Return);
        return true;
    }});
    RunTrackSourcesDialog(doc.get(), &top);
    // Two audio tracks with different inputs leave the combo box as it was.
    EXPECT_EQ(comboBefore, 3);
    EXPECT_EQ(comboAfter, 3);
    EXPECT_EQ(secondColumn, CString(u"In 1"));
    EXPECT_EQ(tracks[0]->GetStrip().input, 0);
    // This track shows the change, from 2 to 0; the first one already had input 0.
    EXPECT_EQ(tracks[1]->GetStrip().input, 0);
    // The whole list is compared, so an extra hint while selecting or choosing, or a swapped
    // order, fails as well.
    EXPECT_EQ(hints->hints, (std::vector<std::pair<int, std::intptr_t>>{{6, -1}, {9, -1}}));
}

TEST_F(SourcesTest, CancelPutsEveryFilterBack) {
    vexil_test::FakeMidiInPorts midiIn;
    midiIn.ports = {{3, 0}, {7, 0}};
    midiIn.devices = {{3, u"Keys", 1}, {7, u"Pads", 1}};
    // Each track listens to a port the other lacks, with a different bit set, so the two filters
    // differ and each has a port that must return to 0.
    tracks[2]->GetStrip().inputFilter.SetChannelMask(3, 0x0001);
    tracks[3]->GetStrip().inputFilter.SetChannelMask(7, 0x0004);
    std::uint32_t duringA = 0, duringB = 0;
    CString buttonText;
    vexil_test::whenModal({[&] {
                               HWND d = FindDialog();
                               if (!d)
                                   return false;
                               SelectItems(d, {2, 3});
                               WCHAR text[64] = {};
                               ::GetDlgItemTextW(d, CTrackSourcesPropPage::kMidiButton, text, 64);
                               buttonText = text;
                               QTest::mouseClick(platform::ui::qt::widgetOf(::GetDlgItem(
                                                     d, CTrackSourcesPropPage::kMidiButton)),
                                                 Qt::LeftButton);
                               return true;
                           },
                           [&] {
                               QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
                               if (!menu)
                                   return false;
                               for (QAction* a : menu->actions())
                                   if (a->text() == QStringLiteral("All Inputs")) {
                                       // The submenu is never opened on screen, so its signal is
                                       // sent by hand; anything that fills it on showing has then
                                       // run before its actions are read.
                                       emit a->menu()->aboutToShow();
                                       for (QAction* b : a->menu()->actions())
                                           if (b->text() == QStringLiteral("Omni")) {
                                               a->menu()->setActiveAction(b);
                                               b->trigger();
                                           }
                                   }
                               return true;
                           },
                           [&] {
                               HWND d = FindDialog();
                               // Waits until the menu has gone, so the masks are read after the
                               // choice and Escape reaches the dialog.
                               if (!d || vexil_test::visibleTopLevel<QMenu>())
                                   return false;
                               // Reads the port each track did not have before: 0 at the start,
                               // 0xFFFF (all sixteen bits) once "Omni" is applied.
                               duringA = tracks[2]->GetStrip().inputFilter.GetChannelMask(7);
                               duringB = tracks[3]->GetStrip().inputFilter.GetChannelMask(3);
                               vexil_test::typeKey(d, Qt::Key_Escape);
                               return true;
                           }});
    RunTrackSourcesDialog(doc.get(), &top);
    EXPECT_EQ(buttonText, CString(u"(various)"));
    // The choice reached both tracks while the dialog was open...
    EXPECT_EQ(duringA, 0xFFFFu);
    EXPECT_EQ(duringB, 0xFFFFu);
    // ...and Cancel put both filters back.
    EXPECT_EQ(tracks[2]->GetStrip().inputFilter.GetChannelMask(3), 0x0001u);
    // Putting back only the track's own port 3 would not be enough; the mask the choice gave port
    // 7 has to go too.
    EXPECT_EQ(tracks[2]->GetStrip().inputFilter.GetChannelMask(7), 0u);
    EXPECT_EQ(tracks[3]->GetStrip().inputFilter.GetChannelMask(7), 0x0004u);
    EXPECT_EQ(tracks[3]->GetStrip().inputFilter.GetChannelMask(3), 0u);
    // The filters changed and changed back, yet the views were told nothing.
    EXPECT_TRUE(hints->hints.empty());
}

}  // namespace
}  // namespace strip_test
