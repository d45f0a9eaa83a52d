// CBitmapCache: the process-wide store of the controls' bitmap resources. Each resource is loaded
// once and reference-counted, can be recoloured (tinted) for the current colour scheme, and
// belongs to named groups so that a whole group can be recoloured at once. CMaskedBitmap draws a
// bitmap plainly, clipped, tiled or with a transparent colour. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/ui/cdc.h"

class CBitmapCache {
public:
    static CBitmapCache* GetInstance();
    static void FreeInstance();
    virtual ~CBitmapCache();

    // Loads the resource (or adds a reference), adds it to the group when one is given, and
    // tints it with the DC when one is given. FALSE when the resource cannot be loaded or tinted.
    BOOL LoadBitmap(UINT id, const UINT* group, CDC* dc, COLORREF tint, COLORREF key);
    // Drops a reference; the last one deletes the bitmaps. FALSE when the id is not cached.
    BOOL Release(UINT id);
    // The tinted bitmap when there is one, else the bitmap; null when the id is not cached.
    CBitmap* GetBitmap(UINT id);
    // Recolours the greys of the bitmap halfway towards colour; key-coloured pixels become the
    // colour. A failed tint leaves no tint recorded, so a retry does the work.
    BOOL Tint(UINT id, COLORREF colour, CDC* dc);
    BOOL TintGroup(UINT group, COLORREF colour, CDC* dc);
    BOOL MoveToGroup(UINT id, UINT group);
    BOOL GetGroups(std::vector<UINT>* groups);

    int GetRefCount(UINT id) const;

private:
    struct Entry {
        std::unique_ptr<CBitmap> bitmap;
        std::unique_ptr<CBitmap> tinted;
        int refs = 1;
        COLORREF tint = static_cast<COLORREF>(-1);
        COLORREF key = 0;
    };
    CBitmapCache() = default;

    std::map<UINT, Entry> m_entries;
    std::map<UINT, std::set<UINT>> m_groups;
};

class CMaskedBitmap : public CBitmap {
public:
    // The bitmap at the rectangle's top-left corner, cut to the rectangle's size.
    virtual void DrawClipped(CDC* dc, const RECT& r);
    virtual void Draw(CDC* dc, int x, int y);
    // DrawClipped repeated over the rectangle, column by column and row by row.
    virtual void DrawTiled(CDC* dc, const RECT& r);
    // The bitmap without its pixels of the transparent colour.
    virtual void DrawTransparent(CDC* dc, int x, int y, COLORREF transparent);

private:
    SIZE LogicalSize(CDC* dc);
};
