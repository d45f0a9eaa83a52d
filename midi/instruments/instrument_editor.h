// The instrument definitions editor without its window: the instrument tree
// (instruments with their banks, patches, controller, RPN and NRPN lists and
// bank-select method) and the names tree (the five sets of name lists and
// the bank-select methods) as node objects, and every editing action on them:
// new, rename, delete, label parsing, drum flags, drag and drop, menu
// commands, import and saving. Changes go straight into the process-wide
// lists and instruments. User-interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "midi/instruments/tree_host.h"

class CInstrumentEditor;

// Command identifiers of the context menu.
inline constexpr std::uint32_t kCmdAddSibling = 10000;
inline constexpr std::uint32_t kCmdAddChild = 10001;
inline constexpr std::uint32_t kCmdDelete = 10002;
inline constexpr std::uint32_t kCmdRename = 10003;
inline constexpr std::uint32_t kCmdExpand = 10004;
inline constexpr std::uint32_t kCmdExpandAll = 10005;
inline constexpr std::uint32_t kCmdCollapse = 10006;
inline constexpr std::uint32_t kCmdCollapseAll = 10007;
inline constexpr std::uint32_t kCmdNodeFirst = 10008;
inline constexpr std::uint32_t kCmdNodeLast = 10058;

struct TreeMenuItem {
    std::uint32_t id = 0;  // 0: separator
    std::u16string text;
    bool enabled = true;
    bool checked = false;
};
using TreeMenu = std::vector<TreeMenuItem>;

// Images of the node kinds: indices into the image list the window gives both trees.
enum TreeNodeImage : int {
    kImageFolder,      // a root or a group node, collapsed
    kImageFolderOpen,  // the same, expanded
    kImageInstrument,
    kImageMapEntry,    // a bank or patch entry of an instrument
    kImageListRef,     // an instrument's controller, RPN or NRPN list
    kImageBankSel,     // a bank-select method
    kImageNameList,
    kImageNameItem,
    kImageCount
};
// The state bit GetImage hears while the node's item is expanded.
inline constexpr int kNodeStateExpanded = 0x1;

// One item of a tree; owns the nodes below it.
class CTreeViewNode {
public:
    CTreeViewNode(CInstrumentEditor& editor, ITreeHost& tree) : m_editor(editor), m_tree(tree) {}
    CTreeViewNode(const CTreeViewNode&) = delete;
    CTreeViewNode& operator=(const CTreeViewNode&) = delete;

    virtual bool OnInserted();
    virtual std::u16string GetText() const { return {}; }
    virtual int GetImage(int /*state*/) const { return 0; }
    virtual int GetSelectedImage(int state) const { return GetImage(state); }
    virtual bool CanEditLabel() const { return false; }
    // The text to edit and where its selected part starts.
    virtual std::u16string BeginLabelEdit(std::size_t* selectFrom);
    // False: the label is edited again.
    virtual bool EndLabelEdit(const std::u16string& /*text*/) { return true; }
    virtual void CancelLabelEdit() {}
    virtual bool HasChildrenOnDemand() const { return false; }
    virtual bool HasChildren() const { return false; }
    virtual bool CanExpand() const { return true; }
    virtual void OnExpanded() {}
    virtual bool CanCollapse() const { return true; }
    virtual void OnCollapsed() {}
    virtual void OnSelected() {}
    virtual bool CanAddSibling() const { return false; }
    virtual std::u16string GetSiblingKindText() const { return {}; }
    virtual void AddSibling() {}
    virtual bool CanAddChild() const { return false; }
    virtual std::u16string GetChildKindText() const { return {}; }
    virtual void AddChild() {}
    virtual bool CanDelete() const { return false; }
    virtual void Delete() {}
    virtual void AddMenuItems(TreeMenu& /*menu*/, std::uint32_t /*firstId*/) {}
    virtual void OnMenuCommand(std::uint32_t /*id*/, std::uint32_t /*firstId*/) {}
    virtual std::u16string GetInfoTip() const { return {}; }
    virtual void OnActivate() {}
    virtual bool CanDrag() const { return false; }
    virtual bool CanDrop(const CTreeViewNode* /*dragged*/) const { return false; }
    // Sets *created when the drop made a node that should be selected.
    virtual void Drop(CTreeViewNode* /*dragged*/, CTreeViewNode** created) {}
    virtual ~CTreeViewNode();

    TreeItem Item() const { return m_item; }
    ITreeHost& Tree() const { return m_tree; }
    CTreeViewNode* Parent() const { return m_parent; }
    const std::vector<std::unique_ptr<CTreeViewNode>>& Children() const { return m_children; }
    bool IsPopulated() const { return m_populated; }
    // The instrument of this node and of its ancestors, or null.
    virtual CInstrument* GetInstrument() const;
    // The list of a list or item node, or null.
    virtual CNameList* GetNameList() const { return nullptr; }

    // Tree operations shared by the node kinds.
    CTreeViewNode* InsertChild(std::unique_ptr<CTreeViewNode> node, CTreeViewNode* after = nullptr);
    // Makes the item of a root node at the top of its tree.
    void InsertAsRoot(TreeItem after);
    // Deletes this node (and the nodes below it) and its item.
    void Remove();
    // Fills the children once (on insertion or first expansion).
    void Populate();
    void RemoveChildren();
    // Sorts the children by text (or the kind's own order) and tells the tree.
    void SortChildren();
    void Refresh() { m_tree.RefreshItem(m_item); }
    virtual bool LessThan(const CTreeViewNode& other) const;

protected:
    virtual void AddChildren() {}
    CInstrumentEditor& Editor() const { return m_editor; }

private:
    CInstrumentEditor& m_editor;
    ITreeHost& m_tree;
    TreeItem m_item = 0;
    CTreeViewNode* m_parent = nullptr;
    std::vector<std::unique_ptr<CTreeViewNode>> m_children;
    bool m_populated = false;
};

// The label of a bank or patch entry: "number = list". False when it does
// not begin with a digit (or "*" when `allowAny`), holds no "=", or the
// number lies outside -1..maxNumber ("*" is -1).
bool ParseMapEntryLabel(std::u16string_view text, std::int32_t maxNumber, bool allowAny,
                        std::int32_t* number, std::u16string* listName);
// The label of a name item: "number = name" with 0 <= number < range; the
// name may be empty.
bool ParseNameItemLabel(std::u16string_view text, std::int32_t range, std::int32_t* number,
                        std::u16string* name);

class CInstrumentEditor {
public:
    enum class Key { kInsert, kShiftInsert, kDelete, kF2 };

    // `programFolder` holds "MASTER.INS". Nothing is shown before Init.
    CInstrumentEditor(ITreeHost& instrumentTree, ITreeHost& namesTree, IInstrumentEditorHost& host,
                      std::filesystem::path programFolder);
    ~CInstrumentEditor();
    CInstrumentEditor(const CInstrumentEditor&) = delete;
    CInstrumentEditor& operator=(const CInstrumentEditor&) = delete;

    // Inserts the roots and selects the instrument (or none).
    void Init(CInstrument* select);

    CTreeViewNode* InstrumentsRoot() const { return m_instrumentsRoot.get(); }
    // Roots of the names tree: patch, note, controller, RPN and NRPN lists,
    // then the bank-select methods.
    const std::vector<std::unique_ptr<CTreeViewNode>>& NameRoots() const { return m_nameRoots; }

    void Select(CTreeViewNode* node);
    CTreeViewNode* Selected() const { return m_selected; }
    void Expand(CTreeViewNode* node, bool all);
    void Collapse(CTreeViewNode* node, bool all);

    // The context menu of the node and running one of its commands.
    TreeMenu ContextMenu(CTreeViewNode* node);
    void RunCommand(CTreeViewNode* node, std::uint32_t id);
    void OnKey(CTreeViewNode* node, Key key);

    // Label editing; EndLabelEdit keeps the text typed.
    bool BeginLabelEdit(CTreeViewNode* node);
    void EndLabelEdit(const std::u16string& text);
    void CancelLabelEdit();
    bool IsEditing() const { return m_editing != nullptr; }
    CTreeViewNode* EditedNode() const { return m_editing; }

    // Drag and drop; a null target is a drop outside any node.
    bool BeginDrag(CTreeViewNode* node);
    bool IsDropTarget(CTreeViewNode* target) const;
    void DropOn(CTreeViewNode* target);
    void CancelDrag();
    bool IsDragging() const { return m_dragging != nullptr; }

    // The Import button.
    void Import();
    // OK: true when the dialog closes (the definitions were saved). While a
    // label is edited the edit ends and the dialog stays.
    bool OnOk(const std::u16string& editedText);
    // Cancel: true when the dialog closes.
    bool OnCancel();

    // Services of the nodes.
    IInstrumentEditorHost& Host() const { return m_host; }
    void Beep() { m_host.PlaySound(IInstrumentEditorHost::Sound::kExclamation); }
    void ShowHostMessage(std::uint32_t stringId);
    void StartNewItemEdit(CTreeViewNode* node);
    bool IsNewItem() const { return m_newItem; }
    void ClearNewItem() { m_newItem = false; }
    const std::filesystem::path& LastFolder() const { return m_lastFolder; }
    void SetLastFolder(const std::filesystem::path& folder) { m_lastFolder = folder; }
    // Forgets a node that is going away.
    void OnNodeDeleted(CTreeViewNode* node);
    // Rebuilds both trees.
    void Rebuild();
    // The node of the instrument in the instrument tree, or null.
    CTreeViewNode* FindInstrumentNode(const CInstrument* instrument) const;

private:
    void InsertRoots();
    void ClearRoots();

    ITreeHost& m_instrumentTree;
    ITreeHost& m_namesTree;
    IInstrumentEditorHost& m_host;
    std::filesystem::path m_programFolder;
    std::filesystem::path m_lastFolder;
    std::unique_ptr<CTreeViewNode> m_instrumentsRoot;
    std::vector<std::unique_ptr<CTreeViewNode>> m_nameRoots;
    CTreeViewNode* m_selected = nullptr;
    CTreeViewNode* m_editing = nullptr;
    CTreeViewNode* m_dragging = nullptr;
    bool m_newItem = false;
};

// Node kinds, exposed for the window and the tests.
class CNodeRootInstruments;
class CNodeInstr;
class CNodeInstrBankRoot;
class CNodeInstrBank;
class CNodeInstrPatchRoot;
class CNodeInstrPatch;
class CNodeInstrCtrl;
class CNodeInstrRpn;
class CNodeInstrNrpn;
class CNodeInstrBankSel;
class CNodeRootNames;
class CNodeNameList;
class CNodeNameItem;
class CNodeRootBankSel;
class CNodeBankSelMethod;
