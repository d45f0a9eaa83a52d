// The device context and its drawing objects, over 32-bit pixels with the Windows raster rules:
// no antialiasing, one-pixel cosmetic pens, rectangles that leave out their right and bottom
// edges, binary raster operations for pens and brushes, the 256 ternary raster operations for
// blits, and monochrome bitmaps that blit to colour through the text and background colours.
//
// A DC draws into a window's back buffer (GetDC, BeginPaint: see paint.h) or into the bitmap
// selected into a memory DC (CreateCompatibleDC). Every DC keeps its own state: the selected
// pen, brush, font, bitmap and palette, text and background colours, background mode, text
// alignment, binary raster operation, stretch mode, clip region, brush origin, window and
// viewport origins and the current position; SaveDC/RestoreDC keep a stack of these.
// Coordinates are logical (MM_TEXT: device = logical - window origin + viewport origin).
//
// Objects (pens, brushes, fonts, bitmaps, regions, palettes) are handles to records of the
// process; stock objects are never deleted. DeleteObject refuses (FALSE) an object that is
// selected into a live DC. DCs belong to the thread that made them; objects may be made and
// deleted on any thread, but drawing is for the UI thread (it needs the running application
// for fonts).
#pragma once

#include "platform/ui/gdi_types.h"

// --- Rectangles ------------------------------------------------------------------------------
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* r);
BOOL CopyRect(RECT* dst, const RECT* src);
BOOL IsRectEmpty(const RECT* r);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* r, POINT p);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL OffsetRect(RECT* r, int dx, int dy);
// Both return FALSE with an empty result.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);

// --- Device contexts -------------------------------------------------------------------------
// A memory DC with a 1x1 monochrome bitmap selected; `like` is ignored (every display is the
// same 32-bit screen).
HDC CreateCompatibleDC(HDC like);
// "DISPLAY" (any letter case) gives a DC of the screen: a memory DC as above, deleted with
// DeleteDC. Other drivers are not available (null).
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devMode);
// What the DC's device can do: its RASTERCAPS and whether it gives glyph outline metrics
// (GetGlyphOutlineW). Every DC starts as the screen (bit-block and stretch transfer, outlines);
// the drivers of other devices (printers) set theirs. FALSE for an invalid DC.
BOOL SetDeviceTraits(HDC dc, int rasterCaps, BOOL glyphOutlines);
// A DC of a raster printer that prints into memory: a memory DC as CreateCompatibleDC gives it
// (select a bitmap to print into) whose device answers DT_RASPRINTER to TECHNOLOGY. Deleted
// with DeleteDC.
HDC CreatePrinterMemoryDC();
// Deletes a memory DC (a window DC goes back with ReleaseDC/EndPaint). Objects selected into
// it become free to delete.
BOOL DeleteDC(HDC dc);
// Pushes the state; returns the new depth (>= 1), 0 on failure.
int SaveDC(HDC dc);
// A positive level restores that depth, a negative one counts back from the top (-1 = last).
BOOL RestoreDC(HDC dc, int saved);
// 96 dpi, 32 bits per pixel, one plane, NUMCOLORS -1 (no palette), the screen's size;
// TECHNOLOGY is DT_RASDISPLAY for window and memory DCs, DT_RASPRINTER for a printer's.
int GetDeviceCaps(HDC dc, int index);
// A device escape. No device here supports any: QUERYESCSUPPORT answers 0 for every escape, and
// every other escape answers 0 (not supported) without reading its input.
int Escape(HDC dc, int escape, int inSize, const char* in, void* out);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // returns the previous object of that kind
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);    // OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_PAL

COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int SetMapMode(HDC dc, int mode);  // MM_TEXT only; returns 0 for any other
int GetMapMode(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* out);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* out);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL LPtoDP(HDC dc, POINT* points, int count);

// --- Objects ---------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
HBRUSH GetSysColorBrush(int index);  // a stock brush per system colour
// Width 0 or 1 gives the cosmetic one-pixel pen; wider pens draw squares along the line.
HPEN CreatePen(int style, int width, COLORREF colour);
// A pen from a solid brush's colour; PS_USERSTYLE takes styleCount on/off run lengths (1 to 16,
// not all 0). Null for another brush style or a bad style array.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF colour);
// The brush repeats the bitmap (at most 8x8 is customary; any size works) from the brush
// origin; a monochrome pattern takes the text colour for 0 bits and the background colour for 1.
HBRUSH CreatePatternBrush(HBITMAP pattern);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
// A negative height is the em size in pixels, a positive one the cell height; faces the
// system does not have fall back to DejaVu Sans, except in the symbol character set, whose code
// points mean symbols no text face has: such a font draws and inks nothing.
HFONT CreateFontIndirectW(const LOGFONTW* lf);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
// Bits per pixel 1 (rows of bytes padded to 16 bits, 1 = white) or 32; other depths are stored
// as 32 bits. `bits` may be null (black).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A 32-bit bitmap, or a monochrome one when the DC is a memory DC holding a monochrome bitmap.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A 32-bit bitmap whose pixels the caller reaches through *bits (rows as the header says:
// bottom-up for a positive height); 32 bits per pixel only.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// A 32-bit bitmap of the header's size, with CBM_INIT filled from `bits` as SetDIBits does.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// Rows [start, start + lines) of the image as the header describes it (1, 24 or 32 bits per
// pixel; rows padded to 4 bytes). GetDIBits with null bits fills in the header only.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage);
int GetObjectW(HGDIOBJ object, int size, void* out);  // BITMAP, LOGPEN, LOGBRUSH, LOGFONTW
DWORD GetObjectType(HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

// Palettes are accepted for their callers' sake; on 32-bit colour they change nothing.
HPALETTE CreatePalette(const LOGPALETTE* lp);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);
COLORREF GetNearestColor(HDC dc, COLORREF c);  // the colour itself

// Regions are unions of rectangles.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* r);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
// dst = a op b (RGN_COPY: a); returns NULLREGION, SIMPLEREGION, COMPLEXREGION or ERROR.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int op);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* out);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* r);
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);

// --- Clipping (logical coordinates in, device coordinates kept) -------------------------------
// Copies the region (device coordinates) as the DC's clip; null removes the DC's own clip.
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// 1 with the DC's clip copied into rgn, 0 when the DC has none.
int GetClipRgn(HDC dc, HRGN rgn);
// The bounds of what can be drawn, in logical coordinates.
int GetClipBox(HDC dc, RECT* out);
BOOL RectVisible(HDC dc, const RECT* r);
BOOL PtVisible(HDC dc, int x, int y);

// --- Lines and shapes --------------------------------------------------------------------------
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws from the current position up to, not including, (x, y) with the pen and ROP2.
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT* out);
BOOL Polyline(HDC dc, const POINT* points, int count);
// Several polylines, counts[i] points each (at least two), drawn as Polyline draws each; the
// current position is neither used nor moved.
BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines);
BOOL Polygon(HDC dc, const POINT* points, int count);
// Outlined with the pen, filled with the brush; the shape covers [left, right) x [top, bottom).
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
// The part of the ellipse's outline (pen only) that runs counter-clockwise from where the
// radial through (xStart, yStart) meets it to where the radial through (xEnd, yEnd) does; equal
// radials draw the whole outline.
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
// FillRect takes a brush handle or a system colour as (COLOR_x + 1); it ignores ROP2.
int FillRect(HDC dc, const RECT* r, HBRUSH brush);
int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* r);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);  // returns the colour set, CLR_INVALID outside
BOOL SetPixelV(HDC dc, int x, int y, COLORREF c);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the clip

// --- Blits ---------------------------------------------------------------------------------------
// Any ternary raster operation over pattern (the DC's brush), source and destination. A null
// source DC is allowed for operations that do not read the source.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
// COLORONCOLOR (and the black/white modes) pick the nearest source pixel, HALFTONE averages
// the source pixels each destination pixel covers. Negative sizes mirror.
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
// Copies the source stretched, leaving the destination under source pixels of `transparent`.
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                    UINT transparent);
// Blends the source over the destination: with constant alpha a, d = (s*a + d*(255-a)) / 255;
// with AC_SRC_ALPHA the source is taken as premultiplied by its own alpha.
BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend);

// --- Text --------------------------------------------------------------------------------------
// Texts are UTF-16; a count of -1 means up to the terminating zero.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* dx);
// Returns the height of the text drawn (or measured with DT_CALCRECT, which only measures and
// sets the rectangle's right and bottom). Prefix '&' underlines the next character unless
// DT_NOPREFIX; "&&" is a literal '&'.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* out);
// How many characters fit in maxExtent (*fit) and the extent after each character (widths).
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit, int* widths,
                           SIZE* out);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* out);
int GetTextFaceW(HDC dc, int count, LPWSTR out);
// GGO_METRICS of one character of the selected font, from the ink of the glyph drawn as text
// output draws it (no antialiasing; from its outline above an em of 256 pixels): the black box
// (0 x 0 for a glyph without ink), the origin of its top-left from the pen position (y up) and
// the advance. The transformation must be the identity (or null). GDI_ERROR when the DC's device
// gives no outline metrics (SetDeviceTraits), for another format or an invalid DC.
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* transform);

// --- Private fonts -------------------------------------------------------------------------------
// Adds the fonts of a font file for this process (FR_PRIVATE; other flags are taken the same way);
// returns how many faces it added, 0 when the file cannot be read as a font. Adding a file twice
// counts it twice; RemoveFontResourceExW takes one addition back and removes the faces with the
// last. Needs the running application.
int AddFontResourceExW(LPCWSTR path, DWORD flags, void* reserved);
BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, void* reserved);

// --- Frames, edges and states ----------------------------------------------------------------
// The two-pixel 3-D edges of the system look from the button face, shadow, highlight, light
// and dark-shadow colours. BF_ADJUST moves the rectangle inside the edge drawn.
BOOL DrawEdge(HDC dc, RECT* r, UINT edge, UINT flags);
// A dotted rectangle (every other pixel) drawn by XOR, so drawing it again removes it.
BOOL DrawFocusRect(HDC dc, const RECT* r);
// DFC_CAPTION with DFCS_CAPTIONCLOSE: a raised button with a cross; DFC_MENU with
// DFCS_MENUCHECK and DFC_BUTTON with DFCS_BUTTONCHECK: a check mark (a box for the button).
BOOL DrawFrameControl(HDC dc, RECT* r, UINT kind, UINT state);
// DST_TEXT (data: the text) or DST_BITMAP (data: the HBITMAP) at (x, y) of size (cx, cy; 0:
// the natural size); DSS_DISABLED draws it embossed in the highlight and shadow colours.
// `brush` and `callback` are not used.
BOOL DrawStateW(HDC dc, HBRUSH brush, void* callback, LPARAM data, WPARAM length, int x, int y, int cx,
                int cy, UINT flags);

// --- Bitmaps from resources and image lists ---------------------------------------------------
// Bitmaps by resource id are PNG files of the resource module (resources/bitmaps/<id>.png).
// `instance` is ignored; `name` is MAKEINTRESOURCEW(id). LR_LOADMAP3DCOLORS maps the greys
// 0x808080, 0xC0C0C0 and 0xDFDFDF to the shadow, face and light system colours. With
// LR_LOADFROMFILE, `name` is the path of an image file instead.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
void* LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// The bitmap with each pixel equal to a map entry's `from` replaced by its `to`. Without a map
// (null) the standard button colours are mapped to the current system colours: black to the
// button text, dark grey (0x808080) to the button shadow, light grey (0xC0C0C0) to the button
// face and white to the button highlight.
HBITMAP CreateMappedBitmap(HINSTANCE instance, std::intptr_t id, UINT flags, COLORMAP* map, int count);

// Image lists: images of one size side by side; with ILC_MASK each image keeps a mask where 1
// marks transparent pixels.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
// Adds every image of the bitmap's width; the mask (monochrome, may be null) marks transparency.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// The mask is made from the key colour, which becomes transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF key);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
