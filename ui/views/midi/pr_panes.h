// What the piano roll frame asks of the panes that later parts of the MIDI views fill in: the two
// note grids (piano roll and drum grid), the row labels beside them (keyboard and drum names)
// and the controller pane. The frame makes its panes from a table of run-time classes; a place
// whose class is not registered holds an empty pane, and the frame's accessor for it answers
// null. User-interface thread only.
#pragma once

#include "platform/ui/doc_view.h"

// The frame's panes in the inner splitter (row, column) and the track list beside it.
enum class PianoRollPane {
    TimeRuler,         // (0, 1)
    DrumLabels,        // (1, 0)
    DrumGrid,          // (1, 1)
    Keyboard,          // (2, 0)
    PianoRoll,         // (2, 1)
    ControllerLabels,  // (3, 0)
    Controller,        // (3, 1)
};

// The run-time class the frame makes at a place, registered by the subsystem that builds the
// pane (null: the place holds an empty pane again).
void SetPianoRollPaneClass(PianoRollPane pane, const CRuntimeClass* cls);
const CRuntimeClass* GetPianoRollPaneClass(PianoRollPane pane);

// A note grid: the piano roll (kind 0) or the drum grid (kind 1).
class IPianoRollGrid {
public:
    // The row shown at the top (0 is pitch 127 in the piano roll).
    virtual int GetTopRow() = 0;
    // Stores the top row, recomputes the scroll range and repaints.
    virtual void SetTopRow(int row) = 0;
    // Recomputes the scroll range after a zoom change and repaints.
    virtual void RecalcRows() = 0;
    // Deletes the current note tool and installs the one of the frame's tool number (5 select,
    // 6 draw, 7 erase, 8 scrub, 9 line, 10 pattern brush).
    virtual void InstallTool(int tool) = 0;

protected:
    ~IPianoRollGrid() = default;
};

// The labels beside a grid: the keyboard (its top pitch) or the drum names (their top row).
class IPianoRollRowLabels {
public:
    virtual void SetLabelTopRow(int row) = 0;
    // The drum names' row count and first-row offset, which bound the drum grid's top row.
    virtual int GetLabelRowCount() = 0;
    virtual int GetFirstRowOffset() = 0;

protected:
    ~IPianoRollRowLabels() = default;
};

// The controller pane's value tools follow the frame's tool (5 to 9; 10 leaves its tool).
class IPianoRollValuePane {
public:
    virtual void InstallTool(int tool) = 0;

protected:
    ~IPianoRollValuePane() = default;
};
