// The container layer: label and byte order, values in segments and
// immediates, references, and damaged tables refused with the right reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "platform/omf/bento_container.h"
#include "tests/support/bento_writer.h"

using namespace platform::omf;

namespace {

struct BentoTestFile {
    test_omf::Bytes bytes;
    std::uint32_t object = 0, target = 0, name = 0, split = 0, small = 0, empty = 0, refProp = 0;
    std::uint32_t tocOffset = 0;
};

test_omf::Bytes bentoTestText(int n) {
    test_omf::Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>('a' + i % 26));
    return b;
}

BentoTestFile bentoTestBuild(bool little) {
    test_omf::BentoWriter w(little);
    BentoTestFile f;
    f.object = w.newObject();
    f.target = w.newObject();
    const std::uint32_t type = w.type("Test:Bytes");
    f.name = w.prop("Test:Name");
    f.split = w.prop("Test:Split");
    f.small = w.prop("Test:Small");
    f.empty = w.prop("Test:Empty");
    f.refProp = w.prop("Test:Ref");
    w.value(f.target, f.name, type, test_omf::BentoWriter::text("target"));
    w.value(f.object, f.name, type, test_omf::BentoWriter::text("object"));
    w.value(f.object, f.split, type, bentoTestText(100), 4);
    w.value(f.object, f.small, type, w.u32(0x01020304));
    w.value(f.object, f.empty, type, {});
    w.value(f.object, f.refProp, type, w.u32(w.ref(f.object, f.target)));
    f.bytes = w.finish();
    f.tocOffset = w.tocOffset();
    return f;
}

BentoError bentoTestOpen(const test_omf::Bytes& bytes, BentoContainer& c) {
    return c.open(std::make_unique<MemorySource>(bytes));
}

TEST(BentoContainer, ReadsValuesOfEverySegmentFormInBothByteOrders) {
    for (bool little : {true, false}) {
        const BentoTestFile f = bentoTestBuild(little);
        BentoContainer c;
        ASSERT_EQ(bentoTestOpen(f.bytes, c), BentoError::None);
        EXPECT_EQ(c.byteOrder(), little ? ByteOrder::Little : ByteOrder::Big);
        EXPECT_EQ(c.propertyId("Test:Split"), f.split);
        EXPECT_NE(c.typeId("Test:Bytes"), 0u);
        EXPECT_EQ(c.propertyId("Test:Nothing"), 0u);
        const BentoObject* o = c.object(f.object);
        ASSERT_NE(o, nullptr);

        const BentoValue* split = o->value(f.split);
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->segments.size(), 4u);
        test_omf::Bytes all;
        ASSERT_TRUE(c.readAll(*split, all));
        EXPECT_EQ(all, bentoTestText(100));
        // A read across the boundary of two segments.
        std::uint8_t mid[10];
        ASSERT_TRUE(c.read(*split, 20, mid, sizeof mid));
        EXPECT_EQ(test_omf::Bytes(mid, mid + 10), test_omf::Bytes(all.begin() + 20, all.begin() + 30));
        EXPECT_FALSE(c.read(*split, 95, mid, 6));

        std::uint8_t four[4];
        ASSERT_TRUE(c.read(*o->value(f.small), 0, four, 4));
        EXPECT_EQ(c.u32(four), 0x01020304u);
        EXPECT_EQ(o->value(f.empty)->size, 0u);

        std::uint8_t key[4];
        ASSERT_TRUE(c.read(*o->value(f.refProp), 0, key, 4));
        EXPECT_EQ(c.resolve(*o, c.u32(key)), f.target);
        EXPECT_EQ(c.resolve(*o, c.u32(key) + 1), 0u);
    }
}

TEST(BentoContainer, ReadsAHandWrittenBigEndianContainer) {
    // Written byte by byte: a property named by an 8-byte-offset segment, a
    // padding entry, an object with a 2-byte immediate, the end-of-buffer mark.
    const test_omf::Bytes file = {
        'h', 'e', 'l', 'l', 'o',                                          // data at 0
        0x01, 0, 0, 0, 100, 0, 0, 0, 24, 0, 0, 0, 22,                      // object 100, global property name
        0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5,                          // offset 0 (8 bytes), length 5
        0xFF,                                                             // padding
        0x01, 0, 0, 0, 101, 0, 0, 0, 100, 0, 0, 0, 22,                     // object 101, property 100
        0x0B, 0x0A, 0x0B, 0x00, 0x00,                                     // 2-byte immediate
        0x18,                                                             // rest of the buffer unused
        0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xA5,                   // label
        0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,                   // flags, buffer 1K, version 1.0
        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x2E,                   // table at 5, 46 bytes
    };
    BentoContainer c;
    ASSERT_EQ(bentoTestOpen(file, c), BentoError::None);
    EXPECT_EQ(c.byteOrder(), ByteOrder::Big);
    EXPECT_EQ(c.propertyId("hello"), 100u);
    const BentoObject* o = c.object(101);
    ASSERT_NE(o, nullptr);
    const BentoValue* v = o->value(100);
    ASSERT_NE(v, nullptr);
    test_omf::Bytes got;
    ASSERT_TRUE(c.readAll(*v, got));
    EXPECT_EQ(got, (test_omf::Bytes{0x0A, 0x0B}));
    EXPECT_EQ(c.u16(got.data()), 0x0A0Bu);
}

TEST(BentoContainer, RefusesDamagedLabelsAndTables) {
    const BentoTestFile f = bentoTestBuild(true);
    const std::size_t label = f.bytes.size() - 24;
    auto put32 = [](test_omf::Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(test_omf::Bytes&)> damage;
        BentoError expected;
    } cases[] = {
        {"magic", [&](test_omf::Bytes& b) { b[label + 3] = 0; }, BentoError::NoLabel},
        {"flags for updates", [&](test_omf::Bytes& b) { b[label + 8] = 0x03; }, BentoError::Unsupported},
        {"major version", [&](test_omf::Bytes& b) { b[label + 12] = 9; }, BentoError::Unsupported},
        {"table beyond the label", [&](test_omf::Bytes& b) { put32(b, label + 16, static_cast<std::uint32_t>(label)); },
         BentoError::Corrupt},
        {"table size overflowing", [&](test_omf::Bytes& b) { put32(b, label + 20, 0xFFFFFFF0u); }, BentoError::Corrupt},
        {"unknown entry code", [&](test_omf::Bytes& b) { b[f.tocOffset] = 0x42; }, BentoError::Corrupt},
        {"value before any object", [&](test_omf::Bytes& b) { b[f.tocOffset] = toc::kOffset4Len4; }, BentoError::Corrupt},
        {"table ends inside an entry", [&](test_omf::Bytes& b) { put32(b, label + 20, 7); }, BentoError::Corrupt},
        {"object identifier zero", [&](test_omf::Bytes& b) { put32(b, f.tocOffset + 1, 0); }, BentoError::Corrupt},
        {"dynamic values", [&](test_omf::Bytes& b) { put32(b, f.tocOffset + 5, kBentoDynamicValues); },
         BentoError::Unsupported},
    };
    for (const Case& c : cases) {
        test_omf::Bytes b = f.bytes;
        c.damage(b);
        BentoContainer container;
        EXPECT_EQ(bentoTestOpen(b, container), c.expected) << c.what;
        EXPECT_TRUE(container.objects().empty()) << c.what;
    }
    BentoContainer tooShort;
    EXPECT_EQ(bentoTestOpen(test_omf::Bytes(23, 0xA4), tooShort), BentoError::NoLabel);
}

TEST(BentoContainer, RefusesSegmentsOutsideTheFileAndUnfinishedValues) {
    test_omf::BentoWriter w(false);
    const std::uint32_t o = w.newObject();
    w.value(o, w.prop("Test:P"), w.type("Test:T"), bentoTestText(40), 2);
    test_omf::Bytes good = w.finish();
    BentoContainer c;
    ASSERT_EQ(bentoTestOpen(good, c), BentoError::None);
    // Find the final segment entry of the split value (code 5 after a code 6).
    std::size_t contd = 0;
    for (std::size_t i = w.tocOffset(); i < w.tocOffset() + w.tocSize(); ++i)
        if (good[i] == toc::kContdOffset4Len4 && good[i + 9] == toc::kOffset4Len4)
            contd = i;
    ASSERT_NE(contd, 0u);
    {
        test_omf::Bytes b = good;
        b[contd + 9 + 5] = 0x7F;  // the final segment's length, big-endian: now far past the end
        EXPECT_EQ(bentoTestOpen(b, c), BentoError::Corrupt);
    }
    {
        test_omf::Bytes b = good;
        b[contd + 9] = toc::kContdOffset4Len4;  // the value never finishes
        EXPECT_EQ(bentoTestOpen(b, c), BentoError::Corrupt);
    }
    {
        test_omf::Bytes b = good;
        b[contd + 1] = 0xFF;  // first segment's offset, big-endian high byte
        EXPECT_EQ(bentoTestOpen(b, c), BentoError::Corrupt);
    }
}

}  // namespace
