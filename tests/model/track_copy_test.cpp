// Copies of tracks: clones with their clips, the settings copy with the
// automation values, the journal's exchange, the move between projects and
// the project's mixdown copy.
#include <gtest/gtest.h>

#include <vector>

#include "interfaces/topology_manager.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_effects_bin.h"

namespace {

using platform::com::ComPtr;
using vexil_test::ConsoleConnection;

// Each test starts from the fixture's projects, which are destroyed in the fixture's destructor. A
// test only destroys a project that it did not get from NewSeq.
class TrackCopyTest : public vexil_test::TrackAutomationFixture {
protected:
    // The assertion belongs in SetUp because a fatal failure here makes gtest skip the test body,
    // so no test goes on to build projects without the library's documents.
    void SetUp() override { ASSERT_TRUE(library.Registered()); }
};

// The source holds three streams over two clips: a and b share one, and the frozen stream has its
// own. Expected stream counts are therefore 0 without clips, 2 without the frozen one and 3 with
// everything.
TEST_F(TrackCopyTest, ClonesCopyEachClipOnceAndSkipFrozenClipsUnlessAllAreWanted) {
    CSeq* seq = NewSeq(false);
    CTrack* source = CTrack::CreateTrack(seq, 1, 3, 1);
    CStream* a = CStream::CreateStream(source, 0, CStream::kTrackStream);
    ASSERT_TRUE(a && a->GetClipPtr());
    // Passing a's clip as the last argument puts b on that same clip instead of a new one. The
    // later check for a single new clip depends on this sharing.
    CStream* b = a->Clone(source, CStream::kClonePrivate, 1, a->GetClipPtr());
    CStream* frozen = CStream::CreateStream(source, 0, CStream::kTrackStream);
    ASSERT_TRUE(b && frozen && frozen->GetClipPtr());
    ASSERT_EQ(b->GetClipPtr(), a->GetClipPtr());
    frozen->GetClipPtr()->SetFlags(CClip::kFrozen, CClip::kFrozen);

    EXPECT_EQ(source->Clone(seq, 1, 1, 1, 0, FALSE, nullptr, 1, FALSE), nullptr);  // id 1 is used
    // The fifth argument is the id wanted for the clone, and here it is the source's own. The
    // track count that follows shows that a refused clone leaves nothing behind in the project.
    EXPECT_EQ(source->Clone(seq, 1, 1, 0, 1, FALSE, nullptr, 1, FALSE), nullptr);
    EXPECT_EQ(seq->GetTrackCount(TRUE), 1);

    // With 0 as the second argument the clone gets the strip settings, such as port 3, but no
    // streams.
    CTrack* bare = source->Clone(seq, 0, 1, 0, 5, FALSE, nullptr, 1, FALSE);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetStreamCount(), 0);
    EXPECT_EQ(bare->GetStrip().port, 3);

    // Clone fills this map from each source stream to its copy. A skipped stream gets no entry, so
    // a caller has to expect a failed lookup.
    CDict<CStream*, CStream*> map;
    CTrack* copy = source->Clone(seq, 1, 1, 0, 6, FALSE, &map, 1, FALSE);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetStreamCount(), 2);
    CStream* ca = nullptr;
    CStream* cb = nullptr;
    ASSERT_TRUE(map.Lookup(a, &ca));
    ASSERT_TRUE(map.Lookup(b, &cb));
    EXPECT_FALSE(map.Contains(frozen));
    EXPECT_EQ(map.GetCount(), 2);
    // Both copies belong to one new clip.
    EXPECT_EQ(ca->GetClipPtr(), cb->GetClipPtr());
    // Sharing is rebuilt among the copies only. If the new streams stayed on the source's clip,
    // the two tracks would still be tied together through it.
    EXPECT_NE(ca->GetClipPtr(), a->GetClipPtr());

    // With 2 as the second argument and TRUE as the last, the frozen stream comes along as well: 2
    // + 1 = 3.
    CTrack* all = source->Clone(seq, 2, 1, 0, 7, FALSE, nullptr, 1, TRUE);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetStreamCount(), 3);
}

TEST_F(TrackCopyTest, SettingsCopyCarriesStateWordsAndTheSpecialFlagOnlyTo2047) {
    CSeq* seq = NewSeq(false);
    CSeq* other = NewSeq(false);
    CTrack* source = CTrack::CreateTrack(seq, 1, 2, 1);
    source->SetName(u"Lead");
    source->SetSolo(TRUE);
    source->SetMute(TRUE);
    source->SetRecordArm(TRUE);
    // The source's second and third state words, then what the destination must hold. The second
    // word arrives as at least 1, so 0 becomes 1 while 3 stays 3; the third arrives unchanged.
    struct Words {
        std::uint32_t second, third, wantSecond, wantThird;
    };
    // Runs through 10, 11 and 12, so each round copies into a fresh track and nothing carries over
    // from the round before.
    std::int32_t id = 10;
    for (const Words& w : {Words{0, 0, 1, 0}, Words{3, 1, 3, 1}, Words{0, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "source words " << w.second << ", " << w.third);
        source->SetStateWordValue(0, 77);
        source->SetStateWordValue(1, w.second);
        source->SetStateWordValue(2, w.third);
        CTrack* dest = CTrack::CreateTrack(seq, id++, 0, 1);
        dest->SetStateWordValue(0, 5);
        // Data flows from the object to the argument, against what the name suggests: dest is
        // written and source is only read. Swapping the two would overwrite the source's settings.
        source->CopySettingsFrom(dest);
        // State word 0 is not part of the copy: the destination keeps its 5 although the source
        // holds 77.
        EXPECT_EQ(dest->GetStateWordValue(0), 5u);
        EXPECT_EQ(dest->GetStateWordValue(1), w.wantSecond);
        EXPECT_EQ(dest->GetStateWordValue(2), w.wantThird);
        EXPECT_EQ(dest->GetName(TRUE), CString(u"Lead"));
        EXPECT_EQ(dest->GetStrip().port, 2);
        EXPECT_EQ(dest->GetStrip().solo, 1);
        EXPECT_TRUE(dest->GetStrip().statusFlags & CStrip::kMutedByUser);
        EXPECT_EQ(dest->GetStrip().recordArmed, 1);
    }
    // The copy goes through the project's solo count too: the source and its three destinations
    // make 4.
    EXPECT_EQ(seq->GetCounter(CSeq::kSoloCounter), 4);

    CTrack* special = CTrack::CreateTrack(seq, CTrack::kSpecialId, 0, 1);
    CTrack* five = CTrack::CreateTrack(other, 5, 0, 1);
    CTrack* otherSpecial = CTrack::CreateTrack(other, CTrack::kSpecialId, 0, 1);
    // The flag is not handed to a track with an ordinary id, so five stays plain, while a
    // destination that has the special id takes whatever the source holds.
    special->CopySettingsFrom(five);
    special->CopySettingsFrom(otherSpecial);
    EXPECT_FALSE(five->IsSpecial());
    EXPECT_TRUE(otherSpecial->IsSpecial());
    // The same rule in the other direction: the destination has the special id, so it receives the
    // cleared flag of an ordinary track and stops being special.
    five->CopySettingsFrom(otherSpecial);
    EXPECT_FALSE(otherSpecial->IsSpecial());
}

// Two connected projects with separate documents, and tracks with different ids (2 and 7). A value
// can only arrive by being written to the destination's own group or held on its track as pending.
TEST_F(TrackCopyTest, AutomationGoesToTheOtherProjectsGroupsOrStaysPending) {
    CSeq* from = NewSeq(true);
    CSeq* to = NewSeq(true);
    CTrack* source = CTrack::CreateTrack(from, 2, -1, 1);
    CTrack* dest = CTrack::CreateTrack(to, 7, -1, 1);
    ASSERT_TRUE(source->AreAudioParamsConnected() && dest->AreAudioParamsConnected());
    ComPtr<IParamConnectionGroup> volume;
    source->GetVolumeGroup(volume.GetAddressOf());
    // Value and offset differ, so a copy that mixed them up or dropped the offset would show.
    ASSERT_EQ(volume->NotifyEx(nullptr, 0.6, 0.7), S_OK);
    // A parameter the destination has no group for, switched off.
    auto knob = Console(DocOf(from).Get(), 2, kKeyOffset, kAnyParameter);
    ASSERT_TRUE(knob);
    ASSERT_EQ(knob->Group()->Notify(nullptr, 0.3, FALSE), S_OK);
    // Disabling the group is what the pending entry's flag has to reflect as 0 further down.
    ASSERT_EQ(knob->Group()->EnableGroup(FALSE), S_OK);

    source->CopySettingsFrom(dest);

    ComPtr<IParamConnectionGroup> theirs;
    dest->GetVolumeGroup(theirs.GetAddressOf());
    ASSERT_TRUE(theirs);
    // Distinct groups prove that the numbers were carried over, and that the destination was not
    // simply attached to the source's group.
    ASSERT_NE(theirs.Get(), volume.Get());
    double value = 0, offset = 0;
    ASSERT_EQ(theirs->GetValue(&value), S_OK);
    ASSERT_EQ(theirs->GetOffsetValue(&offset), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.6);
    EXPECT_DOUBLE_EQ(offset, 0.7);
    // Starts at 9 so that the expected 0 can only come from the lookup writing it.
    std::uint32_t flag = 9;
    // A zero result means the entry was found, hence ASSERT_FALSE; the outputs are read only after
    // that.
    ASSERT_FALSE(dest->FindPendingParam(kKeyOffset, kAnyParameter, &value, &offset, &flag));
    EXPECT_DOUBLE_EQ(value, 0.3);
    EXPECT_EQ(flag, 0u);
    // Nothing went into the destination project's own document for it.
    ComPtr<IParamConnectionGroup> none;
    dest->GetKeyOffsetGroup(none.GetAddressOf());
    EXPECT_FALSE(none);
}

TEST_F(TrackCopyTest, TheJournalExchangesNamesPortsSoloAndArmButNotMute) {
    CSeq* seq = NewSeq(false);
    CTrack* a = CTrack::CreateTrack(seq, 1, 1, 1);
    CTrack* b = CTrack::CreateTrack(seq, 2, 2, 1);
    a->SetName(u"A");
    b->SetName(u"B");
    a->SetSolo(TRUE);
    a->SetRecordArm(TRUE);
    a->SetMute(TRUE);
    // Only a gets a bank, so after the swap b holds 4 and a holds the -1 that b had.
    a->GetStrip().SetBank(4);
    a->SwapForJournal(b);
    EXPECT_EQ(a->GetName(TRUE), CString(u"B"));
    EXPECT_EQ(b->GetName(TRUE), CString(u"A"));
    EXPECT_EQ(a->GetStrip().port, 2);
    EXPECT_EQ(b->GetStrip().port, 1);
    EXPECT_EQ(a->GetStrip().solo, 0);
    EXPECT_EQ(b->GetStrip().solo, 1);
    EXPECT_EQ(a->GetStrip().recordArmed, 0);
    EXPECT_EQ(b->GetStrip().recordArmed, 1);
    EXPECT_EQ(a->GetStrip().bank, -1);
    EXPECT_EQ(b->GetStrip().bank, 4);
    // Mute stays with the track object: a was muted before the exchange and still is, though its
    // name, port and bank are now b's.
    EXPECT_TRUE(a->GetStrip().statusFlags & CStrip::kMutedByUser);
    EXPECT_FALSE(b->GetStrip().statusFlags & CStrip::kMutedByUser);
    // One track is soloed and one armed both before and after, so the project's totals must stay
    // at 1 even though the states changed owner.
    EXPECT_EQ(seq->GetCounter(CSeq::kSoloCounter), 1);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 1);
}

TEST_F(TrackCopyTest, MovingReconnectsOnlyWhenTheConnectedStateChanges) {
    CSeq* first = NewSeq(true);
    // The second project shares the first one's automation document, while the offline project
    // gets its own and is never connected.
    CSeq* second = NewSeq(true, DocOf(first).Get());
    CSeq* offline = NewSeq(false);
    CTrack* t = CTrack::CreateTrack(first, 4, -1, 1);
    t->SetSolo(TRUE);
    ComPtr<IParamConnectionGroup> volume;
    t->GetVolumeGroup(volume.GetAddressOf());
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->Notify(nullptr, 0.4, FALSE), S_OK);

    // Between two connected projects the links are left as they are: a
    // track that was disconnected stays so.
    double value = 0;
    // Disconnecting by hand sets the track apart from its connected project. A move that always
    // reconnected would then be caught.
    ASSERT_EQ(t->DisconnectAudioParams(FALSE), S_OK);
    t->MoveToSequence(second);
    EXPECT_FALSE(t->AreAudioParamsConnected());
    EXPECT_FALSE(first->HasTrackId(4));
    EXPECT_TRUE(second->HasTrackId(4));
    EXPECT_EQ(t->GetSeq(), second);
    // The time converter must follow the track to its new project; otherwise it would still point
    // at the time server of the project it left.
    EXPECT_EQ(t->GetProjectConverter(), static_cast<ITimeConvert*>(second->GetTimeServer()));
    EXPECT_EQ(first->GetCounter(CSeq::kSoloCounter), 0);
    EXPECT_EQ(second->GetCounter(CSeq::kSoloCounter), 1);

    // Into a disconnected project the links go, their values kept.
    ASSERT_EQ(t->ConnectAudioParams(), S_OK);
    // Releases the old group before the new pointer is stored, so the value read next comes from
    // the group made by reconnecting.
    t->GetVolumeGroup(volume.ReleaseAndGetAddressOf());
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->GetValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.4);  // what it held when it was disconnected
    // A new value, so the checks after the next two moves cannot pass on the 0.4 kept from the
    // earlier disconnect.
    ASSERT_EQ(volume->Notify(nullptr, 0.45, FALSE), S_OK);
    t->MoveToSequence(offline);
    EXPECT_FALSE(t->AreAudioParamsConnected());
    EXPECT_FALSE(t->HasMidiConnections());
    ASSERT_FALSE(t->FindPendingParam(kVolume, kAnyParameter, &value, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(value, 0.45);
    EXPECT_EQ(offline->GetCounter(CSeq::kSoloCounter), 1);

    // And back into a connected one they are made again, with the value.
    t->MoveToSequence(first);
    EXPECT_TRUE(t->AreAudioParamsConnected());
    ComPtr<IParamConnectionGroup> again;
    t->GetVolumeGroup(again.GetAddressOf());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->GetValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.45);
}

TEST_F(TrackCopyTest, AMixdownCopyHasEveryTrackOnItsOwnTimeServer) {
    CSeq* seq = NewSeq(false);
    vexil_test::FakeAudioDocument* doc = factory.last;
    CTrack* lead = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_TRUE(CTrack::CreateTrack(seq, 2, -1, 1));
    ASSERT_TRUE(CTrack::CreateTrack(seq, CTrack::kSpecialId, 0, 1));
    // The topology lists the tracks in the reverse of their creation order. The copy must come out
    // as 2, 1 and then the special track, which is not in this list.
    doc->topology.tracks = {2, 1};
    lead->SetName(u"Lead");
    CStream* s = CStream::CreateStream(lead, 0, CStream::kTrackStream);
    ASSERT_EQ(s->InsertEvent(0, vexil_test::NoteAt(100)), 1);
    seq->SetMidiFileFormat(1);
    // Taken before the copy is made, to compare with the original's event time once the copy has
    // been destroyed.
    CXTime before;
    s->GetEventAndTime(0, &before);

    CSeq* copy = seq->CreateMixdownCopy(FALSE, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTrackCount(TRUE), 3);
    EXPECT_TRUE(copy->HasTrackId(CTrack::kSpecialId));
    std::vector<std::int32_t> order;
    ASSERT_EQ(copy->GetTrackIds(&order, TRUE), S_OK);
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 1, CTrack::kSpecialId}));
    CTrack* copied = nullptr;
    ASSERT_EQ(copy->GetTrackById(1, &copied), S_OK);
    EXPECT_EQ(copied->GetName(TRUE), CString(u"Lead"));
    ASSERT_EQ(copied->GetStreamCount(), 1);
    EXPECT_EQ(copied->GetStreamAt(0)->GetEventCount(), 1);
    EXPECT_NE(copy->GetTimeServer(), seq->GetTimeServer());
    EXPECT_EQ(copy->GetMidiFileFormat(), 1);
    CTrack* special = nullptr;
    ASSERT_EQ(copy->GetTrackById(CTrack::kSpecialId, &special), S_OK);
    EXPECT_TRUE(special->IsSpecial());

    // The copy did not come from NewSeq, so the test destroys it itself. Doing so before the last
    // checks shows that the original's tracks, events and times do not depend on the copy.
    ASSERT_EQ(CSeq::Destroy(copy), S_OK);
    EXPECT_EQ(seq->GetTrackCount(TRUE), 3);
    ASSERT_EQ(lead->GetStreamCount(), 1);
    EXPECT_EQ(lead->GetStreamAt(0)->GetEventCount(), 1);
    CXTime after;
    lead->GetStreamAt(0)->GetEventAndTime(0, &after);
    EXPECT_EQ(after.GetTicks64(), before.GetTicks64());
    EXPECT_EQ(after.GetTicks64(), 100 * vexil_test::kTick);
}

TEST_F(TrackCopyTest, EffectsAreCopiedWithTheirState) {
    vexil_test::FakeTrackEffectsBins bins;
    constexpr GUID kEcho = platform::com::guidOf("0000000E-0000-0000-0000-0000000000E1");
    constexpr GUID kDrive = platform::com::guidOf("0000000E-0000-0000-0000-0000000000E2");
    CSeq* seq = NewSeq(false);
    CTrack* source = CTrack::CreateTrack(seq, 1, 0, 1);
    vexil_test::FakeEffectsBin* from = bins.Of(source);
    // The states differ in length as well as content, 3 bytes against 1, so swapped slots or a
    // wrong announced size would be noticed.
    from->Add(kEcho)->state = {1, 2, 3};
    from->Add(kDrive)->state = {9};
    from->value = 7;

    // The sixth argument, TRUE, asks for the effects; the second is 0, so no streams are copied.
    CTrack* copy = source->Clone(seq, 0, 0, 0, 2, TRUE, nullptr, 1, FALSE);
    ASSERT_NE(copy, nullptr);
    vexil_test::FakeEffectsBin* to = bins.Of(copy);
    ASSERT_EQ(to->slots.size(), 2u);
    EXPECT_EQ(to->value, 7);
    EXPECT_EQ(to->slots[0].reference.clsid, kEcho);
    EXPECT_EQ(to->slots[1].reference.clsid, kDrive);
    EXPECT_EQ(to->slots[0].mode, 3);
    EXPECT_EQ(to->slots[0].effect->state, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(to->slots[0].effect->announcedSize, 3u);
    EXPECT_EQ(to->slots[1].effect->state, (std::vector<std::uint8_t>{9}));

    // A state that cannot be saved fails the clone and leaves no track.
    from->slots[1].effect->saveResult = E_FAIL;
    // It is the second effect that fails, so the clone has to be undone as a whole, and id 3 must
    // not remain in the project.
    EXPECT_EQ(source->Clone(seq, 0, 0, 0, 3, TRUE, nullptr, 1, FALSE), nullptr);
    EXPECT_FALSE(seq->HasTrackId(3));
    // A track without a bin has nothing to copy.
    CTrack* bare = CTrack::CreateTrack(seq, 4, 0, 1);
    EXPECT_NE(bare->Clone(seq, 0, 0, 0, 5, TRUE, nullptr, 1, FALSE), nullptr);
}

TEST_F(TrackCopyTest, SynthsInAnAudioTracksBinCount) {
    vexil_test::FakeTrackEffectsBins bins;
    constexpr GUID kSynth = platform::com::guidOf("0000000F-0000-0000-0000-0000000000F1");
    constexpr GUID kWrapped = platform::com::guidOf("0000000F-0000-0000-0000-0000000000F2");
    constexpr GUID kPlain = platform::com::guidOf("0000000F-0000-0000-0000-0000000000F3");
    CSeq* seq = NewSeq(false);
    CTrack* audio = CTrack::CreateTrack(seq, 1, -1, 1);
    vexil_test::FakeEffectsBin* bin = bins.Of(audio);
    // Wrapper kind 2 does not count as a synth, so the track still reports none; kind 3, added
    // next, does.
    bin->Add(kPlain)->wrapperKind = 2;
    EXPECT_FALSE(audio->HasSoftSynth());
    bin->Add(kWrapped)->wrapperKind = 3;
    // Added with 0 as the second argument, this slot counts as a synth without any wrapper kind
    // being set. The resulting set holds it and the wrapped one, but not the plain effect.
    bin->Add(kSynth, 0);
    EXPECT_TRUE(audio->HasSoftSynth());
    GuidSet synths;
    EXPECT_EQ(audio->GetSoftSynths(&synths, FALSE), S_OK);
    EXPECT_EQ(synths, (GuidSet{kWrapped, kSynth}));
    // A MIDI track's bin holds no synths of its own.
    CTrack* midi = CTrack::CreateTrack(seq, 2, 0, 1);
    // The same kind of slot that counted on the audio track (port -1) is ignored here, because
    // this track has port 0.
    bins.Of(midi)->Add(kSynth, 0);
    EXPECT_FALSE(midi->HasSoftSynth());
}

}  // namespace
