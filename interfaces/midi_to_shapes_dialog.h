// IMidiToShapesDialog: the dialog that picks which MIDI data of a track
// becomes an envelope (source kind, number, channel). The clips pane
// registers it; commands below the user interface reach it only through
// this interface. User-interface thread.
#pragma once

#include <cstdint>

class IProjectDocument;

struct MidiToShapesChoice {
    // 1 pitch wheel, 2 channel aftertouch, 3 controller, 4 RPN, 5 NRPN.
    std::int32_t source = 3;
    std::int32_t number = 0;
    // 0..15, or -1 for any channel.
    std::int32_t channel = -1;
};

class IMidiToShapesDialog {
public:
    // Shows the dialog for the document's track; true on OK with the choice
    // filled, false on Cancel.
    virtual bool Run(IProjectDocument* document, std::int32_t trackId, MidiToShapesChoice* choice) = 0;

protected:
    ~IMidiToShapesDialog() = default;
};
