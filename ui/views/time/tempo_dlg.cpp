/*
 * Lets the user type or tap a tempo, then changes the tempo in force or inserts one at a chosen
 * time. RunTempoDialog fills three local properties from the song's tempo map, the dialog edits
 * them in place, and after OK they become a tempo entry handed to an edit command. Tempos are in
 * hundredths of a beat per minute.
 */
#include "ui/views/time/tempo_dlg.h"

#include <algorithm>

#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "platform/system/clock.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/time/tempo_edits.h"

namespace {

constexpr std::uint32_t kTempoChangeName = 16986;
constexpr std::int32_t kTempoDlgMbtFormat = 0;
// The largest 32-bit tick in 48.16 form, so a time read back still fits the entry's 32-bit tick
// after the shift by 16.
constexpr std::int64_t kTempoDlgMaxTime = std::int64_t{0x7FFFFFFF} << 16;

}  // namespace

CTempoDlg::CTempoDlg(CPropIntFix100* tempo, CPropEnum<ETempoType>* type, CPropXTime* time, std::int32_t minTempo,
                     std::int32_t maxTempo, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_tempo(tempo), m_type(type), m_minTempo(minTempo), m_maxTempo(maxTempo) {
    BindProperty(kTempo, tempo);
    BindProperty(kTime, time);
    BindProperty(kTypeChange, type);
}

// The base runs first, so that on saving, the type tested here is the one just clicked. The time
// can be edited only for an insertion.
void CTempoDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (m_hWnd)
        if (HWND time = ::GetDlgItem(m_hWnd, kTime))
            ::EnableWindow(time, m_type->Get() == kInsertAtTime ? TRUE : FALSE);
}

BOOL CTempoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        if (id == kTypeChange || id == kTypeInsert) {
            // Saving at once brings the type up to date and, through DoDataExchange, enables or
            // disables the time.
            UpdateData(TRUE);
            return TRUE;
        }
        if (id == kTap) {
            OnTap();
            return TRUE;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CTempoDlg::OnTap() {
    ::MessageBeep(0xFFFFFFFF);
    const std::uint32_t now = timeGetTime();
    if (m_lastTapTime != 0xFFFFFFFF) {
        // Unsigned subtraction stays right when the millisecond clock wraps to 0, and the minimum
        // of 1 prevents a division by zero.
        const std::uint32_t interval = std::max<std::uint32_t>(1, now - m_lastTapTime);
        // Whole beats per minute: the division comes before the scaling to hundredths.
        const std::int64_t tempo = std::clamp<std::int64_t>(std::int64_t{60000 / interval} * 100, m_minTempo, m_maxTempo);
        // Saves what the user has typed elsewhere, which the reload below would otherwise
        // overwrite with old values.
        UpdateData(TRUE);
        VARIANT value{};
        value.vt = VT_I4;
        value.lVal = static_cast<std::int32_t>(tempo);
        m_tempo->SetValue(value);
        UpdateData(FALSE);
    }
    m_lastTapTime = now;
}

BOOL RunTempoDialog(CQuorvaneDoc* doc, BOOL insert) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map)
        return FALSE;
    const std::int32_t now = static_cast<std::int32_t>(seq->GetNowTicks() >> 16);
    const int inForce = map->FindEntryByTick(now);
    const CTempoEntry* current = map->GetEntry(inForce);
    // With no entry in force the dialog starts at 100 beats per minute.
    CPropIntFix100 tempo(current ? current->tempo : 10000, CTempoDlg::kMinTempo, CTempoDlg::kMaxTempo, 1, 10);
    CPropXTime time(static_cast<CBaseDocument*>(doc), std::int64_t{now} << 16, 0, kTempoDlgMaxTime);
    // Measures, beats and ticks: the tick read back is the tick shown (a sample or frame time
    // would land a tick off and add an entry beside the one meant).
    time.SetFormat(kTempoDlgMbtFormat);
    CPropEnum<CTempoDlg::ETempoType> type(insert ? CTempoDlg::kInsertAtTime : CTempoDlg::kChangeInForce,
                                          CTempoDlg::kChangeInForce, CTempoDlg::kInsertAtTime);
    CTempoDlg dialog(&tempo, &type, &time, CTempoDlg::kMinTempo, CTempoDlg::kMaxTempo, GetMainFrame());
    if (dialog.DoModal() != IDOK)
        return FALSE;
    CTempoEntry entry;
    entry.tempo = tempo.Get();
    entry.tick = static_cast<std::int32_t>(time.Get().GetTicks64() >> 16);
    if (type.Get() == CTempoDlg::kInsertAtTime) {
        const int at = map->FindEntryByTick(entry.tick);
        const CTempoEntry* there = map->GetEntry(at);
        // An entry already on this very tick is replaced, so that an insertion does not put two on
        // one tick.
        if (there && there->tick == entry.tick)
            return CModifyTempo::Execute(seq, at, entry, nullptr, kTempoChangeName);
        return CAddTempo::Execute(seq, entry, nullptr);
    }
    // The changed tempo starts at the now time.
    entry.tick = now;
    return CModifyTempo::Execute(seq, inForce, entry, nullptr, kTempoChangeName);
}
