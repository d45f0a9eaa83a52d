// The data model's undo records: groups, markers and single events, applied
// once, then undone and redone through the document's history.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "model/streams/stream.h"
#include "model/streams/stream_imp.h"
#include "model/undo/event_records.h"
#include "model/undo/marker_records.h"
#include "model/undo/shape_records.h"
#include "model/undo/stream_records.h"
#include "model/undo/undo_records_support.h"
#include "model/seq/track.h"
#include "interfaces/mp_curve_type.h"
#include "model/streams/clip.h"
#include "model/events/shape_event.h"
#include "model/undo/undo_composite.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_project.h"

namespace vexil_test {
namespace {

// A record that writes its steps into a shared list and refuses when told.
class ScriptedRecord final : public CUndoAction {
public:
    ScriptedRecord(std::string name, std::vector<std::string>* log, bool refuse = false)
        : m_name(std::move(name)), m_log(log), m_refuse(refuse) {}
    ~ScriptedRecord() override { m_log->push_back("delete " + m_name); }
    CString GetName() override { return CString(); }
    // The answers are fixed and do not follow the steps, so the state a group reports in the tests
    // below has to be its own and not that of its children.
    BOOL IsDone() override { return TRUE; }
    BOOL IsUndone() override { return FALSE; }
    BOOL Undo() override {
        m_log->push_back("undo " + m_name);
        return m_refuse ? FALSE : TRUE;
    }
    BOOL Redo() override {
        m_log->push_back("redo " + m_name);
        return m_refuse ? FALSE : TRUE;
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    bool m_refuse;
};

std::u16string Text(const CString& s) { return std::u16string(s.GetString()); }

// A musical marker time: the raw value of a tick-form time.
std::int64_t MusicalTime(std::int64_t uticks) {
    // uticks counts fractions of a tick, kTick of them to a whole one; since 100 * kTick + 0x8000
    // is 100.5 ticks, kTick is 65536.
    return static_cast<std::int64_t>(CXTime(nullptr, uticks).GetRawValue());
}

TEST(UndoCompositeTest, NameIsTheTextAfterTheFirstLineBreak) {
    struct Case {
        const char16_t* text;
        const char16_t* name;
    } const cases[] = {
        {u"A\nB", u"B"},
        {u"Whole name", u"Whole name"},
        {u"Menu\nShown\nRest", u"Shown\nRest"},
        {u"", u""},
    };
    // Only the first line break separates: "Menu\nShown\nRest" keeps its second break in the name,
    // and a text without one is the name as a whole.
    for (const Case& c : cases)
        EXPECT_EQ(Text(CUndoComposite::NameFromText(CString(c.text))), c.name);
    // From the string table: "…instead:\n%s" is named by its second line.
    CUndoComposite a(27065);
    CUndoComposite b(16541);
    // Both names are read before either is checked, with both groups alive, so a text shared
    // between groups would show up as two equal names.
    const CString nameA = a.GetName();
    const CString nameB = b.GetName();
    EXPECT_EQ(Text(nameA), u"%s");  // each group keeps its own text
    EXPECT_EQ(Text(nameB), u"Insert Event");
}

TEST(UndoCompositeTest, UndoesLastFirstRedoesFirstFirstAndSwallowsRefusals) {
    std::vector<std::string> log;
    {
        CUndoComposite group(0);
        EXPECT_TRUE(group.IsDone());
        group.Add(new ScriptedRecord("1", &log));
        group.Add(new ScriptedRecord("2", &log, true));
        group.Add(new ScriptedRecord("3", &log));
        // Child 2 refuses in both directions, yet the group reports success, carries on with the
        // remaining children and changes its state.
        EXPECT_TRUE(group.Undo());
        EXPECT_TRUE(group.IsUndone());
        EXPECT_TRUE(group.Redo());
        EXPECT_TRUE(group.IsDone());
    }
    // Undo runs from the last child to the first and redo from the first to the last, since a
    // later step may build on an earlier one. The deletions come from the group's destructor at
    // the closing brace, first to last.
    EXPECT_EQ(log, (std::vector<std::string>{"undo 3", "undo 2", "undo 1", "redo 1", "redo 2",
                                             "redo 3", "delete 1", "delete 2", "delete 3"}));
}

TEST(UndoCompositeTest, RollbackUndoesAndDeletesLastToFirst) {
    std::vector<std::string> log;
    CUndoComposite group(0);
    for (const char* n : {"1", "2", "3"})
        group.Add(new ScriptedRecord(n, &log));
    // Each child is deleted right after its own undo, before the next one is undone. The group is
    // empty afterwards, so its destructor has nothing left to delete a second time.
    group.Rollback();
    EXPECT_EQ(group.GetChildCount(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"undo 3", "delete 3", "undo 2", "delete 2",
                                             "undo 1", "delete 1"}));
}

class UndoRecordsTest : public SeqFixture {
protected:
    void SetUp() override {
        CreateSeq();
        AddTracks({1, 2, 3});
        document.seq = seq;
    }
    // The records refer to streams and markers of the project, so they are deleted here, before
    // the fixture's members are torn down.
    void TearDown() override { document.history.Clear(); }

    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        seq->GetTrackById(id, &track);
        return track;
    }
    // Turns whole ticks into the finer units CXTime is given here: T(960) passes 960 * 65536 =
    // 62914560.
    CXTime T(std::int64_t ticks) { return CXTime(seq->GetTimeServer(), ticks * kTick); }
    // Builds a stream on the given track and appends the events in list order, so callers list
    // them by ascending time. The window is set before the events go into the data object, and the
    // test that inserts before the clip start relies on events outside that window being kept.
    CStream* MakeStream(std::int32_t trackId, std::int64_t offset, std::int64_t start,
                        std::int64_t length, std::initializer_list<CEvent> events) {
        CStream* s = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        s->CBaseSeqCont::SetOffset(T(offset));
        s->CBaseSeqCont::SetStart(T(start));
        s->CBaseSeqCont::SetLength(T(length), 0);
        for (const CEvent& e : events)
            EXPECT_EQ(s->GetData()->InsertEvents(s->GetEventCount(), e, 1, false), 1);
        return s;
    }
    static CEvent Note(std::int64_t tick, std::int32_t duration, std::uint16_t label) {
        CEvent e = NoteAt(static_cast<std::int32_t>(tick), label);
        e.SetDuration(duration);
        return e;
    }
    // The owner word carries the label given to Note(), so the returned list shows both which
    // events are present and in which order.
    static std::vector<std::int32_t> Labels(CStream* s) {
        std::vector<std::int32_t> labels;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            labels.push_back(s->GetEvent(i)->GetOwnerWord());
        return labels;
    }
    struct Bounds {
        std::int64_t offset, start, length;
        bool operator==(const Bounds&) const = default;
    };
    static Bounds BoundsOf(CStream* s) {
        return {s->GetAbsOffset().GetTicks64(), s->GetStart().GetTicks64(),
                s->GetLength().GetTicks64()};
    }
    // Empties the senders along with the notices, so a test that looks at document.senders has to
    // do so before calling this.
    std::vector<FakeProjectDocument::Notice> TakeNotices() {
        auto out = document.notices;
        document.notices.clear();
        document.senders.clear();
        return out;
    }

    FakeProjectDocument document;
    CUndoHistory& history = document.history;
    // Only the address matters: it identifies the caller of a change when the senders of the
    // notices are checked.
    int sender = 0;
};

using Notice = FakeProjectDocument::Notice;

// ---- markers

TEST_F(UndoRecordsTest, AddingAMarkerSendsItsTimeInWholeTicksRoundedHalfUp) {
    CMarkerMap* map = seq->GetMarkerMap();
    CMarker marker;
    marker.name = CString(u"Verse");
    // 0x8000 is half of 65536, so the fraction lies exactly on the half and the time goes out as
    // 101. The undo and the redo send the same rounded time.
    marker.time = MusicalTime(100 * kTick + 0x8000);  // 100.5 ticks
    ASSERT_TRUE(CAddMarker::Execute(seq, marker, &sender));
    ASSERT_EQ(map->GetCount(), 1);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{1, 101}}));
    EXPECT_EQ(history.GetCount(), 1);
    EXPECT_EQ(Text(history.GetAt(0)->GetName()), u"Add Marker");

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(map->GetCount(), 0);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{1, 101}}));
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(map->GetCount(), 1);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{1, 101}}));

    // Just below the half rounds down.
    marker.time = MusicalTime(7 * kTick + 0x7FFF);
    // 0x7FFF is one unit short of the half, about 7.49998 ticks, so 7 is sent.
    ASSERT_TRUE(CAddMarker::Execute(seq, marker, &sender));
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{1, 7}}));
}

TEST_F(UndoRecordsTest, RedoOfAMarkerRemovalFindsItByContentAfterAReSort) {
    CMarkerMap* map = seq->GetMarkerMap();
    for (int i = 0; i < 3; ++i) {
        CMarker m;
        m.time = MusicalTime((i + 1) * 960 * kTick);
        m.name = CString(i == 1 ? u"Chorus" : u"Other");
        ASSERT_TRUE(map->AddMarker(m));
    }
    ASSERT_TRUE(CRemoveMarker::Execute(seq, 1, &sender));
    ASSERT_EQ(map->GetCount(), 2);
    ASSERT_TRUE(history.Undo());
    ASSERT_EQ(map->GetCount(), 3);
    // Another marker moves in front of it: the stored index points elsewhere.
    CMarker early;
    early.time = MusicalTime(10 * kTick);
    early.name = CString(u"Intro");
    ASSERT_TRUE(map->AddMarker(early));
    map->Sort();
    // Sorted, the markers are Intro, Other, Chorus, Other, so the removal's index 1 now belongs to
    // an Other. Removing by index would take that one and leave Chorus in place; the record has to
    // look for the marker's content instead.
    ASSERT_TRUE(history.Redo());
    ASSERT_EQ(map->GetCount(), 3);
    for (int i = 0; i < map->GetCount(); ++i)
        EXPECT_NE(Text(map->GetMarker(i)->name), u"Chorus");
    EXPECT_EQ(Text(map->GetMarker(1)->name), u"Other");
}

TEST_F(UndoRecordsTest, ChangingAMarkerIsUndoneAndRedoneAndRefusedOutOfTurn) {
    CMarkerMap* map = seq->GetMarkerMap();
    CMarker m;
    m.time = MusicalTime(960 * kTick);
    m.name = CString(u"Old");
    ASSERT_TRUE(map->AddMarker(m));
    CMarker changed = m;
    changed.name = CString(u"New");
    // Create applies the change at once and returns a record that is already done. It isn't pushed
    // here, so the test owns it and can call its steps out of turn, which going through the
    // history would not allow.
    CModifyMarker* record = CModifyMarker::Create(seq, 0, changed, &sender);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Text(map->GetMarker(0)->name), u"New");
    EXPECT_FALSE(record->Redo());  // not undone yet
    EXPECT_TRUE(record->Undo());
    EXPECT_EQ(Text(map->GetMarker(0)->name), u"Old");
    EXPECT_FALSE(record->Undo());
    EXPECT_TRUE(record->Redo());
    EXPECT_EQ(Text(map->GetMarker(0)->name), u"New");
    // The marker disappeared behind the record's back: undo is refused.
    map->RemoveMarker(0);
    // A refused undo must not change the state, otherwise the record would claim to be undone with
    // nothing put back.
    EXPECT_FALSE(record->Undo());
    EXPECT_TRUE(record->IsDone());
    delete record;
    EXPECT_EQ(CModifyMarker::Create(seq, 5, changed, &sender), nullptr);
}

// ---- events

TEST_F(UndoRecordsTest, InsertingBeforeTheClipStartKeepsTheHiddenEventsAndBounds) {
    // Window [1920, 3840) over notes at 0, 960 (hidden) and 2400.
    CStream* s = MakeStream(1, 0, 1920, 1920, {Note(0, 0, 0), Note(960, 0, 1), Note(2400, 0, 2)});
    const Bounds before = BoundsOf(s);
    // The note at 480 goes in at index 1 of all events, the hidden ones included. It costs the
    // hidden note at 960 and changes the window, so the undo has three things to do: take out the
    // new note, bring back the old one and restore the bounds.
    ASSERT_TRUE(CInsertEvent::Execute(s, 1, Note(480, 100, 9), &sender));
    ASSERT_EQ(history.GetCount(), 1);
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{0, 9, 2}));  // 960 went with the window
    EXPECT_NE(BoundsOf(s), before);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 1}}));

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(BoundsOf(s), before);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 1}}));

    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{0, 9, 2}));
}

// Undo and redo are started through the history, not by the sender of the first change, so their
// notices carry nullptr.
TEST_F(UndoRecordsTest, InsertNotifiesWithTheSenderOnceThenWithNone) {
    CStream* s = MakeStream(2, 0, 0, 3840, {Note(0, 0, 0)});
    ASSERT_TRUE(CInsertEvent::Execute(s, 1, Note(960, 0, 1), &sender));
    ASSERT_EQ(document.senders.size(), 1u);
    EXPECT_EQ(document.senders[0], &sender);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 2}}));
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(document.senders, (std::vector<void*>{nullptr, nullptr}));
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(UndoRecordsTest, ModifyingAnEventIntoAnotherStreamAndBack) {
    CStream* a = MakeStream(1, 0, 0, 7680, {Note(0, 0, 0), Note(960, 0, 1)});
    CStream* b = MakeStream(2, 0, 0, 7680, {Note(480, 0, 5)});
    // -1 can't be an index, so the 1 below shows that the call wrote the event's new place: tick
    // 1920 comes after the note at 480.
    std::int32_t target = -1;
    ASSERT_TRUE(CModifyEvent::Execute(a, 1, b, Note(1920, 0, 7), &sender, FALSE, &target,
                                      nullptr));
    EXPECT_EQ(target, 1);
    // The event left one stream and entered the other under a single record, which is why one undo
    // call puts both streams back. The notices name the source track before the destination.
    EXPECT_EQ(Labels(a), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(Labels(b), (std::vector<std::int32_t>{5, 7}));
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 1}, {15, 2}}));
    EXPECT_EQ(Text(history.GetAt(0)->GetName()), u"Change Event");

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Labels(a), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(Labels(b), (std::vector<std::int32_t>{5}));
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Labels(a), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(Labels(b), (std::vector<std::int32_t>{5, 7}));

    // In place, with a display name of its own.
    ASSERT_TRUE(CModifyEvent::Execute(b, 0, b, Note(480, 0, 6), &sender, FALSE, &target,
                                      u"Velocity"));
    EXPECT_EQ(Labels(b), (std::vector<std::int32_t>{6, 7}));
    EXPECT_EQ(Text(history.GetAt(1)->GetName()), u"Velocity");
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Labels(b), (std::vector<std::int32_t>{5, 7}));
}

TEST_F(UndoRecordsTest, RemovingAnEventWithoutDeletingTheStreamPutsItBack) {
    CStream* s = MakeStream(3, 0, 0, 3840, {Note(0, 0, 0), Note(960, 0, 1)});
    CRemoveEvent* record = CRemoveEvent::Create(s, 1, nullptr, FALSE, TRUE);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->UsedJournal());
    EXPECT_EQ(record->GetCommandId(), 0);
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{0}));
    // Create has already removed the event, so the record enters the history as done and the first
    // step to take is an undo.
    history.Push(record);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{0, 1}));
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{0}));
    // One event is left at this point, so index 4 is out of range and gives no record.
    EXPECT_EQ(CRemoveEvent::Create(s, 4, nullptr, FALSE, TRUE), nullptr);
}

// ---- shapes and clip settings

class UndoShapeRecordsTest : public UndoRecordsTest {
protected:
    CEvent Shape(std::int64_t tick, std::int64_t duration, double from, double to) {
        CShapeEvent shape(seq->GetTimeServer());
        shape.SetStart(T(tick));
        shape.SetCurveKind(MP_CURVE_LINEAR);
        shape.SetDuration(T(duration));
        shape.SetStartValue(from);
        shape.SetEndValue(to);
        return CEvent(shape);
    }
    // (start tick, start value, end value) of every shape.
    using ShapeRow = std::tuple<std::int64_t, double, double>;
    // Meant for streams that hold nothing but shapes, because the result of GetShape() is used
    // directly. The duration isn't part of a row.
    static std::vector<ShapeRow> Shapes(CStream* s) {
        std::vector<ShapeRow> rows;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            const CShapeEvent* shape = s->GetEvent(i)->GetShape();
            rows.emplace_back(shape->GetStart().GetTick(), shape->GetStartValue(),
                              shape->GetEndValue());
        }
        return rows;
    }
};

TEST_F(UndoShapeRecordsTest, UndoThenRedoReturnsExactlyTheEditedEnvelope) {
    CStream* s = MakeStream(1, 0, 0, 7680, {});
    CStream* shared = MakeStream(2, 0, 0, 7680, {});
    // The data is shared before the first shape goes in, so each later edit of one stream is an
    // edit of both and is announced for tracks 1 and 2.
    ASSERT_EQ(shared->ShareDataWith(s), 1);
    {
        CContainerPin pin(s);
        ASSERT_EQ(s->InsertEvent(0, Shape(0, 960, 0.0, 1.0)), 1);
        ASSERT_EQ(s->InsertEvent(1, Shape(1920, 960, 0.5, 0.5)), 1);
    }
    ASSERT_EQ(s->GetStreamClass(), CStream::kClassAutomation);
    const auto original = Shapes(s);

    ASSERT_TRUE(CModifyShapeEvent::Execute(&document, s, 1, Shape(1920, 960, 0.25, 0.75),
                                           &sender));
    ASSERT_TRUE(CInsertShapeEvent::Execute(&document, s, 2, Shape(3840, 480, 0.1, 0.2), &sender,
                                           FALSE));
    const auto edited = Shapes(s);
    ASSERT_EQ(edited.size(), 3u);
    EXPECT_EQ(std::get<1>(edited[1]), 0.25);
    EXPECT_EQ(Text(history.GetAt(0)->GetName()), u"Change Event");
    EXPECT_EQ(Text(history.GetAt(1)->GetName()), u"Insert Event");
    // Drops the notices of the two edits, so the check after the undo steps counts those steps
    // alone: two steps times two tracks.
    TakeNotices();

    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Shapes(s), original);
    // One notice per track sharing the envelope, for each step, sender none.
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 1}, {15, 2}, {15, 1}, {15, 2}}));
    EXPECT_EQ(Shapes(shared), original);

    ASSERT_TRUE(history.Redo());
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Shapes(s), edited);
    // Out of turn: a done record does not redo.
    EXPECT_FALSE(history.GetAt(1)->Redo());
}

TEST_F(UndoShapeRecordsTest, APlainShapeEditOnlyKeepsTheSnapshot) {
    CStream* s = MakeStream(3, 0, 0, 7680, {});
    {
        CContainerPin pin(s);
        ASSERT_EQ(s->InsertEvent(0, Shape(0, 960, 0.0, 1.0)), 1);
    }
    const auto before = Shapes(s);
    // The record is made before the edit and takes the present content as its snapshot; the test
    // then edits the stream without telling the record.
    CUndoShapeEdit* record = CUndoShapeEdit::Create(&document, s, &sender, FALSE);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(document.notices.empty());  // no notice without the flag
    EXPECT_TRUE(record->GetName().IsEmpty());
    {
        CContainerPin pin(s);
        s->DeleteEvents(0, 1);
        ASSERT_EQ(s->InsertEvent(0, Shape(480, 960, 0.3, 0.4)), 1);
    }
    const auto after = Shapes(s);
    // Undo exchanges the snapshot for the content it finds. This is how the redo can bring back an
    // edit that the record was never told about.
    ASSERT_TRUE(record->Undo());
    EXPECT_EQ(Shapes(s), before);
    ASSERT_TRUE(record->Redo());
    EXPECT_EQ(Shapes(s), after);
    delete record;
    EXPECT_EQ(CUndoShapeEdit::Create(&document, nullptr, &sender, TRUE), nullptr);
}

TEST_F(UndoShapeRecordsTest, SnapOffsetIsExchangedOnEveryStep) {
    CStream* s = MakeStream(2, 0, 0, 3840, {Note(0, 0, 0)});
    if (!s->GetClipPtr()) {
        ASSERT_EQ(s->CreateOwnClip(), S_OK);
    }
    CClip* clip = s->GetClipPtr();
    ASSERT_NE(clip, nullptr);
    clip->SetSnapOffset(10);
    CModifySnapOffset* record = CModifySnapOffset::Create(&document, s, 4410, &sender);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(clip->GetSnapOffset(), 4410);
    EXPECT_EQ(document.senders, (std::vector<void*>{&sender}));
    history.Push(record);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(clip->GetSnapOffset(), 10);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(clip->GetSnapOffset(), 4410);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 2}, {15, 2}, {15, 2}}));
    EXPECT_EQ(CModifySnapOffset::Create(&document, nullptr, 1, &sender), nullptr);
}

// ---- whole streams

TEST_F(UndoRecordsTest, ADestroyedStreamWaitsInAHoldingProjectWithItsClip) {
    CStream* s = MakeStream(2, 0, 0, 3840, {Note(0, 0, 0), Note(960, 0, 1)});
    ASSERT_NE(s->GetClipPtr(), nullptr);
    CClip* clip = s->GetClipPtr();
    auto* group = new CUndoComposite(0);
    auto* record = new CDestroyStream(s);
    // Record() does the removal, so the record is done by the time it joins the group. Both then
    // pass to the history, and the steps below reach the record through the group.
    ASSERT_TRUE(record->Record(&sender));
    group->Add(record);
    history.Push(group);
    EXPECT_EQ(Track(2)->GetStreamCount(), 0);
    EXPECT_EQ(undo_records::SeqOfStream(s), record->GetHoldingSeq());
    // While away the stream has a different clip, and its old one is kept aside; the checks after
    // the undo expect that very clip again.
    EXPECT_NE(s->GetClipPtr(), clip);  // a clip of its own while away
    EXPECT_EQ(document.selectionDrops, 1);
    const auto notices = TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    // Here the second number is the stream's address, not a track id as in the notice that follows
    // it.
    EXPECT_EQ(notices[0], (Notice{17, reinterpret_cast<std::intptr_t>(s)}));
    EXPECT_EQ(notices[1], (Notice{15, 2}));

    ASSERT_TRUE(history.Undo());
    ASSERT_EQ(Track(2)->GetStreamCount(), 1);
    // The same object comes back, not a copy, so pointers to the stream kept by the test hold
    // across undo and redo.
    EXPECT_EQ(Track(2)->GetStreamAt(0), s);
    EXPECT_EQ(s->GetClipPtr(), clip);
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{0, 1}));
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Track(2)->GetStreamCount(), 0);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Track(2)->GetStreamAt(0), s);
}

TEST_F(UndoRecordsTest, ACreatedStreamLeavesOnUndoAndComesBackOnRedo) {
    CStream* s = MakeStream(3, 0, 0, 3840, {Note(0, 0, 4)});
    // MakeStream has already placed the stream, so this record only registers it: Record() sends
    // the notice, and the first undo takes the stream away.
    auto* record = new CCreateStream(s);
    ASSERT_TRUE(record->Record(&sender));
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 3}}));
    history.Push(record);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Track(3)->GetStreamCount(), 0);
    ASSERT_TRUE(history.Redo());
    ASSERT_EQ(Track(3)->GetStreamCount(), 1);
    EXPECT_EQ(Labels(Track(3)->GetStreamAt(0)), (std::vector<std::int32_t>{4}));
    // Undone again and dropped with the history: the holding project takes
    // the stream with it.
    ASSERT_TRUE(history.Undo());
    history.Clear();
    EXPECT_EQ(Track(3)->GetStreamCount(), 0);
}

TEST_F(UndoRecordsTest, ARecordingPassIsUndoneAndRedoneStreamByStream) {
    CStream* a = MakeStream(1, 0, 0, 3840, {Note(0, 0, 1)});
    CStream* b = MakeStream(3, 0, 0, 3840, {Note(0, 0, 2)});
    // Unlike the create and destroy records, this one gets no Record() call: it is done from
    // construction, with the two streams already on their tracks.
    auto* record = new CUndoRecording(&document, {a, b});
    EXPECT_TRUE(record->IsDone());
    EXPECT_EQ(Text(record->GetName()), u"Record");
    history.Push(record);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Track(1)->GetStreamCount(), 0);
    EXPECT_EQ(Track(3)->GetStreamCount(), 0);
    // The notices come in one group per stream, in the order the streams were given, even though
    // this is an undo.
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{13, 0},
                                                  {17, reinterpret_cast<std::intptr_t>(a)},
                                                  {15, 1},
                                                  {13, 0},
                                                  {17, reinterpret_cast<std::intptr_t>(b)},
                                                  {15, 3}}));
    EXPECT_FALSE(record->Undo());  // already undone
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Track(1)->GetStreamAt(0), a);
    EXPECT_EQ(Track(3)->GetStreamAt(0), b);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 1}, {15, 3}}));
}

TEST_F(UndoRecordsTest, AnAudioEventMovesItsStreamAndCannotLeaveIt) {
    for (const bool looped : {false, true}) {
        CEvent wave{FakeAudioEvent(100)};
        wave.SetTickValue(0);
        CStream* s = MakeStream(1, 0, 0, 7680, {wave});
        CStream* other = MakeStream(2, 0, 0, 7680, {Note(0, 0, 0)});
        if (looped)
            s->EnsureLoopRemix()->SetLoopClip(TRUE);
        ASSERT_EQ(s->GetLoopValue() != 0, looped);
        CEvent moved{FakeAudioEvent(100)};
        moved.SetTickValue(960 * kTick);
        std::int32_t target = -1;
        // Bound for another stream: refused, nothing changes.
        EXPECT_EQ(CModifyEvent::Create(s, 0, other, moved, &sender, FALSE, &target, nullptr),
                  nullptr);
        // The refusal has to come before any change: neither the position of the source nor the
        // event count of the other stream may differ.
        EXPECT_EQ(s->GetAbsOffset().GetTicks64(), 0);
        EXPECT_EQ(other->GetEventCount(), 1);

        CModifyEvent* record =
            CModifyEvent::Create(s, 0, s, moved, &sender, FALSE, &target, nullptr);
        ASSERT_NE(record, nullptr) << looped;
        EXPECT_EQ(target, 0);
        // The audio event's new time shows up in the stream's offset: moving it from 0 to tick 960
        // shifts the whole stream, which still holds one event.
        EXPECT_EQ(s->GetAbsOffset().GetTicks64(), 960 * kTick) << looped;
        EXPECT_EQ(s->GetEventCount(), 1);
        ASSERT_TRUE(record->Undo());
        EXPECT_EQ(s->GetAbsOffset().GetTicks64(), 0) << looped;
        ASSERT_TRUE(record->Redo());
        EXPECT_EQ(s->GetAbsOffset().GetTicks64(), 960 * kTick) << looped;
        delete record;
    }
}

TEST_F(UndoRecordsTest, TheSenderIsDroppedWhenTheEventsHaveAnotherSharerInTheProject) {
    CStream* a = MakeStream(1, 0, 0, 3840, {Note(0, 0, 0)});
    CStream* b = MakeStream(2, 0, 0, 3840, {});
    ASSERT_EQ(b->ShareDataWith(a), 1);
    ASSERT_TRUE(CInsertEvent::Execute(a, 1, Note(960, 0, 1), &sender));
    // One insertion changes what both tracks show. Both notices therefore go out with nullptr,
    // that for the edited stream's own track included, in contrast to an insertion into a stream
    // that shares its events with no other.
    EXPECT_EQ(document.senders, (std::vector<void*>{nullptr, nullptr}));
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{15, 1}, {15, 2}}));
    ASSERT_EQ(history.GetCount(), 1);
    EXPECT_EQ(Labels(b), (std::vector<std::int32_t>{0, 1}));
}

}  // namespace
}  // namespace vexil_test
