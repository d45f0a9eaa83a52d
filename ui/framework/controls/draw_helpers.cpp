/*
 * Saves and restores device context settings, keeps a memory bitmap ready for painting, squeezes
 * names and shares one font among its users. The restorer reads the chosen settings in its
 * constructor and writes the same ones back in its destructor, so the device context must outlive
 * it. The memory DC keeps its bitmap between paints, while function-local statics hold the number
 * of live squeezed strings and the font with its reference count.
 */
#include "ui/framework/controls/draw_helpers.h"

#include <algorithm>
#include <string>

#include "platform/system/text.h"
#include "resources/string_table.h"

// A null dc clears the flags, so the destructor returns before it uses m_pDC.
CAutoDCRestorer::CAutoDCRestorer(CDC* dc, UINT flags) : m_nFlags(dc ? flags : 0), m_pDC(dc) {
    if (!m_nFlags) return;
    const HDC h = dc->GetSafeHdc();
    if (flags & kBkColor) m_crBk = GetBkColor(h);
    if (flags & kTextColor) m_crText = GetTextColor(h);
    if (flags & kBkMode) m_nBkMode = GetBkMode(h);
    if (flags & kPen) m_hPen = GetCurrentObject(h, OBJ_PEN);
    if (flags & kBrush) m_hBrush = GetCurrentObject(h, OBJ_BRUSH);
    if (flags & kBitmap) m_hBitmap = GetCurrentObject(h, OBJ_BITMAP);
    if (flags & kFont) m_hFont = GetCurrentObject(h, OBJ_FONT);
    if (flags & kROP2) m_nROP2 = GetROP2(h);
    if (flags & kStretchMode) m_nStretchMode = GetStretchBltMode(h);
    if (flags & kMapMode) m_nMapMode = GetMapMode(h);
}

CAutoDCRestorer::~CAutoDCRestorer() {
    if (!m_nFlags) return;
    const HDC h = m_pDC->GetSafeHdc();
    if (m_nFlags & kBkColor) SetBkColor(h, m_crBk);
    if (m_nFlags & kTextColor) SetTextColor(h, m_crText);
    if (m_nFlags & kBkMode) SetBkMode(h, m_nBkMode);
    if (m_nFlags & kROP2) SetROP2(h, m_nROP2);
    if (m_nFlags & kStretchMode) SetStretchBltMode(h, m_nStretchMode);
    if (m_nFlags & kMapMode) SetMapMode(h, m_nMapMode);
    if ((m_nFlags & kPen) && m_hPen) SelectObject(h, m_hPen);
    if ((m_nFlags & kBrush) && m_hBrush) SelectObject(h, m_hBrush);
    if ((m_nFlags & kBitmap) && m_hBitmap) SelectObject(h, m_hBitmap);
    if ((m_nFlags & kFont) && m_hFont) SelectObject(h, m_hFont);
}

COffscreenDC::~COffscreenDC() { releaseBitmap(); }

void COffscreenDC::releaseBitmap() {
    if (!m_bitmap.GetSafeHandle()) return;
    // GDI does not delete a bitmap properly while it is selected into a DC, so the original one
    // goes back in first.
    if (m_hDC && m_hOldBitmap) SelectObject(m_hOldBitmap);
    m_hOldBitmap = nullptr;
    m_bitmap.DeleteObject();
}

BOOL COffscreenDC::EnsureSize(CDC* reference, int width, int height) {
    if (!m_hDC && !CreateCompatibleDC(reference)) return FALSE;
    // Both sides must fit: with 200 x 50 held, a request for 100 x 80 makes a new bitmap of 100 x
    // 80.
    if (m_bitmap.GetSafeHandle() && width <= m_nWidth && height <= m_nHeight) return TRUE;
    releaseBitmap();
    // The bitmap is made from the reference because a new memory DC holds a monochrome one, and a
    // bitmap compatible with that would be monochrome too.
    if (!m_bitmap.CreateCompatibleBitmap(reference, width, height)) return FALSE;
    m_hOldBitmap = SelectObject(m_bitmap);
    m_nWidth = width;
    m_nHeight = height;
    return TRUE;
}

namespace {
int& liveCrunchStrings() {
    static int count = 0;
    return count;
}

}  // namespace

CCrunchString::CCrunchString(LPCWSTR text) : m_strSource(text ? text : u"") {
    ++liveCrunchStrings();
    std::u16string out;
    const std::u16string& in = m_strSource.str();
    bool afterBlank = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const WCHAR c = in[i];
        const bool blank = c == u' ';
        // Only the first blank of a run is dropped, and the letter after it is raised: "low pass
        // Q2" gives "LowPassQ2", and two blanks leave one.
        if (blank && !afterBlank) {
            afterBlank = true;
            continue;
        }
        if (i == 0 || afterBlank) {
            out.push_back(platform::text::toUpper(c));
        } else if (c >= u'A' && c <= u'Z') {
            out.push_back(c);
        } else {
            out.push_back(platform::text::toLower(c));
        }
        afterBlank = blank;
    }
    m_strCrunched = CString(out);
}

CCrunchString::~CCrunchString() { --liveCrunchStrings(); }

int CCrunchString::GetLiveCount() { return liveCrunchStrings(); }

namespace {
struct StripFont {
    HFONT font = nullptr;
    int refs = 0;
};
StripFont& stripFont() {
    static StripFont f;
    return f;
}
}  // namespace

void AddSharedStripFont(LPCWSTR faceName) {
    StripFont& f = stripFont();
    // Only the first caller's face counts; later ones are ignored while the font is held.
    if (f.refs++ > 0) return;
    LOGFONTW lf{};
    lf.lfHeight = 12;
    const std::u16string face = faceName ? std::u16string(faceName) : resources::loadString(16203);
    // At most 31 characters are copied, so the zeroed 32-character field keeps its terminator.
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), 31), lf.lfFaceName);
    f.font = CreateFontIndirectW(&lf);
}

void ReleaseSharedStripFont() {
    StripFont& f = stripFont();
    if (f.refs == 0) return;
    if (--f.refs == 0 && f.font) {
        DeleteObject(f.font);
        f.font = nullptr;
    }
}

HFONT GetSharedStripFont() { return stripFont().font; }
