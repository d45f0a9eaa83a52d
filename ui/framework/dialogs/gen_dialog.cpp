/*
 * Dialog and property page bases that tie controls to properties through a binder and get their
 * look from a painter. The binder's items are made in OnInitDialog, move values in DoDataExchange
 * and are destroyed with the window, while cancelling restores the binder's snapshot. A page also
 * stores its bound properties in a stream, in binding order, so Save and Load must run over the
 * same sequence of bindings.
 */
#include "ui/framework/dialogs/gen_dialog.h"

#include "platform/ui/message_loop.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/window.h"
#include "ui/framework/dialogs/dialog_painter.h"
#include "ui/framework/dialogs/variant_archive.h"
#include "ui/framework/props/property.h"

namespace vexil_dialogs {

// Tells whether a WM_COMMAND is a double-click that should act as OK. The class has to be checked
// because codes overlap: 5 is a double-click from a button but means lost focus from a list box.
// Menu commands carry no control handle and give FALSE.
BOOL IsDoubleClickAsOK(WPARAM wParam, LPARAM lParam) {
    const UINT code = HIWORD(wParam);
    const HWND control = reinterpret_cast<HWND>(lParam);
    if ((code != 2 && code != 5) || !control) return FALSE;
    WCHAR buffer[129] = {};
    const int n = GetClassNameW(control, buffer, 128);
    if (n <= 0) return FALSE;
    const CString cls(buffer);
    if (code == 2) return cls.CompareNoCase(u"LISTBOX") == 0 || cls.CompareNoCase(u"COMBOBOX") == 0;
    if (cls.CompareNoCase(u"BUTTON") != 0) return FALSE;
    // The button type is a value in the low style bits, not a flag, so it is masked out and
    // compared whole.
    const DWORD type = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

}  // namespace vexil_dialogs

// ---- CGenDialog ------------------------------------------------------------------------------

CGenDialog::CGenDialog(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent) { registerDestroy(); }

CGenDialog::CGenDialog(const resources::DialogTemplate* lpTemplate, CWnd* pParent) : CDialog(lpTemplate, pParent) {
    registerDestroy();
}

CGenDialog::~CGenDialog() {
    // The window goes while the binder and painter members still exist, because the WM_DESTROY
    // handler uses both.
    if (m_hWnd) DestroyWindow();
}

void CGenDialog::registerDestroy() {
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        // The painter unhooks while the window handle is still valid, before the binder's items
        // go.
        m_pPainter.reset();
        m_binder.DestroyItems();
        return Default();
    });
}

void CGenDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    m_binder.Exchange(this, pDX);
}

BOOL CGenDialog::OnInitDialog() {
    // Items come before the base call, so that a data exchange started there finds them. The
    // painter comes last, when the controls it looks through are in place.
    m_binder.CreateItems(this);
    CDialog::OnInitDialog();
    m_pPainter = std::make_unique<CDialogPainter>();
    m_pPainter->Attach(this);
    return TRUE;
}

void CGenDialog::OnOK() { CDialog::OnOK(); }

void CGenDialog::OnCancel() {
    CDialog::OnCancel();
    m_binder.RestoreSnapshot();
}

BOOL CGenDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (vexil_dialogs::IsDoubleClickAsOK(wParam, lParam)) {
        const HWND ok = ::GetDlgItem(m_hWnd, IDOK);
        // Posted rather than sent, so the control finishes handling its double-click before the
        // dialog closes.
        PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- CGenPropertyPage ------------------------------------------------------------------------

CGenPropertyPage::CGenPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CPropertyPage(nIDTemplate, nIDCaption) {
    registerDestroy();
}

CGenPropertyPage::~CGenPropertyPage() {
    if (m_hWnd) DestroyWindow();
}

void CGenPropertyPage::registerDestroy() {
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        m_pPainter.reset();
        m_binder.DestroyItems();
        return Default();
    });
}

// Adds a property to the stored list and, unless id is -1, ties it to that control. The page keeps
// only the pointer, so the property must outlive its use here; one bound twice is stored twice.
BOOL CGenPropertyPage::BindProperty(int id, CProperty* property) {
    if (!property) return FALSE;
    m_persisted.push_back(property);
    if (id == -1) return TRUE;
    return m_binder.Bind(id, property);
}

void CGenPropertyPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    m_binder.Exchange(this, pDX);
}

BOOL CGenPropertyPage::OnInitDialog() {
    m_binder.CreateItems(this);
    CPropertyPage::OnInitDialog();
    m_pPainter = std::make_unique<CDialogPainter>();
    m_pPainter->Attach(this);
    return TRUE;
}

void CGenPropertyPage::OnOK() { CPropertyPage::OnOK(); }

void CGenPropertyPage::OnCancel() {
    CPropertyPage::OnCancel();
    m_binder.RestoreSnapshot();
}

// FALSE when the controls' values are not accepted, which keeps the sheet from applying them.
BOOL CGenPropertyPage::OnApply() { return UpdateData(TRUE); }

void CGenPropertyPage::OnReset() { m_binder.RestoreSnapshot(); }

// A page has no OK button of its own: a double-click presses the sheet's.
BOOL CGenPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (vexil_dialogs::IsDoubleClickAsOK(wParam, lParam)) {
        if (const HWND sheet = ::GetParent(m_hWnd)) {
            if (const HWND ok = ::GetDlgItem(sheet, IDOK))
                ::PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
        }
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

HRESULT CGenPropertyPage::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersistStream) {
        *ppv = static_cast<IPersistStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The count doesn't control the page's lifetime: reaching zero deletes nothing, and a further
// Release stays at zero instead of wrapping round.
ULONG CGenPropertyPage::AddRef() { return ++m_cRef; }
ULONG CGenPropertyPage::Release() { return m_cRef ? --m_cRef : 0; }

HRESULT CGenPropertyPage::GetClassID(CLSID*) { return E_FAIL; }
// S_OK means changed, so a caller that asks first is told to save each time.
HRESULT CGenPropertyPage::IsDirty() { return S_OK; }

// A page whose window was never made has no controls to read: its properties hold the values.
BOOL CGenPropertyPage::saveControls() { return m_hWnd ? UpdateData(TRUE) : TRUE; }

HRESULT CGenPropertyPage::writeValues(std::vector<std::uint8_t>& out) const {
    for (const CProperty* property : m_persisted) {
        VARIANT v;
        VariantInit(&v);
        property->GetValue(&v);
        const bool ok = vexil_dialogs::AppendArchiveVariant(out, v);
        // Cleared before the result is tested, so a failed append doesn't leak the value.
        VariantClear(&v);
        if (!ok) return E_FAIL;
    }
    return S_OK;
}

// The controls are read into the properties first, and all values are gathered in memory before
// the one write. A value that can't be stored therefore leaves the stream untouched; a short write
// counts as failure.
HRESULT CGenPropertyPage::Save(IStream* pStm, BOOL) {
    if (m_persisted.empty()) return S_OK;
    if (!pStm) return E_POINTER;
    if (!saveControls()) return E_FAIL;
    std::vector<std::uint8_t> bytes;
    if (FAILED(writeValues(bytes))) return E_FAIL;
    ULONG written = 0;
    const HRESULT hr = pStm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr) || written != bytes.size()) return FAILED(hr) ? hr : E_FAIL;
    return S_OK;
}

HRESULT CGenPropertyPage::Load(IStream* pStm) {
    if (m_persisted.empty()) return S_OK;
    if (!pStm) return E_POINTER;
    std::uint64_t left = vexil_dialogs::BytesLeftInStream(pStm);
    for (CProperty* property : m_persisted) {
        VARIANT v;
        VariantInit(&v);
        const bool read = vexil_dialogs::ReadArchiveVariant(pStm, left, &v);
        // A value that could not be read is never passed to SetValue.
        const BOOL taken = read && property->SetValue(v);
        VariantClear(&v);
        if (!taken) return E_FAIL;  // the values taken before stay set
    }
    // Shows the loaded values in the controls; without a window the properties alone hold them.
    if (m_hWnd) UpdateData(FALSE);
    return S_OK;
}

// Finds the size by building the same bytes Save would write, so the figure is exact for the
// present values. As in Save, this first reads the controls into the properties.
HRESULT CGenPropertyPage::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (!pcbSize) return E_POINTER;
    pcbSize->QuadPart = 0;
    if (m_persisted.empty()) return S_OK;
    if (!saveControls()) return E_FAIL;
    std::vector<std::uint8_t> bytes;
    if (FAILED(writeValues(bytes))) return E_FAIL;
    pcbSize->QuadPart = bytes.size();
    return S_OK;
}
