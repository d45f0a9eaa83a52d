// The tablature and percussion helpers the notation layout calls: pitches
// at frets, the string chosen for a note without a position, the default
// drum kit, keys at staff positions and the percussion byte of a head.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/containers/warray.h"
#include "ui/views/notation/track_layouts.h"

namespace {

TEST(TabLayoutHelpers, TuningAndPitchAtFret) {
    CTabLayout layout;
    layout.SetStringCount(7);
    CWPtrArray tuning;
    layout.GetTuning(&tuning);
    std::vector<CollWord> got;
    for (int i = 0; i < tuning.GetCount(); ++i)
        got.push_back(tuning[i]);
    EXPECT_EQ(got, (std::vector<CollWord>{69, 64, 59, 55, 50, 45, 40}));

    EXPECT_EQ(GetPitchAtFret(&layout, 0, 7), 40);
    EXPECT_EQ(GetPitchAtFret(&layout, 5, 2), 69);
    EXPECT_EQ(GetPitchAtFret(&layout, -1, 2), -1);
    EXPECT_EQ(GetPitchAtFret(&layout, 3, 0), -1);
    EXPECT_EQ(GetPitchAtFret(&layout, 3, 8), -1);
    EXPECT_EQ(GetPitchAtFret(nullptr, 3, 1), -1);
    layout.SetStringCount(0);
    EXPECT_EQ(GetPitchAtFret(&layout, 3, 1), -1);
}

TEST(TabLayoutHelpers, DefaultStringRules) {
    CTabLayout guitar;  // 64 59 55 50 45 40
    struct Case {
        std::int32_t key, string, expected;
    };
    const Case cases[] = {
        {100, 0, 1},  // above the top string + 24: the top string
        {88, 0, 1},   // exactly top + 24: first string below the key
        {39, 0, 6},   // below the lowest string: the lowest
        {40, 0, 0},   // on the lowest open pitch: no string lies below it
        {41, 0, 6},
        {60, 0, 2},   // 59 is the first open pitch below 60
        {65, 3, 1},   // a given string still takes the first string below the key
        {60, 9, 6},   // past the count: the count
        {60, -4, 1},  // negative: string 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDefaultString(&guitar, c.key, c.string), c.expected)
            << "key " << c.key << " string " << c.string;
    CTabLayout none;
    none.SetStringCount(0);
    EXPECT_EQ(GetDefaultString(&none, 60, 0), 0);
    EXPECT_EQ(GetDefaultString(nullptr, 60, 0), 0);
}

TEST(PercLayoutHelpers, DefaultLayouts) {
    std::unique_ptr<CPercLayout, void (*)(CPercLayout*)> oneLine(MakeDefaultPercLayout(1),
                                                                [](CPercLayout* p) { p->Destroy(); });
    ASSERT_TRUE(oneLine);
    EXPECT_EQ(oneLine->GetBlockSize(), 7u);
    EXPECT_EQ(oneLine->GetDefaultKey(), 58u);
    EXPECT_EQ(oneLine->GetDefaultValue().displayKey, 64);
    EXPECT_EQ(oneLine->GetDefaultValue().head, 0);

    std::unique_ptr<CPercLayout, void (*)(CPercLayout*)> kit(MakeDefaultPercLayout(5),
                                                            [](CPercLayout* p) { p->Destroy(); });
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->GetBlockSize(), 5u * 21 + 7);
    struct Drum {
        std::int32_t key, displayKey, head;
        BOOL circled;
    };
    const Drum drums[] = {{35, 64, 0, 0}, {38, 72, 0, 0}, {42, 79, 1, 0}, {46, 79, 1, 1},
                          {56, 76, 2, 0}, {59, 74, 1, 0}, {60, 60, 2, 0} /* unbound */};
    for (const Drum& d : drums) {
        const CPercLayout::Look look = kit->GetDisplayOf(d.key);
        EXPECT_EQ(look.displayKey, d.displayKey) << d.key;
        EXPECT_EQ(look.head, d.head) << d.key;
        EXPECT_EQ(look.circled, d.circled) << d.key;
    }
    // Three keys stand at 74, the last bound first.
    EXPECT_EQ(kit->GetKeyCountAt(74), 3);
    CPercLayout::Look look;
    EXPECT_EQ(kit->GetKeyAt(74, 0, &look), 59);
    EXPECT_EQ(look.head, 1);
    EXPECT_EQ(kit->GetKeyAt(74, 1, &look), 53);
    EXPECT_EQ(kit->GetKeyAt(74, 2, &look), 47);
    EXPECT_EQ(look.head, 0);
}

TEST(PercLayoutHelpers, UnboundPositionGivesTheDefaultKey) {
    CPercLayout layout;
    layout.SetBinding(38, 72, 0, 0, 0);
    layout.SetDefault(58, 60, 3, 2, 1);
    layout.SetDefaultKey(44);
    CPercLayout::Look look;
    EXPECT_EQ(layout.GetKeyAt(61, 0, &look), 44);
    EXPECT_EQ(look.head, 3);
    EXPECT_EQ(look.mark, 2);
    EXPECT_EQ(look.circled, 1);
    EXPECT_EQ(look.displayKey, 60);
    // An index past the keys bound there answers the default too.
    EXPECT_EQ(layout.GetKeyAt(72, 1, nullptr), 44);
    EXPECT_EQ(layout.GetKeyAt(72, 0, nullptr), 38);
}

TEST(PercLayoutHelpers, PercussionByte) {
    CPercLayout::Look look;
    look.head = 4;
    look.mark = 3;
    look.circled = 1;
    EXPECT_EQ(PercussionLookByte(look, 31), 0x80 | 0x40 | 3 << 3 | 4);
    EXPECT_EQ(PercussionLookByte(look, 32), 0x40 | 3 << 3 | 4);
    look.circled = 0;
    EXPECT_EQ(PercussionLookByte(look, 0), 0x80 | 3 << 3 | 4);
}

}  // namespace
