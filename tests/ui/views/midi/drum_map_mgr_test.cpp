// The drum map manager's editing rules over a real drum map: key stepping, the note a new row
// takes and how it is filled, input-note changes that ask, keep the row's place or put the entry
// back when the map refuses, and port or channel choices spread with Ctrl and Shift.
#include <gtest/gtest.h>

#include <vector>

#include "interfaces/per_project_host.h"
#include "midi/host/seq_per_project_host.h"
#include "model/seq/seq_services.h"
#include "platform/com/unknown.h"
#include "tests/support/fake_seq_project.h"
#include "platform/ui/win_consts.h"
#include "ui/views/midi/drum_map_mgr.h"

namespace {

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

// Maps of a project's MIDI host: attached, so that their edits report their new outputs.
class DrumMapMgrRules : public vexil_test::SeqFixture {
protected:
    DrumMapMgrRules() {
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        CreateSeq();
        host_ = static_cast<CSeqPerProjectHost*>(seq->GetPerProjectHost());
    }
    ~DrumMapMgrRules() override { SetSeqPerProjectHostFactory(nullptr); }
    ComPtr<IDrumMap> Make(std::initializer_list<int> notes) {
        ComPtr<IDrumMap> map;
        EXPECT_NE(host_, nullptr);
        if (!host_ || FAILED(host_->AddDrumMap()))
            return map;
        IUnknown* router = host_->GetOutRouter(host_->GetOutRouterCount() - 1);
        EXPECT_EQ(router->QueryInterface(uuidof<IDrumMap>(), ppvArg(map.GetAddressOf())), S_OK);
        for (const int n : notes)
            EXPECT_EQ(map->AddRow(n, 0, 9, n, u"row"), S_OK);
        return map;
    }
    CSeqPerProjectHost* host_ = nullptr;
};

std::vector<int> DmmOrder(IDrumMap* map) {
    std::vector<int> out;
    std::int32_t n = 0;
    map->GetEntryCount(&n);
    for (std::int32_t i = 0; i < n; ++i) {
        DrumMapKey key;
        DrumMapEntry entry;
        if (map->GetEntryAt(i, &key, &entry) == S_OK)
            out.push_back(key.note);
    }
    return out;
}

DrumMapEntry DmmEntry(IDrumMap* map, int note) {
    DrumMapKey key;
    key.note = note;
    DrumMapEntry e;
    EXPECT_EQ(map->FindEntry(key, nullptr, &e), S_OK) << note;
    return e;
}

TEST_F(DrumMapMgrRules, StepValueByKeyTable) {
    struct Case {
        UINT key;
        int value, min, max, small, large;
        BOOL answer;
        int after;
    };
    const Case cases[] = {
        {VK_OEM_6, 60, 0, 127, 1, 12, TRUE, 72},    // ] adds the large step
        {VK_OEM_6, 120, 0, 127, 1, 12, TRUE, 127},  // ... at most max
        {VK_OEM_4, 5, 0, 127, 1, 12, TRUE, 0},      // [ subtracts, at least min
        {VK_ADD, 10, 10, 200, 1, 10, TRUE, 11},     // keypad plus
        {VK_OEM_PLUS, 200, 10, 200, 1, 10, FALSE, 200},  // at max: no change
        {VK_SUBTRACT, 11, 10, 200, 1, 10, TRUE, 10},
        {VK_OEM_MINUS, 0, 0, 15, 1, 2, FALSE, 0},
        {VK_OEM_6, -1, 0, 15, 1, 2, FALSE, -1},     // a value outside the range is not stepped
        {'A', 5, 0, 127, 1, 12, FALSE, 5},          // not a stepping key
    };
    for (const Case& c : cases) {
        int v = c.value;
        EXPECT_EQ(drum_map_mgr::StepValueByKey(c.key, &v, c.min, c.max, c.small, c.large), c.answer)
            << c.key << " " << c.value;
        EXPECT_EQ(v, c.after) << c.key << " " << c.value;
    }
}

TEST_F(DrumMapMgrRules, NewRowsTakeTheFirstFreeNoteAndTheNewRowValues) {
    ComPtr<IDrumMap> map = Make({36, 35, 0, 1});
    // Down from the focused row's note first, else the lowest free note.
    EXPECT_EQ(drum_map_mgr::FindFreeNote(map.Get(), 36), 34);
    EXPECT_EQ(drum_map_mgr::FindFreeNote(map.Get(), 1), 2);
    EXPECT_EQ(drum_map_mgr::FindFreeNote(map.Get(), -1), 2);
    const int row = drum_map_mgr::AddRow(map.Get(), 36);
    EXPECT_EQ(row, 4);
    const DrumMapEntry e = DmmEntry(map.Get(), 34);
    EXPECT_EQ(e.note, 34u);
    EXPECT_EQ(e.port, 0u);
    EXPECT_EQ(e.channel, 9u);
    EXPECT_EQ(e.velocityOffset, 0);
    EXPECT_EQ(drum_map_mgr::ScalePercent(e.velocityScale), 100);
    EXPECT_EQ(std::u16string(e.name).rfind(u"34/", 0), 0u);

    // 128 entries: nothing more is added.
    ComPtr<IDrumMap> full = Make({});
    for (int n = 0; n < 128; ++n)
        full->AddRow(n, 0, 9, n, u"r");
    EXPECT_EQ(drum_map_mgr::FindFreeNote(full.Get(), 60), -1);
    EXPECT_EQ(drum_map_mgr::AddRow(full.Get(), 60), -1);
    EXPECT_EQ(DmmOrder(full.Get()).size(), 128u);
}

TEST_F(DrumMapMgrRules, ChangingAnInputNoteAsksAndKeepsTheRowsPlace) {
    ComPtr<IDrumMap> map = Make({36, 38, 42});
    int asked = 0;
    BOOL replaced = TRUE;
    // A free note: no question, the row stays second.
    EXPECT_TRUE(drum_map_mgr::ChangeInNote(map.Get(), 38, 40, [&] { return ++asked, true; }, &replaced));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(DmmOrder(map.Get()), (std::vector<int>{36, 40, 42}));
    // Another entry's note: No keeps both as they were.
    EXPECT_FALSE(drum_map_mgr::ChangeInNote(map.Get(), 40, 42, [&] { return ++asked, false; }, &replaced));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(DmmOrder(map.Get()), (std::vector<int>{36, 40, 42}));
    // Yes: the other entry goes, the edited row keeps its place and its record.
    map->SetEntryName(DrumMapKey{40}, u"Edited");
    EXPECT_TRUE(drum_map_mgr::ChangeInNote(map.Get(), 40, 36, [&] { return ++asked, true; }, &replaced));
    EXPECT_TRUE(replaced);
    EXPECT_EQ(DmmOrder(map.Get()), (std::vector<int>{42, 36}));
    EXPECT_EQ(std::u16string(DmmEntry(map.Get(), 36).name), u"Edited");
}

TEST_F(DrumMapMgrRules, AnInputNoteChangeIsOneUndoStep) {
    ComPtr<IDrumMap> map = Make({36, 38, 42});
    map->SetEntryName(DrumMapKey{38}, u"Snare");
    map->SetEntryName(DrumMapKey{42}, u"Hat");
    struct Case {
        int from, to;
        std::vector<int> after;
    };
    // A free note, and a note another entry holds (that entry goes).
    for (const Case& c : {Case{38, 40, {36, 40, 42}}, Case{38, 42, {36, 42}}}) {
        SCOPED_TRACE(c.to);
        BOOL replaced = FALSE;
        ASSERT_TRUE(drum_map_mgr::ChangeInNote(map.Get(), c.from, c.to, [] { return true; }, &replaced));
        EXPECT_EQ(DmmOrder(map.Get()), c.after);
        EXPECT_EQ(std::u16string(DmmEntry(map.Get(), c.to).name), u"Snare");
        // One undo brings back the map as it was before the change.
        ASSERT_EQ(map->Undo(), S_OK);
        EXPECT_EQ(DmmOrder(map.Get()), (std::vector<int>{36, 38, 42}));
        EXPECT_EQ(std::u16string(DmmEntry(map.Get(), 38).name), u"Snare");
        EXPECT_EQ(std::u16string(DmmEntry(map.Get(), 42).name), u"Hat");
    }
}

// Forwards to a real map but refuses new entries for one note.
class DmmRefusingMap : public IDrumMap {
public:
    explicit DmmRefusingMap(IDrumMap* inner, int refused) : inner_(inner), refused_(refused) {}
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT AddRow(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, const WCHAR* n) override {
        return inner_->AddRow(a, b, c, d, n);
    }
    HRESULT SetEntry(const DrumMapKey* key, const DrumMapEntry* entry) override {
        return key->note == refused_ ? E_FAIL : inner_->SetEntry(key, entry);
    }
    HRESULT RemoveEntry(const DrumMapKey* key) override { return inner_->RemoveEntry(key); }
    HRESULT GetEntryCount(std::int32_t* n) override { return inner_->GetEntryCount(n); }
    HRESULT GetEntryAt(std::int32_t i, DrumMapKey* k, DrumMapEntry* e) override {
        return inner_->GetEntryAt(i, k, e);
    }
    HRESULT FindEntry(DrumMapKey k, std::int32_t* i, DrumMapEntry* e) override {
        return inner_->FindEntry(k, i, e);
    }
    HRESULT MoveEntry(std::int32_t from, std::int32_t to) override { return inner_->MoveEntry(from, to); }

private:
    IDrumMap* inner_;
    int refused_;
};

TEST_F(DrumMapMgrRules, AnInputNoteTheMapRefusesPutsTheEntryBack) {
    ComPtr<IDrumMap> map = Make({36, 38, 42});
    map->SetEntryName(DrumMapKey{38}, u"Snare");
    DmmRefusingMap refusing(map.Get(), 50);
    BOOL replaced = TRUE;
    EXPECT_FALSE(drum_map_mgr::ChangeInNote(&refusing, 38, 50, [] { return true; }, &replaced));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(DmmOrder(map.Get()), (std::vector<int>{36, 38, 42}));
    EXPECT_EQ(std::u16string(DmmEntry(map.Get(), 38).name), u"Snare");
}

TEST_F(DrumMapMgrRules, ACtrlShiftChannelChoiceReachesTheRowsWithTheOldChannel) {
    struct Case {
        const char* name;
        bool ctrlShift;
        std::vector<int> selected;
        std::vector<int> changed;
    };
    // Rows 0, 1 and 3 on channel 10 (9), row 2 on channel 3.
    const Case cases[] = {
        {"only the row", false, {}, {1}},
        {"every row with the old channel", true, {1}, {0, 1, 3}},
        {"only the selected rows with it", true, {1, 2, 3}, {1, 3}},
    };
    for (const Case& c : cases) {
        ComPtr<IDrumMap> map = Make({36, 38, 42, 46});
        map->SetOutputChannel(DrumMapKey{42}, 2);
        const std::vector<int> changed =
            drum_map_mgr::ApplyOutputChoice(map.Get(), 1, 3, 5, c.ctrlShift, c.selected);
        EXPECT_EQ(changed, c.changed) << c.name;
        std::vector<int> onFive;
        for (const int n : {36, 38, 42, 46})
            onFive.push_back(DmmEntry(map.Get(), n).channel == 5u ? 1 : 0);
        std::vector<int> expected(4, 0);
        for (const int r : c.changed)
            expected[static_cast<std::size_t>(r)] = 1;
        EXPECT_EQ(onFive, expected) << c.name;
        EXPECT_EQ(DmmEntry(map.Get(), 42).channel, 2u) << c.name;
    }
}

}  // namespace
