// The track view frame's operations on the rows of its two strip panes, over the strip state
// manager: hit-testing a client y to a track row, the rows' content scales (the vertical zoom of
// their waveforms, 1 to 128), fitting rows into a pane, stretching a range of rows over the
// pane, and the sizes of the splitter rows when the bus pane is shown or hidden. The frame's
// members are thin wrappers over these, so that the rules hold without windows.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CTVStateManager;

inline constexpr int kTVMaxHitRows = 2048;
inline constexpr double kTVMinRowScale = 1.0;
inline constexpr double kTVMaxRowScale = 128.0;
// Pixels of content-scale change per pixel of a vertical zoom drag.
inline constexpr float kTVRowZoomPerPixel = 0.42333335f;
// The bus pane's first opening height lies between these.
inline constexpr int kTVMinFirstBusPane = 19;
inline constexpr int kTVMaxFirstBusPane = 200;

// The track row containing client y: rows are stacked by their heights (hidden rows take no
// height but keep their index); past the last row the count continues in steps of 18 pixels up
// to 2048. 0 without a manager or when a row's record cannot be read.
int TVRowFromY(CTVStateManager* manager, int y);

// The content scale of a track row (1.0 without a manager or record).
double TVGetRowScale(CTVStateManager* manager, int row);
// 1.0 at or below 1.0, 128.0 at or above 128.0.
double TVClampRowScale(double scale);
// Stores the clamped scale; the manager's failure when the record cannot be read or stored.
HRESULT TVSetRowScale(CTVStateManager* manager, int row, double scale);
// Every track row's scale times the factor, clamped; stops at the first record that fails.
HRESULT TVScaleAllRows(CTVStateManager* manager, double factor);
// The scale a zoom-drag step gives: the row's scale + (last y - current y) x 0.42333335, clamped.
float TVRowZoomDragScale(double scale, int lastY, int currentY);
// One zoom-drag step on a track row: TRUE when the row's scale changed (and was stored).
BOOL TVApplyRowZoomDrag(CTVStateManager* manager, int row, int lastY, int currentY);

// Gives every visible row of the kind the height clientHeight / visible rows (state 3). FALSE
// (nothing changed) when the kind has no visible row.
BOOL TVFitRows(CTVStateManager* manager, std::int32_t kind, int clientHeight);
// Stretches the visible track rows first..last (visible-row indexes) over the pane: each gets
// height x clientHeight / their sum, rounded half up, state 3, as one undo step. FALSE (the
// change cancelled) when they add up to 0, or when a change is already open.
BOOL TVFitRowRange(CTVStateManager* manager, int first, int last, int clientHeight);

// The heights of the visible rows of a kind, added up.
int TVVisibleRowsHeight(CTVStateManager* manager, std::int32_t kind);

// The ideal heights of the splitter's track row (2) and bus row (3).
struct TVPaneRowHeights {
    int track = 0;
    int bus = 0;
};
// Shows or hides the bus pane: shown, the track row takes its height and busHeight + 1 is
// remembered; hidden, it opens with the remembered height (the track row giving up that plus 1),
// or the first time with its rows' height kept within 19..200. The track row never goes below 0.
// Answers whether the bus pane is shown afterwards.
BOOL TVToggleBusPane(TVPaneRowHeights* rows, int* rememberedBus, int busRowsHeight);

// Hides every track row whose track is not selected and every folder row that holds no selected
// track; the walk stops at the first row that cannot be mapped. E_UNEXPECTED without a manager,
// document, project or selection.
HRESULT TVHideUnselectedTracks(CTVStateManager* manager);

// The tab before and after i among count tabs, wrapping.
int TVPreviousTab(int i, int count);
int TVNextTab(int i, int count);
