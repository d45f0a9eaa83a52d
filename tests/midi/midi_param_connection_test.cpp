// The shared side of the MIDI parameter connections against a fake automation
// document: values turned into events through the response curves, the
// parameter information, the binding record (hand-written bytes, repairs,
// truncation, oversized lengths) and the binding taken from the parameter's
// attributes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "midi/connections/base_midi_connection.h"
#include "model/events/event.h"
#include "platform/com/stream.h"
#include "platform/com/task_mem.h"
#include "tests/midi/test_midi_connection.h"
#include "tests/support/fake_automation_document.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;
using Msg = CBaseMidiConnection::eMsgType;
using vexil_test::McBytesOf;
using vexil_test::McConnection;
using vexil_test::McStreamOf;

// The first five types select a MIDI message kind when a connection binds from its attributes. The
// three audio types do not, and loading replaces their parameter numbers.
constexpr GUID kMcController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kMcWheel = guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54");
constexpr GUID kMcRpn = guidOf("B7BDD95C-001C-11D4-8544-009027DC745A");
constexpr GUID kMcNrpn = guidOf("B7BDD95D-001C-11D4-8544-009027DC745A");
constexpr GUID kMcPressure = guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F");
constexpr GUID kMcAudioVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kMcAudioPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kMcAudioOther = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kMcContainerGuid = guidOf("01234567-89AB-CDEF-0123-456789ABCDEF");

// A message as bytes: kind byte then the event's values, or the sysex data.
std::vector<int> McMessageOf(const CEvent& e) {
    // For channel messages this byte also carries the channel: a note on channel 9 gives 0x99.
    const int kind = e.GetKindByte();
    switch (e.GetKind()) {
        case CEvent::CONTROL:
            return {kind, e.GetControlNumber(), e.GetControlValue()};
        case CEvent::RPN:
        case CEvent::NRPN:
            return {kind, e.GetControlNumber(), e.GetControlValue()};
        case CEvent::WHEEL:
            // The two data bytes are 7 bits each, low one first, so the centre value 8192 reads as
            // 0x00, 0x40.
            return {kind, e.GetData()[0], e.GetData()[1]};
        case CEvent::NOTE:
            return {kind, e.GetKey(), e.GetVelocity()};
        case CEvent::CHANAFT:
            return {kind, e.GetPressure()};
        case CEvent::SYSXDATA:
            // No kind byte is put in front, because the data already starts with its own 0xF0.
            return std::vector<int>(e.GetSysxData(), e.GetSysxData() + e.GetSysxLength());
        default:
            return {kind};
    }
}

// Field-by-field little-endian bytes, as the record table lays them out.
struct McRecordBytes {
    std::vector<std::uint8_t> b;
    McRecordBytes& u16(std::uint16_t v) { return put(v, 2); }
    McRecordBytes& u32(std::uint32_t v) { return put(v, 4); }
    // Copies the bit pattern through memcpy, so the double is stored exactly and without an
    // aliasing cast.
    McRecordBytes& f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return put(bits, 8);
    }
    // The three integer parts go low byte first, while the eight bytes of Data4 keep their order.
    McRecordBytes& guid(const GUID& g) {
        u32(g.Data1).u16(g.Data2).u16(g.Data3);
        b.insert(b.end(), g.Data4, g.Data4 + 8);
        return *this;
    }
    McRecordBytes& raw(std::initializer_list<std::uint8_t> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }
    // Shifting makes the layout independent of the host's byte order: 0x0102 with n = 2 becomes 02
    // 01. n may be at most 8, the width of v.
    McRecordBytes& put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// The fields that tests vary. The lengths are only what the record claims: McRecord writes three
// prefix bytes and three name characters whatever they say. The oversized-length test fills this
// by position, so the member order matters.
struct McRecordFields {
    GUID category = CATEGORY_MIXER;
    GUID parameterType = kMcController;
    std::uint32_t parameterNumber = 7;
    std::uint32_t prefixLength = 3;
    std::uint32_t nameLength = 3;
    std::uint32_t parameterNameLength = 0;
};

// The 27 fields of one binding record.
std::vector<std::uint8_t> McRecord(const McRecordFields& f = {}) {
    McRecordBytes r;
    r.u32(4);                        // 1 kind: system exclusive, high bits first
    r.u16(7);                        // 2 controller
    r.u16(0x0102);                   // 3 NRPN
    r.u16(0x0203);                   // 4 RPN
    r.u32(f.prefixLength);           // 5 prefix
    r.raw({0xF0, 0x43, 0x10});
    r.u32(1).raw({0xF7});            // 6 suffix
    r.u16(2);                        // 7 channel
    r.u16(1);                        // 8 port
    r.u16(60);                       // 9 note
    r.u32(0);                        // 10 suspended
    r.f64(0.25);                     // 11 last value
    r.u32(2);                        // 12 response curve: fader taper
    // The cast keeps the two's complement bits, so -48 is written as D0 FF FF FF.
    r.u32(static_cast<std::uint32_t>(-48));  // 13 minimum level
    r.u32(static_cast<std::uint32_t>(-6));   // 14 maximum level
    r.u32(64);                       // 15 toggle value
    r.f64(0.125);                    // 16 dead zone
    // The count is in 16-bit characters, not bytes, and no terminator follows: 3 stands before six
    // bytes.
    r.u32(f.nameLength).u16('V').u16('o').u16('l');  // 17 name
    r.guid(CONNTYPE_MIDI);           // 18 connection type
    r.guid(CONTAINER_TRACK);         // 19 container
    r.u32(40);                       // 20 container number
    r.guid(kMcContainerGuid);        // 21 container GUID
    r.guid(f.category);              // 22 category
    r.guid(GUID_NULL);               // 23 category class
    r.guid(f.parameterType);         // 24 parameter type
    r.u32(f.parameterNumber);        // 25 parameter number
    // A count of 2 is followed by two characters. The loop stops at 16, so a claimed 0x80000000
    // adds 32 bytes rather than gigabytes.
    r.u32(f.parameterNameLength);    // 26 parameter name
    // An oversized count comes without its text.
    for (std::uint32_t i = 0; i < f.parameterNameLength && i < 16; ++i)
        r.u16('p');
    r.f64(0.75);                     // 27 neutral value
    return r.b;
}

// Gives every test a fresh connection attached to a fake document. The document is a member and so
// outlives TearDown, where the connection is released; connections that a test makes itself must
// be released by that test.
class MidiParamConnectionTest : public testing::Test {
protected:
    void SetUp() override { conn = Make(); }
    // conn is null if Make failed, and TearDown runs even then.
    void TearDown() override {
        if (conn)
            conn->Release();
    }
    // The caller owns the returned reference. A function with a return value cannot use ASSERT, so
    // a refusal is only recorded and null comes back; that is why callers check the pointer.
    McConnection* Make() {
        McConnection* made = nullptr;
        EXPECT_EQ(NewParamConnection(&made, static_cast<IParamConnections*>(&doc), nullptr), S_OK);
        return made;
    }
    // Wraps the bytes in a stream and file that live for this call only. result goes in and out:
    // callers start it at 21, so a changed value shows that Load reported a read error.
    HRESULT LoadBytes(McConnection* into, const std::vector<std::uint8_t>& bytes,
                      std::int32_t* result) {
        ComPtr<IStream> stream = McStreamOf(bytes);
        CFile file(stream.Get());
        return into->Load(&file, 0, result);
    }
    void SetAttributes(const GUID& type, std::uint32_t number) {
        GUID t = type;
        ASSERT_EQ(conn->Lock(TRUE), S_OK);
        ASSERT_EQ(conn->SetParameterAttributes(&t, number), S_OK);
        ASSERT_EQ(conn->Lock(FALSE), S_OK);
    }

    vexil_test::FakeAutomationDocument doc;
    McConnection* conn = nullptr;
};

TEST_F(MidiParamConnectionTest, ValuesBecomeEventsThroughTheResponseCurve) {
    const std::vector<std::uint8_t> yamaha = {0xF0, 0x43, 0x10};
    // With one value byte and the suffix this makes 256 bytes, which the last row expects to be
    // refused.
    const std::vector<std::uint8_t> huge(254, 0x11);
    const double nan = std::nan("");
    const struct {
        const char* what;
        Msg kind;
        // The rows use 0 for decibels, 1 for linear and 2 for the fader taper. An unknown curve
        // such as 9 is no error: it maps every value to 0.
        std::uint32_t curve;
        // Numbers too wide for their message are masked: 0xC005 keeps its low 14 bits and becomes
        // 5, and controller 200 keeps 7 bits and becomes 72.
        std::uint16_t number;  // controller, NRPN, RPN or note by kind
        // Ends up in the low four bits of the kind byte, so a wheel on channel 1 gives 0xE1.
        // Channel 20 is out of range and is sent as 0, not wrapped to 4.
        std::uint16_t channel;
        std::vector<std::uint8_t> prefix;
        // After the curve the value is scaled to 127 or 16383 and rounded. Linear 0.5 gives 63.5,
        // sent as 64, or 8191.5, sent as 8192. The value 128/16383 gives 128, which splits into
        // low 0x00 and high 0x01.
        double value;
        HRESULT hr;
        std::vector<int> message;
        // The value after the curve and before scaling: 0.8004 times 127 is 101.65, hence 102 in
        // the message.
        double mapped;  // NaN: not checked
    } rows[] = {
        {"linear 0.0", Msg::MSG_CONTROLLER, 1, 7, 0, {}, 0.0, S_OK, {0xB0, 7, 0}, 0.0},
        {"linear 0.5", Msg::MSG_CONTROLLER, 1, 7, 0, {}, 0.5, S_OK, {0xB0, 7, 64}, 0.5},
        {"linear 1.0", Msg::MSG_CONTROLLER, 1, 7, 0, {}, 1.0, S_OK, {0xB0, 7, 127}, 1.0},
        {"sysex 14 bits high first", Msg::MSG_SYSX14_MSB, 1, 0, 0, yamaha, 1.0, S_OK,
         {0xF0, 0x43, 0x10, 0x7F, 0x7F, 0xF7}, 1.0},
        {"sysex 14 bits low first", Msg::MSG_SYSX14_LSB, 1, 0, 0, yamaha, 128.0 / 16383, S_OK,
         {0xF0, 0x43, 0x10, 0x00, 0x01, 0xF7}, nan},
        {"sysex 7 bits", Msg::MSG_SYSX7, 1, 0, 0, yamaha, 1.0, S_OK,
         {0xF0, 0x43, 0x10, 0x7F, 0xF7}, nan},
        {"taper at unity", Msg::MSG_CONTROLLER, 2, 7, 0, {}, 101.0 / 127, S_OK, {0xB0, 7, 102},
         0.8004},
        {"taper at the top", Msg::MSG_CONTROLLER, 2, 7, 0, {}, 1.0, S_OK, {0xB0, 7, 127}, 1.0},
        {"taper below the band", Msg::MSG_CONTROLLER, 2, 7, 0, {}, 0.5, S_OK, {0xB0, 7, 62},
         0.4844},
        {"decibel at -6 dB", Msg::MSG_CONTROLLER, 0, 7, 0, {}, 0.5, S_OK, {0xB0, 7, 119}, 0.9373},
        {"decibel at silence", Msg::MSG_CONTROLLER, 0, 7, 0, {}, 0.0, S_OK, {0xB0, 7, 0}, 0.0},
        {"decibel below silence", Msg::MSG_CONTROLLER, 0, 7, 0, {}, -1.0, S_OK, {0xB0, 7, 0},
         0.0},
        {"unknown curve", Msg::MSG_CONTROLLER, 9, 7, 0, {}, 1.0, S_OK, {0xB0, 7, 0}, 0.0},
        {"NRPN on channel 4", Msg::MSG_NRPN, 1, 0x1234, 3, {}, 1.0, S_OK, {0x73, 0x1234, 16383},
         nan},
        {"RPN number held to 14 bits", Msg::MSG_RPN, 1, 0xC005, 0, {}, 0.5, S_OK,
         {0x60, 0x0005, 8192}, nan},
        {"controller number held to 7 bits, channel 20 as 0", Msg::MSG_CONTROLLER, 1, 200, 20,
         {}, 1.0, S_OK, {0xB0, 72, 127}, nan},
        {"wheel in the middle", Msg::MSG_WHEEL, 1, 0, 1, {}, 0.5, S_OK, {0xE1, 0x00, 0x40}, nan},
        {"note velocity", Msg::MSG_NOTE, 1, 60, 9, {}, 0.5, S_OK, {0x99, 60, 64}, nan},
        {"channel pressure", Msg::MSG_CHANPRESSURE, 1, 0, 2, {}, 1.0, S_OK, {0xD2, 127}, nan},
        {"note toggle is input only", Msg::MSG_NOTE_TOGGLE, 1, 60, 0, {}, 1.0, E_NOTIMPL,
         {CEvent::TEXT}, nan},
        {"unknown kind", static_cast<Msg>(12), 1, 0, 0, {}, 1.0, E_NOTIMPL, {CEvent::TEXT}, nan},
        {"sysex longer than an event", Msg::MSG_SYSX7, 1, 0, 0, huge, 1.0, E_FAIL,
         {CEvent::TEXT}, nan},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // One connection serves all rows, so each row sets everything again. The number goes to
        // all four setters, which leaves the message kind alone to decide which one is used.
        conn->SetMessageType(row.kind);
        conn->SetResponseCurve(row.curve);
        conn->SetControllerNumber(row.number);
        conn->SetNrpnNumber(row.number);
        conn->SetRpnNumber(row.number);
        conn->SetNoteNumber(row.number);
        conn->SetChannel(row.channel);
        // Most rows have no prefix. data() may then be null, and a zero length must still succeed.
        ASSERT_EQ(conn->SetMessagePrefix(row.prefix.data(),
                                         static_cast<std::uint32_t>(row.prefix.size())),
                  S_OK);
        const std::uint8_t f7 = 0xF7;
        // Set for every row, but it appears only in the system exclusive messages.
        ASSERT_EQ(conn->SetMessageSuffix(&f7, 1), S_OK);

        // A text event at tick 480: what a failure must leave alone, and
        // the time a success must keep.
        CEvent event(CEvent::TEXT, u"before");
        event.SetTick(480);
        // No row expects -1, so a mapped value that was never written fails the comparison.
        double mapped = -1.0;
        EXPECT_EQ(conn->BuildEvent(row.value, &event, &mapped), row.hr);
        // For a refused value the expected message is just the text kind: the event must not be
        // half converted.
        EXPECT_EQ(McMessageOf(event), row.message);
        EXPECT_EQ(event.GetTick(), 480);
        if (!std::isnan(row.mapped)) {
            // The expected values are rounded to four decimals, so the comparison allows for that.
            EXPECT_NEAR(mapped, row.mapped, 5e-4);
        }
        if (FAILED(row.hr)) {
            EXPECT_EQ(event.GetText(), CString(u"before"));
        }
    }
}

TEST_F(MidiParamConnectionTest, ParameterInfoFollowsTheMessageKind) {
    // The track connection answers the same null pointer with E_POINTER, so callers cannot rely on
    // one code.
    EXPECT_EQ(conn->GetParamInfo(nullptr), E_INVALIDARG);
    // 40 characters: the label keeps the first 31 and its terminator.
    std::u16string name(40, u'n');
    // Index 30 is the last character that fits, so the E shows a label cut one character short.
    name[30] = u'E';
    ASSERT_EQ(conn->SetName(name.data()), S_OK);
    // 0.25 is exact in both double and float, so the narrowed value can be compared for equality.
    ASSERT_EQ(conn->SetNeutralValue(0.25), S_OK);
    for (int kind = 0; kind <= 9; ++kind) {
        SCOPED_TRACE(kind);
        conn->SetMessageType(static_cast<Msg>(kind));
        _MP_PARAMINFO info;
        // Fills the structure with junk, so each field checked must really be written. The label
        // too must bring its own terminator, as there is no zero to stop at.
        std::memset(&info, 0xCC, sizeof info);
        ASSERT_EQ(conn->GetParamInfo(&info), S_OK);
        // Kinds 7 and 8 are reported as on/off parameters with their own unit text; the other
        // eight are continuous.
        const bool onOff = kind == 7 || kind == 8;
        EXPECT_EQ(info.mpType, onOff ? MPT_BOOL : MPT_FLOAT);
        EXPECT_EQ(std::u16string(info.szUnitText), onOff ? u"%" : u"#");
        EXPECT_EQ(info.mopCaps, 0u);
        EXPECT_EQ(info.mpdMinValue, 0.0f);
        EXPECT_EQ(info.mpdMaxValue, 1.0f);
        EXPECT_EQ(info.mpdNeutralValue, 0.25f);
        EXPECT_EQ(std::u16string(info.szLabel), name.substr(0, 31));
    }
}

TEST_F(MidiParamConnectionTest, MessageBlocksAreCopiesAndEmptyWhenMemoryRunsOut) {
    const std::uint8_t* bytes = nullptr;
    // Starts at a wrong value, so a length of 1 must come from the call.
    std::uint32_t length = 9;
    // Initialised with a zero byte each.
    conn->GetMessagePrefix(&bytes, &length);
    ASSERT_EQ(length, 1u);
    EXPECT_EQ(bytes[0], 0);
    conn->GetMessageSuffix(&bytes, &length);
    ASSERT_EQ(length, 1u);

    std::uint8_t source[] = {0xF0, 0x41};
    ASSERT_EQ(conn->SetMessagePrefix(source, 2), S_OK);
    // Changes the caller's buffer after the call. The stored byte must stay 0x41, which it would
    // not if only the pointer were kept.
    source[1] = 0x00;
    conn->GetMessagePrefix(&bytes, &length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(bytes[1], 0x41);
    {
        // Makes the very next allocation fail. The braces end the guard before the getter runs.
        platform::com::TaskMemFailureGuard fail(0);
        EXPECT_EQ(conn->SetMessagePrefix(source, 2), E_OUTOFMEMORY);
    }
    conn->GetMessagePrefix(&bytes, &length);
    // A failed set does not fall back to the old bytes: F0 41 is gone, and the block reads as
    // empty with a null pointer.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(bytes, nullptr);
}

TEST_F(MidiParamConnectionTest, FactoryRefusalsLeaveNothingBehind) {
    McConnection* made = reinterpret_cast<McConnection*>(1);
    // The template argument is spelled out because a null pointer gives the compiler nothing to
    // deduce it from.
    EXPECT_EQ(NewParamConnection<McConnection>(nullptr, static_cast<IParamConnections*>(&doc),
                                               nullptr),
              E_POINTER);
    EXPECT_EQ(NewParamConnection(&made, nullptr, nullptr), E_POINTER);

    const int removesBefore = doc.removes;
    // The document refuses the new connection, and its error must reach the caller unchanged.
    doc.addResult = E_INVALIDARG;
    EXPECT_EQ(NewParamConnection(&made, static_cast<IParamConnections*>(&doc), nullptr),
              E_INVALIDARG);
    EXPECT_EQ(made, nullptr);
    doc.addResult = S_OK;
    {
        // Attached, then Initialize fails: the connection leaves the table.
        platform::com::TaskMemFailureGuard fail(0);
        EXPECT_EQ(NewParamConnection(&made, static_cast<IParamConnections*>(&doc), nullptr),
                  E_OUTOFMEMORY);
    }
    EXPECT_EQ(made, nullptr);
    // One removal for each of the two failures, so even a connection that the table refused is
    // taken out again.
    EXPECT_EQ(doc.removes, removesBefore + 2);
}

TEST_F(MidiParamConnectionTest, BindingRecordReadsFromHandWrittenBytesAndWritesThemBack) {
    doc.handle = 40;  // the document keeps the container number as its handle
    doc.containerNumber = 40;
    // An arbitrary start value; a successful load must leave it alone.
    std::int32_t result = 21;
    McRecordFields fields;
    fields.parameterNameLength = 2;  // read and passed over
    ASSERT_EQ(LoadBytes(conn, McRecord(fields), &result), S_OK);
    EXPECT_EQ(result, 21);

    EXPECT_EQ(conn->GetMessageType(), Msg::MSG_SYSX14_MSB);
    EXPECT_EQ(conn->GetControllerNumber(), 7);
    EXPECT_EQ(conn->GetNrpnNumber(), 0x0102);
    EXPECT_EQ(conn->GetRpnNumber(), 0x0203);
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    conn->GetMessagePrefix(&bytes, &length);
    // The getter returns a pointer and a length, not a terminated string, so both are needed to
    // copy the block.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + length),
              (std::vector<std::uint8_t>{0xF0, 0x43, 0x10}));
    conn->GetMessageSuffix(&bytes, &length);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + length), std::vector<std::uint8_t>{0xF7});
    EXPECT_EQ(conn->GetChannel(), 2);
    EXPECT_EQ(conn->GetPort(), 1);
    EXPECT_EQ(conn->GetNoteNumber(), 60);
    EXPECT_EQ(conn->IsSuspended(), 0);
    EXPECT_EQ(conn->GetLastValue(), 0.25);
    EXPECT_EQ(conn->GetResponseCurve(), 2u);
    EXPECT_EQ(conn->MinLevel(), -48);
    EXPECT_EQ(conn->MaxLevel(), -6);
    EXPECT_EQ(conn->Toggle(), 64);
    EXPECT_EQ(conn->DeadZone(), 0.125);
    LPWSTR name = nullptr;
    ASSERT_EQ(conn->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Vol");
    // GetName returns a copy that the caller must free, unlike the message blocks, which are only
    // looked at.
    CoTaskMemFree(name);
    GUID type{}, container{}, containerGuid{}, category{}, clsid{}, parameter{};
    INT number = 0;
    std::uint32_t parameterNumber = 0;
    conn->GetConnectionType(&type);
    conn->GetContainerAttributes(&container, &number, &containerGuid);
    conn->GetCategoryAttributes(&category, &clsid);
    conn->GetParameterAttributes(&parameter, &parameterNumber);
    EXPECT_EQ(type, CONNTYPE_MIDI);
    EXPECT_EQ(container, CONTAINER_TRACK);
    EXPECT_EQ(number, 40);
    EXPECT_EQ(containerGuid, kMcContainerGuid);
    EXPECT_EQ(category, CATEGORY_MIXER);
    EXPECT_EQ(parameter, kMcController);
    EXPECT_EQ(parameterNumber, 7u);
    double neutral = 0;
    conn->GetNeutralValue(&neutral);
    EXPECT_EQ(neutral, 0.75);
    // The attributes were set inside one lock bracket.
    EXPECT_EQ(doc.updateLocks, 1);
    // One lock and one update for all the attributes together, not a pair for each setter.
    EXPECT_EQ(doc.updates, 1);

    // Written back: the same bytes, except that no parameter name is stored.
    ComPtr<IStream> out = McStreamOf({});
    CFile file(out.Get());
    ASSERT_EQ(conn->Save(&file), S_OK);
    // The loaded record had a two-character parameter name, so the saved one is four bytes
    // shorter, with a count of 0. This compares against the default record for that reason.
    EXPECT_EQ(McBytesOf(out.Get()), McRecord());
}

TEST_F(MidiParamConnectionTest, LoadingRepairsOldCategoriesAndAnyParameterNumbers) {
    const struct {
        // A null category becomes CATEGORY_MIXER, while CATEGORY_PLUGIN is kept as stored.
        GUID category, type;
        // For the audio types the stored number is dropped whatever it was: 3, 0 and 12 all load
        // as 0xFFFFFFFF. The controller's 7 has a meaning of its own and stays.
        std::uint32_t number;
        GUID wantCategory;
        std::uint32_t wantNumber;
    } rows[] = {
        {GUID_NULL, kMcController, 7, CATEGORY_MIXER, 7},
        {CATEGORY_PLUGIN, kMcAudioVolume, 3, CATEGORY_PLUGIN, 0xFFFFFFFF},
        {CATEGORY_MIXER, kMcAudioPan, 0, CATEGORY_MIXER, 0xFFFFFFFF},
        {CATEGORY_MIXER, kMcAudioOther, 12, CATEGORY_MIXER, 0xFFFFFFFF},
    };
    for (const auto& row : rows) {
        // A new connection for each row, so nothing from an earlier load can make a repair look
        // right.
        McConnection* c = Make();
        ASSERT_NE(c, nullptr);
        McRecordFields fields;
        fields.category = row.category;
        fields.parameterType = row.type;
        fields.parameterNumber = row.number;
        std::int32_t result = 21;
        EXPECT_EQ(LoadBytes(c, McRecord(fields), &result), S_OK);
        GUID category{}, clsid{}, type{};
        std::uint32_t number = 0;
        c->GetCategoryAttributes(&category, &clsid);
        c->GetParameterAttributes(&type, &number);
        EXPECT_EQ(category, row.wantCategory);
        EXPECT_EQ(number, row.wantNumber);
        c->Release();
    }
}

TEST_F(MidiParamConnectionTest, ARecordCutAnywhereMarksTheFileResult) {
    const std::vector<std::uint8_t> record = McRecord();
    // The default record is 190 bytes long, so the cuts run from 0, an empty stream, to 189, which
    // lacks only the last byte of the neutral value. The whole record is left out because it loads
    // without error.
    for (std::size_t cut = 0; cut < record.size(); ++cut) {
        SCOPED_TRACE(cut);
        McConnection* c = Make();
        ASSERT_NE(c, nullptr);
        std::int32_t result = 21;
        // The returned code is not checked; the mark in result is what has to appear at every cut.
        LoadBytes(c, std::vector<std::uint8_t>(record.begin(), record.begin() + cut), &result);
        EXPECT_EQ(result, CBaseMidiConnection::kReadError);
        c->Release();
    }
}

TEST_F(MidiParamConnectionTest, OversizedLengthsFailBeforeAnythingIsAllocated) {
    const struct {
        const char* what;
        // In member order: category, parameter type, parameter number, then the claimed prefix,
        // name and parameter name lengths.
        McRecordFields fields;
        // The prefix length is read before any block exists. Both name lengths come after the
        // prefix and suffix have been stored, hence 2.
        unsigned blocksBefore;  // message blocks allocated before the length
    } rows[] = {
        {"prefix", {CATEGORY_MIXER, kMcController, 7, 0xFFFFFFF0u, 3, 0}, 0},
        {"name", {CATEGORY_MIXER, kMcController, 7, 3, 0x7FFFFFFFu, 0}, 2},
        {"parameter name", {CATEGORY_MIXER, kMcController, 7, 3, 3, 0x80000000u}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Made before the guard starts, since creating a connection allocates blocks too and would
        // use up the count.
        McConnection* c = Make();
        ASSERT_NE(c, nullptr);
        std::int32_t result = 21;
        {
            // Any further allocation would fail: E_FAIL shows none was
            // tried (and a text of gigabytes is never asked of the heap).
            platform::com::TaskMemFailureGuard fail(row.blocksBefore, 1000);
            // An attempted allocation would give E_OUTOFMEMORY instead, so the exact code matters
            // here.
            EXPECT_EQ(LoadBytes(c, McRecord(row.fields), &result), E_FAIL);
        }
        EXPECT_EQ(result, CBaseMidiConnection::kReadError);
        c->Release();
    }
}

TEST_F(MidiParamConnectionTest, LoadingSetsTheAttributesInsideOneLockBracket) {
    std::int32_t result = 21;
    // The document refuses the lock: nothing is set.
    doc.updateLockResult = E_ACCESSDENIED;
    // The document's E_ACCESSDENIED is not passed on; a refused lock is reported as E_FAIL.
    EXPECT_EQ(LoadBytes(conn, McRecord(), &result), E_FAIL);
    GUID type{};
    conn->GetConnectionType(&type);
    // The type a new connection starts with, so the CONNTYPE_MIDI in the record was not applied.
    EXPECT_EQ(type, CONNTYPE_HIDDEN);

    // A failing setter ends the load; the bracket is still closed.
    doc.updateLockResult = S_OK;
    // Makes setting the container fail, after the connection type has already been set. Unlike the
    // refused lock, this error comes back unchanged.
    doc.getHandleResult = E_UNEXPECTED;
    const int updates = doc.updates;
    EXPECT_EQ(LoadBytes(conn, McRecord(), &result), E_UNEXPECTED);
    // The update is counted although the load failed, which shows that the closing Lock(FALSE) was
    // reached.
    EXPECT_EQ(doc.updates, updates + 1);
    EXPECT_EQ(conn->Lock(TRUE), S_OK);  // not left locked
    conn->Lock(FALSE);
    GUID category{}, clsid{};
    conn->GetCategoryAttributes(&category, &clsid);
    EXPECT_EQ(category, GUID_NULL);  // set after the container, so never reached
    // Both failures came from the document, not from the bytes, so the file result keeps its 21.
    EXPECT_EQ(result, 21);
}

TEST_F(MidiParamConnectionTest, BindingFollowsTheParameterAttributes) {
    const struct {
        GUID type;
        // The top byte holds the channel and the low bits the number: 0x0300000A is controller 10
        // on channel 3, and 0x0F003FFF is NRPN 0x3FFF on channel 15.
        std::uint32_t number;
        Msg kind;
        std::uint16_t controller, rpn, nrpn, channel;
    } rows[] = {
        {kMcController, 0x0300000A, Msg::MSG_CONTROLLER, 10, 0, 0, 3},
        {kMcWheel, 0x05000000, Msg::MSG_WHEEL, 0, 0, 0, 5},
        {kMcRpn, 0x00001001, Msg::MSG_RPN, 0, 0x1001, 0, 0},
        {kMcNrpn, 0x0F003FFF, Msg::MSG_NRPN, 0, 0, 0x3FFF, 15},
        {kMcPressure, 0x01000000, Msg::MSG_CHANPRESSURE, 0, 0, 0, 1},
        // Not a MIDI parameter: the binding stays, the channel is still taken.
        {kMcAudioVolume, 0x0900002A, Msg::MSG_NOTE, 0, 0, 0, 9},
    };
    for (const auto& row : rows) {
        McConnection* c = Make();
        ASSERT_NE(c, nullptr);
        // None of the MIDI types in the table binds to a note, so a changed kind must come from
        // the binding, and in the last row an unchanged one shows that it was left alone.
        c->SetMessageType(Msg::MSG_NOTE);
        // The setter takes a non-const pointer, so it gets a copy of the row's type.
        GUID type = row.type;
        ASSERT_EQ(c->Lock(TRUE), S_OK);
        ASSERT_EQ(c->SetParameterAttributes(&type, row.number), S_OK);
        ASSERT_EQ(c->Lock(FALSE), S_OK);
        EXPECT_EQ(c->BindFromParameterAttributes(), S_OK);
        EXPECT_EQ(c->GetMessageType(), row.kind);
        // Only the number that belongs to the kind is filled in. In the last row the low part,
        // 0x2A, goes nowhere and all three stay 0.
        EXPECT_EQ(c->GetControllerNumber(), row.controller);
        EXPECT_EQ(c->GetRpnNumber(), row.rpn);
        EXPECT_EQ(c->GetNrpnNumber(), row.nrpn);
        EXPECT_EQ(c->GetChannel(), row.channel);
        c->Release();
    }
    // With the attributes unreadable there is nothing to bind from, and the error is handed back
    // as it is.
    conn->failAttributes = true;
    EXPECT_EQ(conn->BindFromParameterAttributes(), E_UNEXPECTED);
}

}  // namespace
