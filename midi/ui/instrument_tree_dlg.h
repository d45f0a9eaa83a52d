// The instrument definitions editor's window: the instrument tree and the names tree over the
// window layer's tree control, the two name displays and Import. The editing itself (labels,
// the context menu, keys, drag and drop, import and saving "MASTER.INS") is the editor model's;
// the window hands it the trees' notifications and answers its questions with the program's
// sounds, message boxes, number and file dialogs. CImportInstrumentsDlg chooses which
// instruments of a file to import. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "midi/instruments/tree_host.h"
#include "platform/ui/cdialog.h"

class CInstrument;
class CInstrumentEditor;
class CTreeViewNode;

// One tree control as the editor sees it.
class CTreeCtrlHost final : public ITreeHost {
public:
    explicit CTreeCtrlHost(HWND tree = nullptr) : m_tree(tree) {}
    void Attach(HWND tree) { m_tree = tree; }
    HWND Window() const { return m_tree; }

    TreeItem InsertItem(TreeItem parent, TreeItem after, CTreeViewNode* node) override;
    void DeleteItem(TreeItem item) override;
    void RefreshItem(TreeItem item) override;
    void SortChildren(TreeItem parent, const std::vector<TreeItem>& order) override;
    void ExpandItem(TreeItem item, ExpandCode code) override;
    void SelectItem(TreeItem item) override;
    void EditLabel(TreeItem item, const std::u16string& text, std::size_t selectFrom) override;
    void EndEditLabel(bool cancel) override;

    // True while the editor itself ends an edit (the control's notice of it is not news).
    bool IsEndingEdit() const { return m_ending; }
    // True while the editor itself selects (the control's notice of it is not news).
    bool IsSelecting() const { return m_selecting; }
    // The node of an item, or null.
    CTreeViewNode* NodeOf(TreeItem item) const;
    // The node under a point of the tree's client area, or null.
    CTreeViewNode* NodeAt(POINT client) const;

private:
    HWND m_tree;
    bool m_ending = false;
    bool m_selecting = false;
};

class CInstrumentTreeDlg : public CDialog, public IInstrumentEditorHost {
public:
    static constexpr UINT kTemplate = 10425;
    static constexpr int kInstrumentTree = 9602;
    static constexpr int kNamesTree = 9603;
    static constexpr int kInstrumentName = 9604;
    static constexpr int kListName = 9605;
    static constexpr int kImport = 9610;
    static constexpr std::uint32_t kImportTitle = 28015;
    static constexpr std::uint32_t kExportTitle = 28016;
    static constexpr std::uint32_t kFileFilter = 28018;

    CInstrumentTreeDlg(CInstrument* select, CWnd* parent);
    ~CInstrumentTreeDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* message) override;

    CInstrumentEditor* Editor() const { return m_editor.get(); }
    // The window that shows the dragged node beside the pointer, while a drag lasts; null
    // otherwise. Its picture carries a plus mark while Ctrl is held.
    HWND DragImageWindow() const { return m_dragWindow; }
    // The image list the trees draw the node images from.
    HIMAGELIST NodeImages() const { return m_images; }

private:
    // IInstrumentEditorHost.
    void PlaySound(Sound sound) override;
    bool Confirm(const std::u16string& text, Sound icon) override;
    bool AskBankNumber(std::int32_t* bank) override;
    bool AskPatchNumber(std::int32_t* patch) override;
    bool ChooseImportFile(const std::filesystem::path& folder, std::filesystem::path* file) override;
    bool ChooseExportFile(const std::filesystem::path& folder, std::filesystem::path* file) override;
    bool ChooseInstrumentsToImport(const std::vector<std::u16string>& names,
                                   std::vector<std::u16string>* chosen) override;
    void ShowInstrumentName(const std::u16string& text) override;
    void ShowListName(const std::u16string& text) override;

    CTreeCtrlHost* HostOf(HWND tree);
    void ShowContextMenu(CTreeCtrlHost& tree);
    void OnTreeKey(CTreeCtrlHost& tree, WORD key);
    // Drag and drop between the trees: the node under a point of the dialog, the highlight.
    CTreeViewNode* NodeUnder(POINT dialogPoint, CTreeCtrlHost** tree);
    void TrackDrag(POINT dialogPoint);
    void EndDrag(POINT dialogPoint, bool drop);
    void ClearDropHighlight();
    void ShowDragImage(CTreeCtrlHost& tree, CTreeViewNode* node);
    void MoveDragImage(POINT dialogPoint);
    void SetDragCopyMark(bool on);
    void HideDragImage();
    std::u16string EditedText() const;

    CInstrument* m_select;
    CTreeCtrlHost m_instrumentTree;
    CTreeCtrlHost m_namesTree;
    std::unique_ptr<CInstrumentEditor> m_editor;
    bool m_dragging = false;
    HIMAGELIST m_images = nullptr;
    HWND m_dragWindow = nullptr;
};

class CImportInstrumentsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 10423;
    static constexpr int kList = 9601;

    CImportInstrumentsDlg(std::vector<std::u16string> names, CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    std::vector<std::u16string> m_names;
    std::vector<std::u16string> m_chosen;

private:
    void UpdateOk();
};
