// The MIDI-effect apply command on a project of five MIDI tracks: a
// transposer replaces only the selected events of the kinds effects take, a
// generator fills new clips, both undo and redo through the history; a
// cancelled dialog or a refused connection changes nothing.
#include "audio/plugins/commands/cmd_midi_filter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "tests/audio/plugins/commands/apply_fixture.h"
#include "tests/support/fake_mfx_plugins.h"

namespace {

using platform::com::ComPtr;
using platform::com::MakeComObject;

constexpr CLSID kEffectClass = platform::com::guidOf("5B0E1C2A-7D34-4E61-9A0B-3C2D1E0F4A51");

// Plays two notes, at the window's start and 240 ticks later, for as many
// windows as it is allowed, whatever its input; records every window.
class GeneratorEffect final : public platform::com::ComObject<GeneratorEffect, IMfxEventFilter> {
public:
    HRESULT Connect(IUnknown* context) override {
        if (refuseConnect)
            return E_FAIL;
        held.Attach(context);
        return S_OK;
    }
    HRESULT Disconnect() override {
        held.Reset();
        ++disconnects;
        return S_OK;
    }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t from, std::int32_t thru, IMfxEventQueue*,
                     IMfxEventQueue* output) override {
        windows.emplace_back(from, thru);
        if (windowsWithOutput <= 0)
            return S_OK;
        --windowsWithOutput;
        for (const std::int32_t offset : {0, 240}) {
            MfxEvent e{};
            e.time = from + offset;
            e.type = kMfxNote;
            e.note.key = 72;
            e.note.velocity = 100;
            e.note.duration = 120;
            if (FAILED(output->Add(&e)))
                return E_FAIL;
        }
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }

    bool refuseConnect = false;
    int windowsWithOutput = 1000;
    int disconnects = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> windows;
    ComPtr<IUnknown> held;
};

class MidiFilterCommandTest : public apply_test::ApplyFixture {
protected:
    CXTime Ticks(std::int32_t ticks) { return CXTime(seq->GetTimeServer(), ticks); }
    // Every event of the track's streams by absolute tick: "note <key>", or
    // the kind's number.
    std::multimap<std::int32_t, std::string> Events(std::int32_t trackId) {
        std::multimap<std::int32_t, std::string> events;
        CTrack* track = Track(trackId);
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                CEvent* e = stream->GetEventAndTick(i, &tick);
                events.emplace(tick, e->GetKind() == CEvent::NOTE
                                         ? "note " + std::to_string(e->GetKey())
                                         : "kind " + std::to_string(e->GetKind()));
            }
        }
        return events;
    }
    // Notes at the ticks with keys 60, 61, ... in order.
    CStream* Notes(std::int32_t trackId, std::initializer_list<std::int32_t> ticks) {
        CStream* stream = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        std::uint8_t key = 60;
        std::int32_t i = 0;
        for (const std::int32_t tick : ticks) {
            CEvent note = vexil_test::NoteAt(tick);
            note.SetKey(key++);
            EXPECT_TRUE(stream->InsertEventAt(i++, note));
        }
        return stream;
    }
    // A note at 600 on track 1 selected, and tracks 2 and 3; the range 480 to 1440.
    void SelectANoteAndTwoEmptyTracks() {
        CStream* existing = Notes(1, {600});
        ASSERT_TRUE(selection->SelectEvent(existing, 0));
        selection->SelectTrackId(2, TRUE);
        selection->SelectTrackId(3, TRUE);
        selection->SetFromThru(Ticks(480), Ticks(1440));
    }
    // Runs the command as the menu does: a done command goes onto the history.
    BOOL Apply(IMfxEventFilter* effect) {
        auto* command = new CCmdMidiFilter(effect, kEffectClass, 0xDC40);
        const BOOL result = command->RunInteractive(selection.get());
        if (result && command->IsDone())
            document.history.Push(command);
        else
            delete command;
        return result;
    }
};

TEST_F(MidiFilterCommandTest, ATransposerReplacesTheSelectedEventsOnlyAndUndoRedoSwapThem) {
    CStream* stream = Notes(1, {0, 480, 960});
    CEvent mci = vexil_test::EventAt(CEvent::MCI, 240 * vexil_test::kTick);
    CEvent control(CEvent::CONTROL, 7, 100);
    control.SetTick(720);
    ASSERT_TRUE(stream->InsertEventAt(1, mci));
    ASSERT_TRUE(stream->InsertEventAt(3, control));
    // Notes at 0 and 960, the MCI and the controller; not the note at 480.
    for (const std::int32_t index : {0, 1, 3, 4})
        ASSERT_TRUE(selection->SelectEvent(stream, index));
    selection->SelectTrackId(1, TRUE);
    selection->SetFromThru(Ticks(0), Ticks(1920));
    const auto before = Events(1);

    auto effect = MakeComObject<vexil_test::FakeMfxEffect>();
    effect->transpose = 5;
    ASSERT_TRUE(Apply(effect.Get()));
    const std::multimap<std::int32_t, std::string> transposed{
        {0, "note 65"}, {240, "kind 3"}, {480, "note 61"}, {720, "kind 176"}, {960, "note 67"}};
    EXPECT_EQ(Events(1), transposed);
    // The empty-input run found no generator, so the selected events went
    // through the effect once; the effect was connected around the dialog.
    EXPECT_EQ(effect->calls,
              (std::vector<std::string>{"connect", "start 0", "events 0 1920", "stop 1920",
                                        "start 0", "events 0 1920", "stop 1920", "disconnect"}));
    EXPECT_EQ(prompt.shown, 1);
    EXPECT_EQ(prompt.shownMode, -1);  // MIDI effects have no mixing options
    EXPECT_EQ(document.history.GetCount(), 1);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Events(1), before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Events(1), transposed);
}

TEST_F(MidiFilterCommandTest, OutputBeforeTheClipMovesItsStartAndItsLinkedStreamsAlong) {
    // A clip from 480 to 1440 with notes at 480 and 720, and a second stream
    // of the same clip.
    CStream* stream = Notes(1, {0, 240});
    ASSERT_EQ(stream->SetOffset(Ticks(480)), S_OK);
    stream->SetLength(Ticks(960), 0);
    CStream* linked = stream->Clone(Track(1), CStream::kCloneEmpty, 1, stream->GetClipPtr());
    ASSERT_NE(linked, nullptr);
    ASSERT_EQ(stream->GetLinkedStreams().size(), 2u);
    auto startOf = [](CStream* s) { return s->GetAbsStart().GetTick(); };
    auto endOf = [](CStream* s) { return s->GetAbsEnd().GetTick(); };
    ASSERT_EQ(startOf(stream), 480);
    ASSERT_EQ(startOf(linked), 480);
    ASSERT_TRUE(selection->SelectStream(stream));
    selection->SetFromThru(Ticks(0), Ticks(1920));
    const auto before = Events(1);

    auto effect = MakeComObject<vexil_test::FakeMfxEffect>();
    effect->shift = -360;
    ASSERT_TRUE(Apply(effect.Get()));
    const std::multimap<std::int32_t, std::string> moved{{120, "note 60"}, {360, "note 61"}};
    EXPECT_EQ(Events(1), moved);
    EXPECT_EQ(startOf(stream), 120);
    EXPECT_EQ(startOf(linked), 120);
    EXPECT_EQ(endOf(stream), 1440);
    EXPECT_EQ(endOf(linked), 1440);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Events(1), before);
    EXPECT_EQ(startOf(stream), 480);
    EXPECT_EQ(startOf(linked), 480);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(startOf(linked), 120);
}

TEST_F(MidiFilterCommandTest, AGeneratorFillsNewClipsOnTheSelectedMidiTracks) {
    SelectANoteAndTwoEmptyTracks();

    auto generator = MakeComObject<GeneratorEffect>();
    ASSERT_TRUE(Apply(generator.Get()));
    const std::multimap<std::int32_t, std::string> made{{480, "note 72"}, {720, "note 72"}};
    EXPECT_EQ(Events(2), made);
    EXPECT_EQ(Events(3), made);
    EXPECT_EQ(Track(2)->GetStreamCount(), 1);
    // A generator's run is complete after the track walk: the selected
    // event stays as it was.
    EXPECT_EQ(Events(1), (std::multimap<std::int32_t, std::string>{{600, "note 60"}}));
    EXPECT_EQ(generator->windows.size(), 2u);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Track(2)->GetStreamCount(), 0);
    EXPECT_EQ(Track(3)->GetStreamCount(), 0);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Events(3), made);
}

TEST_F(MidiFilterCommandTest, TheLastTrackVisitedDecidesWhetherTheSelectedEventsRunToo) {
    SelectANoteAndTwoEmptyTracks();

    auto generator = MakeComObject<GeneratorEffect>();
    generator->windowsWithOutput = 1;  // only the first track receives output
    ASSERT_TRUE(Apply(generator.Get()));
    EXPECT_EQ(Track(2)->GetStreamCount(), 1);
    EXPECT_EQ(Track(3)->GetStreamCount(), 0);  // its empty clip was deleted again
    // Track 3 cleared the generator flag, so the selected note went through
    // the effect as well, which played nothing for it.
    ASSERT_EQ(generator->windows.size(), 3u);
    EXPECT_TRUE(Events(1).empty());
}

TEST_F(MidiFilterCommandTest, AStreamThatLostEventsGivesBackItsSpareStorage) {
    // 300 notes ten ticks apart; only the first eleven lie in the range the
    // effect passes on.
    CStream* stream = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    for (std::int32_t i = 0; i < 300; ++i)
        ASSERT_TRUE(stream->InsertEventAt(i, vexil_test::NoteAt(i * 10)));
    CStreamImp* data = stream->GetData();
    ASSERT_GT(data->GetCapacity(), CStreamImp::kCapacityStep);
    ASSERT_TRUE(selection->SelectStream(stream));
    selection->SelectTrackId(1, TRUE);
    selection->SetFromThru(Ticks(0), Ticks(100));

    auto effect = MakeComObject<vexil_test::FakeMfxEffect>();
    ASSERT_TRUE(Apply(effect.Get()));
    EXPECT_EQ(stream->GetEventCount(), 11);
    EXPECT_EQ(stream->GetData()->GetCapacity(), CStreamImp::kCapacityStep);
    EXPECT_EQ(stream->GetData()->GetHoldCapacity(), 0u);  // not left held for later edits

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(stream->GetEventCount(), 300);
}

TEST_F(MidiFilterCommandTest, AnEmptyRangeCoversTheProjectFromItsStart) {
    Notes(1, {3840})->SetLength(Ticks(3960), 0);
    ASSERT_EQ(seq->GetEndTicks(0), 3960);
    selection->SelectTrackId(2, TRUE);
    selection->SetFromThru(Ticks(960), Ticks(960));
    auto generator = MakeComObject<GeneratorEffect>();
    ASSERT_TRUE(Apply(generator.Get()));
    ASSERT_EQ(generator->windows.size(), 1u);
    EXPECT_EQ(generator->windows[0].first, 0);
    EXPECT_EQ(generator->windows[0].second, 3960);
}

TEST_F(MidiFilterCommandTest, ACancelOrARefusedConnectionChangesNothing) {
    CStream* stream = Notes(1, {0, 480});
    ASSERT_TRUE(selection->SelectEvent(stream, 0));
    selection->SelectTrackId(2, TRUE);
    selection->SetFromThru(Ticks(0), Ticks(960));
    const auto before = Events(1);

    prompt.ok = false;
    auto cancelled = MakeComObject<GeneratorEffect>();
    EXPECT_FALSE(Apply(cancelled.Get()));
    EXPECT_EQ(prompt.shown, 1);
    EXPECT_TRUE(cancelled->windows.empty());
    EXPECT_EQ(cancelled->disconnects, 1);
    EXPECT_EQ(cancelled->held, nullptr);

    prompt.ok = true;
    auto refusing = MakeComObject<GeneratorEffect>();
    refusing->refuseConnect = true;
    EXPECT_FALSE(Apply(refusing.Get()));
    EXPECT_EQ(prompt.shown, 1);  // no dialog without a connection

    // Nothing to process: no selected track holds events and nothing is generated.
    selection->SelectEvent(stream, 0);
    auto silent = MakeComObject<GeneratorEffect>();
    silent->windowsWithOutput = 0;
    CStream* empty = CStream::CreateStream(Track(4), 0, CStream::kTrackStream);
    ASSERT_NE(empty, nullptr);
    CTrkEvtSelection only(seq, &document);
    only.SelectTrackId(4, TRUE);
    auto* command = new CCmdMidiFilter(silent.Get(), kEffectClass, 0xDC40);
    EXPECT_FALSE(command->RunInteractive(&only));
    delete command;

    EXPECT_EQ(Events(1), before);
    EXPECT_EQ(Track(2)->GetStreamCount(), 0);
    EXPECT_EQ(document.history.GetCount(), 0);
}

}  // namespace
