/*
 * Answers MIDI port queries from the Windows multimedia API and passes status texts, messages and
 * instrument-change notices on to the application object, dropping them while there is none.
 */
#include "ui/shell/instr_mgr_host_app.h"

#include "platform/midi/midi.h"
#include "ui/shell/quorvane_app.h"

namespace shell {

namespace {
// Instrument assignments changed.
constexpr std::int32_t kHintInstrumentsChanged = 25;
}  // namespace

int CInstrMgrHostApp::GetPortCount() { return static_cast<int>(midiOutGetNumDevs()); }

std::u16string CInstrMgrHostApp::GetPortName(int port) {
    const int count = GetPortCount();
    if (count <= 0) return {};
    // A C++ remainder keeps the sign, so the count is added before the second one: port -1 of 4
    // gives -1, then 3, the last port.
    const int index = ((port % count) + count) % count;
    MIDIOUTCAPSW caps{};
    if (midiOutGetDevCapsW(static_cast<std::uint32_t>(index), &caps, sizeof(caps)) != MMSYSERR_NOERROR) return {};
    return std::u16string(caps.szPname);
}

void CInstrMgrHostApp::SetStatusText(const char16_t* text) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->SetStatusLine(CString(text ? text : u""));
}

void CInstrMgrHostApp::ShowMessage(const std::u16string& text) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->ShowMessage(text.c_str(), 0);
}

void CInstrMgrHostApp::OnInstrumentsChanged() {
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->NotifyAllDocs(kHintInstrumentsChanged, 0);
}

}  // namespace shell
