// The key and MIDI bindings store: its fixed tables, the registry layout (golden values
// written by hand), the conversion of the earlier layout, INI export and import, and running
// targets through a recording host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/user_prompt.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_props.h"
#include "resources/string_table.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/ui/shell/key_bindings_fake_host.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/key_tables.h"

namespace {

using shell::CKeyBindings;
using vexil_test::BindingsHost;
using vexil_test::KeySlot;
using vexil_test::kTrackView;
namespace keys = shell::keys;

// A file target carries its kind and a global atom, not the text. Adding the same name again
// returns the same atom, so two targets made from one name compare equal.
std::uint32_t ScriptTarget(const char16_t* name) { return CKeyBindings::MakeFileTarget(CKeyBindings::kKindScript, GlobalAddAtomW(name)); }

// ---- fixed tables ----

TEST(KeyTables, PositionsAndBlockBounds) {
    // Mostly the first and the last key of each modifier block, so a key added to or dropped from
    // a block shows up at its end and at the start of the next. Each row is checked both ways:
    // position to key and key to position.
    struct Row {
        int pos;
        BYTE flags;
        WORD key;
    };
    const Row rows[] = {
        {0, 0x03, 'A'},     {82, 0x03, 0x20},   {103, 0x03, 0x13},  // plain: A, Space, Pause
        {104, 0x0B, 'A'},   {162, 0x0B, 0x70},  {204, 0x0B, 0x14},  // Ctrl: A, F1, Caps Lock
        {205, 0x07, 'A'},   {275, 0x07, 0x13},                      // Shift
        {276, 0x13, 'A'},   {378, 0x13, 0x13},                      // Alt
        {379, 0x0F, 'A'},   {448, 0x0F, 0x91},                      // Ctrl+Shift ends at Scroll Lock
        {449, 0x1B, 'A'},   {550, 0x1B, 0x13},                      // Ctrl+Alt
        {551, 0x17, 'A'},   {632, 0x17, 0x13},                      // Shift+Alt
        {36, 0x02, '`'},    {47, 0x06, '`'},    {53, 0x06, ';'},    // character keys and with Shift
    };
    const auto table = keys::BindableKeys();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pos);
        EXPECT_EQ(table[static_cast<std::size_t>(r.pos)].flags, r.flags);
        EXPECT_EQ(table[static_cast<std::size_t>(r.pos)].key, r.key);
        EXPECT_EQ(keys::KeyPositionOf(keys::KeyCodeOf(r.flags, r.key)), r.pos);
        // The no-invert flag is added by the lookup.
        EXPECT_EQ(keys::KeyPositionOf(keys::KeyCodeOf(r.flags & ~keys::kNoInvert, r.key)), r.pos);
    }
    // Keypad Enter and Enter are two keys; Ctrl+Alt has no Delete; Alt has no Tab.
    const int enter = keys::KeyPositionOf(keys::KeyCodeOf(0x03, 0x0D));
    const int keypadEnter = keys::KeyPositionOf(keys::KeyCodeOf(0x03, 0x6C));
    // Both are checked for being found at all, since EXPECT_NE alone would also pass with one of
    // them missing (-1).
    EXPECT_GE(enter, 0);
    EXPECT_GE(keypadEnter, 0);
    EXPECT_NE(enter, keypadEnter);
    EXPECT_EQ(keys::KeyPositionOf(keys::KeyCodeOf(0x1B, 0x2E)), -1);
    EXPECT_EQ(keys::KeyPositionOf(keys::KeyCodeOf(0x13, 0x09)), -1);
    // A key code holds the key above the flags byte: 0x41 is 'A' and 0x0B is Ctrl, which gives
    // position 104.
    EXPECT_EQ(keys::KeyPositionOf(0x410B), 104);
}

TEST(KeyTables, CommandIndexTable) {
    int retired = 0;
    // Adds 1 for each index whose command is -1, so the sum is the number of indexes without a
    // command.
    for (int i = 0; i < keys::kCommandIndexCount; ++i) retired += keys::CommandIdFromIndex(i) == -1;
    EXPECT_EQ(retired, 49);
    // Two indexes, 89 and 96, lead to command 0x8092; the reverse lookup below returns the lower
    // one. The rows with 562 and -1 lie just outside the table and must give -1.
    const std::pair<int, int> rows[] = {{0, -1},       {1, 0x80B3},   {2, 0xE101},   {3, 0xE103},  {4, 0xE104},
                                        {12, 0xE110},  {15, 0xE113},  {89, 0x8092},  {96, 0x8092}, {353, 0xF060},
                                        {380, 0x1D0},  {381, 0x1C0},  {562, -1},     {-1, -1}};
    for (const auto& [index, id] : rows) EXPECT_EQ(keys::CommandIdFromIndex(index), id) << index;
    EXPECT_EQ(keys::CommandIndexFromId(0x8092), 89);
    EXPECT_EQ(keys::CommandIndexFromId(0xE103), 3);
    // An unknown command gives index 0, which itself maps to no command, so 0 can serve as "none".
    EXPECT_EQ(keys::CommandIndexFromId(12345), 0);
    EXPECT_EQ(keys::ContextIndexOf(kTrackView), 1);
    EXPECT_EQ(keys::ContextIndexOf(32904), 14);
    EXPECT_EQ(keys::ContextIndexOf(1), -1);
}

// ---- registry ----

class KeyBindingsStore : public vexil_test::UiAppTest {
protected:
    vexil_test::ScopedRegistryFolder registry;
    BindingsHost host;
};

// Opens the key afresh on each call, so it sees what was really written. The default 0xDEAD is
// used by no test as a stored value and therefore means "absent".
std::uint32_t RegDWord(const char16_t* key, const char16_t* name, std::uint32_t missing = 0xDEAD) {
    CAppRegKey k(key, 0, kRegRootCurrentUser, FALSE);
    return k.GetDWord(name, missing);
}
std::u16string RegString(const char16_t* key, const char16_t* name) {
    CAppRegKey k(key, 0, kRegRootCurrentUser, FALSE);
    CString s;
    k.GetString(name, u"<missing>", &s);
    // The text is copied into the returned string before the local CString goes away.
    return s.GetString();
}

// The values sit in an inner block so that both keys are closed again before the store reads them.
// Value names are hexadecimal: Mx3C is note 60, and Kx00410B is key 0x41 with flags 0x0B, Ctrl+A.
TEST_F(KeyBindingsStore, ReadsHandWrittenValuesAndSavesThemBack) {
    {
        CAppRegKey root(u"Bindings", 1, kRegRootCurrentUser, FALSE);
        root.SetDWord(u"Version", 201);
        root.SetDWord(u"Shift", 130);
        root.SetString(u"Mx3C", u"Drums.qem");
        // Flag bits 0x20-0x80 in a name are ignored: Ctrl+B.
        root.SetDWord(u"Kx0042EB", 3);
        CAppRegKey track(u"Bindings\\Track View", 1, kRegRootCurrentUser, FALSE);
        track.SetDWord(u"Kx00410B", 17);
        track.SetString(u"Mx10", u"Mix.QuorvaneWindowLayout");
        track.SetString(u"Mx11", u"Faders.QuorvanePanelvox");
    }
    CKeyBindings store(host);
    EXPECT_EQ(store.ShiftKey(), 130);
    // 130 lies above the MIDI notes 0 to 127, and the store reports such a shift key as a
    // controller.
    EXPECT_TRUE(store.ShiftIsController());
    const auto& global = *store.SetOf(0);
    const auto& track = *store.SetOf(kTrackView);
    EXPECT_EQ(CKeyBindings::FileTargetText(global[60]), u"Drums.qem");
    EXPECT_EQ(global[60] & 0xFFFF, CKeyBindings::kKindScript);
    EXPECT_EQ(global[static_cast<std::size_t>(KeySlot(0x0B, 'B'))], 3u);
    EXPECT_EQ(track[static_cast<std::size_t>(KeySlot(0x0B, 'A'))], 17u);
    EXPECT_EQ(track[16] & 0xFFFF, CKeyBindings::kKindLayout);
    EXPECT_EQ(CKeyBindings::FileTargetText(track[16]), u"Mix.QuorvaneWindowLayout");
    // The kind follows from the file extension: a script, a layout and a panel were all stored as
    // plain strings under Mx names.
    EXPECT_EQ(track[17] & 0xFFFF, CKeyBindings::kKindPanel);

    store.Save();
    EXPECT_EQ(RegDWord(u"Bindings", u"Version"), 201u);
    EXPECT_EQ(RegDWord(u"Bindings", u"Shift"), 130u);
    EXPECT_EQ(RegString(u"Bindings", u"Mx3C"), u"Drums.qem");
    // The name written back carries the flags without the ignored bits: 0xEB was read as 0x0B.
    EXPECT_EQ(RegDWord(u"Bindings", u"Kx00420B"), 3u);
    EXPECT_EQ(RegDWord(u"Bindings", u"Kx0042EB"), 0xDEADu);  // the tree was written anew
    EXPECT_EQ(RegDWord(u"Bindings\\Track View", u"Kx00410B"), 17u);
    EXPECT_EQ(RegString(u"Bindings\\Track View", u"Mx10"), u"Mix.QuorvaneWindowLayout");
    EXPECT_EQ(RegDWord(u"", u"RemoteControl"), 0u);  // never written before: off
}

// The Track View value is well formed, but without a Version it is ignored. Because saving
// rewrites the tree from the empty sets, the value is gone afterwards.
TEST_F(KeyBindingsStore, MissingVersionLoadsNothingAndTheNextSaveWritesIt) {
    {
        CAppRegKey track(u"Bindings\\Track View", 1, kRegRootCurrentUser, FALSE);
        track.SetDWord(u"Kx00410B", 17);
    }
    CKeyBindings store(host);
    for (std::uint32_t t : *store.SetOf(kTrackView)) ASSERT_EQ(t, CKeyBindings::kUnbound);
    store.Save();
    EXPECT_EQ(RegDWord(u"Bindings", u"Version"), 201u);
    EXPECT_EQ(RegDWord(u"Bindings\\Track View", u"Kx00410B"), 0xDEADu);
}

TEST_F(KeyBindingsStore, CommandIndexesOutsideTheTableAndUnsafeNamesStayUnbound) {
    {
        CAppRegKey root(u"Bindings", 1, kRegRootCurrentUser, FALSE);
        root.SetDWord(u"Version", 201);
        root.SetDWord(u"Mx01", 600);  // past the table
        root.SetDWord(u"Mx02", 5);    // a retired index
        // 0x10011 & 0xFFFF is 0x11, which is 17, so this entry is accepted although the full
        // number is far past the table.
        root.SetDWord(u"Mx03", 0x10011);  // the low word counts: index 17
        // A layout or panel name with a path separator, of either kind, is refused, so such a
        // binding cannot point outside its folder.
        root.SetString(u"Mx04", u"..\\..\\secret.QuorvaneWindowLayout");
        root.SetString(u"Mx05", u"sub/panel.QuorvanePanelvox");
        root.SetString(u"Mx06", u"notes.txt");
        root.SetString(u"Mx80", u"x.QEM");  // note 128
    }
    CKeyBindings store(host);
    const auto& global = *store.SetOf(0);
    for (int note : {1, 2, 4, 5, 6}) EXPECT_EQ(global[static_cast<std::size_t>(note)], CKeyBindings::kUnbound) << note;
    EXPECT_EQ(global[3], 17u);
    // Nothing unsafe comes back out on saving either.
    store.Save();
    // The refused entries never reached the sets, so a save, which writes the tree from the sets,
    // drops them.
    EXPECT_EQ(RegDWord(u"Bindings", u"Mx01"), 0xDEADu);
    EXPECT_EQ(RegString(u"Bindings", u"Mx04"), u"<missing>");
}

// In the earlier layout the numbers in the names are decimal: M60 is note 60, and K followed by a
// number is a key in that layout's own order. K999 must be skipped without spoiling the entries
// around it.
TEST_F(KeyBindingsStore, LegacyLayoutIsConvertedAndSaved) {
    {
        CAppRegKey root(u"Bindings", 1, kRegRootCurrentUser, FALSE);
        root.SetDWord(u"Version", 100);
        root.SetDWord(u"Shift", 36);
        root.SetString(u"M60", u"Old.QEM");
        root.SetDWord(u"K0", 17);    // Ctrl+A
        root.SetDWord(u"K29", 3);    // F2
        root.SetDWord(u"K31", 4);    // Shift+F2
        root.SetDWord(u"K999", 4);   // no such key
        root.SetDWord(u"Kx00410B", 9);  // not a legacy name
    }
    CKeyBindings store(host);
    const auto& global = *store.SetOf(0);
    EXPECT_EQ(CKeyBindings::FileTargetText(global[60]), u"Old.QEM");
    EXPECT_EQ(global[static_cast<std::size_t>(KeySlot(0x0B, 'A'))], 17u);
    EXPECT_EQ(global[static_cast<std::size_t>(KeySlot(0x03, 0x71))], 3u);
    EXPECT_EQ(global[static_cast<std::size_t>(KeySlot(0x07, 0x71))], 4u);
    // No Save has been called here: constructing the store on a Version 100 tree already writes
    // the new layout.
    EXPECT_EQ(RegDWord(u"Bindings", u"Version"), 201u);
    EXPECT_EQ(RegDWord(u"Bindings", u"Shift"), 36u);
    // The value 17 comes from K0. The 9 that was planted under this name was not taken over, as
    // the earlier layout has no such name.
    EXPECT_EQ(RegDWord(u"Bindings", u"Kx00410B"), 17u);
    EXPECT_EQ(RegString(u"Bindings", u"Mx3C"), u"Old.QEM");
    EXPECT_EQ(RegDWord(u"Bindings", u"K0"), 0xDEADu);
}

// Opened in binary mode so that the \r\n in the text reaches the file unchanged. An existing file
// is replaced, and the stream closes at the end of the statement, so the reader finds the complete
// text.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// The registry has a track view binding and the file has global ones; after the import both must
// be in the store and in the registry, without a call to Save.
TEST_F(KeyBindingsStore, LegacyIniImportMergesWithTheRegistryAndSaves) {
    {
        CAppRegKey track(u"Bindings\\Track View", 1, kRegRootCurrentUser, FALSE);
        track.SetDWord(u"Kx00410B", 17);
        CAppRegKey root(u"Bindings", 1, kRegRootCurrentUser, FALSE);
        root.SetDWord(u"Version", 201);
    }
    CKeyBindings store(host);
    const auto file = registry.path() / "BINDINGS.INI";
    WriteFile(file,
              "[Bindings]\r\nVersion=100\r\nShiftKey=48\r\nM60=Start.qem\r\nM61=16\r\nM62=-3\r\nM63=Panel.QuorvanePanelvox\r\n"
              "K0=17\r\nK26=12\r\nK1=\r\n");
    store.ImportLegacyIni(file);
    const auto& global = *store.SetOf(0);
    EXPECT_EQ(CKeyBindings::FileTargetText(global[60]), u"Start.qem");
    EXPECT_EQ(global[61], 16u);
    // Neither a positive number nor a script file name: unbound (the registry could not keep it).
    EXPECT_EQ(global[62], CKeyBindings::kUnbound);
    EXPECT_EQ(global[63], CKeyBindings::kUnbound);
    EXPECT_EQ(global[static_cast<std::size_t>(KeySlot(0x0B, 'A'))], 17u);
    EXPECT_EQ(global[static_cast<std::size_t>(KeySlot(0x03, 0x70))], 12u);
    // This is K1, which the file lists with an empty value: it must count as unbound and not as an
    // error.
    EXPECT_EQ(global[static_cast<std::size_t>(KeySlot(0x0B, 'B'))], CKeyBindings::kUnbound);
    EXPECT_EQ(store.ShiftKey(), 48);
    // The registry's bindings were read over the imported ones and all saved together.
    EXPECT_EQ(RegDWord(u"Bindings\\Track View", u"Kx00410B"), 17u);
    // F1 must be saved as a plain key (flags 0x03) and not as Ctrl+F1 (0x0B).
    EXPECT_EQ(RegDWord(u"Bindings", u"Kx00700B"), 0xDEADu);
    EXPECT_EQ(RegDWord(u"Bindings", u"Kx007003"), 12u);
    EXPECT_EQ(RegDWord(u"Bindings", u"Mx3D"), 16u);
}

// ---- INI export and import ----

TEST_F(KeyBindingsStore, ExportThenImportRestoresEveryContext) {
    CKeyBindings store(host);
    std::vector<CKeyBindings::BINDSET> before;
    for (const auto& context : keys::BindingContexts()) {
        auto& set = *store.SetOf(context.id);
        // The context's index, worked out from its address in the table. This needs the loop
        // variable to be a reference; a copy would have an unrelated address.
        const auto c = static_cast<std::uint32_t>(&context - keys::BindingContexts().data());
        // Each context gets different values and slots, so sets mixed up between contexts would
        // not compare equal. For context 1 that is target 18 at note 1, a script at key position
        // 631 and a panel at key position 40.
        set[c] = 17 + c;
        // The atom holds the layout's name without its extension. The import has to arrive at the
        // same atom for the sets to compare equal. Note 127 is the last one.
        set[127] = CKeyBindings::MakeFileTarget(CKeyBindings::kKindLayout, GlobalAddAtomW(u"Mixing"));
        set[static_cast<std::size_t>(CKeyBindings::kMidiTargets + 632 - c)] = ScriptTarget(u"C:\\scripts\\Go.QEM");
        set[static_cast<std::size_t>(CKeyBindings::kMidiTargets + c * 40)] =
            CKeyBindings::MakeFileTarget(CKeyBindings::kKindPanel, GlobalAddAtomW(u"Desk"));
        before.push_back(set);
    }
    store.SetShiftKey(131);
    store.SetListType(1);
    const auto file = registry.path() / "keys.ini";
    // A section that does not belong to the bindings, there before the export, which must leave it
    // alone.
    WriteFile(file, "[Other]\r\nkept=1\r\n");
    ASSERT_TRUE(store.ExportIni(file));

    // A second store with sets of its own, so a match with `before` shows what went through the
    // file.
    CKeyBindings fresh(host);
    (*fresh.SetOf(32904))[5] = 3;  // bound before, missing in the file: becomes unbound
    ASSERT_TRUE(fresh.ImportIni(file));
    for (const auto& context : keys::BindingContexts()) {
        const auto c = static_cast<std::size_t>(&context - keys::BindingContexts().data());
        EXPECT_EQ(*fresh.SetOf(context.id), before[c]) << c;
    }
    EXPECT_EQ(fresh.ShiftKey(), 131);
    EXPECT_EQ(fresh.ListType(), 1);
    EXPECT_TRUE(host.prompt.messages.empty());
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("kept=1"), std::string::npos);
    EXPECT_NE(text.find("[Track View]"), std::string::npos);
    // The context with index 0 was given target 17 + 0 at note 0.
    EXPECT_NE(text.find("Mx00=17"), std::string::npos);
}

// The store writes version 201. A file without a version or with 999 is refused with a message,
// and 202 leads to a question. Note 1 starts at 9, so an import that was refused but still changed
// something would be seen.
TEST_F(KeyBindingsStore, ImportChecksTheVersionAndTheEntries) {
    CKeyBindings store(host);
    (*store.SetOf(0))[1] = 9;
    const auto file = registry.path() / "keys.ini";

    WriteFile(file, "[Bindings]\r\nMx01=17\r\n");  // no version
    EXPECT_FALSE(store.ImportIni(file));
    ASSERT_EQ(host.prompt.messages.size(), 1u);
    EXPECT_EQ(host.prompt.messages[0], resources::loadString(shell::kIdsBindingsFileInvalid));
    EXPECT_EQ((*store.SetOf(0))[1], 9u);

    WriteFile(file, "[Bindings]\r\nVersion=999\r\nMx01=17\r\n");
    EXPECT_FALSE(store.ImportIni(file));
    // The message count went from 1 to 2 and no question was asked: 999 is refused outright.
    EXPECT_EQ(host.prompt.messages.size(), 2u);

    WriteFile(file, "[Bindings]\r\nVersion=202\r\nMx01=17\r\n");
    EXPECT_FALSE(store.ImportIni(file));  // asked, answered No
    ASSERT_EQ(host.prompt.questions.size(), 1u);
    EXPECT_EQ(host.prompt.questions[0], resources::loadString(shell::kIdsBindingsFileNewer));
    EXPECT_EQ((*store.SetOf(0))[1], 9u);
    // The same file again, now answered Yes, so the answer alone decides.
    host.prompt.answer = true;
    EXPECT_TRUE(store.ImportIni(file));
    EXPECT_EQ((*store.SetOf(0))[1], 17u);

    // Entries: a bad index, a retired one, unsafe layout names, unknown text, names spelt
    // otherwise than the export writes them.
    WriteFile(file,
              "[Bindings]\r\nVersion=201\r\nmx02=18\r\nMx03=562\r\nMx04=5\r\nMx05=../up.QuorvaneWindowLayout\r\n"
              "Mx06=a\\b.QuorvanePanelvox\r\nMx07=hello\r\nMx008=17\r\nMx09=0\r\nKx00410B=17\r\nKx004109=18\r\n"
              "Mx0A=fine.QuorvaneWindowLayout\r\nMx02=19\r\n");
    // Bad entries do not fail the import: it reports success and leaves their slots unbound.
    EXPECT_TRUE(store.ImportIni(file));
    const auto& g = *store.SetOf(0);
    // "mx02" matches in spite of its case and stands before "Mx02=19".
    EXPECT_EQ(g[2], 18u);  // the first spelling found wins
    // Note 1 was 17 from the previous import and is missing here, so it must be cleared. 562 is
    // one past the last index, "Mx008" has a digit too many for note 8, and 0 stands for no
    // command.
    for (int note : {1, 3, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(g[static_cast<std::size_t>(note)], CKeyBindings::kUnbound) << note;
    // Names count in hexadecimal, so Mx0A is note 10. The entry is good, which shows that the bad
    // ones before it did not end the reading.
    EXPECT_EQ(CKeyBindings::FileTargetText(g[10]), u"fine.QuorvaneWindowLayout");
    EXPECT_EQ(g[static_cast<std::size_t>(KeySlot(0x0B, 'A'))], 17u);
}

// ---- running targets ----

class KeyBindingsRun : public KeyBindingsStore {
protected:
    void SetUp() override {
        // Two plain windows, one as the main window and one for a context, so that the window a
        // message was posted to can be told from its queue.
        host.main = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        view = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(host.main && view);
    }
    // The posted messages of a window: {message, wParam}.
    std::vector<std::pair<UINT, WPARAM>> Posted(HWND w) {
        // Takes the messages out of the queue, so each call returns what was posted since the last
        // one and the checks do not add up.
        std::vector<std::pair<UINT, WPARAM>> out;
        MSG m;
        while (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) out.emplace_back(m.message, m.wParam);
        return out;
    }
    HWND view = nullptr;
};

TEST_F(KeyBindingsRun, TargetsOfEachKind) {
    CKeyBindings store(host);
    const int save = keys::CommandIndexFromId(0xE103);
    using P = std::vector<std::pair<UINT, WPARAM>>;
    // A command goes to the current context's window, from an accelerator.
    ASSERT_TRUE(store.SetActiveContext(kTrackView, view));
    EXPECT_EQ(store.RunTarget(static_cast<std::uint32_t>(save)), CKeyBindings::kRan);
    // The 1 in the high word of wParam marks a WM_COMMAND that comes from an accelerator.
    EXPECT_EQ(Posted(view), (P{{WM_COMMAND, MAKEWPARAM(0xE103, 1)}}));
    // Disabled: not run, nothing posted.
    host.disabledCommand = 0xE103;
    EXPECT_EQ(store.RunTarget(static_cast<std::uint32_t>(save)), CKeyBindings::kNotRun);
    EXPECT_TRUE(Posted(view).empty());
    // The frames' system commands need a context window; close goes to the main window without.
    EXPECT_EQ(store.RunTarget(380), CKeyBindings::kRan);
    EXPECT_EQ(Posted(view), (P{{WM_SYSCOMMAND, 0x1D0}}));
    ASSERT_TRUE(store.SetActiveContext(0, nullptr));
    // Without a context window target 381 has nowhere to go and is not run, while target 353,
    // close, falls back to the main window.
    EXPECT_EQ(store.RunTarget(381), CKeyBindings::kNotRun);
    EXPECT_EQ(store.RunTarget(353), CKeyBindings::kRan);
    EXPECT_EQ(Posted(host.main), (P{{WM_SYSCOMMAND, 0xF060}}));
    // Retired index, unbound.
    EXPECT_EQ(store.RunTarget(5), CKeyBindings::kNotBound);
    EXPECT_EQ(store.RunTarget(CKeyBindings::kUnbound), CKeyBindings::kNotBound);
    // Files.
    EXPECT_EQ(store.RunTarget(ScriptTarget(u"Go.QEM")), CKeyBindings::kRan);
    EXPECT_EQ(host.scripts, std::vector<std::u16string>{u"Go.QEM"});
    EXPECT_EQ(store.RunTarget(CKeyBindings::MakeFileTarget(CKeyBindings::kKindLayout, GlobalAddAtomW(u"Mix"))),
              CKeyBindings::kRan);
    EXPECT_EQ(store.RunTarget(CKeyBindings::MakeFileTarget(CKeyBindings::kKindPanel, GlobalAddAtomW(u"Desk"))),
              CKeyBindings::kRan);
    // A layout needs an open document. The refused call must not reach the host, which is why the
    // list below has two entries and not three.
    host.hasDocument = false;
    EXPECT_EQ(store.RunTarget(CKeyBindings::MakeFileTarget(CKeyBindings::kKindLayout, GlobalAddAtomW(u"Mix"))),
              CKeyBindings::kNotRun);
    // The host records the keep flag as a suffix: a layout closes what is open, and a panel keeps
    // it. The store adds the folder and the extension to the bare name.
    EXPECT_EQ(host.layouts, (std::vector<std::u16string>{u"L/Mix.QuorvaneWindowLayout|close",
                                                         u"P/Desk.QuorvanePanelvox|keep"}));
    // Suspended: commands do not run.
    host.disabledCommand = 0;
    // The command was enabled again just before, so the refusal can only come from the suspension.
    store.SetSuspended(true);
    EXPECT_EQ(store.RunTarget(static_cast<std::uint32_t>(save)), CKeyBindings::kNotRun);
    EXPECT_FALSE(store.SetActiveContext(kTrackView, view));
}

TEST_F(KeyBindingsRun, MidiNoteFallsBackToGlobalAndASecondNoteWhileRunningOnlyBeeps) {
    CKeyBindings store(host);
    (*store.SetOf(0))[60] = ScriptTarget(u"One.QEM");
    (*store.SetOf(0))[61] = ScriptTarget(u"Two.QEM");
    ASSERT_TRUE(store.SetActiveContext(kTrackView, view));
    // Starts TRUE, so the check below fails if the nested call never happens.
    BOOL inner = TRUE;
    bool nested = false;
    host.duringScript = [&] {
        // The host calls this for every script it runs. Without the flag, the later run of note 61
        // would start it once more from inside itself and add a beep.
        if (nested) return;
        nested = true;
        inner = store.RunMidiBinding(61);
    };
    // The track view is active but has nothing at note 60, so the global binding is used.
    EXPECT_TRUE(store.RunMidiBinding(60));
    EXPECT_FALSE(inner);
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(host.scripts, std::vector<std::u16string>{u"One.QEM"});
    // The busy state must end with the script; otherwise note 61 below would merely beep.
    EXPECT_FALSE(store.IsBusy());
    EXPECT_TRUE(store.RunMidiBinding(61));
    EXPECT_EQ(host.scripts.back(), u"Two.QEM");
    // Note 62 is bound neither in the track view nor globally.
    EXPECT_FALSE(store.RunMidiBinding(62));

    // Remote control is switched on and the shift key set before arming, because arming passes the
    // shift key on to the host.
    store.SetRemoteControl(true);
    store.SetShiftKey(36);
    store.ArmMidiBindings(host.main, true);
    EXPECT_EQ(host.armed, (std::pair<UINT, int>{shell::kMsgMidiKeyBinding, 36}));
    store.ArmMidiBindings(host.main, false);
    EXPECT_EQ(host.armed.second, -1);
}

TEST_F(KeyBindingsRun, FindsTheKeysOfACommandInTableOrder) {
    CKeyBindings store(host);
    auto& g = *store.SetOf(0);
    g[static_cast<std::size_t>(KeySlot(0x03, 0x74))] = 3;       // F5
    g[static_cast<std::size_t>(KeySlot(0x0B, 'S'))] = 3;        // Ctrl+S
    g[static_cast<std::size_t>(KeySlot(0x0B, 'A'))] = 17;
    // Picks the set that the search below goes through; the later switch to the track view changes
    // what GetBoundTarget sees.
    ASSERT_TRUE(store.SelectContext(0));
    keys::BindableKey k{};
    // `pos` is the cursor of the search: each call stores where it found a key and the next goes
    // on from there. F5 is a plain key and stands before the Ctrl block, so it is found before
    // Ctrl+S, and the third call finds nothing.
    int pos = -4;
    ASSERT_TRUE(store.FindNextKeyForCommand(0xE103, &k, &pos));
    EXPECT_EQ(k.key, 0x74);
    ASSERT_TRUE(store.FindNextKeyForCommand(0xE103, &k, &pos));
    EXPECT_EQ(k.key, 'S');
    EXPECT_EQ(k.flags, 0x0B);
    EXPECT_FALSE(store.FindNextKeyForCommand(0xE103, &k, &pos));
    UINT id = 0;
    EXPECT_TRUE(store.GetGlobalBoundTarget(keys::BindableKey{0, 0x0B, 'S'}, &id));
    EXPECT_EQ(id, 0xE103u);
    ASSERT_TRUE(store.SelectContext(kTrackView));
    // Unlike RunMidiBinding, this lookup does not fall back to the global set, where Ctrl+S is
    // bound.
    EXPECT_FALSE(store.GetBoundTarget(keys::BindableKey{0, 0x0B, 'S'}, &id));
}

}  // namespace
