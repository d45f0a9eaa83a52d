#include "midi/instruments/instrument_editor.h"

#include <algorithm>
#include <cwctype>

#include "interfaces/instr_mgr_host_app.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "midi/instruments/instrument_settings.h"
#include "platform/system/format.h"
#include "resources/string_table.h"

namespace {

using Sound = IInstrumentEditorHost::Sound;
using resources::loadString;

enum : std::uint32_t {
    kIdsInstrumentExists = 28001,
    kIdsListExists = 28002,
    kIdsBankSelMethod0 = 28003,
    kIdsBankSelMethod2 = 28004,
    kIdsBankSelMethod1 = 28005,
    kIdsBankSelMethod3 = 28006,
    kIdsConfirmDeleteInstrument = 28007,
    kIdsConfirmDeleteAssigned = 28008,
    kIdsConfirmDeleteList = 28010,
    kIdsConfirmDeleteUsedList = 28011,
    kIdsNoInstrumentsInFile = 28020,
    kIdsMenuDelete = 28021,
    kIdsMenuExpand = 28022,
    kIdsRootInstruments = 28026,
    kIdsKindInstrument = 28027,
    kIdsRootBanks = 28028,
    kIdsKindBank = 28029,
    kIdsRootPatches = 28030,
    kIdsKindPatch = 28031,
    kIdsRootPatchNames = 28032,
    kIdsKindPatchNames = 28033,
    kIdsRootNoteNames = 28034,
    kIdsKindNoteNames = 28035,
    kIdsRootCtrlNames = 28036,
    kIdsKindCtrlNames = 28037,
    kIdsRootRpnNames = 28038,
    kIdsKindRpnNames = 28039,
    kIdsRootNrpnNames = 28040,
    kIdsKindNrpnNames = 28041,
    kIdsRootBankSel = 28044,
    kIdsNewInstrumentName = 28045,
    kIdsMenuExport = 28046,
    kIdsPrefixCtrl = 28047,
    kIdsPrefixRpn = 28048,
    kIdsPrefixNrpn = 28049,
    kIdsPrefixBankSel = 28050,
    kIdsMenuDrum = 28053,
    kIdsNewListName = 28056,
    kIdsMenuRename = 28062,
    kIdsKindName = 28063,
    kIdsMenuNewSibling = 28064,
    kIdsMenuNewChild = 28065,
    kIdsConfirmUnbase = 28066,
    kIdsConfirmBase = 28067,
    kIdsSavingDefinitions = 28068,
};

constexpr std::int32_t kMaxBank = 16383;
constexpr std::int32_t kMaxPatch = 127;

std::u16string BankSelMethodText(int method) {
    static constexpr std::uint32_t kIds[] = {kIdsBankSelMethod0, kIdsBankSelMethod1,
                                             kIdsBankSelMethod2, kIdsBankSelMethod3};
    return loadString(kIds[method & 3]);
}

std::u16string NumberText(std::int32_t number) {
    return number == -1 ? std::u16string(u"*") : platform::text::formatW(u"%d", number);
}

std::u16string ListNameOf(const CNameList* list) {
    return list != nullptr ? list->GetListName() : std::u16string();
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The decimal number before "=" (blanks around it allowed), or -1 for "*".
bool ParseNumberBeforeEquals(std::u16string_view text, bool allowAny, std::int64_t* number,
                             std::u16string_view* rest) {
    const std::size_t equals = text.find(u'=');
    if (text.empty() || equals == std::u16string_view::npos)
        return false;
    const std::u16string_view head = Trim(text.substr(0, equals));
    *rest = text.substr(equals + 1);
    if (allowAny && head == u"*") {
        *number = -1;
        return true;
    }
    if (head.empty() || !IsDigit(text.front()))
        return false;
    std::int64_t value = 0;
    for (char16_t c : head) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + (c - u'0');
        if (value > 1'000'000)
            return false;
    }
    *number = value;
    return true;
}

CNameListSet* SetOfKind(int kind) {
    switch (kind) {
    case 0: return GetPatchNameLists();
    case 1: return GetNoteNameLists();
    case 2: return GetControllerNameLists();
    case 3: return GetRpnNameLists();
    default: return GetNrpnNameLists();
    }
}

// The set that holds the list, as an index 0..4, or -1.
int KindOfList(const CNameList* list) {
    for (int kind = 0; kind < 5; ++kind) {
        CNameListSet* set = SetOfKind(kind);
        for (int i = 0; set != nullptr && i < set->GetCount(); ++i) {
            if (set->GetAt(i) == list)
                return kind;
        }
    }
    return -1;
}

bool IsDefaultOfAnyKind(const CNameList* list) {
    return GetDefaultPatchNames().Get() == list || GetDefaultNoteNames().Get() == list ||
           GetDefaultControllerNames().Get() == list || GetDefaultRpnNames().Get() == list ||
           GetDefaultNrpnNames().Get() == list;
}

CNameList* FindList(int kind, std::u16string_view name) {
    CNameList* list = nullptr;
    CNameListSet* set = SetOfKind(kind);
    return set != nullptr && set->FindNameListByName(name, &list) ? list : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Label parsing

bool ParseMapEntryLabel(std::u16string_view text, std::int32_t maxNumber, bool allowAny,
                        std::int32_t* number, std::u16string* listName) {
    if (text.empty() || !(IsDigit(text.front()) || (allowAny && text.front() == u'*')))
        return false;
    std::int64_t value = 0;
    std::u16string_view rest;
    if (!ParseNumberBeforeEquals(text, allowAny, &value, &rest))
        return false;
    if (value < -1 || value > maxNumber)
        return false;
    *number = static_cast<std::int32_t>(value);
    *listName = std::u16string(Trim(rest));
    return true;
}

bool ParseNameItemLabel(std::u16string_view text, std::int32_t range, std::int32_t* number,
                        std::u16string* name) {
    std::int64_t value = 0;
    std::u16string_view rest;
    if (!ParseNumberBeforeEquals(text, false, &value, &rest) || value < 0 || value >= range)
        return false;
    *number = static_cast<std::int32_t>(value);
    *name = std::u16string(Trim(rest));
    return true;
}

// ---------------------------------------------------------------------------
// Base node

CTreeViewNode::~CTreeViewNode() {
    m_editor.OnNodeDeleted(this);
}

bool CTreeViewNode::OnInserted() {
    if (!HasChildrenOnDemand())
        Populate();
    return true;
}

std::u16string CTreeViewNode::BeginLabelEdit(std::size_t* selectFrom) {
    *selectFrom = 0;
    return GetText();
}

CInstrument* CTreeViewNode::GetInstrument() const {
    return m_parent != nullptr ? m_parent->GetInstrument() : nullptr;
}

CTreeViewNode* CTreeViewNode::InsertChild(std::unique_ptr<CTreeViewNode> node, CTreeViewNode* after) {
    CTreeViewNode* raw = node.get();
    raw->m_parent = this;
    auto at = m_children.begin();
    if (after != nullptr) {
        at = std::find_if(m_children.begin(), m_children.end(),
                          [after](const auto& child) { return child.get() == after; });
        at = at == m_children.end() ? at : at + 1;
    } else {
        at = m_children.end();
    }
    const TreeItem afterItem = at == m_children.begin() ? 0 : (*(at - 1))->m_item;
    m_children.insert(at, std::move(node));
    raw->m_item = m_tree.InsertItem(m_item, afterItem, raw);
    raw->OnInserted();
    return raw;
}

void CTreeViewNode::InsertAsRoot(TreeItem after) {
    m_item = m_tree.InsertItem(0, after, this);
    OnInserted();
}

void CTreeViewNode::Remove() {
    CTreeViewNode* parent = m_parent;
    m_tree.DeleteItem(m_item);
    if (parent == nullptr)
        return;
    auto& siblings = parent->m_children;
    auto at = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& child) { return child.get() == this; });
    if (at != siblings.end())
        siblings.erase(at);  // destroys this node
}

void CTreeViewNode::Populate() {
    if (m_populated)
        return;
    m_populated = true;
    AddChildren();
}

void CTreeViewNode::RemoveChildren() {
    while (!m_children.empty())
        m_children.back()->Remove();
    m_populated = false;
}

bool CTreeViewNode::LessThan(const CTreeViewNode& other) const {
    return platform::text::compareNoCase(GetText(), other.GetText()) < 0;
}

void CTreeViewNode::SortChildren() {
    std::stable_sort(m_children.begin(), m_children.end(),
                     [](const auto& a, const auto& b) { return a->LessThan(*b); });
    std::vector<TreeItem> order;
    for (const auto& child : m_children)
        order.push_back(child->m_item);
    m_tree.SortChildren(m_item, order);
}

// ---------------------------------------------------------------------------
// Node kinds

namespace {

int FolderImage(int state) { return (state & kNodeStateExpanded) ? kImageFolderOpen : kImageFolder; }

class CNodeStatic : public CTreeViewNode {
public:
    CNodeStatic(CInstrumentEditor& editor, ITreeHost& tree, std::uint32_t labelId)
        : CTreeViewNode(editor, tree), m_labelId(labelId) {}
    std::u16string GetText() const override { return loadString(m_labelId); }
    int GetImage(int state) const override { return FolderImage(state); }

private:
    std::uint32_t m_labelId;
};

}  // namespace

// Instrument tree -------------------------------------------------------------

// A list node (not an item) of the names tree whose list is of the set.
static bool IsWholeListOfKind(const CTreeViewNode* dragged, int kind);

// A bank's or a patch's entry of an instrument's name maps: "number = list",
// with -1 ("*") for any bank or patch.
class CNodeMapEntry : public CTreeViewNode {
public:
    int GetImage(int) const override { return kImageMapEntry; }
    static constexpr std::int32_t kUnnamed = -2;  // a new entry being named
    static constexpr std::int32_t kGone = -3;     // about to be deleted

    CNodeMapEntry(CInstrumentEditor& editor, ITreeHost& tree, std::int32_t number)
        : CTreeViewNode(editor, tree), m_number(number) {}
    std::int32_t Number() const { return m_number; }

    std::u16string GetText() const override {
        return m_number == kUnnamed ? std::u16string() : NumberText(m_number) + u" = " + ListNameOf(Entry(m_number));
    }
    bool LessThan(const CTreeViewNode& other) const override {
        return m_number < static_cast<const CNodeMapEntry&>(other).m_number;
    }
    bool CanEditLabel() const override { return true; }
    bool EndLabelEdit(const std::u16string& text) override;
    void CancelLabelEdit() override {
        if (m_number == kUnnamed)
            Remove();
    }
    bool CanAddSibling() const override { return true; }
    void AddSibling() override;
    bool CanDelete() const override { return m_number != kUnnamed; }
    void Delete() override {
        if (m_number == -1) {
            SetEntry(-1, DefaultList());  // the any entry stays, with the defaults
            Refresh();
            return;
        }
        SetEntry(m_number, nullptr);
        Remove();
    }
    void AddMenuItems(TreeMenu& menu, std::uint32_t firstId) override {
        menu.push_back({firstId, loadString(kIdsMenuDrum), m_number != kUnnamed, IsDrumEntry()});
    }
    void OnMenuCommand(std::uint32_t id, std::uint32_t firstId) override {
        if (id == firstId)
            SetDrumEntry(!IsDrumEntry());
    }
    bool CanDrop(const CTreeViewNode* dragged) const override {
        return m_number != kUnnamed && IsWholeListOfKind(dragged, ListKind());
    }
    void Drop(CTreeViewNode* dragged, CTreeViewNode** created) override {
        SetEntry(m_number, dragged->GetNameList());
        Refresh();
        *created = this;
    }

protected:
    virtual CNameList* Entry(std::int32_t number) const = 0;
    virtual void SetEntry(std::int32_t number, CNameList* list) = 0;
    virtual CNameList* DefaultList() const = 0;
    virtual std::int32_t MaxNumber() const = 0;
    virtual int ListKind() const = 0;
    virtual bool IsDrumEntry() const = 0;
    virtual void SetDrumEntry(bool drum) = 0;

private:
    std::int32_t m_number;
};

// The parent of map entries: the banks of an instrument, the patches of a bank.
class CNodeMapRoot : public CTreeViewNode {
public:
    using CTreeViewNode::CTreeViewNode;
    int GetImage(int state) const override { return FolderImage(state); }
    bool HasChildrenOnDemand() const override { return true; }
    bool CanAddChild() const override { return true; }
    void AddChild() override { AddEntry(nullptr); }
    void AddEntry(CTreeViewNode* after) {
        Populate();
        CTreeViewNode* node = InsertChild(MakeEntry(CNodeMapEntry::kUnnamed), after);
        Editor().Select(node);
        Editor().BeginLabelEdit(node);
    }
    // The node of the entry, created when missing.
    CTreeViewNode* ShowEntry(std::int32_t number) {
        Populate();
        for (const auto& child : Children()) {
            if (static_cast<CNodeMapEntry*>(child.get())->Number() == number) {
                child->Refresh();
                return child.get();
            }
        }
        CTreeViewNode* node = InsertChild(MakeEntry(number));
        SortChildren();
        return node;
    }
    bool CanDrop(const CTreeViewNode* dragged) const override { return IsWholeListOfKind(dragged, ListKind()); }
    void Drop(CTreeViewNode* dragged, CTreeViewNode** created) override {
        std::int32_t number = -1;
        if (!AskNumber(&number) || number < -1 || number > MaxNumber())
            return;
        SetEntry(number, dragged->GetNameList());
        *created = ShowEntry(number);
    }

protected:
    virtual std::unique_ptr<CTreeViewNode> MakeEntry(std::int32_t number) = 0;
    virtual bool AskNumber(std::int32_t* number) = 0;
    virtual void SetEntry(std::int32_t number, CNameList* list) = 0;
    virtual std::int32_t MaxNumber() const = 0;
    virtual int ListKind() const = 0;
};

bool CNodeMapEntry::EndLabelEdit(const std::u16string& text) {
    std::int32_t number = 0;
    std::u16string listName;
    CNameList* list = nullptr;
    if (!ParseMapEntryLabel(text, MaxNumber(), true, &number, &listName) ||
        (list = FindList(ListKind(), listName)) == nullptr) {
        Editor().Beep();
        CancelLabelEdit();
        return true;
    }
    SetEntry(number, list);
    auto* root = static_cast<CNodeMapRoot*>(Parent());
    const std::int32_t old = m_number;
    CInstrumentEditor& editor = Editor();
    if (old == kUnnamed || (old != -1 && old != number)) {
        if (old >= 0)
            SetEntry(old, nullptr);
        m_number = kGone;
        CTreeViewNode* shown = root->ShowEntry(number);
        Remove();
        editor.Select(shown);
        return true;
    }
    editor.Select(root->ShowEntry(number));
    return true;
}

void CNodeMapEntry::AddSibling() {
    static_cast<CNodeMapRoot*>(Parent())->AddEntry(this);
}

static CNameList* MapEntryList(const CInstrument::NameMap& map, std::uint32_t key) {
    auto it = map.find(key);
    return it != map.end() ? it->second.Get() : nullptr;
}

class CNodeInstrPatch final : public CNodeMapEntry {
public:
    CNodeInstrPatch(CInstrumentEditor& editor, ITreeHost& tree, std::int32_t bank, std::int32_t patch)
        : CNodeMapEntry(editor, tree, patch), m_bank(bank) {}
    std::u16string GetSiblingKindText() const override { return loadString(kIdsKindPatch); }

protected:
    CNameList* Entry(std::int32_t patch) const override {
        return MapEntryList(GetInstrument()->NoteMap(), CInstrument::MapKey(m_bank, patch));
    }
    void SetEntry(std::int32_t patch, CNameList* list) override { GetInstrument()->SetNoteNames(m_bank, patch, list); }
    CNameList* DefaultList() const override { return GetDefaultNoteNames().Get(); }
    std::int32_t MaxNumber() const override { return kMaxPatch; }
    int ListKind() const override { return 1; }
    bool IsDrumEntry() const override { return GetInstrument()->IsDrum(m_bank, Number()) != 0; }
    void SetDrumEntry(bool drum) override { GetInstrument()->SetDrum(m_bank, Number(), drum ? 1 : 0); }

private:
    std::int32_t m_bank;
};

class CNodeInstrPatchRoot final : public CNodeMapRoot {
public:
    CNodeInstrPatchRoot(CInstrumentEditor& editor, ITreeHost& tree, std::int32_t bank)
        : CNodeMapRoot(editor, tree), m_bank(bank) {}
    std::u16string GetText() const override { return loadString(kIdsRootPatches); }
    std::u16string GetChildKindText() const override { return loadString(kIdsKindPatch); }

protected:
    std::unique_ptr<CTreeViewNode> MakeEntry(std::int32_t patch) override {
        return std::make_unique<CNodeInstrPatch>(Editor(), Tree(), m_bank, patch);
    }
    bool AskNumber(std::int32_t* patch) override { return Editor().Host().AskPatchNumber(patch); }
    void SetEntry(std::int32_t patch, CNameList* list) override { GetInstrument()->SetNoteNames(m_bank, patch, list); }
    std::int32_t MaxNumber() const override { return kMaxPatch; }
    int ListKind() const override { return 1; }
    void AddChildren() override {
        for (const auto& entry : GetInstrument()->NoteMap()) {
            if (CInstrument::KeyBank(entry.first) == m_bank)
                InsertChild(MakeEntry(CInstrument::KeyPatch(entry.first)));
        }
        SortChildren();
    }

private:
    std::int32_t m_bank;
};

class CNodeInstrBank final : public CNodeMapEntry {
public:
    using CNodeMapEntry::CNodeMapEntry;
    std::u16string GetSiblingKindText() const override { return loadString(kIdsKindBank); }
    bool HasChildrenOnDemand() const override { return true; }

protected:
    CNameList* Entry(std::int32_t bank) const override {
        return MapEntryList(GetInstrument()->PatchMap(), CInstrument::MapKey(bank, -1));
    }
    void SetEntry(std::int32_t bank, CNameList* list) override { GetInstrument()->SetPatchNames(bank, list); }
    CNameList* DefaultList() const override { return GetDefaultPatchNames().Get(); }
    std::int32_t MaxNumber() const override { return kMaxBank; }
    int ListKind() const override { return 0; }
    bool IsDrumEntry() const override { return GetInstrument()->IsDrum(Number(), -1) != 0; }
    void SetDrumEntry(bool drum) override { GetInstrument()->SetDrum(Number(), -1, drum ? 1 : 0); }
    void AddChildren() override {
        if (Number() != kUnnamed)
            InsertChild(std::make_unique<CNodeInstrPatchRoot>(Editor(), Tree(), Number()));
    }
};

class CNodeInstrBankRoot final : public CNodeMapRoot {
public:
    using CNodeMapRoot::CNodeMapRoot;
    std::u16string GetText() const override { return loadString(kIdsRootBanks); }
    std::u16string GetChildKindText() const override { return loadString(kIdsKindBank); }

protected:
    std::unique_ptr<CTreeViewNode> MakeEntry(std::int32_t bank) override {
        return std::make_unique<CNodeInstrBank>(Editor(), Tree(), bank);
    }
    bool AskNumber(std::int32_t* bank) override { return Editor().Host().AskBankNumber(bank); }
    void SetEntry(std::int32_t bank, CNameList* list) override { GetInstrument()->SetPatchNames(bank, list); }
    std::int32_t MaxNumber() const override { return kMaxBank; }
    int ListKind() const override { return 0; }
    void AddChildren() override {
        for (const auto& entry : GetInstrument()->PatchMap())
            InsertChild(MakeEntry(CInstrument::KeyBank(entry.first)));
        SortChildren();
    }
};

// The controller, RPN and NRPN list of an instrument.
class CNodeInstrListRef : public CTreeViewNode {
public:
    CNodeInstrListRef(CInstrumentEditor& editor, ITreeHost& tree, int kind, std::uint32_t prefixId)
        : CTreeViewNode(editor, tree), m_kind(kind), m_prefixId(prefixId) {}
    std::u16string GetText() const override { return loadString(m_prefixId) + ListNameOf(List()); }
    int GetImage(int) const override { return kImageListRef; }
    bool CanDrop(const CTreeViewNode* dragged) const override { return IsWholeListOfKind(dragged, m_kind); }
    void Drop(CTreeViewNode* dragged, CTreeViewNode** created) override {
        CInstrument* instrument = GetInstrument();
        CNameList* list = dragged->GetNameList();
        if (m_kind == 2)
            instrument->SetControllerNames(list);
        else if (m_kind == 3)
            instrument->SetRpnNames(list);
        else
            instrument->SetNrpnNames(list);
        Refresh();
        *created = this;
    }

private:
    CNameList* List() const {
        CInstrument* instrument = GetInstrument();
        if (m_kind == 2)
            return instrument->GetControllerNames().Get();
        return m_kind == 3 ? instrument->GetRpnNames().Get() : instrument->GetNrpnNames().Get();
    }
    int m_kind;
    std::uint32_t m_prefixId;
};

class CNodeInstrCtrl final : public CNodeInstrListRef {
public:
    CNodeInstrCtrl(CInstrumentEditor& editor, ITreeHost& tree)
        : CNodeInstrListRef(editor, tree, 2, kIdsPrefixCtrl) {}
};
class CNodeInstrRpn final : public CNodeInstrListRef {
public:
    CNodeInstrRpn(CInstrumentEditor& editor, ITreeHost& tree)
        : CNodeInstrListRef(editor, tree, 3, kIdsPrefixRpn) {}
};
class CNodeInstrNrpn final : public CNodeInstrListRef {
public:
    CNodeInstrNrpn(CInstrumentEditor& editor, ITreeHost& tree)
        : CNodeInstrListRef(editor, tree, 4, kIdsPrefixNrpn) {}
};

class CNodeBankSelMethod final : public CTreeViewNode {
public:
    CNodeBankSelMethod(CInstrumentEditor& editor, ITreeHost& tree, int method)
        : CTreeViewNode(editor, tree), m_method(method) {}
    int GetImage(int) const override { return kImageBankSel; }
    int Method() const { return m_method; }
    std::u16string GetText() const override { return BankSelMethodText(m_method); }
    bool LessThan(const CTreeViewNode& other) const override {
        return m_method < static_cast<const CNodeBankSelMethod&>(other).m_method;
    }
    bool CanDrag() const override { return true; }

private:
    int m_method;
};

class CNodeInstrBankSel final : public CTreeViewNode {
public:
    using CTreeViewNode::CTreeViewNode;
    int GetImage(int) const override { return kImageBankSel; }
    std::u16string GetText() const override {
        return loadString(kIdsPrefixBankSel) + BankSelMethodText(GetInstrument()->GetBankSelMethod());
    }
    bool CanDrop(const CTreeViewNode* dragged) const override {
        return dynamic_cast<const CNodeBankSelMethod*>(dragged) != nullptr;
    }
    void Drop(CTreeViewNode* dragged, CTreeViewNode** created) override {
        GetInstrument()->m_bankSelMethod =
            static_cast<IInstrument::BankSelMethod>(static_cast<CNodeBankSelMethod*>(dragged)->Method());
        Refresh();
        *created = this;
    }
};

// An instrument or a name list: renamed with a check against the names of
// its kind, deleted after one or two confirmations, discarded when its first
// naming is cancelled.
class CNodeNamedObject : public CTreeViewNode {
public:
    using CTreeViewNode::CTreeViewNode;
    bool EndLabelEdit(const std::u16string& text) override {
        CInstrumentEditor& editor = Editor();
        const bool isNew = editor.IsNewItem();
        editor.ClearNewItem();
        if (text == GetText())
            return true;
        if (IsNameTaken(text)) {
            const std::uint32_t message = ClashMessageId();
            if (isNew)
                Discard();  // deletes this node
            editor.ShowHostMessage(message);
            return true;
        }
        ApplyName(text);
        Parent()->SortChildren();
        editor.Select(this);
        return true;
    }
    void CancelLabelEdit() override {
        if (Editor().IsNewItem()) {
            Editor().ClearNewItem();
            Discard();
        }
    }
    bool CanAddSibling() const override { return true; }

protected:
    virtual bool IsNameTaken(const std::u16string& name) const = 0;
    virtual std::uint32_t ClashMessageId() const = 0;
    virtual void ApplyName(const std::u16string& name) = 0;
    // Deletes the node and destroys its object.
    virtual void Discard() = 0;
    // The delete confirmation, and a second one with the stop icon when the
    // object is in use.
    bool ConfirmDelete(std::uint32_t textId, bool inUse, std::uint32_t inUseTextId) {
        IInstrumentEditorHost& host = Editor().Host();
        host.PlaySound(Sound::kExclamation);
        if (!host.Confirm(loadString(textId), Sound::kExclamation))
            return false;
        if (!inUse)
            return true;
        host.PlaySound(Sound::kStop);
        return host.Confirm(loadString(inUseTextId), Sound::kStop);
    }
};

class CNodeInstr final : public CNodeNamedObject {
public:
    CNodeInstr(CInstrumentEditor& editor, ITreeHost& tree, CInstrument* instrument)
        : CNodeNamedObject(editor, tree), m_instrument(instrument) {}
    int GetImage(int) const override { return kImageInstrument; }
    CInstrument* GetInstrument() const override { return m_instrument; }
    std::u16string GetText() const override { return m_instrument->Name(); }
    bool HasChildrenOnDemand() const override { return true; }
    bool CanEditLabel() const override { return true; }
    std::u16string GetSiblingKindText() const override { return loadString(kIdsKindInstrument); }
    void AddSibling() override;
    bool CanDelete() const override { return true; }
    void Delete() override {
        if (ConfirmDelete(kIdsConfirmDeleteInstrument, IsInstrumentAssigned(m_instrument),
                          kIdsConfirmDeleteAssigned))
            Discard();
    }
    void AddMenuItems(TreeMenu& menu, std::uint32_t firstId) override {
        menu.push_back({firstId, loadString(kIdsMenuExport), true, false});
    }
    void OnMenuCommand(std::uint32_t id, std::uint32_t firstId) override {
        if (id != firstId)
            return;
        std::filesystem::path file;
        if (!Editor().Host().ChooseExportFile(Editor().LastFolder(), &file))
            return;
        ExportInstrument(file, m_instrument->Name());
        Editor().SetLastFolder(file.parent_path());
    }

protected:
    void AddChildren() override {
        InsertChild(std::make_unique<CNodeInstrBankRoot>(Editor(), Tree()));
        InsertChild(std::make_unique<CNodeInstrCtrl>(Editor(), Tree()));
        InsertChild(std::make_unique<CNodeInstrRpn>(Editor(), Tree()));
        InsertChild(std::make_unique<CNodeInstrNrpn>(Editor(), Tree()));
        InsertChild(std::make_unique<CNodeInstrBankSel>(Editor(), Tree()));
    }

    bool IsNameTaken(const std::u16string& name) const override {
        CInstrument* other = nullptr;
        return FindInstrument(name, &other);
    }
    std::uint32_t ClashMessageId() const override { return kIdsInstrumentExists; }
    void ApplyName(const std::u16string& name) override { m_instrument->SetName(name); }
    // The instrument's assignments revert to the default instrument.
    void Discard() override {
        CInstrument* instrument = m_instrument;
        Remove();
        delete instrument;
    }

private:

    CInstrument* m_instrument;
};

class CNodeRootInstruments final : public CTreeViewNode {
public:
    using CTreeViewNode::CTreeViewNode;
    int GetImage(int state) const override { return FolderImage(state); }
    std::u16string GetText() const override { return loadString(kIdsRootInstruments); }
    bool CanAddChild() const override { return true; }
    std::u16string GetChildKindText() const override { return loadString(kIdsKindInstrument); }
    void AddChild() override { AddInstrumentAfter(nullptr); }
    void AddInstrumentAfter(CTreeViewNode* after) {
        Populate();
        auto instrument = std::make_unique<CInstrument>(loadString(kIdsNewInstrumentName));
        if (!AddInstrument(instrument.get())) {
            Editor().Beep();
            return;
        }
        CTreeViewNode* node =
            InsertChild(std::make_unique<CNodeInstr>(Editor(), Tree(), instrument.release()), after);
        Editor().StartNewItemEdit(node);
    }

protected:
    void AddChildren() override {
        CInstrumentArray* all = GetInstruments();
        for (int i = 0; all != nullptr && i < all->GetCount(); ++i) {
            CInstrument* instrument = (*all)[i];
            if (instrument != GetDefaultInstrument())
                InsertChild(std::make_unique<CNodeInstr>(Editor(), Tree(), instrument));
        }
        SortChildren();
    }
};

void CNodeInstr::AddSibling() {
    static_cast<CNodeRootInstruments*>(Parent())->AddInstrumentAfter(this);
}

// Names tree -------------------------------------------------------------------

class CNodeNameItem final : public CTreeViewNode {
public:
    CNodeNameItem(CInstrumentEditor& editor, ITreeHost& tree, std::int32_t number)
        : CTreeViewNode(editor, tree), m_number(number) {}
    int GetImage(int) const override { return kImageNameItem; }
    std::int32_t Number() const { return m_number; }
    CNameList* GetNameList() const override { return Parent()->GetNameList(); }
    std::u16string GetText() const override {
        return platform::text::formatW(u"%u = %s", static_cast<std::uint32_t>(m_number),
                                       std::u16string(GetNameList()->GetRawName(m_number)));
    }
    bool LessThan(const CTreeViewNode& other) const override {
        return m_number < static_cast<const CNodeNameItem&>(other).m_number;
    }
    bool CanEditLabel() const override { return !GetNameList()->IsGenerated(); }
    std::u16string BeginLabelEdit(std::size_t* selectFrom) override {
        std::u16string text = GetText();
        const std::size_t at = text.find(u"= ");
        *selectFrom = at == std::u16string::npos ? 0 : at + 2;
        return text;
    }
    bool EndLabelEdit(const std::u16string& text) override {
        CNameList* list = GetNameList();
        std::int32_t number = 0;
        std::u16string name;
        if (!ParseNameItemLabel(text, list->GetRange(), &number, &name)) {
            Editor().Beep();
            return false;
        }
        if (number != m_number)
            list->SetName(m_number, u"");
        list->SetName(number, name);
        m_number = number;
        Refresh();
        Parent()->SortChildren();
        return true;
    }
    void CancelLabelEdit() override {
        if (!GetNameList()->HasName(m_number, false))
            Remove();  // a new item that was never named
    }
    bool CanAddSibling() const override { return !GetNameList()->IsGenerated(); }
    std::u16string GetSiblingKindText() const override { return loadString(kIdsKindName); }
    void AddSibling() override;
    bool CanDelete() const override { return !GetNameList()->IsGenerated(); }
    void Delete() override {
        GetNameList()->SetName(m_number, u"");
        Remove();
    }
    bool CanDrag() const override { return true; }

private:
    std::int32_t m_number;
};

class CNodeNameList final : public CNodeNamedObject {
public:
    CNodeNameList(CInstrumentEditor& editor, ITreeHost& tree, CNameList* list, int kind)
        : CNodeNamedObject(editor, tree), m_list(list), m_kind(kind) {}
    int GetImage(int) const override { return kImageNameList; }
    CNameList* GetNameList() const override { return m_list; }
    std::u16string GetText() const override { return m_list->GetListName(); }
    bool HasChildrenOnDemand() const override { return true; }
    bool CanEditLabel() const override { return !m_list->IsGenerated(); }
    std::u16string GetSiblingKindText() const override;
    void AddSibling() override;
    bool CanAddChild() const override { return !m_list->IsGenerated(); }
    std::u16string GetChildKindText() const override { return loadString(kIdsKindName); }
    void AddChild() override { AddItemAfter(nullptr, 0); }
    void AddItemAfter(CTreeViewNode* after, std::int32_t number) {
        Populate();
        if (number >= m_list->GetRange() || m_list->HasName(number, false)) {
            Editor().Beep();
            return;
        }
        CTreeViewNode* node = InsertChild(std::make_unique<CNodeNameItem>(Editor(), Tree(), number), after);
        Editor().Select(node);
        Editor().BeginLabelEdit(node);
    }
    bool CanDelete() const override { return !m_list->IsGenerated() && !IsDefaultOfAnyKind(m_list); }
    void Delete() override {
        if (!ConfirmDelete(kIdsConfirmDeleteList, IsNameListUsed(m_list), kIdsConfirmDeleteUsedList))
            return;
        CInstrumentEditor& editor = Editor();
        Discard();
        editor.Rebuild();  // instruments that used the list show the defaults now
    }
    bool CanDrag() const override { return true; }
    bool CanDrop(const CTreeViewNode* dragged) const override {
        const CNameList* other = dragged->GetNameList();
        return !m_list->IsGenerated() && m_list->GetBasedOn() == nullptr && other != nullptr &&
               other != m_list && !other->IsGenerated() && IsWholeListOfKind(dragged, m_kind);
    }
    void Drop(CTreeViewNode* dragged, CTreeViewNode** created) override {
        CNameList* other = dragged->GetNameList();
        if (other->GetBasedOn() == m_list)
            return;
        IInstrumentEditorHost& host = Editor().Host();
        const std::u16string text = platform::text::formatW(
            loadString(kIdsConfirmBase).c_str(), m_list->GetListName(), other->GetListName());
        if (!host.Confirm(text, Sound::kExclamation))
            return;
        m_list->SetBasedOn(other);
        RemoveChildren();
        Populate();
        Refresh();
        *created = this;
    }
    // The list is found ignoring case, so a change of case alone is refused.
    bool IsNameTaken(const std::u16string& name) const override {
        CNameList* existing = nullptr;
        return SetOfKind(m_kind)->FindNameListByName(name, &existing);
    }
    std::uint32_t ClashMessageId() const override { return kIdsListExists; }
    // Re-inserted so that the set stays sorted.
    void ApplyName(const std::u16string& name) override {
        CNameListSet* set = SetOfKind(m_kind);
        CWComPtr<CNameList> keep(m_list);
        set->RemoveNameList(m_list);
        m_list->SetListName(name);
        set->InsertNameListSorted(m_list);
    }
    void Discard() override {
        CNameList* list = m_list;
        Remove();
        list->Destroy();
    }

protected:
    void AddChildren() override {
        std::int32_t position = -1;
        std::int32_t number = 0;
        const WCHAR* text = nullptr;
        if (m_list->IsGenerated())
            return;
        while (m_list->EnumNames(&position, &number, &text)) {
            if (m_list->HasName(number, false))
                InsertChild(std::make_unique<CNodeNameItem>(Editor(), Tree(), number));
        }
        SortChildren();
    }

private:
    CNameList* m_list;
    int m_kind;
};

static bool IsWholeListOfKind(const CTreeViewNode* dragged, int kind) {
    return dynamic_cast<const CNodeNameList*>(dragged) != nullptr &&
           KindOfList(dragged->GetNameList()) == kind;
}

void CNodeNameItem::AddSibling() {
    static_cast<CNodeNameList*>(Parent())->AddItemAfter(this, m_number + 1);
}

class CNodeRootNames : public CTreeViewNode {
public:
    CNodeRootNames(CInstrumentEditor& editor, ITreeHost& tree, int kind)
        : CTreeViewNode(editor, tree), m_kind(kind) {}
    int GetImage(int state) const override { return FolderImage(state); }
    int Kind() const { return m_kind; }
    std::u16string GetText() const override { return loadString(kIdsRootPatchNames + 2 * m_kind); }
    void OnSelected() override { Editor().Host().ShowListName(GetText()); }
    bool CanAddChild() const override { return true; }
    std::u16string GetChildKindText() const override { return loadString(kIdsKindPatchNames + 2 * m_kind); }
    void AddChild() override { AddListAfter(nullptr); }
    void AddListAfter(CTreeViewNode* after) {
        Populate();
        const std::int32_t range = m_kind >= 3 ? 16384 : 128;
        auto list = new CRealNameList(range, loadString(kIdsNewListName), nullptr);
        CWComPtr<CNameList> hold(list);
        if (!SetOfKind(m_kind)->InsertNameListSorted(list)) {
            Editor().Beep();
            return;
        }
        CTreeViewNode* node = InsertChild(std::make_unique<CNodeNameList>(Editor(), Tree(), list, m_kind), after);
        Editor().StartNewItemEdit(node);
    }
    bool CanDrop(const CTreeViewNode* dragged) const override {
        return IsWholeListOfKind(dragged, m_kind) && dragged->GetNameList()->GetBasedOn() != nullptr;
    }
    void Drop(CTreeViewNode* dragged, CTreeViewNode** created) override {
        if (!Editor().Host().Confirm(loadString(kIdsConfirmUnbase), Sound::kExclamation))
            return;
        dragged->GetNameList()->SetBasedOn(nullptr);
        dragged->RemoveChildren();
        dragged->Populate();
        *created = dragged;
    }

protected:
    void AddChildren() override {
        CNameListSet* set = SetOfKind(m_kind);
        for (int i = 0; set != nullptr && i < set->GetCount(); ++i)
            InsertChild(std::make_unique<CNodeNameList>(Editor(), Tree(), set->GetAt(i), m_kind));
        SortChildren();
    }

private:
    int m_kind;
};

std::u16string CNodeNameList::GetSiblingKindText() const {
    return static_cast<const CNodeRootNames*>(Parent())->GetChildKindText();
}

void CNodeNameList::AddSibling() {
    static_cast<CNodeRootNames*>(Parent())->AddListAfter(this);
}

class CNodeRootBankSel final : public CTreeViewNode {
public:
    using CTreeViewNode::CTreeViewNode;
    int GetImage(int state) const override { return FolderImage(state); }
    std::u16string GetText() const override { return loadString(kIdsRootBankSel); }

protected:
    void AddChildren() override {
        for (int method = 0; method < 4; ++method)
            InsertChild(std::make_unique<CNodeBankSelMethod>(Editor(), Tree(), method));
    }
};

// ---------------------------------------------------------------------------
// Editor

CInstrumentEditor::CInstrumentEditor(ITreeHost& instrumentTree, ITreeHost& namesTree,
                                     IInstrumentEditorHost& host, std::filesystem::path programFolder)
    : m_instrumentTree(instrumentTree),
      m_namesTree(namesTree),
      m_host(host),
      m_programFolder(std::move(programFolder)),
      m_lastFolder(m_programFolder) {}

CInstrumentEditor::~CInstrumentEditor() {
    m_editing = nullptr;
    m_dragging = nullptr;
    ClearRoots();
}

void CInstrumentEditor::Init(CInstrument* select) {
    m_host.ShowInstrumentName(u"");
    m_host.ShowListName(u"");
    InsertRoots();
    if (CTreeViewNode* node = FindInstrumentNode(select))
        Select(node);
}

void CInstrumentEditor::InsertRoots() {
    m_instrumentsRoot = std::make_unique<CNodeRootInstruments>(*this, m_instrumentTree);
    m_instrumentsRoot->InsertAsRoot(0);
    TreeItem after = 0;
    for (int kind = 0; kind < 5; ++kind) {
        m_nameRoots.push_back(std::make_unique<CNodeRootNames>(*this, m_namesTree, kind));
        m_nameRoots.back()->InsertAsRoot(after);
        after = m_nameRoots.back()->Item();
    }
    m_nameRoots.push_back(std::make_unique<CNodeRootBankSel>(*this, m_namesTree));
    m_nameRoots.back()->InsertAsRoot(after);
}

void CInstrumentEditor::ClearRoots() {
    m_selected = nullptr;
    if (m_instrumentsRoot != nullptr) {
        m_instrumentTree.DeleteItem(m_instrumentsRoot->Item());
        m_instrumentsRoot.reset();
    }
    for (auto& root : m_nameRoots)
        m_namesTree.DeleteItem(root->Item());
    m_nameRoots.clear();
}

void CInstrumentEditor::Rebuild() {
    ClearRoots();
    InsertRoots();
}

CTreeViewNode* CInstrumentEditor::FindInstrumentNode(const CInstrument* instrument) const {
    if (instrument == nullptr || m_instrumentsRoot == nullptr)
        return nullptr;
    for (const auto& child : m_instrumentsRoot->Children()) {
        if (child->GetInstrument() == instrument)
            return child.get();
    }
    return nullptr;
}

void CInstrumentEditor::OnNodeDeleted(CTreeViewNode* node) {
    if (m_selected == node)
        m_selected = nullptr;
    if (m_editing == node) {
        m_editing = nullptr;
        node->Tree().EndEditLabel(true);
    }
    if (m_dragging == node)
        m_dragging = nullptr;
}

void CInstrumentEditor::Select(CTreeViewNode* node) {
    if (node == nullptr)
        return;
    m_selected = node;
    node->Tree().SelectItem(node->Item());
    if (CInstrument* instrument = node->GetInstrument())
        m_host.ShowInstrumentName(instrument->Name());
    if (CNameList* list = node->GetNameList())
        m_host.ShowListName(list->GetListName());
    node->OnSelected();
}

void CInstrumentEditor::Expand(CTreeViewNode* node, bool all) {
    if (!node->CanExpand())
        return;
    node->Populate();
    node->Tree().ExpandItem(node->Item(), ITreeHost::ExpandCode::kExpand);
    node->OnExpanded();
    if (all) {
        for (const auto& child : node->Children())
            Expand(child.get(), true);
    }
}

void CInstrumentEditor::Collapse(CTreeViewNode* node, bool all) {
    if (all) {
        for (const auto& child : node->Children())
            Collapse(child.get(), true);
    }
    if (!node->CanCollapse())
        return;
    node->Tree().ExpandItem(node->Item(), ITreeHost::ExpandCode::kCollapse);
    node->OnCollapsed();
}

TreeMenu CInstrumentEditor::ContextMenu(CTreeViewNode* node) {
    Select(node);
    TreeMenu menu;
    menu.push_back({kCmdAddSibling,
                    platform::text::formatW(loadString(kIdsMenuNewSibling).c_str(), node->GetSiblingKindText()),
                    node->CanAddSibling(), false});
    if (node->CanAddChild())
        menu.push_back({kCmdAddChild,
                        platform::text::formatW(loadString(kIdsMenuNewChild).c_str(), node->GetChildKindText()),
                        true, false});
    menu.push_back({kCmdDelete, loadString(kIdsMenuDelete), node->CanDelete(), false});
    menu.push_back({kCmdRename, loadString(kIdsMenuRename), node->CanEditLabel(), false});
    menu.push_back({0, {}, true, false});
    for (std::uint32_t id = kCmdExpand; id <= kCmdCollapseAll; ++id)
        menu.push_back({id, loadString(kIdsMenuExpand + (id - kCmdExpand)), true, false});
    node->AddMenuItems(menu, kCmdNodeFirst);
    return menu;
}

void CInstrumentEditor::RunCommand(CTreeViewNode* node, std::uint32_t id) {
    switch (id) {
    case kCmdAddSibling:
        if (node->CanAddSibling())
            node->AddSibling();
        return;
    case kCmdAddChild:
        if (node->CanAddChild()) {
            Expand(node, false);
            node->AddChild();
        }
        return;
    case kCmdDelete:
        if (node->CanDelete())
            node->Delete();
        return;
    case kCmdRename:
        if (node->CanEditLabel())
            BeginLabelEdit(node);
        return;
    case kCmdExpand: Expand(node, false); return;
    case kCmdExpandAll: Expand(node, true); return;
    case kCmdCollapse: Collapse(node, false); return;
    case kCmdCollapseAll: Collapse(node, true); return;
    default:
        if (id >= kCmdNodeFirst && id <= kCmdNodeLast)
            node->OnMenuCommand(id, kCmdNodeFirst);
        return;
    }
}

void CInstrumentEditor::OnKey(CTreeViewNode* node, Key key) {
    switch (key) {
    case Key::kInsert:
        if (!node->CanAddSibling())
            return Beep();
        node->AddSibling();
        return;
    case Key::kShiftInsert:
        if (!node->CanAddChild())
            return Beep();
        Expand(node, false);
        node->AddChild();
        return;
    case Key::kDelete:
        if (!node->CanDelete())
            return Beep();
        node->Delete();
        return;
    case Key::kF2:
        if (!node->CanEditLabel())
            return Beep();
        BeginLabelEdit(node);
        return;
    }
}

void CInstrumentEditor::StartNewItemEdit(CTreeViewNode* node) {
    Select(node);
    if (BeginLabelEdit(node))
        m_newItem = true;
}

bool CInstrumentEditor::BeginLabelEdit(CTreeViewNode* node) {
    if (m_editing != nullptr || !node->CanEditLabel())
        return false;
    std::size_t selectFrom = 0;
    const std::u16string text = node->BeginLabelEdit(&selectFrom);
    m_editing = node;
    node->Tree().EditLabel(node->Item(), text, selectFrom);
    return true;
}

void CInstrumentEditor::EndLabelEdit(const std::u16string& text) {
    CTreeViewNode* node = m_editing;
    if (node == nullptr)
        return;
    ITreeHost& tree = node->Tree();
    const TreeItem item = node->Item();
    m_editing = nullptr;
    tree.EndEditLabel(false);
    if (!node->EndLabelEdit(text)) {
        // Not accepted: the same text is edited again.
        std::size_t selectFrom = 0;
        node->BeginLabelEdit(&selectFrom);
        m_editing = node;
        tree.EditLabel(item, text, selectFrom);
        return;
    }
    m_newItem = false;
}

void CInstrumentEditor::CancelLabelEdit() {
    CTreeViewNode* node = m_editing;
    if (node == nullptr)
        return;
    m_editing = nullptr;
    node->Tree().EndEditLabel(true);
    node->CancelLabelEdit();
    m_newItem = false;
}

bool CInstrumentEditor::BeginDrag(CTreeViewNode* node) {
    if (m_dragging != nullptr || m_editing != nullptr || !node->CanDrag())
        return false;
    m_dragging = node;
    return true;
}

bool CInstrumentEditor::IsDropTarget(CTreeViewNode* target) const {
    return m_dragging != nullptr && target != nullptr && target->CanDrop(m_dragging);
}

void CInstrumentEditor::DropOn(CTreeViewNode* target) {
    CTreeViewNode* dragged = m_dragging;
    if (dragged == nullptr)
        return;
    m_dragging = nullptr;
    if (target == nullptr || !target->CanDrop(dragged)) {
        Beep();
        return;
    }
    CTreeViewNode* created = nullptr;
    target->Drop(dragged, &created);
    if (created != nullptr)
        Select(created);
}

void CInstrumentEditor::CancelDrag() {
    m_dragging = nullptr;
}

void CInstrumentEditor::ShowHostMessage(std::uint32_t stringId) {
    if (IInstrMgrHostApp* app = GetInstrumentPortProvider())
        app->ShowMessage(loadString(stringId));
}

void CInstrumentEditor::Import() {
    std::filesystem::path file;
    if (!m_host.ChooseImportFile(m_lastFolder, &file))
        return;
    std::vector<std::u16string> names;
    ScanInstrumentNames(file, names);
    if (names.empty()) {
        ShowHostMessage(kIdsNoInstrumentsInFile);
        return;
    }
    std::vector<std::u16string> chosen;
    if (!m_host.ChooseInstrumentsToImport(names, &chosen) || chosen.empty())
        return;
    InsNameFilter filter(chosen.begin(), chosen.end());
    ImportInstruments(file, filter);
    m_lastFolder = file.parent_path();
    Rebuild();
}

bool CInstrumentEditor::OnOk(const std::u16string& editedText) {
    if (m_editing != nullptr) {
        EndLabelEdit(editedText);
        return false;
    }
    const std::filesystem::path master = m_programFolder / kMasterInsFileName;
    IInstrMgrHostApp* app = GetInstrumentPortProvider();
    if (app != nullptr) {
        const std::u16string status = platform::text::formatW(
            loadString(kIdsSavingDefinitions).c_str(), platform::text::fromUtf8(master.string()));
        app->SetStatusText(status.c_str());
    }
    SaveInstrumentDefinitions(master);
    if (app != nullptr) {
        app->SetStatusText(nullptr);
        app->OnInstrumentsChanged();
    }
    return true;
}

bool CInstrumentEditor::OnCancel() {
    if (m_dragging != nullptr) {
        CancelDrag();
        return false;
    }
    if (m_editing != nullptr) {
        CancelLabelEdit();
        return false;
    }
    return true;
}
