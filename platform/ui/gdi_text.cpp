// Text: fonts as Qt fonts, text output with the alignment and background rules of the DC,
// formatted text (DrawText), extents and metrics, and the disabled look of DrawState.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/detail/geometry.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"

using namespace platform::ui::detail;

namespace {

constexpr int kDefaultPixels = 12;

// Whether the font database knows `face`. Asking it resolves aliases through the system's
// font configuration each time, which costs more than drawing the text, so each face is asked
// once until the process adds or removes a private font.
std::mutex knownFamiliesLock;
std::unordered_map<QString, bool> knownFamilies;

bool knownFamily(const QString& face) {
    std::lock_guard<std::mutex> guard(knownFamiliesLock);
    auto& known = knownFamilies;
    auto it = known.find(face);
    if (it == known.end()) it = known.emplace(face, QFontDatabase::hasFamily(face)).first;
    return it->second;
}

// Counts the changes of the private fonts: what was kept about a face before one is stale.
std::atomic<unsigned> fontGeneration{0};

void forgetKnownFamilies() {
    std::lock_guard<std::mutex> guard(knownFamiliesLock);
    knownFamilies.clear();
    ++fontGeneration;
}

// A symbol font whose face the system does not have: it draws and inks nothing, because a text
// face in its place would draw letters where symbols were meant.
bool blankSymbolFont(HFONT font) {
    LOGFONTW lf{};
    if (auto o = gdiObject(font, OBJ_FONT)) lf = o->font;
    if (lf.lfCharSet != SYMBOL_CHARSET) return false;
    const QString face = QString::fromUtf16(lf.lfFaceName);
    return face.isEmpty() || !knownFamily(face);
}

QFont qtFont(HFONT font) {
    LOGFONTW lf{};
    if (auto o = gdiObject(font, OBJ_FONT)) lf = o->font;
    QString face = QString::fromUtf16(lf.lfFaceName);
    if (face.isEmpty() || !knownFamily(face)) face = QStringLiteral("DejaVu Sans");
    QFont f(face);
    // A symbol font draws only its own glyphs: no other face fills in a code point it lacks.
    f.setStyleStrategy(lf.lfCharSet == SYMBOL_CHARSET
                           ? static_cast<QFont::StyleStrategy>(QFont::NoAntialias | QFont::NoFontMerging)
                           : QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setWeight(lf.lfWeight <= 0 ? QFont::Normal : static_cast<QFont::Weight>(std::clamp<LONG>(lf.lfWeight, 100, 900)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight == 0 ? kDefaultPixels : lf.lfHeight;
    f.setPixelSize(std::max(1, px));
    if (lf.lfHeight > 0) {
        // A positive height is the cell (ascent + descent): scale the em to fit it.
        const QFontMetrics fm(f);
        const int cell = std::max(1, fm.ascent() + fm.descent());
        px = std::max(1, (lf.lfHeight * lf.lfHeight + cell / 2) / cell);
        f.setPixelSize(px);
    }
    return f;
}

QString qtText(LPCWSTR text, int count) {
    if (!text) return {};
    if (count < 0) {
        count = 0;
        while (text[count]) ++count;
    }
    return QString::fromUtf16(text, count);
}

int cellHeight(const QFontMetrics& fm) { return fm.ascent() + fm.descent(); }

// The ink of a run of text, as pixel offsets from its cell's top-left less `lead` (room on the
// left for ink before the pen position: a negative left bearing, italics). Rendering a run
// through a painter costs far more than plotting its ink, and views draw the same glyphs again
// and again (music notation above all), so the ink of a font, text and underline is kept per
// thread; the store is emptied when it grows large.
struct RunInk {
    int lead = 0;
    int advance = 0;
    std::vector<std::pair<int, int>> pixels;
};

const RunInk& runInk(const QString& fontKey, const QFont& font, const QString& s, int underline) {
    thread_local std::unordered_map<QString, RunInk> store;
    const QString key = fontKey + QChar(0x1F) + QString::number(fontGeneration.load()) + QChar(0x1F) +
                        QString::number(underline) + QChar(0x1F) + s;
    const auto found = store.find(key);
    if (found != store.end()) return found->second;
    if (store.size() >= 4096) store.clear();
    const QFontMetrics fm(font);
    RunInk ink;
    ink.lead = fm.height() / 2;
    ink.advance = fm.horizontalAdvance(s);
    const int w = ink.lead + ink.advance + fm.height();
    const int h = cellHeight(fm) + 2;
    QImage mask(std::max(1, w), std::max(1, h), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(ink.lead, fm.ascent(), s);
        if (underline >= 0 && underline < s.size()) {
            const int ux = fm.horizontalAdvance(s.left(underline));
            const int uw = fm.horizontalAdvance(s.mid(underline, 1));
            p.fillRect(ink.lead + ux, fm.ascent() + 1, std::max(1, uw), 1, Qt::white);
        }
    }
    for (int y = 0; y < mask.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            if (qAlpha(row[x]) >= 128) ink.pixels.emplace_back(x, y);
        }
    }
    return store.emplace(key, std::move(ink)).first->second;
}

// Draws a run of text with its cell's top-left at device (x, top), in `colour`, limited to
// `limit` (device) when given. `underline` >= 0 underlines that character.
void drawKeyedRun(const Canvas& c, const QString& fontKey, const QFont& font, const QString& s, int x, int top,
                  std::uint32_t colour, const RECT* limit, int underline = -1) {
    if (s.isEmpty()) return;
    const RunInk& ink = runInk(fontKey, font, s, underline);
    for (const auto& [ox, oy] : ink.pixels) {
        const int dx = x - ink.lead + ox;
        const int dy = top + oy;
        if (!c.visible(dx + c.origin.x, dy + c.origin.y)) continue;
        if (limit && !containsPoint(*limit, POINT{dx, dy})) continue;
        plot(c, dx, dy, colour, R2_COPYPEN);
    }
}

void drawRun(const Canvas& c, const QFont& font, const QString& s, int x, int top, std::uint32_t colour,
             const RECT* limit, int underline = -1) {
    drawKeyedRun(c, font.key(), font, s, x, top, colour, limit, underline);
}

// A DC's font as text output uses it, kept per thread by its description until the private
// fonts change: making the Qt font and its metrics for every call costs more than the drawing.
struct TextFace {
    QFont font;
    QString key;
    int ascent = 0;
    int cell = 0;
    bool blank = false;
    // Advances of the texts measured in this face.
    std::unordered_map<QString, int> advances;
    // The face's metrics, measured on first ask: views ask them for every control they make.
    bool measured = false;
    TEXTMETRICW metrics{};
};

TextFace& textFace(HFONT handle) {
    LOGFONTW lf{};
    if (auto o = gdiObject(handle, OBJ_FONT)) lf = o->font;
    const unsigned generation = fontGeneration.load();
    std::string id(reinterpret_cast<const char*>(&lf), sizeof lf);
    id.append(reinterpret_cast<const char*>(&generation), sizeof generation);
    thread_local std::unordered_map<std::string, TextFace> faces;
    const auto found = faces.find(id);
    if (found != faces.end()) return found->second;
    if (faces.size() >= 256) faces.clear();
    TextFace face;
    face.font = qtFont(handle);
    const QFontMetrics fm(face.font);
    face.ascent = fm.ascent();
    face.cell = cellHeight(fm);
    face.blank = blankSymbolFont(handle);
    face.key = face.font.key();
    return faces.emplace(std::move(id), std::move(face)).first->second;
}

int advanceIn(TextFace& face, const QString& text) {
    const auto found = face.advances.find(text);
    if (found != face.advances.end()) return found->second;
    if (face.advances.size() >= 4096) face.advances.clear();
    const int advance = QFontMetrics(face.font).horizontalAdvance(text);
    face.advances.emplace(text, advance);
    return advance;
}

void fillBk(const Canvas& c, const RECT& device, const RECT* limit) {
    const RECT r = limit ? intersect(device, *limit) : device;
    fillDevice(c, r, BrushPaint{false, c.dc->st.bk, nullptr}, R2_COPYPEN);
}

// Strips prefix marks: "&x" underlines x, "&&" is one '&'. Returns the underlined index or -1.
int stripPrefix(QString& s) {
    QString out;
    int underline = -1;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == u'&' && i + 1 < s.size()) {
            ++i;
            if (s[i] != u'&' && underline < 0) underline = static_cast<int>(out.size());
        }
        out += s[i];
    }
    s = out;
    return underline;
}

QStringList wrapLine(const QString& line, const QFontMetrics& fm, int width) {
    QStringList out;
    QString current;
    int i = 0;
    while (i < line.size()) {
        // The next word with the spaces before it.
        int j = i;
        while (j < line.size() && line[j] == u' ') ++j;
        while (j < line.size() && line[j] != u' ') ++j;
        const QString piece = line.mid(i, j - i);
        if (!current.isEmpty() && fm.horizontalAdvance(current + piece) > width) {
            out << current;
            current = piece.trimmed();
        } else {
            current += piece;
        }
        i = j;
    }
    out << current;
    return out;
}

QString withEllipsis(const QString& s, const QFontMetrics& fm, int width) {
    if (fm.horizontalAdvance(s) <= width) return s;
    const QString dots = QStringLiteral("...");
    for (qsizetype n = s.size() - 1; n > 0; --n) {
        const QString t = s.left(n) + dots;
        if (fm.horizontalAdvance(t) <= width) return t;
    }
    return dots;
}

}  // namespace

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    DcState& s = c.dc->st;
    if (!text || count == 0) {
        // No text: only the opaque rectangle is drawn, so the font is not needed (views fill
        // rectangles this way many times a paint).
        if (rect && (options & ETO_OPAQUE)) fillBk(c, toDeviceRect(s, *rect), nullptr);
        return TRUE;
    }
    TextFace& face = textFace(s.font);
    const QFont& font = face.font;
    const bool blank = face.blank;
    const QString str = blank ? QString() : qtText(text, static_cast<int>(count));
    RECT limitRect{};
    const RECT* limit = nullptr;
    if (rect) {
        limitRect = toDeviceRect(s, *rect);
        if (options & ETO_OPAQUE) fillBk(c, limitRect, nullptr);
        if (options & ETO_CLIPPED) limit = &limitRect;
    }
    if (s.align & TA_UPDATECP) {
        x = s.pos.x;
        y = s.pos.y;
    }
    int width = 0;
    if (dx) {
        for (qsizetype i = 0; i < str.size(); ++i) width += dx[i];
    } else if (!str.isEmpty()) {
        width = runInk(face.key, font, str, -1).advance;
    }
    const POINT p = toDevicePoint(s, x, y);
    int left = p.x;
    if ((s.align & TA_CENTER) == TA_CENTER) {
        left -= width / 2;
    } else if (s.align & TA_RIGHT) {
        left -= width;
    }
    int top = p.y;
    if ((s.align & TA_BASELINE) == TA_BASELINE) {
        top -= face.ascent;
    } else if (s.align & TA_BOTTOM) {
        top -= face.cell;
    }
    if (s.bkMode == OPAQUE) fillBk(c, RECT{left, top, left + width, top + face.cell}, limit);
    const std::uint32_t colour = toPixel(s.text);
    if (dx) {
        int at = left;
        for (qsizetype i = 0; i < str.size(); ++i) {
            drawKeyedRun(c, face.key, font, str.mid(i, 1), at, top, colour, limit);
            at += dx[i];
        }
    } else {
        drawKeyedRun(c, face.key, font, str, left, top, colour, limit);
    }
    if (s.align & TA_UPDATECP) {
        // The current position moves past the text (or back, right-aligned).
        s.pos.x += ((s.align & TA_CENTER) == TA_CENTER) ? 0 : (s.align & TA_RIGHT) ? -width : width;
    }
    return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    const QString s = qtText(text, count);
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(s.size()), nullptr);
}

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
    Canvas c;
    if (!rect || !canvasOf(dc, c)) return 0;
    const DcState& s = c.dc->st;
    const QFont font = qtFont(s.font);
    const QFontMetrics fm(font);
    const int lineHeight = cellHeight(fm);
    QString all = qtText(text, count);
    if (format & DT_EXPANDTABS) {
        QString expanded;
        for (QChar ch : all) {
            if (ch == u'\t') {
                do expanded += u' '; while (expanded.size() % 8);
            } else {
                expanded += ch;
            }
        }
        all = expanded;
    }
    const int width = rect->right - rect->left;
    QStringList lines;
    if (format & DT_SINGLELINE) {
        all.remove(u'\r');
        all.remove(u'\n');
        lines << all;
    } else {
        all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        for (const QString& l : all.split(u'\n')) {
            if (format & DT_WORDBREAK) {
                lines << wrapLine(l, fm, width);
            } else {
                lines << l;
            }
        }
    }
    std::vector<int> underline(static_cast<std::size_t>(lines.size()), -1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!(format & DT_NOPREFIX)) underline[static_cast<std::size_t>(i)] = stripPrefix(lines[i]);
        if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT)) {
            const QString cut = withEllipsis(lines[i], fm, width);
            if (cut != lines[i]) underline[static_cast<std::size_t>(i)] = -1;
            lines[i] = cut;
        }
    }
    const int height = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const QString& l : lines) widest = std::max(widest, static_cast<int>(fm.horizontalAdvance(l)));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    const RECT box = toDeviceRect(s, *rect);
    int top = box.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            top = box.top + (box.bottom - box.top - lineHeight) / 2;
        } else if (format & DT_BOTTOM) {
            top = box.bottom - lineHeight;
        }
    }
    const RECT* limit = (format & DT_NOCLIP) ? nullptr : &box;
    const std::uint32_t colour = toPixel(s.text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int w = fm.horizontalAdvance(lines[i]);
        int left = box.left;
        if (format & DT_CENTER) {
            left = box.left + (box.right - box.left - w) / 2;
        } else if (format & DT_RIGHT) {
            left = box.right - w;
        }
        const int y = top + static_cast<int>(i) * lineHeight;
        if (s.bkMode == OPAQUE) fillBk(c, RECT{left, y, left + w, y + lineHeight}, limit);
        drawRun(c, font, lines[i], left, y, colour, limit, underline[static_cast<std::size_t>(i)]);
    }
    return height;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* out) {
    DcRec* d = dcOf(dc);
    if (!d || !out || count < 0 || (count > 0 && !text)) return FALSE;
    TextFace& face = textFace(d->st.font);
    const LONG width = face.blank ? 0 : static_cast<LONG>(advanceIn(face, qtText(text, count)));
    *out = SIZE{width, face.cell};
    return TRUE;
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit, int* widths, SIZE* out) {
    DcRec* d = dcOf(dc);
    if (!d || count < 0 || (count > 0 && !text)) return FALSE;
    const QFontMetrics fm(qtFont(d->st.font));
    const QString s = qtText(text, count);
    int fits = 0;
    for (int i = 0; i < count; ++i) {
        const int w = fm.horizontalAdvance(s.left(i + 1));
        if (widths) widths[i] = w;
        if (w <= maxExtent && fits == i) ++fits;
    }
    if (fit) *fit = fits;
    if (out) *out = SIZE{static_cast<LONG>(fm.horizontalAdvance(s)), cellHeight(fm)};
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* out) {
    DcRec* d = dcOf(dc);
    if (!d || !out) return FALSE;
    TextFace& face = textFace(d->st.font);
    if (!face.measured) {
        const QFont& font = face.font;
        const QFontMetrics fm(font);
        LOGFONTW lf{};
        if (auto o = gdiObject(d->st.font, OBJ_FONT)) lf = o->font;
        TEXTMETRICW& m = face.metrics;
        m = TEXTMETRICW{};
        m.tmAscent = fm.ascent();
        m.tmDescent = fm.descent();
        m.tmHeight = cellHeight(fm);
        m.tmInternalLeading = std::max(0, m.tmHeight - font.pixelSize());
        m.tmExternalLeading = std::max(0, fm.leading());
        m.tmAveCharWidth = fm.averageCharWidth();
        m.tmMaxCharWidth = fm.maxWidth();
        m.tmWeight = lf.lfWeight <= 0 ? FW_NORMAL : lf.lfWeight;
        m.tmDigitizedAspectX = 96;
        m.tmDigitizedAspectY = 96;
        m.tmFirstChar = 0x20;
        m.tmLastChar = 0xFFFC;
        m.tmDefaultChar = u'?';
        m.tmBreakChar = u' ';
        m.tmItalic = lf.lfItalic;
        m.tmUnderlined = lf.lfUnderline;
        m.tmStruckOut = lf.lfStrikeOut;
        m.tmPitchAndFamily = lf.lfPitchAndFamily;
        m.tmCharSet = lf.lfCharSet;
        face.measured = true;
    }
    *out = face.metrics;
    return TRUE;
}

int GetTextFaceW(HDC dc, int count, LPWSTR out) {
    DcRec* d = dcOf(dc);
    if (!d) return 0;
    const QString face = QFontInfo(qtFont(d->st.font)).family();
    if (!out) return static_cast<int>(face.size()) + 1;
    const int n = std::min<int>(static_cast<int>(face.size()), count - 1);
    if (n < 0) return 0;
    std::memcpy(out, face.utf16(), static_cast<std::size_t>(n) * sizeof(WCHAR));
    out[n] = 0;
    return n;
}

BOOL DrawStateW(HDC dc, HBRUSH, void*, LPARAM data, WPARAM length, int x, int y, int cx, int cy, UINT flags) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    const DcState& s = c.dc->st;
    const bool disabled = flags & DSS_DISABLED;
    const UINT kind = flags & 0x000F;
    if (kind == DST_TEXT) {
        const auto* text = reinterpret_cast<LPCWSTR>(data);
        const QString str = qtText(text, length ? static_cast<int>(length) : -1);
        const QFont font = qtFont(s.font);
        const POINT p = toDevicePoint(s, x, y);
        if (!disabled) {
            drawRun(c, font, str, p.x, p.y, toPixel(s.text), nullptr);
            return TRUE;
        }
        drawRun(c, font, str, p.x + 1, p.y + 1, toPixel(GetSysColor(COLOR_3DHIGHLIGHT)), nullptr);
        drawRun(c, font, str, p.x, p.y, toPixel(GetSysColor(COLOR_3DSHADOW)), nullptr);
        return TRUE;
    }
    if (kind == DST_BITMAP) {
        auto b = gdiObject(reinterpret_cast<void*>(data), OBJ_BITMAP);
        if (!b) return FALSE;
        const BitmapData& bmp = *b->pattern;
        const int w = cx ? std::min(cx, bmp.width) : bmp.width;
        const int h = cy ? std::min(cy, bmp.height) : bmp.height;
        const POINT p = toDevicePoint(s, x, y);
        // Disabled: every pixel that is neither white nor the face colour is ink, drawn once
        // in the highlight colour one pixel down-right, then in the shadow colour.
        const std::uint32_t face = toPixel(GetSysColor(COLOR_3DFACE)) & 0xFFFFFF;
        auto ink = [&](int i, int j) {
            const std::uint32_t v = bmp.at(i, j) & 0xFFFFFF;
            return v != 0xFFFFFF && v != face;
        };
        if (disabled) {
            const std::uint32_t light = toPixel(GetSysColor(COLOR_3DHIGHLIGHT));
            const std::uint32_t shadow = toPixel(GetSysColor(COLOR_3DSHADOW));
            for (int pass = 0; pass < 2; ++pass) {
                for (int j = 0; j < h; ++j) {
                    for (int i = 0; i < w; ++i) {
                        if (!ink(i, j)) continue;
                        if (pass == 0) {
                            plot(c, p.x + i + 1, p.y + j + 1, light, R2_COPYPEN);
                        } else {
                            plot(c, p.x + i, p.y + j, shadow, R2_COPYPEN);
                        }
                    }
                }
            }
            return TRUE;
        }
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) plot(c, p.x + i, p.y + j, bmp.at(i, j), R2_COPYPEN);
        }
        return TRUE;
    }
    return FALSE;
}

namespace {

// Above this em size a glyph's ink box comes from its outline instead of a picture of it (the
// picture of a glyph thousands of pixels high would cost its size in memory).
constexpr int kLargestDrawnEm = 256;

// The ink box of one character as text output draws it: left, top, right, bottom (inclusive),
// relative to the pen position on the baseline; false when nothing is inked.
bool inkBox(const QFont& font, QChar ch, RECT& box) {
    const QFontMetrics fm(font);
    const QString s(ch);
    if (font.pixelSize() > kLargestDrawnEm) {
        QPainterPath path;
        path.addText(0, 0, font, s);
        const QRectF b = path.boundingRect();
        if (path.isEmpty() || b.width() <= 0 || b.height() <= 0) return false;
        box = RECT{static_cast<LONG>(std::lround(b.left())), static_cast<LONG>(std::lround(b.top())),
                   static_cast<LONG>(std::lround(b.right())) - 1, static_cast<LONG>(std::lround(b.bottom())) - 1};
        return box.right >= box.left && box.bottom >= box.top;
    }
    const int margin = std::max(4, font.pixelSize());
    const int w = fm.horizontalAdvance(s) + 2 * margin;
    const int h = cellHeight(fm) + 2 * margin;
    QImage picture(std::max(1, w), std::max(1, h), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(margin, margin + fm.ascent(), s);
    }
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(row[x]) < 128) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return false;
    const int baseline = margin + fm.ascent();
    box = RECT{left - margin, top - baseline, right - margin, bottom - baseline};
    return true;
}

// Fonts added by file, each addition's font database id, last one last.
std::mutex privateFontsLock;
std::unordered_map<std::u16string, std::vector<int>> privateFonts;

}  // namespace

DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD, void*, const MAT2* transform) {
    DcRec* d = dcOf(dc);
    if (!d || !metrics || format != GGO_METRICS || !d->glyphOutlines) return GDI_ERROR;
    if (transform && (transform->eM11.value != 1 || transform->eM11.fract != 0 || transform->eM22.value != 1 ||
                      transform->eM22.fract != 0 || transform->eM12.value != 0 || transform->eM12.fract != 0 ||
                      transform->eM21.value != 0 || transform->eM21.fract != 0)) {
        return GDI_ERROR;
    }
    *metrics = GLYPHMETRICS{};
    if (blankSymbolFont(d->st.font)) return 0;
    const QFont font = qtFont(d->st.font);
    const QChar qch(static_cast<char16_t>(ch));
    metrics->gmCellIncX = static_cast<short>(QFontMetrics(font).horizontalAdvance(qch));
    RECT box{};
    if (!inkBox(font, qch, box)) return 0;
    metrics->gmBlackBoxX = static_cast<UINT>(box.right - box.left + 1);
    metrics->gmBlackBoxY = static_cast<UINT>(box.bottom - box.top + 1);
    metrics->gmptGlyphOrigin = POINT{box.left, -box.top};
    return 0;
}

int AddFontResourceExW(LPCWSTR path, DWORD, void*) {
    if (!path || !*path) return 0;
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf16(path));
    if (id < 0) return 0;
    {
        std::lock_guard<std::mutex> guard(privateFontsLock);
        privateFonts[std::u16string(path)].push_back(id);
    }
    forgetKnownFamilies();
    return std::max<int>(1, static_cast<int>(QFontDatabase::applicationFontFamilies(id).size()));
}

BOOL RemoveFontResourceExW(LPCWSTR path, DWORD, void*) {
    if (!path) return FALSE;
    int id = -1;
    {
        std::lock_guard<std::mutex> guard(privateFontsLock);
        auto it = privateFonts.find(std::u16string(path));
        if (it == privateFonts.end() || it->second.empty()) return FALSE;
        id = it->second.back();
        it->second.pop_back();
        if (it->second.empty()) privateFonts.erase(it);
    }
    const bool removed = QFontDatabase::removeApplicationFont(id);
    forgetKnownFamilies();
    return removed ? TRUE : FALSE;
}
