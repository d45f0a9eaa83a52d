// Choosing a plug-in's envelopes: a plug-in of three parameters in a one-slot
// chain, automation connections found per parameter, envelope streams on the
// owner's track (or the mains track for a bus) and a scripted picker.
#include "audio/plugins/commands/plugin_envelopes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interfaces/envelope_picker.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/audio/plugins/commands/apply_fixture.h"
#include "tests/audio/plugins/commands/plugin_envelope_fakes.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_connection.h"

namespace {

using platform::com::ComPtr;
using vexil_test::FakeParamConnection;
using Notice = vexil_test::FakeProjectDocument::Notice;
using envelopes_test::kPlugInClass;
using envelopes_test::OneSlotChain;
using envelopes_test::ParamPlugIn;

// A plug-in without parameters to automate.
class BarePlugIn final : public platform::com::ComObject<BarePlugIn, IUnknown> {};

// Remembers the list it was shown, runs `during` while open, then ticks the
// boxes as `choose` says and answers `ok`.
class ScriptedPicker final : public IEnvelopePicker {
public:
    bool RunEnvelopePicker(IProjectDocument*, std::vector<EnvelopePickerEntry>* entries) override {
        ++shown;
        // Copied before the callback and the ticks, so that seen keeps the state as offered and
        // not as chosen.
        seen = *entries;
        if (during)
            during();
        // Choices go by position in the list, not by parameter index. Surplus choices are ignored,
        // and entries beyond the last choice keep the state they came with. The ticks are written
        // even when the answer is a cancel.
        for (std::size_t i = 0; i < choose.size() && i < entries->size(); ++i)
            (*entries)[i].shown = choose[i];
        return ok;
    }
    int shown = 0;
    bool ok = true;
    std::vector<BOOL> choose;
    std::vector<EnvelopePickerEntry> seen;
    std::function<void()> during;
};

// A test prepares connections and envelope streams with Connect and Envelope, scripts the picker,
// calls ChoosePlugInEnvelopes, and then compares the list in picker.seen, the connections' hidden
// flags and the notices the document collected.
class PlugInEnvelopesTest : public apply_test::ApplyFixture {
protected:
    // Done in the constructor, so the factory already has the automation document when SetUp runs.
    PlugInEnvelopesTest() { factory.defaultAutomationDoc = &automation; }
    void SetUp() override {
        ApplyFixture::SetUp();
        SetEnvelopePicker(&picker);
        plugIn = platform::com::MakeComObject<ParamPlugIn>();
        chain.plugIn = plugIn;
    }
    void TearDown() override {
        // The registered picker is a member of this fixture, so the registration must end before
        // the fixture is destroyed.
        SetEnvelopePicker(nullptr);
        ApplyFixture::TearDown();
        // The project goes while the automation document it uses still exists.
        if (seq)
            CSeq::Destroy(seq);
        // The automation document belongs to this derived class and is destroyed before any base
        // class member, so the project cannot wait for the base destructor. The null leaves no
        // dangling pointer behind.
        seq = nullptr;
    }
    // Makes the search find a connection for this parameter. The returned raw pointer stays valid
    // for the whole test because the connections vector keeps a reference.
    FakeParamConnection* Connect(std::uint32_t index) {
        connections.push_back(FakeParamConnection::Make(
            platform::com::guidOf("7E2A9C40-0000-4B1D-9F3E-5A6B7C8D9E0F"), CONNTYPE_AUDIO));
        // Gives each connection its own id by writing the parameter index into the second group:
        // index 2 yields 7E2A9C40-0002-4B1D and so on.
        connections.back()->id.Data2 = static_cast<std::uint16_t>(index);
        automation.connectionsByParameter[index] = connections.back().Get();
        return connections.back().Get();
    }
    // An envelope stream of the parameter on the track, with one event when
    // asked, its attribute word set.
    CStream* Envelope(std::int32_t trackId, const GUID& owner, std::int32_t ownerId,
                      std::uint32_t index, bool withEvent, std::int32_t attribute) {
        CStream* stream = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        // The ASSERT macros return without a value and so do not compile in a function that
        // returns a stream; EXPECT is used instead.
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(stream->SetEnvelopeTarget(owner, ownerId, GUID_NULL, kPlugInParameterType,
                                            index, CATEGORY_PLUGIN, kPlugInClass, false),
                  S_OK);
        if (withEvent) {
            EXPECT_TRUE(stream->InsertEventAt(0, vexil_test::NoteAt(0)));
        }
        stream->SetDataAttribute(attribute);
        return stream;
    }
    static std::vector<std::u16string> Names(const std::vector<EnvelopePickerEntry>& entries) {
        std::vector<std::u16string> names;
        for (const auto& entry : entries)
            names.push_back(entry.name);
        return names;
    }

    vexil_test::FakeAutomationDocument automation;
    std::vector<ComPtr<FakeParamConnection>> connections;
    ComPtr<ParamPlugIn> plugIn;
    OneSlotChain chain;
    ScriptedPicker picker;
};

TEST_F(PlugInEnvelopesTest, ATrackPlugInListsItsConnectedParametersAndTakesTheChoice) {
    FakeParamConnection* gain = Connect(0);
    FakeParamConnection* mix = Connect(2);
    // Starts Mix hidden while Gain is shown, so that the choice below has to flip both, one in
    // each direction.
    mix->envelopeHidden = true;
    CStream* gainEnvelope = Envelope(3, CONTAINER_TRACK, 3, 0, true, 7);
    Envelope(3, CONTAINER_TRACK, 3, 2, false, 5);
    // Showing the list may redraw the envelope; its look must come back.
    picker.during = [&] { gainEnvelope->SetDataAttribute(99); };
    // The second choice is for Mix, parameter 2, because the unconnected Pan takes no place in the
    // list.
    picker.choose = {FALSE, TRUE};

    ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);

    ASSERT_EQ(picker.shown, 1);
    EXPECT_EQ(Names(picker.seen), (std::vector<std::u16string>{u"Gain", u"Mix"}));
    EXPECT_EQ(picker.seen[0].shown, TRUE);
    EXPECT_EQ(picker.seen[1].shown, FALSE);
    EXPECT_EQ(picker.seen[0].hasEnvelopeData, TRUE);
    EXPECT_EQ(picker.seen[1].hasEnvelopeData, FALSE);  // a stream without events
    EXPECT_EQ(picker.seen[0].streamAttribute, 7);
    EXPECT_EQ(picker.seen[1].parameterIndex, 2u);
    EXPECT_EQ(automation.connectionSearchContainer, CONTAINER_TRACK);
    EXPECT_EQ(automation.connectionSearchNumber, 3);
    EXPECT_EQ(automation.connectionSearchClass, kPlugInClass);

    EXPECT_TRUE(gain->envelopeHidden);
    EXPECT_FALSE(mix->envelopeHidden);
    // The callback set the attribute to 99 while the picker was open; 7 is the value from before
    // it opened.
    EXPECT_EQ(gainEnvelope->GetDataAttribute(), 7);
    // The vectors compare in order: first one exchange notice for track 3, although two parameters
    // changed, then the notice that envelopes are shown.
    EXPECT_EQ(document.notices,
              (std::vector<Notice>{{IProjectDocument::kHintTrackExchanged, 3},
                                   {IProjectDocument::kHintEnvelopesShown, -1}}));
}

TEST_F(PlugInEnvelopesTest, ABusPlugInsEnvelopesLiveOnTheMainsTrack) {
    Connect(1);
    picker.choose = {FALSE};
    // Without the mains track there is nowhere to show them.
    ChoosePlugInEnvelopes(&document, CONTAINER_BUS, 4, &chain, 0);
    EXPECT_EQ(picker.shown, 0);
    EXPECT_TRUE(document.notices.empty());

    AddTracks({CTrack::kSpecialId});
    // The stream lies on the mains track but names bus 4 as its owner, so the place and the owner
    // differ here, unlike for a track's plug-in.
    Envelope(CTrack::kSpecialId, CONTAINER_BUS, 4, 1, true, 2);
    ChoosePlugInEnvelopes(&document, CONTAINER_BUS, 4, &chain, 0);
    ASSERT_EQ(picker.shown, 1);
    ASSERT_EQ(Names(picker.seen), (std::vector<std::u16string>{u"Pan"}));
    EXPECT_EQ(picker.seen[0].hasEnvelopeData, TRUE);
    EXPECT_TRUE(connections[0]->envelopeHidden);
    EXPECT_EQ(document.notices,
              (std::vector<Notice>{{IProjectDocument::kHintTrackExchanged, -1},
                                   {IProjectDocument::kHintEnvelopesShown, -1}}));
}

TEST_F(PlugInEnvelopesTest, AProgramConnectionKeepsTheStateChosenForIt) {
    // The envelope stream's own connection stands for the parameter.
    CStream* stream = Envelope(3, CONTAINER_TRACK, 3, 1, true, 0);
    IParamConnection* connection = stream->GetEnvelopeObject();
    ASSERT_NE(connection, nullptr);
    // Puts the stream's own connection where the other tests put a fake, so the hidden state is
    // kept by the connection that SetEnvelopeTarget gave the stream.
    automation.connectionsByParameter[1] = connection;
    EXPECT_EQ(connection->IsEnvelopeHidden(), S_FALSE);  // shown until hidden

    picker.choose = {FALSE};
    ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);
    ASSERT_EQ(picker.seen.size(), 1u);
    EXPECT_EQ(picker.seen[0].shown, TRUE);
    // S_OK means hidden and S_FALSE means shown. Both are success codes, so the exact value has to
    // be compared; SUCCEEDED would accept either.
    EXPECT_EQ(connection->IsEnvelopeHidden(), S_OK);

    picker.choose = {TRUE};
    ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);
    // The picker overwrites seen on each run, so this is the second list, and its unticked entry
    // shows that the first choice was read back from the connection.
    EXPECT_EQ(picker.seen[0].shown, FALSE);
    EXPECT_EQ(connection->IsEnvelopeHidden(), S_FALSE);
}

TEST_F(PlugInEnvelopesTest, AFailingShownCallStopsTheLoopButTheViewsAreStillTold) {
    FakeParamConnection* gain = Connect(0);
    FakeParamConnection* mix = Connect(2);
    // Gain comes first in the list, so its failure leaves Mix still to be done: Mix must get no
    // call and stay shown, although its choice was to hide it.
    gain->Fail("SetEnvelopeShown", E_FAIL);
    picker.choose = {FALSE, FALSE};
    ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);
    EXPECT_EQ(gain->callsOf("SetEnvelopeShown").size(), 1u);
    EXPECT_TRUE(mix->callsOf("SetEnvelopeShown").empty());
    EXPECT_FALSE(mix->envelopeHidden);
    EXPECT_EQ(document.notices.size(), 2u);
}

TEST_F(PlugInEnvelopesTest, ParametersWithoutConnectionsOrInformationAreLeftOut) {
    // No connection at all: the list opens empty; a cancel changes nothing.
    picker.ok = false;
    ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);
    ASSERT_EQ(picker.shown, 1);
    EXPECT_TRUE(picker.seen.empty());
    EXPECT_TRUE(document.notices.empty());

    // A parameter whose information cannot be read is not listed.
    Connect(0);
    Connect(1);
    // Both parameters are connected, so only the failing GetParamInfo can keep Gain off the list.
    // The picker still answers with a cancel from above, which does not matter because only the
    // offered list is checked.
    plugIn->unreadable = {0};
    ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);
    EXPECT_EQ(Names(picker.seen), (std::vector<std::u16string>{u"Pan"}));
}

TEST_F(PlugInEnvelopesTest, NothingIsShownWithoutAPlugInOrItsParameterInformation) {
    // With a connection in place, an absent list can only come from the plug-in side: first an
    // empty slot, then a plug-in that offers no IMediaParamInfo.
    Connect(0);
    chain.plugIn.Reset();
    ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);
    chain.plugIn = platform::com::MakeComObject<BarePlugIn>();
    ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);
    EXPECT_EQ(picker.shown, 0);
    EXPECT_TRUE(document.notices.empty());
}

}  // namespace
