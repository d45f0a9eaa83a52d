// A track's automation connections through the real automation library: the
// audio track's own connections and their values across a disconnection,
// the groups of its mix parameters, the repair of older projects, and the
// solo and mute links between soft-synth tracks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/automation/named_connection.h"
#include "tests/model/track_automation_fixture.h"

namespace {

using platform::com::ComPtr;
using vexil_test::ConsoleConnection;

class TrackParamsTest : public vexil_test::TrackAutomationFixture {};

TEST_F(TrackParamsTest, VolumeValueAndOffsetComeBackAfterADisconnection) {
    // Stops here when the library is not registered, because the groups compared below come from
    // it and each later check would fail for that reason alone.
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(true);
    // Port -1 is what makes this an audio track; the tests that need a MIDI track pass 0 or a
    // higher port instead.
    CTrack* audio = CTrack::CreateTrack(seq, 2, -1, 1);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->AreAudioParamsConnected());
    ComPtr<IParamConnectionGroup> group;
    audio->GetVolumeGroup(group.GetAddressOf());
    ASSERT_TRUE(group);
    // A fader of the console in the same group hears what the group sends.
    auto fader = Console(DocOf(seq).Get(), 2, kVolume, kAnyParameter);
    ASSERT_TRUE(fader);
    // The console connection was made with the track's number 2 and the volume type, and that
    // alone is enough to land it in the track's own group.
    ASSERT_EQ(fader->Group().Get(), group.Get());
    // Value and offset differ on purpose, so a mix-up of the two shows in the checks after the
    // disconnection.
    ASSERT_EQ(group->NotifyEx(nullptr, 0.6, 0.7), S_OK);

    EXPECT_EQ(audio->DisconnectAudioParams(FALSE), S_OK);
    EXPECT_FALSE(audio->AreAudioParamsConnected());
    // A fresh pointer is needed because the first one still holds its reference. That reference
    // keeps the group alive through the disconnection, so it can be compared with the group found
    // after reconnecting.
    ComPtr<IParamConnectionGroup> none;
    audio->GetVolumeGroup(none.GetAddressOf());
    EXPECT_FALSE(none);
    // Kept for the whole type, so any number of it finds the value.
    double value = 0, offset = 0;
    std::uint32_t flag = 0;
    // A result of zero means the value was found, hence ASSERT_FALSE. Number 5 was never used for
    // a connection here, which shows that the lookup goes by type.
    ASSERT_FALSE(audio->FindPendingParam(kVolume, 5, &value, &offset, &flag));
    EXPECT_DOUBLE_EQ(value, 0.6);
    EXPECT_DOUBLE_EQ(offset, 0.7);
    EXPECT_EQ(flag, 1u);

    // Meanwhile the console moves the group elsewhere.
    ASSERT_EQ(group->Notify(nullptr, 0.1, FALSE), S_OK);
    // Reconnecting has to send the pending 0.6 and 0.7 over the 0.1 that the group took in the
    // meantime; adopting the group's current value would lose the track's level. The second call
    // finds the work done and answers S_FALSE.
    EXPECT_EQ(audio->ConnectAudioParams(), S_OK);
    EXPECT_EQ(audio->ConnectAudioParams(), S_FALSE);
    ComPtr<IParamConnectionGroup> again;
    audio->GetVolumeGroup(again.GetAddressOf());
    ASSERT_EQ(again.Get(), group.Get());
    ASSERT_EQ(group->GetValue(&value), S_OK);
    ASSERT_EQ(group->GetOffsetValue(&offset), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.6);
    EXPECT_DOUBLE_EQ(offset, 0.7);
    // back() on an empty vector is undefined, so this has to stop the test first. The last value
    // heard being 0.6 and not 0.1 proves that the restored value was sent to the group's members
    // and not just stored.
    ASSERT_FALSE(fader->values.empty());
    EXPECT_DOUBLE_EQ(fader->values.back(), 0.6);
    // The mix code reads the same group.
    float volume = 0;
    // Code 0 with sub 0 is the volume. The result is a float, so it is compared with 0.6f; the
    // double 0.6 is a slightly different number.
    EXPECT_EQ(audio->GetMixParam(0, 0, &volume), S_OK);
    EXPECT_FLOAT_EQ(volume, 0.6f);
}

TEST_F(TrackParamsTest, MixParamGroupsAreFoundByCode) {
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(true);
    CTrack* midi = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(midi, nullptr);
    ASSERT_TRUE(midi->HasMidiConnections());
    // The send of controller 93 has a group once something is bound to it.
    auto send = Console(DocOf(seq).Get(), 1, kController, 93);
    ASSERT_TRUE(send);
    // The group is switched off first, so that the write further down can be seen to switch it on
    // again.
    ASSERT_EQ(send->Group()->EnableGroup(FALSE), S_OK);

    // One row of the lookup table: the code and sub passed in, and the result expected. Code 21
    // with sub 0 is the send bound above to controller 93. A code that has no group at all is told
    // apart by E_NOTIMPL from a lookup that fails with E_FAIL.
    struct Lookup {
        std::int32_t code, sub;
        HRESULT hr;
    };
    // Every controller the track made for itself is in a group from the start.
    for (const Lookup& l : {Lookup{21, 0, S_OK}, Lookup{21, 1, S_OK}, Lookup{21, 2, E_FAIL},
                            Lookup{4, 0, E_NOTIMPL}, Lookup{16, 0, E_FAIL}, Lookup{0, 0, S_OK}}) {
        SCOPED_TRACE(testing::Message() << "code " << l.code << " sub " << l.sub);
        // Starts as a non-null dummy, so the rows that fail also prove that the method clears the
        // output. Were it left untouched, the check for null would fail.
        IParamConnectionGroup* group = reinterpret_cast<IParamConnectionGroup*>(1);
        EXPECT_EQ(midi->GetMixParamGroup(l.code, l.sub, &group), l.hr);
        EXPECT_EQ(group != nullptr, l.hr == S_OK);
        // A group that is handed out carries a reference, and with a raw pointer the caller has to
        // give it back by hand.
        if (group)
            group->Release();
    }
    // Writing the send enables its group and sets its value.
    EXPECT_EQ(midi->SetMixParam(21, 0, 0.25f), S_OK);
    EXPECT_EQ(send->Group()->IsGroupEnabled(), S_OK);
    float level = 0;
    EXPECT_EQ(midi->GetMixParam(21, 0, &level), S_OK);
    EXPECT_FLOAT_EQ(level, 0.25f);
    // Controller 91 can be enabled though the test bound nothing to it, while 20 is refused.
    // Controller 93 is still on from the write through code 21.
    EXPECT_EQ(midi->EnableMidiControllerGroup(91), S_OK);
    EXPECT_EQ(midi->EnableMidiControllerGroup(20), E_FAIL);
    EXPECT_EQ(midi->IsMidiControllerGroupEnabled(93), S_OK);
}

TEST_F(TrackParamsTest, AMissingKeyOffsetGroupIsLookedUpAgain) {
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(true);
    CTrack* midi = CTrack::CreateTrack(seq, 1, 0, 1);
    ComPtr<IParamConnectionGroup> group;
    midi->GetKeyOffsetGroup(group.GetAddressOf());
    // The first lookup finds nothing, as no key offset connection exists yet. That miss must not
    // be remembered: once the console makes one for track 1, the same call has to return its
    // group.
    EXPECT_FALSE(group);
    auto control = Console(DocOf(seq).Get(), 1, kKeyOffset, kAnyParameter);
    ASSERT_TRUE(control);
    midi->GetKeyOffsetGroup(group.GetAddressOf());
    EXPECT_EQ(group.Get(), control->Group().Get());
    // Another track's key offset is not this one's.
    CTrack* other = CTrack::CreateTrack(seq, 3, 0, 1);
    ComPtr<IParamConnectionGroup> theirs;
    other->GetKeyOffsetGroup(theirs.GetAddressOf());
    // The type is the same but the track number is 3 and not 1, so the search must match the
    // number too.
    EXPECT_FALSE(theirs);
}

TEST_F(TrackParamsTest, OlderProjectsGetTheirVolumeConnectionsRenumbered) {
    ASSERT_TRUE(library.Registered());
    // One project version and the parameter number that the stored connection should carry once
    // the track has connected.
    struct Version {
        const char16_t* text;
        std::uint32_t number;  // of the stored connection after connecting
    };
    // Only the 10.3 project has its stored 0 changed to kAnyParameter. The versions on both sides
    // of it, 9.0 and 10.5, keep the 0, so a plain test for an older version would not do.
    for (const Version& v : {Version{u"10.3.0.1", kAnyParameter}, Version{u"10.5.0.1", 0u},
                             Version{u"9.0.0.1", 0u}}) {
        SCOPED_TRACE(testing::Message() << "version " << CString(v.text).GetLength());
        CSeq* seq = NewSeq(true);
        // The version has to be in place before CreateTrack, since the track connects its audio
        // parameters while it is being created and the renumbering is seen right after that.
        seq->SetFileVersion(v.text);
        // A connection an older program made with a parameter number.
        ComPtr<IParamConnection> stored;
        // Made for track 2, the number the audio track gets below, and with parameter number 0
        // where the console connections of these tests use kAnyParameter.
        ASSERT_EQ(CreateNamedConnection(u"stored", 0.5, 2, kVolume, nullptr, 0,
                                        DocOf(seq).Get(), stored.GetAddressOf()),
                  S_OK);
        ASSERT_EQ(stored->BindToConnectionGroup(), S_OK);
        LeaveAtEnd(stored.Get());
        CTrack* audio = CTrack::CreateTrack(seq, 2, -1, 1);
        ASSERT_TRUE(audio && audio->AreAudioParamsConnected());
        GUID type{};
        // Starts as 7, which is neither of the expected numbers, so a call that leaves it
        // unwritten cannot pass.
        std::uint32_t number = 7;
        ASSERT_EQ(stored->GetParameterAttributes(&type, &number), S_OK);
        EXPECT_EQ(number, v.number);
        ComPtr<IParamConnectionGroup> group, storedGroup;
        audio->GetVolumeGroup(group.GetAddressOf());
        stored->GetConnectionGroup(storedGroup.GetAddressOf());
        // Renumbered or not, the stored connection and the track must end up in one group;
        // otherwise the stored one would no longer move the track's volume.
        EXPECT_EQ(group.Get(), storedGroup.Get());
    }
}

TEST_F(TrackParamsTest, NamedConnectionsKeepAtMost255CharactersOfTheirName) {
    ASSERT_TRUE(library.Registered());
    IAutomationDoc* doc = NewDoc();
    // 300 characters are 45 more than are kept, so the cut at 255 is seen in both the length and
    // the content.
    const std::u16string name(300, u'n');
    ComPtr<IParamConnection> c;
    ASSERT_EQ(CreateNamedConnection(name.c_str(), 0.5, 4, kPan, nullptr, kAnyParameter, doc,
                                    c.GetAddressOf()),
              S_OK);
    LPWSTR kept = nullptr;
    ASSERT_EQ(c->GetName(&kept), S_OK);
    EXPECT_EQ(std::u16string(kept), name.substr(0, 255));
    // GetName hands over a string in COM task memory, which the caller has to free.
    CoTaskMemFree(kept);
    GUID type{}, container{}, instance{};
    INT number = 0;
    c->GetConnectionType(&type);
    c->GetContainerAttributes(&container, &number, &instance);
    EXPECT_EQ(type, CONNTYPE_STRIP);
    EXPECT_EQ(container, CONTAINER_TRACK);
    // A null output pointer is refused before anything else can matter, because there would be
    // nobody to hand the connection to.
    EXPECT_EQ(CreateNamedConnection(u"x", 0, 1, kPan, nullptr, 0, doc, nullptr), E_INVALIDARG);
    // The named-GUID table knows the volume parameter.
    CString text;
    EXPECT_EQ(GetGuidNameInto(kVolume, &text), S_OK);
    EXPECT_FALSE(text.IsEmpty());
}

TEST_F(TrackParamsTest, NamedConnectionsAreSetUpInOrderWithTheirAttributes) {
    ASSERT_TRUE(library.Registered());
    IAutomationDoc* doc = NewDoc();
    ComPtr<IParamConnection> c;
    ASSERT_EQ(CreateNamedConnection(u"Pan", 0.25, 6, kPan, u"ignored", 3, doc, c.GetAddressOf()),
              S_OK);
    // The name and the neutral value are set before the lock, the attributes between Lock(TRUE)
    // and Lock(FALSE). The whole log is compared, so an extra, missing or swapped call fails too.
    EXPECT_EQ(*connectionFactory.log,
              (std::vector<std::string>{"SetName", "SetNeutralValue", "Lock(TRUE)",
                                        "SetConnectionType", "SetContainerAttributes",
                                        "SetCategoryAttributes", "SetParameterAttributes",
                                        "Lock(FALSE)"}));
    GUID container{}, instance{}, category{}, clsid{}, type{};
    INT number = 0;
    std::uint32_t parameter = 0;
    double neutral = 0;
    ASSERT_EQ(c->GetContainerAttributes(&container, &number, &instance), S_OK);
    ASSERT_EQ(c->GetCategoryAttributes(&category, &clsid), S_OK);
    ASSERT_EQ(c->GetParameterAttributes(&type, &parameter), S_OK);
    ASSERT_EQ(c->GetNeutralValue(&neutral), S_OK);
    EXPECT_EQ(number, 6);
    // The instance and the category's class id stay GUID_NULL: the caller has no argument for
    // them, and the fourth one, passed as text here, leaves no trace in any attribute read back.
    EXPECT_EQ(instance, GUID_NULL);
    EXPECT_EQ(category, CATEGORY_MIXER);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(type, kPan);
    EXPECT_EQ(parameter, 3u);
    EXPECT_EQ(neutral, 0.25);
    // The connection is the document's, found there by its id.
    GUID id{};
    ASSERT_EQ(c->GetID(&id), S_OK);
    ComPtr<IParamConnections> table;
    ASSERT_EQ(doc->QueryInterface(platform::com::uuidof<IParamConnections>(),
                                  platform::com::ppvArg(table.GetAddressOf())),
              S_OK);
    ComPtr<IParamConnection> found;
    EXPECT_EQ(table->Find(&id, found.GetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), c.Get());
}

TEST_F(TrackParamsTest, AFailingSetUpStepReleasesTheNamedConnection) {
    ASSERT_TRUE(library.Registered());
    IAutomationDoc* doc = NewDoc();
    // A failure code of the test's own, so getting it back proves that the step's result was
    // passed on and not replaced by a general one.
    const HRESULT kFailure = static_cast<HRESULT>(0x80041234u);
    struct Case {
        const char* failing;
        std::vector<std::string> calls;  // up to the release
    };
    // Each row stops at its failing step, yet Lock(FALSE) ends every list, even when the name or
    // Lock(TRUE) itself failed. A change that returns early on failure would break that pairing.
    const Case cases[] = {
        // The name failing: no neutral value, no attribute, but the bracket.
        {"SetName", {"SetName", "Lock(TRUE)", "Lock(FALSE)"}},
        {"SetNeutralValue", {"SetName", "SetNeutralValue", "Lock(TRUE)", "Lock(FALSE)"}},
        {"Lock(TRUE)", {"SetName", "SetNeutralValue", "Lock(TRUE)", "Lock(FALSE)"}},
        {"SetCategoryAttributes",
         {"SetName", "SetNeutralValue", "Lock(TRUE)", "SetConnectionType",
          "SetContainerAttributes", "SetCategoryAttributes", "Lock(FALSE)"}},
        // Unlocking is the last step; its failure is the result.
        {"Lock(FALSE)",
         {"SetName", "SetNeutralValue", "Lock(TRUE)", "SetConnectionType",
          "SetContainerAttributes", "SetCategoryAttributes", "SetParameterAttributes",
          "Lock(FALSE)"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.failing);
        // The factory and its log serve all rows, so the log is emptied and the failure replaced
        // each time; calls of an earlier row would otherwise be counted in this one.
        connectionFactory.log->clear();
        connectionFactory.failures = {{k.failing, kFailure}};
        IParamConnection* out = reinterpret_cast<IParamConnection*>(1);
        EXPECT_EQ(CreateNamedConnection(u"x", 0.5, 1, kPan, nullptr, 0, doc, &out), kFailure);
        EXPECT_EQ(out, nullptr);
        std::vector<std::string> expected = k.calls;
        // The entry is logged when the connection goes away, so its place at the end shows that
        // the last reference was dropped, and only after the unlocking.
        expected.push_back("destroyed");
        EXPECT_EQ(*connectionFactory.log, expected);
    }
}

TEST_F(TrackParamsTest, NamedConnectionsNeedAFactoryThatMakesThem) {
    IAutomationDoc* doc = NewDoc();
    IParamConnection* out = reinterpret_cast<IParamConnection*>(1);
    // The factory's refusals come back unchanged, with nothing made.
    connectionFactory.refuseWith = E_OUTOFMEMORY;
    EXPECT_EQ(CreateNamedConnection(u"x", 0, 1, kPan, nullptr, 0, doc, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    connectionFactory.refuseWith = S_OK;
    EXPECT_EQ(CreateNamedConnection(u"x", 0, 1, kPan, nullptr, 0, nullptr, &out), E_POINTER);
    // Neither the refusal nor the missing document counts as a connection made. The refusal is
    // switched off before the second call, so E_POINTER there comes from the null document.
    EXPECT_EQ(connectionFactory.made, 0);
    // With no factory registered the call fails with E_FAIL. The registration is shared state
    // outside the fixture, so the fixture's factory is put back afterwards.
    SetTrackMidiConnectionFactory(nullptr);
    EXPECT_EQ(CreateNamedConnection(u"x", 0, 1, kPan, nullptr, 0, doc, &out), E_FAIL);
    SetTrackMidiConnectionFactory(&connectionFactory);
}

// Two MIDI tracks play synth X; its audio track carries X's first output.
class SynthLinkTest : public vexil_test::TrackAutomationFixture {
protected:
    static constexpr GUID kSynthX = platform::com::guidOf("0000000B-0000-0000-0000-0000000000BB");
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        racks.synths = {{kSynthX, 2}};
        // Port 4 leads to synth X, and giving that port to m1 and m2 is what makes them its
        // players. Racks and ports are filled in before the project and its tracks are made.
        outPorts.synthPorts[4] = kSynthX;
        seq = NewSeq(true);
        m1 = CTrack::CreateTrack(seq, 1, 4, 1);
        m2 = CTrack::CreateTrack(seq, 2, 4, 1);
        x = CTrack::CreateTrack(seq, 3, -1, 1);
        ASSERT_TRUE(m1 && m2 && x);
        // This input source ties the audio track to the synth; without it x would be an ordinary
        // audio track and no solo or mute would be passed on.
        x->SetInputSource(-2);
        // Each track's solo and mute buttons of the console: a value the
        // group sends comes back into the track's mix code.
        for (CTrack* t : {m1, m2, x}) {
            for (std::int32_t code : {2, 3}) {
                // Closes the loop between group and track: SetMixParam on one track sends through
                // a group, the button hears it and calls SetMixParam on its own track. The links
                // therefore have to end a propagation themselves, or the calls would go round
                // without end.
                auto button = Console(
                    DocOf(seq).Get(), t->GetIndex(), code == 3 ? kSolo : kMute, kAnyParameter,
                    [t, code](double v) { t->SetMixParam(code, 0, static_cast<float>(v)); });
                ASSERT_TRUE(button);
                // Kept in the fixture so that the buttons stay alive and go on listening for the
                // whole test.
                buttons.push_back(button);
            }
        }
    }
    static bool Soloed(CTrack* t) { return t->GetStrip().solo != 0; }
    // Reads the strip's own flag and not a mix parameter, so the check does not pass through the
    // code under test.
    static bool Muted(CTrack* t) { return t->GetStrip().statusFlags & CStrip::kMutedByUser; }

    CSeq* seq = nullptr;
    CTrack* m1 = nullptr;
    CTrack* m2 = nullptr;
    CTrack* x = nullptr;
    std::vector<ComPtr<ConsoleConnection>> buttons;
};

TEST_F(SynthLinkTest, SoloingAPlayerSolosTheSynthsAudioTrackUntilNoPlayerIsSoloed) {
    ASSERT_EQ(m1->SetMixParam(3, 0, 1.0f), S_OK);
    EXPECT_TRUE(Soloed(m1));
    EXPECT_TRUE(Soloed(x));
    EXPECT_FALSE(Soloed(m2));
    ASSERT_EQ(m2->SetMixParam(3, 0, 1.0f), S_OK);
    // Taking the solo off m1 must look at the other players first: m2 is still soloed, so x stays
    // so. Only when m2 is released as well does x follow.
    ASSERT_EQ(m1->SetMixParam(3, 0, 0.0f), S_OK);
    EXPECT_FALSE(Soloed(m1));
    EXPECT_TRUE(Soloed(x));  // m2 still plays X soloed
    ASSERT_EQ(m2->SetMixParam(3, 0, 0.0f), S_OK);
    EXPECT_FALSE(Soloed(x));
    // Three tracks were soloed and released along the way. A count other than 0 would mean that a
    // linked change was counted twice or not taken back.
    EXPECT_EQ(seq->GetCounter(CSeq::kSoloCounter), 0);
}

TEST_F(SynthLinkTest, TheSynthsAudioTrackIsMutedOnlyWhenEveryPlayerIs) {
    ASSERT_EQ(m1->SetMixParam(2, 0, 1.0f), S_OK);
    EXPECT_TRUE(Muted(m1));
    // Solo and mute follow opposite rules: one soloed player is enough to solo x, but x must keep
    // sounding while m2 is still heard.
    EXPECT_FALSE(Muted(x));
    ASSERT_EQ(m2->SetMixParam(2, 0, 1.0f), S_OK);
    EXPECT_TRUE(Muted(x));
    // Unmuting one player always unmutes the synth's audio.
    ASSERT_EQ(m1->SetMixParam(2, 0, 0.0f), S_OK);
    EXPECT_FALSE(Muted(x));
    // Unmuting x must not run back to the players; m2 keeps the mute it was given.
    EXPECT_TRUE(Muted(m2));
}

TEST_F(SynthLinkTest, TheAudioTracksSoloReachesEveryPlayer) {
    // The link also works from the audio side: one call on x reaches both players of its synth.
    ASSERT_EQ(x->SetMixParam(3, 0, 1.0f), S_OK);
    EXPECT_TRUE(Soloed(m1));
    EXPECT_TRUE(Soloed(m2));
    // A propagation already running in another track decides alone.
    EXPECT_EQ(x->SetLinkedSolo(TRUE), S_OK);
    CTrack* plain = CTrack::CreateTrack(seq, 5, 0, 1);
    // Port 0 leads to no synth, so there is nothing to link and the answer is S_FALSE, which still
    // counts as success.
    EXPECT_EQ(plain->SetLinkedSolo(TRUE), S_FALSE);  // no soft synth
}

}  // namespace
