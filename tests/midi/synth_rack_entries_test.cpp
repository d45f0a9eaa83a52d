// The rack's entries for synths that effects chains host: added and updated by instance
// identifier, found by filter, moved between containers, switched on and off (the MIDI
// port follows), and removed.
#include <gtest/gtest.h>

#include "midi/host/synth_rack.h"
#include "tests/midi/synth_rack_fixture.h"

namespace {

using synth_rack_test::kOrganClass;
using synth_rack_test::kPianoClass;
using synth_rack_test::MakeRackSynth;
using synth_rack_test::RackInstanceId;
using synth_rack_test::RackPtr;

// Two different owners, so that a move from one to the other shows.
const GUID kChainContainer = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
const GUID kOtherContainer = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");

// One scenario on a single rack: each step builds on the entries the earlier ones left, so indexes
// and counts depend on the order. The piano stays entry 0 and the organ entry 1 until the removal
// at the end.
TEST(SynthRackEntriesTest, AddedFoundMovedSwitchedAndRemoved) {
    RackPtr rack{new CSynthRack(nullptr)};
    ISynthRack* view = rack.get();
    auto piano = MakeRackSynth(kPianoClass, {u"Out"});
    // The synth has several COM bases, so the conversion to IUnknown has to go through a named
    // one. The pointer is borrowed; the ComPtr keeps the object alive.
    IUnknown* pianoFilter = static_cast<IMfxSoftSynth*>(piano.Get());
    int nodeStandIn = 0;
    // Only the address matters, and GetEntryNode has to give it back; nothing may call through it,
    // as no processor stands behind it.
    auto* node = reinterpret_cast<IAudioProcessor*>(&nodeStandIn);

    // S_OK means a new entry was made; the later calls with a known identifier answer S_FALSE for
    // an update.
    ASSERT_EQ(view->AddOrUpdateEntry(kPianoClass, pianoFilter, node, u"Piano", RackInstanceId(1),
                                     kChainContainer, 3, TRUE, 1),
              S_OK);
    // -7 is no valid index, so a write to the variable shows.
    std::int32_t index = -7;
    EXPECT_EQ(view->FindEntryOfFilter(pianoFilter, &index), S_OK);
    EXPECT_EQ(index, 0);
    auto stranger = MakeRackSynth(kOrganClass, {});
    index = -7;
    EXPECT_EQ(view->FindEntryOfFilter(static_cast<IMfxSoftSynth*>(stranger.Get()), &index),
              E_INVALIDARG);
    EXPECT_EQ(index, -7);  // untouched
    EXPECT_EQ(view->FindEntryOfFilter(nullptr, &index), E_POINTER);
    EXPECT_EQ(view->FindEntryOfFilter(pianoFilter, nullptr), E_POINTER);

    GUID container{};
    std::int32_t number = 0;
    ASSERT_EQ(view->GetEntryOwner(0, &container, &number), S_OK);
    EXPECT_EQ(container, kChainContainer);
    EXPECT_EQ(number, 3);
    // S_FALSE is a success code too, so the exact value is compared; SUCCEEDED would accept both
    // answers.
    EXPECT_EQ(rack->IsOutputKind(0), S_FALSE);
    EXPECT_EQ(rack->GetEntryNode(0), node);
    EXPECT_TRUE(rack->IsEntryEnabled(0));
    EXPECT_EQ(rack->GetPortFlag(0), S_OK);

    // Switched off, the synth gets no MIDI from the tracks; on again, it does.
    EXPECT_EQ(view->SetEntryEnabled(0, FALSE), S_OK);
    EXPECT_FALSE(rack->IsEntryEnabled(0));
    EXPECT_EQ(rack->GetPortFlag(0), S_FALSE);
    view->EnableEntry(0, TRUE);
    EXPECT_TRUE(rack->IsEntryEnabled(0));
    EXPECT_EQ(rack->GetPortFlag(0), S_OK);
    // With one entry, 1 is the first index past the end.
    EXPECT_EQ(view->SetEntryEnabled(1, TRUE), E_INVALIDARG);
    EXPECT_EQ(view->SetEntryEnabled(-1, TRUE), E_INVALIDARG);

    ASSERT_EQ(view->SetEntryOwner(0, kOtherContainer, 5), S_OK);
    ASSERT_EQ(view->GetEntryOwner(0, &container, &number), S_OK);
    EXPECT_EQ(container, kOtherContainer);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(view->SetEntryOwner(1, kOtherContainer, 5), E_INVALIDARG);

    // The same plug-in again is an update.
    EXPECT_EQ(view->AddOrUpdateEntry(kPianoClass, pianoFilter, node, u"Piano", RackInstanceId(1),
                                     kChainContainer, 4, TRUE, 1),
              S_FALSE);
    EXPECT_EQ(view->GetEntryCount(), 1);
    ASSERT_EQ(view->GetEntryOwner(0, &container, &number), S_OK);
    EXPECT_EQ(container, kChainContainer);
    EXPECT_EQ(number, 4);

    // A placeholder read with the project is filled by its plug-in.
    ASSERT_EQ(rack->InsertSynth(kOrganClass, nullptr, u"Organ", RackInstanceId(2), kChainContainer,
                                3, FALSE, 1),
              S_OK);
    auto organ = MakeRackSynth(kOrganClass, {u"Out"});
    IUnknown* organFilter = static_cast<IMfxSoftSynth*>(organ.Get());
    EXPECT_EQ(view->AddOrUpdateEntry(kOrganClass, organFilter, node, u"Organ", RackInstanceId(2),
                                     kChainContainer, 3, TRUE, 1),
              S_FALSE);
    EXPECT_EQ(view->GetEntryCount(), 2);
    EXPECT_EQ(view->FindEntryOfFilter(organFilter, &index), S_OK);
    EXPECT_EQ(index, 1);
    // The placeholder went in with no filter and FALSE; the update brought both the filter and
    // TRUE.
    EXPECT_EQ(rack->IsConnected(1), S_OK);

    // A plug-in made again under its identifier takes the entry over from the old object.
    auto remade = MakeRackSynth(kPianoClass, {u"Out"});
    IUnknown* remadeFilter = static_cast<IMfxSoftSynth*>(remade.Get());
    // The match is by identifier, not by object: RackInstanceId(1) leads to entry 0, whose filter
    // is replaced, so the old pointer is no longer found while the count stays 2.
    EXPECT_EQ(view->AddOrUpdateEntry(kPianoClass, remadeFilter, node, u"Piano", RackInstanceId(1),
                                     kChainContainer, 3, TRUE, 1),
              S_FALSE);
    EXPECT_EQ(view->GetEntryCount(), 2);
    EXPECT_EQ(view->FindEntryOfFilter(remadeFilter, &index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(view->FindEntryOfFilter(pianoFilter, &index), E_INVALIDARG);

    EXPECT_EQ(view->RemoveEntryById(RackInstanceId(1)), S_OK);
    EXPECT_EQ(view->GetEntryCount(), 1);
    // Removing an identifier that is no longer listed is not an error: the answer is S_FALSE and
    // the organ's entry stays.
    EXPECT_EQ(view->RemoveEntryById(RackInstanceId(1)), S_FALSE);
    EXPECT_EQ(view->GetEntryCount(), 1);
}

}  // namespace
