// Work-file settings chunks: tempo and meter maps, key signature, timebase,
// SMPTE format, metronome, output, input and transport settings, loop and
// now time, and the creating program's version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/project_file.h"
#include "files/work_file.h"
#include "files/work_file_settings.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/project/metronome.h"
#include "model/project/proj_metrics.h"
#include "model/seq/seq_props.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using SetBytes = std::vector<std::uint8_t>;

// Starts a work file: the signature, the byte 0x1A, a 16-bit 0x300, then chunk 88, whose 4-byte
// body is the revision. The revision decides which later chunks are read: chunk 10 counts at
// revision 9 and is stepped over at 10.
Bytes SetHead(std::uint32_t revision) {
    Bytes b;
    b.text("QUORVANE").u8(0x1A).u16(0x300);
    b.u8(88).u32(4).u32(revision);
    return b;
}

// Appends a chunk as a one-byte identifier, a 32-bit body length and the body. The length is taken
// from the body, so a shortened body makes a shorter chunk, not one whose length is wrong.
Bytes& SetChunk(Bytes& b, std::uint8_t id, const SetBytes& body) {
    b.u8(id).u32(static_cast<std::uint32_t>(body.size()));
    b.append(body);
    return b;
}

// Takes the bytes by value, so the end marker 0xFF added here does not reach the caller's copy,
// which can be extended or read again.
CSeq::FileResult SetRead(CSeq* seq, Bytes bytes) {
    bytes.u8(0xFF);
    // The load state is shared by all reads. Without the reset, the key signature or version
    // numbers of one read would carry over into the next.
    ResetWrkLoadState();
    CMemStreamFile file(bytes.data());
    // The result starts at 21, the value the tests expect of a completed load; a refused file has
    // to change it.
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, seq, &result);
    return result;
}

// The 89-byte older settings with every field given a distinct value.
SetBytes OlderSettings(std::uint8_t keyIndex, std::int32_t start, std::uint8_t ratio) {
    // Bytes not set below stay 0. The offsets are those of the packed record, so several 32-bit
    // fields start at odd places, such as 0x1B.
    SetBytes b(89, 0);
    // Writes the low byte first and one byte at a time, so alignment does not matter. The cast to
    // unsigned keeps the shift well defined for negative values.
    const auto put32 = [&](std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    };
    put32(0x00, 1920);     // now
    b[0x0C] = keyIndex;
    b[0x0D] = 3;           // refresh code 2
    b[0x0F] = 0x34;        // output word 6 = 0x1234
    b[0x10] = 0x12;
    b[0x11] = 7;           // word 2
    b[0x12] = 8;           // word 3
    // This byte is turned round on reading: a stored 0 gives SendContinue 1.
    b[0x13] = 0;           // word 5 = 1
    b[0x14] = 9;           // word 1
    b[0x15] = 1;           // transport flag 1
    put32(0x16, 960);      // transport end
    b[0x1A] = 1;           // flag 2
    put32(0x1B, start);    // transport start
    b[0x1F] = 1;           // click while playing
    b[0x20] = 0;           // while recording
    b[0x21] = 0;           // third flag
    b[0x22] = 2;           // count-in
    b[0x26] = 0x55;        // input value
    b[0x28] = 1;           // channel switch
    // The table runs backwards, 15 down to 0, so a reader that ignored it and filled in the
    // channel's own number would be caught.
    for (int c = 0; c < 16; ++c)
        b[0x29 + c] = static_cast<std::uint8_t>(15 - c);
    b[0x39] = 1;           // flag 3
    // Picks one of the three ratios that follow. It may be out of range: the test passes 9 and
    // expects 2, the last of them.
    b[0x3A] = ratio;
    b[0x3B] = 16;
    b[0x3C] = 48;
    b[0x3D] = 96;
    b[0x4D] = 0xFF;        // word 4 = 1
    return b;
}

// Gives each test its own project. The order of the members matters, since seq is initialised from
// project.
struct WorkFileSettings : ::testing::Test {
    track_fuzz::Project project;
    CSeq* seq = project.seq;
};

TEST_F(WorkFileSettings, OlderSettingsFillEveryField) {
    Bytes b = SetHead(9);
    // The timebase is 120 ticks per quarter against 960 in the project, so the transport times in
    // the settings have to grow by a factor of 8.
    SetChunk(b, 10, Bytes().u16(120).data());
    SetChunk(b, 3, OlderSettings(7, 480, 9));
    // One meter entry takes 12 bytes: two 32-bit words, the 16-bit measure, the beats and one more
    // byte. Nothing in it gives a key.
    SetChunk(b, 5, Bytes().u16(1).u32(0).u32(0).u16(1).u8(3).u8(2).data());
    ASSERT_EQ(SetRead(seq, b), 21);

    EXPECT_EQ(seq->GetTimebase(), 120);
    // The now time is expected as stored, 1920, while the transport times below are multiplied by
    // 8.
    EXPECT_EQ(seq->GetNowTicks(), std::int64_t{1920} << 16);
    EXPECT_EQ(CurrentWrkLoadState().keySignature, 1);
    EXPECT_EQ(seq->GetPendingRefresh(), 2u);
    // The output words come from scattered bytes: word 1 from 0x14, words 2 and 3 from 0x11 and
    // 0x12, word 4 from 0x4D, word 5 from 0x13 and word 6 from the pair at 0x0F.
    const CSeqOutputProps& output = seq->GetOutputProps();
    EXPECT_EQ(output.ChaseOnPlay, 9);
    EXPECT_EQ(output.ZeroControllersOnStop, 7);
    EXPECT_EQ(output.SendSongPosition, 8);
    EXPECT_EQ(output.SendMidiClock, 1);
    EXPECT_EQ(output.SendContinue, 1);
    EXPECT_EQ(output.SongPositionDelay, 0x1234);
    const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
    EXPECT_EQ(shuttle.flag1, 1);
    EXPECT_EQ(shuttle.flag2, 1);
    EXPECT_EQ(shuttle.flag3, 1);
    // 480 ticks at 120 per quarter are 3840 at 960.
    EXPECT_EQ(shuttle.from, std::int64_t{3840} << 16);
    // The stored end of 960 times 8 is 7680.
    EXPECT_EQ(shuttle.thru, std::int64_t{7680} << 16);
    const CMetronome* metronome = seq->GetMetronome();
    EXPECT_EQ(metronome->m_clickWhilePlaying, 1);
    EXPECT_EQ(metronome->m_clickWhileRecording, 0);
    EXPECT_EQ(metronome->m_clickFlag3, 0);
    EXPECT_EQ(metronome->m_countInLength, 2);
    EXPECT_EQ(metronome->m_countInUnit, CMetronome::kMeasures);
    EXPECT_EQ(seq->GetInputProps().filterMask, 0x55u);
    EXPECT_EQ(seq->GetChan2Track().enabled, 1);
    EXPECT_EQ(seq->GetChan2Track().channelTrack[0], 15);
    EXPECT_EQ(seq->GetChan2Track().channelTrack[15], 0);
    const CTempoMap* tempo = seq->GetTempoMap();
    EXPECT_EQ(tempo->GetTempoRatio(0), 16u);
    EXPECT_EQ(tempo->GetTempoRatio(1), 48u);
    EXPECT_EQ(tempo->GetTempoRatio(2), 96u);
    // The stored choice was 9, but only ratios 0 to 2 exist, so it is held at 2.
    EXPECT_EQ(tempo->GetSelectedTempoRatio(), 2u);
    // The meter read after the settings takes their key: one sharp.
    const CMeterMap* meters = seq->GetMeterMap();
    ASSERT_GE(meters->GetEntryCount(), 1);
    EXPECT_EQ(meters->GetEntry(0)->key, 1);
    EXPECT_EQ(meters->GetEntry(0)->beats, 3);
}

// This relies on the reset in SetRead: a key signature left from an earlier read would otherwise
// show up in the entries of chunk 5.
TEST_F(WorkFileSettings, MetersBeforeAnySettingsHaveNoKey) {
    Bytes b = SetHead(9);
    SetChunk(b, 5, Bytes().u16(2).u32(0).u32(0).u16(1).u8(4).u8(2).u32(0).u32(0).u16(3).u8(6).u8(3).data());
    // Chunk 23 entries are shorter and carry their own key as a signed byte, so 0xFD is -3. They
    // join the two entries of chunk 5 rather than replacing them, which makes three.
    SetChunk(b, 23, Bytes().u16(1).u16(5).u8(2).u8(2).u8(0xFD).data());
    ASSERT_EQ(SetRead(seq, b), 21);
    const CMeterMap* meters = seq->GetMeterMap();
    ASSERT_EQ(meters->GetEntryCount(), 3);
    EXPECT_EQ(meters->GetEntry(0)->key, 0);
    EXPECT_EQ(meters->GetEntry(1)->measure, 3);
    EXPECT_EQ(meters->GetEntry(1)->beats, 6);
    EXPECT_EQ(meters->GetEntry(2)->measure, 5);
    EXPECT_EQ(meters->GetEntry(2)->key, -3);
}

TEST_F(WorkFileSettings, CurrentSettingsStartFromNewRecords) {
    CSeqOutputProps output;
    output.SendMmc = 77;  // not in the chunk: back to the new record's value
    seq->SetOutputProps(output);
    Bytes words;
    // Word i holds 100 + i, so an expected value names its place in the chunk: 112 is word 12.
    // Word 1 is the timebase and gets the working value 480.
    for (std::uint32_t i = 0; i < 33; ++i)
        words.u32(i == 1 ? 480 : 100 + i);
    Bytes b = SetHead(12);
    SetChunk(b, 91, words.data());
    ASSERT_EQ(SetRead(seq, b), 21);
    EXPECT_EQ(seq->GetPendingRefresh(), 100u);
    EXPECT_EQ(seq->GetTimebase(), 480);
    const CSeqOutputProps& read = seq->GetOutputProps();
    const std::int32_t switches[] = {read.ChaseOnPlay,   read.ZeroControllersOnStop, read.SendSongPosition,
                                     read.SendMidiClock, read.SendContinue,          read.SongPositionDelay};
    // Words 2 to 7 fill the six output fields in this order.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(switches[i], 102 + i) << i;
    EXPECT_EQ(seq->GetOutputProps().SendMmc, 0);
    const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
    EXPECT_EQ(shuttle.flag1, 108);
    EXPECT_EQ(shuttle.flag3, 110);
    // Words 11 and 12 are taken as they are: with a timebase of 480, 111 stays 111 and is not
    // doubled.
    EXPECT_EQ(shuttle.from, std::int64_t{111} << 16);
    EXPECT_EQ(shuttle.thru, std::int64_t{112} << 16);
    const CMetronome* m = seq->GetMetronome();
    // Words 13 to 26 in stored order. The count-in length and unit come before the third click
    // flag, unlike the order in which the older settings hold them.
    const std::int32_t fields[] = {m->m_clickWhilePlaying, m->m_clickWhileRecording, m->m_countInLength,
                                   m->m_countInUnit, m->m_clickFlag3, m->m_clickFlag4, m->m_clickFlag5,
                                   m->m_midiPort, m->m_midiChannel, m->m_firstBeatKey,
                                   m->m_firstBeatVelocity, m->m_otherBeatKey, m->m_otherBeatVelocity,
                                   m->m_noteDuration};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(fields[i], 113 + i) << i;
    EXPECT_EQ(seq->GetInputProps().filterMask, 128u);
    EXPECT_EQ(seq->GetTempoMap()->GetTempoRatio(0), 129u);
    EXPECT_EQ(seq->GetTempoMap()->GetTempoRatio(2), 131u);
}

TEST_F(WorkFileSettings, TempoChunksReplaceTheDefaultEntry) {
    Bytes b = SetHead(9);
    // Chunk 4 holds whole beats per minute, so 120 becomes 12000 hundredths. The single entry at
    // tick 0 takes the place of the default one.
    SetChunk(b, 4, Bytes().u16(1).u32(0).u32(0).u16(120).u32(0).u32(0).data());
    ASSERT_EQ(SetRead(seq, b), 21);
    const CTempoMap* tempo = seq->GetTempoMap();
    ASSERT_EQ(tempo->GetEntryCount(), 1);
    EXPECT_EQ(tempo->GetEntry(0)->tempo, 12000);
    EXPECT_EQ(tempo->GetEntry(0)->tick, 0);

    Bytes hundredths = SetHead(9);
    // Chunk 15 has the same 18-byte entries as chunk 4 but holds hundredths already: 14050 is
    // 140.50 and must not be multiplied again.
    SetChunk(hundredths, 15,
             Bytes().u16(2).u32(0).u32(0).u16(9000).u32(0).u32(0).u32(1920).u32(0).u16(14050).u32(0).u32(0).data());
    track_fuzz::Project other;
    ASSERT_EQ(SetRead(other.seq, hundredths), 21);
    const CTempoMap* map = other.seq->GetTempoMap();
    ASSERT_EQ(map->GetEntryCount(), 2);
    EXPECT_EQ(map->GetEntry(0)->tempo, 9000);
    EXPECT_EQ(map->GetEntry(1)->tick, 1920);
    EXPECT_EQ(map->GetEntry(1)->tempo, 14050);

    // Each tempo chunk starts again from 100.00 at tick 0.
    Bytes words = SetHead(12);
    // Chunk 90 counts in 32 bits and puts the tempo before the tick, the other way round from
    // chunks 4 and 15.
    SetChunk(words, 90, Bytes().u32(1).u32(6000).u32(3840).data());
    ASSERT_EQ(SetRead(other.seq, words), 21);
    // The map pointer was taken before this read, so the sequence has to keep the same map object.
    // The count of 3 shows the read building on the two entries already there: tick 0 goes back to
    // 10000 and tick 3840 is added at the end.
    ASSERT_EQ(map->GetEntryCount(), 3);
    EXPECT_EQ(map->GetEntry(0)->tempo, 10000);
    EXPECT_EQ(map->GetEntry(2)->tick, 3840);
    EXPECT_EQ(map->GetEntry(2)->tempo, 6000);

    // A tempo of 0 is refused.
    Bytes zero = SetHead(12);
    SetChunk(zero, 90, Bytes().u32(1).u32(0).u32(480).data());
    track_fuzz::Project third;
    EXPECT_EQ(SetRead(third.seq, zero), 0);
}

TEST_F(WorkFileSettings, SmallChunksAndTheirLimits) {
    // SMPTE frame rates.
    for (const auto& [rate, format] : {std::pair{24, 0u}, {25, 1u}, {29, 2u}, {30, 3u}}) {
        // A new project for each rate keeps the format set by one rate from passing for the next.
        track_fuzz::Project p;
        Bytes b = SetHead(12);
        SetChunk(b, 11, Bytes().u16(static_cast<std::uint16_t>(rate)).u32(90).data());
        ASSERT_EQ(SetRead(p.seq, b), 21);
        EXPECT_EQ(p.seq->GetTempoMap()->GetSmpteFormat(), format) << rate;
        EXPECT_EQ(p.seq->GetTempoMap()->GetSmpteOffset(), 90);
    }
    Bytes b = SetHead(9);
    // The port is a signed word and -3 is raised to 0. The chunk has one key, 60, which serves the
    // first beat and the other beats alike.
    SetChunk(b, 17, Bytes().u16(static_cast<std::uint16_t>(-3)).u16(4).u16(60).u16(90).u16(12).u32(0).data());
    SetChunk(b, 64, Bytes().u16(3).u16(1).data());
    SetChunk(b, 31, Bytes().u16(5).u16(6).data());
    SetChunk(b, 46, Bytes().u16(0x0002).data());
    // The record opens with its own size in bytes, 6. The third word is the MIDI file format.
    SetChunk(b, 28, Bytes().u16(6).u16(0).u16(1).data());
    SetChunk(b, 80, Bytes().u32(0).u32(480).u32(1920).data());
    SetChunk(b, 106, Bytes().u32(240).data());
    SetChunk(b, 52, Bytes().u32(1).data());
    SetChunk(b, 72, Bytes().u16(5).u16(static_cast<std::uint16_t>(-6)).data());
    // The load flags are shared between tests, so this one is cleared before the read and again
    // after the check.
    CurrentProjectLoadFlags().loadComplete = 0;
    ASSERT_EQ(SetRead(seq, b), 21);
    const CMetronome* metronome = seq->GetMetronome();
    EXPECT_EQ(metronome->m_midiPort, 0);
    EXPECT_EQ(metronome->m_midiChannel, 4);
    EXPECT_EQ(metronome->m_firstBeatKey, 60);
    EXPECT_EQ(metronome->m_otherBeatKey, 60);
    EXPECT_EQ(metronome->m_otherBeatVelocity, 90);
    EXPECT_EQ(metronome->m_noteDuration, 12);
    EXPECT_EQ(metronome->m_countInLength, 3);
    EXPECT_EQ(metronome->m_countInUnit, 1);
    EXPECT_EQ(seq->GetOutputProps().SendMmc, 5);
    EXPECT_EQ(seq->GetOutputProps().MmcDeviceId, 6);
    EXPECT_EQ(seq->GetOutputProps().SendMtc, 0) << "the clock port chunk leaves time code alone";
    EXPECT_EQ(seq->GetOutputProps().MidiClockPortCount, 1u);
    EXPECT_EQ(seq->GetOutputProps().MidiClockPorts[0], 0x02);
    EXPECT_EQ(seq->GetMidiFileFormat(), 1);
    EXPECT_EQ(seq->GetLoopStart(), std::int64_t{480} << 16);  // timebase 960
    EXPECT_EQ(seq->GetLoopEnd(), std::int64_t{1920} << 16);
    EXPECT_EQ(seq->GetNowTicks(), std::int64_t{240} << 16);
    EXPECT_EQ(CurrentProjectLoadFlags().loadComplete, 1);
    CurrentProjectLoadFlags().loadComplete = 0;
    std::int16_t first = 0, second = 0;
    seq->GetLegacyProjectValues(&first, &second);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, -6);

    // -1 clears word 11 and leaves the table.
    Bytes clear = SetHead(9);
    SetChunk(clear, 46, Bytes().u16(0xFFFF).data());
    // The sequence still has a port count of 1 from the read above, so 0 here comes from the -1.
    ASSERT_EQ(SetRead(seq, clear), 21);
    EXPECT_EQ(seq->GetOutputProps().MidiClockPortCount, 0u);

    // Refusals: a format record of another size, a timebase of 0.
    Bytes size5 = SetHead(9);
    SetChunk(size5, 28, Bytes().u16(5).u16(0).u16(1).data());
    EXPECT_EQ(SetRead(seq, size5), 4);
    Bytes zero = SetHead(9);
    SetChunk(zero, 10, Bytes().u16(0).data());
    EXPECT_EQ(SetRead(seq, zero), 2);
    // From revision 10 on the older chunks are stepped over.
    Bytes later = SetHead(10);
    SetChunk(later, 10, Bytes().u16(0).data());
    // The same zero timebase gave 2 at revision 9, so 21 means that the body was not looked at.
    EXPECT_EQ(SetRead(seq, later), 21);
}

TEST_F(WorkFileSettings, RefusedBuildsGiveTheirMessage) {
    // The first three rows surround the upper limit of the refused builds: 10.1.100 is refused and
    // 10.1.101 loads. A version of only two numbers is expected as 9, 9, 0, with its second number
    // in the last place.
    const struct {
        const char* version;
        CSeq::FileResult result;
        std::int32_t major, middle, last;
    } cases[] = {
        {"10.1.100", 6, 10, 1, 100},
        {"10.1.0", 6, 10, 1, 0},
        {"10.1.101", 21, 10, 1, 101},
        {"10.2.5", 21, 10, 2, 5},
        {"9.0", 21, 9, 9, 0},
    };
    for (const auto& c : cases) {
        track_fuzz::Project p;
        const std::string version = c.version;
        Bytes b = SetHead(12);
        // The version is text with a one-byte length in front, not three numbers, so the load has
        // to split it at the dots.
        SetChunk(b, 74, Bytes().u8(static_cast<std::uint8_t>(version.size())).text(version).data());
        EXPECT_EQ(SetRead(p.seq, b), c.result) << c.version;
        const WrkLoadState& state = CurrentWrkLoadState();
        EXPECT_EQ(state.versionMajor, c.major) << c.version;
        EXPECT_EQ(state.versionMiddle, c.middle) << c.version;
        EXPECT_EQ(state.versionLast, c.last) << c.version;
        const std::u16string message = p.seq->GetLoadMessage().str();
        // The message must name the version when the build is refused and must not name it
        // otherwise, so both sides are compared as booleans.
        EXPECT_EQ(message.find(std::u16string(version.begin(), version.end())) != std::u16string::npos,
                  c.result == 6)
            << c.version;
    }
}

// Every cut of each chunk's body is a short read.
TEST(WorkFileSettingsCuts, CutBodiesAreShortReads) {
    Bytes settings;
    // The timebase word is 960 because a zero timebase has a refusal of its own, which could hide
    // the short read looked for here.
    for (int i = 0; i < 33; ++i)
        settings.u32(i == 1 ? 960 : 0);
    // Each body is complete before it is cut, so the cut is what makes the read fail.
    const struct {
        std::uint8_t id;
        SetBytes body;
    } chunks[] = {
        {3, OlderSettings(0, 0, 0)},
        {91, settings.data()},
        {4, Bytes().u16(1).u32(0).u32(0).u16(120).u32(0).u32(0).data()},
        {90, Bytes().u32(1).u32(6000).u32(0).data()},
        {5, Bytes().u16(1).u32(0).u32(0).u16(1).u8(4).u8(2).data()},
        {23, Bytes().u16(1).u16(1).u8(4).u8(2).u8(0).data()},
        {11, Bytes().u16(25).u32(0).data()},
        {17, Bytes().u16(0).u16(9).u16(42).u16(100).u16(6).u32(0).data()},
        {43, SetBytes(28, 0)},
        {47, SetBytes(26, 0)},
        {80, Bytes().u32(0).u32(0).u32(0).data()},
        {105, SetBytes(32, 0)},
        {74, Bytes().u8(3).text("9.0").data()},
        {72, Bytes().u16(1).u16(2).data()},
    };
    for (const auto& chunk : chunks) {
        for (std::size_t cut = 0; cut < chunk.body.size(); ++cut) {
            track_fuzz::Project project;
            Bytes b = SetHead(9);
            // The chunk states the cut length, so the reader must notice that its fields do not
            // fit the chunk, not that the file has ended.
            SetChunk(b, chunk.id, SetBytes(chunk.body.begin(), chunk.body.begin() + cut));
            // The bytes of this next chunk are what a reader would take by mistake if it ran past
            // the end of the cut one.
            SetChunk(b, 7, SetBytes(40, 1));
            // The identifier is a byte and would print as a character without the conversion.
            EXPECT_EQ(SetRead(project.seq, b), 4) << int(chunk.id) << " cut at " << cut;
        }
    }
}

}  // namespace
