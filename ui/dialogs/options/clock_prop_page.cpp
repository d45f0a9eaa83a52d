#include "ui/dialogs/options/clock_prop_page.h"

#include "platform/ui/data_exchange.h"
#include "platform/ui/window.h"

int TimebaseToIndex(std::int32_t timebase) {
    for (std::size_t i = 0; i < kTimebaseTable.size(); ++i)
        if (kTimebaseTable[i] == timebase)
            return static_cast<int>(i);
    return CClockPropPage::kTimebase120;
}

std::int32_t IndexToTimebase(int index) {
    if (index < 0 || index >= static_cast<int>(kTimebaseTable.size()))
        return 120;
    return kTimebaseTable[static_cast<std::size_t>(index)];
}

CClockPropPage::CClockPropPage() : CGenPropertyPage(kTemplate, 0) {
    BindProperty(kClockFirst, &m_clock);
    BindProperty(kTimebaseFirst, &m_timebase);
    BindProperty(kFormatFirst, &m_format);
    BindProperty(kOffset, &m_offset);
}

BOOL CClockPropPage::OnSetActive() {
    // The synchronisation page may have changed the format since this page was left.
    if (m_hWnd)
        UpdateData(FALSE);
    return CGenPropertyPage::OnSetActive();
}

BOOL CClockPropPage::OnApply() {
    // A page left earlier shows what it held then; the format may have been chosen since on the
    // synchronisation page, and the last page left decides it.
    if (m_hWnd && !::IsWindowVisible(m_hWnd))
        UpdateData(FALSE);
    return CGenPropertyPage::OnApply();
}

void CClockPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate && m_syncFormat)
        *m_syncFormat = m_format.Get();
}
