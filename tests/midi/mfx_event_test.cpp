// Saved effect events (chunk 0x6004): golden chunks written from the body
// table, types without a saved form, damaged chunks, buffer ownership of
// copies, and the conversion to project events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "midi/mfx/mfx_buffer_factory.h"
#include "midi/mfx/mfx_event.h"
#include "model/events/event.h"
#include "tests/support/persist_fixtures.h"

// Fields of the packed records are read through unary plus, which copies
// them: the test macros take references, and none may bind to a misaligned
// field.

namespace {

using persist_test::Bytes;
using persist_test::Image;

// u64 length counting itself, u32 tag (class 0x6004, version), body.
Image Chunk(const Image& body, std::uint16_t version = 0) {
    // The 12 covers the 8-byte length and the 4-byte tag, so the 21-byte body of a default note
    // gives a length of 33. The version takes the low half of the tag: version 1 makes it
    // 0x60040001.
    return Bytes().u64(12 + body.size()).u32(0x60040000u | version).append(body).data();
}

// Hands back whatever reached the stream even when the save fails, so callers judge the result
// through hr and the bytes separately.
Image Saved(CMfxEvent& e, HRESULT* hr) {
    auto s = persist_test::MemoryStream();
    *hr = e.Save(s.Get(), TRUE);
    return persist_test::StreamBytes(s.Get());
}

// The temporary stream lives until the end of the full expression, which keeps the pointer from
// Get valid for the whole call.
HRESULT Load(CMfxEvent& e, const Image& bytes) {
    return e.Load(persist_test::MemoryStream(bytes).Get());
}

// Compares the packed base record byte by byte, then the automation value through its getter,
// since the memcmp stops at the end of the MfxEvent part.
bool SameEvent(const CMfxEvent& a, const CMfxEvent& b) {
    return std::memcmp(static_cast<const MfxEvent*>(&a), static_cast<const MfxEvent*>(&b),
                       sizeof(MfxEvent)) == 0 &&
           a.GetAutomationValue() == b.GetAutomationValue();
}

// One event and the exact chunk it must save to; the same pair also serves for loading, and its
// chunk is cut up in the damaged-chunk test.
struct Golden {
    const char* what;
    CMfxEvent event;
    Image chunk;
};

// Builds fresh events and chunks on each call, so one test cannot change what another compares
// against.
std::vector<Golden> Goldens() {
    std::vector<Golden> out;
    out.push_back({"default note", CMfxEvent(),
                   Chunk(Bytes()
                             .u32(0)  // type
                             .u8(0)   // port
                             .u8(0)   // channel
                             .u8(60)  // key
                             .u8(64)  // velocity
                             .u8(0)   // release velocity
                             .u32(120)
                             .u32(0)  // time
                             .u32(0))});
    CMfxEvent automation(kMfxAutomation);
    // The parameter number takes a full 32-bit word in this layout, followed by the bits of the
    // float, which makes the body 22 bytes long.
    automation.value = 7;
    automation.SetAutomationValue(0.5f);
    out.push_back({"automation, parameter 7, value 0.5", automation,
                   Chunk(Bytes()
                             .u32(0x7FFFFFFF)
                             .u8(0)
                             .u8(0)
                             .u32(7)
                             .u32(0x3F000000)  // 0.5f
                             .u32(0)
                             .u32(0))});
    CMfxEvent pressure(kMfxChannelAftertouch);
    pressure.time = 960;
    pressure.port = 2;
    pressure.channel = 9;
    // One byte follows the channel here, so the body is 4 + 1 + 1 + 1 + 4 + 4 = 15 bytes and the
    // chunk 27.
    pressure.channelAftertouch.pressure = 100;
    out.push_back({"channel aftertouch saves its pressure byte only", pressure,
                   Chunk(Bytes().u32(4).u8(2).u8(9).u8(100).u32(960).u32(0))});
    CMfxEvent patch(kMfxPatch);
    // Four different bytes, so a time written in the wrong byte order cannot match the golden
    // chunk.
    patch.time = 0x01020304;
    patch.channel = 15;
    patch.patch = {5, 3, 16383};
    out.push_back(
        {"patch", patch,
         Chunk(Bytes().u32(3).u8(0).u8(15).u8(5).u8(3).u16(16383).u32(0x01020304).u32(0))});
    CMfxEvent wheel(kMfxWheel);
    // The lowest wheel position is stored as a signed 16-bit number: 65536 - 8192 = 57344, which
    // is 0xE000 in the chunk.
    wheel.wheel = -8192;
    out.push_back({"wheel", wheel, Chunk(Bytes().u32(5).u8(0).u8(0).u16(0xE000).u32(0).u32(0))});
    return out;
}

TEST(MfxEventPersist, GoldenChunksSaveAndLoadBack) {
    // The loop variable is a non-const reference because Saved takes a non-const event; the
    // returned vector lives as long as the loop.
    for (Golden& g : Goldens()) {
        SCOPED_TRACE(g.what);
        HRESULT hr;
        EXPECT_EQ(Saved(g.event, &hr), g.chunk);
        EXPECT_EQ(hr, S_OK);
        CMfxEvent back(kMfxController);  // loading replaces every field
        back.port = 7;
        // A failed load ends the test here, as comparing an event that was not loaded would only
        // add a misleading second failure.
        ASSERT_EQ(Load(back, g.chunk), S_OK);
        EXPECT_TRUE(SameEvent(back, g.event));
    }
    // The size that a save measures is the chunk's.
    CMfxEvent automation(kMfxAutomation);
    // Measured on an event with default values: the size follows from the type's layout, here 12 +
    // 22 = 34, the length of the automation chunk above.
    ULARGE_INTEGER size{};
    ASSERT_EQ(automation.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 12u + 4 + 1 + 1 + 4 + 4 + 4 + 4);
}

TEST(MfxEventPersist, ReservedWordIsIgnoredWhenRead) {
    CMfxEvent e(kMfxNrpn);
    // The last word of the body is all ones, yet the load must succeed and the fields before it
    // must read normally.
    ASSERT_EQ(Load(e, Chunk(Bytes().u32(7).u8(1).u8(2).u16(300).u16(16383).u32(5).u32(0xFFFFFFFF))),
              S_OK);
    EXPECT_EQ(+e.type, kMfxNrpn);
    EXPECT_EQ(+e.parameter.number, 300);
    EXPECT_EQ(+e.parameter.value, 16383);
    EXPECT_EQ(+e.time, 5);
    HRESULT hr;
    // Saving again writes that word as zero, so what was read there is not carried along into the
    // new chunk.
    EXPECT_EQ(Saved(e, &hr), Chunk(Bytes().u32(7).u8(1).u8(2).u16(300).u16(16383).u32(5).u32(0)));
}

TEST(MfxEventPersist, TypesWithoutASavedFormFailTheSave) {
    // Mixes named types with bare numbers that must be refused in the same way. The bytes that
    // Saved returns are dropped, because the result code alone is checked.
    for (std::uint32_t type :
         {std::uint32_t{kMfxSysx}, std::uint32_t{kMfxText}, std::uint32_t{kMfxLyric},
          std::uint32_t{kMfxTwoState}, 12u, 15u, std::uint32_t{kMfxShortMessage}, 0x1234u}) {
        SCOPED_TRACE(type);
        CMfxEvent e(type);
        HRESULT hr;
        Saved(e, &hr);
        EXPECT_EQ(hr, E_FAIL);
    }
}

// Every cut of every golden chunk, a body of an unknown or unsaved type, and
// a newer version: the load fails and the event keeps what it held.
TEST(MfxEventPersist, DamagedChunksFailCleanly) {
    // Type, time and parameter all differ from a default event, so a load that fails halfway and
    // leaves a field behind shows up in the comparison.
    CMfxEvent before(kMfxRpn);
    before.time = 42;
    before.parameter = {1, 2};
    std::vector<Image> damaged;
    for (const Golden& g : Goldens()) {
        // Cuts run from the empty image to one byte short of the whole; the full chunk would load
        // and is left out. A cut keeps the original length field, so 20 bytes of a default note
        // still claim 33.
        for (std::size_t n = 0; n < g.chunk.size(); ++n)
            damaged.emplace_back(g.chunk.begin(), g.chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // These 18 bytes equal what the longest golden body, the automation one, holds after its type,
    // so the chunks below offer no fewer bytes than any golden layout needs.
    const Image tail = Bytes().u8(0).u8(0).u32(0).u32(0).u32(0).u32(0);
    for (std::uint32_t type : {8u, 9u, 10u, 11u, 12u, 16u, 17u, 0x7FFFFFFEu, 0xFFFFFFFFu})
        damaged.push_back(Chunk(Bytes().u32(type).append(tail)));
    // The body is that of the first golden chunk, which loads with version 0, so the version in
    // the tag is the sole reason for a refusal.
    damaged.push_back(
        Chunk(Bytes().u32(0).u8(0).u8(0).u8(60).u8(64).u8(0).u32(120).u32(0).u32(0), 1));
    for (const Image& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        // A new copy for each image keeps one failed load from hiding the damage done by another.
        CMfxEvent e(before);
        EXPECT_TRUE(FAILED(Load(e, bytes)));
        EXPECT_TRUE(SameEvent(e, before));
    }
}

// --- buffers ---

MfxBuffer SysxBuffer(const std::vector<std::uint8_t>& bytes) {
    // Allocates a block in the program's factory and fills it. The token goes to the caller, who
    // stores it in an event, and that event then owns the block.
    CMfxBufferFactory& factory = CMfxBufferFactory::Get();
    MfxBuffer token = 0;
    // EXPECT rather than ASSERT, since the fatal form needs a function that returns void.
    EXPECT_EQ(factory.Alloc(static_cast<std::uint32_t>(bytes.size()), &token), S_OK);
    void* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(factory.GetPointer(token, &data, &size), S_OK);
    std::memcpy(data, bytes.data(), bytes.size());
    return token;
}

std::vector<std::uint8_t> BufferBytes(MfxBuffer token) {
    void* data = nullptr;
    std::uint32_t size = 0;
    // A token that is no longer live gives an empty vector, which the tests below read as proof
    // that a buffer was freed.
    if (CMfxBufferFactory::Get().GetPointer(token, &data, &size) != S_OK)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

TEST(MfxEventBuffers, EachCopyOwnsItsOwnBuffer) {
    const std::vector<std::uint8_t> message = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    // Held by pointer so that the source can be destroyed while its copy lives on.
    auto source = std::make_unique<CMfxEvent>(kMfxSysx);
    source->buffer = SysxBuffer(message);
    // Noted before the reset, because the event that holds the token is gone afterwards.
    const MfxBuffer sourceToken = source->buffer;

    CMfxEvent copy(*source);
    EXPECT_NE(+copy.buffer, sourceToken);
    source.reset();  // frees the source's buffer
    EXPECT_TRUE(BufferBytes(sourceToken).empty());
    EXPECT_EQ(BufferBytes(copy.buffer), message);

    // Assignment frees what the target owned and duplicates the source's.
    CMfxEvent target(kMfxText);
    target.buffer = SysxBuffer({'a', 0, 0, 0});
    const MfxBuffer old = target.buffer;
    target = copy;
    EXPECT_TRUE(BufferBytes(old).empty());
    EXPECT_NE(+target.buffer, +copy.buffer);
    EXPECT_EQ(BufferBytes(target.buffer), message);
    const MfxBuffer kept = target.buffer;
    // Assigning an event to itself must keep both token and bytes. Freeing the target's buffer
    // first, as for another source, would destroy the very data to be copied.
    CMfxEvent& self = target;
    target = self;
    EXPECT_EQ(+target.buffer, kept);
    EXPECT_EQ(BufferBytes(kept), message);

    // A copy whose source buffer is gone has none.
    CMfxEvent orphan(kMfxLyric);
    orphan.buffer = 0xFFFFFFF0u;  // never issued
    CMfxEvent orphanCopy(orphan);
    EXPECT_EQ(+orphanCopy.buffer, 0u);
    // Cleared so that the destructor of orphan is not left with a token the factory never gave
    // out.
    orphan.buffer = 0;
}

TEST(MfxEventBuffers, ProgramFactoryBlocksAndTokens) {
    CMfxBufferFactory& factory = CMfxBufferFactory::Get();
    MfxBuffer token = 0;
    EXPECT_EQ(factory.Alloc(10, nullptr), E_POINTER);
    ASSERT_EQ(factory.Alloc(10, &token), S_OK);
    // Zero is reserved for "no buffer", as in the copy of the orphan above, so a successful
    // allocation must not return it.
    EXPECT_NE(token, 0u);
    void* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(factory.GetPointer(token, nullptr, &size), E_POINTER);
    EXPECT_EQ(factory.GetPointer(token, &data, nullptr), E_POINTER);
    ASSERT_EQ(factory.GetPointer(token, &data, &size), S_OK);
    EXPECT_EQ(size, 10u);
    // The block's header sits before the data: "MfxB" in UTF-16, the size at 16.
    const auto* block = static_cast<const std::uint8_t*>(data) - CMfxBufferFactory::kDataOffset;
    // Eight bytes are four UTF-16 units with the low byte first.
    EXPECT_EQ(std::memcmp(block, "M\0f\0x\0B\0", 8), 0);
    std::uint32_t stored = 0;
    // Copied out byte by byte, which needs no assumption about the alignment of the header field.
    std::memcpy(&stored, block + CMfxBufferFactory::kSizeOffset, 4);
    EXPECT_EQ(stored, 10u);

    MfxBuffer copy = 0;
    std::memcpy(data, "0123456789", 10);
    // Asks for four of the ten bytes, so the copy holds "0123" and is shorter than its source.
    ASSERT_EQ(factory.CreateCopy(token, 4, &copy), S_OK);
    EXPECT_EQ(BufferBytes(copy), (std::vector<std::uint8_t>{'0', '1', '2', '3'}));
    EXPECT_EQ(factory.CreateCopy(0, 4, &copy), E_INVALIDARG);

    EXPECT_EQ(factory.Free(token), S_OK);
    // A freed token is refused on a second free and on lookup, so holding a stale token gives an
    // error code instead of access to the block.
    EXPECT_EQ(factory.Free(token), E_INVALIDARG);
    EXPECT_EQ(factory.GetPointer(token, &data, &size), E_INVALIDARG);
    EXPECT_EQ(factory.Free(copy), S_OK);

    void* p = &factory;
    EXPECT_EQ(factory.QueryInterface(platform::com::uuidof<IMfxBufferFactory>(), nullptr),
              E_POINTER);
    EXPECT_EQ(factory.QueryInterface(platform::com::uuidof<IMfxBufferFactory>(), &p), S_OK);
    // Gives back the reference the successful query added. The stale, non-null p then shows that
    // the refused query below writes null.
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(factory.QueryInterface(platform::com::uuidof<IMfxEventQueue>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

// --- conversion ---

TEST(MfxEventConversion, ChannelTypesBecomeProjectEventsWithinMidiRanges) {
    // The kind byte carries the kind in its high half and the channel in its low half: 0xE5 is a
    // wheel event on channel 5. The data is compared as a prefix, as long as the vector given.
    struct Case {
        const char* what;
        CMfxEvent event;
        std::uint8_t kind;
        std::vector<std::uint8_t> data;  // the first data bytes expected
    };
    // Gives the cases a common time and channel, then lets each fill in its own fields; the loop
    // relies on the 300 set here.
    auto with = [](std::uint32_t type, auto fill) {
        CMfxEvent e(type);
        e.time = 300;
        e.channel = 5;
        fill(e);
        return e;
    };
    const std::vector<Case> cases = {
        {"wheel -8192", with(kMfxWheel, [](CMfxEvent& e) { e.wheel = -8192; }), 0xE5, {0, 0}},
        {"wheel 8191", with(kMfxWheel, [](CMfxEvent& e) { e.wheel = 8191; }), 0xE5, {0x7F, 0x7F}},
        {"default note", with(kMfxNote, [](CMfxEvent&) {}), 0x95, {60, 64, 0, 0, 120, 0, 0, 0}},
        {"damaged note",
         with(kMfxNote,
              [](CMfxEvent& e) {
                  // Both bytes are cut to seven bits: 200 & 0x7F is 72 and 255 & 0x7F is 127.
                  e.note = {200, 255, 0, 10};
              }),
         0x95,
         {200 & 0x7F, 0x7F}},
        {"damaged controller",
         with(kMfxController,
              [](CMfxEvent& e) {
                  // A controller uses the key member for its number and value; 0x90 loses its top
                  // bit and becomes 0x10.
                  e.key = {0x90, 0xFF};
              }),
         0xB5,
         {0x10, 0x7F}},
        {"key aftertouch",
         with(kMfxKeyAftertouch,
              [](CMfxEvent& e) {
                  e.key = {61, 20};
              }),
         0xA5,
         {61, 20}},
        {"damaged patch",
         with(kMfxPatch,
              [](CMfxEvent& e) {
                  // 0xC0 is cut to 0x40, while -2 comes out as 0xFFFF, which is -1 in 16 bits, and
                  // not as 0xFFFE. The 7 does not appear in the four bytes checked.
                  e.patch = {0xC0, 7, -2};
              }),
         0xC5,
         {0x40, 0, 0xFF, 0xFF}},
        {"channel aftertouch",
         with(kMfxChannelAftertouch,
              [](CMfxEvent& e) {
                  e.channelAftertouch = {0, 0xFF};
              }),
         0xD5,
         {0x7F}},
        {"damaged RPN",
         with(kMfxRpn,
              [](CMfxEvent& e) {
                  // Numbers and values keep 14 bits, split in two with the high seven first:
                  // 0xFFFF becomes 0x7F, 0x7F, and 0x4001 becomes 0, 1.
                  e.parameter = {0xFFFF, 0x4001};
              }),
         0x65,
         {0x7F, 0x7F, 0x00, 0x01}},
        {"NRPN",
         with(kMfxNrpn,
              [](CMfxEvent& e) {
                  // In range, so this is just the split: 129 is 1 * 128 + 1 and 130 is 1 * 128 +
                  // 2.
                  e.parameter = {129, 130};
              }),
         0x75,
         {1, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEvent out;
        // Zero reports a conversion; the types in the last loop give 1 instead.
        ASSERT_EQ(c.event.ToSeqEvent(out), 0);
        EXPECT_EQ(out.GetKindByte(), c.kind);
        EXPECT_EQ(out.GetTick(), 300);
        // Compares as many bytes as the case lists; what follows them in the event's data is not
        // looked at.
        EXPECT_EQ(std::vector<std::uint8_t>(out.GetData(), out.GetData() + c.data.size()), c.data);
    }
    // What is stored stays as it is.
    EXPECT_EQ(+cases[3].event.note.key, 200);

    // These types have no project event to become. The result is 1 and the output keeps the kind
    // it was created with.
    for (std::uint32_t type : {8u, 9u, 10u, 11u, 16u, std::uint32_t{kMfxAutomation}}) {
        CEvent out(CEvent::NOTE);
        EXPECT_EQ(CMfxEvent(type).ToSeqEvent(out), 1);
        EXPECT_EQ(out.GetKindByte(), CEvent::NOTE);  // untouched
    }
}

}  // namespace
