// MIDI input connections and their manager: duplicate keys and their
// compaction, registration failures, all-channel bindings, the input modes,
// notes and note-offs, system-exclusive matching and learning, the record
// tail as hand-written bytes, and clean-up when unadvising fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "midi/connections/midi_in_connection.h"
#include "model/events/event.h"
#include "tests/midi/test_midi_connection.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"

namespace {

using platform::com::guidOf;
using Msg = CBaseMidiConnection::eMsgType;

// Connections are built against fake documents and groups, registered with a real manager, and fed
// messages through its two entry points. A message is looked up by a key made from its number and
// channel, the connection turns it into a value between 0 and 1, and the group records that value
// for the test to read. Configuration comes before Register in most tests, because changing a key
// afterwards moves the table entry. The manager also learns from the same messages, whether or not
// a connection is bound.
class MidiInConnectionTest : public testing::Test {
protected:
    // The manager goes first, while the fixture's references still keep the connections alive for
    // it to detach. The fake groups are members, so they outlast both steps.
    void TearDown() override {
        mgr.reset();
        for (CMidiInConnection* c : made)
            c->Release();
    }
    // The number is written to every numbered slot, so one helper serves controllers, RPNs, NRPNs
    // and notes alike. The result is configured but not registered, and the fixture owns the one
    // reference that creation returned; a test must not release it without an AddRef of its own.
    CMidiInConnection* Make(Msg kind, std::uint16_t number, std::uint16_t channel,
                            vexil_test::FakeParamGroup* g = nullptr) {
        CMidiInConnection* c = nullptr;
        EXPECT_EQ(
            CreateMidiInConnection(&c, static_cast<IParamConnections*>(&doc), nullptr, mgr.get()),
            S_OK);
        made.push_back(c);
        c->SetMessageType(kind);
        c->SetControllerNumber(number);
        c->SetNrpnNumber(number);
        c->SetRpnNumber(number);
        c->SetNoteNumber(number);
        c->SetChannel(channel);
        c->SetSuspended(0);
        c->SetConnectionGroup(g ? g : &group);
        return c;
    }
    // The values the group was told, from outside its connections.
    std::vector<double> Told(vexil_test::FakeParamGroup& g) {
        // Reading also empties the group's record, so each call returns just the values told since
        // the previous one.
        std::vector<double> out;
        for (const auto& [source, v] : g.notified) {
            EXPECT_EQ(source, reinterpret_cast<IParamConnection*>(-1));
            out.push_back(v);
        }
        g.notified.clear();
        return out;
    }
    void Short(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
        MidiInputRecord input;
        // The status byte sits lowest: 0xB0, 7, 127 becomes 0x7F07B0.
        mgr->OnShortMsg(status | d1 << 8 | d2 << 16, &input);
    }
    void Sysx(const std::vector<std::uint8_t>& bytes) {
        mgr->OnEvent(
            CEvent(CEvent::SYSXDATA, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    }

    vexil_test::FakeAutomationDocument doc;
    vexil_test::FakeParamGroup group{guidOf("21111111-2222-3333-4444-555555555555")};
    vexil_test::FakeParamGroup other{guidOf("31111111-2222-3333-4444-555555555555")};
    std::unique_ptr<CMidiInConnectionMgr> mgr = std::make_unique<CMidiInConnectionMgr>();
    std::vector<CMidiInConnection*> made;
};

TEST_F(MidiInConnectionTest, DuplicatesShareABindingAndCompactOnRemoval) {
    CMidiInConnection* a = Make(Msg::MSG_CONTROLLER, 7, 0);
    // A separate group for the second connection lets the test see that one message reaches both
    // holders of the same key.
    CMidiInConnection* b = Make(Msg::MSG_CONTROLLER, 7, 0, &other);
    ASSERT_EQ(a->Register(), S_OK);
    ASSERT_EQ(b->Register(), S_OK);
    EXPECT_EQ(a->Register(), S_FALSE);
    // The low bits hold the controller number, bits 16 and up the channel, and the top byte counts
    // duplicates: the second holder of controller 7 on channel 0 is 0x01000007.
    EXPECT_EQ(mgr->GetEntry(CMidiInConnectionMgr::TABLE_CONTROLLER, 0x00000007), a);
    EXPECT_EQ(mgr->GetEntry(CMidiInConnectionMgr::TABLE_CONTROLLER, 0x01000007), b);
    Short(0xB0, 7, 127);
    EXPECT_EQ(Told(group), std::vector<double>{1.0});
    EXPECT_EQ(Told(other), std::vector<double>{1.0});
    Short(0xB1, 7, 127);  // another channel: rejected by the summary
    Short(0xB0, 8, 127);
    EXPECT_TRUE(Told(group).empty());

    ASSERT_EQ(a->Unregister(), S_OK);
    EXPECT_EQ(a->Unregister(), S_FALSE);
    // Removing the holder at index 0 pulls the other down from 0x01000007, leaving no gap in the
    // duplicate indexes.
    EXPECT_EQ(mgr->GetEntry(CMidiInConnectionMgr::TABLE_CONTROLLER, 0x00000007), b);
    EXPECT_EQ(mgr->GetEntryCount(CMidiInConnectionMgr::TABLE_CONTROLLER), 1);
    // Re-keying a registered connection moves it.
    ASSERT_EQ(b->SetControllerNumber(9), S_OK);
    // The old key gives up its entry in the move, so the count stays at 1.
    EXPECT_EQ(mgr->GetEntry(CMidiInConnectionMgr::TABLE_CONTROLLER, 0x00000009), b);
    EXPECT_EQ(mgr->GetEntryCount(CMidiInConnectionMgr::TABLE_CONTROLLER), 1);
}

TEST_F(MidiInConnectionTest, RegistrationFailures) {
    CMidiInConnection* a = Make(Msg::MSG_CONTROLLER, 7, 0);
    ASSERT_EQ(mgr->AddConnection(a), S_OK);
    // Adding directly a second time is an error, whereas a repeated Register on the connection
    // merely answers S_FALSE.
    EXPECT_EQ(mgr->AddConnection(a), E_FAIL);
    // Together with the first connection these fill duplicate indexes 0 to 255, all that the key's
    // top byte can hold. The next one is refused and must stay unregistered.
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(mgr->AddConnection(Make(Msg::MSG_CONTROLLER, 7, 0)), S_OK) << i;
    CMidiInConnection* extra = Make(Msg::MSG_CONTROLLER, 7, 0);
    EXPECT_EQ(extra->Register(), E_OUTOFMEMORY);
    EXPECT_FALSE(extra->IsRegistered());
    EXPECT_EQ(mgr->RemoveConnection(extra), E_FAIL);

    CMidiInConnection* toggle = Make(Msg::MSG_NOTE_TOGGLE, 60, 0);
    EXPECT_EQ(toggle->Register(), S_OK);
    CMidiInConnection* unknown = Make(static_cast<Msg>(12), 1, 0);
    EXPECT_EQ(unknown->Register(), E_NOTIMPL);
    CMidiInConnection* sysx = Make(Msg::MSG_SYSX7, 0, 0);
    // A prefix of one byte is too short to register.
    const std::uint8_t one[] = {0xF0};
    sysx->SetMessagePrefix(one, 1);
    EXPECT_EQ(sysx->Register(), E_INVALIDARG);
    // A channel from a damaged record is masked into the key.
    CMidiInConnection* wide = Make(Msg::MSG_CONTROLLER, 5, 0);
    // The qualified call stores 0x13 through the base setter. Masking to four bits gives 3, so
    // with controller 5 the key is 0x00030005.
    wide->CBaseMidiConnection::SetChannel(0x13);
    ASSERT_EQ(wide->Register(), S_OK);
    EXPECT_EQ(mgr->GetEntry(CMidiInConnectionMgr::TABLE_CONTROLLER, 0x00030005), wide);
    // Creation accepts a null manager; the failure surfaces only at Register.
    CMidiInConnection* none = nullptr;
    EXPECT_EQ(
        CreateMidiInConnection(&none, static_cast<IParamConnections*>(&doc), nullptr, nullptr),
        S_OK);
    made.push_back(none);
    EXPECT_EQ(none->Register(), E_FAIL);
}

TEST_F(MidiInConnectionTest, AllChannelsAnswersEveryChannelAndEndsOnFifteen) {
    CMidiInConnection* all = Make(Msg::MSG_CONTROLLER, 10, 0);
    all->SetAllChannels(1);
    ASSERT_EQ(all->Register(), S_OK);
    // Registration walks the channels and leaves the connection's own channel on the last one, so
    // the 0 given to Make is gone.
    EXPECT_EQ(all->GetChannel(), 15);
    EXPECT_EQ(mgr->GetEntryCount(CMidiInConnectionMgr::TABLE_CONTROLLER), 16);
    // Three messages must give three notifications: each matches the entry for its own channel,
    // not all sixteen.
    for (std::uint8_t ch : {0, 7, 15})
        Short(static_cast<std::uint8_t>(0xB0 | ch), 10, 0);
    EXPECT_EQ(Told(group).size(), 3u);
    ASSERT_EQ(all->Unregister(), S_OK);
    EXPECT_EQ(mgr->GetEntryCount(CMidiInConnectionMgr::TABLE_CONTROLLER), 0);
}

TEST_F(MidiInConnectionTest, InputModesTurnMessagesIntoValues) {
    struct Case {
        const char* name;
        Msg kind;
        std::uint32_t mode;
        std::vector<std::vector<std::uint8_t>> messages;
        std::vector<double> told;
    };
    // Toggle flips only on 127, so 64 tells nothing. Step starts at 0.5 and adds 0.01 for data 1;
    // 64 has no step but still reports 0.52. Scale multiplies 0.5 by 4 and stops at 1.0, and 5,
    // which has no factor, repeats it. The second wheel message is 0x40 x 128 = 8192 of 16383. The
    // note case ignores channel 1, and note toggle flips on note-ons alone, whatever their
    // velocity.
    const std::vector<Case> cases = {
        {"absolute", Msg::MSG_CONTROLLER, 0, {{0xB0, 3, 127}, {0xB0, 3, 0}}, {1.0, 0.0}},
        {"toggle 127",
         Msg::MSG_CONTROLLER,
         1,
         {{0xB0, 3, 127}, {0xB0, 3, 64}, {0xB0, 3, 127}},
         {1.0, 0.0}},
        {"step",
         Msg::MSG_CONTROLLER,
         2,
         {{0xB0, 3, 1}, {0xB0, 3, 1}, {0xB0, 3, 64}, {0xB0, 3, 127}},
         {0.51, 0.52, 0.52, 0.51}},
        {"scale", Msg::MSG_CONTROLLER, 3, {{0xB0, 3, 2}, {0xB0, 3, 5}}, {1.0, 1.0}},
        {"wheel", Msg::MSG_WHEEL, 0, {{0xE0, 0x7F, 0x7F}, {0xE0, 0, 0x40}}, {1.0, 8192.0 / 16383}},
        {"pressure", Msg::MSG_CHANPRESSURE, 0, {{0xD0, 127, 0}}, {1.0}},
        {"note", Msg::MSG_NOTE, 0, {{0x90, 3, 100}, {0x91, 3, 0}, {0x80, 3, 0}}, {1.0, 0.0}},
        {"note 0x9n velocity 0", Msg::MSG_NOTE, 0, {{0x90, 3, 100}, {0x90, 3, 0}}, {1.0, 0.0}},
        {"note toggle",
         Msg::MSG_NOTE_TOGGLE,
         0,
         {{0x90, 3, 100}, {0x80, 3, 0}, {0x90, 3, 1}},
         {1.0, 0.0}},
    };
    for (const Case& c : cases) {
        // A fresh manager drops the previous case's binding, which could share this case's key.
        mgr = std::make_unique<CMidiInConnectionMgr>();
        CMidiInConnection* conn = Make(c.kind, 3, 0);
        conn->SetInputMode(c.mode);
        conn->SetToggleValue(127);
        // Step and scale work from the last value, so they need a non-zero start; the toggles need
        // 0 so that their first flip gives 1.0.
        conn->SetLastValue(c.mode >= 2 ? 0.5 : 0.0);
        conn->Steps().Add(1, 0.01f);
        conn->Steps().Add(127, -0.01f);
        conn->Scale().Add(2, 4.0f);
        ASSERT_EQ(conn->Register(), S_OK) << c.name;
        for (const auto& m : c.messages)
            Short(m[0], m[1], m[2]);
        const std::vector<double> told = Told(group);
        ASSERT_EQ(told.size(), c.told.size()) << c.name;
        // Steps are stored as floats, so the sums are close to the decimal values but not equal to
        // them.
        for (std::size_t i = 0; i < told.size(); ++i)
            EXPECT_NEAR(told[i], c.told[i], 1e-6) << c.name << " " << i;
    }
}

TEST_F(MidiInConnectionTest, RpnAndNrpnTakeTheDataValue) {
    CMidiInConnection* rpn = Make(Msg::MSG_RPN, 2, 1);
    CMidiInConnection* nrpn = Make(Msg::MSG_NRPN, 600, 1);
    ASSERT_EQ(rpn->Register(), S_OK);
    ASSERT_EQ(nrpn->Register(), S_OK);
    // These events arrive already assembled with 14-bit data, so 16383 maps to 1.0. The kind's low
    // bits carry the channel, here 1.
    mgr->OnEvent(CEvent(CEvent::RPN | 1, 2, 16383));
    mgr->OnEvent(CEvent(CEvent::NRPN | 1, 600, 0));
    EXPECT_EQ(Told(group), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(mgr->GetLearnedType(), Msg::MSG_NRPN);
    EXPECT_EQ(mgr->GetLearnedNrpn(), 600);
    // The RPN number survives the later NRPN: each kind keeps its own learned number, while the
    // learned type follows the latest message.
    EXPECT_EQ(mgr->GetLearnedRpn(), 2);
    EXPECT_EQ(mgr->GetLearnedChannel(), 1);
}

TEST_F(MidiInConnectionTest, SysxMatchesPrefixLengthAndSuffix) {
    CMidiInConnection* c = Make(Msg::MSG_SYSX7, 0, 0);
    const std::uint8_t prefix[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00};
    const std::uint8_t suffix[] = {0xF7};
    c->SetMessagePrefix(prefix, 6);
    c->SetMessageSuffix(suffix, 1);
    ASSERT_EQ(c->Register(), S_OK);
    // Six prefix bytes, one data byte and one suffix byte make 8, and 0x40 gives 64 / 127. The
    // next three are refused for one byte too many, a different second byte, and being shorter
    // than the prefix.
    Sysx({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x40, 0xF7});
    Sysx({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x40, 0x00, 0xF7});
    Sysx({0xF0, 0x44, 0x10, 0x4C, 0x00, 0x00, 0x40, 0xF7});
    Sysx({0xF0});
    const std::vector<double> told = Told(group);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NEAR(told[0], 64.0 / 127, 1e-9);

    // A 14-bit binding on a 7-byte prefix, low byte first.
    CMidiInConnection* wide = Make(Msg::MSG_SYSX14_LSB, 0, 0);
    const std::uint8_t prefix7[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00};
    wide->SetMessagePrefix(prefix7, 7);
    wide->SetMessageSuffix(suffix, 1);
    ASSERT_EQ(wide->Register(), S_OK);
    // The length is 7 + 2 + 1 = 10, and the data is 0x7F + 0x7F x 128 = 16383, the full 14-bit
    // range.
    Sysx({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0xF7});
    EXPECT_EQ(Told(group), std::vector<double>{1.0});
}

TEST_F(MidiInConnectionTest, LearningFindsControllersAndSysxFormats) {
    // No connection is registered here; learning needs only the message.
    Short(0xB3, 21, 5);
    EXPECT_EQ(mgr->GetLearnedType(), Msg::MSG_CONTROLLER);
    EXPECT_EQ(mgr->GetLearnedController(), 21);
    EXPECT_EQ(mgr->GetLearnedChannel(), 3);
    // Even a note-off teaches a note, and the type learned is the toggle kind.
    Short(0x82, 61, 0);
    EXPECT_EQ(mgr->GetLearnedType(), Msg::MSG_NOTE_TOGGLE);
    EXPECT_EQ(mgr->GetLearnedNote(), 61);

    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> messages;
        Msg kind;
        std::vector<std::uint8_t> prefix, suffix;
    };
    // Bytes that stay equal become the prefix and suffix; those that vary are the data. In the
    // last case low-first reading gives 128, 383, 385, 513, a steady rise, while high-first gives
    // 1, 16258, 131, 132.
    const std::vector<Case> cases = {
        {"one varying byte",
         {{0xF0, 0x43, 0x10, 0x4C, 0, 0, 10, 0xF7},
          {0xF0, 0x43, 0x10, 0x4C, 0, 0, 11, 0xF7},
          {0xF0, 0x43, 0x10, 0x4C, 0, 0, 12, 0xF7}},
         Msg::MSG_SYSX7,
         {0xF0, 0x43, 0x10, 0x4C, 0, 0},
         {0xF7}},
        {"two bytes, high first",
         {{0xF0, 0x41, 1, 5, 0xF7},
          {0xF0, 0x41, 2, 4, 0xF7},
          {0xF0, 0x41, 3, 3, 0xF7},
          {0xF0, 0x41, 4, 2, 0xF7},
          {0xF0, 0x41, 5, 1, 0xF7}},
         Msg::MSG_SYSX14_MSB,
         {0xF0, 0x41},
         {0xF7}},
        {"two bytes, low first",
         {{0xF0, 0x41, 0, 1, 0xF7},
          {0xF0, 0x41, 127, 2, 0xF7},
          {0xF0, 0x41, 1, 3, 0xF7},
          {0xF0, 0x41, 1, 4, 0xF7}},
         Msg::MSG_SYSX14_LSB,
         {0xF0, 0x41},
         {0xF7}},
    };
    for (const Case& c : cases) {
        mgr = std::make_unique<CMidiInConnectionMgr>();
        mgr->SetSysxLearn(1);
        for (const auto& m : c.messages)
            Sysx(m);
        EXPECT_EQ(mgr->GetLearnedType(), c.kind) << c.name;
        EXPECT_EQ(mgr->GetLearnedSysxPrefix(), c.prefix) << c.name;
        EXPECT_EQ(mgr->GetLearnedSysxSuffix(), c.suffix) << c.name;
    }
    // Two identical messages or different lengths teach nothing.
    mgr = std::make_unique<CMidiInConnectionMgr>();
    mgr->SetSysxLearn(1);
    Sysx({0xF0, 1, 2, 0xF7});
    Sysx({0xF0, 1, 2, 0xF7});
    Sysx({0xF0, 1, 2, 3, 0xF7});
    // State 0 means that no varying position has been found yet.
    EXPECT_EQ(mgr->GetSysxLearnState(), 0);
    EXPECT_TRUE(mgr->GetLearnedSysxPrefix().empty());
    // In the two-byte state a message too short to hold both bytes teaches nothing.
    mgr = std::make_unique<CMidiInConnectionMgr>();
    mgr->SetSysxLearn(1);
    Sysx({0xF0, 0x41, 1, 5, 0xF7});
    Sysx({0xF0, 0x41, 2, 4, 0xF7});
    // Both data positions changed between the two messages, which puts learning in the two-byte
    // state.
    ASSERT_EQ(mgr->GetSysxLearnState(), 2);
    Sysx({0xF0, 0x41});
    EXPECT_EQ(mgr->GetSysxLearnState(), 2);
}

TEST_F(MidiInConnectionTest, RecordTailReadsAndWritesHandWrittenBytes) {
    CMidiInConnection* c = Make(Msg::MSG_CONTROLLER, 7, 0);
    // Saving through the base class yields just the leading part of the record, so the test can
    // spell out the tail without fixing the base layout.
    auto baseBytes = [&] {
        auto stream = vexil_test::McStreamOf({});
        CFile file(stream.Get());
        EXPECT_EQ(c->CBaseMidiConnection::Save(&file), S_OK);
        return vexil_test::McBytesOf(stream.Get());
    };
    c->SetInputMode(2);
    c->Steps().Add(1, 0.5f);        // 0x3F000000
    c->Scale().Add(0x0102, -1.0f);  // 0xBF800000
    // Registering before the save is what makes the first tail word 1.
    ASSERT_EQ(c->Register(), S_OK);
    // Each table is a 4-byte count followed by entries of a 2-byte key and a 4-byte float, low
    // byte first. The scale key 0x0102 is therefore written 2, 1, and a table with one entry takes
    // 10 bytes.
    const std::vector<std::uint8_t> tail = {
        1, 0, 0, 0,                          // registered
        2, 0, 0, 0,                          // mode
        0, 0, 0, 0,                          // all channels
        0, 0, 0, 0,                          // reserved word
        0, 0, 0, 0, 0, 0, 0, 0,              // reserved value
        1, 0, 0, 0, 1, 0, 0, 0, 0,    0x3F,  // steps
        1, 0, 0, 0, 2, 1, 0, 0, 0x80, 0xBF,  // scale
    };
    std::vector<std::uint8_t> expected = baseBytes();
    expected.insert(expected.end(), tail.begin(), tail.end());
    auto out = vexil_test::McStreamOf({});
    {
        CFile file(out.Get());
        ASSERT_EQ(c->Save(&file), S_OK);
    }
    EXPECT_EQ(vexil_test::McBytesOf(out.Get()), expected);

    struct Load {
        const char* name;
        std::vector<std::uint8_t> bytes;
        HRESULT hr;
        std::int32_t result;
    };
    std::vector<std::uint8_t> repeated = expected;
    // Two cuts of 10 bytes remove the scale table and then the step table; the replacement step
    // table announces two entries, both with key 5.
    repeated.resize(repeated.size() - 10);
    const std::vector<std::uint8_t> twice = {2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0};
    repeated.resize(repeated.size() - 10);
    repeated.insert(repeated.end(), twice.begin(), twice.end());
    std::vector<std::uint8_t> huge = expected;
    huge.resize(huge.size() - 10);
    // This count is 0x0FFFFFFF with no entry behind it, so the load must refuse it instead of
    // trusting the number.
    const std::vector<std::uint8_t> count = {0xFF, 0xFF, 0xFF, 0x0F};
    huge.insert(huge.end(), count.begin(), count.end());
    std::vector<std::uint8_t> cut = expected;
    cut.pop_back();
    const std::vector<Load> loads = {
        {"whole", expected, S_OK, 0},
        {"repeated step key", repeated, E_FAIL, 4},
        {"count beyond the bytes left", huge, E_FAIL, 4},
        {"cut short", cut, E_FAIL, 4},
    };
    for (const Load& l : loads) {
        // The target starts as a note with number 1, so finding controller 7 afterwards shows that
        // the record replaced its settings.
        CMidiInConnection* into = Make(Msg::MSG_NOTE, 1, 1);
        auto in = vexil_test::McStreamOf(l.bytes);
        CFile file(in.Get());
        std::int32_t result = 0;
        EXPECT_EQ(into->Load(&file, 0, &result), l.hr) << l.name;
        EXPECT_EQ(result, l.result) << l.name;
        // The record says registered, yet loading leaves the connection out of the manager's
        // tables even on success.
        EXPECT_FALSE(into->IsRegistered()) << l.name;
        if (l.hr == S_OK) {
            float step = 0;
            EXPECT_TRUE(into->Steps().Lookup(1, &step));
            EXPECT_FLOAT_EQ(step, 0.5f);
            EXPECT_EQ(into->GetInputMode(), 2u);
            EXPECT_EQ(into->GetControllerNumber(), 7);
        }
    }
}

TEST_F(MidiInConnectionTest, RemoveAllLetsGoEvenWhenUnadviseFails) {
    // The all-channel connection holds sixteen entries and the wheel one holds one, so clean-up
    // meets the first connection repeatedly but may unadvise it only once.
    CMidiInConnection* all = Make(Msg::MSG_CONTROLLER, 1, 0);
    all->SetAllChannels(1);
    ASSERT_EQ(all->Register(), S_OK);
    CMidiInConnection* one = Make(Msg::MSG_WHEEL, 0, 2);
    ASSERT_EQ(one->Register(), S_OK);
    // The extra reference lets the test read the count: after RemoveAll it and the fixture's are
    // left, so Release returns 1.
    all->AddRef();
    group.unadviseResult = E_FAIL;
    mgr->RemoveAll();
    EXPECT_FALSE(all->IsRegistered());
    EXPECT_FALSE(one->IsRegistered());
    EXPECT_EQ(mgr->GetEntryCount(CMidiInConnectionMgr::TABLE_CONTROLLER), 0);
    // One unadvise per connection: the failed one dropped the group itself.
    EXPECT_EQ(group.unadvised.size(), 2u);
    // Only the references the test holds are left.
    EXPECT_EQ(all->Release(), 1u);
    // With the tables empty, a message that matched before must reach no group.
    Short(0xB0, 1, 127);
    EXPECT_TRUE(Told(group).empty());
}

}  // namespace
