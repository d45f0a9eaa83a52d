// CWindowLayoutsDlg: the Window Layouts dialog. Lists the layout files of the layouts folder
// (one line per file, its name without the extension), adds a layout from the document's open
// views, renames and deletes layouts, and sets the two layout options, which take effect (and
// are written) at the click. After OK the caller reads the chosen name (empty: none). Files
// added, renamed or deleted stay so on Cancel. UI thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CDocument;

class CWindowLayoutsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 255;
    static constexpr int kLayoutList = 1268, kAdd = 1271, kDelete = 1184, kRename = 1272, kWorkFiles = 1274,
                         kCloseOld = 1275;
    static constexpr int kLineHeight = 18, kLineWidth = 80;

    CWindowLayoutsDlg(CDocument* document, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CPropBool m_closeOld;
    CPropBool m_workFiles;
    CString m_chosenName;
    std::int32_t m_chosenKind = 0;

private:
    void FillList(const CString& select);
    void AddLayout();
    void DeleteLayout();
    void RenameLayout();
    void OptionClicked(int id);
    void DrawLine(const DRAWITEMSTRUCT& item);
    CString SelectedText() const;
    CString PathOf(const CString& name) const;
    // Asks a name in the one-value prompt; FALSE when cancelled.
    BOOL AskName(CString& name, UINT captionId, UINT labelId, DWORD helpId);

    CDocument* m_document;
    CWnd m_list;
};
