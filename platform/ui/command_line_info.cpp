/*
 * Sorts command-line arguments into switches, a file name and printer details, then decides what
 * the program opens at start. ParseParam takes the arguments one at a time, and the decision falls
 * only with the last one.
 */
#include "platform/ui/command_line_info.h"

#include <filesystem>
#include <string>

#include "platform/system/text.h"

void CCommandLineInfo::ParseParam(LPCWSTR pszParam, BOOL bFlag, BOOL bLast) {
    if (bFlag) {
        ParseParamFlag(pszParam);
    } else {
        ParseParamNotFlag(pszParam);
    }
    // This runs after the argument is stored, so a file name in last place still counts.
    ParseLast(bLast);
}

void CCommandLineInfo::ParseParamFlag(LPCWSTR pszParam) {
    const CString flag(pszParam);
    if (flag.CompareNoCase(u"pt") == 0) {
        m_printArgsLeft = 3;
    } else if (flag.CompareNoCase(u"p") == 0 || flag.CompareNoCase(u"dde") == 0) {
        // Known and ignored.
    } else if (flag.CompareNoCase(u"Embedding") == 0) {
        m_bRunEmbedded = TRUE;
        m_bShowSplash = FALSE;
    } else if (flag.CompareNoCase(u"Automation") == 0) {
        m_bRunAutomation = TRUE;
        m_bShowSplash = FALSE;
    }
}

void CCommandLineInfo::ParseParamNotFlag(LPCWSTR pszParam) {
    if (!pszParam || !*pszParam) return;
    // The first plain argument is the file, even behind /pt, and does not use up the count: after
    // "/pt a.qzp P D O", P is taken at 3, D at 2 and O at 1.
    if (m_strFileName.IsEmpty()) {
        m_strFileName = pszParam;
        return;
    }
    // Behind /pt: the printer, the driver and the port, in that order.
    if (m_printArgsLeft == 3) m_strPrinterName = pszParam;
    if (m_printArgsLeft == 2) m_strDriverName = pszParam;
    if (m_printArgsLeft == 1) m_strPortName = pszParam;
    if (m_printArgsLeft > 0) --m_printArgsLeft;
}

void CCommandLineInfo::ParseLast(BOOL bLast) {
    if (!bLast) return;
    if (m_bRunEmbedded || m_bRunAutomation) {
        m_nShellCommand = FileNothing;
        m_bShowSplash = FALSE;
    } else {
        m_nShellCommand = m_strFileName.IsEmpty() ? FileNew : FileOpen;
    }
}

bool platform::ui::isCommandLineSwitch(LPCWSTR arg, LPCWSTR* text) {
    if (!arg || (arg[0] != u'-' && arg[0] != u'/') || !arg[1]) return false;
    if (arg[0] == u'/') {
        const std::u16string rest(arg + 1);
        if (rest.find(u'/') != std::u16string::npos) return false;
        std::error_code ec;
        // The error_code form makes a failed lookup count as "no such file" instead of throwing.
        if (std::filesystem::exists(platform::text::toUtf8(arg), ec)) return false;
    }
    if (text) *text = arg + 1;
    return true;
}
