#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using platform::com::formatGuid;
using platform::com::formatGuidW;
using platform::com::guidOf;
using platform::com::parseGuid;

constexpr GUID kSample{
    0x9600E01B, 0xE5BD, 0x43DF, {0x87, 0xC1, 0x3D, 0x79, 0x05, 0x87, 0x1B, 0x12}};

TEST(GuidText, FormatsBracedUpperCase) {
    EXPECT_EQ(formatGuid(kSample), "{9600E01B-E5BD-43DF-87C1-3D7905871B12}");
    EXPECT_EQ(formatGuidW(kSample), u"{9600E01B-E5BD-43DF-87C1-3D7905871B12}");
    EXPECT_EQ(formatGuid(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    constexpr GUID leadingZeros{0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 0xA}};
    EXPECT_EQ(formatGuid(leadingZeros), "{00000001-0002-0003-0000-00000000000A}");
}

TEST(GuidText, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"{9600E01B-E5BD-43DF-87C1-3D7905871B12}", true},
        {"{9600e01b-e5bd-43df-87c1-3d7905871b12}", true},    // lower case
        {"{9600E01B-E5BD-43df-87C1-3D7905871B12}", true},    // mixed, as registry scripts write it
        {"9600E01B-E5BD-43DF-87C1-3D7905871B12", false},     // no braces
        {"{9600E01B-E5BD-43DF-87C1-3D7905871B12", false},    // missing closing brace
        {"(9600E01B-E5BD-43DF-87C1-3D7905871B12)", false},   // wrong brackets
        {"{9600E01B-E5BD-43DF-87C1-3D7905871B1}", false},    // one digit short
        {"{9600E01B-E5BD-43DF-87C1-3D7905871B123}", false},  // one digit long
        {"{9600E01BE-5BD-43DF-87C1-3D7905871B12}", false},   // dash misplaced
        {"{9600E01B-E5BD-43DF-87C1+3D7905871B12}", false},   // wrong separator
        {"{9600E01G-E5BD-43DF-87C1-3D7905871B12}", false},   // bad hex
        {"{9600E01B-E5BD-43DF-87C1-3D7905871B1 }", false},   // space
        {"{ 600E01B-E5BD-43DF-87C1-3D7905871B12}", false},
        {"{-600E01B-E5BD-43DF-87C1-3D7905871B12}", false},
        {"", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GUID g{0xFFFFFFFF, 0, 0, {}};
        EXPECT_EQ(parseGuid(std::string_view(c.text), &g), c.ok);
        if (c.ok) {
            EXPECT_EQ(g, kSample);
        }

        std::u16string wide(c.text, c.text + std::strlen(c.text));
        GUID w{};
        EXPECT_EQ(parseGuid(std::u16string_view(wide), &w), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, kSample);
        }
    }
    // Every cut of a valid text is refused.
    const std::string_view full = "{9600E01B-E5BD-43DF-87C1-3D7905871B12}";
    for (std::size_t n = 0; n < full.size(); ++n) {
        GUID g{};
        EXPECT_FALSE(parseGuid(full.substr(0, n), &g)) << n;
        EXPECT_FALSE(parseGuid(full.substr(n + 1), &g)) << n;
    }
    // Non-ASCII wide characters never pass as hex digits (no truncation to 8 bits).
    std::u16string tricky = u"{9600E01B-E5BD-43DF-87C1-3D7905871B12}";
    tricky[1] = char16_t(0xFF39);  // fullwidth '9' region; its low byte is '9'
    GUID g{};
    EXPECT_FALSE(parseGuid(std::u16string_view(tricky), &g));
    EXPECT_FALSE(parseGuid(std::string_view("{9600E01B-E5BD-43DF-87C1-3D7905871B12}"), nullptr));
}

TEST(GuidText, RoundTripsRandomGuids) {
    for (int i = 0; i < 50; ++i) {
        GUID g{};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        GUID back{};
        ASSERT_TRUE(parseGuid(formatGuid(g), &back));
        EXPECT_EQ(back, g);
    }
}

TEST(GuidText, WindowsShapedFunctions) {
    WCHAR buf[39];
    EXPECT_EQ(StringFromGUID2(kSample, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{9600E01B-E5BD-43DF-87C1-3D7905871B12}");
    EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);  // no room for the terminator
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 64), 0);

    CLSID c{};
    EXPECT_EQ(CLSIDFromString(u"{9600e01b-e5bd-43df-87c1-3d7905871b12}", &c), S_OK);
    EXPECT_EQ(c, kSample);
    c = kSample;
    EXPECT_EQ(CLSIDFromString(u"not a guid", &c), CO_E_CLASSSTRING);
    EXPECT_EQ(c, GUID_NULL);
    EXPECT_EQ(CLSIDFromString(nullptr, &c), E_INVALIDARG);
}

TEST(GuidValue, ConstexprDefinitionMatchesFields) {
    constexpr GUID g = guidOf("{9600E01B-E5BD-43DF-87C1-3D7905871B12}");
    static_assert(g == kSample);
    constexpr GUID bare = guidOf("9600e01b-e5bd-43df-87c1-3d7905871b12");
    static_assert(bare == kSample);
    EXPECT_EQ(g, kSample);
}

TEST(GuidValue, ByteImageIsLittleEndianFields) {
    const auto b = platform::com::guidToBytes(kSample);
    const std::uint8_t expected[16] = {0x1B, 0xE0, 0x00, 0x96, 0xBD, 0xE5, 0xDF, 0x43,
                                       0x87, 0xC1, 0x3D, 0x79, 0x05, 0x87, 0x1B, 0x12};
    EXPECT_TRUE(std::equal(b.begin(), b.end(), expected));
    EXPECT_EQ(platform::com::guidFromBytes(b), kSample);
    // On this (little-endian) machine the image is the in-memory layout.
    EXPECT_EQ(std::memcmp(&kSample, expected, 16), 0);
}

TEST(GuidValue, OrderingFollowsTheByteImage) {
    // Data1 0x00000100 > 0x000000FF numerically but its first byte (0x00) is
    // smaller than 0xFF: the order is that of the stored bytes.
    const GUID low{0x00000100, 0, 0, {}};
    const GUID high{0x000000FF, 0, 0, {}};
    EXPECT_LT(low, high);
    // Data4 decides after Data3, byte by byte.
    const GUID a{1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 9}};
    const GUID b{1, 2, 3, {0, 1, 0, 0, 0, 0, 0, 0}};
    EXPECT_LT(a, b);
    EXPECT_FALSE(b < a);
    EXPECT_NE(a, b);

    std::vector<GUID> v;
    for (int i = 0; i < 64; ++i) {
        GUID g{};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        v.push_back(g);
    }
    std::sort(v.begin(), v.end());
    for (std::size_t i = 1; i < v.size(); ++i) {
        EXPECT_LT(std::memcmp(&v[i - 1], &v[i], 16), 0);
    }
}

// Equality and order against a memcmp of the byte images, for pairs that
// differ in one byte (each position, both directions, across the sign bit of
// a byte) and for pairs where a later byte disagrees the other way, so that
// each byte's weight and the precedence of the two halves are both checked.
TEST(GuidValue, CompareMatchesMemcmpOfImagesTable) {
    using platform::com::guidFromBytes;
    using platform::com::guidToBytes;
    using platform::com::GuidBytes;
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    const auto check = [&](const GUID& a, const GUID& b) {
        const GuidBytes x = guidToBytes(a);
        const GuidBytes y = guidToBytes(b);
        const int want = sign(std::memcmp(x.data(), y.data(), 16));
        const auto got = a <=> b;
        EXPECT_EQ(got < 0, want < 0);
        EXPECT_EQ(got == 0, want == 0);
        EXPECT_EQ(got > 0, want > 0);
        EXPECT_EQ(a == b, want == 0);
        EXPECT_EQ(a != b, want != 0);
        EXPECT_EQ(a < b, want < 0);
        EXPECT_EQ(b < a, want > 0);
    };
    const std::pair<std::uint8_t, std::uint8_t> steps[] = {
        {0x00, 0x01}, {0x7F, 0x80}, {0x80, 0x81}, {0x00, 0xFF}, {0x01, 0xFE}, {0xFE, 0xFF}};
    for (const GuidBytes& base : {GuidBytes{}, guidToBytes(kSample), GuidBytes{0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}) {
        check(guidFromBytes(base), guidFromBytes(base));
        for (std::size_t i = 0; i < 16; ++i) {
            for (const auto& [low, high] : steps) {
                SCOPED_TRACE(testing::Message() << "byte " << i << " " << int(low) << "/"
                                                << int(high));
                GuidBytes lo = base;
                GuidBytes hi = base;
                lo[i] = low;
                hi[i] = high;
                check(guidFromBytes(lo), guidFromBytes(hi));
                check(guidFromBytes(hi), guidFromBytes(lo));
                // A later byte pulling the other way must not decide.
                for (std::size_t j = i + 1; j < 16; ++j) {
                    GuidBytes loLater = lo;
                    GuidBytes hiLater = hi;
                    loLater[j] = 0xFF;
                    hiLater[j] = 0x00;
                    check(guidFromBytes(loLater), guidFromBytes(hiLater));
                    check(guidFromBytes(hiLater), guidFromBytes(loLater));
                }
            }
        }
    }
    // The same operators in constant expressions.
    constexpr GUID low{0x00000100, 0, 0, {}};
    constexpr GUID high{0x000000FF, 0, 0, {}};
    static_assert(low < high && !(high < low) && low != high);
    static_assert((kSample <=> kSample) == 0 && kSample == GUID(kSample));
    static_assert((GUID{1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 1}} <=> GUID{1, 2, 3, {}}) > 0);
}

TEST(GuidValue, HashAndSetsAgreeWithEquality) {
    std::unordered_set<GUID> hashed{kSample, GUID_NULL, kSample};
    std::set<GUID> ordered{kSample, GUID_NULL, kSample};
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_EQ(std::hash<GUID>{}(guidOf("9600E01B-E5BD-43DF-87C1-3D7905871B12")),
              std::hash<GUID>{}(kSample));
}

TEST(GuidCreate, Version4AndDistinct) {
    std::set<GUID> seen;
    for (int i = 0; i < 200; ++i) {
        GUID g{};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

}  // namespace

// GUIDs come from a per-thread batch of random bytes: a forked child must
// not go on with its parent's batch, or both would make the same GUIDs.
TEST(GuidCreate, AForkedChildMakesOtherGuidsThanItsParent) {
    GUID before{};
    ASSERT_EQ(CoCreateGuid(&before), S_OK);  // the batch is drawn
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        GUID made{};
        const bool ok = CoCreateGuid(&made) == S_OK &&
                        ::write(channel[1], &made, sizeof made) == static_cast<ssize_t>(sizeof made);
        ::_exit(ok ? 0 : 1);
    }
    ::close(channel[1]);
    GUID fromChild{};
    const ssize_t got = ::read(channel[0], &fromChild, sizeof fromChild);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof fromChild));
    GUID fromParent{};
    ASSERT_EQ(CoCreateGuid(&fromParent), S_OK);
    EXPECT_NE(fromChild, fromParent);
    EXPECT_NE(fromChild, before);
}
