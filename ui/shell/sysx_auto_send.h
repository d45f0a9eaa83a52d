// The project's system-exclusive banks marked for automatic sending: once per opened project the
// user decides whether they go out (the project keeps the answer: 0 not asked yet, 1 do not
// send, 2 send), and they are sent whenever the project takes over the MIDI hardware. The
// question itself is the system-exclusive view's dialog, which that view hands in; without it
// no question is asked and the banks are sent only when "AskSysxAutoSend" is off or the project
// already says 2 (a play list's projects). UI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/system/win_scalars.h"

class CQuorvaneDoc;
class CSeq;
class CWnd;

namespace shell {

// Runs the auto-send question over the parent; IDOK sends.
using SysxAutoSendQuestion = std::function<std::intptr_t(CWnd* parent)>;
// The system-exclusive view's question, or none (empty).
void SetSysxAutoSendQuestion(SysxAutoSendQuestion question);

// Whether the project's marked banks go out. With state 0: a project without a marked bank
// becomes 1; otherwise, when "AskSysxAutoSend" is on, the question decides (without one: 1),
// and when it is off the answer is 2. The result is whether the state is 2.
BOOL ConfirmSysxAutoSend(CQuorvaneDoc* doc);

// The sum of the sizes of the project's marked banks.
std::uint64_t AutoSendBankBytes(CSeq* seq);

// Sends the marked banks in number order when ConfirmSysxAutoSend agrees and they hold any
// bytes: a bank without its port is passed over, a cancel or a refused port ends the series.
// When all went out, the project's MIDI port routing is refreshed. Answers whether all were
// sent (FALSE also when nothing was to send).
BOOL SendAutoSendSysxBanks(CQuorvaneDoc* doc);

}  // namespace shell
