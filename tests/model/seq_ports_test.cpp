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
