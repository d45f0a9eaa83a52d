/*
 * Catches one exact switch and forwards everything, that switch included, to the base parser.
 */
#include "ui/shell/command_line.h"

#include <string_view>

void CCommandLineInfoExt::ParseParam(LPCWSTR pszParam, BOOL bFlag, BOOL bLast) {
    if (bFlag && pszParam && std::u16string_view(pszParam) == u"DefaultToolBars") m_bDefaultToolBars = TRUE;
    CCommandLineInfo::ParseParam(pszParam, bFlag, bLast);
}
