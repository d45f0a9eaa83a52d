// CGenPropertySheet: the property-sheet base of the program's option sheets. A single page
// shows without its tab; the buttons stand in a column to the right of the page; the sheet is
// skinned by the dialog painter and reopens on the page that was active when it was last
// closed with OK or Cancel. UI thread only.
#pragma once

#include <memory>

#include "platform/ui/property_sheet.h"

class CDialogPainter;

class CGenPropertySheet : public CPropertySheet {
public:
    // A null caption is empty (a single page then lends its own).
    CGenPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage);
    ~CGenPropertySheet() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CDialogPainter* GetPainter() const { return m_pPainter.get(); }

private:
    void layOut();

    std::unique_ptr<CDialogPainter> m_pPainter;
};
