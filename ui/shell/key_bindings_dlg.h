// The key-bindings dialog: binds keys and MIDI notes to the commands of each binding context,
// chooses the MIDI shift key and switches MIDI bindings on or off. Changes reach the store at once; the store is
// suspended (no key runs a binding) and MIDI bindings disarmed while the dialog is open.
// User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/shell/key_bindings.h"

namespace shell {

// Options > Key Bindings.
inline constexpr UINT kCmdKeyBindings = 32966;

class CKeyBindingsDlg;

// The key list: a key pressed in it selects that key's row (with the Ctrl, Shift and Alt held);
// the paging and arrow keys move as in any list.
class CBindingKeyList : public CWnd {
public:
    explicit CBindingKeyList(CKeyBindingsDlg& dlg) : m_dlg(dlg) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CKeyBindingsDlg& m_dlg;
};

class CKeyBindingsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 223;
    static constexpr int kKeyList = 1156, kCommandList = 1158, kContextCombo = 1157, kControllerCombo = 1155;
    static constexpr int kShowKeys = 1148, kShowNotes = 1149, kMidiOn = 1150, kShiftNote = 1151, kShiftController = 1152;
    static constexpr int kShiftNoteEdit = 1154, kSaveOnOk = 1162, kCommandText = 1163, kDescription = 1285;
    static constexpr int kBind = 1159, kUnbind = 1160, kClear = 1165, kClearAll = 1161;
    // What the list shows before a row's name: nothing, an "*" (bound in the shown context) or
    // a red "*" (bound only in the global context).
    enum class Mark { None, Bound, GlobalOnly };

    CKeyBindingsDlg(CKeyBindings& bindings, CWnd* parent);
    ~CKeyBindingsDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool ShowsNotes() const { return m_showNotes; }
    Mark RowMark(int row) const;
    // Selects a row of the key or note list and updates the display as a click would.
    void SelectRow(int row);

    // The values the dialog closes with (read back on OK).
    int m_listType;
    bool m_midiOn;
    bool m_shiftIsController;
    int m_shiftNote;
    int m_controller;
    bool m_save = true;

    // The context chosen last (its place in context order); kept while the program runs.
    static int s_lastContext;

private:
    HWND item(int id) const;
    int slotOf(int row) const;
    int selectedRow() const;
    int selectedItem() const;
    void fillKeyList();
    void fillCommandList();
    void computeColumns();
    void onRowSelected();
    void onContextChanged();
    void onBind();
    void onUnbind();
    void onClear(bool allContexts);
    void enableShiftControls();
    void drawRow(DRAWITEMSTRUCT* dis);
    std::u16string slotName(int slot) const;

    CKeyBindings& m_bindings;
    bool m_showNotes = false;
    CBindingKeyList m_keyList{*this};
};

// Options > Key Bindings: runs the dialog on the store. OK keeps the changes and the settings
// (and saves them when asked to); Cancel restores every context's bindings as they were.
void OpenKeyBindingsDialog(CKeyBindings& bindings, HWND mainWindow);

}  // namespace shell
