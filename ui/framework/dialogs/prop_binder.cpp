/*
 * Connects dialog controls to properties through one adapter per control, chosen by window class
 * and button style. CreateItems snapshots each bound property and builds its adapter; Exchange
 * then loads the controls from the properties, or validates the controls and stores their
 * contents. RestoreSnapshot copies the saved values back and has to run before DestroyItems, which
 * drops the snapshots. The properties are held by plain pointer, so they must outlive the
 * bindings.
 */
#include "ui/framework/dialogs/prop_binder.h"

#include <cstdint>

#include "platform/ui/message_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "resources/string_table.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/property.h"

namespace {

constexpr std::uint32_t kRangeMessageId = 16204;

std::u16string classNameOf(HWND hwnd, bool* ok) {
    WCHAR buffer[128] = {};
    const int n = GetClassNameW(hwnd, buffer, 128);
    *ok = n > 0;
    return std::u16string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Window class names are case-insensitive, so "Edit" and "EDIT" must match.
bool sameClass(const std::u16string& a, const char16_t* b) {
    return CString(a.c_str()).CompareNoCase(b) == 0;
}

// The property's value as a 32-bit integer; a boolean true counts as 1 (checked), not -1.
std::int32_t valueAsInt(const CProperty& property) {
    VARIANT v;
    VariantInit(&v);
    property.GetValue(&v);
    std::int32_t out = 0;
    if (v.vt == VT_BOOL) {
        out = v.boolVal ? 1 : 0;
    } else if (!vexil_props::ReadI4(v, &out)) {
        out = 0;
    }
    VariantClear(&v);
    return out;
}

void storeInt(CProperty& property, std::int32_t value) {
    VARIANT v;
    VariantInit(&v);
    vexil_props::PutI4(&v, value);
    property.SetValue(v);
    VariantClear(&v);
}

HWND itemOf(CWnd* dialog, int id) { return dialog ? ::GetDlgItem(dialog->m_hWnd, id) : nullptr; }

// Picks the adapter for a control, or nullptr for a kind that has none; such a control is left out
// of the exchange.
std::unique_ptr<CDlgItem> adapterFor(HWND control, CProperty* property) {
    bool ok = false;
    const std::u16string cls = classNameOf(control, &ok);
    if (!ok) return nullptr;
    if (sameClass(cls, u"EDIT")) return std::make_unique<CDlgItemEdit>(property);
    if (sameClass(cls, u"msctls_trackbar32")) return std::make_unique<CDlgItemSlider>(property);
    if (sameClass(cls, u"BUTTON")) {
        // The button type is a number in the low style bits, not a set of flags, so it is masked
        // out and compared for equality.
        const DWORD type = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & BS_TYPEMASK;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE)
            return std::make_unique<CDlgItemCheckBox>(property);
        if (type == BS_AUTORADIOBUTTON) return std::make_unique<CDlgItemRadioGroup>(property);
    }
    return nullptr;
}

}  // namespace

// ---- edit ------------------------------------------------------------------------------------

CDlgItemEdit::CDlgItemEdit(CProperty* property)
    : CDlgItem(property), m_pEdit(std::make_unique<CPropEditCtrl>(property, TRUE, nullptr)) {}

// Defined here because deleting through unique_ptr needs the complete CPropEditCtrl type.
CDlgItemEdit::~CDlgItemEdit() = default;

void CDlgItemEdit::Init(int id, CWnd* dialog) {
    if (!m_pEdit->SubclassDlgItem(static_cast<UINT>(id), dialog)) return;
    if (m_pProperty && m_pProperty->CanStep()) m_pEdit->LayoutSpin(TRUE);
}

BOOL CDlgItemEdit::Validate(int id, CWnd* dialog) {
    if (!m_pProperty) return FALSE;
    const CString text(platform::ui::windowText(itemOf(dialog, id)).c_str());
    // The text is parsed into a throwaway clone, so checking it leaves the real property unchanged
    // whether or not it is accepted.
    std::unique_ptr<CProperty> clone = m_pProperty->Clone();
    if (!clone) return FALSE;
    const BOOL ok = clone->Parse(text);
    clone.reset();
    if (!ok) {
        std::unique_ptr<CProperty> min, max;
        // Only a property with both limits gets a message; otherwise the failure is reported just
        // through the return value.
        if (m_pProperty->GetRange(&min, &max) && min && max) {
            const std::u16string* format = resources::strings().find(kRangeMessageId);
            CString message;
            message.Format(format ? format->c_str() : u"Enter a value between %s and %s.",
                           min->Format().GetString(), max->Format().GetString());
            MessageBoxW(dialog ? dialog->m_hWnd : nullptr, message, nullptr, MB_OK | MB_ICONEXCLAMATION);
        }
    }
    return ok;
}

void CDlgItemEdit::Exchange(BOOL save, int id, CWnd* dialog) {
    const HWND control = itemOf(dialog, id);
    if (!m_pProperty || !control) return;
    if (save) {
        // The result of Parse is not looked at, since CPropBinder::Exchange puts the same text
        // through Validate first.
        m_pProperty->Parse(CString(platform::ui::windowText(control).c_str()));
    } else {
        SetWindowTextW(control, m_pProperty->Format());
    }
}

// ---- check box -------------------------------------------------------------------------------

void CDlgItemCheckBox::Exchange(BOOL save, int id, CWnd* dialog) {
    const HWND control = itemOf(dialog, id);
    if (!m_pProperty || !control) return;
    if (save) {
        // The check state is stored as a number: 0 unchecked, 1 checked, 2 for the third state of
        // a three-state box.
        storeInt(*m_pProperty, static_cast<std::int32_t>(::SendMessageW(control, BM_GETCHECK, 0, 0)));
    } else {
        ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(valueAsInt(*m_pProperty)), 0);
    }
}

// ---- radio group -----------------------------------------------------------------------------

void CDlgItemRadioGroup::Exchange(BOOL save, int id, CWnd* dialog) {
    // The id names the first button of the group, and the property holds the zero-based number of
    // the checked one. With the second of three checked, 1 is stored; with none checked, -1. On
    // loading, a value that matches no number clears all the buttons.
    const HWND first = itemOf(dialog, id);
    if (!m_pProperty || !first) return;
    const std::int32_t value = save ? -1 : valueAsInt(*m_pProperty);
    std::int32_t checked = -1;
    int number = 0;
    for (HWND w = first; w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        // The next control with WS_GROUP starts another group. The first button is exempt because
        // it normally carries that style itself.
        if (w != first && (static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & WS_GROUP)) break;
        // Other controls between the buttons are skipped without using up a number, so a label
        // inside the group does not shift the values.
        if (!(::SendMessageW(w, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (save) {
            if (::SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED) checked = number;
        } else {
            ::SendMessageW(w, BM_SETCHECK, number == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++number;
    }
    if (save) storeInt(*m_pProperty, checked);
}

// ---- slider ----------------------------------------------------------------------------------

void CDlgItemSlider::Init(int id, CWnd* dialog) {
    const HWND control = itemOf(dialog, id);
    if (!m_pProperty || !control) return;
    std::unique_ptr<CProperty> min, max;
    // Without both limits the track bar has no scale to work on, so it is disabled.
    if (!m_pProperty->GetRange(&min, &max) || !min || !max) {
        ::EnableWindow(control, FALSE);
        return;
    }
    m_nMin = valueAsInt(*min);
    m_nMax = valueAsInt(*max);
    // The difference of two 32-bit limits may not fit in 32 bits: -2,000,000,000 to 2,000,000,000
    // spans 4,000,000,000. A tenth of it fits again and becomes the page step and tick spacing.
    const std::int64_t span = std::int64_t(m_nMax) - m_nMin;
    const int tenth = static_cast<int>((span < 0 ? -span : span) / 10);
    ::SendMessageW(control, TBM_SETRANGEMIN, FALSE, m_nMin);
    ::SendMessageW(control, TBM_SETRANGEMAX, FALSE, m_nMax);
    ::SendMessageW(control, TBM_SETLINESIZE, 0, 1);
    ::SendMessageW(control, TBM_SETPAGESIZE, 0, tenth);
    ::SendMessageW(control, TBM_SETTICFREQ, static_cast<WPARAM>(tenth), 0);
    ::SendMessageW(control, TBM_SETPOS, TRUE, m_nMin);
}

void CDlgItemSlider::Exchange(BOOL save, int id, CWnd* dialog) {
    const HWND control = itemOf(dialog, id);
    if (!m_pProperty || !control) return;
    // Mirroring is its own inverse, so the same formula serves both directions: with a range of 0
    // to 100, the value 30 is shown at position 70 and read back as 30.
    const bool vertical = (static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & TBS_VERT) != 0;
    // A vertical track bar has its maximum at the top.
    auto mirror = [&](std::int64_t v) { return vertical ? std::int64_t(m_nMax) + m_nMin - v : v; };
    if (save) {
        const auto pos = static_cast<std::int32_t>(::SendMessageW(control, TBM_GETPOS, 0, 0));
        storeInt(*m_pProperty, static_cast<std::int32_t>(mirror(pos)));
    } else {
        ::SendMessageW(control, TBM_SETPOS, TRUE, static_cast<LPARAM>(mirror(valueAsInt(*m_pProperty))));
    }
}

// ---- binder ----------------------------------------------------------------------------------

CPropBinder::CPropBinder() = default;
CPropBinder::~CPropBinder() = default;

// The first binding of an id wins; a second one is ignored and answered with FALSE.
BOOL CPropBinder::Bind(int id, CProperty* property) {
    return m_bound.emplace(id, property).second ? TRUE : FALSE;
}

void CPropBinder::CreateItems(CWnd* dialog) {
    for (const auto& [id, property] : m_bound) {
        if (!property) continue;
        // Taken before the control is looked up, so a property whose control is missing or
        // unsupported can still be restored.
        if (std::unique_ptr<CProperty> clone = property->Clone()) m_snapshots.emplace(id, std::move(clone));
        const HWND control = itemOf(dialog, id);
        if (!control) continue;
        std::unique_ptr<CDlgItem> item = adapterFor(control, property);
        if (!item) continue;
        auto [it, added] = m_items.emplace(id, std::move(item));
        // Init runs only for an adapter that went into the map; an id that already has one keeps
        // it.
        if (added) it->second->Init(id, dialog);
    }
}

void CPropBinder::Exchange(CWnd* dialog, CDataExchange* pDX) {
    if (!pDX->m_bSaveAndValidate) {
        for (auto& [id, item] : m_items) item->Exchange(FALSE, id, dialog);
        return;
    }
    // Validation has a loop of its own ahead of the storing loop, so a bad entry is met before the
    // first property is written.
    for (auto& [id, item] : m_items) {
        if (!item->Validate(id, dialog)) {
            pDX->PrepareCtrl(id);
            pDX->Fail();
        }
    }
    for (auto& [id, item] : m_items) item->Exchange(TRUE, id, dialog);
}

void CPropBinder::RestoreSnapshot() {
    for (const auto& [id, clone] : m_snapshots) {
        // Copies the value into the existing property, so pointers to it held elsewhere stay
        // valid.
        if (auto it = m_bound.find(id); it != m_bound.end() && it->second) it->second->CopyFrom(*clone);
    }
}

// The bindings themselves remain, so CreateItems can be called again for a new dialog window.
void CPropBinder::DestroyItems() {
    m_snapshots.clear();
    m_items.clear();
}

CDlgItem* CPropBinder::GetItem(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.get();
}
