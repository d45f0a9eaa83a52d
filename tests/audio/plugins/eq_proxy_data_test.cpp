// EQ layouts: layout A as written in the table below, the layout of another plug-in, the saved
// form against golden bytes, the round trip, and damaged or cut layouts.
#include "audio/plugins/eq/eq_proxy_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "platform/com/memory_stream.h"

namespace {

using platform::com::ComPtr;
using LayoutParam = CEqProxyData::EQParam;

// One expected view parameter. Its place in kLayoutA is the view index, while number is the
// plug-in's own parameter number, so the two must not be mixed up: row 4 carries number 12.
struct LayoutRow {
    std::uint32_t number;
    std::int32_t band;
    _MP_Type type;
    float maximum;
    // A fraction between 0 and 1 even where maximum is 4. A type row with 0.25 therefore starts at
    // type 0.25 * 4 = 1, the low shelf, and 0.5 means type 2, the high shelf.
    float neutral;
    const char16_t* unit;
    // The frequency rows hold 1 and the others 0; eq_proxy_test.cpp shows the effect, a
    // fourth-power mapping of the view value.
    std::uint32_t curve;
    const char16_t* label;
};

// Layout A's twenty view parameters, in view order.
const LayoutRow kLayoutA[20] = {
    {24, 0, MPT_FLOAT, 1, 0.5f, u"dB", 0, u"EQ 1 Gain"},
    {25, 1, MPT_FLOAT, 1, 0.5f, u"dB", 0, u"EQ 2 Gain"},
    {26, 2, MPT_FLOAT, 1, 0.5f, u"dB", 0, u"EQ 3 Gain"},
    {27, 3, MPT_FLOAT, 1, 0.5f, u"dB", 0, u"EQ 4 Gain"},
    {12, 0, MPT_FLOAT, 1, 0.23999999f, u"Hz", 1, u"EQ 1 Freq"},
    {13, 1, MPT_FLOAT, 1, 0.4f, u"Hz", 1, u"EQ 2 Freq"},
    {14, 2, MPT_FLOAT, 1, 0.64999998f, u"Hz", 1, u"EQ 3 Freq"},
    {15, 3, MPT_FLOAT, 1, 0.83999997f, u"Hz", 1, u"EQ 4 Freq"},
    {18, 0, MPT_FLOAT, 1, 0.2f, u"", 0, u"EQ 1 Q"},
    {19, 1, MPT_FLOAT, 1, 0.2f, u"", 0, u"EQ 2 Q"},
    {20, 2, MPT_FLOAT, 1, 0.2f, u"", 0, u"EQ 3 Q"},
    {21, 3, MPT_FLOAT, 1, 0.2f, u"", 0, u"EQ 4 Q"},
    {6, 0, MPT_ENUM, 4, 0.25f, u"-", 0, u"EQ 1 Type"},
    {7, 1, MPT_ENUM, 4, 0.0f, u"-", 0, u"EQ 2 Type"},
    {8, 2, MPT_ENUM, 4, 0.0f, u"-", 0, u"EQ 3 Type"},
    {9, 3, MPT_ENUM, 4, 0.5f, u"-", 0, u"EQ 4 Type"},
    {0, 0, MPT_BOOL, 1, 0.0f, u"", 0, u"EQ 1 Enable"},
    {1, 1, MPT_BOOL, 1, 0.0f, u"", 0, u"EQ 2 Enable"},
    {2, 2, MPT_BOOL, 1, 0.0f, u"", 0, u"EQ 3 Enable"},
    {3, 3, MPT_BOOL, 1, 0.0f, u"", 0, u"EQ 4 Enable"},
};

// Seven evenly spaced points make six steps, so view value 0.5 lands on step 3, which is 0 dB.
const std::vector<float> kGainTableA = {-18, -12, -6, 0, 6, 12, 18};
// The steps are uneven at the start: 1000 from 10 to 1010, then 998 up to 6000, then 1000 again.
// The 22 points make 21 steps, a count the display tests in eq_proxy_test.cpp depend on.
const std::vector<float> kFreqTableA = {10,    1010,  2008,  3006,  4004,  5002,  6000,  7000,
                                        8000,  9000,  10000, 11000, 12000, 13000, 14000, 15000,
                                        16000, 17000, 18000, 19000, 20000, 21000};
const std::vector<float> kWidthTableA = {0.1f, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24};
// Shared by the type rows and the switch rows, view indices 12 to 19.
const std::vector<float> kSwitchTableA = {0, 1};

// True when all five records, one for each filter type, are in use and span the full range 0 to 1.
// The floats are compared exactly, so a range that is merely close to full counts as narrowed.
bool LayoutNewRecords(const LayoutParam& p) {
    for (const auto& r : p.typeRecords)
        if (r.used != 1 || r.lo != 0.0f || r.hi != 1.0f || r.reserved1 != 1 || r.reserved2 != 2)
            return false;
    return true;
}

// Compares the saved fields of two parameters. eqInfo is left out on purpose because it is not
// part of the saved form, so a loaded parameter may differ there. The checks are non-fatal, so one
// call reports every field that differs, tagged with where.
void LayoutExpectSameParam(const LayoutParam& a, const LayoutParam& b, const std::string& where) {
    EXPECT_EQ(a.curve, b.curve) << where;
    EXPECT_EQ(a.numbers, b.numbers) << where;
    EXPECT_EQ(a.band, b.band) << where;
    EXPECT_EQ(a.displayTable, b.displayTable) << where;
    // A byte comparison takes in the whole text buffers, so characters behind a terminator must
    // match as well.
    EXPECT_EQ(0, std::memcmp(&a.viewInfo, &b.viewInfo, sizeof a.viewInfo)) << where;
    for (std::size_t t = 0; t < 5; ++t) {
        EXPECT_EQ(a.typeRecords[t].used, b.typeRecords[t].used) << where;
        EXPECT_EQ(a.typeRecords[t].lo, b.typeRecords[t].lo) << where;
        EXPECT_EQ(a.typeRecords[t].hi, b.typeRecords[t].hi) << where;
        EXPECT_EQ(a.typeRecords[t].reserved1, b.typeRecords[t].reserved1) << where;
        EXPECT_EQ(a.typeRecords[t].reserved2, b.typeRecords[t].reserved2) << where;
    }
}

// Returns the bytes that Save writes into a fresh memory stream. The checks are EXPECT because
// gtest's fatal ASSERT needs a function that returns void.
std::vector<std::uint8_t> LayoutSave(CEqProxyData& layout) {
    ComPtr<IStream> out;
    EXPECT_EQ(platform::com::CreateMemoryStream(out.GetAddressOf()), S_OK);
    EXPECT_EQ(layout.Save(out.Get(), TRUE), S_OK);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::com::GetMemoryStreamBytes(out.Get(), &bytes), S_OK);
    return bytes;
}

// Hands back the result of Load unchecked, since the damaged-layout test expects failure here
// while the others expect S_OK. Only the creation of the stream is checked.
HRESULT LayoutLoad(CEqProxyData& layout, const std::vector<std::uint8_t>& bytes) {
    ComPtr<IStream> in;
    EXPECT_EQ(platform::com::CreateMemoryStream({bytes.data(), bytes.size()}, in.GetAddressOf()),
              S_OK);
    return layout.Load(in.Get());
}

TEST(EqProxyDataTest, LayoutAHoldsTheTwentyViewParameters) {
    CEqProxyData* layout = CEqProxyData::GetDefault();
    // Two calls must give the same object. The default layout is thus shared between the tests of
    // this process, which is why tests that change or load a layout make one of their own.
    ASSERT_EQ(layout, CEqProxyData::GetDefault());
    EXPECT_EQ(layout->m_initialised, 1u);
    EXPECT_EQ(layout->m_eqClassId, CLSID_EqFilter);
    // Fatal, because the loop below indexes m_params up to 19.
    ASSERT_EQ(layout->m_params.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) {
        const LayoutRow& row = kLayoutA[i];
        const LayoutParam& p = layout->m_params[i];
        const std::string at = "view parameter " + std::to_string(i);
        // numbers is a set, as one view parameter may drive several plug-in parameters. In layout
        // A each set holds a single number.
        EXPECT_EQ(p.numbers, std::set<std::uint32_t>{row.number}) << at;
        EXPECT_EQ(p.band, row.band) << at;
        EXPECT_EQ(p.viewInfo.mpType, row.type) << at;
        EXPECT_EQ(p.viewInfo.mopCaps, 0x1Fu) << at;
        EXPECT_EQ(p.viewInfo.mpdMinValue, 0.0f) << at;
        EXPECT_EQ(p.viewInfo.mpdMaxValue, row.maximum) << at;
        EXPECT_EQ(p.viewInfo.mpdNeutralValue, row.neutral) << at;
        EXPECT_EQ(std::u16string(p.viewInfo.szUnitText), row.unit) << at;
        EXPECT_EQ(std::u16string(p.viewInfo.szLabel), row.label) << at;
        EXPECT_EQ(p.curve, row.curve) << at;
        // The view order runs in groups of four, one entry for each band: gains 0 to 3,
        // frequencies 4 to 7, widths 8 to 11, then types and switches.
        const std::vector<float>& table = i < 4    ? kGainTableA
                                          : i < 8  ? kFreqTableA
                                          : i < 12 ? kWidthTableA
                                                   : kSwitchTableA;
        EXPECT_EQ(p.displayTable, table) << at;
        if (i < 4) {
            // Records are indexed by filter type. Types 0 to 2 (peak and the two shelves) have a
            // gain; types 3 and 4 (low pass and high pass) do not, so their records are marked
            // unused.
            for (std::size_t t = 0; t < 5; ++t)
                EXPECT_EQ(p.typeRecords[t].used, t < 3 ? 1u : 0u) << at;
        } else if (i >= 8 && i < 12) {
            EXPECT_EQ(p.typeRecords[0].lo, 0.0f);
            EXPECT_EQ(p.typeRecords[0].hi, 1.0f);
            // Both shelves squeeze the whole view range into a narrow part of the plug-in's width
            // range: view value 0 gives 0.0125 and view value 1 gives 0.083333336.
            for (std::size_t t : {1u, 2u}) {
                EXPECT_EQ(p.typeRecords[t].lo, 0.0125f) << at;
                EXPECT_EQ(p.typeRecords[t].hi, 0.083333336f) << at;
            }
            // The two pass types start at the plug-in's minimum but stop short of its maximum, at
            // 0.7916667.
            for (std::size_t t : {3u, 4u}) {
                EXPECT_EQ(p.typeRecords[t].lo, 0.0f) << at;
                EXPECT_EQ(p.typeRecords[t].hi, 0.7916667f) << at;
            }
        } else {
            EXPECT_TRUE(LayoutNewRecords(p)) << at;
        }
        // The map runs from plug-in number to view index, the reverse of the table: number 24
        // gives 0 and number 12 gives 4.
        EXPECT_EQ(layout->m_numberMap.at(row.number), i);
    }
    // With the twenty lookups above, the exact size rules out extra entries, such as one for a
    // hidden number like 4 or 30.
    EXPECT_EQ(layout->m_numberMap.size(), 20u);
    for (const auto& types : layout->m_bandTypes)
        EXPECT_EQ(types, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(std::u16string(layout->m_typeNames[0]), u"Peak");
    EXPECT_EQ(std::u16string(layout->m_typeNames[3]), u"Low Pass");
}

// The view shows four bands, but the layout also lists plug-in parameters for two more. The hidden
// lists hold numbers 4, 5, 10, 11, 16, 17, 22, 23, 28 and 29; with the twenty view numbers and 30
// from the defaults, they cover 0 to 30 without a gap.
TEST(EqProxyDataTest, LayoutAHidesTheFifthAndSixthBands) {
    const CEqProxyData* layout = CEqProxyData::GetDefault();
    // One hidden list with its expected origin. Its two entries carry the numbers first and first
    // + 1, so the gain list must hold 28 and 29.
    struct Hidden {
        const std::vector<LayoutParam>* list;
        std::size_t model;  // the view parameter each copy is made from
        std::uint32_t first;
    };
    const Hidden hidden[] = {{&layout->m_hiddenGain, 0, 28},
                             {&layout->m_hiddenFreq, 4, 16},
                             {&layout->m_hiddenWidth, 8, 22},
                             {&layout->m_hiddenType, 12, 10},
                             {&layout->m_hiddenSwitch, 16, 4}};
    for (const Hidden& h : hidden) {
        ASSERT_EQ(h.list->size(), 2u);
        for (std::uint32_t k = 0; k < 2; ++k) {
            const LayoutParam& p = (*h.list)[k];
            const std::string at = "hidden " + std::to_string(h.first + k);
            EXPECT_EQ(p.numbers, std::set<std::uint32_t>{h.first + k}) << at;
            // Band -1 ties the parameter to none of the four view bands, so no band's filter type
            // selects a sub-range for it.
            EXPECT_EQ(p.band, -1) << at;
            // The type records are not taken from the model: view parameter 8 has narrowed width
            // ranges, yet its hidden copies span 0 to 1 for every type.
            EXPECT_TRUE(LayoutNewRecords(p)) << at;
            const LayoutParam& model = layout->m_params[h.model];
            EXPECT_EQ(p.displayTable, model.displayTable) << at;
            EXPECT_EQ(p.curve, model.curve) << at;
            // The description is copied whole, label included, so hidden gain 28 still reads "EQ 1
            // Gain". Identify these entries by number, not by label.
            EXPECT_EQ(0, std::memcmp(&p.viewInfo, &model.viewInfo, sizeof p.viewInfo)) << at;
        }
    }
    using Pairs = std::vector<CEqProxyData::NumberValue>;
    // Both lists are compared in order, so an entry that moves fails the test just as a changed
    // value does. In the reset list, 30 comes before 28 and 29.
    EXPECT_EQ(layout->m_hiddenDefaults, (Pairs{{4, 0.0f}, {5, 0.0f}, {30, 0.5f}}));
    EXPECT_EQ(layout->m_resetList, (Pairs{{4, 0.0f},
                                          {5, 0.0f},
                                          {10, 0.0f},
                                          {11, 0.0f},
                                          {16, 0.05f},
                                          {17, 0.05f},
                                          {22, 0.0f},
                                          {23, 0.0f},
                                          {30, 0.5f},
                                          {28, 0.5f},
                                          {29, 0.5f}}));
}

// InitLayout accepts a class it has no layout for: it returns S_OK and stays initialised, but with
// empty lists. The band types are the exception and survive the change.
TEST(EqProxyDataTest, AnotherPlugInEmptiesTheListsButKeepsTheBandTypes) {
    CEqProxyData layout;
    layout.LoadTexts();
    ASSERT_EQ(layout.InitLayout(CLSID_EqFilter), S_OK);
    // A value that differs from the default makes the check meaningful. Had the second InitLayout
    // restored the defaults, band 3 would read {0, 1, 2, 3, 4} again instead of {3, 1}.
    layout.m_bandTypes[2] = {3, 1};
    EXPECT_EQ(layout.InitLayout(platform::com::guidOf("11111111-2222-3333-4444-555555555555")),
              S_OK);
    EXPECT_EQ(layout.m_initialised, 1u);
    EXPECT_TRUE(layout.m_params.empty());
    EXPECT_TRUE(layout.m_numberMap.empty());
    EXPECT_TRUE(layout.m_resetList.empty());
    EXPECT_TRUE(layout.m_hiddenDefaults.empty());
    EXPECT_TRUE(layout.m_hiddenGain.empty() && layout.m_hiddenFreq.empty() &&
                layout.m_hiddenWidth.empty() && layout.m_hiddenType.empty() &&
                layout.m_hiddenSwitch.empty());
    EXPECT_EQ(layout.m_bandTypes[2], (std::vector<std::int32_t>{3, 1}));
    EXPECT_EQ(layout.m_bandTypes[0], (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

// Byte builders for the golden forms.
void LayoutPut32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    // Low byte first, built by shifts so that the result does not depend on the host's byte order:
    // 0x00010000 becomes 00 00 01 00.
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void LayoutPutFloat(std::vector<std::uint8_t>* out, float f) {
    std::uint32_t v = 0;
    // Copies the bit pattern instead of converting the number: 0.5f is 0x3F000000 and is written
    // as 00 00 00 3F.
    std::memcpy(&v, &f, 4);
    LayoutPut32(out, v);
}
void LayoutPut64(std::vector<std::uint8_t>* out, std::uint64_t v) {
    LayoutPut32(out, static_cast<std::uint32_t>(v));
    LayoutPut32(out, static_cast<std::uint32_t>(v >> 32));
}
// Writes a fixed field of 32 UTF-16 units, 64 bytes, padded with zeros. "dB" becomes 64 00 42 00
// and 60 zero bytes. A text of 32 or more units would fill the field without a terminator.
void LayoutPutText(std::vector<std::uint8_t>* out, std::u16string_view text) {
    for (std::size_t i = 0; i < 32; ++i) {
        const char16_t c = i < text.size() ? text[i] : 0;
        out->push_back(static_cast<std::uint8_t>(c));
        out->push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// Builds the expected bytes by hand, innermost part first, because each chunk starts with a length
// that needs the finished body. The same bytes are then loaded, so reading and writing are both
// held to this form and not just to each other.
TEST(EqProxyDataTest, SavedFormMatchesGoldenBytes) {
    CEqProxyData layout;
    layout.m_eqClassId = platform::com::guidOf("01020304-0506-0708-090A-0B0C0D0E0F10");
    LayoutParam p;
    p.band = 2;
    // Given out of order on purpose: the set sorts them, and the saved form must list 0, 1, 2.
    p.numbers = {2, 0, 1};
    // Only the record of type 1 is changed; the other four show in the golden bytes what a new
    // parameter starts with.
    p.typeRecords[1] = {0, 0.25f, 0.5f, 1, 2};
    p.displayTable = {-6.0f, 6.0f};
    p.curve = 2;
    p.viewInfo.mpType = MPT_FLOAT;
    p.viewInfo.mopCaps = 0x1F;
    p.viewInfo.mpdMaxValue = 1.0f;
    p.viewInfo.mpdNeutralValue = 0.5f;
    std::u16string_view unit = u"dB", label = u"EQ 3 Gain";
    std::copy(unit.begin(), unit.end(), p.viewInfo.szUnitText);
    std::copy(label.begin(), label.end(), p.viewInfo.szLabel);
    p.eqInfo.mpdMaxValue = 99.0f;  // the plug-in's own information is not saved
    layout.m_params.push_back(p);
    layout.m_bandTypes = {std::vector<std::int32_t>{0, 3}, {}, {}, {4}};
    layout.m_hiddenDefaults = {{30, 0.5f}};
    layout.m_resetList = {{4, 0.0f}};  // not saved

    std::vector<std::uint8_t> param;
    LayoutPut32(&param, 2);  // band
    LayoutPut32(&param, 3);  // numbers, ascending
    LayoutPut32(&param, 0);
    LayoutPut32(&param, 1);
    LayoutPut32(&param, 2);
    for (int t = 0; t < 5; ++t) {
        LayoutPut32(&param, t == 1 ? 0 : 1);
        LayoutPutFloat(&param, t == 1 ? 0.25f : 0.0f);
        LayoutPutFloat(&param, t == 1 ? 0.5f : 1.0f);
        LayoutPut32(&param, 1);
        LayoutPut32(&param, 2);
    }
    LayoutPut32(&param, 2);  // display table
    LayoutPutFloat(&param, -6.0f);
    LayoutPutFloat(&param, 6.0f);
    LayoutPut32(&param, 2);     // curve
    LayoutPut32(&param, 1);     // type: float
    LayoutPut32(&param, 0x1F);  // capabilities
    LayoutPutFloat(&param, 0.0f);
    LayoutPutFloat(&param, 1.0f);
    LayoutPutFloat(&param, 0.5f);
    LayoutPutText(&param, unit);
    LayoutPutText(&param, label);
    for (int i = 0; i < 4; ++i)
        LayoutPut32(&param, 0);  // reserved
    // Checks the hand-built block itself: 4 for the band, 16 for the numbers, 100 for the records,
    // 12 for the table, 4 for the curve, 148 for the description and 16 reserved bytes make 300.
    ASSERT_EQ(param.size(), 300u);

    // The class id in its memory form: the first three fields have their low byte first, 01020304
    // as 04 03 02 01, and the last eight bytes keep their written order.
    std::vector<std::uint8_t> body = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07,
                                      0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    LayoutPut32(&body, 1);  // main count
    // A chunk length counts its own 12-byte header, 8 for the length and 4 for the tag, so this
    // one is 312.
    LayoutPut64(&body, 12 + param.size());
    LayoutPut32(&body, 0x00010000);  // parameter chunk: class 1, version 0
    body.insert(body.end(), param.begin(), param.end());
    LayoutPut32(&body, 2);  // band 1 types
    LayoutPut32(&body, 0);
    LayoutPut32(&body, 3);
    LayoutPut32(&body, 0);  // bands 2 and 3: none
    LayoutPut32(&body, 0);
    LayoutPut32(&body, 1);  // band 4
    LayoutPut32(&body, 4);
    LayoutPut32(&body, 1);  // hidden defaults
    LayoutPut32(&body, 30);
    LayoutPutFloat(&body, 0.5f);
    for (int i = 0; i < 5; ++i)
        LayoutPut32(&body, 0);  // five empty hidden lists

    std::vector<std::uint8_t> golden;
    // The body comes to 392 bytes, so the outer length is 404, which is also the size of the whole
    // saved layout.
    LayoutPut64(&golden, 12 + body.size());
    LayoutPut32(&golden, 0x00000000);  // layout chunk: class 0, version 0
    golden.insert(golden.end(), body.begin(), body.end());

    EXPECT_EQ(LayoutSave(layout), golden);

    CEqProxyData loaded;
    ASSERT_EQ(LayoutLoad(loaded, golden), S_OK);
    ASSERT_EQ(loaded.m_params.size(), 1u);
    LayoutExpectSameParam(loaded.m_params[0], p, "loaded");
    // The map is not among the golden bytes. Load derives it from the number sets, and all three
    // numbers of the one parameter lead to index 0.
    EXPECT_EQ(loaded.m_numberMap, (std::map<std::uint32_t, std::uint32_t>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(loaded.m_bandTypes, layout.m_bandTypes);
    EXPECT_EQ(loaded.m_hiddenDefaults, layout.m_hiddenDefaults);
    EXPECT_TRUE(loaded.m_resetList.empty());
}

TEST(EqProxyDataTest, RoundTripKeepsLayoutAButNotItsResetList) {
    CEqProxyData& a = *CEqProxyData::GetDefault();
    const std::vector<std::uint8_t> bytes = LayoutSave(a);
    CEqProxyData loaded;
    // A marker the load must leave alone. An empty list here could not tell "untouched" from
    // "cleared".
    loaded.m_resetList = {{1, 1.0f}};
    ASSERT_EQ(LayoutLoad(loaded, bytes), S_OK);
    EXPECT_EQ(loaded.m_eqClassId, a.m_eqClassId);
    ASSERT_EQ(loaded.m_params.size(), a.m_params.size());
    for (std::size_t i = 0; i < a.m_params.size(); ++i)
        LayoutExpectSameParam(loaded.m_params[i], a.m_params[i], "view " + std::to_string(i));
    EXPECT_EQ(loaded.m_bandTypes, a.m_bandTypes);
    EXPECT_EQ(loaded.m_hiddenDefaults, a.m_hiddenDefaults);
    const std::vector<LayoutParam>* ours[] = {&loaded.m_hiddenGain, &loaded.m_hiddenFreq,
                                              &loaded.m_hiddenWidth, &loaded.m_hiddenType,
                                              &loaded.m_hiddenSwitch};
    const std::vector<LayoutParam>* theirs[] = {&a.m_hiddenGain, &a.m_hiddenFreq, &a.m_hiddenWidth,
                                                &a.m_hiddenType, &a.m_hiddenSwitch};
    for (std::size_t l = 0; l < 5; ++l) {
        ASSERT_EQ(ours[l]->size(), theirs[l]->size());
        for (std::size_t i = 0; i < ours[l]->size(); ++i)
            LayoutExpectSameParam((*ours[l])[i], (*theirs[l])[i],
                                  "hidden list " + std::to_string(l));
    }
    // The reset list is not part of the saved form; the number map is rebuilt.
    EXPECT_EQ(loaded.m_resetList, (std::vector<CEqProxyData::NumberValue>{{1, 1.0f}}));
    EXPECT_EQ(loaded.m_numberMap, a.m_numberMap);
    // Saving the loaded copy must reproduce the bytes, which also covers saved data the field
    // checks above do not look at, such as the type names if they were written.
    EXPECT_EQ(LayoutSave(loaded), bytes);
}

TEST(EqProxyDataTest, CutOrOversizedLayoutsFailWithoutHarm) {
    const std::vector<std::uint8_t> bytes = LayoutSave(*CEqProxyData::GetDefault());
    // Every length from 0 to one byte short of the whole has to be refused, and each cut gets a
    // fresh layout so that no earlier load can influence it.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        CEqProxyData layout;
        ASSERT_TRUE(FAILED(LayoutLoad(layout, part))) << cut;
    }
    // Counts far beyond the bytes left: the main count, a number set, a display table, the
    // band types, the hidden defaults and a hidden list. Offsets are those of the saved form.
    const std::size_t mainCount = 12 + 16;
    const std::size_t firstParam = mainCount + 4;
    // Skips the parameter's 12-byte chunk header and its 4-byte band: 32 + 16 = 48.
    const std::size_t numberCount = firstParam + 12 + 4;
    // Skips the count, one number and five records of 20 bytes: 48 + 4 + 4 + 100 = 156. This holds
    // because the first view parameter has exactly one number.
    const std::size_t tableCount = numberCount + 4 + 4 + 100;
    std::size_t tail = firstParam;
    // Walks over the twenty parameter chunks by their lengths. The header is part of the length,
    // so adding it leads straight to the next chunk and finally to the band types.
    for (int i = 0; i < 20; ++i) {
        std::uint64_t n = 0;
        std::memcpy(&n, bytes.data() + tail, 8);
        tail += static_cast<std::size_t>(n);
    }
    const std::size_t bandTypes = tail;
    // Four bands, each a count and five types, take 4 * 24 = 96 bytes; the next line skips a count
    // and three pairs of 8 bytes.
    const std::size_t hiddenDefaults = bandTypes + 4 * (4 + 5 * 4);
    const std::size_t hiddenGain = hiddenDefaults + 4 + 3 * 8;
    for (std::size_t at :
         {mainCount, numberCount, tableCount, bandTypes, hiddenDefaults, hiddenGain}) {
        // The larger count is also -1 if read as signed, and times 4 it no longer fits in 32 bits,
        // so a size check must not be done in 32-bit arithmetic.
        for (std::uint32_t count : {0x10000000u, 0xFFFFFFFFu}) {
            std::vector<std::uint8_t> bad = bytes;
            std::memcpy(bad.data() + at, &count, 4);
            CEqProxyData layout;
            EXPECT_TRUE(FAILED(LayoutLoad(layout, bad))) << at << " " << count;
        }
    }
    // Another version of the layout or of a parameter is refused: by the chunk framing in a
    // stream, and by the body exchanges themselves.
    for (std::size_t tag : {std::size_t{8}, firstParam + 8}) {
        std::vector<std::uint8_t> bad = bytes;
        // The tag follows the 8-byte length, and its low byte holds the version. The tags become
        // 0x00000001 for the layout and 0x00010001 for the parameter.
        bad[tag] = 1;  // version 1
        CEqProxyData layout;
        EXPECT_TRUE(FAILED(LayoutLoad(layout, bad))) << tag;
    }
    ComPtr<IStream> in;
    ASSERT_EQ(platform::com::CreateMemoryStream({bytes.data(), bytes.size()}, in.GetAddressOf()),
              S_OK);
    CPersistDDX ddx(in.Get(), FALSE, FALSE);
    CEqProxyData layout;
    // Calling Persist directly goes around the chunk framing, so this shows that the body checks
    // the version on its own account.
    EXPECT_EQ(layout.Persist(0x00000001, &ddx), E_INVALIDARG);
    LayoutParam param;
    EXPECT_EQ(param.Persist(0x00010001, &ddx), E_INVALIDARG);
}

}  // namespace
