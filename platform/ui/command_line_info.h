// The command line as the framework reads it: a file name to open, or a new document when there
// is none, and the switches it knows. A switch is an argument that starts with '-', or with '/'
// when the rest holds no '/' and names no existing file (so "/home/me/song.qzp" stays a file).
// Print switches (/p, /pt with its printer, driver and port) and /dde are taken and ignored: the
// program neither prints from the command line nor waits for a DDE open. /Embedding and
// /Automation start the program with nothing to open. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

class CCommandLineInfo {
public:
    CCommandLineInfo() = default;
    virtual ~CCommandLineInfo() = default;

    // One argument: the text behind the switch character when bFlag, else a file name; bLast
    // for the last argument (and for an empty command line, once with an empty text).
    virtual void ParseParam(LPCWSTR pszParam, BOOL bFlag, BOOL bLast);

    enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
    // Whether the splash window may show: not for an embedded or automation start.
    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomation = FALSE;
    ShellCommand m_nShellCommand = FileNew;
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;

protected:
    void ParseParamFlag(LPCWSTR pszParam);
    void ParseParamNotFlag(LPCWSTR pszParam);
    void ParseLast(BOOL bLast);

private:
    // The print switch's further arguments still to take (printer, driver, port).
    int m_printArgsLeft = 0;
};

namespace platform::ui {
// Whether an argument is a switch (see above); *text is then set to what follows the switch
// character.
bool isCommandLineSwitch(LPCWSTR arg, LPCWSTR* text);
}  // namespace platform::ui
