// The main frame's own commands and private messages: moving the now time of the active project
// (end, selection, measures, start, a typed time), switching mute, solo and record arm for every
// track, the default fade shapes, "CropMidi", help and web pages, the virtual keyboard, the
// set-up dialogs, and the messages that other subsystems post to the main window. The frame
// registers the rows of Commands() and hands the messages here. What these commands need of
// the application and the documents comes through ITransportShell; the set-up dialogs and the
// handlers of higher subsystems' messages are registered by their owners. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interfaces/shell_dialogs.h"
#include "platform/system/cstring.h"
#include "platform/system/messages.h"
#include "platform/system/win_scalars.h"
#include "ui/shell/transport_commands.h"
#include "ui/shell/shell_state.h"

class CWnd;

namespace shell {

// Private messages of other subsystems, handled through what those subsystems register.
inline constexpr UINT kMsgDrumMapManager = 0x806D;
inline constexpr UINT kMsgSurfaceA = 0x8077;
inline constexpr UINT kMsgSurfaceB = 0x8078;
inline constexpr UINT kMsgSurfaceRefresh = 0x8079;
inline constexpr UINT kMsgSurfaceService = 0x807A;
inline constexpr UINT kMsgConsoleStrips = 0x807D;
inline constexpr UINT kMsgTrackViews = 0x807E;
inline constexpr UINT kFrameForwardedMessages[] = {kMsgDrumMapManager, kMsgSurfaceA,     kMsgSurfaceB,
                                                   kMsgSurfaceRefresh, kMsgSurfaceService, kMsgConsoleStrips,
                                                   kMsgTrackViews};
// Queued refresh messages handled in the same pass as the one that arrived.
inline constexpr int kSurfaceRefreshBurst = 52;

// A handler of one of the messages above; an empty one unregisters.
using FrameMessageHandler = std::function<void(WPARAM wParam, LPARAM lParam)>;
void SetFrameMessageHandler(UINT message, FrameMessageHandler handler);
// Run after a burst of refresh messages: the control-surface host's refresh-pending count
// starts again.
void SetSurfaceRefreshDone(std::function<void()> done);

// Hands an address or a document to the desktop's opener (argv: the opener, the target).
// Only http and https addresses and files that exist are handed over: nothing is ever run.
using DesktopOpener = std::function<bool(const std::vector<std::string>& argv)>;
void SetDesktopOpener(DesktopOpener opener);  // empty: the desktop's own
BOOL OpenWithDesktop(const CString& target);

// Command ids of this file.
inline constexpr UINT kCmdGoToEnd = 32909, kCmdGoToSelectionStart = 32906, kCmdGoToSelectionEnd = 32907,
                      kCmdNextMeasure = 32911, kCmdPreviousMeasure = 32910, kCmdGoToStart = 32908,
                      kCmdGoToTime = 32905;
inline constexpr UINT kCmdMuteAll = 33282, kCmdSoloAll = 33283, kCmdArmAll = 33284;
inline constexpr UINT kCmdCropMidi = 33815, kCmdVirtualKeyboard = 32972;
inline constexpr UINT kCmdMidiDevices = 32933, kCmdAudioOptions = 32935, kCmdInstruments = 32936, kCmdIniFiles = 32967,
                      kCmdScreenColors = 32881, kCmdGlobalOptions = 33015, kCmdMeterOptions = 34090,
                      kCmdCleanAudioDisk = 33655;
inline constexpr UINT kCmdHelpTopics = 32982, kCmdHelp2 = 33571, kCmdReadMe = 32983, kCmdHomePage = 32984;
inline constexpr UINT kCmdQuickStart = 33016, kCmdHelpFinder = 0xE143, kCmdDefaultHelp = 0xE147, kCmdHelp = 0xE146;
// Asks a frame for the help of a context (lParam; 0: the frame's own help).
inline constexpr UINT kMsgCommandHelp = 0x0365;
// The help topic of the help command in a frame without a menu.
inline constexpr std::uintptr_t kNoMenuHelpContext = 123145;
// A frame's help request: a context opens its topic, none the help's finder.
void ShowCommandHelp(std::uintptr_t context);
// What the quick-start dialog is made with: its New button's command and its help topic.
inline constexpr UINT kQuickStartNewCommand = 32947;
inline constexpr DWORD kQuickStartHelpContext = 98870;
// The application value that shows the quick-start dialog at start-up.
inline constexpr const char16_t* kShowQuickStartValue = u"ShowQuickStart";

// The quick-start dialog, its show-at-start-up box read from and written back to
// "ShowQuickStart".
void RunQuickStartDialog(CWnd* owner);
inline constexpr UINT kCmdWebPages[] = {33562, 33563, 33565, 33566, 33567, 33568};
inline constexpr UINT kCmdNeverEnabled[] = {32838, 32985, 33405};

// The fade-shape settings under the application key, and the crossfade pair.
inline constexpr const char16_t* kFadeCurveA = u"FadeCurveA";
inline constexpr const char16_t* kFadeCurveB = u"FadeCurveB";
inline constexpr const char16_t* kCrossfadeCurveFirst = u"CrossfadeCurve1";
inline constexpr const char16_t* kCrossfadeCurveSecond = u"CrossfadeCurve2";

struct FrameCommand {
    UINT id;
    std::function<TransportCommandState()> state;
    std::function<void()> run;
};

class CMainFrameCommands {
public:
    // The frame is the parent of the dialogs and the window whose queue the message bursts
    // are drained from.
    CMainFrameCommands(ITransportShell& shell, CWnd& frame);

    std::vector<FrameCommand> Commands();
    // One of kFrameForwardedMessages.
    void OnForwardedMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    CSeq* WorkingSeq();
    BOOL Stopped() { return !m_shell.IsPlayingFlag() && !m_shell.IsRecordingFlag(); }
    // Sets the now time and the return-to time of the project to whole ticks.
    void MoveNow(CSeq* seq, std::int32_t ticks, BOOL notifyPosition);
    void GoToSelection(BOOL end);
    void GoToMeasure(BOOL next);
    void GoToStart();
    void GoToTime();
    // 0 mute, 1 solo, 2 arm.
    void SwitchAll(int which);
    void RunSetupDialog(IShellDialogs::Dialog which, BOOL notifyAll);
    void StoreFade(const char16_t* first, std::int32_t a, const char16_t* second, std::int32_t b);
    void ToggleCropMidi();
    static BOOL IsCropMidi();
    void Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    ITransportShell& m_shell;
    CWnd& m_frame;
};

}  // namespace shell
