// What the instrument definitions editor asks of the two tree controls and of
// the dialog around them, kept free of any window: the tree control and the
// dialog implement these, tests use recording fakes. User-interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CTreeViewNode;

// An item of a tree control; 0 is none.
using TreeItem = std::uintptr_t;

class ITreeHost {
public:
    enum class ExpandCode { kExpand, kCollapse };

    // Inserts an item for the node below `parent` (0: at the top) after
    // `after` (0: first); the node answers the item's text when asked.
    virtual TreeItem InsertItem(TreeItem parent, TreeItem after, CTreeViewNode* node) = 0;
    // Removes the item and the items below it.
    virtual void DeleteItem(TreeItem item) = 0;
    // The node's text or its children's order changed.
    virtual void RefreshItem(TreeItem item) = 0;
    virtual void SortChildren(TreeItem parent, const std::vector<TreeItem>& order) = 0;
    virtual void ExpandItem(TreeItem item, ExpandCode code) = 0;
    virtual void SelectItem(TreeItem item) = 0;
    // Starts label editing with the text; the part from `selectFrom` to the
    // end is selected.
    virtual void EditLabel(TreeItem item, const std::u16string& text, std::size_t selectFrom) = 0;
    // Ends label editing, keeping or dropping the text typed.
    virtual void EndEditLabel(bool cancel) = 0;

protected:
    ~ITreeHost() = default;
};

// The editor's dialog: sounds, questions and the selection display.
class IInstrumentEditorHost {
public:
    enum class Sound { kExclamation, kStop };

    virtual void PlaySound(Sound sound) = 0;
    // OK (true) or Cancel, with the exclamation or the stop icon.
    virtual bool Confirm(const std::u16string& text, Sound icon) = 0;
    // The bank (-1..16383) or patch (-1..127) number dialog, starting at the
    // value given; false when cancelled.
    virtual bool AskBankNumber(std::int32_t* bank) = 0;
    virtual bool AskPatchNumber(std::int32_t* patch) = 0;
    // Open and save file dialogs for definition files, starting in `folder`;
    // false when cancelled.
    virtual bool ChooseImportFile(const std::filesystem::path& folder, std::filesystem::path* file) = 0;
    virtual bool ChooseExportFile(const std::filesystem::path& folder, std::filesystem::path* file) = 0;
    // The import selection: which of the names (file order) to import; false
    // when cancelled.
    virtual bool ChooseInstrumentsToImport(const std::vector<std::u16string>& names,
                                           std::vector<std::u16string>* chosen) = 0;
    // The selected instrument's and the selected list's names.
    virtual void ShowInstrumentName(const std::u16string& text) = 0;
    virtual void ShowListName(const std::u16string& text) = 0;

protected:
    ~IInstrumentEditorHost() = default;
};
