// What a project hands the engine about its output ports: the channels,
// programs and drum notes its MIDI tracks use, whether any port reports a
// property, and the system-exclusive banks it sends on its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_project.h"

namespace {

class SeqPortsTest : public vexil_test::SeqFixture {
protected:
    SeqPortsTest() { CreateSeq(); }
    ~SeqPortsTest() override {
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
    }

    // A track on (port, channel) with one stream holding the events.
    CTrack* AddTrack(std::int32_t id, std::int32_t port, std::int32_t channel,
                     const std::vector<CEvent>& events) {
        CTrack* track = CTrack::CreateTrack(seq, id, port, 1);
        EXPECT_NE(track, nullptr);
        if (!track)
            return nullptr;
        track->GetStrip().channel = channel;
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_TRUE(stream->InsertEvent(std::int32_t(i), events[i]));
        return track;
    }
    static CEvent Note(std::uint8_t channel, std::uint8_t key) {
        CEvent note(static_cast<std::uint8_t>(CEvent::NOTE | channel), CXTime());
        note.SetKey(key);
        return note;
    }
    static CEvent Patch(std::uint8_t channel, std::int32_t program) {
        return CEvent(static_cast<std::uint8_t>(CEvent::PATCH | channel), -1, program);
    }
    const MidiPortUsage* UsageOf(std::int32_t port) const {
        for (const MidiPortUsage& u : outPorts.usage)
            if (u.port == port)
                return &u;
        return nullptr;
    }

    vexil_test::FakeMidiOutPorts outPorts;
};

constexpr std::uint16_t Bit(int channel) {
    return static_cast<std::uint16_t>(1u << channel);
}

TEST_F(SeqPortsTest, PortUsageGathersChannelsProgramsAndDrumNotes) {
    // Port 0: events on their own channels, a drum note on channel 10 and a
    // note elsewhere. A second track on port 0 plays everything on channel 4
    // (its channel-10 note is no drum note there) and selects program 7.
    AddTrack(1, 0, -1, {Note(9, 36), Note(0, 60), Patch(2, 5)});
    CTrack* forced = AddTrack(2, 0, 3, {Note(9, 38), Patch(9, 11)});
    ASSERT_NE(forced, nullptr);
    forced->GetStrip().patch = 7;
    // Port 2 forced onto channel 10: its notes are drum notes.
    AddTrack(3, 2, 9, {Note(0, 42)});
    // An audio track and the special track add nothing.
    AddTrack(4, -1, -1, {Note(9, 50)});
    AddTrack(CTrack::kSpecialId, 5, -1, {Note(9, 51)});

    seq->ResetPortUsage();
    ASSERT_EQ(outPorts.usageCalls, 1);
    ASSERT_EQ(outPorts.usage.size(), 2u);
    EXPECT_EQ(outPorts.usage[0].port, 0);
    EXPECT_EQ(outPorts.usage[1].port, 2);

    const MidiPortUsage* zero = UsageOf(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->channels, Bit(0) | Bit(2) | Bit(3) | Bit(9));
    EXPECT_EQ(zero->drumKeys[36], Bit(9));
    EXPECT_EQ(zero->drumKeys[38], 0);  // played on channel 4
    EXPECT_EQ(zero->drumKeys[60], 0);
    EXPECT_EQ(zero->patches[5], Bit(2));
    EXPECT_EQ(zero->patches[7], Bit(3));   // the strip's program
    EXPECT_EQ(zero->patches[11], Bit(3));  // forced onto the track's channel

    const MidiPortUsage* two = UsageOf(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->channels, Bit(9));
    EXPECT_EQ(two->drumKeys[42], Bit(9));

    // A second reset replaces the tables: nothing is left over from before.
    forced->GetStrip().patch = -1;
    seq->ResetPortUsage();
    ASSERT_NE(UsageOf(0), nullptr);
    EXPECT_EQ(UsageOf(0)->patches[7], 0);
}

TEST_F(SeqPortsTest, AnyPortWithThePropertyAnswers) {
    outPorts.portCount = 4;
    outPorts.portProperties = {{1, kMidiPortIsFmSynth}, {3, kMidiPortCachesPatches}};
    EXPECT_TRUE(seq->HasPortWithProperty(kMidiPortCachesPatches));
    EXPECT_TRUE(seq->HasPortWithProperty(kMidiPortIsFmSynth));
    EXPECT_EQ(outPorts.propertyAsked.back(), 1);  // stops at the first that has it
    outPorts.portCount = 3;  // port 3 is gone
    EXPECT_FALSE(seq->HasPortWithProperty(kMidiPortCachesPatches));
    outPorts.portCount = 0;
    EXPECT_FALSE(seq->HasPortWithProperty(kMidiPortIsFmSynth));
}

// Patch caching: only the ports that keep a cache are asked, each with the programs and drum keys
// of its own tracks (a track without a channel of its own counts for every channel, drum keys come
// only from tracks on channel 10); one refusing port makes the whole answer a refusal.
TEST_F(SeqPortsTest, PatchCachingHandsEachCachingPortTheTablesOfItsTracks) {
    AddTrack(1, 0, -1, {Patch(2, 5), Note(9, 36)});
    CTrack* forced = AddTrack(2, 0, 3, {Patch(0, 11), Note(3, 60)});
    ASSERT_NE(forced, nullptr);
    forced->GetStrip().patch = 7;
    AddTrack(3, 2, 9, {Note(0, 42), Patch(9, 1)});
    AddTrack(4, 1, -1, {Patch(0, 20)});
    AddTrack(CTrack::kSpecialId, 2, -1, {Patch(0, 30)});
    outPorts.portCount = 3;
    EXPECT_EQ(CountPatchCachingPorts(seq), 0);
    EXPECT_TRUE(seq->CachePatches()) << "no port keeps a cache: nothing to refuse";
    EXPECT_TRUE(outPorts.cached.empty());

    outPorts.portProperties = {{0, kMidiPortCachesPatches}, {1, kMidiPortIsFmSynth}, {2, kMidiPortCachesPatches}};
    EXPECT_EQ(CountPatchCachingPorts(seq), 1);
    EXPECT_EQ(CountPatchCachingPorts(nullptr), 0);
    EXPECT_TRUE(seq->CachePatches());
    ASSERT_EQ(outPorts.cached.size(), 2u);
    const MidiPortUsage& zero = outPorts.cached[0];
    EXPECT_EQ(zero.port, 0);
    EXPECT_EQ(zero.patches[5], 0xFFFF) << "a track without a channel selects it on every channel";
    EXPECT_EQ(zero.patches[11], Bit(3));
    EXPECT_EQ(zero.patches[7], Bit(3)) << "the strip's own program";
    EXPECT_EQ(zero.patches[20], 0) << "port 1's track";
    EXPECT_EQ(zero.drumKeys[36], 0) << "not on a drum channel track";
    EXPECT_EQ(zero.drumKeys[60], 0);
    const MidiPortUsage& two = outPorts.cached[1];
    EXPECT_EQ(two.port, 2);
    EXPECT_EQ(two.drumKeys[42], Bit(9));
    EXPECT_EQ(two.patches[1], Bit(9));
    EXPECT_EQ(two.patches[30], 0) << "the special track";

    outPorts.cached.clear();
    outPorts.refusingPorts = {0};
    EXPECT_FALSE(seq->CachePatches());
    EXPECT_EQ(outPorts.cached.size(), 2u) << "the other port is still asked";
}

// A bank that records its sends into a shared log and answers a set result.
class LoggedBank final : public ISysxBank {
public:
    LoggedBank(std::int32_t number, bool autoSend, std::vector<std::int32_t>* log,
               std::int32_t result = kSendDone)
        : m_number(number), m_autoSend(autoSend), m_log(log), m_result(result) {}
    std::int32_t GetNumber() const override { return m_number; }
    bool IsAutoSend() const override { return m_autoSend; }
    std::uint32_t GetSize() const override { return 0; }
    const std::uint8_t* GetData() const override { return nullptr; }
    std::int32_t Send(ISysxSend*) override {
        m_log->push_back(m_number);
        return m_result;
    }

private:
    std::int32_t m_number;
    bool m_autoSend;
    std::vector<std::int32_t>* m_log;
    std::int32_t m_result;
};

TEST_F(SeqPortsTest, AutoSendBanksGoInNumberOrderUntilOneFails) {
    std::vector<std::int32_t> sent;
    for (auto [number, autoSend] : {std::pair{40, true}, {7, true}, {12, false}, {3, true}})
        ASSERT_TRUE(seq->AddSysxBank(std::make_unique<LoggedBank>(number, autoSend, &sent)));
    EXPECT_EQ(seq->SendAutoSendBanks(), ISysxBank::kSendDone);
    EXPECT_EQ(sent, (std::vector<std::int32_t>{3, 7, 40}));

    // A refused port ends the run with its result.
    sent.clear();
    std::unique_ptr<ISysxBank> removed = seq->RemoveSysxBank(7);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(seq->FindSysxBank(7), nullptr);
    ASSERT_TRUE(seq->AddSysxBank(
        std::make_unique<LoggedBank>(7, true, &sent, ISysxBank::kSendRefused)));
    EXPECT_EQ(seq->SendAutoSendBanks(), ISysxBank::kSendRefused);
    EXPECT_EQ(sent, (std::vector<std::int32_t>{3, 7}));
}

TEST_F(SeqPortsTest, BanksAreRefusedOutOfRangeOrOnATakenNumber) {
    std::vector<std::int32_t> sent;
    ASSERT_TRUE(seq->AddSysxBank(std::make_unique<LoggedBank>(0, true, &sent)));
    ASSERT_TRUE(seq->AddSysxBank(std::make_unique<LoggedBank>(8191, true, &sent)));
    for (const std::int32_t number : {0, -1, 8192})
        EXPECT_FALSE(seq->AddSysxBank(std::make_unique<LoggedBank>(number, true, &sent)))
            << number;
    EXPECT_FALSE(seq->AddSysxBank(nullptr));
    EXPECT_EQ(seq->GetSysxBankCount(), 2);
    EXPECT_EQ(seq->RemoveSysxBank(5), nullptr);
    EXPECT_EQ(seq->SendAutoSendBanks(), ISysxBank::kSendDone);
    EXPECT_EQ(sent, (std::vector<std::int32_t>{0, 8191}));
}

}  // namespace
