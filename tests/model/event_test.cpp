// The event record: defaults per kind, channel nibbles, the 14-bit RPN/NRPN
// fields, payload ownership and deep copies, kind changes, time and duration
// rules, splitting, and the persisted form of every kind (golden bytes
// written by hand, truncation and oversized counts).
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_stream.h"
#include "model/events/chord_data.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "tests/model/time_builders.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_time_server.h"
#include "tests/support/persist_fixtures.h"

namespace {

using model_test::Sec;
using persist_test::Bytes;
using persist_test::Image;
using vexil_test::FakeAudioEvent;
using vexil_test::FakeAudioEventLayer;
using vexil_test::FakeTempoMapEngine;
using vexil_test::FakeTimeServer;

// Tick 0 as a raw time word. Top 16 bits of ones mark the tick form, and the bits below hold the
// tick in 1/65536 steps. Read as a double the pattern is a NaN, so it cannot be mistaken for a
// finite number of seconds.
constexpr std::uint64_t kTick0 = 0xFFFF000000000000ULL;

// Reads data bytes 4 to 7, where notes and hairpins keep their duration. memcpy avoids reading a
// 32-bit value through a byte pointer.
std::uint32_t W1(const CEvent& e) {
    std::uint32_t w;
    std::memcpy(&w, e.GetData() + 4, 4);
    return w;
}

// The check on Persist does not stop the caller's test. The bytes are still returned, so a failed
// save also shows up as a mismatch in the image comparison.
Image Save(CEvent& e) {
    auto stream = persist_test::MemoryStream();
    CPersistDDX ddx(stream.Get(), TRUE, FALSE);
    EXPECT_EQ(e.Persist(0, ddx), S_OK);
    return persist_test::StreamBytes(stream.Get());
}

// Hands back the HRESULT unchecked, because many callers expect a failure or S_FALSE. The event
// may already hold a payload, which the load has to replace.
HRESULT Load(CEvent& e, const Image& image) {
    auto stream = persist_test::MemoryStream(image);
    CPersistDDX ddx(stream.Get(), FALSE, FALSE);
    return e.Persist(0, ddx);
}

// Bytes 0x60 to 0x7F and 0x90 to 0xEF carry a channel in the low nibble, so 0x6F reads as kind
// 0x60. Elsewhere the whole byte is the kind: 0x85 stays 0x85. The cases sit on both sides of
// these borders.
TEST(EventKinds, ChannelNibbleAndPayloadTables) {
    struct Case {
        std::uint8_t byte;
        bool channel;
        std::uint8_t kind;
        bool payload;
    };
    const Case cases[] = {
        {0x00, false, 0x00, false}, {0x01, false, 0x01, true},  {0x06, false, 0x06, true},
        {0x09, false, 0x09, false}, {0x0A, false, 0x0A, true},  {0x5F, false, 0x5F, true},
        {0x60, true, 0x60, false},  {0x6F, true, 0x60, false},  {0x7F, true, 0x70, false},
        {0x80, false, 0x80, true},  {0x85, false, 0x85, true},  {0x8F, false, 0x8F, true},
        {0x90, true, 0x90, false},  {0x9F, true, 0x90, false},  {0xB3, true, 0xB0, false},
        {0xEF, true, 0xE0, false},  {0xF0, false, 0xF0, false}, {0xF5, false, 0xF5, true},
        {0xFF, false, 0xFF, true},
    };
    for (const Case& c : cases) {
        const CEvent e(c.byte);
        // The kind byte is streamed in hex, cast to int so that it prints as a number and not as a
        // character.
        EXPECT_EQ(e.IsChannelKind(), c.channel) << std::hex << int(c.byte);
        EXPECT_EQ(e.GetKind(), c.kind) << std::hex << int(c.byte);
        EXPECT_EQ(e.HasPayload(), c.payload) << std::hex << int(c.byte);
        EXPECT_EQ(e.GetKindByte(), c.byte);
    }
    // 0x95 splits into kind 0x90 and channel 5.
    EXPECT_EQ(CEvent(0x95).GetChannel(), 5);
}

TEST(EventDefaults, MainConstructorPerKind) {
    // The explicit int32_t makes this time a tick count. Times in seconds are built with Sec
    // instead.
    const CEvent note(CEvent::NOTE, CXTime(nullptr, std::int32_t{480}));
    EXPECT_EQ(note.GetKey(), 60);
    EXPECT_EQ(note.GetVelocity(), 64);
    EXPECT_EQ(W1(note), 960u);
    EXPECT_EQ(note.GetNoteString(), 0);
    EXPECT_EQ(note.GetNoteFret(), 0);
    EXPECT_EQ(note.GetNoteFlags(), 0);
    EXPECT_TRUE(note.IsNoteTabAuto());
    EXPECT_EQ(note.GetTick(), 480);
    EXPECT_EQ(note.GetFlag(), 0);
    EXPECT_EQ(note.GetOwnerWord(), 0);

    // A kind byte that already carries a channel gets no defaults.
    const CEvent ch3(0x93);
    // 0x90 is both the NOTE constant and a note on channel 0, so a note built for channel 0 does
    // get key 60 and velocity 64. With 0x93 the caller has to set every field.
    EXPECT_EQ(ch3.GetKind(), CEvent::NOTE);
    EXPECT_EQ(ch3.GetChannel(), 3);
    EXPECT_EQ(ch3.GetKey(), 0);
    EXPECT_EQ(ch3.GetVelocity(), 0);
    EXPECT_EQ(W1(ch3), 0u);

    const CEvent hairpin(CEvent::HAIRPIN);
    EXPECT_TRUE(hairpin.IsCrescendo());
    EXPECT_EQ(W1(hairpin), 960u);
    const CEvent control(CEvent::CONTROL);
    EXPECT_EQ(control.GetControlNumber(), 1);
    EXPECT_EQ(control.GetControlValue(), 0);
    const CEvent patch(CEvent::PATCH);
    const std::uint8_t patchData[4] = {0, 0, 0xFF, 0xFF};  // program 0, mode 0, bank -1
    EXPECT_EQ(std::memcmp(patch.GetData(), patchData, 4), 0);
    const CEvent keyaft(CEvent::KEYAFT);
    EXPECT_EQ(keyaft.GetKey(), 60);
    EXPECT_EQ(keyaft.GetPressure(), 0);
    const CEvent chord(CEvent::CHORD);
    ASSERT_NE(chord.GetChord(), nullptr);
    EXPECT_EQ(chord.GetChordSize(), 0);
    EXPECT_TRUE(chord.GetText().IsEmpty());
    EXPECT_TRUE(CEvent(CEvent::TEXT).GetText().IsEmpty());
    const CEvent rpn(CEvent::RPN);
    // RPN is a channel kind without defaults: all eight data bytes start at zero.
    const std::uint8_t zeros[8] = {};
    EXPECT_EQ(std::memcmp(rpn.GetData(), zeros, 8), 0);

    const CEvent empty;
    EXPECT_EQ(empty.GetKind(), 0);
    EXPECT_EQ(empty.GetTimeValue(), kTick0);
    EXPECT_FALSE(empty.HasPayload());
}

// Zeroed memory must be readable as an event without a constructor having run. It differs from a
// default-constructed event in its time: that one starts at tick 0, this one at 0.0 seconds.
TEST(EventDefaults, AllZeroRecordIsAnEmptyEvent) {
    alignas(CEvent) unsigned char storage[sizeof(CEvent)] = {};
    // The storage never had a CEvent constructed in it, so launder is used to get a pointer for
    // reading it. No destructor runs either, and kind 0 owns nothing that would need releasing.
    const CEvent* e = std::launder(reinterpret_cast<const CEvent*>(storage));
    EXPECT_EQ(e->GetKind(), 0);
    EXPECT_FALSE(e->HasPayload());
    EXPECT_FALSE(e->IsTickTime());  // the zero word is 0.0 seconds
    EXPECT_EQ(e->GetTime(nullptr).GetSeconds(), 0.0);
}

TEST(EventDefaults, ValueConstructors) {
    // The 16-bit value is stored low byte first: 0x1234 becomes 0x34, 0x12.
    const CEvent sysx(CEvent::SYSX, 0x1234);
    EXPECT_EQ(sysx.GetData()[0], 0x34);
    EXPECT_EQ(sysx.GetData()[1], 0x12);
    const CEvent value16(CEvent::kValue16, 0xBEEF);
    EXPECT_EQ(value16.GetData()[0], 0xEF);
    EXPECT_EQ(value16.GetData()[1], 0xBE);
    EXPECT_EQ(CEvent(CEvent::CHANAFT, 100).GetPressure(), 100);
    const CEvent wheel(CEvent::WHEEL, 8192);  // the centre
    // The wheel value is split into 7-bit halves, low half first: 8192 = 64 x 128 + 0, which gives
    // 0x00 and 0x40.
    EXPECT_EQ(wheel.GetData()[0], 0x00);
    EXPECT_EQ(wheel.GetData()[1], 0x40);

    const CEvent cc(0xB3, 7, 100);  // controller 7 on channel 3
    EXPECT_EQ(cc.GetChannel(), 3);
    EXPECT_EQ(cc.GetControlNumber(), 7);
    EXPECT_EQ(cc.GetControlValue(), 100);
    const CEvent keyaft(CEvent::KEYAFT, 64, 30);
    EXPECT_EQ(keyaft.GetKey(), 64);
    EXPECT_EQ(keyaft.GetPressure(), 30);
    // The first value is the bank and the second the program. In the data bytes the program comes
    // first, then the mode, then the bank as 16 bits. The persisted form puts the bank before the
    // program.
    const CEvent patch(CEvent::PATCH, 5, 10);
    const std::uint8_t patchData[4] = {10, 0, 5, 0};
    EXPECT_EQ(std::memcmp(patch.GetData(), patchData, 4), 0);
    // Other kinds ignore the values.
    EXPECT_EQ(CEvent(CEvent::NOTE, 5).GetKey(), 60);
    EXPECT_EQ(CEvent(CEvent::TEXT, 1, 2).GetKind(), CEvent::TEXT);
}

// These numbers are split into 7-bit halves with the high half first: 0x1234 = 0x24 x 128 + 0x34.
// The wheel keeps its halves the other way round.
TEST(EventChannel, RpnAndNrpnFourteenBitFields) {
    CEvent rpn(CEvent::RPN);
    rpn.SetControlNumber(0x1234);
    EXPECT_EQ(rpn.GetData()[0], 0x24);
    EXPECT_EQ(rpn.GetData()[1], 0x34);
    EXPECT_EQ(rpn.GetControlNumber(), 0x1234);
    CEvent control(CEvent::CONTROL);
    control.SetControlNumber(0x1234);
    // A plain controller number has one byte, so only the low part of 0x1234 is left.
    EXPECT_EQ(control.GetData()[0], 0x34);

    CEvent nrpn(0x7A);  // NRPN on channel 10
    // 16383 fills all 14 bits. The separate flag takes the top bit of data byte 2, which turns
    // 0x7F into 0xFF, while byte 3 stays at 0x7F.
    nrpn.SetControlValue(16383, 1);
    EXPECT_EQ(nrpn.GetData()[2], 0xFF);
    EXPECT_EQ(nrpn.GetData()[3], 0x7F);
    int flag = -1;
    EXPECT_EQ(nrpn.GetControlValue(&flag), 16383);
    EXPECT_EQ(flag, 1);
    // Writing a value with flag 0 must also clear the flag left by the call before.
    nrpn.SetControlValue(200, 0);
    EXPECT_EQ(nrpn.GetControlValue(&flag), 200);
    EXPECT_EQ(flag, 0);
    // The constructor has no argument for the flag and leaves it at 0. An event that needs the
    // flag must call SetControlValue afterwards, as the RPN golden does.
    const CEvent built(CEvent::NRPN, 0x3FFF, 0x2001);
    EXPECT_EQ(built.GetControlNumber(), 0x3FFF);
    EXPECT_EQ(built.GetControlValue(&flag), 0x2001);
    EXPECT_EQ(flag, 0);
}

// Several note fields share bytes, so each setter may change only its own bits. The values are
// chosen to fill their fields: 127 for 7 bits, 15 for 4 and 63 for 6.
TEST(EventChannel, NoteFieldsKeepEachOther) {
    CEvent note(CEvent::NOTE);
    note.SetNoteFlags(3);
    note.SetKey(127);
    note.SetVelocity(100);
    note.SetNoteString(15);
    note.SetNoteFret(63);
    note.SetNoteTabAuto(false);
    EXPECT_EQ(note.GetNoteFlags(), 3);
    EXPECT_EQ(note.GetKey(), 127);
    EXPECT_EQ(note.GetVelocity(), 100);
    EXPECT_EQ(note.GetNoteString(), 15);
    EXPECT_EQ(note.GetNoteFret(), 63);
    EXPECT_FALSE(note.IsNoteTabAuto());
    // The two note flags live in the top bits of the key and velocity bytes. Flags 3 set both:
    // 0x80 | 127 = 0xFF here and 0x80 | 100 in the next byte.
    EXPECT_EQ(note.GetData()[0], 0xFF);
    EXPECT_EQ(note.GetData()[1], 0x80 | 100);
    // Flags 1 leave only the bit in the velocity byte. The key byte drops from 0xFF to 0x7F, and
    // the key itself is still 127.
    note.SetNoteFlags(1);
    EXPECT_EQ(note.GetKey(), 127);
    EXPECT_EQ(note.GetData()[0], 0x7F);
    // Switching the automatic setting back on does not erase the string and fret set before.
    note.SetNoteTabAuto(true);
    EXPECT_EQ(note.GetNoteFret(), 63);
    EXPECT_EQ(note.GetNoteString(), 15);
    // The duration is stored as a signed 32-bit number, and a negative one is kept without
    // clamping.
    note.SetDuration(-5);
    EXPECT_EQ(static_cast<std::int32_t>(W1(note)), -5);
}

TEST(EventKindChange, SetKindRules) {
    CEvent note(0x95);
    note.SetKey(70);
    note.SetVelocity(90);
    // Going from one channel kind to another replaces only the upper nibble. Channel 5 stays, 0x95
    // becomes 0xB5, and the data bytes are kept and now read as controller number and value.
    note.SetKind(CEvent::CONTROL, nullptr);
    EXPECT_EQ(note.GetKindByte(), 0xB5);
    EXPECT_EQ(note.GetData()[0], 70);
    EXPECT_EQ(note.GetData()[1], 90);

    CEvent cc(CEvent::CONTROL, 7, 7);
    // For PATCH the second data byte is the bank mode, so the controller value kept there is
    // checked: 7 is reset to 0, while the 3 below is accepted.
    cc.SetKind(CEvent::PATCH, nullptr);
    EXPECT_EQ(cc.GetData()[1], 0);  // not a bank mode
    CEvent cc3(CEvent::CONTROL, 7, 3);
    cc3.SetKind(CEvent::PATCH, nullptr);
    EXPECT_EQ(cc3.GetData()[1], 3);

    CEvent toText(CEvent::NOTE, CXTime(nullptr, std::int32_t{1920}));
    // Changing to a payload kind drops the channel and the note data and creates an empty payload.
    // The time survives.
    toText.SetKind(CEvent::TEXT, nullptr);
    EXPECT_EQ(toText.GetKindByte(), CEvent::TEXT);
    EXPECT_EQ(toText.GetTick(), 1920);
    EXPECT_TRUE(toText.GetText().IsEmpty());

    CEvent text(CEvent::TEXT, u"keep");
    text.SetKind(CEvent::TEXT, nullptr);  // same kind: nothing happens
    EXPECT_EQ(text.GetText(), CString(u"keep"));
    text.SetTick(300);
    text.SetKind(CEvent::NOTE, nullptr);  // rebuilt with the note defaults
    EXPECT_EQ(text.GetKey(), 60);
    EXPECT_EQ(text.GetTick(), 300);

    FakeTimeServer server;
    CEvent shape(CEvent::TEXT, u"x");
    // The server passed here becomes the converter of the new shape's start. A text has no
    // converter of its own to pass on.
    shape.SetKind(CEvent::SHAPE, &server);
    ASSERT_NE(shape.GetShape(), nullptr);
    EXPECT_EQ(shape.GetShape()->GetStart().GetConverter(), &server);
    shape.GetShape()->SetStart(CXTime(&server, std::int32_t{240}));
    shape.SetKind(0, nullptr);  // the shape's start becomes the time
    EXPECT_EQ(shape.GetKind(), 0);
    EXPECT_EQ(shape.GetTick(), 240);
    // The event itself is still alive here, so the count shows that the references were released
    // with the shape and that an event without one holds none.
    EXPECT_EQ(server.refs, 0u);
}

// The constructor takes no server. It finds one through the active tempo map engine, and without
// an active project the SHAPE event is made with no shape at all, so callers must expect a null
// pointer.
TEST(EventShape, MainConstructorBindsTheActiveProject) {
    const CXTime at(nullptr, std::int32_t{480});
    EXPECT_EQ(CEvent(CEvent::SHAPE, at).GetShape(), nullptr);  // no project active
    FakeTimeServer server;
    FakeTempoMapEngine engine;
    engine.activeServer = &server;
    {
        // The block ends the event's life before the reference count is checked below.
        CEvent e(CEvent::SHAPE, at);
        ASSERT_NE(e.GetShape(), nullptr);
        // The time passed in has no converter, so this one can only come from the engine's active
        // server.
        EXPECT_EQ(e.GetShape()->GetStart().GetConverter(), &server);
        EXPECT_EQ(e.GetShape()->GetStart().GetTick(), 480);
        e.SetTick(960);  // the shape's start follows the event time
        EXPECT_EQ(e.GetShape()->GetStart().GetTick(), 960);
        EXPECT_EQ(e.GetShape()->GetStart().GetConverter(), &server);
        // Setting a time in seconds changes the form of both copies of the time, the event's own
        // and the shape's start. 1.5 is exact in binary, so it can be compared for equality.
        e.SetTime(Sec(1.5));
        EXPECT_EQ(e.GetShape()->GetStart().GetSeconds(), 1.5);
        EXPECT_FALSE(e.IsTickTime());
    }
    EXPECT_EQ(server.refs, 0u);
}

TEST(EventPayload, TextsAndChords) {
    CEvent text(CEvent::LYRIC, u"la");
    EXPECT_EQ(text.GetText(), CString(u"la"));
    // An empty string and a null pointer both leave the event with an empty text.
    text.SetText(u"");
    EXPECT_TRUE(text.GetText().IsEmpty());
    text.SetText(nullptr);
    EXPECT_TRUE(text.GetText().IsEmpty());
    CEvent note(CEvent::NOTE);
    note.SetText(u"ignored");  // a note has no text to hold
    EXPECT_TRUE(note.GetText().IsEmpty());
    EXPECT_EQ(note.GetKey(), 60);

    CEvent chord(CEvent::CHORD, u"Cmaj7");
    EXPECT_EQ(chord.GetText(), CString(u"Cmaj7"));
    // A result of 1 means the size was set. New entries start as -1 in both halves, which stands
    // apart from the 0 that reads outside the entries return.
    ASSERT_EQ(chord.SetChordSize(6), 1);
    EXPECT_EQ(chord.GetChordSize(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(chord.GetChordEntryFirst(i), -1);
        EXPECT_EQ(chord.GetChordEntrySecond(i), -1);
    }
    chord.SetChordEntryFirst(2, 4);
    chord.SetChordEntrySecond(2, -3);
    EXPECT_EQ(chord.GetChordEntryFirst(2), 4);
    EXPECT_EQ(chord.GetChordEntrySecond(2), -3);
    // Outside the entries nothing is read or written.
    chord.SetChordEntryFirst(6, 9);
    // Entry 6 is one past the end, so this 0 is the out-of-range result and shows that the 9 was
    // not stored.
    EXPECT_EQ(chord.GetChordEntryFirst(6), 0);
    EXPECT_EQ(chord.GetChordEntrySecond(-1), 0);
    ASSERT_EQ(chord.SetChordSize(0), 1);
    EXPECT_EQ(chord.GetChordSize(), 0);
    // With no entries left, even index 0 is out of range.
    EXPECT_EQ(chord.GetChordEntryFirst(0), 0);
}

// The length is kept in one byte, so 255 bytes is the most an event can hold. A refused call
// leaves the data already there untouched.
TEST(EventPayload, SystemExclusiveLengthLimit) {
    const std::uint8_t data[3] = {0xF0, 0x7E, 0xF7};
    CEvent e(CEvent::SYSXDATA, data, 3);
    EXPECT_EQ(e.GetSysxLength(), 3u);
    ASSERT_NE(e.GetSysxData(), nullptr);
    EXPECT_EQ(std::memcmp(e.GetSysxData(), data, 3), 0);

    // More than the length byte can count is refused, never cut short.
    std::string big(256, '\x11');
    const auto* bigData = reinterpret_cast<const std::uint8_t*>(big.data());
    EXPECT_FALSE(e.SetSysxData(bigData, 256));
    EXPECT_EQ(e.GetSysxLength(), 3u);
    // A constructor cannot return the refusal, so an oversized block shows up as an event without
    // data.
    EXPECT_EQ(CEvent(CEvent::SYSXDATA, bigData, 256).GetSysxData(), nullptr);
    EXPECT_TRUE(e.SetSysxData(bigData, 255));
    EXPECT_EQ(e.GetSysxLength(), 255u);
    // Null with length 0 is a valid way to clear the data and reports success.
    EXPECT_TRUE(e.SetSysxData(nullptr, 0));
    EXPECT_EQ(e.GetSysxLength(), 0u);
    EXPECT_EQ(e.GetSysxData(), nullptr);
    CEvent other(CEvent::TEXT);
    EXPECT_FALSE(other.SetSysxData(data, 3));  // not a system-exclusive event
}

// Every payload kind is copied by constructor or assignment, and then the original is changed or
// the pointers are compared. If two events shared a payload, both would release it.
TEST(EventPayload, DeepCopiesOfEveryPayload) {
    // Declared before the events, so it is destroyed after them and their clips.
    FakeAudioEventLayer layer;
    FakeTimeServer server;
    const std::uint8_t sysx[2] = {0x41, 0x42};
    const std::uint8_t raw[3] = {0xFF, 0x7F, 0x00};
    CShapeEvent shape(&server);
    shape.SetTag(9);
    FakeAudioEvent clip(500);

    CEvent text(CEvent::TEXT, u"abc");
    CEvent chord(CEvent::CHORD, u"Am");
    chord.SetChordSize(2);
    CEvent sx(CEvent::SYSXDATA, sysx, 2);
    CEvent rawEvent(CEvent::kRawMidi);
    rawEvent.SetRawData(raw, 3);
    CEvent shapeEvent(shape);
    // The event takes its own copy of the clip, so the local clip and the event's clip are
    // separate objects, and both are counted as live.
    CEvent wave(clip);
    wave.SetVelocity(77);
    for (CEvent* e : {&text, &chord, &sx, &rawEvent, &shapeEvent, &wave}) {
        e->SetOwnerWord(0x1234);
        e->SetFlag(5);
    }

    CEvent textCopy(text);
    text.SetText(u"changed");
    EXPECT_EQ(textCopy.GetText(), CString(u"abc"));
    EXPECT_EQ(textCopy.GetOwnerWord(), 0x1234);
    // A copy takes over the owner word but not the flag: 5 in the source becomes 0.
    EXPECT_EQ(textCopy.GetFlag(), 0);

    CEvent chordCopy;
    // Assignment to an existing event is tried here, where the text above went through the copy
    // constructor.
    chordCopy = chord;
    chord.SetChordEntryFirst(0, 5);
    chord.SetText(u"Bm");
    // The copy still has the -1 of a new entry, although the original's entry was changed to 5
    // after the copy.
    EXPECT_EQ(chordCopy.GetChordEntryFirst(0), -1);
    EXPECT_EQ(chordCopy.GetText(), CString(u"Am"));
    EXPECT_NE(chordCopy.GetChord(), chord.GetChord());

    CEvent sxCopy(sx);
    EXPECT_NE(sxCopy.GetSysxData(), sx.GetSysxData());
    EXPECT_EQ(std::memcmp(sxCopy.GetSysxData(), sysx, 2), 0);

    CEvent rawCopy(rawEvent);
    EXPECT_EQ(rawCopy.GetRawDataLength(), 3u);
    EXPECT_NE(rawCopy.GetRawData(), rawEvent.GetRawData());
    EXPECT_EQ(std::memcmp(rawCopy.GetRawData(), raw, 3), 0);

    CEvent shapeCopy(shapeEvent);
    ASSERT_NE(shapeCopy.GetShape(), nullptr);
    EXPECT_NE(shapeCopy.GetShape(), shapeEvent.GetShape());
    EXPECT_EQ(shapeCopy.GetShape()->GetTag(), 9);

    // The live count is the measure for ownership below: one more for each copied clip, and back
    // to this number once the copy is released.
    const std::size_t clipsBefore = FakeAudioEvent::Live().size();
    {
        CEvent waveCopy(wave);
        EXPECT_NE(waveCopy.GetAudioEvent(), wave.GetAudioEvent());
        EXPECT_EQ(waveCopy.GetAudioEvent()->GetLength(), 500);
        EXPECT_EQ(waveCopy.GetVelocity(), 77);
        EXPECT_EQ(FakeAudioEvent::Live().size(), clipsBefore + 1);
        // Releasing the old payload first would destroy the very clip that is to be copied.
        waveCopy = waveCopy;  // self-assignment keeps the clip
        EXPECT_EQ(waveCopy.GetAudioEvent()->GetLength(), 500);
        waveCopy = text;  // assignment releases the clip
        EXPECT_EQ(FakeAudioEvent::Live().size(), clipsBefore);
        EXPECT_EQ(waveCopy.GetText(), CString(u"changed"));
    }
    // Replacing a clip by itself must copy before releasing.
    wave.SetAudioEvent(*wave.GetAudioEvent());
    EXPECT_EQ(wave.GetAudioEvent()->GetLength(), 500);
    EXPECT_EQ(FakeAudioEvent::Live().size(), clipsBefore);
    // The same trap as with the clip: the argument is the shape that the call replaces.
    shapeEvent.SetShape(*shapeEvent.GetShape());
    EXPECT_EQ(shapeEvent.GetShape()->GetTag(), 9);

    // A WAVE event made by the main constructor gets a new empty clip.
    EXPECT_EQ(CEvent(CEvent::WAVE).GetAudioEvent()->GetLength(), 0);
    // CopyFrom on an event that owns a payload releases it.
    text.CopyFrom(wave);
    // The one extra clip is the copy that now belongs to the text event.
    EXPECT_EQ(FakeAudioEvent::Live().size(), clipsBefore + 1);
}

TEST(EventTime, TicksSecondsAndConversion) {
    CEvent e(CEvent::NOTE);
    // Tick values count 1/65536 of a tick: -98304 / 65536 = -1.5. Rounding adds a half and goes
    // down, so -1.5 gives -1 and the 1.5 below gives 2.
    e.SetTickValue(-98304);  // -1.5 ticks
    EXPECT_EQ(e.GetTicks64(), -98304);
    EXPECT_EQ(e.GetTick(), -1);  // halves up
    e.SetTickValue(98304);
    EXPECT_EQ(e.GetTick(), 2);
    EXPECT_TRUE(e.IsTickTime());

    FakeTimeServer server;  // 100 BPM: 960 ticks are 0.6 s
    e.SetTick(960);
    EXPECT_EQ(e.GetTime(&server).GetSeconds(), 0.6);
    // The result is in the 1/65536 units too, hence the factor on 960.
    EXPECT_EQ(e.GetTicksIn(CXTime(&server, std::int32_t{0})), 960 * 65536);
    // The first argument only sets the target: its form, here seconds, and the converter to use.
    // Its own value of 0.0 does not become the event's time.
    EXPECT_EQ(e.ConvertTimeBase(Sec(0.0, &server), nullptr), S_OK);
    EXPECT_FALSE(e.IsTickTime());
    // No server is needed to read the time now, because it is stored as seconds.
    EXPECT_DOUBLE_EQ(e.GetTime(nullptr).GetSeconds(), 0.6);
    EXPECT_EQ(e.ConvertTimeBase(CXTime(&server, std::int32_t{0}), nullptr), S_OK);
    EXPECT_EQ(e.GetTick(), 960);

    e.SetFlag(1);  // a flagged event needs a start
    // The refused conversion must leave the time as it was, still in ticks.
    EXPECT_EQ(e.ConvertTimeBase(Sec(0.0, &server), nullptr), E_FAIL);
    EXPECT_TRUE(e.IsTickTime());
    const CXTime start(&server, std::int32_t{0});
    EXPECT_EQ(e.ConvertTimeBase(Sec(0.0, &server), &start), S_OK);
    EXPECT_FALSE(e.IsTickTime());

    server.sampleRate = 48000;
    e.SetTimeFromSamples(&server, 24000);
    // 24000 samples at 48000 per second are 0.5 s.
    EXPECT_DOUBLE_EQ(e.GetTime(nullptr).GetSeconds(), 0.5);

    // A shape event converts its shape and keeps its own copy in step.
    CShapeEvent shape(&server);
    shape.SetStart(CXTime(&server, std::int32_t{960}));
    shape.SetCurveKind(MP_CURVE_LINEAR);
    shape.SetDuration(CXTime(&server, std::int32_t{960}));
    CEvent se(shape);
    // Start and duration both change form, each from 960 ticks to 0.6 s. The event's copy of the
    // start must then match the shape's bit for bit, so the last check compares raw words.
    EXPECT_EQ(se.ConvertTimeBase(Sec(0.0, &server), nullptr), S_OK);
    EXPECT_DOUBLE_EQ(se.GetShape()->GetStart().GetSeconds(), 0.6);
    EXPECT_DOUBLE_EQ(se.GetShape()->GetStoredDuration().GetSeconds(), 0.6);
    EXPECT_FALSE(se.GetShape()->GetStoredDuration().IsTickForm());
    EXPECT_EQ(se.GetTimeValue(), se.GetShape()->GetStart().GetRawValue());
}

// Where a duration comes from depends on the kind: the stored tick count for a note, the clip
// length for a wave, the shape's own duration for a shape, and tick 0 for a text.
TEST(EventDuration, PerKind) {
    FakeAudioEventLayer layer;
    FakeTimeServer server;
    // At 1000 samples per second a frame is a millisecond, so 1500 frames are 1.5 s.
    server.sampleRate = 1000;
    CEvent note(CEvent::NOTE);
    EXPECT_EQ(note.GetDuration(&server, false).GetTick(), 960);
    note.SetDurationFromTime(CXTime(&server, std::int32_t{120}));
    EXPECT_EQ(W1(note), 120u);

    FakeAudioEvent clip(1500);
    CEvent wave(clip);
    const CXTime plain = wave.GetDuration(&server, true);
    EXPECT_FALSE(plain.IsTickForm());
    EXPECT_DOUBLE_EQ(plain.GetSeconds(), 1.5);
    // The event holds a copy of the clip, so the fields must be set on that copy. Changing the
    // local clip would have no effect.
    static_cast<FakeAudioEvent*>(wave.GetAudioEvent())->groove = true;
    static_cast<FakeAudioEvent*>(wave.GetAudioEvent())->scale = 100.75;
    const CXTime groove = wave.GetDuration(&server, true);
    EXPECT_TRUE(groove.IsTickForm());
    // The scaled length is taken as 1/65536 ticks, so 151125 is about 2.3 ticks.
    EXPECT_EQ(groove.GetTicks64(), 151125);  // trunc(1500 x 100.75)
    // A groove clip gives ticks only when the second argument asks for them. With false the same
    // clip is measured in seconds.
    EXPECT_FALSE(wave.GetDuration(&server, false).IsTickForm());

    CShapeEvent shape(&server);
    shape.SetCurveKind(MP_CURVE_LINEAR);
    CEvent se(shape);
    // A linear shape starts with a duration of 0, so it has no length until one is set.
    EXPECT_TRUE(se.HasZeroLength());
    EXPECT_FALSE(se.HasSpan());
    se.SetDurationFromTime(CXTime(&server, std::int32_t{480}));
    EXPECT_EQ(se.GetDuration(&server, false).GetTick(), 480);
    EXPECT_FALSE(se.HasZeroLength());
    EXPECT_TRUE(se.HasSpan());

    EXPECT_EQ(CEvent(CEvent::TEXT).GetDuration(&server, false).GetRawValue(), kTick0);
    struct Case {
        CEvent event;
        bool zeroLength, span;
    };
    // Zero length and span are separate questions. A note of 960 ticks has a length but no span,
    // and setting its duration to 0 changes only the first answer. The WAVE case holds a clip of 0
    // frames and still counts as having both.
    CEvent zeroNote(CEvent::NOTE);
    zeroNote.SetDuration(0);
    const Case cases[] = {
        {CEvent(CEvent::NOTE), false, false},    {zeroNote, true, false},
        {CEvent(CEvent::HAIRPIN), false, false}, {CEvent(CEvent::TEXT), true, false},
        {CEvent(CEvent::WAVE), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event.HasZeroLength(), c.zeroLength) << int(c.event.GetKind());
        EXPECT_EQ(c.event.HasSpan(), c.span) << int(c.event.GetKind());
    }
}

// Tick 500 lies inside the note, which runs from 100 to 1060. Only shapes and waves are cut, so
// both events end up with the whole note.
TEST(EventSplit, OtherKindsAreCopied) {
    CEvent note(CEvent::NOTE, CXTime(nullptr, std::int32_t{100}));
    CEvent front;
    note.SplitAt(front, CXTime(nullptr, std::int32_t{500}));
    EXPECT_EQ(front.GetKind(), CEvent::NOTE);
    EXPECT_EQ(front.GetTick(), 100);
    EXPECT_EQ(W1(front), 960u);
    EXPECT_EQ(note.GetTick(), 100);
    EXPECT_EQ(W1(note), 960u);
}

// Gives each test a linear shape from tick 0 to 960 whose value runs from 0.0 to 1.0. The server
// is declared before the event, so it outlives the shape that refers to it.
struct ShapeSplitFixture : ::testing::Test {
    ShapeSplitFixture() {
        CShapeEvent shape(&server);
        shape.SetCurveKind(MP_CURVE_LINEAR);
        shape.SetDuration(CXTime(&server, std::int32_t{960}));
        event = CEvent(shape);
    }
    FakeTimeServer server;
    CEvent event;
};

// The event keeps the part after the cut and the argument receives the part before it. The cut at
// 480 is halfway through 960, so the value there is 0.5. It ends the first part and starts the
// second, which leaves the curve without a step.
TEST_F(ShapeSplitFixture, InterpolatesTheCutValue) {
    CEvent front;
    event.SplitAt(front, CXTime(&server, std::int32_t{480}));
    const CShapeEvent* back = event.GetShape();
    const CShapeEvent* head = front.GetShape();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetStart().GetTick(), 0);
    EXPECT_EQ(head->GetDuration().GetTick(), 480);
    EXPECT_DOUBLE_EQ(head->GetStartValue(), 0.0);
    EXPECT_DOUBLE_EQ(head->GetEndValue(), 0.5);
    EXPECT_EQ(back->GetStart().GetTick(), 480);
    EXPECT_EQ(event.GetTick(), 480);
    EXPECT_TRUE(event.IsTickTime());
    // The second part starts at 480 and lasts 480, so the end stays where it was.
    EXPECT_EQ(back->GetEndTime().GetTick(), 960);
    EXPECT_DOUBLE_EQ(back->GetStartValue(), 0.5);
    EXPECT_DOUBLE_EQ(back->GetEndValue(), 1.0);
}

// A cut at the start leaves everything in the event and an empty front. A cut at the end moves the
// whole shape to the front and empties the event. Neither makes a piece of zero length.
TEST_F(ShapeSplitFixture, CutsOutsideTheShape) {
    CEvent front;
    event.SplitAt(front, CXTime(&server, std::int32_t{0}));  // at the start
    EXPECT_EQ(front.GetKind(), 0);
    EXPECT_EQ(event.GetShape()->GetDuration().GetTick(), 960);

    event.SplitAt(front, CXTime(&server, std::int32_t{960}));  // at the end
    EXPECT_EQ(event.GetKind(), 0);
    ASSERT_NE(front.GetShape(), nullptr);
    EXPECT_EQ(front.GetShape()->GetDuration().GetTick(), 960);
}

TEST_F(ShapeSplitFixture, ShapeOfNoLengthIsNotCut) {
    // A jump has no length, whatever duration was stored before. So tick 480 is not inside it,
    // although the fixture gave the shape 960 ticks.
    event.GetShape()->SetCurveKind(MP_CURVE_JUMP);
    CEvent front;
    event.SplitAt(front, CXTime(&server, std::int32_t{480}));
    EXPECT_EQ(front.GetKind(), 0);
    EXPECT_EQ(event.GetKind(), CEvent::SHAPE);
}

// At 1000 samples per second the 1000 frames last one second, so cut times turn into round frame
// numbers. The layer and the server come before the event and are destroyed after it.
struct WaveSplitFixture : ::testing::Test {
    WaveSplitFixture() {
        server.sampleRate = 1000;
        event = CEvent(FakeAudioEvent(1000));
        event.SetTime(Sec(2.0, &server));  // frames 2000 to 3000
    }
    // The cast gives access to the fake's own fields. It holds because copies of a fake clip are
    // fakes too, and a null clip stays null for the callers' checks.
    FakeAudioEvent* Clip(CEvent& e) { return static_cast<FakeAudioEvent*>(e.GetAudioEvent()); }
    FakeAudioEventLayer layer;
    FakeTimeServer server;
    CEvent event;
};

TEST_F(WaveSplitFixture, KeepsFrontAndBackFrames) {
    CEvent front;
    event.SplitAt(front, Sec(2.4, &server));
    ASSERT_NE(Clip(front), nullptr);
    // 2.4 s is frame 2400, which is 400 frames into the clip: 400 go to the front and 600 stay.
    EXPECT_EQ(Clip(front)->length, 400);
    EXPECT_EQ(Clip(event)->length, 600);
    EXPECT_DOUBLE_EQ(event.GetTime(nullptr).GetSeconds(), 2.4);
    EXPECT_DOUBLE_EQ(front.GetTime(nullptr).GetSeconds(), 2.0);
}

TEST_F(WaveSplitFixture, CutsOutsideTheClip) {
    CEvent front;
    event.SplitAt(front, Sec(2.0, &server));
    EXPECT_EQ(front.GetKind(), 0);
    EXPECT_EQ(Clip(event)->length, 1000);
    // The clip ends at 3.0 s, so here it moves to the front in one piece, the reverse of the cut
    // at 2.0 s above.
    event.SplitAt(front, Sec(3.0, &server));
    EXPECT_EQ(event.GetKind(), 0);
    EXPECT_EQ(Clip(front)->length, 1000);
}

// When the clip refuses to remove frames, both events keep all 1000 and the event stays at 2.0 s.
// Having the audio twice is accepted, losing part of it is not.
TEST_F(WaveSplitFixture, FailedCutLosesNoAudio) {
    Clip(event)->failDelete = true;  // its copies fail too
    CEvent front;
    event.SplitAt(front, Sec(2.4, &server));
    EXPECT_EQ(Clip(event)->length, 1000);
    EXPECT_DOUBLE_EQ(event.GetTime(nullptr).GetSeconds(), 2.0);
    ASSERT_NE(Clip(front), nullptr);
    EXPECT_EQ(Clip(front)->length, 1000);
}

// Golden images, by hand: 8-byte time, kind byte, then the kind's fields.
struct Golden {
    const char* name;
    // The event is built when a test calls this, not when the table is made. Each use gets a fresh
    // event, and the wave's clip comes to life only while the test has its audio layer.
    std::function<CEvent()> make;
    Image image;
};

std::vector<Golden> Goldens() {
    // 960 x 65536 = 0x03C00000, placed below the 0xFFFF that marks ticks.
    const std::uint64_t t960 = 0xFFFF0000'03C00000ULL;  // tick 960
    // Seconds are stored as the plain bits of the double.
    const std::uint64_t s15 = 0x3FF8000000000000ULL;    // 1.5 seconds
    return {
        {"note",
         [] {
             // The channel in the byte suppresses the defaults, so every field is set here. The
             // last 16 bits of the image pack string and fret: 3 + (5 << 5) = 0xA3.
             CEvent ch2(0x92);
             ch2.SetTick(960);
             ch2.SetKey(60);
             ch2.SetVelocity(64);
             ch2.SetDuration(960);
             ch2.SetNoteString(3);
             ch2.SetNoteFret(5);
             return ch2;
         },
         Bytes().u64(t960).u8(0x92).u8(60).u8(64).u32(960).u16(0x00A3)},
        {"rpn",
         [] {
             CEvent e(CEvent::RPN, 0x1234, 16383);
             // Called only for the flag, which the constructor cannot set. It turns the first
             // value byte in the image from 0x7F into 0xFF.
             e.SetControlValue(16383, 1);
             return e;
         },
         Bytes().u64(kTick0).u8(0x60).u8(0x24).u8(0x34).u8(0xFF).u8(0x7F)},
        {"keyaft", [] { return CEvent(0xA1, 64, 30); }, Bytes().u64(kTick0).u8(0xA1).u8(64).u8(30)},
        {"control", [] { return CEvent(CEvent::CONTROL, 7, 100); },
         Bytes().u64(kTick0).u8(0xB0).u8(7).u8(100)},
        {"wheel", [] { return CEvent(CEvent::WHEEL, 8192); },
         Bytes().u64(kTick0).u8(0xE0).u8(0).u8(0x40)},
        {"patch", [] { return CEvent(CEvent::PATCH, 5, 10); },
         Bytes().u64(kTick0).u8(0xC0).u16(5).u8(10).u8(0)},
        {"chanaft", [] { return CEvent(CEvent::CHANAFT, 99); },
         Bytes().u64(kTick0).u8(0xD0).u8(99)},
        {"sysx", [] { return CEvent(CEvent::SYSX, 0x1234); },
         Bytes().u64(kTick0).u8(0xF0).u16(0x1234)},
        {"value16", [] { return CEvent(CEvent::kValue16, 0xBEEF); },
         Bytes().u64(kTick0).u8(0x09).u16(0xBEEF)},
        {"hairpin",
         [] {
             // The image has one byte for the direction, 0 here, and then the duration as 32 bits.
             CEvent e(CEvent::HAIRPIN);
             e.SetCrescendo(false);
             e.SetDuration(480);
             return e;
         },
         Bytes().u64(kTick0).u8(0x06).u8(0).u32(480)},
        {"text seconds",
         [s15] {
             // The text's count is in bytes, so two UTF-16 characters are written as 4.
             CEvent e(CEvent::TEXT, u"hi");
             e.SetTime(Sec(1.5));
             return e;
         },
         Bytes().u64(s15).u8(0x01).u32(4).u16('h').u16('i')},
        {"empty lyric", [] { return CEvent(CEvent::LYRIC); }, Bytes().u64(kTick0).u8(0x02).u32(0)},
        {"chord",
         [] {
             CEvent e(CEvent::CHORD, u"Cm");
             // The halves left unset keep their -1, so the entries are (3, -1) and (-1, -2),
             // written as 3, 0xFF, 0xFF, 0xFE. Their count is in entries, unlike the text's byte
             // count before it.
             e.SetChordSize(2);
             e.SetChordEntryFirst(0, 3);
             e.SetChordEntrySecond(1, -2);
             return e;
         },
         Bytes().u64(kTick0).u8(0x07).u32(4).u16('C').u16('m').u32(2).u8(3).u8(0xFF).u8(0xFF).u8(
             0xFE)},
        {"sysxdata",
         [] {
             // The stored count includes the length byte: 1 + 3 = 4. Without data it is still 1,
             // but no length byte follows.
             const std::uint8_t d[3] = {0xF0, 0x7E, 0xF7};
             return CEvent(CEvent::SYSXDATA, d, 3);
         },
         Bytes().u64(kTick0).u8(0x08).u32(4).u8(3).u8(0xF0).u8(0x7E).u8(0xF7)},
        {"sysxdata none", [] { return CEvent(CEvent::SYSXDATA); },
         Bytes().u64(kTick0).u8(0x08).u32(1)},
        {"raw",
         [] {
             // Raw data has no length byte inside, so the count is just the 3 data bytes.
             CEvent e(CEvent::kRawMidi);
             const std::uint8_t d[3] = {0xFF, 0x21, 0x01};
             e.SetRawData(d, 3);
             return e;
         },
         Bytes().u64(kTick0).u8(0x5F).u32(3).u8(0xFF).u8(0x21).u8(0x01)},
        {"raw none", [] { return CEvent(CEvent::kRawMidi); }, Bytes().u64(kTick0).u8(0x5F).u32(0)},
        {"shape",
         [] {
             // The start appears twice in the image, once as the event's time and once in the
             // shape. The duration is 960 as well, which makes three equal words in a row apart
             // from the kind byte. The end value is left at its default of 1.0.
             CShapeEvent s(nullptr);
             s.SetStart(CXTime(nullptr, std::int32_t{960}));
             s.SetCurveKind(MP_CURVE_LINEAR);
             s.SetDuration(CXTime(nullptr, std::int32_t{960}));
             s.SetStartValue(0.5);
             return CEvent(s);
         },
         Bytes()
             .u64(t960)
             .u8(0x0A)
             .u64(t960)
             .u64(t960)
             .u64(0x3FE0000000000000ULL)
             .u64(0x3FF0000000000000ULL)
             .u32(0xFFFFFFFF)
             .u8(2)},
        {"wave", [] { return CEvent(FakeAudioEvent(1234)); },
         Bytes().u64(kTick0).u8(0x04).u32(1234)},
        {"empty", [] { return CEvent(); }, Bytes().u64(kTick0).u8(0)},
        {"undefined kind", [] { return CEvent(0x85); }, Bytes().u64(kTick0).u8(0x85)},
    };
}

Image GoldenImage(const std::string& name) {
    for (const Golden& g : Goldens())
        if (name == g.name)
            return g.image;
    // Records the failure and carries on with an empty image, which then makes the caller's load
    // fail as well.
    ADD_FAILURE() << "no golden image " << name;
    return {};
}

TEST(EventPersist, GoldenBytesPerKindAndRoundTrip) {
    FakeAudioEventLayer layer;
    for (const Golden& g : Goldens()) {
        CEvent e = g.make();
        EXPECT_EQ(Save(e), g.image) << g.name;
        // Loading into an event that owns a text checks that the old payload is replaced, whatever
        // kind the image holds.
        CEvent loaded(CEvent::TEXT, u"old payload");
        loaded.SetOwnerWord(7);
        EXPECT_EQ(Load(loaded, g.image), S_OK) << g.name;
        EXPECT_EQ(loaded.GetKindByte(), e.GetKindByte()) << g.name;
        EXPECT_EQ(loaded.GetOwnerWord(), 7) << g.name;  // not persisted
        // Saving the loaded event again compares every persisted field at once, including those
        // without a check of their own.
        EXPECT_EQ(Save(loaded), g.image) << g.name;
    }
}

TEST(EventPersist, LoadedFieldsReadBack) {
    FakeAudioEventLayer layer;
    CEvent note;
    ASSERT_EQ(Load(note, GoldenImage("note")), S_OK);
    EXPECT_EQ(note.GetChannel(), 2);
    EXPECT_EQ(note.GetKey(), 60);
    EXPECT_EQ(note.GetTick(), 960);
    EXPECT_EQ(note.GetNoteFret(), 5);
    CEvent chord;
    ASSERT_EQ(Load(chord, GoldenImage("chord")), S_OK);
    EXPECT_EQ(chord.GetText(), CString(u"Cm"));
    EXPECT_EQ(chord.GetChordSize(), 2);
    EXPECT_EQ(chord.GetChordEntrySecond(1), -2);
    CEvent wave;
    // The image has nothing but the length after the kind byte, so the velocity checked below
    // cannot come from the stream.
    ASSERT_EQ(Load(wave, GoldenImage("wave")), S_OK);
    ASSERT_NE(wave.GetAudioEvent(), nullptr);
    EXPECT_EQ(wave.GetAudioEvent()->GetLength(), 1234);
    EXPECT_EQ(wave.GetVelocity(), 103);  // handed back by the audio layer
    EXPECT_EQ(layer.clears, 1);
}

// The stored data ends in 0x10 and not in 0xF7. The load adds the end byte behind the counted
// bytes, so index 3 can be read although the length is still 3.
TEST(EventPersist, SystemExclusiveWithoutEndGainsOne) {
    CEvent e;
    const Image image = Bytes().u64(kTick0).u8(0x08).u32(4).u8(3).u8(0xF0).u8(0x41).u8(0x10);
    ASSERT_EQ(Load(e, image), S_OK);
    EXPECT_EQ(e.GetSysxLength(), 3u);  // the length byte is unchanged
    ASSERT_NE(e.GetSysxData(), nullptr);
    EXPECT_EQ(e.GetSysxData()[2], 0x10);
    EXPECT_EQ(e.GetSysxData()[3], 0xF7);  // appended after the counted data

    // A length byte that counts more than was stored is limited to it.
    CEvent lying;
    // The count of 3 covers the length byte and two data bytes. The length is therefore cut from
    // 200 to 3 - 1 = 2.
    ASSERT_EQ(Load(lying, Bytes().u64(kTick0).u8(0x08).u32(3).u8(200).u8(0xF0).u8(0xF7)), S_OK);
    EXPECT_EQ(lying.GetSysxLength(), 2u);
    // n of 0 or 1 means no data.
    CEvent none;
    ASSERT_EQ(Load(none, Bytes().u64(kTick0).u8(0x08).u32(0)), S_OK);
    EXPECT_EQ(none.GetSysxData(), nullptr);
}

TEST(EventPersist, VersionAndWaveOutcomes) {
    CEvent e(CEvent::NOTE);
    auto stream = persist_test::MemoryStream();
    {
        CPersistDDX ddx(stream.Get(), TRUE, FALSE);
        // The version is checked before anything is written, so the stream position must still be
        // 0.
        EXPECT_EQ(e.Persist(1, ddx), E_PERSIST_UNKNOWNVERSION);
    }
    EXPECT_EQ(persist_test::Position(stream.Get()), 0u);

    const Image wave0 = Bytes().u64(kTick0).u8(0x04).u32(0);  // names no clip
    const Image waveCut = Bytes().u64(kTick0).u8(0x04).u16(1);
    {
        CEvent w;
        // This load has to run before the layer below is created, since that is what makes it
        // fail.
        EXPECT_EQ(Load(w, wave0), E_FAIL);  // no audio layer
    }
    FakeAudioEventLayer layer;
    CEvent w;
    // S_FALSE is a success code: the event becomes a WAVE without a clip. Code that tests only for
    // FAILED will not notice, so the clip pointer has to be checked.
    EXPECT_EQ(Load(w, wave0), S_FALSE);
    EXPECT_EQ(w.GetAudioEvent(), nullptr);
    EXPECT_EQ(Load(w, waveCut), static_cast<HRESULT>(0x80030109));  // the layer's error
    // A WAVE event without a clip cannot be written.
    CEvent noClip;
    ASSERT_EQ(Load(noClip, wave0), S_FALSE);
    auto out = persist_test::MemoryStream();
    CPersistDDX ddx(out.Get(), TRUE, FALSE);
    EXPECT_EQ(noClip.Persist(0, ddx), E_FAIL);
}

// Tries every proper prefix of each image, from no bytes to one short. The full size is left out
// because it loads. S_FALSE would not pass here, so a shortened image cannot be taken for an event
// without data.
TEST(EventPersist, EveryCutFails) {
    FakeAudioEventLayer layer;
    for (const Golden& g : Goldens()) {
        for (std::size_t cut = 0; cut < g.image.size(); ++cut) {
            CEvent e;
            const Image part(g.image.begin(), g.image.begin() + cut);
            const HRESULT hr = Load(e, part);
            EXPECT_TRUE(FAILED(hr)) << g.name << " cut at " << cut;
        }
    }
}

// The tick form is itself a NaN pattern, so a load cannot simply refuse every NaN. This one has
// 0x7FF8 in its top bits, not 0xFFFF, and must be refused as a number of seconds.
TEST(EventPersist, TimesThatAreNotFiniteNumbersInRangeAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double t : {nan, std::numeric_limits<double>::infinity(), -2e12}) {
        CEvent e;
        EXPECT_EQ(Load(e, Bytes().u64(std::bit_cast<std::uint64_t>(t)).u8(0xA1).u8(64).u8(30)),
                  STG_E_DOCFILECORRUPT)
            << t;
        // A refused time is not taken over: the event still has the tick 0 it was created with.
        EXPECT_EQ(e.GetTimeValue(), kTick0);
    }
    // -2e11 is accepted and -2e12 is not, so the limit lies between them. A negative time alone is
    // no reason to refuse.
    CEvent inRange;
    ASSERT_EQ(Load(inRange, Bytes().u64(std::bit_cast<std::uint64_t>(-2e11)).u8(0xA1).u8(64).u8(30)),
              S_OK);
    EXPECT_EQ(inRange.GetTimeValue(), std::bit_cast<std::uint64_t>(-2e11));
}

// Each count promises far more than the few bytes that follow, and must end in a read fault. The
// chord's 0x40000000 entries of two bytes come to 0x80000000 bytes, which no longer fits a signed
// 32-bit size.
TEST(EventPersist, OversizedCountsAreRefused) {
    const Image cases[] = {
        Bytes().u64(kTick0).u8(0x01).u32(0x7FFFFFF0).u16('a'),            // text
        Bytes().u64(kTick0).u8(0x08).u32(0xFFFFFFFF).u8(3),               // sysx
        Bytes().u64(kTick0).u8(0x5F).u32(0x80000000).u8(1),               // raw data
        Bytes().u64(kTick0).u8(0x07).u32(0).u32(0x40000000).u8(1).u8(1),  // chord entries
    };
    for (const Image& image : cases) {
        CEvent e;
        EXPECT_EQ(Load(e, image), STG_E_READFAULT);
    }
    // A chord count below zero stands for no entries, as a writer leaves it.
    CEvent chord;
    ASSERT_EQ(Load(chord, Bytes().u64(kTick0).u8(0x07).u32(0).u32(0xFFFFFFFF)), S_OK);
    // The negative count is kept as it was read, so loops over the entries must compare with less
    // than, and code must not use it as an unsigned size.
    EXPECT_EQ(chord.GetChordSize(), -1);
    EXPECT_EQ(chord.GetChordEntryFirst(0), 0);
}

}  // namespace
