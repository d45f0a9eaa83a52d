// The project's small records: their stored bodies with the defaults (bytes
// written by hand from the record layouts) and what loading does to them.
#include <gtest/gtest.h>

#include "model/seq/seq_props.h"
#include "tests/model/project_record_io.h"

namespace {

using namespace project_records_test;

// Compares four small project records with bytes laid out by hand, then loads hand-made bodies to
// see which fields loading takes, corrects or leaves alone. PropsChunk and PropsOutputImage put
// the chunk headers around those bodies, and SaveImage and LoadImage move the records to and from
// such images. The ids here go into the headers, so each must match the record under test.
constexpr std::uint16_t kShuttleId = 0x1004;
constexpr std::uint16_t kOutputId = 0x1005;
constexpr std::uint16_t kInputId = 0x1006;
constexpr std::uint16_t kChan2TrackId = 0x1007;

Bytes PropsChunk(std::uint16_t id, const Bytes& body) {
    Bytes b;
    Header(b, body.data().size(), id, 0).append(body.data());
    return b;
}

// The output record nests one chunk per version inside an outer version-1 chunk. The outer size
// therefore adds a 12-byte header for each nested body.
Bytes PropsOutputImage(const Bytes& v0, const Bytes& v1) {
    Bytes b;
    Header(b, 12 + v0.data().size() + 12 + v1.data().size(), kOutputId, 1);
    Header(b, v0.data().size(), kOutputId, 0).append(v0.data());
    Header(b, v1.data().size(), kOutputId, 1).append(v1.data());
    return b;
}

TEST(SeqProps, DefaultsSaveTheirBodies) {
    CSeqShuttleProps shuttle;
    Bytes shuttleBody;
    // Three flag bytes and two times. The second time, 0x10000, is one whole tick, as the low 16
    // bits lie below the tick count.
    shuttleBody.u8(0).u8(0).u8(0).u64(0).u64(0x10000);
    EXPECT_EQ(SaveImage(&shuttle), PropsChunk(kShuttleId, shuttleBody).data());

    CSeqOutputProps output;
    Bytes v0;
    v0.u8(1).u8(1).u8(0).u8(0).u8(0);  // chase, controller resets, pointer, clock, continue
    v0.u8(0xFF);                       // no clock port
    v0.u8(0).u32(0).u32(0);            // machine control, pointer delay, device id
    Bytes v1;
    v1.u8(0).u32(0).u32(0);  // time code off, empty lists
    EXPECT_EQ(SaveImage(&output), PropsOutputImage(v0, v1).data());

    CSeqInputProps input;
    Bytes inputBody;
    // The filter mask, then word2, whose default of -1 is stored as 0xFFFFFFFF.
    inputBody.u32(0x5B).u32(0xFFFFFFFF);
    EXPECT_EQ(SaveImage(&input), PropsChunk(kInputId, inputBody).data());

    CSeqChan2Track chan2track;
    Bytes chanBody;
    chanBody.u8(0);
    for (int i = 0; i < 16; ++i)
        chanBody.u8(0);
    EXPECT_EQ(SaveImage(&chan2track), PropsChunk(kChan2TrackId, chanBody).data());
}

TEST(SeqProps, LoopingShuttleLoadsThruAfterFrom) {
    // Both stored times are tick 960. With the loop flag set the load moves thru one tick on, to
    // 961, so the loop is not empty; without it the equal times stay.
    for (auto [flags, thru] : {std::pair{std::uint8_t{1}, 961}, {std::uint8_t{0}, 960}}) {
        Bytes body;
        body.u8(flags).u8(0).u8(1).u64(std::uint64_t{960} << 16).u64(std::uint64_t{960} << 16);
        CSeqShuttleProps shuttle;
        ASSERT_EQ(LoadImage(&shuttle, PropsChunk(kShuttleId, body).data()), S_OK);
        EXPECT_EQ(shuttle.thru, std::int64_t{thru} << 16) << int(flags);
        CSeqShuttleProps copy(shuttle);
        EXPECT_EQ(copy.thru, shuttle.thru);
        EXPECT_EQ(copy.flag3, 1);
    }
}

TEST(SeqProps, OutputRecordWithClockPortsSavesEveryFieldInItsPlace) {
    CSeqOutputProps output;
    output.ChaseOnPlay = 0;
    output.SendSongPosition = 1;
    output.SendMidiClock = 1;
    output.SendContinue = 0;
    output.SongPositionDelay = 0x01020304;
    output.SendMmc = 1;
    output.MmcDeviceId = 0x7E;
    output.SendMtc = 1;
    output.MidiClockPortCount = 2;
    output.MidiClockPorts[0] = 2;
    output.MidiClockPorts[1] = 5;
    output.MtcPortCount = 1;
    output.MtcPorts[0] = 7;
    Bytes v0;
    // The second byte is the controller reset switch, which the test leaves at its default of 1.
    v0.u8(0).u8(1).u8(1).u8(1).u8(0);
    v0.u8(2);                                  // the first clock port only
    v0.u8(1).u32(0x01020304).u32(0x7E);        // machine control, delay, device id
    Bytes v1;
    // Each list is a u32 count followed by that many port bytes. Clock port 2 is thus stored
    // twice, here and as the single port byte of version 0.
    v1.u8(1).u32(2).u8(2).u8(5).u32(1).u8(7);  // time code, both lists
    EXPECT_EQ(SaveImage(&output), PropsOutputImage(v0, v1).data());

    CSeqOutputProps loaded;
    ASSERT_EQ(LoadImage(&loaded, SaveImage(&output)), S_OK);
    EXPECT_EQ(SaveImage(&loaded), SaveImage(&output));
    EXPECT_EQ(loaded.SongPositionDelay, 0x01020304);
    EXPECT_EQ(loaded.SendMmc, 1);
    EXPECT_EQ(loaded.MmcDeviceId, 0x7E);
}

TEST(SeqProps, OutputPortByteOfTheOldFormBecomesTheFirstList) {
    for (std::uint8_t port : {std::uint8_t{0xFF}, std::uint8_t{3}}) {
        Bytes body;
        // Port byte 0xFF means no port and gives an empty list, while 3 gives a list of one.
        body.u8(0).u8(1).u8(1).u8(1).u8(1).u8(port).u8(1).u32(7).u32(9);  // the version-0 body alone
        CSeqOutputProps output;
        // The old body has no time code fields. Setting them beforehand shows that the load resets
        // them and does not leave earlier values standing.
        output.SendMtc = 1;
        output.MtcPortCount = 5;
        ASSERT_EQ(LoadImage(&output, PropsChunk(kOutputId, body).data()), S_OK);
        EXPECT_EQ(output.MidiClockPortCount, port == 3 ? 1u : 0u);
        if (port == 3) {
            EXPECT_EQ(output.MidiClockPorts[0], 3);
        }
        EXPECT_EQ(output.SendMtc, 0);
        EXPECT_EQ(output.MtcPortCount, 0u);
        EXPECT_EQ(output.ChaseOnPlay, 0);
        EXPECT_EQ(output.SendMmc, 1);
        EXPECT_EQ(output.SongPositionDelay, 7);
        EXPECT_EQ(output.MmcDeviceId, 9);
    }
}

TEST(SeqProps, OutputListsTravelAndAnOverlongCountIsRefused) {
    CSeqOutputProps output;
    output.SendMtc = 1;
    output.MidiClockPortCount = 2;
    output.MidiClockPorts[0] = 4;
    output.MidiClockPorts[1] = 5;
    output.MtcPortCount = 1;
    output.MtcPorts[0] = 9;
    CSeqOutputProps loaded;
    ASSERT_EQ(LoadImage(&loaded, SaveImage(&output)), S_OK);
    EXPECT_EQ(loaded.MidiClockPortCount, 2u);
    EXPECT_EQ(loaded.MidiClockPorts[1], 5);
    EXPECT_EQ(loaded.MtcPortCount, 1u);
    EXPECT_EQ(loaded.MtcPorts[0], 9);
    EXPECT_EQ(loaded.SendMtc, 1);

    Bytes v0;
    v0.u8(1).u8(1).u8(0).u8(0).u8(0).u8(0xFF).u8(0).u32(0).u32(0);
    Bytes v1;
    // All 65 port bytes really follow and the chunk sizes are right, so the count itself is the
    // only damage.
    v1.u8(1).u32(65);
    for (int i = 0; i < 65; ++i)
        v1.u8(0xAA);
    v1.u32(0);
    CSeqOutputProps damaged;
    EXPECT_EQ(LoadImage(&damaged, PropsOutputImage(v0, v1).data()), STG_E_DOCFILECORRUPT);
    // The refused count is not kept, and none of the 0xAA bytes has spilled into the other port
    // list.
    EXPECT_EQ(damaged.MidiClockPortCount, 0u);
    EXPECT_EQ(damaged.MtcPorts[0], 0);
}

TEST(SeqProps, LoadingInputPropsKeepsTheRunningFilter) {
    Bytes body;
    body.u32(0x12).u32(7);
    CSeqInputProps input;
    ASSERT_EQ(LoadImage(&input, PropsChunk(kInputId, body).data()), S_OK);
    // The body held 0x12 and 7, yet both fields keep their defaults: the load reads the stored
    // values but does not apply them.
    EXPECT_EQ(input.filterMask, 0x5Bu);
    EXPECT_EQ(input.word2, -1);

    Bytes chanBody;
    chanBody.u8(1);
    // Entries run from 1 to 16, so the last one also shows that the whole table was read. Unlike
    // the input record, this one takes over what the file holds.
    for (int i = 0; i < 16; ++i)
        chanBody.u8(std::uint8_t(i + 1));
    CSeqChan2Track chan2track;
    ASSERT_EQ(LoadImage(&chan2track, PropsChunk(kChan2TrackId, chanBody).data()), S_OK);
    EXPECT_EQ(chan2track.enabled, 1);
    EXPECT_EQ(chan2track.channelTrack[15], 16);
}

}  // namespace
