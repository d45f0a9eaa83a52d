/*
 * Keeps a list of control surfaces, a status field and a properties button in step with the
 * surface host. List items carry the host's surface index, and the surface is looked up again
 * through it for each use and then released, so no surface pointer is kept. Status and selection
 * changes only raise atomic flags; UpdateControls consumes them later, so several changes in a row
 * cost one update. Refilling the list raises both flags as well.
 */
#include "ui/shell/toolbar_ctrl_surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/property_pages.h"
#include "platform/system/messages.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

namespace {

constexpr const char16_t* kNoSurfacesAtAll = u"No control surfaces available";
constexpr const char16_t* kNoSurfaceConnected = u"No control surfaces connected";
constexpr int kSurfaceListHeights = 8;

}  // namespace

UINT CToolBarControlSurface::GetRefreshMessage() {
    static const UINT message = RegisterWindowMessageW(u"RefreshCSToolBar");
    return message;
}

CToolBarControlSurface::CToolBarControlSurface(const ToolbarServices& services) : CToolBarFamily(services, kResource) {
    SetComboColors(ComboColors::kFlatBar);
    onMessage(GetRefreshMessage(), [this](WPARAM, LPARAM) -> LRESULT {
        FillSurfaceList();
        return 0;
    });
    onControl(CBN_SELCHANGE, kSurfaceList, [this] {
        m_statusChanged = true;
        m_surfacesChanged = true;
    });
    onCommand(kPropertiesButton, [this] { openProperties(); });
}

CToolBarControlSurface::~CToolBarControlSurface() {
    // The host can go before the bar (the shell's parts go while the main frame is still
    // closing): only the host still registered is told, never one already let go.
    if (m_host && m_host == GetCtrlSurfaceHost())
        m_host->Unadvise(this);
}

BOOL CToolBarControlSurface::CreateControls() {
    // The bar's own buttons report to the bar.
    m_hWndOwner = m_hWnd;
    const int button = CommandToIndex(kPropertiesButton);
    RECT buttonRect{};
    if (button >= 0)
        GetItemRect(button, &buttonRect);
    int buttonWidth = buttonRect.right - buttonRect.left;
    if (buttonWidth <= 0)  // not laid out yet: the bar's button size
        buttonWidth = LOWORD(static_cast<std::uintptr_t>(SendMessage(TB_GETBUTTONSIZE)));
    // Both fields are eight buttons wide. With 23-pixel buttons that is 184 pixels, and an average
    // character of 6 pixels gives a status length of 184 / 6 = 30. The lower bounds of 1 here and
    // below keep the width positive and the division valid.
    const int width = 8 * std::max(1, buttonWidth);
    RECT listRect{}, statusRect{};
    // The separators reserve room in the bar, and their rectangles place the controls. Inserting
    // at 0 and then 1 puts the status field right after the list, ahead of the bar's own buttons.
    if (!InsertSeparator(0, kSurfaceList, width, &listRect) || !CreateCombo(m_list, kSurfaceList, listRect, kSurfaceListHeights, 0))
        return FALSE;
    if (!InsertSeparator(1, kStatusField, width, &statusRect) || !CreateField(m_status, kStatusField, statusRect, u"", 0))
        return FALSE;
    // Left-aligned, taken literally.
    const LONG style = GetWindowLongW(m_status.m_hWnd, GWL_STYLE);
    SetWindowLongW(m_status.m_hWnd, GWL_STYLE, (style & ~static_cast<LONG>(SS_RIGHT)) | static_cast<LONG>(SS_LEFT | SS_NOPREFIX));
    const int average = std::max(1, GetDisplayFonts().avgCharWidth);
    m_statusLength = width / average;
    // Needs both controls, since filling also writes and disables the status field.
    FillSurfaceList();
    // The host is remembered so that the destructor can compare it with the one registered then.
    m_host = GetCtrlSurfaceHost();
    if (m_host)
        m_host->Advise(this);
    return TRUE;
}

void CToolBarControlSurface::FillSurfaceList() {
    if (!m_list.m_hWnd)
        return;
    m_list.SendMessage(CB_RESETCONTENT);
    m_status.EnableWindow(FALSE);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the flags are raised here or the status and the
    // button would still describe the previous choice.
    m_statusChanged = true;
    m_surfacesChanged = true;
    ICtrlSurfaceHost* host = GetCtrlSurfaceHost();
    const std::int32_t count = host ? host->GetSurfaceCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        CString name;
        if (!host->GetSurfaceAt(i) || !host->GetSurfaceDisplayName(i, &name))
            continue;
        // Surfaces without an object or a name are skipped, so list positions and host indexes can
        // differ: if surface 1 of 0, 1 and 2 is skipped, the items carry 0 and 2. The index
        // therefore travels as item data.
        const LRESULT item = m_list.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        if (item >= 0)
            m_list.SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(item), i);
    }
    if (m_list.SendMessage(CB_GETCOUNT) <= 0) {
        // A count of 0 means the host is absent or has no surfaces; otherwise it has some, but
        // none could be listed.
        m_status.SetWindowText(count == 0 ? kNoSurfacesAtAll : kNoSurfaceConnected);
        return;
    }
    m_list.SendMessage(CB_SETCURSEL, 0);
    m_status.EnableWindow(TRUE);
}

void CToolBarControlSurface::OnSurfacesChanged() {
    if (m_hWnd)
        FillSurfaceList();
}

void CToolBarControlSurface::OnRefreshRequest() {
    if (m_hWnd)
        PostMessage(GetRefreshMessage());
}

void CToolBarControlSurface::OnStatusChanged() { m_statusChanged = true; }

std::int32_t CToolBarControlSurface::chosenSurface() {
    // Before the list is created, or with nothing selected, the result is CB_ERR, which is
    // negative and becomes -1.
    const LRESULT item = m_list.m_hWnd ? m_list.SendMessage(CB_GETCURSEL) : CB_ERR;
    if (item < 0)
        return -1;
    return static_cast<std::int32_t>(m_list.SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(item)));
}

void CToolBarControlSurface::UpdateControls() {
    updateStatus();
    updatePropertiesButton();
}

void CToolBarControlSurface::updateStatus() {
    // The flag is cleared before the status is read, so a change reported during the read raises
    // it again and is picked up by the next update.
    if (!m_statusChanged.exchange(false))
        return;
    ICtrlSurfaceHost* host = GetCtrlSurfaceHost();
    const std::int32_t index = chosenSurface();
    ICtrlSurface* surface = host && index >= 0 ? host->FindSurface(index) : nullptr;
    if (!surface) {
        // An empty list keeps the text that says why.
        if (index >= 0)
            SetControlText(m_status, CString());
        EnableControl(m_status, FALSE);
        return;
    }
    // The plug-in fills an ANSI buffer it may leave unterminated: the text is cut at the
    // buffer's end whatever it wrote.
    const std::uint32_t size = static_cast<std::uint32_t>(m_statusLength) + 1;
    // With a status length of 30 the surface is told 31 bytes and the buffer holds 32, so index 31
    // lies beyond what it was offered and always ends the text.
    std::vector<char> buffer(size + 1, '\0');
    if (FAILED(surface->GetStatusText(buffer.data(), size)))
        buffer[0] = '\0';
    buffer[size] = '\0';
    const std::size_t length = ::strnlen(buffer.data(), size);
    std::u16string text;
    text.reserve(length);
    // Each byte becomes one character of the same value. Going through unsigned char keeps 0xE9 as
    // U+00E9; a signed char would be extended to 0xFFE9.
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i])));
    SetControlText(m_status, CString(text.c_str()));
    EnableControl(m_status, TRUE);
    surface->Release();
}

void CToolBarControlSurface::updatePropertiesButton() {
    // The surface is asked for property pages only after the choice or the list changed. The
    // answer stays in m_propertiesEnabled, while the button style below is checked on every
    // update.
    if (m_surfacesChanged.exchange(false)) {
        m_propertiesEnabled = FALSE;
        ICtrlSurfaceHost* host = GetCtrlSurfaceHost();
        const std::int32_t index = chosenSurface();
        if (ICtrlSurface* surface = host && index >= 0 ? host->FindSurface(index) : nullptr) {
            ISpecifyPropertyPages* pages = nullptr;
            if (SUCCEEDED(surface->QueryInterface(ISpecifyPropertyPages::iid, reinterpret_cast<void**>(&pages))) && pages) {
                m_propertiesEnabled = TRUE;
                pages->Release();
            }
            surface->Release();
        }
    }
    // The bar's own rule decides the button, whatever the frame's routing said.
    const int button = CommandToIndex(kPropertiesButton);
    if (button < 0)
        return;
    const UINT style = GetButtonStyle(button);
    const UINT wanted = m_propertiesEnabled ? (style & ~TBBS_DISABLED) : (style | TBBS_DISABLED);
    // Writing the style only when it differs leaves the button untouched on updates that change
    // nothing.
    if (wanted != style)
        SetButtonStyle(button, wanted);
}

// Looks the surface up and tests it afresh, because the button's state dates from the last update.
// The pages pointer only proves support and is released at once. The surface reference is dropped
// after the view was asked to open, so a view that keeps the surface needs its own.
void CToolBarControlSurface::openProperties() {
    ICtrlSurfaceHost* host = GetCtrlSurfaceHost();
    const std::int32_t index = chosenSurface();
    ICtrlSurface* surface = host && index >= 0 ? host->FindSurface(index) : nullptr;
    if (!surface)
        return;
    ISpecifyPropertyPages* pages = nullptr;
    if (SUCCEEDED(surface->QueryInterface(ISpecifyPropertyPages::iid, reinterpret_cast<void**>(&pages))) && pages) {
        pages->Release();
        CtrlSurfaceInfo info;
        ICtrlSurfacePropsViewFactory* factory = GetCtrlSurfacePropsViewFactory();
        if (factory && host->GetSurfaceInfo(index, &info))
            factory->OpenCtrlSurfacePropsView(surface, info);
    }
    surface->Release();
}
