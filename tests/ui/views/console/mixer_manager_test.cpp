// The console layout manager: module geometry, strip settings, view-state merges, effect
// parameter lists, and the layout records against golden bytes written from the record's table.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/persist/legacy_file.h"
#include "model/project/seq_bag.h"
#include "platform/com/file_stream.h"
#include "tests/fuzz/track_project.h"
#include "tests/model/project_record_io.h"
#include "tests/support/persist_fixtures.h"
#include "tests/ui/views/console/console_fakes.h"
#include "ui/views/console/mixer_manager.h"

namespace {

using console_test::FakeFrame;
using persist_test::Bytes;
using persist_test::Image;
using platform::com::guidOf;

// The first three fields repeat one byte (11, 2222, 3333), so this value reads the same with
// either byte order. kInstanceB below has distinct bytes throughout and shows a swapped field.
constexpr GUID kClassA = guidOf("11111111-2222-3333-4455-66778899AABB");
constexpr GUID kInstanceB = guidOf("01020304-0506-0708-090A-0B0C0D0E0F10");

// Appends literal bytes in the order given and returns the same buffer, so the GUID helpers below
// can be called for their effect or chained. Each value must fit in a byte, as the cast drops
// anything above 0xFF.
Bytes& Raw(Bytes& b, std::initializer_list<int> bytes) {
    for (int v : bytes)
        b.u8(static_cast<std::uint8_t>(v));
    return b;
}
// The GUIDs as stored (first three fields little-endian).
Bytes& CurrentFormat(Bytes& b) {  // {A0CE835D-6AD0-4ADA-A57A-24537B180DBC}
    // The first field A0CE835D is stored as 5D 83 CE A0 and the next two fields are swapped
    // likewise. The last eight bytes stay in their written order.
    return Raw(b, {0x5D, 0x83, 0xCE, 0xA0, 0xD0, 0x6A, 0xDA, 0x4A, 0xA5, 0x7A, 0x24, 0x53, 0x7B, 0x18, 0x0D, 0xBC});
}
// The format GUID of records that hold eight module states instead of nine;
// OlderRecordsAndOutOfRangePagesLoad builds one.
Bytes& OlderFormat(Bytes& b) {  // {522CB6B9-8705-405E-BDA7-7F5A2CF15285}
    return Raw(b, {0xB9, 0xB6, 0x2C, 0x52, 0x05, 0x87, 0x5E, 0x40, 0xBD, 0xA7, 0x7F, 0x5A, 0x2C, 0xF1, 0x52, 0x85});
}
Bytes& ClassABytes(Bytes& b) {
    return Raw(b, {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB});
}
// Written out by hand rather than copied from kInstanceB, so the expected bytes do not depend on
// the memory layout of GUID: 01020304 becomes 04 03 02 01.
Bytes& InstanceBBytes(Bytes& b) {
    return Raw(b, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10});
}
// Appends each value as a 32-bit word. Negative values go out in two's complement, so the -1 that
// ends a view state becomes FF FF FF FF.
Bytes& Words(Bytes& b, std::initializer_list<std::int32_t> words) {
    for (std::int32_t w : words)
        b.u32(static_cast<std::uint32_t>(w));
    return b;
}

// Builds a record that has no leading GUID. Record 1 is of this kind: seven words, 28 bytes.
Image WordImage(std::initializer_list<std::int32_t> words) {
    Bytes b;
    return Words(b, words).data();
}

// Record 0 without strips: the format, reserved word, nine module states, one class default.
Image Record0Head() {
    // Offsets that the damage test relies on: GUID at 0, reserved word at 16, module states at 20
    // to 55, count of class defaults at 56, class GUID at 60, then the list's length and its
    // single value 4. The head is 84 bytes long.
    Bytes b;
    CurrentFormat(b);
    Words(b, {0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1});
    ClassABytes(b);
    Words(b, {1, 4});
    return b;
}

// The strip section for strip 5 (strip 9 is unknown to the topology and left out).
Image StripSection() {
    // Five sections follow the 84-byte head, each starting with its own entry count: strip records
    // at 84, view states at 108, second states at 144, MIDI lists at 180 and effect lists at 216.
    // An empty section is a single zero word. The whole record comes to 268 bytes.
    Bytes b;
    // One entry: strip 5, width mode 2, shown, pane 1, page 3. These are the four fields Populate
    // passes in MIXSTRIPREC{2, 1, 1, 3}, in the same order.
    Words(b, {1, 5, 2, 1, 1, 3});                  // strip records
    Words(b, {1, 5, 2, 5, 0, 3, 1, 1, -1});        // view states
    // Differs from the view state above in its first word, 3 instead of 2, which marks a track's
    // second state. SetStripTrackState refuses a 2 there.
    Words(b, {1, 5, 3, 5, 0, 3, 1, 1, -1});        // track second states
    // Strip 5 has two controls of three words each: 176, 91, 0 and 176, 7, 2.
    Words(b, {1, 5, 2, 176, 91, 0, 176, 7, 2});    // MIDI control lists
    // The count of keys is at offset 224. The key is the class GUID followed by the instance GUID,
    // and the length of its parameter list is at 260.
    Words(b, {1, 5, 1});                           // effect lists: strip 5, one key
    ClassABytes(b);
    InstanceBBytes(b);
    Words(b, {1, 4});
    return b;
}

// A manager with strips 5 (known) and 9 (unknown) carrying every kind of entry.
void Populate(CMixerManager& m) {
    METEROPTS second = DefaultMeterOpts(1);
    second.f[0] = 3;
    const std::vector<MIXMIDICTRL> midi{{176, 91, 0}, {176, 7, 2}};
    for (std::int32_t id : {5, 9})
        ASSERT_EQ(m.RegisterStrip(id, MIXSTRIPREC{2, 1, 1, 3}, DefaultMeterOpts(1), &second, &midi), S_OK);
    // The first list set for a class also becomes that class's default. That is why Record0Head
    // carries {4} for kClassA even when strips are not saved.
    ASSERT_EQ(m.SetPluginParamList(5, kClassA, kInstanceB, {4}), S_OK);
    ASSERT_EQ(m.SetPluginParamList(9, kClassA, kInstanceB, {4}), S_OK);
}

// Saves into a fresh memory stream and returns its whole content. Save has to return S_OK even
// when it writes nothing, as for index 2.
Image SaveBytes(CMixerManager& m, BOOL withStrips, int index) {
    auto stream = persist_test::MemoryStream();
    CFile file(stream.Get());
    EXPECT_EQ(m.Save(&file, withStrips, index), S_OK);
    return persist_test::StreamBytes(stream.Get());
}

// Hands the result back instead of checking it, because several tests feed it damaged records and
// expect a failure code.
HRESULT LoadBytes(CMixerManager& m, const Image& bytes, BOOL withStrips, int index) {
    auto stream = persist_test::MemoryStream(bytes);
    CFile file(stream.Get());
    return m.Load(&file, withStrips, index);
}

// Each test gets a new frame and manager. The frame is declared first, so it is still alive while
// the manager that points to it is destroyed.
class MixerManagerTest : public testing::Test {
protected:
    // With strip 5 alone known to the topology, entries for other ids stay in the manager but are
    // left out when it saves.
    void SetUp() override { frame.topology.known = {5}; }
    FakeFrame frame;
    CMixerManager manager{&frame};
};

TEST_F(MixerManagerTest, ModuleHeightsStackUpFromTheFooterAndModuleTwoFollowsSurround) {
    // Initial states 1,1,1,1,0,1,0,0,1: 19+171+23+34+71+42 + 26.
    EXPECT_EQ(manager.GetStripsHeight(), 386);
    EXPECT_EQ(manager.GetFooterTop(), 600 - 26);
    EXPECT_EQ(manager.GetModuleTop(0), 600 - 26 - 19);
    // A module's top is the footer's top less the heights of the modules up to and including it:
    // 574 - 19 - 171 - 23 = 361.
    EXPECT_EQ(manager.GetModuleTop(2), 600 - 26 - 19 - 171 - 23);
    frame.topology.surround = true;
    // Surround raises module 2 from 23 to 80 while its state stays 1, so the total grows by 57,
    // from 386 to 443.
    EXPECT_EQ(manager.GetModuleHeight(2), 80);
    EXPECT_EQ(manager.GetStripsHeight(), 443);
    EXPECT_EQ(manager.GetModuleState(2), 1);

    // Expanded modules take their tall heights; hidden ones take none.
    manager.SetModuleState(4, 2);
    manager.SetModuleState(6, 2);
    manager.SetModuleState(8, 0);
    EXPECT_EQ(manager.GetModuleHeight(4), 324);
    EXPECT_EQ(manager.GetModuleHeight(6), 290);
    EXPECT_EQ(manager.GetModuleHeight(8), 0);
}

TEST_F(MixerManagerTest, CyclingWalksTheAllowedStatesAndOnlyAChangeRelaysOut) {
    // Module 2 starts at 1, so it is set to 0 first to give both modules the same starting state.
    // The count of fits is taken afterwards and leaves out this change.
    manager.SetModuleState(2, 0);
    const int fitsBefore = frame.fits;
    std::vector<std::int32_t> seen4, seen2;
    for (int i = 0; i < 3; ++i) {
        manager.CycleModuleState(4);
        seen4.push_back(manager.GetModuleState(4));
        manager.CycleModuleState(2);
        seen2.push_back(manager.GetModuleState(2));
    }
    // Module 4 goes through three states and returns to 0, while module 2 has two and alternates.
    // All six calls change a state, hence six more fits.
    EXPECT_EQ(seen4, (std::vector<std::int32_t>{1, 2, 0}));
    EXPECT_EQ(seen2, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(frame.fits, fitsBefore + 6);
    EXPECT_EQ(frame.panes[1].log.back(), "layout");
    manager.SetModuleState(4, 0);  // unchanged: no relayout
    EXPECT_EQ(frame.fits, fitsBefore + 6);
}

TEST_F(MixerManagerTest, ExistingStripSettingsWinOverARegistration) {
    const std::vector<MIXMIDICTRL> midi{{176, 91, 0}};
    ASSERT_EQ(manager.RegisterStrip(3, MIXSTRIPREC{1, 1, 1, 0}, DefaultMeterOpts(1), nullptr, &midi), S_OK);
    // Moves the width mode away from the registered 1, so the second registration has a later
    // setting to respect, not just the first registration's value.
    ASSERT_EQ(manager.SetStripWidthMode(3, 0), S_OK);
    METEROPTS other = DefaultMeterOpts(1);
    other.f[0] = 9;
    const std::vector<MIXMIDICTRL> otherMidi{{176, 7, 0}, {176, 10, 0}};
    // Registering a known id again succeeds but keeps what is there: width 0 rather than 2, first
    // view word 2 rather than 9, and the one-entry MIDI list.
    ASSERT_EQ(manager.RegisterStrip(3, MIXSTRIPREC{2, 0, 1, 2}, other, nullptr, &otherMidi), S_OK);
    std::int32_t mode = -1;
    METEROPTS view{};
    std::vector<MIXMIDICTRL> got;
    EXPECT_EQ(manager.GetStripWidthMode(3, &mode), S_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(manager.GetStripViewState(3, &view), S_OK);
    EXPECT_EQ(view.f[0], 2);
    EXPECT_EQ(manager.GetMidiControls(3, &got), S_OK);
    EXPECT_EQ(got, midi);

    // Refused registrations and unknown ids.
    EXPECT_EQ(manager.RegisterStrip(4, MIXSTRIPREC{}, DefaultMeterOpts(0), nullptr, nullptr), E_INVALIDARG);
    const METEROPTS busSecond = DefaultMeterOpts(2);
    // A second state is meant for track strips, so one offered with a pane 2 view state is
    // refused.
    EXPECT_EQ(manager.RegisterStrip(4, MIXSTRIPREC{}, DefaultMeterOpts(2), &busSecond, nullptr), E_INVALIDARG);
    EXPECT_EQ(manager.GetStripWidthMode(77, &mode), E_INVALIDARG);
    EXPECT_EQ(manager.GetStripWidthMode(3, nullptr), E_POINTER);
    // Strip 3 has one MIDI control, at index 0, so index 1 is already past the end. Setting a
    // control does not extend the list.
    EXPECT_EQ(manager.SetMidiControl(3, 1, MIXMIDICTRL{176, 1, 0}), E_INVALIDARG);
    // The highest page accepted is 3; TrackSecondStatesAndPagesKeepTheirRules sets that one.
    EXPECT_EQ(manager.SetStripPage(3, 4), E_INVALIDARG);
}

TEST_F(MixerManagerTest, APaneWidthModeChangesOnlyThatPanesStrips) {
    // Pane numbers run from 1 while frame.panes is indexed from 0, so pane 2 is checked below as
    // panes[1].
    for (auto [id, pane] : {std::pair{1, 1}, {2, 2}, {3, 3}})
        ASSERT_EQ(manager.RegisterStrip(id, MIXSTRIPREC{1, 1, pane, 0}, DefaultMeterOpts(pane), nullptr, nullptr), S_OK);
    ASSERT_EQ(manager.SetPaneWidthMode(2, 2), S_OK);
    std::int32_t modes[3];
    for (int id = 1; id <= 3; ++id)
        manager.GetStripWidthMode(id, &modes[id - 1]);
    EXPECT_EQ(modes[0], 1);
    EXPECT_EQ(modes[1], 2);
    EXPECT_EQ(modes[2], 1);
    EXPECT_EQ(frame.panes[1].widthMode, 2);
    EXPECT_EQ(frame.panes[0].widthMode, 1);
    // Exactly one refresh, and no separate layout call on the pane.
    EXPECT_EQ(frame.panes[1].log, (std::vector<std::string>{"refresh"}));
    EXPECT_TRUE(frame.panes[0].log.empty());
}

TEST_F(MixerManagerTest, APaneViewStateMergesByMaskIntoStripsAndPane) {
    ASSERT_EQ(manager.RegisterStrip(1, MIXSTRIPREC{}, DefaultMeterOpts(2), nullptr, nullptr), S_OK);
    ASSERT_EQ(manager.RegisterStrip(2, MIXSTRIPREC{}, DefaultMeterOpts(3), nullptr, nullptr), S_OK);
    // The sixth word, f[5], names the target pane, here 2. The other values differ from the
    // defaults, so each merged word can be told from one left alone.
    const METEROPTS r{{10, 11, 12, 13, 14, 2, 16}};
    // Bit 2 is f1, bit 16 f3.
    ASSERT_EQ(manager.ApplyPaneViewState(r, 2 | 16), S_OK);
    METEROPTS got{};
    manager.GetStripViewState(1, &got);
    // Words 1 and 3 come from r (11 and 13); the others keep the defaults of pane 2.
    EXPECT_EQ(std::vector<std::int32_t>(got.f, got.f + 7), (std::vector<std::int32_t>{2, 11, 0, 13, 1, 2, -1}));
    manager.GetStripViewState(2, &got);
    // Strip 2 belongs to pane 3 and keeps its default 5.
    EXPECT_EQ(got.f[1], 5);
    EXPECT_EQ(std::vector<std::int32_t>(frame.panes[1].view.f, frame.panes[1].view.f + 7),
              (std::vector<std::int32_t>{2, 11, 0, 13, 1, 2, -1}));
    EXPECT_EQ(frame.panes[1].log, (std::vector<std::string>{"scroll", "layout"}));
    // Bit 8 is f4; the whole mask copies all seven words.
    ASSERT_EQ(manager.ApplyPaneViewState(r, 8), S_OK);
    EXPECT_EQ(frame.panes[1].view.f[4], 14);
    ASSERT_EQ(manager.ApplyPaneViewState(r, CMixerManager::kMaskAll), S_OK);
    manager.GetStripViewState(1, &got);
    // The default here is -1, so 16 shows that the whole mask also reaches the last word, which
    // the earlier single bits did not touch.
    EXPECT_EQ(got.f[6], 16);

    EXPECT_EQ(manager.ApplyPaneViewState(DefaultMeterOpts(0), 2), E_INVALIDARG);
    // Pane 4 gives a different code from pane 0: 0 is rejected as an argument, 4 fails as a pane.
    EXPECT_EQ(manager.ApplyPaneViewState(DefaultMeterOpts(4), 2), E_FAIL);
    // The track variant accepts no view state that names pane 2.
    EXPECT_EQ(manager.ApplyTrackPaneState(DefaultMeterOpts(2), 2), E_INVALIDARG);
}

TEST_F(MixerManagerTest, EffectParameterListsFallBackToTheClassDefaultAndPrune) {
    std::vector<std::int32_t> list{99};
    // With neither an own list nor a class default the answer is S_FALSE, and the caller's vector
    // keeps its content, here the 99.
    EXPECT_EQ(manager.GetPluginParamList(1, kClassA, kInstanceB, &list), S_FALSE);
    EXPECT_EQ(list, (std::vector<std::int32_t>{99}));
    EXPECT_EQ(manager.GetPluginParamList(1, kClassA, kInstanceB, nullptr), E_POINTER);
    ASSERT_EQ(manager.SetPluginParamList(1, kClassA, kInstanceB, {1, 2}), S_OK);
    ASSERT_EQ(manager.SetPluginParamList(1, kClassA, kClassA, {7}), S_OK);  // the class default stays {1, 2}
    // Strip 2 never had a list for this key, so it gets the class default made by the first call
    // for kClassA.
    EXPECT_EQ(manager.GetPluginParamList(2, kClassA, kInstanceB, &list), S_OK);
    EXPECT_EQ(list, (std::vector<std::int32_t>{1, 2}));
    // The keys passed are the ones to keep. Strip 1 loses its list for kInstanceB, which is not
    // named, and keeps the one for the key whose instance is kClassA.
    ASSERT_EQ(manager.PrunePluginParamLists(1, {MIXFXKEY{kClassA, kClassA}}), S_OK);
    EXPECT_EQ(manager.GetPluginParamList(1, kClassA, kInstanceB, &list), S_OK);
    EXPECT_EQ(list, (std::vector<std::int32_t>{1, 2}));  // its own list went; the default answers
    EXPECT_EQ(manager.GetPluginParamList(1, kClassA, kClassA, &list), S_OK);
    EXPECT_EQ(list, (std::vector<std::int32_t>{7}));
}

TEST_F(MixerManagerTest, RecordsAreWrittenAsTheTableSaysLeavingOutUnknownStrips) {
    Populate(manager);
    EXPECT_EQ(SaveBytes(manager, FALSE, 0), Record0Head());
    EXPECT_EQ(SaveBytes(manager, TRUE, 0), Bytes().append(Record0Head()).append(StripSection()).data());
    ASSERT_EQ(manager.SetModule7Option(2), S_OK);
    // Record 1 is seven words with the module 7 option in the third; the others are written as 0.
    EXPECT_EQ(SaveBytes(manager, TRUE, 1), WordImage({0, 0, 2, 0, 0, 0, 0}));
    // Saving an index above 1 succeeds and writes nothing, whereas loading one is refused with
    // E_INVALIDARG.
    EXPECT_TRUE(SaveBytes(manager, TRUE, 2).empty());
}

TEST_F(MixerManagerTest, ReadingTakesTheRecordAndKeepsStripsItDoesNotName) {
    // Strip 40 does not occur in the record loaded below. Its width mode 0 must survive, so
    // loading merges strips by id and does not clear the map first.
    ASSERT_EQ(manager.RegisterStrip(40, MIXSTRIPREC{0, 0, 2, 1}, DefaultMeterOpts(2), nullptr, nullptr), S_OK);
    Bytes image;
    image.append(Record0Head()).append(StripSection());
    ASSERT_EQ(LoadBytes(manager, image, TRUE, 0), S_OK);
    std::int32_t page = -1, mode = -1;
    EXPECT_EQ(manager.GetStripPage(5, &page), S_OK);
    EXPECT_EQ(page, 3);
    EXPECT_EQ(manager.GetStripWidthMode(40, &mode), S_OK);
    EXPECT_EQ(mode, 0);
    std::vector<std::int32_t> list;
    EXPECT_EQ(manager.GetPluginParamList(5, kClassA, kInstanceB, &list), S_OK);
    EXPECT_EQ(list, (std::vector<std::int32_t>{4}));
    std::vector<MIXMIDICTRL> midi;
    EXPECT_EQ(manager.GetMidiControls(5, &midi), S_OK);
    EXPECT_EQ(midi, (std::vector<MIXMIDICTRL>{{176, 91, 0}, {176, 7, 2}}));
    // Loading and saving again gives the same bytes.
    frame.topology.known = {5};
    // Starts without strips, so what it saves comes from the loaded bytes alone. Strip 40 is not
    // known to the topology and is missing from both saves.
    CMixerManager again(&frame);
    ASSERT_EQ(LoadBytes(again, SaveBytes(manager, TRUE, 0), TRUE, 0), S_OK);
    EXPECT_EQ(SaveBytes(again, TRUE, 0), SaveBytes(manager, TRUE, 0));

    // Record 1 and an unknown index.
    EXPECT_EQ(LoadBytes(manager, WordImage({9, 9, 3, 9, 9, 9, 9}), TRUE, 1), S_OK);
    EXPECT_EQ(manager.GetModule7Option(), 3);
    // The image has the full 28 bytes of record 1, so the refusal is due to the index and not to a
    // short read.
    EXPECT_EQ(LoadBytes(manager, Image(28, 0), TRUE, 2), E_INVALIDARG);
}

TEST_F(MixerManagerTest, OlderRecordsAndOutOfRangePagesLoad) {
    // Module 8 starts at 1. Setting it to 0 beforehand shows whether the older record leaves it
    // alone or resets it.
    manager.SetModuleState(8, 0);
    Bytes older;
    OlderFormat(older);
    // The reserved word 7, eight module states (0, 1, 1, 1, 2, 1, 2, 1), then a class default
    // count of 0.
    Words(older, {7, 0, 1, 1, 1, 2, 1, 2, 1, 0});
    ASSERT_EQ(LoadBytes(manager, older, FALSE, 0), S_OK);
    EXPECT_EQ(manager.GetReservedWord(), 7);
    EXPECT_EQ(manager.GetModuleState(4), 2);
    EXPECT_EQ(manager.GetModuleState(7), 1);
    EXPECT_EQ(manager.GetModuleState(8), 0);  // not in the older record

    Bytes paged;
    CurrentFormat(paged);
    Words(paged, {0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0});
    // Strip 5 with page 7. Pages run from 0 to 3, and a page outside that range loads as 0 instead
    // of failing the record.
    Words(paged, {1, 5, 1, 1, 1, 7});
    // Empty view state, second state, MIDI and effect sections; their counts must be present even
    // when nothing follows.
    Words(paged, {0, 0, 0, 0});
    ASSERT_EQ(LoadBytes(manager, paged, TRUE, 0), S_OK);
    std::int32_t page = -1;
    EXPECT_EQ(manager.GetStripPage(5, &page), S_OK);
    EXPECT_EQ(page, 0);

    Bytes foreign;
    // The words after this GUID form a valid current head, so the unknown format alone causes the
    // failure.
    ClassABytes(foreign);
    Words(foreign, {0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0});
    EXPECT_EQ(LoadBytes(manager, foreign, FALSE, 0), E_FAIL);
}

TEST_F(MixerManagerTest, EveryCutAndOversizedCountFailsLeavingTheManagerAsItWas) {
    Populate(manager);
    const Image before = SaveBytes(manager, TRUE, 0);
    Bytes whole;
    whole.append(Record0Head()).append(StripSection());
    // A different record, so that a partial read would show.
    Image image = whole.data();
    // Byte 20 is the low byte of the first module state, after the 16-byte GUID and the reserved
    // word. The manager holds 1 there.
    image[20] = 2;  // module 0 state
    // Tries every length from 0 to 267 of the 268 bytes. Load must therefore read the whole record
    // before it changes the manager, since a cut in the last section would otherwise leave the new
    // module state behind.
    for (std::size_t cut = 0; cut < image.size(); ++cut) {
        const Image part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(LoadBytes(manager, part, TRUE, 0), E_FAIL) << cut;
        ASSERT_EQ(SaveBytes(manager, TRUE, 0), before) << cut;
    }
    // Counts far beyond the bytes left: class defaults, strip records, effect keys, a key's list.
    for (std::size_t at : {56u, 84u, 224u, 260u}) {
        Image big = image;
        // Together with the next line this stores 0x7FFFFFFF, the largest positive count, so a
        // check for negative counts would not stop it. The count has to be measured against the
        // bytes left.
        big[at] = big[at + 1] = big[at + 2] = 0xFF;
        big[at + 3] = 0x7F;
        EXPECT_EQ(LoadBytes(manager, big, TRUE, 0), E_FAIL) << at;
        EXPECT_EQ(SaveBytes(manager, TRUE, 0), before);
    }
    // One byte short of the 28 that record 1 needs.
    Image record1(27, 0);
    EXPECT_EQ(LoadBytes(manager, record1, TRUE, 1), E_FAIL);
}

TEST_F(MixerManagerTest, RecordsRoundTripThroughAFile) {
    Populate(manager);
    manager.SetModuleState(6, 2);
    // The process id keeps test processes that run at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("mixmgr_" + std::to_string(::getpid()) + ".bin");
    {
        // The inner scope releases the CFile and then the stream, so the file is closed before it
        // is opened for reading.
        platform::com::ComPtr<IStream> out;
        ASSERT_EQ(platform::com::CreateFileStream(path, STGM_CREATE | STGM_WRITE, out.GetAddressOf()), S_OK);
        CFile file(out.Get());
        ASSERT_EQ(manager.Save(&file, TRUE, 0), S_OK);
    }
    CMixerManager read(&frame);
    {
        platform::com::ComPtr<IStream> in;
        ASSERT_EQ(platform::com::CreateFileStream(path, STGM_READ, in.GetAddressOf()), S_OK);
        CFile file(in.Get());
        ASSERT_EQ(read.Load(&file, TRUE, 0), S_OK);
    }
    std::filesystem::remove(path);
    EXPECT_EQ(read.GetModuleState(6), 2);
    EXPECT_EQ(SaveBytes(read, TRUE, 0), SaveBytes(manager, TRUE, 0));
}

TEST_F(MixerManagerTest, ProjectBagsCarryBothRecordsThroughTheProjectsSavedBags) {
    track_fuzz::Project project;
    ASSERT_NE(project.seq, nullptr);
    Populate(manager);
    manager.SetModule7Option(1);
    ASSERT_EQ(manager.SaveToProject(project.seq, 0), S_OK);
    ASSERT_EQ(manager.SaveToProject(project.seq, 1), S_OK);
    CSeqBag* bag = nullptr;
    // Record 0 goes into the bag MixMgrBag1 and record 1 into MixMgrBag1_1. Changing either name
    // would stop projects saved earlier from finding their layout.
    ASSERT_TRUE(project.seq->GetBagSet()->FindBag(u"MixMgrBag1", &bag));
    // The bag holds the same bytes as a save with strips to a stream, without any header of its
    // own.
    EXPECT_EQ(Image(bag->GetData(), bag->GetData() + bag->GetSize()),
              Bytes().append(Record0Head()).append(StripSection()).data());
    ASSERT_TRUE(project.seq->GetBagSet()->FindBag(u"MixMgrBag1_1", &bag));
    EXPECT_EQ(bag->GetSize(), 28u);

    // The bag set goes out with the project and comes back into another one.
    track_fuzz::Project reopened;
    ASSERT_EQ(project_records_test::LoadImage(reopened.seq->GetBagSet(),
                                              project_records_test::SaveImage(project.seq->GetBagSet())),
              S_OK);
    CMixerManager loaded(&frame);
    EXPECT_EQ(loaded.LoadFromProject(reopened.seq, 0), S_OK);
    EXPECT_EQ(loaded.LoadFromProject(reopened.seq, 1), S_OK);
    EXPECT_EQ(loaded.GetModule7Option(), 1);
    EXPECT_EQ(SaveBytes(loaded, TRUE, 0), SaveBytes(manager, TRUE, 0));
    // Both managers share this frame, so the count covers the whole test: two record loads, two
    // label layouts.
    EXPECT_EQ(frame.labelLayouts, 2);

    // Without the bag nothing changes.
    track_fuzz::Project empty;
    // Differs from the initial state 1, so a load that reset the manager when the bag is missing
    // would be noticed.
    loaded.SetModuleState(0, 0);
    EXPECT_EQ(loaded.LoadFromProject(empty.seq, 0), S_FALSE);
    EXPECT_EQ(loaded.GetModuleState(0), 0);
}

}  // namespace

namespace {

TEST_F(MixerManagerTest, PaneStatesTravelWithTheRecordWithoutStrips) {
    manager.SetModuleState(5, 2);
    frame.panes[0].widthMode = 0;
    frame.panes[2].widthMode = 2;
    frame.panes[0].view = METEROPTS{{4, 4, 4, 4, 4, 1, 4}};
    // The track pane's second state, with the leading 3 that tells it from the view state above.
    frame.panes[0].second = METEROPTS{{3, 6, 6, 6, 6, 1, 6}};
    frame.panes[1].view = METEROPTS{{7, 7, 7, 7, 7, 2, 7}};
    auto stream = persist_test::MemoryStream();
    {
        CFile file(stream.Get());
        ASSERT_EQ(manager.SaveWithPaneStates(&file), S_OK);
    }
    Bytes expected;
    CurrentFormat(expected);
    Words(expected, {0, 1, 1, 1, 1, 0, 2, 0, 0, 1, 0});
    // The width modes of the three panes; the middle 1 is the fake pane's untouched value.
    Words(expected, {0, 1, 2});
    // Four states of seven words: pane 1's view, pane 1's second state, pane 2's view and pane 3's
    // view. The last was not set above and goes out with its defaults.
    Words(expected, {4, 4, 4, 4, 4, 1, 4, 3, 6, 6, 6, 6, 1, 6, 7, 7, 7, 7, 7, 2, 7, 2, 5, 0, 3, 1, 3, -1});
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected.data());

    FakeFrame other;
    CMixerManager loaded(&other);
    ASSERT_EQ(manager.RegisterStrip(8, MIXSTRIPREC{}, DefaultMeterOpts(2), nullptr, nullptr), S_OK);
    // Pane 2 must have a strip before the load, because the record carries no strips and its pane
    // states are applied to those already registered.
    ASSERT_EQ(loaded.RegisterStrip(8, MIXSTRIPREC{}, DefaultMeterOpts(2), nullptr, nullptr), S_OK);
    // Saving left the stream at its end, so it has to go back to the start before the load.
    persist_test::Rewind(stream.Get());
    CFile file(stream.Get());
    ASSERT_EQ(loaded.LoadWithPaneStates(&file), S_OK);
    EXPECT_EQ(loaded.GetModuleState(5), 2);
    EXPECT_EQ(other.panes[0].widthMode, 0);
    EXPECT_EQ(other.panes[2].widthMode, 2);
    EXPECT_EQ(other.panes[0].second.f[1], 6);
    EXPECT_EQ(other.panes[1].view.f[0], 7);
    METEROPTS bus{};
    ASSERT_EQ(loaded.GetStripViewState(8, &bus), S_OK);
    EXPECT_EQ(bus.f[3], 7);  // the bus pane's record reached its strips

    // A cut record fails.
    const Image whole = persist_test::StreamBytes(stream.Get());
    // Drops the last word of pane 3's view, the final -1, so everything before it still reads
    // well.
    auto cut = persist_test::MemoryStream(Image(whole.begin(), whole.end() - 4));
    CFile cutFile(cut.Get());
    EXPECT_EQ(loaded.LoadWithPaneStates(&cutFile), E_FAIL);
}

TEST_F(MixerManagerTest, TrackSecondStatesAndPagesKeepTheirRules) {
    METEROPTS second = DefaultMeterOpts(1);
    second.f[0] = 3;
    ASSERT_EQ(manager.RegisterStrip(1, MIXSTRIPREC{1, 1, 1, 0}, DefaultMeterOpts(1), &second, nullptr), S_OK);
    METEROPTS wrong = second;
    // The first word has to be 3 for a second state; 2 is the value of an ordinary view state.
    wrong.f[0] = 2;
    EXPECT_EQ(manager.SetStripTrackState(1, wrong), E_INVALIDARG);
    second.f[2] = 9;
    EXPECT_EQ(manager.SetStripTrackState(1, second), S_OK);
    METEROPTS got{};
    ASSERT_EQ(manager.GetStripTrackState(1, &got), S_OK);
    EXPECT_EQ(got.f[2], 9);
    // One scroll and one layout come from the accepted call. The registration and the refused
    // state left nothing in the log.
    EXPECT_EQ(frame.panes[0].log, (std::vector<std::string>{"scroll", "layout"}));

    // A stored page out of range reads as 0 and is stored so.
    Bytes paged;
    CurrentFormat(paged);
    Words(paged, {0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0});
    // Strip 1 in pane 1 with page -2, then four empty sections. This covers the lower bound, as
    // page 7 does the upper one in the older records test.
    Words(paged, {1, 1, 1, 1, 1, -2, 0, 0, 0, 0});
    ASSERT_EQ(LoadBytes(manager, paged, TRUE, 0), S_OK);
    std::int32_t page = 9;
    EXPECT_EQ(manager.GetStripPage(1, &page), S_OK);
    EXPECT_EQ(page, 0);
    ASSERT_EQ(manager.SetStripPage(1, 3), S_OK);
    EXPECT_EQ(manager.GetStripPage(1, &page), S_OK);
    EXPECT_EQ(page, 3);
}

}  // namespace

namespace {

TEST_F(MixerManagerTest, TrackStripsKnownByTheirSourcesStayInTheRecord) {
    frame.topology.known.clear();
    // A strip counts as known if its id is in the topology's own set or among the track sources.
    // Strip 9 is in neither and is still left out.
    frame.topology.trackSources = {5};
    Populate(manager);
    EXPECT_EQ(SaveBytes(manager, TRUE, 0), Bytes().append(Record0Head()).append(StripSection()).data());
    frame.topology.trackSources.clear();  // the track went: its entries are dropped
    Bytes empty;
    empty.append(Record0Head());
    // Five zero counts, one for each strip section. The class default in the head stays, as it
    // does not belong to a strip.
    Words(empty, {0, 0, 0, 0, 0});
    EXPECT_EQ(SaveBytes(manager, TRUE, 0), empty.data());
}

}  // namespace
