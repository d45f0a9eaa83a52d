// The process-wide table of screen colours every view paints from: 197 elements, each a plain
// colour 0x00BBGGRR or a code n x 0x10000000 (n = 1..6) that follows one of six system colours
// and is resolved at each use. Built-in defaults, overlaid at start-up from the registry (the
// legacy "Color Assignments" key, then "Colors", value names being the elements' display
// names); the shared pens and brushes made from it; which bitmaps follow which element; the
// sixteen custom colours of the colour chooser. UI thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/win_types.h"

class IScreenColorTable;

inline constexpr int kScreenColorCount = 197;

// One row: its position, the string id of its display name, its colour value.
struct ScreenColorRow {
    std::uint32_t index;
    std::uint32_t nameStringId;
    std::uint32_t color;
};

inline constexpr std::uint32_t kSystemColorCodes[6] = {0x10000000u, 0x20000000u, 0x30000000u,
                                                       0x40000000u, 0x50000000u, 0x60000000u};

// The built-in default rows (kScreenColorCount of them).
const ScreenColorRow* GetDefaultScreenColors();

// Start-up: defaults, legacy assignments, "Colors", the bitmap pairs, the shared objects.
// Returns 1.
int LoadScreenColors();
// The live table as the framework's GetColorFromTable reads it (app/ registers it).
IScreenColorTable* GetScreenColorTable();
// Writes every element's stored value (codes as codes) to "Colors", creating the key.
void SaveScreenColors();

// A system-colour code gives the current system colour it stands for; anything else is
// returned as it is.
COLORREF ResolveColor(std::uint32_t value);
// The stored (unresolved) value of an element, and its replacement; out-of-range indices read
// 0 and write nothing.
std::uint32_t GetScreenColorValue(int index);
void SetScreenColorValue(int index, std::uint32_t value);
// Every element back to its default.
void ResetScreenColors();
// The element's display name (its registry value name); empty out of range.
CString GetScreenColorName(int index);

void RecreateColorGdiObjects();
void DeleteColorGdiObjects();
inline void ReleaseScreenColors() { DeleteColorGdiObjects(); }
// The shared objects (pens of rows 2, 3 and 16, the brush of row 0): borrowed, never deleted.
HPEN GetColorPen2();
HPEN GetColorPen3();
HPEN GetColorPen16();
HBRUSH GetColorBrush0();

// What ApplyScreenColors tells the open documents through (the shell's NotifyAllDocs).
using ScreenColorsNotify = void (*)(std::int32_t hint, std::intptr_t argument);
void SetScreenColorsNotify(ScreenColorsNotify notify);
inline constexpr std::int32_t kHintScreenColors = 26;
// Recreates the shared objects, then sends hint 26 (argument -1) to every open document.
void ApplyScreenColors();
// Recolours the cached bitmaps of every element that has bitmaps registered.
void BroadcastColorChanges();

// The chooser's sixteen custom colours in "Colors\Custom Colors": the buffer is zeroed, then
// read only when the stored value has exactly `size` bytes.
void LoadCustomColors(void* buffer, std::uint32_t size);
void SaveCustomColors(const void* buffer, std::uint32_t size);
