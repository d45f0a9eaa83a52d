// The console inspector in the track view: which strip it shows and how it follows the project,
// its picker, keys and meter menu, its frame's module buttons and band, and its saved block.
#include "tests/ui/views/console/console_window_fixture.h"

#include <QMenu>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "tests/support/cmd_ui_probe.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_inspector_frame.h"
#include "ui/views/console/mixer_inspector_view.h"
#include "ui/views/console/mixer_midi_track_strip.h"
#include "ui/views/console/mixer_output_strip.h"
#include "ui/views/track/tv_window_state.h"

namespace console_window_test {
namespace {

// Returns the bytes SaveState writes, outer length included. A flag of 0 stores the real lock and
// shown object; 1 stores unlocked and -1 in their places. The checks are EXPECT because ASSERT
// can't be used in a function that returns a value.
std::vector<std::uint8_t> SavedBlock(CMixerInspectorView* view, int flag) {
    platform::com::ComPtr<IStream> stream;
    EXPECT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    {
        // The inner scope destroys the CFile before the stream's bytes are read back.
        CFile file(stream.Get());
        EXPECT_EQ(view->SaveState(&file, flag), 1);
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &bytes), S_OK);
    return bytes;
}

// Feeds the bytes to LoadInspectorState from a new stream, so no load depends on how far an
// earlier one read. The result is 1 for a block taken or skipped and 0 for one refused. Mode 0
// restores everything, 2 leaves the shown object alone and 1 skips the block.
int LoadBlock(CMixerInspectorView* view, const std::vector<std::uint8_t>& bytes, int mode) {
    platform::com::ComPtr<IStream> stream;
    EXPECT_EQ(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf()), S_OK);
    CFile file(stream.Get());
    return view->LoadInspectorState(&file, mode);
}

// Reads four bytes, lowest first: 84, 0, 0, 0 gives 84 and four 0xFF bytes give -1. at() throws
// past the end, so a block that is too short fails the test.
std::int32_t WordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The word is gathered unsigned so that the top byte can be shifted into bit 31, and is made
    // signed only at the end.
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(b.at(at + i)) << (8 * i);
    return static_cast<std::int32_t>(u);
}

// The inverse of WordAt. The vector isn't grown, so the caller must already have four bytes from
// `at` on.
void PutWordAt(std::vector<std::uint8_t>* b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// Compares whole records byte by byte, so the group word f[5] and the last word count as well as
// the five settings.
bool SameOpts(const METEROPTS& a, const METEROPTS& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Chooses the item of the open popup menu (or one of its submenus) whose text is `text`.
vexil_test::ModalStep ChooseItem(QString text) {
    // The text is captured by value because the step runs later, while the menu is open. It
    // returns true only after it has clicked an item.
    return [text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A submenu needs no recursion: once open it is a visible top-level widget itself and
            // is met by this same loop.
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            // Ampersands are dropped on both sides, so "Lock Inspector" also matches an item
            // written with a mnemonic, such as "&Lock Inspector".
            for (QAction* a : menu->actions())
                if (QString(a->text()).remove(u'&') == QString(text).remove(u'&')) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return true;
                }
        }
        return false;
    };
}

}  // namespace

// The lookups build on each other, from track frame to inspector frame to view, and each starts
// again from the document at every call. A missing link gives null all the way down, so a test
// asserts the result once before using it.
class InspectorTest : public ConsoleWindowTest {
protected:
    CTrackViewFrame* TrackFrame() {
        // Views in other kinds of frame fail the cast and are passed over; the first track view
        // frame wins.
        for (CView* v : doc_->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                return f;
        return nullptr;
    }
    CMixerViewInspectorFrame* InspectorFrame() {
        CTrackViewFrame* f = TrackFrame();
        return f ? dynamic_cast<CMixerViewInspectorFrame*>(f->GetInspectorFrame()) : nullptr;
    }
    CMixerInspectorView* Inspector() {
        CMixerViewInspectorFrame* f = InspectorFrame();
        return f ? f->GetInspector() : nullptr;
    }
    // Reads the id from the strip that was really built, while GetShownId is the view's own
    // record. Tests compare both to catch a view that notes an object but doesn't rebuild its
    // strip. -1 means no view or no strip.
    std::int32_t ShownStripId() {
        CMixerInspectorView* v = Inspector();
        return v && !v->GetStrips().empty() ? static_cast<std::int32_t>(v->GetStrips().front()->GetStripId()) : -1;
    }
    // The strip asks for the picker as its name field does, and the user picks an item.
    void Pick(const QString& item) {
        // The step must be armed before the message goes out: SendMessage returns only when its
        // handler does, and the handler waits in the popup menu until an item is chosen.
        vexil_test::whenModal({ChooseItem(item)});
        ::SendMessageW(Inspector()->m_hWnd, CMixerBaseStrip::InspectorPickerMessage(), 0, MAKELPARAM(40, 40));
        Pump();
    }
    // The id travels in the object pointer argument as a plain number, with -1 for no particular
    // object. The null sender means no view is left out of the update.
    void Hint(LPARAM hint, std::intptr_t object) {
        doc_->UpdateAllViews(nullptr, hint, reinterpret_cast<CObject*>(object));
        Pump();
    }
    // Positions count from 0 among the output buses, so OutputId(2) is the third one. A position
    // with no bus gives -1.
    std::int32_t OutputId(std::uint32_t position) {
        IAudioBus* bus = nullptr;
        graph_->GetBusByIndex(position, IAudioBus::kOutputBus, &bus);
        return bus ? bus->GetId() : -1;
    }
};

TEST_F(InspectorTest, TrackViewShowsTheInspectorInABandAtItsLeftEdgeFollowingTheCurrentTrack) {
    const auto ids = NewProject(2, 1);
    // ids[1] is an audio track and ids[2] the MIDI track; the strip class checks below rely on
    // that order.
    ASSERT_EQ(ids.size(), 3u);
    CMixerViewInspectorFrame* frame = InspectorFrame();
    ASSERT_NE(frame, nullptr) << "the track view makes the inspector frame by class name";
    ASSERT_TRUE(frame->IsShown());
    EXPECT_TRUE(::IsWindowVisible(frame->m_hWnd));
    EXPECT_EQ(frame->GetEmbeddingWindow(), TrackFrame()->m_hWnd);
    CMixerInspectorView* view = Inspector();
    ASSERT_NE(view, nullptr);

    // The band: the frame at the left edge, the splitters right of it.
    TrackFrame()->RecalcLayout();
    RECT band{}, rest{};
    ::GetWindowRect(frame->m_hWnd, &band);
    ::GetWindowRect(TrackFrame()->GetOuterSplitter().m_hWnd, &rest);
    // GetWindowRect answers in screen coordinates, so the frame's client origin is converted to
    // the screen before the edges are compared.
    POINT origin{0, 0};
    ::ClientToScreen(TrackFrame()->m_hWnd, &origin);
    EXPECT_EQ(band.left, origin.x);
    EXPECT_EQ(band.right - band.left, frame->GetBandWidth());
    // Equality means that the splitter starts exactly where the band ends, with neither a gap nor
    // an overlap.
    EXPECT_EQ(rest.left, band.right);
    EXPECT_GE(frame->GetBandWidth(), view->GetStripPixelWidth());

    // Hint 23: the current track's strip, made for the inspector.
    doc_->SetCurrentTrack(ids[1], TRUE);
    Pump();
    EXPECT_EQ(view->GetShownId(), ids[1]);
    ASSERT_EQ(view->GetStrips().size(), 1u);
    CMixerBaseStrip* strip = view->GetStrips().front();
    EXPECT_EQ(static_cast<std::int32_t>(strip->GetStripId()), ids[1]);
    EXPECT_NE(dynamic_cast<CMixerAudioTrackStrip*>(strip), nullptr);
    EXPECT_TRUE(strip->IsInInspector());
    // The same track again keeps the strip; the outputs id always makes a new one.
    Hint(CMixerBaseView::kHintActiveStrip, ids[1]);
    // The pointers are compared, not the ids, because a rebuilt strip for the same track would
    // have the same id.
    EXPECT_EQ(view->GetStrips().front(), strip);
    // The outputs share one id, so it can't tell which output is meant; the view keeps a separate
    // output index for that.
    const std::int32_t outputs = view->GetOutputsId();
    ASSERT_GE(outputs, 0);
    Hint(CMixerBaseView::kHintActiveStrip, outputs);
    ASSERT_EQ(view->GetStrips().size(), 1u);
    CMixerBaseStrip* out = view->GetStrips().front();
    EXPECT_NE(dynamic_cast<CMixerOutputStrip*>(out), nullptr);
    EXPECT_EQ(view->RebuildStrips(), S_OK) << "an output strip is always made again";

    // A MIDI track's strip registers the inspector's controller list in its own manager.
    doc_->SetCurrentTrack(ids[2], TRUE);
    Pump();
    ASSERT_NE(dynamic_cast<CMixerMidiTrackStrip*>(view->GetStrips().front()), nullptr);
    std::vector<MIXMIDICTRL> controls;
    ASSERT_EQ(frame->GetManager().GetMidiControls(ids[2], &controls), S_OK);
    // Comparing vectors checks the order and the number of controllers too, so one extra or moved
    // entry fails.
    const std::vector<MIXMIDICTRL> expected{{176, 91, 0}, {176, 93, 0}, {176, 11, 0}, {176, 74, 0}};
    EXPECT_EQ(controls, expected);

    // Hidden, it keeps its strip and does not follow; shown again it rebuilds.
    TrackFrame()->ShowInspector(FALSE);
    Pump();
    EXPECT_FALSE(frame->IsShown());
    // The layout is run again before measuring, because `rest` still holds the splitter's position
    // from when the band was shown.
    TrackFrame()->RecalcLayout();
    ::GetWindowRect(TrackFrame()->GetOuterSplitter().m_hWnd, &rest);
    EXPECT_EQ(rest.left, origin.x) << "no band while hidden";
    doc_->SetCurrentTrack(ids[0], TRUE);
    Pump();
    // The current track is now ids[0], but the strip still belongs to ids[2], the last track
    // followed before hiding. Showing the inspector is what catches up.
    EXPECT_EQ(ShownStripId(), ids[2]);
    TrackFrame()->ShowInspector(TRUE);
    Pump();
    EXPECT_EQ(ShownStripId(), ids[0]);
}

// The track view's commands: 33863 switches the inspector off and on again, 33866 shows it and
// is checked while it is shown.
TEST_F(InspectorTest, TheTrackViewsInspectorCommandsHideAndShowIt) {
    NewProject(1, 0);
    CTrackViewFrame* track = TrackFrame();
    ASSERT_NE(track, nullptr);
    CMixerViewInspectorFrame* frame = InspectorFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->IsShown());
    // Sends the command as a menu would, so it passes through the frame's own command routing, and
    // pumps so that its effects are in place on return.
    const auto command = [&](UINT id) {
        ::SendMessageW(track->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    };
    // Asks the frame for the command's state through a probe without running the command. Each
    // call also requires 33866 to be enabled, including while the inspector is hidden.
    const auto checked = [&] {
        vexil_test::CmdUIProbe probe;
        probe.m_nID = 33866;
        track->OnCmdMsg(33866, CN_UPDATE_COMMAND_UI, &probe, nullptr);
        EXPECT_TRUE(probe.enabled);
        return probe.checked;
    };
    EXPECT_EQ(checked(), 1);
    command(33863);
    EXPECT_FALSE(frame->IsShown());
    // The frame's stored setting is checked beside the visible state, since the two could drift
    // apart.
    EXPECT_FALSE(track->GetInspectorSetting());
    EXPECT_EQ(checked(), 0);
    command(33863);
    EXPECT_TRUE(frame->IsShown()) << "the toggle brings it back";
    // Hides the inspector once more, so that 33866 has something to show; the last command then
    // repeats it on an inspector already shown.
    command(33863);
    command(33866);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(track->GetInspectorSetting());
    EXPECT_EQ(checked(), 1);
    command(33866);
    EXPECT_TRUE(frame->IsShown()) << "showing a shown inspector keeps it";
}

TEST_F(InspectorTest, LockingKeepsTheStripUntilAPickAndOutputsPickTheirIndex) {
    const auto ids = NewProject(2, 0);
    ASSERT_EQ(ids.size(), 2u);
    CMixerInspectorView* view = Inspector();
    ASSERT_NE(view, nullptr);
    // Pick finds items by their text, so the two tracks need different, known names.
    doc_->GetTrackById(ids[0])->SetName(CString(u"Drums"));
    doc_->GetTrackById(ids[1])->SetName(CString(u"Bass"));
    doc_->SetCurrentTrack(ids[0], TRUE);
    Pump();
    ASSERT_EQ(ShownStripId(), ids[0]);

    Pick(QStringLiteral("Lock Inspector"));
    ASSERT_TRUE(view->IsLocked());
    doc_->SetCurrentTrack(ids[1], TRUE);
    Pump();
    // The view can be told what to show in two ways, by a change of current track and by the
    // active strip hint. The lock has to hold against both.
    Hint(CMixerBaseView::kHintActiveStrip, ids[1]);
    EXPECT_EQ(view->GetShownId(), ids[0]) << "locked: neither the current track nor an active strip";
    EXPECT_EQ(ShownStripId(), ids[0]);

    // Picking a track unlocks and shows it.
    CString name = doc_->GetTrackById(ids[1])->GetName(FALSE);
    Pick(QString::fromUtf16(name.GetString()));
    EXPECT_FALSE(view->IsLocked());
    EXPECT_EQ(ShownStripId(), ids[1]);

    // The output at position p of the outputs shows the output strip with index p - 1.
    std::uint32_t outputs = 0;
    graph_->GetBusCount(&outputs, IAudioBus::kOutputBus);
    // Position 2 is used below, so there must be at least three outputs.
    ASSERT_GE(outputs, 3u);
    std::u16string third;
    graph_->GetNodeName(OutputId(2), &third);
    Pick(QString::fromUtf16(third.c_str()));
    EXPECT_EQ(view->GetShownId(), view->GetOutputsId());
    // Traced: the third output is at position 2 and its strip index is 2 - 1 = 1. The shown id is
    // the same for the outputs, so only the index tells them apart.
    EXPECT_EQ(view->GetOutputIndex(), 1);
    auto* out = dynamic_cast<CMixerOutputStrip*>(view->GetStrips().front());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->IsInInspector());
    // Hint 40 for the outputs id while the output strip is shown keeps the index; shown from
    // another object it resets it.
    Hint(CMixerBaseView::kHintActiveStrip, view->GetOutputsId());
    EXPECT_EQ(view->GetOutputIndex(), 1);
    // Showing a track drops the output strip, so the next hint for the outputs makes a new one
    // that starts at index 0 and not at the earlier 1.
    Hint(CMixerBaseView::kHintActiveStrip, ids[0]);
    Hint(CMixerBaseView::kHintActiveStrip, view->GetOutputsId());
    EXPECT_EQ(view->GetOutputIndex(), 0);
}

// The output strip in the inspector shows one output pair with its own fader pictures: the
// narrowest one in a narrow inspector, the narrow one in a normal inspector; each painted with the
// frame of its value and moved by a drag.
TEST_F(InspectorTest, TheInspectorsOutputStripPaintsItsOwnFaderPicturesByWidth) {
    NewProject(1, 0);
    CMixerInspectorView* view = Inspector();
    ASSERT_NE(view, nullptr);
    std::u16string first;
    graph_->GetNodeName(OutputId(1), &first);
    // Position 1 is picked because it maps to index 0, the first fader pair.
    Pick(QString::fromUtf16(first.c_str()));
    auto* out = dynamic_cast<CMixerOutputStrip*>(view->GetStrips().front());
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->IsInInspector());
    const std::int32_t id = static_cast<std::int32_t>(out->GetStripId());
    std::int32_t mode = -1;
    ASSERT_EQ(out->GetManager()->GetStripWidthMode(id, &mode), S_OK);
    // The menu item toggles the width, so it is chosen only when the strip isn't in mode 0 yet.
    // The loop relies on starting narrow, with picture 2377 first.
    if (mode != 0)
        ChooseWidth(out, QStringLiteral("&Narrow Strip"));
    for (const UINT picture : {2377u, 1069u}) {
        SCOPED_TRACE(picture);
        const std::size_t column = static_cast<std::size_t>(view->GetOutputIndex());
        // Each output has two neighbouring faders: column 0 uses levels 0 and 1, column 1 uses
        // levels 2 and 3. The check keeps both indices inside the vector.
        ASSERT_LT(2 * column + 1, out->GetLevels().size());
        for (CNWBitmapKnob* fader : {out->GetLevels()[2 * column], out->GetLevels()[2 * column + 1]}) {
            ASSERT_TRUE(fader->IsVisible());
            ExpectPaintedFrame(out, fader, picture);
            const int before = fader->CurrentColumn();
            DragDown(out, fader, 20);
            // A drag of 20 down must lower the column by at least 11. The paint check after it
            // then proves that the picture follows the new value.
            EXPECT_LT(fader->CurrentColumn(), before - 10);
            ExpectPaintedFrame(out, fader, picture);
        }
        RECT client{};
        out->GetClientRect(&client);
        EXPECT_LE(out->GetLevels()[2 * column + 1]->GetRect().right, client.right) << "both inside the strip";
        // Toggles to the other width for the next pass, where picture 1069 is expected.
        ChooseWidth(out, QStringLiteral("&Narrow Strip"));
    }
}

TEST_F(InspectorTest, GoneObjectsFallBackToTheCurrentTrackThenTheFirstBusThenTheOutputs) {
    const auto ids = NewProject(2, 0);
    ASSERT_EQ(ids.size(), 2u);
    CMixerInspectorView* view = Inspector();
    ASSERT_NE(view, nullptr);
    graph_->AddBus(IAudioBus::kAuxBus, 0, u"Bus A");
    std::uint32_t buses = 0;
    // The project may have buses of its own besides the added one, so the count and the first bus
    // are looked up and not assumed.
    graph_->GetBusCount(&buses, IAudioBus::kAuxBus);
    IAudioBus* firstBus = nullptr;
    graph_->GetBusByIndex(0, IAudioBus::kAuxBus, &firstBus);
    ASSERT_NE(firstBus, nullptr);
    doc_->SetCurrentTrack(ids[0], TRUE);
    Pump();
    // Shows ids[1] while ids[0] stays the current track; otherwise the first removal couldn't show
    // a fall back to another track.
    Hint(CMixerBaseView::kHintActiveStrip, ids[1]);
    ASSERT_EQ(ShownStripId(), ids[1]);

    // Takes a track away completely and then tells the views. The hint comes last so that the
    // inspector looks for its object only once that object is gone.
    auto removeTrack = [&](std::int32_t id) {
        CTrack* gone = doc_->GetTrackById(id);
        ASSERT_NE(gone, nullptr);
        // The track leaves the sequence before it is destroyed, so the sequence doesn't keep a
        // pointer to a dead track.
        ASSERT_EQ(doc_->GetSeq()->RemoveTrack(gone), S_OK);
        CTrack::DestroyTrack(gone);
        // The graph knows the track's bus by the track's own id, so the id is enough even though
        // the track no longer exists.
        graph_->DeleteBus(id);
        Hint(CMixerInspectorView::kHintTracksChanged, -1);
    };
    // The shown track goes: the current track is shown.
    doc_->SetCurrentTrack(ids[0], FALSE);
    removeTrack(ids[1]);
    EXPECT_EQ(ShownStripId(), ids[0]);
    // No tracks left: the first bus.
    removeTrack(ids[0]);
    EXPECT_EQ(view->GetShownId(), firstBus->GetId());
    EXPECT_EQ(ShownStripId(), firstBus->GetId());
    EXPECT_TRUE(view->GetStrips().front()->IsInInspector());
    // No buses either: the output strip at index 0.
    for (std::uint32_t i = buses; i-- > 0;) {
        // Buses are deleted from the last index down, so a deletion doesn't shift the ones still
        // to come: three buses go in the order 2, 1, 0.
        IAudioBus* bus = nullptr;
        graph_->GetBusByIndex(i, IAudioBus::kAuxBus, &bus);
        graph_->DeleteBus(bus->GetId());
    }
    Hint(CMixerInspectorView::kHintBusesChanged, -1);
    EXPECT_EQ(view->GetShownId(), view->GetOutputsId());
    EXPECT_EQ(view->GetOutputIndex(), 0);
    EXPECT_NE(dynamic_cast<CMixerOutputStrip*>(view->GetStrips().front()), nullptr);
}

TEST_F(InspectorTest, ArrowsCycleTheFocusWithinTheStripAndTheScrollStepsAreFixed) {
    const auto ids = NewProject(1, 0);
    CMixerInspectorView* view = Inspector();
    ASSERT_NE(view, nullptr);
    doc_->SetCurrentTrack(ids[0], TRUE);
    Pump();
    CMixerBaseStrip* strip = view->GetActiveStrip();
    ASSERT_NE(strip, nullptr);
    // Puts the focus at a known end of the strip, so that a single Up key must wrap.
    strip->FocusFirstControl();
    ASSERT_TRUE(strip->IsFocusOnFirstTabStop());
    ::SetFocus(view->m_hWnd);
    vexil_test::typeKey(view->m_hWnd, Qt::Key_Up);
    Pump();
    EXPECT_TRUE(strip->IsFocusOnLastTabStop()) << "up on the first control wraps to the last";
    vexil_test::typeKey(view->m_hWnd, Qt::Key_Down);
    Pump();
    EXPECT_TRUE(strip->IsFocusOnFirstTabStop()) << "down on the last control wraps to the first";
    vexil_test::typeKey(view->m_hWnd, Qt::Key_Down);
    Pump();
    // Leaving the first control shows that Down really steps on inside the strip and doesn't only
    // wrap at its end.
    EXPECT_FALSE(strip->IsFocusOnFirstTabStop());

    // The scroll page and line must come out the same in all three pane width modes; a page is
    // four lines, 4 * 76 = 304.
    for (std::int32_t width : {0, 1, 2}) {
        InspectorFrame()->GetManager().SetPaneWidthMode(CMixerManager::kPaneTracks, width);
        view->UpdateScrollSizes();
        EXPECT_EQ(view->GetScrollPage().cx, 304);
        EXPECT_EQ(view->GetScrollLine().cx, 76);
    }
}

TEST_F(InspectorTest, MeterMenuCommandsChangeOnlyTheirGroupsRecord) {
    NewProject(1, 0);
    CMixerInspectorView* view = Inspector();
    ASSERT_NE(view, nullptr);
    struct Row {
        UINT id;
        int group;  // 0 tracks, 1 track inputs, 2 buses, 3 outputs
        int word;
        std::int32_t expected;  // from the defaults 2, 5, 0, 3, 1 (inputs: word 0 = 3)
    };
    // Word 1 holds a kind in its low two bits and a flag worth 4. From the default 5 (4 + 1),
    // 33682 sets kind 2 and gives 6, 33512 sets kind 3 and gives 7, and 33692 clears the flag and
    // leaves 1. Rows that expect 5 choose the kind already set, so they must change nothing.
    const Row rows[] = {
        {33458, 0, 4, 0}, {33457, 1, 4, 0}, {32779, 2, 4, 0}, {33862, 3, 4, 0}, {33505, 0, 0, 0},
        {33522, 2, 0, 1}, {33508, 2, 0, 2}, {33682, 0, 1, 6}, {33669, 1, 1, 5}, {33512, 2, 1, 7},
        {33849, 3, 1, 5}, {33692, 0, 1, 1}, {33861, 3, 1, 1}, {33679, 1, 2, 1}, {33839, 2, 2, 1},
        {33684, 0, 3, 5}, {33677, 1, 3, 0}, {33835, 2, 3, 2}, {33858, 3, 3, 1},
    };
    auto read = [&](int group) {
        // The number passed is the one kept in f[5]: 1 for tracks, 2 for buses, 3 for outputs.
        // Track inputs use 1 as well, so they can be told from tracks only by the separate
        // GetMeterOpts2 and SetMeterOpts2.
        METEROPTS m = DefaultMeterOpts(group == 2 ? 2 : group == 3 ? 3 : 1);
        if (group == 1)
            view->GetMeterOpts2(&m);
        else
            view->GetMeterOpts(&m);
        return m;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        METEROPTS before[4];
        for (int g = 0; g < 4; ++g)
            before[g] = read(g);
        view->OnMeterMenuCommand(r.id);
        for (int g = 0; g < 4; ++g) {
            // The expected record is the earlier one with a single word replaced, so a command
            // that also touches another word or another group fails.
            METEROPTS want = before[g];
            if (g == r.group)
                want.f[r.word] = r.expected;
            EXPECT_TRUE(SameOpts(read(g), want)) << "group " << g;
        }
        // The row's own group isn't checked after this second call, because its value depends on
        // whether the command toggles or sets; the other groups must still be untouched.
        view->OnMeterMenuCommand(r.id);  // toggles go back; settings stay
        for (int g = 0; g < 4; ++g)
            if (g != r.group) {
                EXPECT_TRUE(SameOpts(read(g), before[g]));
            }
        // Put the group back for the next row.
        METEROPTS m = before[r.group];
        // The group word decides which record SetMeterOpts writes, so it is set explicitly before
        // the restore.
        m.f[5] = r.group == 2 ? 2 : r.group == 3 ? 3 : 1;
        if (r.group == 1)
            view->SetMeterOpts2(&m);
        else
            view->SetMeterOpts(&m);
    }
    // An id of no group changes nothing.
    METEROPTS all[4];
    for (int g = 0; g < 4; ++g)
        all[g] = read(g);
    view->OnMeterMenuCommand(40000);
    for (int g = 0; g < 4; ++g)
        EXPECT_TRUE(SameOpts(read(g), all[g]));

    // The menu's checks follow the records.
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(CMixerInspectorView::kMeterMenu));
    // The submenu belongs to the loaded menu, so destroying `loaded` at the end frees both.
    HMENU menu = ::GetSubMenu(loaded, 1);
    ASSERT_NE(menu, nullptr);
    // Each row put its group back, so the checks are drawn from the default records: 2, 5, 0, 3,
    // 1.
    view->InitMeterMenu(menu);
    auto checked = [&](UINT id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
    EXPECT_TRUE(checked(33458));   // tracks' meters on
    EXPECT_TRUE(checked(33506));   // tracks' word 0 = 2
    EXPECT_TRUE(checked(33849));   // outputs' kind 1 (5 & 3)
    EXPECT_TRUE(checked(33686));   // tracks' range 3
    EXPECT_FALSE(checked(33689));
    ::DestroyMenu(loaded);
}

TEST_F(InspectorTest, ModuleButtonsCycleTheInspectorsOwnModulesAndSitInTwoRowsWhenNarrow) {
    NewProject(1, 0);
    CMixerViewInspectorFrame* frame = InspectorFrame();
    ASSERT_NE(frame, nullptr);
    // The two-row arrangement checked below holds only for a narrow inspector.
    ASSERT_FALSE(frame->GetInspector()->IsWide());
    frame->LayoutButtons();
    // Gives a button's top left corner on the screen. Only the relation between buttons is tested,
    // so no conversion to the frame is needed.
    auto at = [&](int button) {
        RECT r{};
        ::GetWindowRect(frame->GetButton(button)->m_hWnd, &r);
        return POINT{r.left, r.top};
    };
    // Second and fourth above, third and first below, left to right.
    EXPECT_EQ(at(1).y, at(3).y);
    EXPECT_EQ(at(2).y, at(0).y);
    EXPECT_GT(at(2).y, at(1).y);
    EXPECT_LT(at(1).x, at(3).x);
    EXPECT_LT(at(2).x, at(0).x);
    EXPECT_EQ(at(1).x, at(2).x);

    // A click on the third button cycles module 6; module 7 follows it.
    CMixerManager& own = frame->GetManager();
    CMixerViewFrame* console = OpenConsole();
    ASSERT_NE(console, nullptr);
    // Taken before the first click, to show later that the inspector's clicks left the console
    // window's manager alone.
    const std::int32_t consoleSix = console->GetManager().GetModuleState(6);
    CCJFlatButton* third = frame->GetButton(2);
    // The face shows the bitmap of the state: its centre pixel has that bitmap's colour.
    auto centrePixel = [](CWnd* w) {
        ::InvalidateRect(w->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(w->m_hWnd);
        // UpdateWindow has painted the whole button by now, so the pixel read below belongs to the
        // present face and not to an earlier one.
        RECT r{};
        ::GetClientRect(w->m_hWnd, &r);
        HDC dc = ::GetDC(w->m_hWnd);
        const COLORREF c = ::GetPixel(dc, r.right / 2, r.bottom / 2);
        ::ReleaseDC(w->m_hWnd, dc);
        return c;
    };
    const COLORREF faces[3] = {RGB(70, 40, 40), RGB(160, 80, 70), RGB(240, 130, 120)};  // bitmaps 1146, 1152, 1163
    for (int i = 0; i < 3; ++i) {
        Click(third, POINT{3, 3});
        // The state is read after each click and not predicted, so the test doesn't depend on
        // where the cycle starts.
        const std::int32_t six = own.GetModuleState(6);
        EXPECT_EQ(own.GetModuleState(7), six == 1 || six == 2 ? 1 : 0) << "module 6 at " << six;
        EXPECT_EQ(third->GetBitmapId(), CMixerViewInspectorFrame::BitmapFor(2, six));
        // The clamp keeps the index within the three colours whatever number the state has: state
        // 2 takes the last one.
        EXPECT_EQ(centrePixel(third), faces[std::clamp(six, 0, 2)]);
    }
    EXPECT_EQ(console->GetManager().GetModuleState(6), consoleSix) << "the console window's modules are its own";
    // And the other way round.
    const std::int32_t inspectorFour = own.GetModuleState(4);
    console->GetManager().CycleModuleState(4);
    EXPECT_EQ(own.GetModuleState(4), inspectorFour);
    // The inspector's second button drives module 4, the module just cycled in the console window
    // without effect here.
    Click(frame->GetButton(1), POINT{3, 3});
    EXPECT_NE(own.GetModuleState(4), inspectorFour);
}

TEST_F(InspectorTest, SavedBlockHasItsLayoutRestoresWholeAndRefusesEveryCut) {
    const auto ids = NewProject(2, 0);
    CMixerViewInspectorFrame* frame = InspectorFrame();
    CMixerInspectorView* view = Inspector();
    ASSERT_NE(view, nullptr);
    doc_->SetCurrentTrack(ids[1], TRUE);
    Pump();
    Pick(QStringLiteral("Lock Inspector"));
    ASSERT_TRUE(view->IsLocked());

    const std::vector<std::uint8_t> block = SavedBlock(view, 0);
    // The manager's layout and settings as the manager writes them.
    std::vector<std::uint8_t> layout, settings;
    {
        platform::com::ComPtr<IStream> s;
        platform::com::CreateMemoryStream(s.GetAddressOf());
        {
            CFile f(s.Get());
            frame->GetManager().SaveWithPaneStates(&f);
        }
        platform::com::GetMemoryStreamBytes(s.Get(), &layout);
        platform::com::ComPtr<IStream> t;
        platform::com::CreateMemoryStream(t.GetAddressOf());
        {
            CFile f(t.Get());
            // TRUE includes the strip records, as a block saved with flag 0 does. The FALSE
            // version below gives the size of the shorter settings that a flagged block carries.
            frame->GetManager().Save(&f, TRUE, 0);
        }
        platform::com::GetMemoryStreamBytes(t.Get(), &settings);
    }
    std::vector<std::uint8_t> bareSettings;
    {
        platform::com::ComPtr<IStream> s;
        platform::com::CreateMemoryStream(s.GetAddressOf());
        {
            CFile f(s.Get());
            frame->GetManager().Save(&f, FALSE, 0);
        }
        platform::com::GetMemoryStreamBytes(s.Get(), &bareSettings);
    }
    const std::size_t L = layout.size();
    // The 164 fixed bytes are the 20 byte head, two meter records of 28, the nested length word
    // and the 84 bytes it counts: 20 + 56 + 4 + 84. The layout sits between head and meter
    // records, so everything after it moves by L.
    ASSERT_EQ(block.size(), 164 + L + settings.size());
    // The outer length doesn't count its own four bytes.
    EXPECT_EQ(static_cast<std::size_t>(WordAt(block, 0)), block.size() - 4);
    const std::vector<std::uint8_t> head(block.begin() + 4, block.begin() + 20);
    // The shown id is written here as one byte and three zeros, which holds for ids below 256.
    const std::vector<std::uint8_t> wantHead{4, 0, 0, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(ids[1]), 0, 0, 0,
                                             1, 0, 0, 0};
    EXPECT_EQ(head, wantHead) << "version 4, locked, the shown id, width state 1";
    EXPECT_TRUE(std::equal(layout.begin(), layout.end(), block.begin() + 20));
    // The bus and output records share their defaults and differ only in the group word, 2 against
    // 3.
    const std::int32_t bus[7] = {2, 5, 0, 3, 1, 2, -1}, mains[7] = {2, 5, 0, 3, 1, 3, -1};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(WordAt(block, 20 + L + 4 * i), bus[i]);
        EXPECT_EQ(WordAt(block, 48 + L + 4 * i), mains[i]);
    }
    EXPECT_EQ(WordAt(block, 76 + L), 84);
    EXPECT_EQ(WordAt(block, 80 + L), view->GetDefaultWidthMode()) << "the pane's own state first word";
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), block.begin() + 164 + static_cast<std::ptrdiff_t>(L)));
    // Saved with the flag: unlocked and no shown object.
    const std::vector<std::uint8_t> flagged = SavedBlock(view, 1);
    EXPECT_EQ(WordAt(flagged, 8), 0);
    EXPECT_EQ(WordAt(flagged, 12), -1);

    // Every cut and a nested length past the end are refused and change nothing.
    METEROPTS changedBus{{0, 1, 1, 0, 0, 2, -1}};
    // All five settings differ from those in the block, so a refused load that had already copied
    // the bus record would be noticed.
    view->SetMeterOpts(&changedBus);
    const std::int32_t shownBefore = view->GetShownId();
    const BOOL lockedBefore = view->IsLocked();
    const std::int32_t sixBefore = frame->GetManager().GetModuleState(6);
    // Moves module 6 away from the state stored in the block, for the same reason: a partial
    // restore of the manager would show.
    frame->GetManager().CycleModuleState(6);
    const std::int32_t sixNow = frame->GetManager().GetModuleState(6);
    ASSERT_NE(sixNow, sixBefore);
    auto unchanged = [&] {
        EXPECT_EQ(view->GetShownId(), shownBefore);
        EXPECT_EQ(view->IsLocked(), lockedBefore);
        EXPECT_TRUE(SameOpts(view->GetBusMeterOpts(), changedBus));
        EXPECT_EQ(frame->GetManager().GetModuleState(6), sixNow);
    };
    for (std::size_t n = 0; n < block.size(); ++n) {
        std::vector<std::uint8_t> cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        // With the outer length corrected, a cut can't be refused just because that length is
        // wrong; the parser has to notice that the contents end early. At n = 12 the value written
        // is 8. Below 4 bytes there is no room for the word.
        if (n >= 4)
            PutWordAt(&cut, 0, static_cast<std::int32_t>(n - 4));  // a consistent outer length
        SCOPED_TRACE(n);
        // Two cuts are whole blocks of other forms: eight bytes after the length (the oldest
        // form) and the settings without their strip records (a block saved with the flag).
        if (n == 12 || n == 164 + L + bareSettings.size())
            continue;
        EXPECT_EQ(LoadBlock(view, cut, 0), 0);
        unchanged();
    }
    std::vector<std::uint8_t> damaged = block;
    // Replaces the 84 with the largest positive 32-bit value while the outer length stays right,
    // so only a check of the nested length can refuse it.
    PutWordAt(&damaged, 76 + L, 0x7FFFFFFF);
    EXPECT_EQ(LoadBlock(view, damaged, 0), 0);
    unchanged();

    // A block of length 8 (the oldest form) holds the lock and the shown object only.
    const std::vector<std::uint8_t> oldest{8, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(ids[0]), 0, 0, 0};
    // The oldest form has no meter or module data, so the changed bus record and module 6 must
    // survive this load.
    EXPECT_EQ(LoadBlock(view, oldest, 0), 1);
    EXPECT_FALSE(view->IsLocked());
    EXPECT_EQ(view->GetShownId(), ids[0]);
    EXPECT_TRUE(SameOpts(view->GetBusMeterOpts(), changedBus));
    EXPECT_EQ(frame->GetManager().GetModuleState(6), sixNow);

    // The whole block takes everything back; mode 2 keeps the shown object.
    Hint(CMixerBaseView::kHintActiveStrip, ids[0]);
    EXPECT_EQ(LoadBlock(view, block, 2), 1);
    EXPECT_TRUE(view->IsLocked());
    EXPECT_TRUE(SameOpts(view->GetBusMeterOpts(), METEROPTS{{2, 5, 0, 3, 1, 2, -1}}));
    EXPECT_EQ(frame->GetManager().GetModuleState(6), sixBefore);
    // The view is locked at this point, yet the load still moves it to ids[1]: the lock holds
    // against hints, not against a restored state.
    EXPECT_EQ(LoadBlock(view, block, 0), 1);
    EXPECT_EQ(view->GetShownId(), ids[1]);
    EXPECT_EQ(ShownStripId(), ids[1]);
    // Another mode skips the block.
    EXPECT_EQ(LoadBlock(view, damaged, 1), 1);
}

// The track view's window state carries the inspector's block after the frame's own record,
// and applying the state gives the inspector its lock and its strip back.
TEST_F(InspectorTest, TheTrackViewsWindowStateCarriesTheInspectorsBlock) {
    const auto ids = NewProject(2, 0);
    CTrackViewFrame* trackFrame = TrackFrame();
    CMixerInspectorView* view = Inspector();
    ASSERT_NE(view, nullptr);
    doc_->SetCurrentTrack(ids[1], TRUE);
    Pump();
    Pick(QStringLiteral("Lock Inspector"));
    ASSERT_TRUE(view->IsLocked());
    // Taken just before the frame saves its state, with nothing changed in between, so the two
    // copies can be compared byte for byte.
    const std::vector<std::uint8_t> block = SavedBlock(view, 0);

    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    {
        CFile file(stream.Get());
        ASSERT_TRUE(trackFrame->SaveState(&file, 0));
    }
    std::vector<std::uint8_t> state;
    ASSERT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &state), S_OK);
    // The larger size shows that the frame's own record is there too, and keeps the step back from
    // the end below inside the vector.
    ASSERT_GT(state.size(), block.size());
    EXPECT_EQ(std::vector<std::uint8_t>(state.end() - static_cast<std::ptrdiff_t>(block.size()), state.end()), block)
        << "the block ends the stream";

    // Unlocked and following the first track, then the stored state applied.
    const std::vector<std::uint8_t> oldest{8, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(ids[0]), 0, 0, 0};
    // Moves the view away from the stored state first, so that the checks at the end can pass only
    // if LoadState really restores it.
    ASSERT_EQ(LoadBlock(view, oldest, 0), 1);
    ASSERT_FALSE(view->IsLocked());
    ASSERT_EQ(view->GetShownId(), ids[0]);
    platform::com::ComPtr<IStream> again;
    ASSERT_EQ(platform::com::CreateMemoryStream(state, again.GetAddressOf()), S_OK);
    {
        CFile file(again.Get());
        // The frame is given the full size of the state, which must cover the inspector's block at
        // its end as well as the frame's own record.
        EXPECT_TRUE(trackFrame->LoadState(&file, &kTrackViewTypeGuid, static_cast<std::uint32_t>(state.size()), 0));
    }
    Pump();
    EXPECT_TRUE(view->IsLocked());
    EXPECT_EQ(view->GetShownId(), ids[1]);
    EXPECT_EQ(ShownStripId(), ids[1]);
}

}  // namespace console_window_test
