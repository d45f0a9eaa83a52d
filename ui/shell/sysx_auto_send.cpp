#include "ui/shell/sysx_auto_send.h"

#include <utility>

#include "interfaces/sysx_bank.h"
#include "model/seq/seq.h"
#include "platform/ui/dialog.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

namespace shell {

namespace {

constexpr std::int32_t kSysxNotAsked = 0;
constexpr std::int32_t kSysxDoNotSend = 1;
constexpr std::int32_t kSysxSend = 2;

SysxAutoSendQuestion& autoSendQuestion() {
    static SysxAutoSendQuestion q;
    return q;
}

bool hasMarkedSysxBank(CSeq* seq) {
    for (std::int32_t number = 0; seq && number < ISysxBank::kSysxBankLimit; ++number) {
        if (ISysxBank* bank = seq->FindSysxBank(number); bank && bank->IsAutoSend()) return true;
    }
    return false;
}

}  // namespace

void SetSysxAutoSendQuestion(SysxAutoSendQuestion q) { autoSendQuestion() = std::move(q); }

BOOL ConfirmSysxAutoSend(CQuorvaneDoc* doc) {
    if (!doc) return FALSE;
    if (doc->GetSysxAutoSendState() == kSysxNotAsked) {
        std::int32_t state = kSysxSend;
        if (!hasMarkedSysxBank(doc->GetSeq())) {
            state = kSysxDoNotSend;
        } else {
            CQuorvaneApp* app = GetQuorvaneApp();
            const bool ask = !app || app->m_bAskSysxAutoSend != 0;
            // The user asked to be asked: without the question nothing goes out unasked.
            if (ask) state = autoSendQuestion() && autoSendQuestion()(AfxGetMainWnd()) == IDOK ? kSysxSend : kSysxDoNotSend;
        }
        doc->SetSysxAutoSendState(state);
    }
    return doc->GetSysxAutoSendState() == kSysxSend ? TRUE : FALSE;
}

std::uint64_t AutoSendBankBytes(CSeq* seq) {
    std::uint64_t total = 0;
    for (std::int32_t number = 0; seq && number < ISysxBank::kSysxBankLimit; ++number) {
        if (ISysxBank* bank = seq->FindSysxBank(number); bank && bank->IsAutoSend()) total += bank->GetSize();
    }
    return total;
}

BOOL SendAutoSendSysxBanks(CQuorvaneDoc* doc) {
    if (!ConfirmSysxAutoSend(doc)) return FALSE;
    CSeq* seq = doc->GetSeq();
    if (AutoSendBankBytes(seq) == 0) return FALSE;
    // No progress dialog: the banks go out as the project takes the hardware. A bank whose port
    // is missing is passed over; a cancel or a port that refuses the data ends the series.
    bool all = true;
    for (std::int32_t number = 0; number < ISysxBank::kSysxBankLimit; ++number) {
        ISysxBank* bank = seq->FindSysxBank(number);
        if (!bank || !bank->IsAutoSend()) continue;
        const std::int32_t result = bank->Send(nullptr);
        if (result == ISysxBank::kSendDone) continue;
        all = false;
        if (result != ISysxBank::kSendNoPort) break;
    }
    if (!all) return FALSE;
    seq->UpdatePortRouting();
    return TRUE;
}

}  // namespace shell
