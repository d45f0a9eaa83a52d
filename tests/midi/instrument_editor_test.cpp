// The instrument definitions editor against recording fakes of the trees and
// the dialog: refused actions, label parsing, drum flags, item numbering,
// drag and drop, import and saving.
#include "midi/instruments/instrument_editor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "resources/string_table.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_instr_mgr_host_app.h"

namespace {

namespace fs = std::filesystem;
using Sound = IInstrumentEditorHost::Sound;

// Stands in for a tree control: it hands out item numbers and records what the editor asks for,
// without drawing anything. It does not own the nodes, so a pointer in items is good only while
// the editor keeps that node.
class EdFakeTree final : public ITreeHost {
public:
    // Numbers start at 1 and are not reused after a deletion, so 0 can mean "no item" in selected
    // and editing, and a stale item number never matches a newer node.
    TreeItem InsertItem(TreeItem, TreeItem, CTreeViewNode* node) override {
        items[++last] = node;
        return last;
    }
    void DeleteItem(TreeItem item) override { items.erase(item); }
    void RefreshItem(TreeItem) override {}
    // Sorting is not recorded, so tests that care about order read it from the nodes' own children
    // rather than from this fake.
    void SortChildren(TreeItem, const std::vector<TreeItem>&) override {}
    void ExpandItem(TreeItem, ExpandCode) override {}
    void SelectItem(TreeItem item) override { selected = item; }
    // Keeps the proposed text and the position where the selection starts, so a test can check
    // what the user would see before typing. The test then ends the edit itself through the
    // editor.
    void EditLabel(TreeItem item, const std::u16string& text, std::size_t selectFrom) override {
        editing = item;
        editText = text;
        editSelectFrom = selectFrom;
    }
    void EndEditLabel(bool) override { editing = 0; }

    std::map<TreeItem, CTreeViewNode*> items;
    TreeItem last = 0;
    TreeItem selected = 0;
    TreeItem editing = 0;
    std::u16string editText;
    std::size_t editSelectFrom = 0;
};

// Plays the user and the dialog: questions are answered from fields set beforehand, and what the
// editor says or plays is kept for checking. One answer serves all yes/no questions, so a test
// that needs different replies must change it between actions.
class EdFakeHost final : public IInstrumentEditorHost {
public:
    void PlaySound(Sound sound) override { sounds.push_back(sound); }
    bool Confirm(const std::u16string& text, Sound icon) override {
        confirms.push_back(text);
        confirmIcons.push_back(icon);
        return answer;
    }
    // The number is written even when answer is false, so a cancelled question still leaves a
    // value behind and only the return value tells the two cases apart.
    bool AskBankNumber(std::int32_t* bank) override {
        *bank = number;
        return answer;
    }
    bool AskPatchNumber(std::int32_t* patch) override {
        *patch = number;
        return answer;
    }
    // An empty importFile plays the user closing the file dialog; ChooseExportFile works the same
    // way. The answer field has no influence on either.
    bool ChooseImportFile(const fs::path&, fs::path* file) override {
        *file = importFile;
        return !importFile.empty();
    }
    bool ChooseExportFile(const fs::path&, fs::path* file) override {
        *file = exportFile;
        return !exportFile.empty();
    }
    // Records the names in the order offered and returns toImport unchecked, so a test must list
    // names that the file really holds.
    bool ChooseInstrumentsToImport(const std::vector<std::u16string>& names,
                                   std::vector<std::u16string>* chosen) override {
        offered = names;
        *chosen = toImport;
        return answer;
    }
    void ShowInstrumentName(const std::u16string& text) override { instrumentText = text; }
    void ShowListName(const std::u16string& text) override { listText = text; }

    // Counts only sounds played through PlaySound. Icons of confirmation boxes go to confirmIcons,
    // so a question with an exclamation icon does not raise this number.
    int Exclamations() const {
        return static_cast<int>(std::count(sounds.begin(), sounds.end(), Sound::kExclamation));
    }

    std::vector<Sound> sounds;
    std::vector<std::u16string> confirms;
    std::vector<Sound> confirmIcons;
    bool answer = true;
    // -1 is the number that "*" entries carry in the maps, so a test that wants a numbered bank
    // has to set this first.
    std::int32_t number = -1;
    fs::path importFile;
    fs::path exportFile;
    std::vector<std::u16string> offered;
    std::vector<std::u16string> toImport;
    std::u16string instrumentText;
    std::u16string listText;
};

// Gives each test a registry with two instruments and four name lists, and an editor opened on
// Piano. The helpers find nodes by their label, which keeps the tests independent of item numbers.
class InstrumentEditorTest : public ::testing::Test {
public:  // the rows of the edge-case table reach into the fixture
    // The order matters: the name list sets must exist before lists are added, and the lists and
    // instruments must be in place before the editor is initialised on them. Piano starts with two
    // bank entries, bank -1 shown as "*" and bank 5.
    void SetUp() override {
        InitNameLists();
        SetInstrumentPortProvider(&app_);
        patchA_ = AddList(GetPatchNameLists(), 128, u"Patches A");
        patchB_ = AddList(GetPatchNameLists(), 128, u"Patches B");
        notes_ = AddList(GetNoteNameLists(), 128, u"Drum Keys");
        ctrl_ = AddList(GetControllerNameLists(), 128, u"My Controllers");
        piano_ = new CInstrument(u"Piano");
        AddInstrument(piano_);
        AddInstrument(new CInstrument(u"Organ"));
        piano_->SetPatchNames(-1, patchA_);
        piano_->SetPatchNames(5, patchB_);
        editor_ = std::make_unique<CInstrumentEditor>(instrTree_, namesTree_, host_, folder_.path());
        editor_->Init(piano_);
    }
    // Undoes SetUp in reverse: the editor goes first, while the lists and instruments its nodes
    // show still exist. EdgeCaseTable also calls this by hand, so it must leave a state from which
    // SetUp can run again.
    void TearDown() override {
        editor_.reset();
        SetInstrumentPortProvider(nullptr);
        ShutdownNameLists();
    }

    static CNameList* AddList(CNameListSet* set, std::int32_t range, const char16_t* name) {
        auto* list = new CRealNameList(range, name, nullptr);
        set->InsertNameListSorted(list);
        return list;
    }
    // Expands the parent before looking, so that children not yet filled in are found too. The
    // label must match exactly, the first match wins, and nullptr means there is none. The parent
    // itself must not be null.
    CTreeViewNode* Child(CTreeViewNode* parent, std::u16string_view text) {
        editor_->Expand(parent, false);
        for (const auto& child : parent->Children()) {
            if (child->GetText() == text)
                return child.get();
        }
        return nullptr;
    }
    CTreeViewNode* Instr(std::u16string_view name) { return Child(editor_->InstrumentsRoot(), name); }
    // The index is a position below the instrument: 0 holds the banks, 1 the controllers, 2 the
    // RPNs and 4 the bank select method. It is not checked, and the instrument must exist.
    CTreeViewNode* Part(std::u16string_view instrument, int index) {
        CTreeViewNode* node = Instr(instrument);
        editor_->Expand(node, false);
        return node->Children()[static_cast<std::size_t>(index)].get();
    }
    CTreeViewNode* BankRoot() { return Part(u"Piano", 0); }
    // The kinds used here are 0 for patch name lists, 2 for controller lists and 5 for bank select
    // methods.
    CTreeViewNode* NamesRoot(int kind) { return editor_->NameRoots()[static_cast<std::size_t>(kind)].get(); }
    CTreeViewNode* ListNode(int kind, std::u16string_view name) { return Child(NamesRoot(kind), name); }
    std::vector<std::u16string> Texts(CTreeViewNode* parent) {
        editor_->Expand(parent, false);
        std::vector<std::u16string> texts;
        for (const auto& child : parent->Children())
            texts.push_back(child->GetText());
        return texts;
    }
    // Includes the default instrument, which the tree leaves out: with Piano and Organ the count
    // is 3 while the tree shows two nodes.
    int InstrumentCount() { return GetInstruments()->GetCount(); }

    vexil_test::ScopedConfigFolder folder_;
    vexil_test::FakeInstrMgrHostApp app_;
    EdFakeTree instrTree_;
    EdFakeTree namesTree_;
    EdFakeHost host_;
    // Declared after the trees and the host it was built with, so even without TearDown it would
    // be destroyed before them.
    std::unique_ptr<CInstrumentEditor> editor_;
    CInstrument* piano_ = nullptr;
    CNameList* patchA_ = nullptr;
    CNameList* patchB_ = nullptr;
    CNameList* notes_ = nullptr;
    CNameList* ctrl_ = nullptr;
};

// Piano was added before Organ, yet Organ comes first, so the tree is sorted by name. The last
// names root holds the four bank select methods.
TEST_F(InstrumentEditorTest, TreesShowRegistryWithoutDefaultInstrument) {
    EXPECT_EQ(Texts(editor_->InstrumentsRoot()), (std::vector<std::u16string>{u"Organ", u"Piano"}));
    EXPECT_EQ(host_.instrumentText, u"Piano");
    EXPECT_EQ(editor_->Selected(), Instr(u"Piano"));
    EXPECT_EQ(Texts(BankRoot()), (std::vector<std::u16string>{u"* = Patches A", u"5 = Patches B"}));
    EXPECT_EQ(Texts(NamesRoot(5)).size(), 4u);
    // Every node the editor shows has a live item in its tree.
    for (const auto& [item, node] : instrTree_.items)
        EXPECT_EQ(node->Item(), item);
}

// The refusals and no-ops of the editor, one row each: the action runs on a
// fresh editor and the row checks what must hold afterwards.
TEST_F(InstrumentEditorTest, EdgeCaseTable) {
    // Both functions get the fixture as a parameter instead of capturing it. A failed ASSERT
    // inside act leaves only that lambda, and check still runs afterwards.
    struct Row {
        const char* name;
        std::function<void(InstrumentEditorTest&)> act;
        std::function<void(InstrumentEditorTest&)> check;
    };
    const std::vector<Row> rows = {
        {"cancelled new instrument leaves the registry",
         [](InstrumentEditorTest& t) {
             t.editor_->RunCommand(t.editor_->InstrumentsRoot(), kCmdAddChild);
             EXPECT_TRUE(t.editor_->IsEditing());
             // The new instrument is already registered while its label is being edited, hence 4
             // instead of 3. Cancelling has to take it out of the registry again, not just out of
             // the tree.
             EXPECT_EQ(t.InstrumentCount(), 4);
             t.editor_->CancelLabelEdit();
         },
         [](InstrumentEditorTest& t) {
             EXPECT_EQ(t.InstrumentCount(), 3);
             EXPECT_EQ(t.Texts(t.editor_->InstrumentsRoot()).size(), 2u);
         }},
        {"new instrument named after another one is discarded with 28001",
         [](InstrumentEditorTest& t) {
             t.editor_->OnKey(t.Instr(u"Organ"), CInstrumentEditor::Key::kInsert);
             // The name belongs to Piano already. Since the item is new, the refusal removes it
             // altogether, whereas the rename in the next row only falls back to the old name.
             t.editor_->EndLabelEdit(u"Piano");
         },
         [](InstrumentEditorTest& t) {
             EXPECT_EQ(t.InstrumentCount(), 3);
             EXPECT_EQ(t.app_.messages, std::vector<std::u16string>{resources::loadString(28001)});
             EXPECT_FALSE(t.editor_->IsNewItem());
         }},
        {"rename onto another instrument refused with 28001",
         [](InstrumentEditorTest& t) {
             t.editor_->OnKey(t.Instr(u"Organ"), CInstrumentEditor::Key::kF2);
             t.editor_->EndLabelEdit(u"Piano");
         },
         [](InstrumentEditorTest& t) {
             EXPECT_NE(t.Instr(u"Organ"), nullptr);
             EXPECT_EQ(t.InstrumentCount(), 3);
             EXPECT_EQ(t.app_.messages, std::vector<std::u16string>{resources::loadString(28001)});
         }},
        {"list rename differing only in case refused with 28002",
         [](InstrumentEditorTest& t) {
             t.editor_->OnKey(t.ListNode(0, u"Patches A"), CInstrumentEditor::Key::kF2);
             // Only the case differs from the list's own current name, and it is still refused as
             // taken: the comparison ignores case and does not leave out the list being renamed.
             t.editor_->EndLabelEdit(u"PATCHES A");
         },
         [](InstrumentEditorTest& t) {
             EXPECT_EQ(t.patchA_->GetListName(), u"Patches A");
             EXPECT_EQ(t.app_.messages, std::vector<std::u16string>{resources::loadString(28002)});
         }},
        {"current default controller list not deletable",
         [](InstrumentEditorTest& t) {
             SetDefaultControllerNames(t.ctrl_);
             CTreeViewNode* node = t.ListNode(2, u"My Controllers");
             ASSERT_NE(node, nullptr);
             const TreeMenu menu = t.editor_->ContextMenu(node);
             // The menu entry is disabled, but the Delete key does not go through the menu, so the
             // editor has to refuse there as well. It does so with a sound and without asking
             // anything.
             EXPECT_FALSE(menu[2].enabled);
             t.editor_->OnKey(node, CInstrumentEditor::Key::kDelete);
         },
         [](InstrumentEditorTest& t) {
             EXPECT_EQ(GetDefaultControllerNames().Get(), t.ctrl_);
             EXPECT_NE(t.ListNode(2, u"My Controllers"), nullptr);
             EXPECT_EQ(t.host_.Exclamations(), 1);
             EXPECT_TRUE(t.host_.confirms.empty());
         }},
        {"controller list dropped on the RPN node refused",
         [](InstrumentEditorTest& t) {
             CTreeViewNode* rpn = t.Part(u"Piano", 2);
             ASSERT_TRUE(t.editor_->BeginDrag(t.ListNode(2, u"My Controllers")));
             EXPECT_FALSE(t.editor_->IsDropTarget(rpn));
             t.editor_->DropOn(rpn);
         },
         [](InstrumentEditorTest& t) {
             EXPECT_NE(t.piano_->GetRpnNames().Get(), t.ctrl_);
             EXPECT_EQ(t.host_.Exclamations(), 1);
         }},
        {"B dropped on A when B is based on A changes nothing",
         [](InstrumentEditorTest& t) {
             // B already rests on A, so basing A on B would close a loop and a name lookup could
             // go round for ever. The drop is turned down before any confirmation is asked.
             t.patchB_->SetBasedOn(t.patchA_);
             ASSERT_TRUE(t.editor_->BeginDrag(t.ListNode(0, u"Patches B")));
             t.editor_->DropOn(t.ListNode(0, u"Patches A"));
         },
         [](InstrumentEditorTest& t) {
             EXPECT_EQ(t.patchA_->GetBasedOn(), nullptr);
             EXPECT_EQ(t.patchB_->GetBasedOn(), t.patchA_);
             EXPECT_TRUE(t.host_.confirms.empty());
         }},
        {"bank label 16384 refused with the exclamation sound",
         [](InstrumentEditorTest& t) {
             t.editor_->RunCommand(t.BankRoot(), kCmdAddChild);
             // Bank numbers run from 0 to 16383, so this is the first one too high. The map keeps
             // its two entries, and the node added for the edit disappears from the tree too.
             t.editor_->EndLabelEdit(u"16384 = Patches B");
         },
         [](InstrumentEditorTest& t) {
             EXPECT_EQ(t.host_.Exclamations(), 1);
             EXPECT_EQ(t.piano_->PatchMap().size(), 2u);
             EXPECT_EQ(t.Texts(t.BankRoot()).size(), 2u);
         }},
        {"bank label naming an unknown list refused",
         [](InstrumentEditorTest& t) {
             t.editor_->RunCommand(t.BankRoot(), kCmdAddChild);
             // This label parses well, as 7 is a valid bank; it fails at the next step, when the
             // list name is looked up. The missing key for bank 7 shows that nothing was stored
             // halfway.
             t.editor_->EndLabelEdit(u"7 = No Such List");
         },
         [](InstrumentEditorTest& t) {
             EXPECT_EQ(t.host_.Exclamations(), 1);
             EXPECT_EQ(t.piano_->PatchMap().count(CInstrument::MapKey(7, -1)), 0u);
         }},
        {"OK while editing only ends the edit",
         [](InstrumentEditorTest& t) {
             t.editor_->OnKey(t.Instr(u"Organ"), CInstrumentEditor::Key::kF2);
             // With an edit open, OK takes its text as the new label and returns false, so the
             // dialog stays open. Saving and telling the application are left for a second OK.
             EXPECT_FALSE(t.editor_->OnOk(u"Church Organ"));
         },
         [](InstrumentEditorTest& t) {
             EXPECT_FALSE(t.editor_->IsEditing());
             EXPECT_NE(t.Instr(u"Church Organ"), nullptr);
             EXPECT_FALSE(fs::exists(t.folder_.path() / "MASTER.INS"));
             EXPECT_EQ(t.app_.changes, 0);
         }},
        {"a name item drag always ends with the exclamation sound",
         [](InstrumentEditorTest& t) {
             t.patchA_->SetName(3, u"Strings");
             CTreeViewNode* item = t.Child(t.ListNode(0, u"Patches A"), u"3 = Strings");
             ASSERT_NE(item, nullptr);
             // Four targets, one of them no node at all, give the four exclamations counted in
             // check. A drop ends the drag even when refused, which is why BeginDrag is repeated
             // for each target.
             for (CTreeViewNode* target : {t.BankRoot(), t.ListNode(0, u"Patches B"), t.NamesRoot(0),
                                           static_cast<CTreeViewNode*>(nullptr)}) {
                 ASSERT_TRUE(t.editor_->BeginDrag(item));
                 EXPECT_FALSE(t.editor_->IsDropTarget(target));
                 t.editor_->DropOn(target);
             }
         },
         [](InstrumentEditorTest& t) {
             EXPECT_EQ(t.host_.Exclamations(), 4);
             EXPECT_EQ(t.piano_->PatchMap().size(), 2u);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The framework has already run SetUp once, so each row tears down first and then builds
        // anew; the framework's final TearDown pairs with the last row. The host is replaced only
        // after the editor using it is gone. app_.changes is not reset, so the row expecting 0
        // relies on earlier rows not saving.
        TearDown();
        host_ = EdFakeHost();
        app_.messages.clear();
        SetUp();
        row.act(*this);
        row.check(*this);
    }
}

TEST_F(InstrumentEditorTest, MapEntryLabelParsing) {
    // number and list are compared only for labels that should parse. The rows probe the upper
    // limit from both sides (16383 and 16384, 127 and 128), missing parts, and spaces around the
    // list name, which are trimmed.
    struct Case {
        const char16_t* text;
        std::int32_t max;
        bool ok;
        std::int32_t number;
        const char16_t* list;
    };
    const Case cases[] = {
        {u"-1 = X", 16383, false, 0, u""},  // must begin with a digit or "*"
        {u"* = Patches A", 16383, true, -1, u"Patches A"},
        {u"0=  Patches A  ", 16383, true, 0, u"Patches A"},
        {u"16383 = X", 16383, true, 16383, u"X"},
        {u"16384 = X", 16383, false, 0, u""},
        {u"127 = Drum Keys", 127, true, 127, u"Drum Keys"},
        {u"128 = Drum Keys", 127, false, 0, u""},
        {u"12 Drum Keys", 127, false, 0, u""},
        {u"1x = A", 127, false, 0, u""},
        {u"", 127, false, 0, u""},
    };
    for (const Case& c : cases) {
        // 99 occurs nowhere in the table, so a parser that returns true without setting the number
        // is caught.
        std::int32_t number = 99;
        std::u16string list;
        const bool ok = ParseMapEntryLabel(c.text, c.max, true, &number, &list);
        EXPECT_EQ(ok, c.ok) << platform::text::toUtf8(c.text);
        if (ok && c.ok) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(list, c.list);
        }
    }
    std::int32_t number = 0;
    std::u16string name;
    // The third argument decides whether "*" may stand for the number; the same form of label
    // passes in the table, where it is true.
    EXPECT_FALSE(ParseMapEntryLabel(u"* = A", 127, false, &number, &name));
    // Here the limit is the size of the range and not the highest number: 16384 admits 16383, and
    // 128 refuses 128. ParseMapEntryLabel takes the highest number itself, so 127 there and 128
    // here mean the same range.
    EXPECT_TRUE(ParseNameItemLabel(u"16383 = Last", 16384, &number, &name));
    EXPECT_FALSE(ParseNameItemLabel(u"128 = Too far", 128, &number, &name));
}

TEST_F(InstrumentEditorTest, BankAndPatchLabelsEditTheMaps) {
    // Renumbering bank 5 moves its entry; the old node goes.
    CTreeViewNode* bank5 = Child(BankRoot(), u"5 = Patches B");
    ASSERT_TRUE(editor_->BeginLabelEdit(bank5));
    // One label changes both halves of the entry, the bank from 5 to 9 and the list from B to A.
    // The old key must vanish from the map, or the instrument would answer for both banks.
    editor_->EndLabelEdit(u"9 = Patches A");
    EXPECT_EQ(piano_->PatchMap().count(CInstrument::MapKey(5, -1)), 0u);
    EXPECT_EQ(piano_->GetPatchNames(9).Get(), patchA_);
    EXPECT_EQ(Texts(BankRoot()), (std::vector<std::u16string>{u"* = Patches A", u"9 = Patches A"}));
    // Renumbering the any-bank entry keeps it and adds the new one.
    ASSERT_TRUE(editor_->BeginLabelEdit(Child(BankRoot(), u"* = Patches A")));
    editor_->EndLabelEdit(u"2 = Patches B");
    EXPECT_EQ(Texts(BankRoot()),
              (std::vector<std::u16string>{u"* = Patches A", u"2 = Patches B", u"9 = Patches A"}));
    // Deleting the any-bank entry resets it to the default instead.
    editor_->OnKey(Child(BankRoot(), u"* = Patches A"), CInstrumentEditor::Key::kDelete);
    // The any-bank entry is the fallback for banks without one of their own, so Delete leaves the
    // key in place and only swaps its list for the default.
    EXPECT_EQ(piano_->PatchMap().at(CInstrument::MapKey(-1, -1)).Get(), GetDefaultPatchNames().Get());
    // A patch entry below bank 2.
    CTreeViewNode* bank2 = Child(BankRoot(), u"2 = Patches B");
    editor_->Expand(bank2, false);
    CTreeViewNode* patchRoot = bank2->Children()[0].get();
    editor_->RunCommand(patchRoot, kCmdAddChild);
    editor_->EndLabelEdit(u"* = Drum Keys");
    // The "*" patch entry covers each patch of the bank, so patch 40, which has no entry of its
    // own, finds the list as well.
    EXPECT_EQ(piano_->GetNoteNames(2, 40).Get(), notes_);
    EXPECT_EQ(Texts(patchRoot), std::vector<std::u16string>{u"* = Drum Keys"});
}

TEST_F(InstrumentEditorTest, DrumFlagsToggleFromTheNodeMenu) {
    CTreeViewNode* bank5 = Child(BankRoot(), u"5 = Patches B");
    // The drum switch is the last entry of a bank's menu and its check mark shows the current
    // flag. The same command turns it on and off, so two runs bring the bank back to where it
    // began.
    TreeMenu menu = editor_->ContextMenu(bank5);
    ASSERT_EQ(menu.back().id, kCmdNodeFirst);
    EXPECT_FALSE(menu.back().checked);
    editor_->RunCommand(bank5, kCmdNodeFirst);
    EXPECT_NE(piano_->IsDrum(5, -1), 0);
    EXPECT_TRUE(editor_->ContextMenu(bank5).back().checked);
    editor_->RunCommand(bank5, kCmdNodeFirst);
    EXPECT_EQ(piano_->IsDrum(5, -1), 0);

    // The patch entry is set directly on the instrument, so it must be there before the bank is
    // expanded for its node to be found.
    piano_->SetNoteNames(5, 10, notes_);
    editor_->Expand(bank5, false);
    CTreeViewNode* patch = Child(bank5->Children()[0].get(), u"10 = Drum Keys");
    ASSERT_NE(patch, nullptr);
    editor_->RunCommand(patch, kCmdNodeFirst);
    EXPECT_NE(piano_->IsDrum(5, 10), 0);
    // The flag belongs to patch 10 alone. The bank's own flag was switched off again above, so it
    // cannot stand in for the patch's.
    EXPECT_EQ(piano_->IsDrum(5, 11), 0);
}

TEST_F(InstrumentEditorTest, NameItemsNumberAfterTheirSibling) {
    CTreeViewNode* list = ListNode(0, u"Patches A");
    editor_->RunCommand(list, kCmdAddChild);
    // The editor proposes the number and selects from position 4, just behind "0 = ", so typing
    // replaces only the name part.
    EXPECT_EQ(namesTree_.editText, u"0 = ");
    EXPECT_EQ(namesTree_.editSelectFrom, 4u);
    editor_->EndLabelEdit(u"0 = Grand");
    CTreeViewNode* grand = Child(list, u"0 = Grand");
    ASSERT_NE(grand, nullptr);
    // Insert on an item starts a new one after it, while kCmdAddChild on the list starts with
    // number 0. That is why the command is refused below once 0 has a name.
    editor_->OnKey(grand, CInstrumentEditor::Key::kInsert);
    editor_->EndLabelEdit(u"1 = Bright");
    EXPECT_EQ(std::u16string(patchA_->GetRawName(1)), u"Bright");
    // Number 0 is named: a second first item is refused.
    editor_->RunCommand(list, kCmdAddChild);
    EXPECT_FALSE(editor_->IsEditing());
    EXPECT_EQ(host_.Exclamations(), 1);
    // A label that does not parse is edited again; renumbering moves the name.
    ASSERT_TRUE(editor_->BeginLabelEdit(Child(list, u"1 = Bright")));
    editor_->EndLabelEdit(u"Bright");
    // The edit stays open after the label without a number, so the next EndLabelEdit continues the
    // same edit. Renaming 1 to 4 then has to clear the name at 1, or both numbers would carry it.
    EXPECT_TRUE(editor_->IsEditing());
    editor_->EndLabelEdit(u"4 = Bright");
    EXPECT_FALSE(patchA_->HasName(1, false));
    EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"0 = Grand", u"4 = Bright"}));
    editor_->OnKey(Child(list, u"0 = Grand"), CInstrumentEditor::Key::kDelete);
    EXPECT_FALSE(patchA_->HasName(0, false));
    EXPECT_EQ(Texts(list), std::vector<std::u16string>{u"4 = Bright"});
}

TEST_F(InstrumentEditorTest, DeletionsAskAndRevertAssignments) {
    // Gives Piano a use outside the editor, so the test can see that deleting it sends port 0,
    // channel 3 back to the default instrument and leaves no pointer to the deleted one.
    AssignInstrument(0, 3, piano_);
    host_.answer = false;
    editor_->OnKey(Instr(u"Piano"), CInstrumentEditor::Key::kDelete);
    EXPECT_EQ(InstrumentCount(), 3);
    host_.answer = true;
    editor_->OnKey(Instr(u"Piano"), CInstrumentEditor::Key::kDelete);
    // The icons of both attempts add up: the refused one stops after its first question, and the
    // accepted one goes on to a second, which carries the stop icon. After that piano_ must not be
    // used.
    EXPECT_EQ(host_.confirmIcons, (std::vector<Sound>{Sound::kExclamation, Sound::kExclamation, Sound::kStop}));
    EXPECT_EQ(InstrumentCount(), 2);
    EXPECT_EQ(GetPortInstrument(0, 3), GetDefaultInstrument());
    EXPECT_EQ(Instr(u"Piano"), nullptr);
    // A used list asks twice; instruments fall back to the defaults.
    CInstrument* organ = nullptr;
    // The fixture keeps no pointer to Organ, so it is looked up by name. It is given the list to
    // make it a used one before the deletion.
    ASSERT_TRUE(FindInstrument(u"Organ", &organ));
    organ->SetControllerNames(ctrl_);
    host_.confirms.clear();
    editor_->OnKey(ListNode(2, u"My Controllers"), CInstrumentEditor::Key::kDelete);
    EXPECT_EQ(host_.confirms.size(), 2u);
    EXPECT_EQ(organ->GetControllerNames().Get(), GetDefaultControllerNames().Get());
    EXPECT_EQ(ListNode(2, u"My Controllers"), nullptr);
}

TEST_F(InstrumentEditorTest, DropsSetListsMethodsAndBases) {
    ASSERT_TRUE(editor_->BeginDrag(ListNode(2, u"My Controllers")));
    editor_->DropOn(Part(u"Piano", 1));
    EXPECT_EQ(piano_->GetControllerNames().Get(), ctrl_);

    // The fourth child is method 3, as the methods are numbered from 0.
    ASSERT_TRUE(editor_->BeginDrag(NamesRoot(5)->Children()[3].get()));
    editor_->DropOn(Part(u"Piano", 4));
    EXPECT_EQ(piano_->GetBankSelMethod(), IInstrument::kBankSelMethod3);

    // Dropping on the bank root does not say which bank is meant, so the editor asks, and the host
    // replies with this number. 300 lies beyond 127, the limit for patches, but is valid for a
    // bank.
    host_.number = 300;
    ASSERT_TRUE(editor_->BeginDrag(ListNode(0, u"Patches B")));
    editor_->DropOn(BankRoot());
    EXPECT_EQ(piano_->GetPatchNames(300).Get(), patchB_);
    EXPECT_NE(Child(BankRoot(), u"300 = Patches B"), nullptr);

    // Basing A on B asks first; dropping B on its names root removes the base.
    ASSERT_TRUE(editor_->BeginDrag(ListNode(0, u"Patches B")));
    editor_->DropOn(ListNode(0, u"Patches A"));
    EXPECT_EQ(patchA_->GetBasedOn(), patchB_);
    ASSERT_TRUE(editor_->BeginDrag(ListNode(0, u"Patches A")));
    EXPECT_TRUE(editor_->IsDropTarget(NamesRoot(0)));
    // The list dragged is the one that has a base; dropping it on the root of its own kind makes
    // it stand alone again.
    editor_->DropOn(NamesRoot(0));
    EXPECT_EQ(patchA_->GetBasedOn(), nullptr);
    // Five drops lead to just two confirmations, and none of them is refused with a sound.
    EXPECT_EQ(host_.confirms.size(), 2u);
    EXPECT_EQ(host_.Exclamations(), 0);
}

TEST_F(InstrumentEditorTest, ImportAddsChosenInstrumentsAndRebuilds) {
    const fs::path file = folder_.path() / "more.ins";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before Import reads it. Binary mode keeps the line ends exactly as written.
    std::ofstream(file, std::ios::binary) << ".Instrument Definitions\r\n\r\n[Harp]\r\n\r\n[Bells]\r\n";
    host_.importFile = file;
    host_.toImport = {u"Bells"};
    editor_->Import();
    EXPECT_EQ(host_.offered, (std::vector<std::u16string>{u"Harp", u"Bells"}));
    // Harp was offered but not chosen, so it stays out, while Bells is sorted in among the
    // instruments already there.
    EXPECT_EQ(Texts(editor_->InstrumentsRoot()), (std::vector<std::u16string>{u"Bells", u"Organ", u"Piano"}));
    EXPECT_EQ(editor_->LastFolder(), folder_.path());

    const fs::path empty = folder_.path() / "empty.ins";
    std::ofstream(empty, std::ios::binary) << "; nothing\r\n";
    host_.importFile = empty;
    editor_->Import();
    // The list holds this one message only, so the successful import before it reported nothing. A
    // file without instruments is answered with text 28020.
    EXPECT_EQ(app_.messages, std::vector<std::u16string>{resources::loadString(28020)});
}

TEST_F(InstrumentEditorTest, ExportWritesOneInstrumentAndRemembersTheFolder) {
    // A folder other than the configuration folder is used, so the last check can tell a
    // remembered choice from the starting value. It must exist before the file is written.
    fs::create_directories(folder_.path() / "out");
    host_.exportFile = folder_.path() / "out" / "piano.ins";
    const TreeMenu menu = editor_->ContextMenu(Instr(u"Piano"));
    // Instrument nodes use this command id for export, while bank nodes use it for the drum flag;
    // the id means something only together with the node it is run on.
    ASSERT_EQ(menu.back().id, kCmdNodeFirst);
    editor_->RunCommand(Instr(u"Piano"), kCmdNodeFirst);
    std::vector<std::u16string> names;
    ASSERT_TRUE(ScanInstrumentNames(host_.exportFile, names));
    EXPECT_EQ(names, std::vector<std::u16string>{u"Piano"});
    EXPECT_EQ(editor_->LastFolder(), folder_.path() / "out");
}

TEST_F(InstrumentEditorTest, OkSavesMasterInsAndTellsTheApplication) {
    editor_->OnKey(Instr(u"Organ"), CInstrumentEditor::Key::kF2);
    editor_->EndLabelEdit(u"Harmonium");
    // No edit is open any more, so this OK saves and returns true, which lets the dialog close.
    EXPECT_TRUE(editor_->OnOk(u""));
    const fs::path master = folder_.path() / "MASTER.INS";
    ASSERT_TRUE(fs::exists(master));
    std::vector<std::u16string> names;
    ASSERT_TRUE(ScanInstrumentNames(master, names));
    // Other instruments may be in the file as well, so only the new name's presence and the old
    // name's absence are checked.
    EXPECT_NE(std::find(names.begin(), names.end(), u"Harmonium"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"Organ"), names.end());
    // The first text names the file while it is being saved and the second, an empty one, clears
    // the status line again.
    ASSERT_EQ(app_.statusTexts.size(), 2u);
    EXPECT_NE(app_.statusTexts[0].find(u"MASTER.INS"), std::u16string::npos);
    EXPECT_EQ(app_.statusTexts[1], u"");
    EXPECT_EQ(app_.changes, 1);
    // Cancel ends a drag first, then an edit, then closes.
    ASSERT_TRUE(editor_->BeginDrag(ListNode(0, u"Patches A")));
    // The drag uses up the first Cancel, and the dialog stays open; with nothing pending, the
    // second one returns true and closes it.
    EXPECT_FALSE(editor_->OnCancel());
    EXPECT_TRUE(editor_->OnCancel());
}

}  // namespace
