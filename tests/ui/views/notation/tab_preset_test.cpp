// Tablature presets applied to a track's layout: the stored form of the fifteen values, a preset
// refused whole when a value is out of its range or the bytes end early, and the layout's string
// count and pitches taken from the preset.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/seq/track.h"
#include "platform/com/memory_stream.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/registry_folder.h"
#include "tests/ui/views/notation/tab_preset_store.h"
#include "ui/views/notation/tablature/tab_preset.h"
#include "ui/views/notation/track_layouts.h"

namespace {

using vexil_test::kFourStringPreset;
using vexil_test::TabPresetBytes;
using vexil_test::TabPresetValues;

class TabPresetTest : public vexil_test::SeqFixture {
protected:
    TabPresetTest() {
        CreateSeq();
        track = CTrack::CreateTrack(seq, 1, 0, 1);
        layout = new CTabLayout;
        track->SetTabLayout(layout);
    }
    HRESULT LoadBytes(CTabPreset& preset, const std::vector<std::uint8_t>& bytes) {
        IStream* stream = nullptr;
        if (FAILED(platform::com::CreateMemoryStream(bytes, &stream))) return E_FAIL;
        const HRESULT hr = preset.Load(stream);
        stream->Release();
        return hr;
    }
    std::vector<std::int32_t> Pitches() const {
        std::vector<std::int32_t> out;
        for (std::int32_t s = 1; s <= layout->GetStringCount(); ++s) out.push_back(layout->GetOpenPitch(s));
        return out;
    }

    vexil_test::ScopedRegistryFolder registry;
    CTrack* track = nullptr;
    CTabLayout* layout = nullptr;
};

// The stored form, byte for byte: four i32 values, the boolean as an i16, two i32, eight pitches.
TEST_F(TabPresetTest, TheStoredFormIsFifteenArchivedValuesOfEightyEightBytes) {
    const std::vector<std::uint8_t> head{3, 0, 1, 0, 0, 0, 3, 0, 5, 0, 0, 0, 3, 0, 3, 0, 0, 0,
                                         3, 0, 2, 0, 0, 0, 11, 0, 0, 0, 3, 0, 24, 0, 0, 0, 3, 0, 4, 0, 0, 0,
                                         3, 0, 43, 0, 0, 0};
    const std::vector<std::uint8_t> bytes = TabPresetBytes(kFourStringPreset);
    ASSERT_EQ(bytes.size(), 88u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);
    CTabPreset preset(nullptr, track);
    ULARGE_INTEGER size{};
    ASSERT_EQ(preset.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 88u);
    EXPECT_EQ(LoadBytes(preset, bytes), S_OK);
    // Saving is the tablature settings' part: the object writes nothing.
    IStream* out = nullptr;
    ASSERT_EQ(platform::com::CreateMemoryStream(&out), S_OK);
    EXPECT_EQ(preset.Save(out, TRUE), S_OK);
    STATSTG stat{};
    out->Stat(&stat, 0);
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);
    out->Release();
    IUnknown* asked = reinterpret_cast<IUnknown*>(&preset);
    EXPECT_EQ(preset.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&asked)), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr);
}

// A stored preset chosen through the manager goes into the track's layout: the generation
// settings (the channel kept from 0), four strings with the preset's first four pitches.
TEST_F(TabPresetTest, AChosenStoredPresetGivesTheTrackItsSettingsStringsAndPitches) {
    ASSERT_TRUE(vexil_test::StoreTabPreset(u"Four strings", TabPresetBytes(kFourStringPreset)));
    ASSERT_EQ(layout->GetStringCount(), 6);
    CTabPreset preset(nullptr, track);
    ASSERT_TRUE(preset.ApplyPresetAt(0));
    EXPECT_EQ(layout->m_method, CTabLayout::kFretWindow);
    EXPECT_EQ(layout->m_fretSpan, 5);
    EXPECT_EQ(layout->m_lowestFret, 3);
    EXPECT_EQ(layout->m_firstChannel, 1);
    EXPECT_FALSE(layout->m_skipChannel10);
    EXPECT_EQ(layout->m_highestFret, 24);
    EXPECT_EQ(Pitches(), (std::vector<std::int32_t>{43, 38, 33, 28}));
    EXPECT_FALSE(preset.ApplyPresetAt(1)) << "no second preset";
}

// A preset that holds a value outside its range, or ends early, is refused whole: the layout
// keeps every setting, and a good preset loaded before keeps its values in the object too.
TEST_F(TabPresetTest, APresetWithAValueOutOfRangeOrCutShortLeavesTheLayoutAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const auto with = [](auto change) {
        TabPresetValues v = kFourStringPreset;
        change(v);
        return TabPresetBytes(v);
    };
    std::vector<std::uint8_t> cut = TabPresetBytes(kFourStringPreset);
    cut.pop_back();
    const std::vector<Case> cases{
        {"highest fret 25", with([](TabPresetValues& v) { v.highest = 25; })},
        {"nine strings", with([](TabPresetValues& v) { v.strings = 9; })},
        {"channel 0", with([](TabPresetValues& v) { v.channel = 0; })},
        {"a span of one fret", with([](TabPresetValues& v) { v.span = 1; })},
        {"method 4", with([](TabPresetValues& v) { v.method = 4; })},
        {"a pitch of 128", with([](TabPresetValues& v) { v.pitches[7] = 128; })},
        {"one byte short", cut},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vexil_test::ScopedRegistryFolder own;
        ASSERT_TRUE(vexil_test::StoreTabPreset(u"Broken", c.bytes.empty() ? std::vector<std::uint8_t>{0} : c.bytes));
        CTabPreset preset(nullptr, track);
        EXPECT_EQ(LoadBytes(preset, c.bytes), E_FAIL);
        EXPECT_FALSE(preset.ApplyPresetAt(0));
        EXPECT_EQ(layout->m_highestFret, 21);
        EXPECT_EQ(layout->m_method, CTabLayout::kWholeNeck);
        EXPECT_EQ(layout->m_firstChannel, 10);
        EXPECT_EQ(Pitches(), (std::vector<std::int32_t>{64, 59, 55, 50, 45, 40}));
        EXPECT_EQ(preset.StringCount(), 6) << "the object keeps its values";
    }
}

}  // namespace
