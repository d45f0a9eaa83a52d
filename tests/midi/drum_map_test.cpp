// Drum maps: routing effect events and short messages (velocity formula,
// mute, solo, unmapped notes), rows and display order, undo, output ports
// after the host's ports change, names, and the persisted bodies of versions
// 0 to 3 read from hand-written bytes, cut anywhere; and the per-project host
// that names, numbers and removes them and saves presets with destinations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_ids.h"
#include "interfaces/mfx_host.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/host/drum_map.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/mfx/midi_event_queue.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/project/destinations.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/com/memory_stream.h"
#include "platform/com/task_mem.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/port_passing_seq_core.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::guidOf;
using platform::com::ppvArg;
using platform::com::uuidof;

// A host context that lists chosen output ports and records notices.
class DmHost : public ComObject<DmHost, IMfxHostOutputPorts, IMfxNotifyHost> {
public:
    // Each record is port index, synth class, instance within that class, and a last field left at
    // 0. Tests replace the list directly and then send kNotifyPortsChanged through SetTrackState
    // to make the map look again.
    std::vector<MfxOutputPort> ports;
    int notices = 0;
    // Copies the list into task memory, so a later change to the vector does not reach an array
    // that was already handed out.
    HRESULT GetOutputPorts(std::int32_t* count, MfxOutputPort** out) override {
        *count = static_cast<std::int32_t>(ports.size());
        *out = nullptr;
        // An empty list is still a success: the count is 0, the array pointer stays null and
        // nothing is allocated.
        if (ports.empty())
            return S_OK;
        *out = static_cast<MfxOutputPort*>(CoTaskMemAlloc(ports.size() * sizeof(MfxOutputPort)));
        std::memcpy(*out, ports.data(), ports.size() * sizeof(MfxOutputPort));
        return S_OK;
    }
    // Answers S_OK for each code. Row edits on an attached map can therefore return S_OK, where a
    // map without a host returns E_UNEXPECTED.
    HRESULT NotifyHost(std::uint32_t code, std::uintptr_t, std::uintptr_t) override {
        if (code == kNotifyRouterOutputs)
            ++notices;
        return S_OK;
    }
    // Hardware ports carry a null class and instance -1, which tells them apart from synth ports.
    // A count of 4 gives the indices 0 to 3, so the highest valid port is the count minus one.
    void SetHardware(int count) {
        ports.clear();
        for (int i = 0; i < count; ++i)
            ports.push_back({i, GUID_NULL, -1, 0});
    }
};

// Attach takes over the reference that Create returns without adding another, so the map is freed
// when the last ComPtr lets go.
ComPtr<CDrumMap> DmMake() {
    ComPtr<CDrumMap> map;
    map.Attach(CDrumMap::Create());
    return map;
}

// Returns void because ASSERT_EQ needs it, and a failure leaves only this helper, not the calling
// test. The cast picks one of the two interfaces that the host implements.
void DmAttach(CDrumMap* map, DmHost* host) {
    host->AddRef();  // handed over with the context
    ASSERT_EQ(map->Connect(static_cast<IMfxHostOutputPorts*>(host)), S_OK);
}

// Sets only the input note. The second key word keeps its default, as it does in the rows that
// these tests add.
DrumMapKey DmKey(std::int32_t note) {
    DrumMapKey key;
    key.note = note;
    return key;
}

// A key that outlives the call it is passed to.
const DrumMapKey* DmKp(std::int32_t note) {
    // Four slots are used in turn, so a returned pointer keeps its value through the next three
    // calls. The fourth call after it overwrites that slot.
    static DrumMapKey slots[4];
    static int next = 0;
    DrumMapKey& key = slots[next++ % 4];
    key = DmKey(note);
    return &key;
}

// With the default scale 1 and offset 0 a velocity passes unchanged. Mute, solo and name stay at
// the defaults of DrumMapEntry, so a test that needs them sets them afterwards.
DrumMapEntry DmEntry(std::uint32_t port, std::uint32_t channel, std::uint32_t note,
                     float scale = 1.0f, std::int32_t offset = 0) {
    DrumMapEntry e;
    e.port = port;
    e.channel = channel;
    e.note = note;
    e.velocityScale = scale;
    e.velocityOffset = offset;
    return e;
}

// The event is zeroed first, so fields not set here, its port among them, are 0. A port or channel
// other than 0 in a routed note must then come from the row.
MfxEvent DmNote(std::uint8_t key, std::uint8_t velocity) {
    MfxEvent e{};
    e.type = kMfxNote;
    e.channel = 0;
    e.note.key = key;
    e.note.velocity = velocity;
    e.note.duration = 10;
    return e;
}

// Sends the events through one OnEvents call and returns what came out, in queue order. Both
// queues are new for each call, so no result carries over. It uses EXPECT_EQ because ASSERT_EQ
// cannot be used in a function that returns a value.
std::vector<MfxEvent> DmRoute(CDrumMap* map, const std::vector<MfxEvent>& events) {
    ComPtr<CMidiEventQueue> in = CMidiEventQueue::Create(nullptr, 8);
    ComPtr<CMidiEventQueue> out = CMidiEventQueue::Create(nullptr, 8);
    for (const MfxEvent& e : events)
        in->Add(&e);
    EXPECT_EQ(map->OnEvents(0, 0, in.Get(), out.Get()), S_OK);
    std::int32_t count = 0;
    out->GetCount(&count);
    std::vector<MfxEvent> result(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        out->GetAt(i, &result[static_cast<std::size_t>(i)]);
    return result;
}

// Prepares a host with four hardware ports and a map that is still detached. Tests call DmAttach
// themselves, which lets some of them check the map before it has a host.
class DrumMapTest : public ::testing::Test {
protected:
    DrumMapTest() {
        host = platform::com::MakeComObject<DmHost>();
        host->SetHardware(4);
        map = DmMake();
    }
    // Declared before the map, so on teardown the map's pointer is released first and the host's
    // after it.
    ComPtr<DmHost> host;
    ComPtr<CDrumMap> map;
};

// --- routing ----------------------------------------------------------------------------------

TEST_F(DrumMapTest, NotesFollowTheirRowsVelocityByScaleThenOffset) {
    // Detached: nothing passes.
    DrumMapEntry e = DmEntry(2, 9, 40, 0.5f, 10);
    // The error does not take the row back. The setters on key 36 further down return S_OK,
    // whereas a setter on a missing row returns E_FAIL.
    ASSERT_EQ(map->AddEntry(DmKp(36), &e), E_UNEXPECTED);  // made, but no host to tell
    // The row for 36 exists and OnEvents still returns S_OK, so only the absent host explains the
    // empty result.
    EXPECT_TRUE(DmRoute(map.Get(), {DmNote(36, 100)}).empty());
    DmAttach(map.Get(), host.Get());

    struct Case {
        const char* name;
        float scale;
        std::int32_t offset;
        std::uint8_t in;
        std::uint8_t out;
    };
    // Velocity times scale plus offset is limited to 0 to 127 and loses its fraction: 3 * 0.5 + 10
    // = 11.5 gives 11, 1 * 5 + 127 = 132 gives 127, 100 - 127 = -27 gives 0, and 3 * 0.7 = 2.1
    // gives 2.
    const std::vector<Case> cases = {
        {"half plus ten", 0.5f, 10, 100, 60},
        {"half plus ten, soft", 0.5f, 10, 3, 11},
        {"five times plus 127", 5.0f, 127, 1, 127},
        {"minus 127", 1.0f, -127, 100, 0},
        {"truncated toward zero", 0.7f, 0, 3, 2},
    };
    // Each case sets both scale and offset, so none depends on the one before it. Key, port and
    // channel are checked again each time because a velocity edit must leave the rest of the row
    // alone.
    for (const Case& c : cases) {
        ASSERT_EQ(map->SetVelocityScale(DmKey(36), c.scale), S_OK) << c.name;
        ASSERT_EQ(map->SetVelocityOffset(DmKey(36), c.offset), S_OK) << c.name;
        const auto out = DmRoute(map.Get(), {DmNote(36, c.in)});
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].note.velocity, c.out) << c.name;
        EXPECT_EQ(out[0].note.key, 40) << c.name;
        EXPECT_EQ(out[0].port, 2) << c.name;
        EXPECT_EQ(out[0].channel, 9) << c.name;
    }

    // A patch change passes unchanged; a note without a row is dropped.
    MfxEvent patch{};
    patch.type = kMfxPatch;
    patch.channel = 3;
    patch.patch.patch = 5;
    // Of the two events only the patch change comes out, still on channel 3: rows apply to notes,
    // and key 50 has none.
    const auto out = DmRoute(map.Get(), {DmNote(50, 90), patch});
    ASSERT_EQ(out.size(), 1u);
    const std::uint32_t type = out[0].type;  // packed record: read by value
    EXPECT_EQ(type, static_cast<std::uint32_t>(kMfxPatch));
    EXPECT_EQ(out[0].channel, 3);
}

// Follows the solo count through setting, removing and adding rows. While the count is above zero
// only soloed rows pass, so a count left behind by a removed row would silence the whole map.
TEST_F(DrumMapTest, SoloAndMuteDecideWhatPasses) {
    DmAttach(map.Get(), host.Get());
    // Each row maps a note to itself, so the key that comes out tells which row let it through.
    for (std::int32_t n : {36, 38, 42}) {
        DrumMapEntry e = DmEntry(0, 9, static_cast<std::uint32_t>(n));
        ASSERT_EQ(map->AddEntry(DmKp(n), &e), S_OK);
    }
    ASSERT_EQ(map->SetSolo(DmKey(38), 1), S_OK);
    auto out = DmRoute(map.Get(), {DmNote(36, 90), DmNote(38, 90), DmNote(42, 90)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].note.key, 38);
    // Removing the soloed row has to take the count from 1 to 0, and the two plain rows pass again
    // in the next routing call.
    ASSERT_EQ(map->RemoveEntry(DmKp(38)), S_OK);
    EXPECT_EQ(map->GetSoloCount(), 0);
    EXPECT_EQ(DmRoute(map.Get(), {DmNote(36, 90), DmNote(42, 90)}).size(), 2u);
    ASSERT_EQ(map->SetMute(DmKey(42), 1), S_OK);
    // Muting 42 drops that note alone, and 36 still passes.
    EXPECT_EQ(DmRoute(map.Get(), {DmNote(36, 90), DmNote(42, 90)}).size(), 1u);
    // A new soloed row set and removed leaves no solo behind.
    DrumMapEntry soloed = DmEntry(0, 9, 50);
    soloed.solo = 1;
    // SetEntry makes the row when the key has none, unlike the single-value setters, and a solo
    // flag that arrives this way is counted too.
    ASSERT_EQ(map->SetEntry(DmKp(50), &soloed), S_OK);
    EXPECT_EQ(map->GetSoloCount(), 1);
    ASSERT_EQ(map->RemoveEntry(DmKp(50)), S_OK);
    EXPECT_EQ(map->GetSoloCount(), 0);
}

// Runs the short-message path, ProcessData, with the same kind of row as the event path. Velocity
// is changed only for a real note on, so the releases keep the value they came with.
TEST_F(DrumMapTest, ShortMessagesKeepNoteOffVelocity) {
    DmAttach(map.Get(), host.Get());
    DrumMapEntry e = DmEntry(3, 9, 40, 0.5f, 10);
    ASSERT_EQ(map->AddEntry(DmKp(36), &e), S_OK);
    ComPtr<CMidiDataQueue> in = CMidiDataQueue::Create(8);
    ComPtr<CMidiDataQueue> out = CMidiDataQueue::Create(8);
    ASSERT_TRUE(in && out);
    const std::vector<MfxDataRecord> sent = {
        {0, 0x92, 36, 100, 0, 0},  // note on
        {1, 0x92, 36, 0, 0, 0},    // note on at 0: a note off
        {2, 0x82, 36, 64, 0, 0},   // note off keeps its velocity
        {3, 0xB2, 7, 100, 0, 0},   // controller passes
        {4, 0x92, 37, 100, 0, 0},  // no row: dropped
    };
    for (const MfxDataRecord& r : sent)
        ASSERT_EQ(in->AddRecord(&r), S_OK);
    ASSERT_EQ(map->ProcessData(in.Get(), out.Get()), S_OK);
    std::int32_t count = 0;
    out->GetMessageCount(&count);
    ASSERT_EQ(count, 4);
    struct Want {
        std::uint8_t status, data1, data2, port;
    };
    // The status keeps its upper half and takes the row's channel: 0x92 becomes 0x99 and 0x82
    // becomes 0x89. Velocity 100 becomes 100 * 0.5 + 10 = 60. Velocity 0 must stay 0, since the
    // offset would make it 10 and turn a release into a new note. The controller keeps channel 2
    // and port 0.
    const Want want[] = {{0x99, 40, 60, 3}, {0x99, 40, 0, 3}, {0x89, 40, 64, 3}, {0xB2, 7, 100, 0}};
    for (std::int32_t i = 0; i < count; ++i) {
        MfxDataRecord r{};
        ASSERT_EQ(out->GetRecord(i, &r), S_OK);
        EXPECT_EQ(r.status, want[i].status) << i;
        EXPECT_EQ(r.data1, want[i].data1) << i;
        EXPECT_EQ(r.data2, want[i].data2) << i;
        EXPECT_EQ(r.port, want[i].port) << i;
    }
}

// --- rows, undo, names, ports -----------------------------------------------------------------

TEST_F(DrumMapTest, SettersCheckRangesBeforeChangingAnything) {
    DmAttach(map.Get(), host.Get());
    DrumMapEntry e = DmEntry(0, 0, 36);
    ASSERT_EQ(map->AddEntry(DmKp(36), &e), S_OK);
    // Adding a key that already has a row is refused.
    EXPECT_EQ(map->AddEntry(DmKp(36), &e), E_FAIL);
    EXPECT_EQ(map->AddEntry(nullptr, &e), E_INVALIDARG);
    // Taken after the first row was added, so the comparison below counts only what the refused
    // setters would have stored.
    const std::size_t undo = map->GetUndoDepth();
    const DrumMapKey k = DmKey(36);
    EXPECT_EQ(map->SetOutputNote(k, 128), E_INVALIDARG);
    EXPECT_EQ(map->SetOutputChannel(k, 16), E_INVALIDARG);
    EXPECT_EQ(map->SetVelocityOffset(k, -128), E_INVALIDARG);
    EXPECT_EQ(map->SetVelocityScale(k, 0.09f), E_INVALIDARG);
    // The upper limit itself is allowed: the routing test sets 5.0 and gets S_OK.
    EXPECT_EQ(map->SetVelocityScale(k, 5.01f), E_INVALIDARG);
    // Comparisons with NaN are false, so a check that only looks for values below the minimum or
    // above the maximum would let it through.
    EXPECT_EQ(map->SetVelocityScale(k, std::nanf("")), E_INVALIDARG);
    EXPECT_EQ(map->SetOutputPort(k, -1), E_INVALIDARG);
    EXPECT_EQ(map->SetOutputPort(k, 4), E_INVALIDARG);  // highest port is 3
    EXPECT_EQ(map->SetOutputPort(DmKey(37), 1), E_FAIL);
    EXPECT_EQ(map->GetUndoDepth(), undo);
    EXPECT_EQ(map->SetOutputPort(k, 3), S_OK);
    // One accepted change stores exactly one undo state.
    EXPECT_EQ(map->GetUndoDepth(), undo + 1);
    // Forty characters are accepted but cut to 31, which leaves one unit of a 32-unit name field
    // for the terminator.
    std::u16string longName(40, u'x');
    EXPECT_EQ(map->SetEntryName(k, longName.c_str()), S_OK);
    DrumMapEntry got;
    std::int32_t index = -1;
    ASSERT_EQ(map->FindEntry(k, &index, &got), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(std::u16string(got.name).size(), 31u);
    // A missing row is S_FALSE, which the SUCCEEDED macro counts as success, so callers have to
    // compare with S_OK. Both output pointers may be null.
    EXPECT_EQ(map->FindEntry(DmKey(99), nullptr, nullptr), S_FALSE);
}

// Each change stores the state before it. Nine adds store maps of 0 to 8 rows, of which the newest
// eight, with 1 to 8 rows, are kept.
TEST_F(DrumMapTest, DisplayOrderMovesAndEightUndoStatesAreKept) {
    DmAttach(map.Get(), host.Get());
    // Nine changes: the first state (empty map) falls out.
    for (std::int32_t n = 0; n < 9; ++n) {
        DrumMapEntry e = DmEntry(0, 0, static_cast<std::uint32_t>(n));
        ASSERT_EQ(map->AddEntry(DmKp(n), &e), S_OK);
    }
    EXPECT_EQ(map->GetUndoDepth(), kDrumMapUndoDepth);
    std::int32_t restored = 0;
    // Tries one undo more than can succeed. The ninth finds nothing stored and is not counted.
    for (int i = 0; i < 9; ++i)
        if (map->Undo() == S_OK)
            ++restored;
    EXPECT_EQ(restored, 8);
    // Nothing is left to undo here, and S_FALSE is the answer for that state.
    EXPECT_EQ(map->IsUndoEmpty(), S_FALSE);
    std::int32_t count = -1;
    ASSERT_EQ(map->GetEntryCount(&count), S_OK);
    EXPECT_EQ(count, 1);  // the oldest state kept: one row

    // The remaining row is note 0, so the display order becomes 0, 1, 2, 3.
    for (std::int32_t n = 1; n < 4; ++n) {
        DrumMapEntry e = DmEntry(0, 0, static_cast<std::uint32_t>(n));
        ASSERT_EQ(map->AddEntry(DmKp(n), &e), S_OK);
    }
    // Moving a row to its own place changes nothing and says so with S_FALSE.
    EXPECT_EQ(map->MoveEntry(0, 0), S_FALSE);
    // With four rows the valid source positions are 0 to 3.
    EXPECT_EQ(map->MoveEntry(4, 0), E_INVALIDARG);
    // A target past the end means the last place. Row 0 goes to position 3 and the order becomes
    // 1, 2, 3, 0.
    ASSERT_EQ(map->MoveEntry(0, 99), S_OK);
    DrumMapKey key;
    DrumMapEntry entry;
    ASSERT_EQ(map->GetEntryAt(3, &key, &entry), S_OK);
    EXPECT_EQ(key.note, 0);
    ASSERT_EQ(map->GetEntryAt(0, &key, &entry), S_OK);
    EXPECT_EQ(key.note, 1);
    ASSERT_EQ(map->Undo(), S_OK);  // the move is undone
    ASSERT_EQ(map->GetEntryAt(0, &key, &entry), S_OK);
    EXPECT_EQ(key.note, 0);
}

// The star belongs to the shown name, not the stored one. SetName cuts its input at a star, and
// GetName adds one while the map counts as edited.
TEST_F(DrumMapTest, NamesShowTheEditMark) {
    ASSERT_EQ(map->SetName(u"Kit*extra"), S_OK);
    // Room for 80 characters and the terminator.
    WCHAR name[81];
    ASSERT_EQ(map->GetName(name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Kit");
    DmAttach(map.Get(), host.Get());
    DrumMapEntry e = DmEntry(0, 0, 1);
    ASSERT_EQ(map->AddEntry(DmKp(1), &e), S_OK);
    ASSERT_EQ(map->GetName(name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Kit*");
    // The stored name is cut to 80 characters. While the map is edited the star takes the 80th
    // place, so 79 letters show, and the full 80 return once the flag is cleared.
    ASSERT_EQ(map->SetName(std::u16string(90, u'n').c_str()), S_OK);
    ASSERT_EQ(map->GetName(name), S_OK);
    EXPECT_EQ(std::u16string(name), std::u16string(79, u'n') + u"*");
    // Reading the flag also clears it, which is why the second call gives S_FALSE.
    EXPECT_EQ(map->TakeEditedFlag(), S_OK);
    EXPECT_EQ(map->TakeEditedFlag(), S_FALSE);
    ASSERT_EQ(map->GetName(name), S_OK);
    EXPECT_EQ(std::u16string(name), std::u16string(80, u'n'));
}

// Covers what happens to a row's port when the host's list changes. A row on a hardware port
// beyond the new list is folded back into range, and a row on a synth port looks for the same
// class and instance again.
TEST_F(DrumMapTest, PortsFoldAndSynthRowsFollowTheirClass) {
    // Six ports make index 5 valid, so the row starts on a port that the next list no longer has.
    host->SetHardware(6);
    DmAttach(map.Get(), host.Get());
    DrumMapEntry e = DmEntry(5, 0, 36);
    ASSERT_EQ(map->AddEntry(DmKp(36), &e), S_OK);
    MfxTrackStateRecord changed{};
    changed.kind = kNotifyPortsChanged;

    host->SetHardware(4);  // highest index 3: port 5 goes to 5 mod 3
    ASSERT_EQ(map->SetTrackState(&changed), S_OK);
    DrumMapEntry got;
    ASSERT_EQ(map->FindEntry(DmKey(36), nullptr, &got), S_OK);
    EXPECT_EQ(got.port, 2u);
    // Only port 0 is left, so the highest index is 0. A remainder cannot be taken with it, and the
    // row goes to port 0.
    host->SetHardware(1);
    ASSERT_EQ(map->SetTrackState(&changed), S_OK);
    ASSERT_EQ(map->FindEntry(DmKey(36), nullptr, &got), S_OK);
    EXPECT_EQ(got.port, 0u);
    changed.kind = 5;
    // A kind that the map does not handle is refused with E_FAIL.
    EXPECT_EQ(map->SetTrackState(&changed), E_FAIL);

    // A synth row: port 2 is the second instance of a class; after the rack
    // changed, that instance sits at port 4.
    const GUID synth = guidOf("5D000003-AAAA-4BBB-8CCC-000000000001");
    host->ports = {{0, GUID_NULL, -1, 0}, {1, synth, 0, 0}, {2, synth, 1, 0}};
    changed.kind = kNotifyPortsChanged;
    // The refresh comes first so that port 2 is in the map's list when the row is set to it; the
    // list before had port 0 only.
    ASSERT_EQ(map->SetTrackState(&changed), S_OK);
    ASSERT_EQ(map->SetOutputPort(DmKey(36), 2), S_OK);
    // Saving records the identities of the used ports.
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    ASSERT_EQ(map->Save(stream.Get(), TRUE), S_OK);
    // Port 2 is still a synth of the same class, but instance 0. Matching by class alone could
    // leave the row there; class and instance together lead to port 4.
    host->ports = {{0, GUID_NULL, -1, 0}, {1, GUID_NULL, -1, 0}, {2, synth, 0, 0},
                   {3, GUID_NULL, -1, 0}, {4, synth, 1, 0}};
    // The S_OK shows that Save left the edited flag set. Taking it here clears it, so the last
    // check sees only what the refresh does.
    ASSERT_EQ(map->TakeEditedFlag(), S_OK);
    ASSERT_EQ(map->SetTrackState(&changed), S_OK);
    ASSERT_EQ(map->FindEntry(DmKey(36), nullptr, &got), S_OK);
    EXPECT_EQ(got.port, 4u);
    EXPECT_EQ(map->IsEdited(), S_FALSE);  // a refresh is not an edit
}

// --- persisted bodies -------------------------------------------------------------------------

std::vector<std::uint8_t> DmU32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

void DmAppend(std::vector<std::uint8_t>* to, const std::vector<std::uint8_t>& bytes) {
    to->insert(to->end(), bytes.begin(), bytes.end());
}

// One file entry from its fields, at the offsets of the file layout.
std::vector<std::uint8_t> DmFileEntry(std::uint32_t mute, std::uint32_t solo, float scale,
                                      std::uint32_t channel, std::uint32_t note,
                                      std::uint32_t port, std::int32_t offset,
                                      const std::u16string& name) {
    // An entry is 44 bytes of fields and a name of 32 two-byte units: 44 + 64 = 108.
    std::vector<std::uint8_t> f(108, 0);
    auto put = [&f](std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); };
    put(0, mute);
    put(4, solo);
    // Four different bytes show where each one lands. File bytes 8, 9, 10 and 11 are read as
    // reservedB[0], [2], [1] and [3], so the middle two change places.
    f[8] = 0xB0, f[9] = 0xB2, f[10] = 0xB1, f[11] = 0xB3;
    // These markers are read back from offsets 12, 16 and 20 as reservedC, reservedD and
    // reservedA. The file order differs from the order of the names.
    put(12, 0xCCCC);
    put(16, 0xDDDD);
    put(20, 0xAAAA);
    std::memcpy(&f[24], &scale, 4);
    put(28, channel);
    put(32, note);
    put(36, port);
    put(40, static_cast<std::uint32_t>(offset));
    // A name of 32 units fills the field and leaves no terminator, which the out-of-range test
    // relies on.
    for (std::size_t i = 0; i < name.size() && i < 32; ++i) {
        f[44 + 2 * i] = static_cast<std::uint8_t>(name[i]);
        f[45 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    return f;
}

// Everything a memory stream holds, from its start.
std::vector<std::uint8_t> DmStreamBytes(IStream* stream) {
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed.
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, so it goes back to the start before reading.
    // Afterwards it is at the end again, and a caller that wants to load from the stream must
    // rewind it.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!bytes.empty())
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    return bytes;
}

// Reads one version's body without the chunk headers, since the tag passes class and version
// straight to Persist. The result is returned rather than checked, because several tests expect a
// failure.
HRESULT DmLoadBody(CDrumMap* map, std::uint16_t version, const std::vector<std::uint8_t>& bytes) {
    ComPtr<IStream> stream;
    platform::com::CreateMemoryStream(bytes, stream.GetAddressOf());
    CPersistDDX ddx(stream.Get(), FALSE, FALSE);
    return map->Persist(persist_ids::MakeTag(kDrumMapPersistClass, version), &ddx);
}

// The writing counterpart of DmLoadBody: TRUE in the second argument stores instead of loading,
// and only the body of the requested version is produced.
std::vector<std::uint8_t> DmSaveBody(CDrumMap* map, std::uint16_t version) {
    ComPtr<IStream> stream;
    platform::com::CreateMemoryStream(stream.GetAddressOf());
    CPersistDDX ddx(stream.Get(), TRUE, FALSE);
    EXPECT_EQ(map->Persist(persist_ids::MakeTag(kDrumMapPersistClass, version), &ddx), S_OK);
    return DmStreamBytes(stream.Get());
}

// A row count, then for each row the second key word, the input note and the 108-byte entry: 4 + 2
// * (8 + 108) = 236 bytes. The first row has channel -1 and solo set, the second is muted.
std::vector<std::uint8_t> DmVersion0Golden() {
    std::vector<std::uint8_t> b = DmU32(2);
    DmAppend(&b, DmU32(7));   // second key word
    DmAppend(&b, DmU32(38));  // input note
    DmAppend(&b, DmFileEntry(0, 1, 0.5f, 0xFFFFFFFFu, 40, 1, -20, u"Snare"));
    DmAppend(&b, DmU32(0));
    DmAppend(&b, DmU32(36));
    DmAppend(&b, DmFileEntry(1, 0, 1.0f, 3, 36, 0, 0, u"Kick"));
    return b;
}

// Reads the hand-made body field by field and then writes it back. The map has no host here, so
// loading and saving a body must work while it is detached.
TEST(DrumMapPersistence, VersionZeroRowsReadFromTheirFileLayout) {
    ComPtr<CDrumMap> map = DmMake();
    const std::vector<std::uint8_t> golden = DmVersion0Golden();
    ASSERT_EQ(DmLoadBody(map.Get(), 0, golden), S_OK);
    std::int32_t count = 0;
    ASSERT_EQ(map->GetEntryCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    DrumMapKey key;
    DrumMapEntry e;
    ASSERT_EQ(map->GetEntryAt(0, &key, &e), S_OK);  // file order is display order
    EXPECT_EQ(key.note, 38);
    EXPECT_EQ(key.word2, 7u);
    EXPECT_EQ(e.channel, 9u);  // -1 reads as the drum channel
    EXPECT_EQ(e.solo, 1u);
    EXPECT_FLOAT_EQ(e.velocityScale, 0.5f);
    EXPECT_EQ(e.note, 40u);
    EXPECT_EQ(e.port, 1u);
    EXPECT_EQ(e.velocityOffset, -20);
    EXPECT_EQ(e.reservedA, 0xAAAAu);
    EXPECT_EQ(e.reservedB[0], 0xB0);
    EXPECT_EQ(e.reservedB[1], 0xB1);
    EXPECT_EQ(e.reservedB[2], 0xB2);
    EXPECT_EQ(e.reservedB[3], 0xB3);
    EXPECT_EQ(e.reservedC, 0xCCCCu);
    EXPECT_EQ(e.reservedD, 0xDDDDu);
    EXPECT_EQ(std::u16string(e.name), u"Snare");
    // The count is rebuilt from the loaded rows, since the body holds only each row's own flag.
    EXPECT_EQ(map->GetSoloCount(), 1);
    ASSERT_EQ(map->GetEntryAt(1, &key, &e), S_OK);
    EXPECT_EQ(key.note, 36);
    EXPECT_EQ(e.mute, 1u);
    // Written back, the rows are the same bytes except the channel, now 9.
    std::vector<std::uint8_t> expected = golden;
    const std::uint32_t nine = 9;
    // The first row's channel lies after the count (4 bytes) and the key (8), at offset 28 of the
    // entry, which is byte 40.
    std::memcpy(&expected[4 + 8 + 28], &nine, 4);
    EXPECT_EQ(DmSaveBody(map.Get(), 0), expected);
}

// Values that the setters would refuse do not make a load fail; they are corrected row by row.
TEST(DrumMapPersistence, OutsideValuesAreBroughtIntoRange) {
    std::vector<std::uint8_t> b = DmU32(1);
    DmAppend(&b, DmU32(0));
    DmAppend(&b, DmU32(36));
    // Channel 40 becomes 15, note 300 becomes 127, offset -500 becomes -127 and a NaN scale
    // becomes 1. The name fills all 32 units, so the last one is given up for a terminator.
    std::vector<std::uint8_t> entry =
        DmFileEntry(0, 0, std::nanf(""), 40, 300, 0, -500, std::u16string(32, u'z'));
    DmAppend(&b, entry);
    ComPtr<CDrumMap> map = DmMake();
    ASSERT_EQ(DmLoadBody(map.Get(), 0, b), S_OK);
    DrumMapEntry e;
    ASSERT_EQ(map->FindEntry(DmKey(36), nullptr, &e), S_OK);
    EXPECT_EQ(e.channel, 15u);
    EXPECT_EQ(e.note, 127u);
    EXPECT_EQ(e.velocityOffset, -127);
    EXPECT_FLOAT_EQ(e.velocityScale, 1.0f);
    EXPECT_EQ(std::u16string(e.name).size(), 31u);
}

// Versions 1 to 3 are read one body at a time into the same map: the name with its edited flag,
// then the synth identities with and without the instance.
TEST(DrumMapPersistence, NameAndIdentityVersions) {
    ComPtr<CDrumMap> map = DmMake();
    // The version 1 body is 81 two-byte units for the name, 162 bytes, followed by a 32-bit edited
    // flag.
    std::vector<std::uint8_t> v1(162, 0);
    const std::u16string name = u"Rock Kit*";
    for (std::size_t i = 0; i < name.size(); ++i)
        v1[2 * i] = static_cast<std::uint8_t>(name[i]);
    std::fill(v1.begin() + 140, v1.end(), 0x41);  // no terminator in the field
    DmAppend(&v1, DmU32(1));
    ASSERT_EQ(DmLoadBody(map.Get(), 1, v1), S_OK);
    WCHAR got[81];
    ASSERT_EQ(map->GetName(got), S_OK);
    EXPECT_EQ(std::u16string(got), u"Rock Kit*");  // stored cut at "*", shown edited
    EXPECT_EQ(map->IsEdited(), S_OK);

    const GUID synth = guidOf("5D000003-AAAA-4BBB-8CCC-000000000002");
    // A version 3 body is a count and then, for each port, its index, the 16 bytes of its class
    // and its instance: 4 + 24 = 28 bytes for one port.
    std::vector<std::uint8_t> v3 = DmU32(1);
    DmAppend(&v3, DmU32(2));
    const auto bytes = platform::com::guidToBytes(synth);
    v3.insert(v3.end(), reinterpret_cast<const std::uint8_t*>(&synth),
              reinterpret_cast<const std::uint8_t*>(&synth) + 16);
    (void)bytes;
    DmAppend(&v3, DmU32(1));
    ASSERT_EQ(DmLoadBody(map.Get(), 3, v3), S_OK);
    // Version 2 has no instance, so dropping the last four bytes of a one-port version 3 body
    // gives a valid version 2 body.
    std::vector<std::uint8_t> v2(v3.begin(), v3.end() - 4);
    ASSERT_EQ(DmLoadBody(map.Get(), 2, v2), S_OK);
    // Version 3 is the newest that is accepted. The tag alone decides this, as the body here is
    // empty.
    EXPECT_EQ(DmLoadBody(map.Get(), 4, {}), E_PERSIST_UNKNOWNVERSION);
}

TEST(DrumMapPersistence, EveryCutIsRefusedAndCountsAreBounded) {
    const std::vector<std::uint8_t> golden = DmVersion0Golden();
    // Tries each length from 0 to one byte short of the whole, including cuts that fall exactly
    // between two rows. The count at the front still promises two rows, so a cut there has to fail
    // as well.
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        ComPtr<CDrumMap> map = DmMake();
        std::vector<std::uint8_t> part(golden.begin(), golden.begin() + cut);
        EXPECT_TRUE(FAILED(DmLoadBody(map.Get(), 0, part))) << cut;
    }
    ComPtr<CDrumMap> map = DmMake();
    // The count claims over two billion rows with no data behind it, and the load must end in an
    // error.
    EXPECT_TRUE(FAILED(DmLoadBody(map.Get(), 0, DmU32(0x7FFFFFFF))));
    // At 24 bytes a record this count needs 0x180000000 bytes, which does not fit in 32 bits. A
    // size computed in 32 bits would wrap to 0x80000000.
    EXPECT_TRUE(FAILED(DmLoadBody(map.Get(), 3, DmU32(0x10000000))));
}

// Goes through Save and Load, headers included. The copy never gets a host, so its port must come
// back as 3 without a port list to compare it with.
TEST(DrumMapPersistence, WholeChunkRoundTripsThroughSaveAndLoad) {
    auto host = platform::com::MakeComObject<DmHost>();
    host->SetHardware(4);
    ComPtr<CDrumMap> map = DmMake();
    DmAttach(map.Get(), host.Get());
    map->SetName(u"Studio");
    DrumMapEntry e = DmEntry(3, 9, 42, 2.0f, -5);
    ASSERT_EQ(map->AddEntry(DmKp(42), &e), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    ASSERT_EQ(map->Save(stream.Get(), TRUE), S_OK);
    // Saving with TRUE clears the modified state but not the edited flag, and so the copy's name
    // still shows the star at the end.
    EXPECT_EQ(map->IsModified(), S_FALSE);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ComPtr<CDrumMap> copy = DmMake();
    ASSERT_EQ(copy->Load(stream.Get()), S_OK);
    DrumMapEntry got;
    ASSERT_EQ(copy->FindEntry(DmKey(42), nullptr, &got), S_OK);
    EXPECT_EQ(got.port, 3u);
    EXPECT_FLOAT_EQ(got.velocityScale, 2.0f);
    WCHAR name[81];
    copy->GetName(name);
    EXPECT_EQ(std::u16string(name), u"Studio*");
}

// The whole chunk as a save frames it: an outer header (u64 size counting
// the header, u32 class << 16 | current version), then one nested chunk per
// version 0..3, each framed the same way.
std::vector<std::uint8_t> DmFramed(std::uint16_t version, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    // The 12 header bytes count too: a body of 120 bytes is framed with the size 132.
    const std::uint64_t size = body.size() + 12;
    DmAppend(&out, DmU32(static_cast<std::uint32_t>(size)));
    DmAppend(&out, DmU32(static_cast<std::uint32_t>(size >> 32)));
    // The class is widened to 32 bits before the shift. The shift binds tighter than the bar, so
    // the class fills the upper half and the version the lower.
    DmAppend(&out, DmU32(std::uint32_t{kDrumMapPersistClass} << 16 | version));
    DmAppend(&out, body);
    return out;
}

// Takes the 16 bytes as they lie in memory, which is also how the saved port identities hold them.
std::vector<std::uint8_t> DmGuidBytes(const GUID& g) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&g);
    return {p, p + 16};
}

// Builds the whole saved chunk by hand, compares it byte for byte with what Save writes, and loads
// it into a map on a different rack. A change in the saved form shows up here even if saving and
// loading still agree with each other.
TEST(DrumMapPersistence, FramedChunkOfAllVersionsIsPinnedAndReadBack) {
    const GUID synth = guidOf("5D000003-AAAA-4BBB-8CCC-000000000003");
    auto host = platform::com::MakeComObject<DmHost>();
    host->ports = {{0, GUID_NULL, -1, 0}, {1, synth, 1, 0}};
    ComPtr<CDrumMap> map = DmMake();
    DmAttach(map.Get(), host.Get());
    ASSERT_EQ(map->SetName(u"Kit"), S_OK);
    DrumMapEntry e = DmEntry(1, 9, 38);
    // The size of the literal includes its terminator, so the copied name is ended.
    std::memcpy(e.name, u"Snare", sizeof(u"Snare"));
    ASSERT_EQ(map->AddEntry(DmKp(36), &e), S_OK);  // edited from here on

    std::vector<std::uint8_t> v0 = DmU32(1);
    DmAppend(&v0, DmU32(0));
    DmAppend(&v0, DmU32(36));
    std::vector<std::uint8_t> row = DmFileEntry(0, 0, 1.0f, 9, 38, 1, 0, u"Snare");
    // DmFileEntry puts markers into bytes 8 to 23, but a row made in memory has zeros there.
    std::fill(row.begin() + 8, row.begin() + 24, 0);
    DmAppend(&v0, row);
    std::vector<std::uint8_t> v1(162, 0);
    // One letter goes to each even byte; the odd bytes are the zero upper halves of the 16-bit
    // units.
    v1[0] = 'K', v1[2] = 'i', v1[4] = 't';
    // The edited flag is 1 because adding the row edited the map.
    DmAppend(&v1, DmU32(1));
    std::vector<std::uint8_t> v2 = DmU32(1);  // the port and the class of the used synth port
    DmAppend(&v2, DmU32(1));
    DmAppend(&v2, DmGuidBytes(synth));
    std::vector<std::uint8_t> v3 = v2;  // the same with its instance
    DmAppend(&v3, DmU32(1));
    std::vector<std::uint8_t> nested = DmFramed(0, v0);
    DmAppend(&nested, DmFramed(1, v1));
    DmAppend(&nested, DmFramed(2, v2));
    DmAppend(&nested, DmFramed(3, v3));
    // The nested chunks take 132, 178, 36 and 40 bytes, 386 together, and the outer header brings
    // the total to 398.
    const std::vector<std::uint8_t> golden = DmFramed(3, nested);

    ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    ASSERT_EQ(map->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(DmStreamBytes(stream.Get()), golden);

    // Read back into a map whose rack moved the synth: the row follows it.
    auto other = platform::com::MakeComObject<DmHost>();
    // The same class and instance now sit at port 2, and port 1 is plain hardware. The saved row
    // says port 1, so only the identity from the version 3 chunk can lead it to 2.
    other->ports = {{0, GUID_NULL, -1, 0}, {1, GUID_NULL, -1, 0}, {2, synth, 1, 0}};
    ComPtr<CDrumMap> copy = DmMake();
    DmAttach(copy.Get(), other.Get());
    ComPtr<IStream> in;
    ASSERT_EQ(platform::com::CreateMemoryStream(golden, in.GetAddressOf()), S_OK);
    ASSERT_EQ(copy->Load(in.Get()), S_OK);
    DrumMapEntry loaded;
    ASSERT_EQ(copy->FindEntry(DmKey(36), nullptr, &loaded), S_OK);
    EXPECT_EQ(loaded.port, 2u);
    EXPECT_EQ(loaded.channel, 9u);
    EXPECT_EQ(loaded.note, 38u);
    EXPECT_EQ(std::u16string(loaded.name), u"Snare");
    WCHAR name[81];
    ASSERT_EQ(copy->GetName(name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Kit*");

    // Some cuts fall exactly between two nested chunks. What is left is then well formed, but the
    // outer size still counts the missing part, so Load must fail there too.
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        ComPtr<CDrumMap> part = DmMake();
        ComPtr<IStream> cutStream;
        platform::com::CreateMemoryStream(
            std::vector<std::uint8_t>(golden.begin(), golden.begin() + cut),
            cutStream.GetAddressOf());
        EXPECT_TRUE(FAILED(part->Load(cutStream.Get()))) << cut;
    }
}

// --- the per-project host ---------------------------------------------------------------------

class PerProjectHostTest : public vexil_test::SeqFixture {
protected:
    // The project makes its host through the registered factory, as in the
    // program, so that the host's context reaches the host's destinations.
    PerProjectHostTest() {
        // Set before CreateSeq, because the project asks the factory for its host while it is
        // being made.
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        CreateSeq();
        host = static_cast<CSeqPerProjectHost*>(seq->GetPerProjectHost());
        // ASSERT macros cannot be used in a constructor, so the tests check the pointer again
        // before they use it.
        EXPECT_NE(host, nullptr);
    }
    // The factory is a process-wide setting and is cleared so that it does not reach later tests.
    ~PerProjectHostTest() override { SetSeqPerProjectHostFactory(nullptr); }
    // Returns "?" when there is no device at that index. The qualified call picks the GetName of
    // CMidiOutDev itself and passes by any override in a derived class.
    std::u16string NameAt(std::int32_t i) {
        CMidiOutDev* d = host->GetRouterDevice(i);
        return d ? d->CMidiOutDev::GetName() : u"?";
    }
    // Belongs to the project; the fixture neither adds a reference nor frees it.
    CSeqPerProjectHost* host = nullptr;
};

// Names follow the position, counted from 1, so removing a router renames those behind it.
TEST_F(PerProjectHostTest, DrumMapsAreNamedNumberedAndRemoved) {
    EXPECT_EQ(CSeqPerProjectHost::CreateSeqHostObjects(nullptr, seq), E_POINTER);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetMidiInConnectionMgr(), nullptr);
    ASSERT_NE(host->GetRemoteControlMgr(), nullptr);
    ASSERT_NE(host->GetDestinations(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SUCCEEDED(host->AddDrumMap()));
    ASSERT_EQ(host->GetOutRouterCount(), 3);
    EXPECT_EQ(NameAt(0), u"DM1-");
    EXPECT_EQ(NameAt(1), u"DM2-");
    EXPECT_EQ(NameAt(2), u"DM3-");
    EXPECT_EQ(host->GetOutRouter(-1), nullptr);
    EXPECT_EQ(host->GetOutRouter(3), nullptr);
    ComPtr<IDrumMap> drum;
    ASSERT_EQ(host->GetOutRouter(1)->QueryInterface(uuidof<IDrumMap>(),
                                                    ppvArg(drum.GetAddressOf())),
              S_OK);
    // Kept only to compare identity after the removal: the router at index 1 must move to index 0
    // as the same object.
    IUnknown* second = host->GetOutRouter(1);

    // A marker value that no port here has. A refused removal must leave it as it is.
    std::int32_t port = 77;
    EXPECT_EQ(host->RemoveDrumMap(3, &port), E_FAIL);
    EXPECT_EQ(port, 77);
    ASSERT_EQ(host->RemoveDrumMap(0, &port), S_OK);
    // No hardware or synth outputs here: the first router is port 0.
    EXPECT_EQ(port, 0);
    ASSERT_EQ(host->GetOutRouterCount(), 2);
    EXPECT_EQ(host->GetOutRouter(0), second);
    EXPECT_EQ(NameAt(0), u"DM1-");
    EXPECT_EQ(NameAt(1), u"DM2-");
    EXPECT_EQ(host->SetContextProject(seq), S_OK);
}

// Saves one map as a preset and loads it into a second map of the same project.
TEST_F(PerProjectHostTest, APresetCarriesTheMapAndItsDestinations) {
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(SUCCEEDED(host->AddDrumMap()));
    IUnknown* router = host->GetOutRouter(0);
    ComPtr<IDrumMap> drum;
    ASSERT_EQ(router->QueryInterface(uuidof<IDrumMap>(), ppvArg(drum.GetAddressOf())), S_OK);
    DrumMapEntry e = DmEntry(0, 9, 42);
    drum->AddEntry(DmKp(42), &e);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    EXPECT_EQ(host->PersistDrumMap(nullptr, stream.Get(), TRUE), E_INVALIDARG);
    ASSERT_EQ(host->PersistDrumMap(router, stream.Get(), TRUE), S_OK);
    // Saving as a preset clears the edited flag. That differs from Save on the map itself, which
    // keeps it.
    EXPECT_EQ(drum->IsEdited(), S_FALSE);

    ASSERT_TRUE(SUCCEEDED(host->AddDrumMap()));
    IUnknown* fresh = host->GetOutRouter(1);
    LARGE_INTEGER zero{};
    // Saving left the position at the end, so the stream is rewound before loading.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(host->PersistDrumMap(fresh, stream.Get(), FALSE), S_OK);
    ComPtr<IDrumMap> loaded;
    ASSERT_EQ(fresh->QueryInterface(uuidof<IDrumMap>(), ppvArg(loaded.GetAddressOf())), S_OK);
    DrumMapEntry got;
    ASSERT_EQ(loaded->FindEntry(DmKey(42), nullptr, &got), S_OK);
    EXPECT_EQ(got.note, 42u);
    EXPECT_EQ(got.channel, 9u);
    // A freshly loaded preset counts as unedited, although its rows replaced those of the new map.
    EXPECT_EQ(loaded->IsEdited(), S_FALSE);
}

// --- the host among the project's ports ------------------------------------------------------

// A rack with one synth output that answers for its own ports.
class DmOneSynthRack final : public ISynthRack, public IProjectMidiPorts {
public:
    std::int32_t GetOutputCount() override { return 1; }
    // There is one output, number 0, which belongs to synth 0. Other numbers belong to none.
    std::int32_t GetSynthOfOutput(std::int32_t output) override { return output == 0 ? 0 : -1; }
    GUID GetClsid(std::int32_t) override { return GUID_NULL; }
    std::int32_t GetSynthCount() override { return 1; }
    void OnSynthSoloChanged(const GUID&) override {}
    void OnSynthMuteChanged(const GUID&) override {}
    // The rack frees itself here. Its destructor is private, so outside code cannot delete it or
    // place it on the stack.
    void Destroy() override { delete this; }
    // Its synths carry no objects: no object is one of them.
    std::int32_t FindSynthPort(IUnknown*) override { return -1; }
    std::u16string GetDisplayName(std::int32_t) override { return {}; }

    std::int32_t GetSynthOutputCount() override { return 1; }
    // The synth port is counted and has a name but no device behind it, which is enough for
    // testing the port numbers.
    CMidiOutDev* GetSynthOutput(std::int32_t) override { return nullptr; }
    std::u16string GetSynthDisplayName(std::int32_t) override { return u"Rack Synth"; }
    std::int32_t GetProjectOutputCount() override { return 0; }
    CMidiOutDev* GetProjectOutput(std::int32_t) override { return nullptr; }
    std::u16string GetInstrumentName(std::int32_t, std::int32_t) override { return {}; }
    std::int32_t GetRackInputCount() override { return 0; }
    std::u16string GetRackInputName(std::int32_t) override { return {}; }
    bool IsRackInputUnused(std::int32_t) override { return true; }
    std::int32_t GetEnabledSynthCount() override { return 1; }
    std::u16string GetEnabledSynthName(std::int32_t) override { return u"Synth"; }
    std::int32_t GetEnabledSynthsBefore(std::int32_t) override { return 0; }
    CDestinations* GetDestinations() override { return nullptr; }

private:
    ~DmOneSynthRack() = default;
};

class DmOneSynthRacks final : public ISynthRackFactory {
public:
    // Each project gets its own rack, which lives until Destroy is called on it.
    ISynthRack* CreateSynthRack(CSeq*) override { return new DmOneSynthRack(); }
};

// Two hardware outputs on loopback pairs, the engine's port services and
// lookup as the program installs them, and optionally a one-synth rack.
class DmProjectPortsTest : public vexil_test::SeqFixture {
protected:
    DmProjectPortsTest() {
        // The core is installed before the devices are made and taken out last in the destructor.
        SetMidiDeviceCore(&core);
        for (const char16_t* name : {u"Dm Out A", u"Dm Out B"}) {
            platform::midi::LoopbackOptions options;
            options.name = name;
            // The returned index is kept, since the log of a pair can be read only with it.
            pairs.push_back(platform::midi::AddLoopbackPair(options));
        }
        CreateMidiOutDevices(0);
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        EXPECT_TRUE(InitMidiOutputs());
        // Whatever InitMidiOutputs opened is closed again, so that the two loopback outputs are
        // opened in a known order: A becomes port 0 and B port 1.
        CloseAllMidiOutputs();
        EXPECT_EQ(OpenMidiOutputByName(u"Dm Out A"), 1);
        EXPECT_EQ(OpenMidiOutputByName(u"Dm Out B"), 1);
        // Clears anything that opening the ports sent, so that a test sees only its own messages.
        for (std::size_t pair : pairs)
            platform::midi::ClearLoopbackLog(pair);
        SetMidiOutPorts(&MidiPortServices());
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        SetProjectMidiPortsLookup(&ProjectMidiPortsOf);
    }
    ~DmProjectPortsTest() override {
        // The project goes first, while the lookup, the port services and the open outputs that it
        // may use are still in place.
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            // Clears the pointer so that nothing later in the teardown meets a destroyed project.
            seq = nullptr;
        }
        SetProjectMidiPortsLookup(nullptr);
        SetSeqPerProjectHostFactory(nullptr);
        SetSynthRackFactory(nullptr);
        SetMidiOutPorts(nullptr);
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
    }
    // The rack factory has to be set before CreateSeq, since a project without it gets no synth
    // port. Routers then start at port 3 with the synth and at port 2 without it.
    CSeqPerProjectHost* MakeProject(bool withSynth) {
        if (withSynth)
            SetSynthRackFactory(&racks);
        CreateSeq();
        return PerProjectHostOf(seq);
    }
    // Returns what one pair received since the last call and empties its log, so two calls in a
    // row do not report the same message twice.
    std::vector<std::vector<std::uint8_t>> Sent(std::size_t pair) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& r : platform::midi::LoopbackLog(pair))
            out.push_back(r.bytes);
        platform::midi::ClearLoopbackLog(pair);
        return out;
    }

    // The global setters hold the addresses of this object and of the rack factory. The destructor
    // body resets both before the members go away.
    vexil_test::PortPassingSeqCore core;
    DmOneSynthRacks racks;
    // In the order of opening: pairs[0] carries port 0 and pairs[1] port 1.
    std::vector<std::size_t> pairs;
};

// Checks the order in which ports are numbered: hardware first, then synths, then routers.
TEST_F(DmProjectPortsTest, RoutersFollowHardwareAndSynthOutputsInThePortLists) {
    CSeqPerProjectHost* host = MakeProject(true);
    ASSERT_NE(host, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SUCCEEDED(host->AddDrumMap()));
    const COutPortEnum ports(seq);
    // Two hardware outputs and one synth make 3, and the three drum maps bring the full count to
    // 6. Port 2 is the synth, and the routers take 3 to 5.
    EXPECT_EQ(ports.GetHardwareAndSynthCount(), 3);
    EXPECT_EQ(ports.GetCount(), 6);
    EXPECT_TRUE(ports.IsSynthPort(2));
    EXPECT_EQ(ports.GetName(2), u"Rack Synth");
    EXPECT_EQ(ports.GetPort(3), host->GetRouterDevice(0));
    EXPECT_EQ(ports.GetPort(5), host->GetRouterDevice(2));
    EXPECT_EQ(ProjectDestinations(seq), host->GetDestinations());

    std::int32_t freed = -1;
    ASSERT_EQ(host->RemoveDrumMap(1, &freed), S_OK);
    // Router 1 sat behind the three other ports, at 3 + 1 = 4. The last router then moves down
    // from port 5 into that place.
    EXPECT_EQ(freed, 4);
    EXPECT_EQ(COutPortEnum(seq).GetCount(), 5);
    EXPECT_EQ(COutPortEnum(seq).GetPort(4), host->GetRouterDevice(1));
}

// Follows a patch change from a destination through the preset to the wire: nothing goes out on
// saving, and one message goes out on loading.
TEST_F(DmProjectPortsTest, ALoadedPresetSendsItsPatchChangesToTheirPorts) {
    CSeqPerProjectHost* host = MakeProject(false);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(SUCCEEDED(host->AddDrumMap()));
    IUnknown* router = host->GetOutRouter(0);
    ComPtr<IDrumMap> drum;
    ASSERT_EQ(router->QueryInterface(uuidof<IDrumMap>(), ppvArg(drum.GetAddressOf())), S_OK);
    DrumMapEntry e = DmEntry(1, 9, 38);
    ASSERT_EQ(drum->AddEntry(DmKp(36), &e), S_OK);  // reports (port 1, channel 9)
    CDestinations* destinations = host->GetDestinations();
    std::int32_t words[CDestinations::kWords];
    // All words are read first and only the patch is changed, so that writing them back leaves the
    // others as they were.
    ASSERT_EQ(destinations->GetDestination(1, 9, words), S_OK);
    words[CDestinations::kPatch] = 5;
    ASSERT_EQ(destinations->SetDestination(1, 9, words), S_OK);
    ComPtr<IStream> preset;
    ASSERT_EQ(platform::com::CreateMemoryStream(preset.GetAddressOf()), S_OK);
    ASSERT_EQ(host->PersistDrumMap(router, preset.Get(), TRUE), S_OK);
    // The log has been collecting since the fixture cleared it, so this also shows that
    // SetDestination sent nothing. Reading empties it for the check after loading.
    EXPECT_TRUE(Sent(pairs[1]).empty());  // saving sends nothing

    ASSERT_TRUE(SUCCEEDED(host->AddDrumMap()));
    LARGE_INTEGER zero{};
    preset->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(host->PersistDrumMap(host->GetOutRouter(1), preset.Get(), FALSE), S_OK);
    using Bytes = std::vector<std::vector<std::uint8_t>>;
    // A program change on channel 9 is 0xC0 | 9 = 0xC9, followed by patch 5. It goes to the second
    // output because the destination is on port 1.
    EXPECT_EQ(Sent(pairs[1]), (Bytes{{0xC9, 5}}));
    EXPECT_TRUE(Sent(pairs[0]).empty());
}

TEST_F(DmProjectPortsTest, DrumMapsAndDestinationsComeBackWithTheProject) {
    CSeqPerProjectHost* host = MakeProject(false);
    ASSERT_NE(host, nullptr);
    // Only the second map gets a row. If the maps came back in another order, the lookup in router
    // 1 would fail.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(SUCCEEDED(host->AddDrumMap()));
    ComPtr<IDrumMap> second;
    ASSERT_EQ(host->GetOutRouter(1)->QueryInterface(uuidof<IDrumMap>(),
                                                    ppvArg(second.GetAddressOf())),
              S_OK);
    DrumMapEntry e = DmEntry(1, 9, 38, 0.5f, 10);
    ASSERT_EQ(second->AddEntry(DmKp(36), &e), S_OK);
    std::int32_t words[CDestinations::kWords];
    ASSERT_EQ(host->GetDestinations()->GetDestination(1, 9, words), S_OK);
    words[CDestinations::kPatch] = 12;
    ASSERT_EQ(host->GetDestinations()->SetDestination(1, 9, words), S_OK);

    ComPtr<IStream> maps;
    ComPtr<IStream> dests;
    ASSERT_EQ(platform::com::CreateMemoryStream(maps.GetAddressOf()), S_OK);
    ASSERT_EQ(platform::com::CreateMemoryStream(dests.GetAddressOf()), S_OK);
    // Maps and destinations are saved as two sections, each in its own stream.
    ASSERT_EQ(host->SaveDrumMaps(maps.Get()), S_OK);
    ASSERT_EQ(host->SaveDestinations(dests.Get()), S_OK);
    const std::vector<std::uint8_t> mapBytes = DmStreamBytes(maps.Get());
    ASSERT_GE(mapBytes.size(), 4u);
    // The map section opens with the number of maps as a 32-bit value.
    EXPECT_EQ(std::vector<std::uint8_t>(mapBytes.begin(), mapBytes.begin() + 4), DmU32(2));

    // A second project reads the sections back: maps first, then the
    // destinations, which keep only pairs that the loaded maps report.
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    CSeqPerProjectHost* loaded = PerProjectHostOf(other);
    ASSERT_NE(loaded, nullptr);
    LARGE_INTEGER zero{};
    // Both streams are at their end after writing, and reading the map bytes also left that stream
    // there.
    maps->Seek(zero, STREAM_SEEK_SET, nullptr);
    dests->Seek(zero, STREAM_SEEK_SET, nullptr);
    // Takes the length of the section as well as the stream, which gives the loader a limit to
    // check the map count against.
    EXPECT_EQ(loaded->LoadDrumMaps(maps.Get(), mapBytes.size()), S_OK);
    EXPECT_EQ(loaded->LoadDestinations(dests.Get()), S_OK);
    ASSERT_EQ(loaded->GetOutRouterCount(), 2);
    EXPECT_EQ(loaded->GetRouterDevice(1)->CMidiOutDev::GetName(), u"DM2-");
    ComPtr<IDrumMap> back;
    ASSERT_EQ(loaded->GetOutRouter(1)->QueryInterface(uuidof<IDrumMap>(),
                                                      ppvArg(back.GetAddressOf())),
              S_OK);
    DrumMapEntry got;
    ASSERT_EQ(back->FindEntry(DmKey(36), nullptr, &got), S_OK);
    EXPECT_EQ(got.port, 1u);
    EXPECT_EQ(got.note, 38u);
    EXPECT_EQ(got.velocityOffset, 10);
    EXPECT_EQ(back->IsEdited(), S_OK);  // the saved edit mark stays
    // The pair (port 1, channel 9) is reported by the row just loaded, so its destination is kept
    // and still holds patch 12.
    ASSERT_EQ(loaded->GetDestinations()->GetDestination(1, 9, words), S_OK);
    EXPECT_EQ(words[CDestinations::kPatch], 12);

    // A count the section cannot hold adds nothing.
    ComPtr<IStream> bad;
    // Claims 1000 maps in a section of 40 bytes, of which 36 are left after the count.
    std::vector<std::uint8_t> claim = DmU32(1000);
    claim.resize(40, 0);
    ASSERT_EQ(platform::com::CreateMemoryStream(claim, bad.GetAddressOf()), S_OK);
    EXPECT_TRUE(FAILED(loaded->LoadDrumMaps(bad.Get(), claim.size())));
    // The two maps loaded before must still be there, with none added by the failed load.
    EXPECT_EQ(loaded->GetOutRouterCount(), 2);
    // The fixture destroys only its own project, so this one is ended here while the port services
    // are still installed.
    EXPECT_EQ(CSeq::Destroy(other), S_OK);
}

}  // namespace
