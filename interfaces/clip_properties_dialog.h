// IClipPropertiesDialog: the dialog over the properties of the selected clips (name, colours,
// start, mute, audio offset, loop settings, audio files). The clips pane registers one at
// start-up; the shell's clip properties command and the track view reach it through here.
// User-interface thread.
#pragma once

class CSelection;

class IClipPropertiesDialog {
public:
    // Runs the dialog on the selection's clips: 1 when it closed with OK and the change was
    // recorded, 0 otherwise.
    virtual int RunClipPropertiesDialog(CSelection* selection) = 0;

protected:
    ~IClipPropertiesDialog() = default;
};
