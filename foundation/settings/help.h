// The program's help: a folder of HTML pages opened in the desktop's viewer,
// reached through the help host (CHtmlHelpHost), which turns the framework's
// help requests (context help, index, pop-ups) into help-system commands.
// User-interface thread; the launcher may be replaced by tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

// Requests of the framework.
inline constexpr UINT HELP_CONTEXT = 1;
inline constexpr UINT HELP_QUIT = 2;
inline constexpr UINT HELP_INDEX = 3;
inline constexpr UINT HELP_CONTEXTPOPUP = 8;
inline constexpr UINT HELP_CONTEXTMENU = 10;
inline constexpr UINT HELP_FINDER = 11;
inline constexpr UINT HELP_WM_HELP = 12;

// Commands of the help system.
inline constexpr UINT HH_DISPLAY_TOPIC = 0;
inline constexpr UINT HH_DISPLAY_INDEX = 2;
inline constexpr UINT HH_DISPLAY_TEXT_POPUP = 14;
inline constexpr UINT HH_HELP_CONTEXT = 15;
inline constexpr UINT HH_TP_HELP_CONTEXTMENU = 16;
inline constexpr UINT HH_TP_HELP_WM_HELP = 17;
inline constexpr UINT HH_CLOSE_ALL = 18;
inline constexpr UINT HH_INITIALIZE = 0x1C;
inline constexpr UINT HH_UNINITIALIZE = 0x1D;

namespace foundation {

// The help system's single entry: (owner window, help file or
// "file::/page", command, data) -> a non-zero handle when something was
// shown. HH_INITIALIZE stores a non-zero cookie through `data` (a DWORD*).
using HtmlHelpFn =
    std::function<std::uintptr_t(void* owner, LPCWSTR file, UINT command, std::uintptr_t data)>;

// Starts a program from an argument vector (argv[0] is looked up along
// PATH); true when it started. Never goes through a shell.
using HelpLauncher = std::function<bool(const std::vector<std::string>& argv)>;

// The desktop viewer: spawns "xdg-open" without waiting for it.
bool LaunchDesktopViewer(const std::vector<std::string>& argv);

// The help system over an HTML help folder. The file names the folder;
// "::/" after it names a page inside it ("page.html#part" keeps its anchor).
// Topic and index open the folder's "index.html"; a context number opens the
// page that the folder's "contexts.txt" lists for it ("<number> <page>"
// lines), else "index.html". Pop-up commands show nothing (0). Pages outside
// the folder and missing pages are refused (0).
HtmlHelpFn MakeFolderHelp(HelpLauncher launcher = LaunchDesktopViewer);

}  // namespace foundation

class CHtmlHelpHost {
public:
    explicit CHtmlHelpHost(foundation::HtmlHelpFn helpSystem = foundation::MakeFolderHelp());

    // A bare file name (no '/' or '\\') is looked up next to `module` (null:
    // the program); a path is used as given. TRUE when the help system was
    // initialised.
    BOOL Init(const void* module, void* ownerWindow, LPCWSTR fileName);
    // A framework help request on the given file (null: the help file).
    HRESULT ShowTopic(UINT command, std::uintptr_t data, LPCWSTR file);
    // A page inside the help file.
    HRESULT ShowPage(LPCWSTR page);
    void Shutdown();

    const CString& GetHelpFile() const { return m_helpFile; }
    bool IsInitialized() const { return m_cookie != 0; }

    // The help-system command of a framework request.
    static UINT MapCommand(UINT winHelpCommand);

private:
    CString m_helpFile;
    void* m_ownerWindow = nullptr;
    DWORD m_cookie = 0;
    foundation::HtmlHelpFn m_help;
};
