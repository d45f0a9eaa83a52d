#include "app/instrument_host.h"

#include <cstdio>
#include <system_error>

#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_settings.h"
#include "midi/instruments/name_list.h"
#include "platform/midi/midi.h"
#include "platform/system/config_folder.h"
#include "platform/system/text.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/shell/startup.h"

namespace app {

int CInstrMgrHostApp::GetPortCount() { return static_cast<int>(midiOutGetNumDevs()); }

std::u16string CInstrMgrHostApp::GetPortName(int port) {
    MIDIOUTCAPSW caps{};
    if (port < 0 ||
        midiOutGetDevCapsW(static_cast<std::uint32_t>(port), &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return {};
    return std::u16string(caps.szPname);
}

void CInstrMgrHostApp::SetStatusText(const char16_t*) {}

void CInstrMgrHostApp::ShowMessage(const std::u16string& text) {
    std::fprintf(stderr, "vexil: %s\n", platform::text::toUtf8(text).c_str());
}

void CInstrMgrHostApp::OnInstrumentsChanged() {}

namespace {
CInstrMgrHostApp g_instrumentHost;
}  // namespace

void StartInstruments(shell::StartupLog& log) {
    SetInstrumentPortProvider(&g_instrumentHost);
    // "Diatonic" name lists spell their notes as the rest of the program does.
    SetNoteNameProvider(&CPitchStr::Get());
    InitNameLists();
    std::error_code ec;
    const std::filesystem::path folder = platform::ensureConfigFolder(ec);
    if (ec) {
        log.done("instrument definitions", "no configuration folder; names are numbers");
        return;
    }
    const bool loaded = LoadInstrumentSettings(folder);
    log.done("instrument definitions", loaded ? "MASTER.INS, then INSTRMAP.INI when present" : "MASTER.INS could not be read");
}

void StopInstruments() {
    ShutdownNameLists();
    SetNoteNameProvider(nullptr);
    SetInstrumentPortProvider(nullptr);
}

}  // namespace app
