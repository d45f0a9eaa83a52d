#include "app/shell_wiring.h"

#include <memory>

#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/win_consts.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/transport_shell.h"

namespace app {

namespace {

// The main window's menu, key table and icon.
constexpr UINT kMainFrameResource = 156;

// What the main frame's transport commands, status bar and transport bar ask of the program;
// made with the main frame and kept for the process: a frame still open when the shell's parts
// go (a close refused while playing) may yet ask it.
std::unique_ptr<CProgramTransportShell>& TransportShell() {
    static std::unique_ptr<CProgramTransportShell> shell;
    return shell;
}

bool TransportRuns(const CQuorvaneApp& app) { return app.m_bPlaying || app.m_bRecording; }

MainFrameParts FramePartsOf(CQuorvaneApp& app) {
    MainFrameParts parts;
    parts.isTransportRunning = [&app] { return TransportRuns(app); };
    parts.defaultToolBars = [&app] { return app.m_bDefaultToolBars != 0; };
    parts.updateNowOnTimer = [&app] { return app.m_bUpdateNowOnTimer != 0; };
    parts.doIdleWork = [&app] { app.DoIdleWork(); };
    parts.openDocumentFile = [&app](LPCWSTR path) { app.OpenDocumentFile(path); };
    parts.workingDocument = [&app] { return app.GetWorkingProjectDocument(); };
    parts.pollTransportState = [&app] { app.PollTransport(); };
    parts.playingNowTime = [&app]() -> std::int64_t {
        IProjectDocument* doc = app.GetWorkingProjectDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        return seq ? seq->GetNowTicks() : 0;
    };
    TransportShell() = std::make_unique<CProgramTransportShell>(app);
    parts.transportShell = TransportShell().get();
    // The soft synths' close check joins with the synth rack's share of the main window.
    return parts;
}

shell::HardwareHandOverParts HandOverPartsOf(CQuorvaneApp& app) {
    shell::HardwareHandOverParts parts;
    parts.isTransportRunning = [&app] { return TransportRuns(app); };
    parts.activeDocument = [&app] { return app.GetActiveProjectDocument(); };
    parts.documentTitle = [](IProjectDocument* doc) {
        auto* document = dynamic_cast<CDocument*>(doc);
        return document ? document->GetTitle() : CString();
    };
    // Observing MIDI input, preparing the new owner's banks and fonts and releasing them come
    // with the MIDI input connections and the SoundFont banks of a project.
    return parts;
}

}  // namespace

void AddShellParts(CQuorvaneAppParts& parts) {
    parts.addDocTemplates = [](CQuorvaneApp& app) {
        app.AddDocTemplate(GetProjectDocTemplate());
        return true;
    };
    parts.createMainFrame = [](CQuorvaneApp& app) -> CFrameWnd* {
        shell::SetHardwareHandOverParts(HandOverPartsOf(app));
        // The window deletes itself when it is destroyed.
        auto* frame = new CMainFrame(FramePartsOf(app));
        if (!frame->LoadFrame(kMainFrameResource, WS_OVERLAPPEDWINDOW, nullptr, nullptr))
            return nullptr;
        return frame;
    };
    parts.switchHardwareProject = [](IProjectDocument* doc) { shell::SwitchHardwareProject(doc); };
    parts.processShellCommand = [](CQuorvaneApp& app) { return app.RunCommandLine(); };
    // The idle work's transport poll is the main frame's transport commands' poll.
    parts.pollTransportState = [] {
        CMainFrame* frame = GetMainFrame();
        if (CTransportCommands* commands = frame ? frame->GetTransportCommands() : nullptr)
            commands->PollTransportState();
    };
}

void RemoveShellParts() { shell::ResetHardwareHandOver(); }

}  // namespace app
