// The key-bindings dialog: binds keys and MIDI notes to the commands, scripts, window layouts
// and control panels of each binding context, chooses the MIDI shift key and switches MIDI
// bindings on or off; from it the locate-key dialog finds a key's row by pressing the key, and
// two file dialogs choose the file to export the bindings to or import them from. Changes reach
// the store at once; the store is suspended (no key runs a binding) and MIDI bindings disarmed
// while the dialog is open. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/framework/dialogs/file_dialog_ex.h"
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
    static constexpr int kBind = 1159, kUnbind = 1160, kClear = 1165, kClearAll = 1161, kLocate = 1958;
    static constexpr int kExport = 2108, kImport = 2109;
    // The timer that follows the MIDI input in the note list, and its period.
    static constexpr UINT_PTR kNoteTimer = 1;
    static constexpr UINT kNoteTimerMs = 200;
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
    // Whether the row's key is used by a standard accelerator (its name is drawn in bold).
    bool RowIsStandardKey(int row) const;
    CKeyBindings& Bindings() { return m_bindings; }

    // The values the dialog closes with (read back on OK).
    int m_listType;
    bool m_midiOn;
    bool m_shiftIsController;
    int m_shiftNote;
    int m_controller;
    bool m_save = true;

    // The context chosen last (its place in context order); kept while the program runs.
    static int s_lastContext;
    // The folders the export and import dialogs start in (the program's folder at first), kept
    // while the program runs.
    static std::u16string s_exportFolder, s_importFolder;
    // The texts of the keys that standard accelerators use are gathered once per process; this
    // forgets them (and their marks) so that the next opening gathers them again.
    static void ForgetStandardKeys();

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
    void onLocate();
    void onExport();
    void onImport();
    void onSort(int column);
    void onNoteTimer();
    void updateNoteTimer();
    void addFileGroup(UINT heading, const std::u16string& folder, const std::u16string& extension, WORD kind);
    std::u16string describeGlobal(int slot) const;
    void enableShiftControls();
    void drawRow(DRAWITEMSTRUCT* dis);
    std::u16string slotName(int slot) const;

    CKeyBindings& m_bindings;
    bool m_showNotes = false;
    bool m_noteTimer = false;
    HFONT m_boldFont = nullptr;
    CBindingKeyList m_keyList{*this};
};

// The locate-key dialog: each key pressed (with the Ctrl, Shift and Alt held) is looked up in
// the bindable-key table; a key that is not there beeps; a key found ends the dialog, or with
// "Keep open" shows the key's name and selects its row in the bindings dialog.
class CLocateKeyDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 2384;
    static constexpr int kName = 2307, kCtrl = 2285, kShift = 2284, kAlt = 2286, kKeepOpen = 2306;

    explicit CLocateKeyDlg(CKeyBindingsDlg* parent);
    ~CLocateKeyDlg() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    int m_found = -1;  // the table position of the key found last
    bool m_keepOpen = false;

private:
    void setIndicator(int id, bool bold);

    CKeyBindingsDlg* m_bindingsDlg;
    bool m_ctrl = false, m_shift = false, m_alt = false;
    HFONT m_bold = nullptr;
};

// The file dialogs of the export and import: key-binding INI files, starting in the folder
// chosen last for the same direction.
class CKeyBindFileDlg : public CFileDialogEx {
public:
    CKeyBindFileDlg(bool open, CWnd* parent);
    // Runs the dialog; on OK remembers the chosen file's folder for the next opening.
    LONG_PTR DoModal() override;

private:
    bool m_open;
    std::u16string m_title, m_folder;
};
class CExportKeyBindDlg : public CKeyBindFileDlg {
public:
    explicit CExportKeyBindDlg(CWnd* parent) : CKeyBindFileDlg(false, parent) {}
};
class CImportKeyBindDlg : public CKeyBindFileDlg {
public:
    explicit CImportKeyBindDlg(CWnd* parent) : CKeyBindFileDlg(true, parent) {}
};

// Options > Key Bindings: runs the dialog on the store. OK keeps the changes and the settings
// (and saves them when asked to); Cancel restores every context's bindings as they were.
void OpenKeyBindingsDialog(CKeyBindings& bindings, HWND mainWindow);

}  // namespace shell
