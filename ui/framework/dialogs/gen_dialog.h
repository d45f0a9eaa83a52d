// CGenDialog and CGenPropertyPage: the bases of the program's dialogs and property pages. A
// derived class binds typed properties to control ids; the base moves values between them in
// the data exchange, snapshots them when the window opens and restores them on Cancel (and a
// page's Reset), paints itself with the dialog painter and treats a double-click on a list,
// combo box or radio button as OK. A page also saves and loads its bound values through
// IPersistStream (the form is in variant_archive.h). UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/persist.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/property_sheet.h"
#include "ui/framework/dialogs/prop_binder.h"

class CDialogPainter;
class CProperty;

class CGenDialog : public CDialog {
public:
    CGenDialog(UINT nIDTemplate, CWnd* pParent);
    // For templates the caller keeps alive (tests, built-in layouts).
    CGenDialog(const resources::DialogTemplate* lpTemplate, CWnd* pParent);
    ~CGenDialog() override;

    BOOL BindProperty(int id, CProperty* property) { return m_binder.Bind(id, property); }
    CPropBinder& GetBinder() { return m_binder; }
    CDialogPainter* GetPainter() const { return m_pPainter.get(); }

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void registerDestroy();

    CPropBinder m_binder;
    std::unique_ptr<CDialogPainter> m_pPainter;
};

class CGenPropertyPage : public CPropertyPage, public IPersistStream {
public:
    CGenPropertyPage(UINT nIDTemplate, UINT nIDCaption);
    ~CGenPropertyPage() override;

    // Appends the property to the saved list; id -1 only saves it, any other id also binds it
    // to that control.
    BOOL BindProperty(int id, CProperty* property);
    CPropBinder& GetBinder() { return m_binder; }
    CDialogPainter* GetPainter() const { return m_pPainter.get(); }

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnApply() override;
    void OnReset() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // IUnknown: the interface is part of the page and never deletes it.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IPersistStream.
    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* pStm) override;
    HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override;

private:
    void registerDestroy();
    // Controls to properties when the window exists; FALSE when a value does not validate.
    BOOL saveControls();
    HRESULT writeValues(std::vector<std::uint8_t>& out) const;

    std::unique_ptr<CDialogPainter> m_pPainter;
    CPropBinder m_binder;
    ULONG m_cRef = 0;
    std::vector<CProperty*> m_persisted;
};

namespace vexil_dialogs {
// TRUE for a command notification that counts as a double-click on a list box, combo box
// (code 2) or radio button (code 5), from the sending control's class and button style.
BOOL IsDoubleClickAsOK(WPARAM wParam, LPARAM lParam);
}  // namespace vexil_dialogs
