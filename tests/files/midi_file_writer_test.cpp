// Projects written as Standard MIDI Files: the bytes of each chunk (times,
// maps, running status, note-offs, controller runs, conductor texts and
// banks, lyrics, RIFF wrapping), the export of each track's settings and
// events, round trips through the reader, and the save dispatcher.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "files/midi_export_copy.h"
#include "files/midi_file_options.h"
#include "files/midi_file_reader.h"
#include "files/midi_file_writer.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "midi/core/seq_options.h"
#include "midi/sysx/sysx_bank.h"
#include "midi/sysx/sysx_bank_option.h"
#include "model/events/event.h"
#include "model/project/seq_bag.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/smf_builder.h"

namespace {

using WrBytes = std::vector<std::uint8_t>;
using WrResult = CSeq::FileResult;
constexpr WrResult kWrOk = CSeq::kFileResultSuccess;

// One event of a written chunk: its absolute file tick and its bytes with
// the status byte always present (running status resolved).
struct WrEvent {
    std::int64_t tick;
    // A meta event keeps its 0xFF, type and length bytes, so a test can match on the length. A
    // system exclusive event keeps 0xF0 and its data but not its length, so it compares directly
    // with a bank's message.
    WrBytes bytes;
    bool statusWritten;  // false when running status left it out
};

// The header fields and one event list per MTrk chunk, in file order. The closing end-of-track
// event is left out, so a chunk that holds nothing else gives an empty list.
struct WrFile {
    std::uint16_t format = 0;
    std::uint16_t tracks = 0;
    std::uint16_t division = 0;
    std::vector<std::vector<WrEvent>> chunks;
};

// Reads n bytes, most significant first, as chunk lengths and header fields are stored. n may be
// at most 4, or the first bytes are shifted out of the 32-bit result. at() throws past the end of
// the data, so a truncated file fails the test instead of being read out of bounds.
std::uint32_t WrBig(const WrBytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b.at(at + i);
    return v;
}

// Collects seven bits per byte until a byte comes without its high bit, and leaves *at on the byte
// after the number. For example 0x83 0x60 gives (3 << 7) | 0x60 = 384 + 96 = 480.
std::uint32_t WrVarLen(const WrBytes& b, std::size_t* at) {
    std::uint32_t v = 0;
    for (;;) {
        const std::uint8_t c = b.at((*at)++);
        v = (v << 7) | (c & 0x7F);
        if (!(c & 0x80))
            return v;
    }
}

// A plain decoder of the written bytes, independent of the program's
// reader; it fails the test on any structural fault.
WrFile WrDecode(const WrBytes& b, std::size_t start = 0) {
    // The checks here are EXPECT, not ASSERT, because an ASSERT can't be used in a function that
    // returns a value. Decoding therefore goes on after a failed check.
    WrFile file;
    EXPECT_EQ(std::string(b.begin() + start, b.begin() + start + 4), "MThd");
    EXPECT_EQ(WrBig(b, start + 4, 4), 6u);
    file.format = static_cast<std::uint16_t>(WrBig(b, start + 8, 2));
    file.tracks = static_cast<std::uint16_t>(WrBig(b, start + 10, 2));
    file.division = static_cast<std::uint16_t>(WrBig(b, start + 12, 2));
    std::size_t at = start + 14;
    for (int t = 0; t < file.tracks; ++t) {
        EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + 4), "MTrk");
        // The length field doesn't count the chunk's own eight header bytes. The position reached
        // by decoding is compared with this end below, so a length field that was filled in
        // wrongly shows up there.
        const std::size_t end = at + 8 + WrBig(b, at + 4, 4);
        at += 8;
        std::vector<WrEvent> events;
        std::int64_t tick = 0;
        std::uint8_t running = 0;
        bool ended = false;
        while (at < end) {
            // File times are deltas from the previous event of the same chunk. The sum starts at 0
            // for each chunk, which makes the ticks absolute and comparable between chunks.
            tick += WrVarLen(b, &at);
            WrEvent e{tick, {}, true};
            const std::uint8_t first = b.at(at);
            if (first == 0xFF) {
                const std::size_t from = at;
                // Steps over 0xFF and the type byte to the length. The bytes are then taken from
                // `from`, so that both of them and the length stay in the event.
                at += 2;
                const std::uint32_t n = WrVarLen(b, &at);
                at += n;
                e.bytes.assign(b.begin() + from, b.begin() + at);
                // Assigned again at each meta event, so another meta event after the end of track
                // clears it and the check after the loop fails.
                ended = b.at(from + 1) == 0x2F;
                // A meta event or a system exclusive message ends running status. With 0 here, a
                // data byte that follows without a new status fails the check below, so the writer
                // has to repeat the status byte.
                running = 0;
            } else if (first == 0xF0) {
                ++at;
                const std::uint32_t n = WrVarLen(b, &at);
                e.bytes.push_back(0xF0);
                e.bytes.insert(e.bytes.end(), b.begin() + at, b.begin() + at + n);
                at += n;
                running = 0;
            } else {
                if (first & 0x80) {
                    running = first;
                    ++at;
                } else {
                    // The byte just read is already the first data byte, so the position is not
                    // moved on. The event is completed with the last status seen.
                    e.statusWritten = false;
                    EXPECT_NE(running, 0) << "data byte without a status";
                }
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte and the
                // other channel messages two. A wrong count would shift the decoding of everything
                // after it in the chunk.
                const int count = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 1 : 2;
                e.bytes.push_back(running);
                e.bytes.insert(e.bytes.end(), b.begin() + at, b.begin() + at + count);
                at += count;
            }
            events.push_back(e);
        }
        EXPECT_EQ(at, end);
        EXPECT_TRUE(ended) << "chunk " << t << " has no end of track";
        if (!events.empty())
            events.pop_back();  // the end of track
        file.chunks.push_back(events);
    }
    return file;
}

// The events of a chunk whose bytes start with `prefix`.
std::vector<WrEvent> WrWith(const std::vector<WrEvent>& events, const WrBytes& prefix) {
    // An event shorter than the prefix doesn't match, and the order of the chunk is kept. A
    // one-byte prefix such as {0x90} finds both note-ons and note-offs, because the writer sends a
    // note-off as a note-on with velocity 0.
    std::vector<WrEvent> out;
    for (const WrEvent& e : events)
        if (e.bytes.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), e.bytes.begin()))
            out.push_back(e);
    return out;
}

WrBytes WrMeta(std::uint8_t type, const std::string& text) {
    // The length is stored as a single byte, which is a valid variable-length number up to 127.
    // Longer texts would need a second length byte.
    WrBytes b{0xFF, type, static_cast<std::uint8_t>(text.size())};
    for (const char c : text)
        b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

// Debian's midicsv, an independent reader, decodes the file at `path`
// (skipped where it is not installed).
void WrExpectMidicsvReads(const std::filesystem::path& path) {
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0)
        return;
    // Only the exit status of the command is judged; what it prints is discarded.
    const std::string command = "midicsv '" + path.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << path;
}

// Holds one project with a fake topology graph and offers helpers to fill it and write it to
// memory. The file options are set through free functions rather than on the project, so they are
// reset both before and after each test to keep one test's settings from reaching the next.
class SmfWrite : public ::testing::Test {
protected:
    SmfWrite() {
        project.factory.last->topologyOverride = &graph;
        ResetMidiFileOptions();
        ResetAlwaysUseSysxBanks();
        // Port meta events start switched off, so that a track's chunk opens with its name. Tests
        // that want them switch them on and off again themselves.
        SetSeqOptionInt(u"UseCableMetaEvents", 0);
    }
    ~SmfWrite() override {
        ResetMidiFileOptions();
        ResetAlwaysUseSysxBanks();
    }

    CSeq* Seq() { return project.seq; }

    // A MIDI track on a channel (-1 none) with one stream long enough for
    // every event it gets.
    CTrack* AddTrack(std::int32_t channel, const char16_t* name = u"") {
        CTrack* track = CTrack::CreateTrack(Seq(), m_nextId++, 0, 1);
        EXPECT_NE(track, nullptr);
        track->GetStrip().SetChannel(channel);
        track->SetName(CString(name));
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        // Events past the end of the stream's length are not exported, so the length has to be
        // set. 1 << 22 is 4,194,304 ticks, far beyond any tick used in these tests.
        stream->SetLength(CXTime(stream->GetConverter(), 1 << 22), 0);
        return track;
    }
    // Appends at the end of the list whatever the tick, so the order of calls is the order in the
    // stream. Tests use this to put an event in the list before or after its time. The event is
    // taken by value, which leaves the caller's copy without the new tick. A failed ASSERT leaves
    // this helper, not the calling test.
    static void Add(CTrack* track, CEvent event, std::int32_t tick) {
        CStream* stream = track->GetStreamAt(0);
        event.SetTick(tick);
        ASSERT_EQ(stream->InsertEvent(stream->GetEventCount(), event), 1);
    }
    static void AddNote(CTrack* track, std::int32_t tick, std::int32_t key, std::int32_t duration,
                        std::int32_t velocity = 100, std::uint8_t channel = 0) {
        // The channel given here is the event's own. On export the channel of the track's strip
        // replaces it, unless the strip is set to -1.
        CEvent note(static_cast<std::uint8_t>(CEvent::NOTE | channel));
        note.SetKey(static_cast<std::uint8_t>(key));
        note.SetVelocity(static_cast<std::uint8_t>(velocity));
        note.SetDuration(duration);
        Add(track, note, tick);
    }
    static CEvent Control(std::int32_t number, std::int32_t value, std::uint8_t channel = 0) {
        return CEvent(static_cast<std::uint8_t>(CEvent::CONTROL | channel), number, value);
    }
    // The data may hold several F0 … F7 messages in a row, and each is written as an event of its
    // own. Banks without auto-send stay out of the conductor's opening.
    CSysxBank* AddBank(std::int32_t number, const WrBytes& data, bool autoSend,
                       std::int32_t port = 0) {
        CSysxBank* bank = CSysxBank::CreateInSeq(Seq(), number);
        EXPECT_TRUE(bank->AppendData(data.data(), static_cast<std::uint32_t>(data.size())));
        bank->SetAutoSend(autoSend);
        bank->SetPort(port);
        return bank;
    }

    // Formats 0 and 1 are the file formats. 2 is this helper's way to ask for a format 1 file with
    // the writer's extra flag set, which adds the loop information. The bytes are returned even
    // when the result is a failure.
    WrBytes Write(std::int32_t format, WrResult expected = kWrOk) {
        CMemStreamFile file;
        // Starts at -1 so that a writer that never sets its result fails the check instead of
        // passing by chance.
        WrResult result = -1;
        if (format == 0)
            WriteMidiFileFormat0(&file, Seq(), &result);
        else
            WriteMidiFileFormat1(&file, Seq(), format == 2 ? 1 : 0, &result);
        EXPECT_EQ(result, expected);
        if (result == kWrOk) {
            // Each call overwrites the same file in the test's folder. The stream is a temporary
            // that is closed at the end of its statement, so the bytes are on disk before midicsv
            // opens them.
            const std::filesystem::path path = std::filesystem::path(config.path()) / "written.mid";
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.GetBytes().data()),
                       static_cast<std::streamsize>(file.GetBytes().size()));
            WrExpectMidicsvReads(path);
        }
        return file.GetBytes();
    }

    // The order of these members matters. The project holds a pointer to the graph, so the graph
    // is declared before it and is destroyed after it, and the folder outlives both.
    vexil_test::ScopedConfigFolder config;
    vexil_test::FakeTopologyGraph graph;
    track_fuzz::Project project;
    // Gives each track of AddTrack an id of its own, counting from 1. The audio track test passes
    // 40 itself.
    std::int32_t m_nextId = 1;
};

// The project counts 960 ticks to a quarter note and the file 480, so each time is halved on its
// way out.
TEST_F(SmfWrite, TimesAndMapsFollowTheTimeBase) {
    ASSERT_EQ(Seq()->SetTimebase(480), S_OK);
    CTempoMap* tempos = Seq()->GetTempoMap();
    CTempoEntry first;
    // Tempos are in hundredths of a beat per minute. 12000 is 120 beats, or 500,000 microseconds a
    // quarter note, written as 07 A1 20. The later 6000 gives 1,000,000 microseconds, 0F 42 40.
    first.tempo = 12000;
    tempos->Reset(Seq(), first);
    CTempoEntry later;
    later.tick = 3840;
    later.tempo = 6000;
    ASSERT_TRUE(tempos->InsertEntry(Seq(), later, nullptr));
    // The beats and the denominator are left at their defaults, so the meter stays 4/4 and the key
    // alone changes at measure 3. The key of -2 stands for two flats and is written as the signed
    // byte 0xFE.
    CMeterEntry keyOnly;
    keyOnly.measure = 3;
    keyOnly.key = -2;
    ASSERT_TRUE(Seq()->GetMeterMap()->InsertEntry(keyOnly));
    CTrack* track = AddTrack(0);
    // The odd start shows how times are rounded: 961 × 480 / 960 is 480.5 and becomes 480. The end
    // at 1921 gives 960.5 and becomes 960. The end is converted from its own project time, not
    // added up from converted parts.
    AddNote(track, 961, 60, 960);

    const WrFile file = WrDecode(Write(1));
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.tracks, 2);
    EXPECT_EQ(file.division, 480);
    const auto& conductor = file.chunks.at(0);
    const auto tempoEvents = WrWith(conductor, {0xFF, 0x51});
    ASSERT_EQ(tempoEvents.size(), 2u);
    EXPECT_EQ(tempoEvents[0].bytes, (WrBytes{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    EXPECT_EQ(tempoEvents[1].bytes, (WrBytes{0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}));
    // Tempo times go through the same conversion: project tick 3840 × 480 / 960 = 1920.
    EXPECT_EQ(tempoEvents[1].tick - tempoEvents[0].tick, 1920);
    // Measure 3 changes the key only: a key signature and no time signature.
    const auto signatures = WrWith(conductor, {0xFF, 0x58});
    ASSERT_EQ(signatures.size(), 1u);
    EXPECT_EQ(signatures[0].bytes, (WrBytes{0xFF, 0x58, 0x04, 4, 2, 24, 8}));
    const auto keys = WrWith(conductor, {0xFF, 0x59});
    ASSERT_EQ(keys.size(), 2u);
    // Two measures of four quarter notes come before measure 3, so at 480 ticks each the change
    // falls on 2 × 4 × 480 = 3840.
    EXPECT_EQ(keys[1].tick, 3840);
    EXPECT_EQ(keys[1].bytes, (WrBytes{0xFF, 0x59, 0x02, 0xFE, 0x00}));
    const auto notes = WrWith(file.chunks.at(1), {0x90});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].tick, 480);  // 961 × 480 / 960, truncated
    EXPECT_EQ(notes[1].tick, 960);
    EXPECT_EQ(notes[1].bytes, (WrBytes{0x90, 60, 0}));
}

// In both formats the conductor chunk is written even when no track is, and it begins with the
// title. The track count in the header must then be 1, not 0.
TEST_F(SmfWrite, AProjectWithoutTracksStillHasItsConductor) {
    Seq()->SetText(0, CString(u"Empty"));
    for (const std::int32_t format : {0, 1}) {
        const WrFile file = WrDecode(Write(format));
        EXPECT_EQ(file.tracks, 1) << format;
        ASSERT_EQ(file.chunks.size(), 1u) << format;
        EXPECT_EQ(file.chunks[0].at(0).bytes, WrMeta(0x03, "Empty")) << format;
    }
}

TEST_F(SmfWrite, NoteOffsAndControllerRunsKeepTheirOrder) {
    ASSERT_EQ(Seq()->SetTimebase(960), S_OK);
    // With channel -1 the events keep their own channel, here 0, which gives the status bytes 0x90
    // and 0xB0 below.
    CTrack* track = AddTrack(-1);
    AddNote(track, 0, 60, 0);    // zero length
    AddNote(track, 10, 62, 90);  // ends where the next note of its key starts
    AddNote(track, 100, 62, 10);
    Add(track, Control(7, 99), 199);
    // Parameter and value are 14-bit numbers sent as two halves. 0x0101 is 257 = 2 × 128 + 1,
    // giving controller 101 with 2 and 100 with 1. 0x0203 is 515 = 4 × 128 + 3, giving controller
    // 6 with 4 and 38 with 3. The four messages take a tick each and start one tick before the
    // event, at 199 to 202.
    CEvent rpn(CEvent::RPN, 0x0101, 0x0203);
    Add(track, rpn, 200);
    const auto events = WrDecode(Write(1)).chunks.at(1);
    // Channel messages only, so the chunk's texts don't matter. The pairs also fix the order
    // within a tick: a zero-length note ends after its own start, while at tick 100 the old note
    // 62 must end before the new one begins, or its note-off would silence the new note.
    std::vector<std::pair<std::int64_t, WrBytes>> channel;
    for (const WrEvent& e : events)
        if (e.bytes[0] < 0xF0)
            channel.emplace_back(e.tick, e.bytes);
    const std::vector<std::pair<std::int64_t, WrBytes>> expected = {
        {0, {0x90, 60, 100}},   {0, {0x90, 60, 0}},   {10, {0x90, 62, 100}}, {100, {0x90, 62, 0}},
        {100, {0x90, 62, 100}}, {110, {0x90, 62, 0}}, {199, {0xB0, 7, 99}},  {199, {0xB0, 101, 2}},
        {200, {0xB0, 100, 1}},  {201, {0xB0, 6, 4}},  {202, {0xB0, 38, 3}},
    };
    EXPECT_EQ(channel, expected);
    // One status byte for the controller run after the first controller.
    const auto controllers = WrWith(events, {0xB0});
    ASSERT_EQ(controllers.size(), 5u);
    EXPECT_TRUE(controllers[0].statusWritten);
    // The first controller follows a note message and needs its status byte. From the second on
    // the status is unchanged, so it must be left out, also between the controller at 199 and the
    // first RPN message.
    for (std::size_t i = 1; i < controllers.size(); ++i)
        EXPECT_FALSE(controllers[i].statusWritten) << i;
}

TEST_F(SmfWrite, NoteOffsDueOutOfOrderComeOutByTickThenByNoteStart) {
    ASSERT_EQ(Seq()->SetTimebase(960), S_OK);
    CTrack* track = AddTrack(0);
    // (start, key, length): ends at 100, 201, 100, 30 and 100.
    const std::int32_t notes[][3] = {{0, 60, 100}, {1, 61, 200}, {2, 62, 98}, {3, 63, 27},
                                     {4, 64, 96}};
    // The three notes that end at tick 100 start at 0, 2 and 4 with one that ends later and one
    // that ends earlier between them. A pending list sorted by end tick alone could return them in
    // any order; the expected one is 60, 62, 64.
    for (const auto& n : notes)
        AddNote(track, n[0], n[1], n[2]);
    const WrFile file = WrDecode(Write(1));
    std::vector<std::pair<std::int64_t, std::uint8_t>> offs;
    for (const WrEvent& e : file.chunks.at(1))
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0)
            offs.emplace_back(e.tick, e.bytes[1]);
    const std::vector<std::pair<std::int64_t, std::uint8_t>> expected = {
        {30, 63}, {100, 60}, {100, 62}, {100, 64}, {201, 61}};
    EXPECT_EQ(offs, expected);
}

TEST_F(SmfWrite, ItemsAtOneTickGoMapsFirstThenNoteOffsEventsAndLyrics) {
    ASSERT_EQ(Seq()->SetTimebase(960), S_OK);
    CTempoEntry later;
    later.tick = 960;
    later.tempo = 6000;
    ASSERT_TRUE(Seq()->GetTempoMap()->InsertEntry(Seq(), later, nullptr));
    CMarker marker;
    Seq()->GetMarkerMap()->SetMarkerTime(&marker, CXTime(nullptr, std::int32_t{960}));
    marker.name = CString(u"Bridge");
    ASSERT_TRUE(Seq()->GetMarkerMap()->AddMarker(marker));
    CTrack* track = AddTrack(0);
    // The lyric sits ahead of the controller in the track, the note-off of
    // the first note falls on the same tick.
    AddNote(track, 0, 60, 960);
    Add(track, CEvent(CEvent::LYRIC, u"la"), 960);
    Add(track, Control(7, 99), 960);
    AddNote(track, 960, 62, 10);
    for (const std::int32_t format : {0, 1}) {
        const WrFile file = WrDecode(Write(format));
        // Joins the chunks in file order. In format 1 the maps stand in the conductor's chunk and
        // the rest in the track's, while format 0 has one merged chunk. Both must give the same
        // sequence.
        std::vector<WrBytes> atTick;
        for (const auto& chunk : file.chunks)
            for (const WrEvent& e : chunk)
                if (e.tick == 960 && e.bytes != WrBytes{0xFF, 0x2F, 0x00})
                    atTick.push_back(e.bytes);
        const std::vector<WrBytes> expected = {
            {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, WrMeta(0x06, "Bridge"), {0x90, 60, 0},
            {0xB0, 7, 99}, {0x90, 62, 100}, WrMeta(0x05, "la "),
        };
        EXPECT_EQ(atTick, expected) << format;
    }
}

TEST_F(SmfWrite, ManyOverlappingNotesEachGetTheirNoteOff) {
    CTrack* track = AddTrack(0);
    // The last note starts at 1999 and the first ends at 100000, so all 2000 are sounding at once
    // and 2000 note-offs are pending. With 100 different keys, each key is held 20 times over, so
    // note-offs can't be kept as one per key.
    for (std::int32_t i = 0; i < 2000; ++i)
        AddNote(track, i, 20 + i % 100, 100000);
    const auto events = WrDecode(Write(0)).chunks.at(0);
    std::int32_t ons = 0;
    std::int32_t offs = 0;
    for (const WrEvent& e : events) {
        if ((e.bytes[0] & 0xF0) == 0x90) {
            (e.bytes[2] ? ons : offs) += 1;
            if (!e.bytes[2]) {
                // No note can end before the first one does, at 0 + 100000.
                EXPECT_GE(e.tick, 100000);
            }
        }
    }
    EXPECT_EQ(ons, 2000);
    EXPECT_EQ(offs, 2000);
}

// The texts don't come out in the order of their slots: 0 and 1 are followed by 4, 3 and 2, and
// slot 6 comes last.
TEST_F(SmfWrite, TheConductorOpensWithTextsMarksAndBanks) {
    Seq()->SetText(0, CString(u"Title"));
    Seq()->SetText(1, CString(u"Sub"));
    Seq()->SetText(2, CString(u"Play it"));
    Seq()->SetText(3, CString(u"Me"));
    Seq()->SetText(4, CString(u"(C) Us"));
    // Slot 6 is written line by line. The leading @ is dropped, the blank line is skipped, and
    // each remaining line is a text event of its own that ends in a newline.
    Seq()->SetText(6, CString(u"@one\r\n\r\ntwo"));
    Seq()->SetMidiFileFormat(1);
    Seq()->GetTempoMap()->SetSmpteFormat(1);
    // One hour, 2 minutes, 3 seconds and 4 frames. The hour shares its byte with the frame rate:
    // rate code 1 in bits 5 and 6 is 0x20, and adding hour 1 gives the 0x21 expected below.
    Seq()->GetTempoMap()->SetSmpteOffset(Seq()->GetTempoMap()->HmsfToFrames(1, 2, 3, 4, false));
    AddBank(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, true);
    // One bank with two messages, which have to come out as two events. The next bank is not sent
    // automatically and must not appear at all.
    AddBank(1, {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}, true);
    AddBank(2, {0xF0, 0x03, 0xF7}, false);
    CTrack* track = AddTrack(0, u"Bass");
    track->GetStrip().SetOutputPort(2);
    AddNote(track, 0, 60, 10);
    CMarker marker;
    Seq()->GetMarkerMap()->SetMarkerTime(&marker, CXTime(nullptr, std::int32_t{1920}));
    marker.name = CString(u"Verse");
    ASSERT_TRUE(Seq()->GetMarkerMap()->AddMarker(marker));

    const WrFile file = WrDecode(Write(1));
    const auto& c = file.chunks.at(0);
    // Leaves out time signatures, key signatures, tempos and markers, whose places are checked
    // separately, and keeps the system exclusive messages and the other meta events in their
    // order.
    std::vector<WrBytes> opening;
    for (const WrEvent& e : c)
        if (e.bytes[0] == 0xF0 ||
            (e.bytes[1] != 0x58 && e.bytes[1] != 0x59 && e.bytes[1] != 0x51 && e.bytes[1] != 0x06))
            opening.push_back(e.bytes);
    const std::vector<WrBytes> expected = {
        WrMeta(0x03, "Title"),
        WrMeta(0x03, "Sub"),
        WrMeta(0x02, "(C) Us"),
        WrMeta(0x01, "Me"),
        WrMeta(0x01, "Play it"),
        WrMeta(0x01, "one\n"),
        WrMeta(0x01, "two\n"),
        {0xFF, 0x54, 0x05, 0x21, 2, 3, 4, 0},  // 25 frames: rate bits 01
        {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41},
        {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
        {0xF0, 0x01, 0xF7},
        {0xF0, 0x02, 0xF7},
    };
    EXPECT_EQ(opening, expected);
    // The second bank takes one tick; the meter map that follows counts on
    // from there instead of landing a tick late.
    EXPECT_EQ(WrWith(c, {0xF0, 0x01}).at(0).tick, 1);
    EXPECT_EQ(WrWith(c, {0xFF, 0x58}).at(0).tick, 1);
    // The reset bank sent at the start leaves a measure before the music.
    EXPECT_EQ(WrWith(c, {0xFF, 0x06}).at(0).tick, 1920 + 3840);
    // Port meta events only with the option on; the track's name follows.
    EXPECT_TRUE(WrWith(file.chunks.at(1), {0xFF, 0x21}).empty());
    EXPECT_EQ(file.chunks.at(1).at(0).bytes, WrMeta(0x03, "Bass"));
    // With the option on, the same project is written again, and the track's output port 2 now
    // comes ahead of its name.
    SetUseCableMetaEvents(1);
    const WrFile ported = WrDecode(Write(1));
    EXPECT_EQ(ported.chunks.at(1).at(0).bytes, (WrBytes{0xFF, 0x21, 0x01, 2}));
    SetUseCableMetaEvents(0);
}

// The loop information gets into the project by reading a file that carries it, so this also
// covers that the reader keeps it. It must come back byte for byte with the loop flag, and be
// absent from a plain format 1 file.
TEST_F(SmfWrite, LoopClipsCarryTheirLoopInformation) {
    smf_test::Track conductor;
    conductor.Meta(0, 0x7F, {0x00, 0x01, 0x21, 0x10, 0x03, 0x00, 0x08, 0x01, 0x05}).End();
    smf_test::Track t;
    t.Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End();
    CMemStreamFile in(smf_test::File(1, 960, {conductor, t}));
    WrResult read = -1;
    ReadMidiFile(&in, Seq(), &read);
    ASSERT_EQ(read, kWrOk);
    // The prefix includes the length byte 9, which tells this event from the other 0x7F event of
    // the conductor, whose length is 3.
    const auto loop = WrWith(WrDecode(Write(2)).chunks.at(0), {0xFF, 0x7F, 0x09});
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_EQ(loop[0].bytes,
              (WrBytes{0xFF, 0x7F, 0x09, 0x00, 0x01, 0x21, 0x10, 0x03, 0x00, 0x08, 0x01, 0x05}));
    EXPECT_TRUE(WrWith(WrDecode(Write(1)).chunks.at(0), {0xFF, 0x7F, 0x09}).empty());
}

TEST_F(SmfWrite, LyricsAreWrittenAsSyllables) {
    // One lyric text, the RolandStyleLyrics setting, and the lyric events expected for it.
    struct Case {
        const char16_t* text;
        std::int32_t roland;
        std::vector<WrBytes> written;
    };
    // With the option on, the text is cut to its first word and a space marks the end of the word.
    // A hyphen at the end means that the word goes on, so it is dropped and no space is added.
    // Carriage return and line feed each become an event of their own, and the b after them is not
    // written. With the option off the text goes out unchanged.
    for (const Case& c : std::vector<Case>{
             {u"two words", 1, {WrMeta(0x05, "two ")}},
             {u"a\r\nb", 1, {WrMeta(0x05, "a "), WrMeta(0x05, "\r"), WrMeta(0x05, "\n")}},
             {u"syl-", 1, {WrMeta(0x05, "syl")}},
             {u"two words", 0, {WrMeta(0x05, "two words")}},
         }) {
        SetSeqOptionInt(u"RolandStyleLyrics", c.roland);
        ResetMidiFileOptions();
        // A new project for each case, so that its track chunk holds this one lyric and nothing
        // from the cases before.
        track_fuzz::Project fresh;
        CTrack* track = CTrack::CreateTrack(fresh.seq, 1, 0, 1);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        stream->SetLength(CXTime(stream->GetConverter(), 10000), 0);
        CEvent lyric(CEvent::LYRIC, c.text);
        lyric.SetTick(960);
        ASSERT_EQ(stream->InsertEvent(0, lyric), 1);
        CMemStreamFile file;
        WrResult result = -1;
        WriteMidiFileFormat1(&file, fresh.seq, 0, &result);
        ASSERT_EQ(result, kWrOk);
        std::vector<WrBytes> written;
        for (const WrEvent& e : WrWith(WrDecode(file.GetBytes()).chunks.at(1), {0xFF, 0x05})) {
            EXPECT_EQ(e.tick, 960);
            written.push_back(e.bytes);
        }
        EXPECT_EQ(written, c.written) << c.roland;
    }
    // The last case leaves the option at 0, so it is set back to 1 here.
    SetSeqOptionInt(u"RolandStyleLyrics", 1);
}

// The wrapper is 20 bytes long: RIFF, the size, RMID, data and the data length. The MIDI file
// itself starts at byte 20, which is where the decoder is pointed.
TEST_F(SmfWrite, RiffWrappingPadsAnOddDataChunk) {
    CTrack* track = AddTrack(0);
    AddNote(track, 0, 60, 10);
    for (const std::int32_t format : {0, 1}) {
        // A text of one or two letters makes the data length odd once.
        for (const char16_t* name : {u"a", u"ab"}) {
            Seq()->SetText(0, CString(name));
            CMemStreamFile file;
            WrResult result = -1;
            WriteRiffMidiFile(&file, Seq(), format, &result);
            ASSERT_EQ(result, kWrOk);
            const WrBytes& b = file.GetBytes();
            ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
            EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "RMIDdata");
            // Sizes in the RIFF wrapper are stored with the least significant byte first, unlike
            // those of the MIDI chunks inside it.
            const auto little = [&](std::size_t at) {
                return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
                       (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
            };
            const std::uint32_t data = little(16);
            // An odd data chunk is followed by one zero byte. The data length doesn't count it,
            // but the size in the RIFF header does, being the whole file less its first eight
            // bytes. With 101 bytes of data the file would have 122 bytes and the header would say
            // 114.
            EXPECT_EQ(b.size(), 20 + data + (data & 1)) << format;
            EXPECT_EQ(little(4), b.size() - 8) << format;
            if (data & 1) {
                EXPECT_EQ(b.back(), 0);
            }
            EXPECT_EQ(WrDecode(b, 20).format, format);
        }
    }
    // Format 2 is not accepted by the RIFF writer. It must refuse before anything reaches the
    // file, not leave a header without data.
    CMemStreamFile file;
    WrResult result = -1;
    WriteRiffMidiFile(&file, Seq(), 2, &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(file.GetBytes().empty());
}

// --- the export of each track ---

// The events a track exports as (tick, kind byte, first, second).
std::vector<std::array<std::int32_t, 4>> WrExported(CSeq* seq, CTrack* track, bool format1,
                                                    bool leadIn, std::int32_t leadTicks) {
    // Each call works on a new copy with a single track merged into it, so earlier tracks of the
    // project don't show up. The events are read after SortStream, because the messages made from
    // the track's settings are merged in by time.
    auto copy = CMidiExportCopy::Create(seq);
    EXPECT_EQ(copy->MergeTrack(track, format1, leadIn, leadTicks), 1);
    copy->SortStream();
    std::vector<std::array<std::int32_t, 4>> out;
    for (std::size_t i = 0; i < copy->GetEventCount(); ++i) {
        const MidiExportEvent& e = copy->GetEvent(i);
        std::int32_t a = 0;
        std::int32_t b = 0;
        switch (e.Kind()) {
            case CEvent::NOTE:
                // A note's key and velocity are read from the export record, where the track's
                // offsets have been applied. Controllers and patches are read from the event the
                // record points to.
                a = e.key;
                b = e.velocity;
                break;
            case CEvent::CONTROL:
                a = e.event->GetControlNumber();
                b = e.event->GetControlValue();
                break;
            case CEvent::PATCH:
                a = e.event->GetPatchNumber();
                break;
            default:
                break;
        }
        out.push_back({e.tick, e.kindByte, a, b});
    }
    return out;
}

// Bank 2 is sent as controller 0 with 0 and controller 32 with 2, followed by the patch. The bank
// has to be complete before the patch that selects from it.
TEST_F(SmfWrite, ATracksPatchGoesAheadOfItsMusic) {
    CTrack* track = AddTrack(3);
    CStrip& strip = track->GetStrip();
    strip.SetBankSelectMethod(0);
    strip.SetBank(2);
    strip.SetPatch(5);
    AddNote(track, 960, 60, 10);
    // With a lead-in: 1:2:015, 016, 017 for channel 3.
    EXPECT_EQ(WrExported(Seq(), track, true, true, 3840),
              (std::vector<std::array<std::int32_t, 4>>{{975, 0xB3, 0, 0},
                                                        {976, 0xB3, 32, 2},
                                                        {977, 0xC3, 5, 0},
                                                        {960 + 3840, 0x93, 60, 100}}));
    // Without: from tick 0, a tick apart when the music starts after tick 2.
    EXPECT_EQ(WrExported(Seq(), track, true, false, 0),
              (std::vector<std::array<std::int32_t, 4>>{
                  {0, 0xB3, 0, 0}, {1, 0xB3, 32, 2}, {2, 0xC3, 5, 0}, {960, 0x93, 60, 100}}));
    CTrack* early = AddTrack(3);
    early->GetStrip().SetBankSelectMethod(0);
    early->GetStrip().SetBank(2);
    early->GetStrip().SetPatch(5);
    // The three messages would need ticks 0, 1 and 2. Music that starts at 2 is the latest that
    // leaves no room for that, so all three go to tick 0 and keep their order.
    AddNote(early, 2, 60, 10);
    EXPECT_EQ(WrExported(Seq(), early, true, false, 0),
              (std::vector<std::array<std::int32_t, 4>>{
                  {0, 0xB3, 0, 0}, {0, 0xB3, 32, 2}, {0, 0xC3, 5, 0}, {2, 0x93, 60, 100}}));
}

TEST_F(SmfWrite, TrackSettingsShapeTheExportedEvents) {
    struct Case {
        const char* what;
        std::int32_t keyOffset;
        std::int32_t key;
        std::int32_t written;
    };
    // A key moved out of range is brought back by whole octaves. 5 - 12 = -7 comes back as 5, and
    // 10 - 24 = -14 needs two octaves to reach 10. At the top, 120 + 12 = 132 lands at 108, two
    // octaves down, and not at 120.
    for (const Case& c : std::vector<Case>{
             {"down an octave below 0", -12, 5, 5},
             {"up past 127", 12, 120, 108},
             {"down two octaves", -24, 10, 10},
             {"inside the range", 7, 60, 67},
         }) {
        CTrack* track = AddTrack(9);
        track->GetStrip().SetKeyOffset(c.keyOffset);
        // 100 - 120 is -20, which is written as 1. A velocity of 0 would turn the note-on into a
        // note-off.
        track->GetStrip().SetVelocityOffset(-120);
        // The note carries channel 2, but the strip's channel 9 is what must be written, giving
        // 0x99.
        AddNote(track, 0, c.key, 10, 100, 2);
        const auto events = WrExported(Seq(), track, false, false, 0);
        ASSERT_EQ(events.size(), 1u) << c.what;
        // The track's channel and offsets apply; velocity stays at least 1.
        EXPECT_EQ(events[0], (std::array<std::int32_t, 4>{0, 0x99, c.written, 1})) << c.what;
    }
    // A lead-in moves everything from the first note on, a time offset
    // everything; events outside the clip are not exported.
    CTrack* track = AddTrack(0);
    track->GetStrip().SetTimeOffset(5);
    // Stands ahead of the first note, so it gets the time offset of 5 but not the lead-in. The
    // note goes to 0 + 5 + 3840 = 3845 and the controller after it to 480 + 5 + 3840 = 4325.
    Add(track, Control(1, 1), 0);
    AddNote(track, 0, 60, 10);
    Add(track, Control(1, 2), 480);
    Add(track, Control(1, 3), 9000);
    // Shortened after the events are in, so that the controller at 9000 lies past the end of the
    // clip at 8000 and is dropped.
    track->GetStreamAt(0)->SetLength(CXTime(track->GetStreamAt(0)->GetConverter(), 8000), 0);
    EXPECT_EQ(WrExported(Seq(), track, false, true, 3840),
              (std::vector<std::array<std::int32_t, 4>>{
                  {5, 0xB0, 1, 1}, {3845, 0x90, 60, 100}, {4325, 0xB0, 1, 2}}));
}

// A plain track's events are written straight from its stream; a second,
// empty stream sends the same track through the sorted export list. Both
// must give the same chunk, and only the plain one may skip the list.
TEST_F(SmfWrite, ATrackReadInPlaceWritesWhatItsSortedListWrites) {
    struct Case {
        const char* what;
        std::int32_t timebase;
        std::int32_t keyOffset;
        std::int32_t velocityOffset;
        std::int32_t timeOffset;
        bool patch;              // set-up messages at the music's first ticks
        std::int32_t clipTicks;  // the stream's length: later events stay out
        bool inOrder;            // false: an event appended before its time
    };
    // Between them the cases cover the ways a note or a time is changed on export, the cut at the
    // clip's end, and an unsorted list. Each runs through both paths.
    const std::vector<Case> cases = {
        {"plain, internal time base", 960, 0, 0, 0, false, 1 << 22, true},
        {"offsets and a patch, halved times", 480, 7, -30, 15, true, 1 << 22, true},
        {"key folding, velocity floor, a divided time base", 96, -70, -120, 0, false, 1 << 22,
         true},
        {"negative time offset, a cut clip", 384, 0, 10, -20, true, 8000, true},
        {"out of order", 960, 0, 0, 0, true, 1 << 22, false},
    };
    for (const Case& c : cases) {
        // The project is kept between cases, so the tracks of earlier cases are still in it and
        // are written again. That is why the chunks to compare are taken from the end of the file.
        ASSERT_EQ(Seq()->SetTimebase(c.timebase), S_OK) << c.what;
        CTrack* tracks[2] = {AddTrack(3), AddTrack(3)};
        // The empty stream adds no events. A second stream is enough to keep this track off the
        // in-place path, which reads from one stream.
        CStream::CreateStream(tracks[1], 0, CStream::kTrackStream);
        for (CTrack* track : tracks) {
            CStrip& strip = track->GetStrip();
            strip.SetKeyOffset(c.keyOffset);
            strip.SetVelocityOffset(c.velocityOffset);
            strip.SetTimeOffset(c.timeOffset);
            if (c.patch) {
                strip.SetBankSelectMethod(0);
                strip.SetBank(2);
                strip.SetPatch(5);
            }
            AddNote(track, 0, 60, 500);
            AddNote(track, 10, 64, 0);
            AddNote(track, 100, 60, 50);      // its key still sounds
            Add(track, Control(7, 90), 150);  // where the last note ends
            // As an RPN starts one tick before its own time, its first message shares tick 150
            // with the controller and with the end of the short note. Both paths must settle that
            // tie alike.
            Add(track, CEvent(CEvent::RPN, 0x0101, 0x0203), 151);
            // Key 127 and velocity 127 are at the top of their ranges, so the key offset of 7 and
            // the velocity offset of 10 push them past it.
            AddNote(track, 960, 127, 960, 127);
            Add(track, Control(10, 64), 1920);
            AddNote(track, 9000, 40, 10);
            if (!c.inOrder)
                Add(track, Control(1, 5), 50);
            track->GetStreamAt(0)->SetLength(
                CXTime(track->GetStreamAt(0)->GetConverter(), c.clipTicks), 0);
        }
        auto copy = CMidiExportCopy::Create(Seq());
        // The last argument permits the in-place form. A count above 0 from GetInPlace means that
        // it was used, and 0 means that the events went through the sorted list. Without this
        // check the comparison below could pass with both tracks on the same path.
        ASSERT_EQ(copy->MergeTrack(tracks[0], true, false, 0, true), 1);
        EXPECT_EQ(copy->GetInPlace().count > 0, c.inOrder) << c.what;
        // Empties the copy, so that the second track's result doesn't include anything from the
        // first.
        copy->ClearStream();
        ASSERT_EQ(copy->MergeTrack(tracks[1], true, false, 0, true), 1);
        EXPECT_EQ(copy->GetInPlace().count, 0) << c.what;

        const auto chunks = WrDecode(Write(1)).chunks;
        ASSERT_GE(chunks.size(), 3u);
        using Flat = std::vector<std::tuple<std::int64_t, WrBytes, bool>>;
        // Turns the events into tuples, which can be compared and printed. The status flag is part
        // of them, so both paths must also agree on where running status is used.
        auto flat = [](const std::vector<WrEvent>& events) {
            Flat out;
            for (const WrEvent& e : events)
                out.emplace_back(e.tick, e.bytes, e.statusWritten);
            return out;
        };
        const Flat inPlace = flat(chunks[chunks.size() - 2]);
        EXPECT_EQ(inPlace, flat(chunks.back())) << c.what;
        // Both forms keep every note's note-off and keep time order.
        EXPECT_EQ(WrWith(chunks.back(), {0x93}).size(), c.clipTicks > 9000 ? 10u : 8u) << c.what;
        for (std::size_t i = 1; i < inPlace.size(); ++i)
            EXPECT_LE(std::get<0>(inPlace[i - 1]), std::get<0>(inPlace[i])) << c.what;
    }
}

// A sorted list's marks stand in for the in-place check, but only until a
// record could have been changed behind them.
TEST_F(SmfWrite, AnEventMovedThroughAWritableRecordSendsTheTrackThroughTheList) {
    constexpr std::uint8_t kPlain = CStreamImp::kMarkTickOrder | CStreamImp::kMarkNoSpreadKinds;
    CTrack* track = AddTrack(3);
    AddNote(track, 0, 60, 10);
    AddNote(track, 100, 62, 10);
    AddNote(track, 200, 64, 10);
    CStream* stream = track->GetStreamAt(0);
    // The list holds nothing but notes in time order, so after sorting it carries both marks. The
    // check that follows makes sure that the export really starts from a marked list.
    stream->Resort();
    ASSERT_EQ(stream->GetOrderMarks(), kPlain);
    auto copy = CMidiExportCopy::Create(Seq());
    ASSERT_EQ(copy->MergeTrack(track, true, false, 0, true), 1);
    EXPECT_EQ(copy->GetInPlace().count, 3);
    // Exporting only reads the list: the marks stay for the next export.
    EXPECT_EQ(stream->GetOrderMarks(), kPlain);

    // Changes the last note's tick through its record, without the stream sorting the list again.
    // The list now runs 0, 100, 50, so marks that were still believed would send it out in the
    // wrong order.
    stream->GetEvent(2)->SetTick(50);
    copy->ClearStream();
    ASSERT_EQ(copy->MergeTrack(track, true, false, 0, true), 1);
    EXPECT_EQ(copy->GetInPlace().count, 0);
    // The tempo of the export isn't checked here, just the starts: the moved note has to come out
    // between the other two.
    std::vector<std::int64_t> noteOns;
    for (const WrEvent& e : WrWith(WrDecode(Write(1)).chunks.back(), {0x93}))
        if (e.bytes.size() == 3 && e.bytes[2] != 0)
            noteOns.push_back(e.tick);
    EXPECT_EQ(noteOns, (std::vector<std::int64_t>{0, 50, 100}));
}

TEST_F(SmfWrite, AnAudioTrackExportsItsLevelsOnly) {
    CTrack* audio = CTrack::CreateTrack(Seq(), 40, -2, 1);
    ASSERT_NE(audio, nullptr);
    audio->SetName(CString(u"Vox"));
    // Levels run from 0 to 1 and controllers from 0 to 127. Full volume gives 127, and a pan of
    // 0.5 gives 63.5, which is rounded up to 64.
    audio->GetStrip().SetVolume(1.0);
    audio->GetStrip().SetPan(0.5);
    // Port meta events on: a track without MIDI output still names no port.
    SetUseCableMetaEvents(1);
    const WrFile file = WrDecode(Write(1));
    SetUseCableMetaEvents(0);
    ASSERT_EQ(file.tracks, 2);
    std::vector<WrBytes> events;
    for (const WrEvent& e : file.chunks.at(1))
        events.push_back(e.bytes);
    EXPECT_EQ(events,
              (std::vector<WrBytes>{WrMeta(0x03, "Vox"), {0xB0, 7, 127}, {0xB0, 10, 64}}));
}

TEST_F(SmfWrite, AResetBankLeavesRoomBeforeTheMusic) {
    SetSeqOptionInt(u"GeneralMidiSMFs", 1);
    // The bank itself stays at tick 0, and the music moves back by 3840 ticks, one measure of 4/4.
    // The tempo change moves with it, from 1920 to 5760, and so keeps its place in the music.
    AddBank(0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, true);
    CTempoEntry later;
    later.tick = 1920;
    later.tempo = 6000;
    ASSERT_TRUE(Seq()->GetTempoMap()->InsertEntry(Seq(), later, nullptr));
    CTrack* track = AddTrack(0);
    AddNote(track, 0, 60, 10);
    const WrFile file = WrDecode(Write(0));
    const auto& c = file.chunks.at(0);
    EXPECT_EQ(WrWith(c, {0xF0, 0x41}).at(0).tick, 0);
    // The first tempo event is the one the conductor opens with, so the inserted change is the
    // second.
    EXPECT_EQ(WrWith(c, {0xFF, 0x51}).at(1).tick, 1920 + 3840);
    EXPECT_EQ(WrWith(c, {0x90, 60, 100}).at(0).tick, 3840);
}

// --- round trips through the reader ---

struct WrTrackView {
    std::u16string name;
    std::vector<std::array<std::int32_t, 5>> events;  // tick, kind byte, a, b, duration
    bool operator==(const WrTrackView&) const = default;
};

// Lists the tracks in export order and joins the events of each track's streams into one list.
// Fields that a kind of event doesn't use stay 0.
std::vector<WrTrackView> WrView(CSeq* seq) {
    std::vector<WrTrackView> out;
    for (CTrack* track : GetExportTracks(seq)) {
        WrTrackView view{track->GetName().str(), {}};
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                const CEvent* e = stream->GetEventAndTick(i, &tick);
                std::array<std::int32_t, 5> v{tick, e->GetKindByte(), 0, 0, 0};
                switch (e->GetKind()) {
                    case CEvent::NOTE:
                        v[2] = e->GetKey();
                        v[3] = e->GetVelocity();
                        v[4] = e->GetDuration(stream->GetConverter(), false).GetTick();
                        break;
                    case CEvent::CONTROL:
                    case CEvent::RPN:
                        v[2] = e->GetControlNumber();
                        v[3] = e->GetControlValue();
                        break;
                    case CEvent::PATCH:
                        v[2] = e->GetPatchNumber();
                        v[3] = e->GetBank();
                        break;
                    case CEvent::SYSX:
                        // The first two data bytes, low byte first, as one number. The messages
                        // themselves lie in the banks and are compared there.
                        v[2] = e->GetData()[0] | (e->GetData()[1] << 8);
                        break;
                    case CEvent::LYRIC:
                    case CEvent::TEXT:
                        // The low 16 bits of the text's hash stand for the text in the number
                        // array. Equal texts give equal values, though different texts could in
                        // rare cases do so too.
                        v[2] = static_cast<std::int32_t>(
                            std::hash<std::u16string>{}(e->GetText().str()) & 0xFFFF);
                        break;
                    case CEvent::kRawMidi:
                        // Raw MIDI is compared by its length alone.
                        v[2] = static_cast<std::int32_t>(e->GetRawDataLength());
                        break;
                    default:
                        break;
                }
                view.events.push_back(v);
            }
        }
        out.push_back(view);
    }
    return out;
}

TEST_F(SmfWrite, AFileReadAndWrittenAgainReadsTheSame) {
    // Times are deltas, so the second tempo falls on 960 + 2880 = 3840 and the second marker on
    // 3840 + 5760 = 9600. These are the numbers that the marker check further down expects.
    smf_test::Track conductor;
    conductor.Text(0, 0x03, "Song")
        .Text(0, 0x02, "(C) Someone")
        .Meta(0, 0x58, {3, 2, 24, 8})
        .Meta(0, 0x59, {0x02, 0x00})
        .Meta(0, 0x51, {0x07, 0xA1, 0x20})
        .Sysx(0, {0x41, 0x10, 0x01, 0xF7})
        .Meta(0, 0x7F, {0x05, 0x0F, 0x1C})  // kept as it is
        .Text(960, 0x06, "Intro")
        .Meta(2880, 0x51, {0x0F, 0x42, 0x40})
        .Text(5760, 0x06, "Verse")
        .End();
    smf_test::Track lead;
    lead.Text(0, 0x03, "Lead")
        .Msg(0, 0xB0, {0, 1})
        .Msg(0, 0xB0, {32, 3})
        .Msg(0, 0xC0, {9})
        .Msg(960, 0x90, {60, 100})
        .Text(0, 0x05, "la")
        .Msg(480, 0x80, {60, 0})
        .Msg(0, 0xE0, {0x10, 0x40})
        .Msg(0, 0xB0, {1, 64})
        .Sysx(480, {0x43, 0x10, 0x01, 0xF7})
        .Msg(0, 0x90, {62, 90})
        .Msg(960, 0x80, {62, 0})
        .End();
    smf_test::Track bass;
    bass.Text(0, 0x03, "Bass").Msg(1920, 0x91, {36, 110}).Msg(1920, 0x81, {36, 0}).End();
    CMemStreamFile original(smf_test::File(1, 960, {conductor, lead, bass}));
    WrResult result = -1;
    ReadMidiFile(&original, Seq(), &result);
    ASSERT_EQ(result, kWrOk);

    const WrBytes written = Write(1);
    // The written bytes are read into a second project, so that nothing of the first can hide
    // something the file has lost.
    track_fuzz::Project again;
    vexil_test::FakeTopologyGraph againGraph;
    again.factory.last->topologyOverride = &againGraph;
    CMemStreamFile file(written);
    ReadMidiFile(&file, again.seq, &result);
    ASSERT_EQ(result, kWrOk);

    EXPECT_EQ(WrView(again.seq), WrView(Seq()));
    EXPECT_EQ(again.seq->GetText(0), Seq()->GetText(0));
    EXPECT_EQ(again.seq->GetText(4), Seq()->GetText(4));
    const auto tempoOf = [](CSeq* seq) {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (int i = 0; i < seq->GetTempoMap()->GetEntryCount(); ++i)
            out.emplace_back(seq->GetTempoMap()->GetEntry(i)->tick,
                             seq->GetTempoMap()->GetEntry(i)->tempo);
        return out;
    };
    EXPECT_EQ(tempoOf(again.seq), tempoOf(Seq()));
    const auto meterOf = [](CSeq* seq) {
        std::vector<std::array<std::int32_t, 4>> out;
        for (int i = 0; i < seq->GetMeterMap()->GetEntryCount(); ++i) {
            const CMeterEntry* m = seq->GetMeterMap()->GetEntry(i);
            out.push_back({m->measure, m->beats, m->denominatorCode, m->key});
        }
        return out;
    };
    EXPECT_EQ(meterOf(again.seq), meterOf(Seq()));
    const auto markersOf = [](CSeq* seq) {
        std::vector<std::pair<std::int64_t, std::u16string>> out;
        for (int i = 0; i < seq->GetMarkerMap()->GetCount(); ++i)
            out.emplace_back(
                seq->GetMarkerMap()->GetMarkerTicks(*seq->GetMarkerMap()->GetMarker(i)) >> 16,
                seq->GetMarkerMap()->GetMarker(i)->name.str());
        return out;
    };
    EXPECT_EQ(markersOf(again.seq), markersOf(Seq()));
    // Checked against fixed numbers as well, because two projects that were both read wrongly
    // would still be equal to each other. The number of banks is checked for the same reason.
    EXPECT_EQ(markersOf(Seq()), (std::vector<std::pair<std::int64_t, std::u16string>>{
                                    {960, u"Intro"}, {9600, u"Verse"}}));
    const auto banksOf = [](CSeq* seq) {
        std::vector<std::pair<WrBytes, bool>> out;
        // Looks at bank numbers 0 to 15 and skips those not in use. The file has two system
        // exclusive messages, one in the conductor and one in a track, and each became a bank.
        for (std::int32_t n = 0; n < 16; ++n)
            if (CSysxBank* bank = FindSysxBankByNumber(seq, n))
                out.emplace_back(WrBytes(bank->GetData(), bank->GetData() + bank->GetSize()),
                                 bank->IsAutoSend());
        return out;
    };
    EXPECT_EQ(banksOf(again.seq), banksOf(Seq()));
    ASSERT_EQ(banksOf(Seq()).size(), 2u);
    // Gives the meta events that were kept without being understood, or nothing if the project has
    // none. The result is first required not to be empty, since two missing bags would compare
    // equal.
    const auto unhandledOf = [](CSeq* seq) {
        CSeqBag* bag = nullptr;
        if (!seq->GetBagSet()->FindBag(u"UnhandledMIDIEvents_-1", &bag) || !bag)
            return WrBytes{};
        return WrBytes(bag->GetData(), bag->GetData() + bag->GetSize());
    };
    EXPECT_FALSE(unhandledOf(Seq()).empty());
    EXPECT_EQ(unhandledOf(again.seq), unhandledOf(Seq()));
    const auto stripOf = [](CSeq* seq) {
        std::vector<std::array<std::int32_t, 4>> out;
        for (CTrack* t : GetExportTracks(seq))
            out.push_back({t->GetStrip().channel.load(), t->GetStrip().instrument,
                           t->GetStrip().bank, t->GetStrip().patch});
        return out;
    };
    EXPECT_EQ(stripOf(again.seq), stripOf(Seq()));
}

TEST_F(SmfWrite, VolumeAndPanReadFromAFileAreWrittenBack) {
    // These tracks have no mix controls to switch on: the file's set-up
    // volume and pan live on their strips alone, and each is written back
    // when the file set it. A track that set neither writes none.
    smf_test::Track conductor;
    conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).End();
    smf_test::Track lead;
    lead.Text(0, 0x03, "Lead")
        .Msg(0, 0xB0, {7, 100})
        .Msg(0, 0xB0, {10, 20})
        .Msg(960, 0x90, {60, 100})
        .Msg(480, 0x80, {60, 0})
        .End();
    smf_test::Track plain;
    plain.Text(0, 0x03, "Plain").Msg(960, 0x91, {62, 90}).Msg(480, 0x81, {62, 0}).End();
    smf_test::Track pan;
    pan.Text(0, 0x03, "Pan").Msg(0, 0xB2, {10, 127}).Msg(960, 0x92, {64, 80}).Msg(480, 0x82, {64, 0}).End();
    CMemStreamFile original(smf_test::File(1, 960, {conductor, lead, plain, pan}));
    WrResult result = -1;
    ReadMidiFile(&original, Seq(), &result);
    ASSERT_EQ(result, kWrOk);
    // The levels on the strips as controller values. A level that the file never set shows as 0
    // here, so this list can't tell unset from 0; the list of written controllers below does that.
    const auto levelsOf = [](CSeq* seq) {
        std::vector<std::array<std::int32_t, 2>> out;
        for (CTrack* t : GetExportTracks(seq))
            out.push_back({MixLevelToController(t->GetStrip().GetVolume()),
                           MixLevelToController(t->GetStrip().GetPan())});
        return out;
    };
    ASSERT_EQ(levelsOf(Seq()),
              (std::vector<std::array<std::int32_t, 2>>{{100, 20}, {0, 0}, {0, 127}}));

    for (const std::int32_t format : {1, 0}) {
        SCOPED_TRACE(format);
        const WrBytes written = Write(format);
        const WrFile decoded = WrDecode(written);
        // Controllers at tick 0 from all chunks. Pan is written ahead of volume although the file
        // had them the other way round, and the Plain track on channel 1 adds nothing.
        std::vector<WrBytes> controllers;
        for (const auto& chunk : decoded.chunks)
            for (const WrEvent& e : chunk)
                if ((e.bytes[0] & 0xF0) == 0xB0 && e.tick == 0)
                    controllers.push_back(e.bytes);
        EXPECT_EQ(controllers, (std::vector<WrBytes>{{0xB0, 10, 20}, {0xB0, 7, 100}, {0xB2, 10, 127}}));

        track_fuzz::Project again;
        vexil_test::FakeTopologyGraph againGraph;
        again.factory.last->topologyOverride = &againGraph;
        CMemStreamFile file(written);
        ReadMidiFile(&file, again.seq, &result);
        ASSERT_EQ(result, kWrOk);
        // Format 0 comes back as one track per channel, in channel order.
        EXPECT_EQ(levelsOf(again.seq), levelsOf(Seq()));
    }
}

TEST_F(SmfWrite, FormatZeroKeepsEachChannelsEvents) {
    CTrack* first = AddTrack(0, u"One");
    CTrack* second = AddTrack(5, u"Two");
    for (std::int32_t i = 0; i < 20; ++i) {
        AddNote(first, i * 240, 40 + i, 120);
        // The events get channel 5 themselves, like their track. The view compares the kind byte
        // with its channel, and what is read back carries the channel that was written. At 500
        // ticks, each note still sounds when the next two start.
        AddNote(second, i * 240 + 60, 60 + i, 500, 100, 5);
        Add(second, Control(11, i, 5), i * 240 + 60);
    }
    const WrBytes written = Write(0);
    EXPECT_EQ(WrDecode(written).format, 0);
    track_fuzz::Project again;
    vexil_test::FakeTopologyGraph againGraph;
    again.factory.last->topologyOverride = &againGraph;
    CMemStreamFile file(written);
    WrResult result = -1;
    ReadMidiFile(&file, again.seq, &result);
    ASSERT_EQ(result, kWrOk);
    const auto before = WrView(Seq());
    const auto after = WrView(again.seq);
    // Format 0 reads back as one track per channel, at the channel's
    // position.
    ASSERT_EQ(after.size(), 6u);
    // Channel 0 comes back as the first track and channel 5 as the sixth. The four channels
    // between them give tracks without events.
    EXPECT_EQ(after[0].events, before[0].events);
    EXPECT_EQ(after[5].events, before[1].events);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_TRUE(after[i].events.empty()) << i;
}

// --- the save dispatcher ---

TEST_F(SmfWrite, SavingByFileKindWritesEachForm) {
    CTrack* track = AddTrack(0, u"Keys");
    AddNote(track, 0, 60, 480);
    AddNote(track, 960, 64, 480);
    const std::filesystem::path dir = std::filesystem::path(config.path()) / "saved";
    std::filesystem::create_directories(dir);
    struct Case {
        std::int32_t kind;
        // Where the MIDI header starts: at 0 in a bare file, at 20 behind the RIFF wrapper.
        std::size_t dataStart;
        std::uint16_t format;
    };
    for (const Case& c : std::vector<Case>{{kProjectFileMidi0, 0, 0},
                                           {kProjectFileMidi1, 0, 1},
                                           {kProjectFileMidi1Variant, 0, 1},
                                           {kProjectFileRiffMidi, 20, 0},
                                           {kProjectFileRiffMidiVariant, 20, 1}}) {
        // The kind set on the project chooses the form that is written. The name ends in .mid in
        // each case, so it can't be what decides.
        Seq()->SetFileKind(c.kind);
        const std::filesystem::path path = dir / ("song" + std::to_string(c.kind) + ".mid");
        ASSERT_EQ(SaveToPath(Seq(), path), kWrOk) << c.kind;
        std::ifstream in(path, std::ios::binary);
        const WrBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(WrDecode(bytes, c.dataStart).format, c.format) << c.kind;
        // Opening the file gives the kind back.
        track_fuzz::Project again;
        vexil_test::FakeTopologyGraph againGraph;
        again.factory.last->topologyOverride = &againGraph;
        // The post-load steps answer for the fake project's automation;
        // the kind and events show the file was read.
        LoadFromPath(again.seq, path);
        // The variant of format 1 reads back as the plain kind. The two RIFF kinds do come back as
        // they were, as they hold different formats inside.
        EXPECT_EQ(again.seq->GetFileKind(),
                  c.kind == kProjectFileMidi1Variant ? kProjectFileMidi1 : c.kind);
        EXPECT_EQ(WrView(again.seq).at(0).events, WrView(Seq()).at(0).events) << c.kind;
        // An independent decoder reads every bare form.
        if (c.dataStart == 0)
            WrExpectMidicsvReads(path);
    }
}

TEST_F(SmfWrite, NoSaveWhileTheEnginePlays) {
    CTrack* track = AddTrack(0);
    AddNote(track, 0, 60, 10);
    project.engine.playing = TRUE;
    for (const std::int32_t kind : {kProjectFileMidi0, kProjectFileMidi1, kProjectFileRiffMidi}) {
        Seq()->SetFileKind(kind);
        CMemStreamFile file;
        // The save is refused before anything is written, so the file stays empty for bare and
        // wrapped forms alike.
        EXPECT_EQ(SaveToFile(Seq(), &file), 0) << kind;
        EXPECT_TRUE(file.GetBytes().empty()) << kind;
    }
    project.engine.playing = FALSE;
}

// A file that refuses writes gives 5, wherever the refusal comes.
class WrFullFile : public CMemStreamFile {
public:
    explicit WrFullFile(std::uint64_t room) : m_room(room) {}
    Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put) override {
        std::uint64_t length = 0;
        GetLength(&length);
        // A write that doesn't fit is refused whole and reports 0 bytes put. The size of the write
        // is added to the current length even if it would overwrite earlier bytes, so going back
        // to fill in a length can be refused too. With room for 100 and a length of 98, a write of
        // 4 fails wherever it goes.
        if (length + cb > m_room) {
            *put = 0;
            return Status::kDiskFull;
        }
        return CMemStreamFile::Write(pv, cb, put);
    }

private:
    std::uint64_t m_room;
};

TEST_F(SmfWrite, AFileThatRefusesWritesGivesAWriteFailure) {
    CTrack* track = AddTrack(0);
    for (std::int32_t i = 0; i < 5000; ++i)
        AddNote(track, i * 10, 60, 5);
    // Room for 0 refuses the very first write, and 100 lets the file begin. The 5000 notes need at
    // least 5000 × 2 × 3 = 30,000 bytes, even with running status, so 20,000 runs out among the
    // events.
    for (const std::uint64_t room : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{20000}}) {
        WrFullFile file(room);
        WrResult result = -1;
        WriteMidiFileFormat1(&file, Seq(), 0, &result);
        EXPECT_EQ(result, kFileResultWriteFailed) << room;
    }
}

}  // namespace
