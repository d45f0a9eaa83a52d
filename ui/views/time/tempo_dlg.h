// CTempoDlg: one tempo, either changing the tempo in force at the now time or inserted at a time
// of the user's choice (the time box is enabled only then), with a tap button: every click after
// the first sets the tempo from the interval since the previous one, in whole beats per minute,
// held to the dialog's limits. RunTempoDialog runs it on a project and stores the result as one
// undo step; the project document's Tempo and Insert Series of Tempos commands reach it and the
// series through the time views' dialogs (SetTimeViewDialogs). UI thread only.
#pragma once

#include <cstdint>

#include "ui/commands/doc_commands.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class CQuorvaneDoc;

class CTempoDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 293;
    enum : int { kTempo = 1420, kTap = 1421, kTypeChange = 1422, kTypeInsert = 1423, kTime = 1019 };
    enum ETempoType : std::int32_t { kChangeInForce = 0, kInsertAtTime = 1 };
    static constexpr std::int32_t kMinTempo = 800, kMaxTempo = 100000;

    CTempoDlg(CPropIntFix100* tempo, CPropEnum<ETempoType>* type, CPropXTime* time, std::int32_t minTempo,
              std::int32_t maxTempo, CWnd* parent);

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTap();

private:
    std::uint32_t m_lastTapTime = 0xFFFFFFFF;  // no tap yet
    CPropIntFix100* m_tempo;
    CPropEnum<ETempoType>* m_type;
    std::int32_t m_minTempo;
    std::int32_t m_maxTempo;
};

// The document's Tempo command and the tempo list's runner (SetTempoDialogRunner): with insert
// the dialog starts on inserting at the now time. Cancel changes nothing; OK changes or adds one
// tempo entry (one undo step). FALSE when nothing changed.
BOOL RunTempoDialog(CQuorvaneDoc* doc, BOOL insert);

inline constexpr UINT kCmdTempoDialog = commands::kCmdTempo;
