// The strip controls that show one choice and change it through a popup menu: a label on the
// left, the current choice in the middle and a drop-down arrow on the right (CTVComboControl).
// A click on the arrow zone opens the menu on the button-down; Enter (or a double-click) drops
// it down; the value keys step to the next or previous choice. Kinds: the audio input and the
// MIDI input of a track, its MIDI output port, and its MIDI channel, bank and patch. A choice is
// written into the project at once (no undo record); the strip and the other views are told
// afterwards. The kinds keep no copy of the choice: the text is computed from the track
// whenever it is drawn or its tip is asked for. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/views/track/tv_control.h"

class CMenu;
class CQuorvaneDoc;
class CSeq;
class CTrack;
struct IUnknown;
class IInstrument;

class CTVComboControl : public CTVControl {
public:
    // The strip's hints for a changed record arm, MIDI input and track settings.
    static constexpr int kHintRecordArm = 8;
    static constexpr int kHintInput = 6;
    static constexpr int kHintTrackSettings = 9;

    CTVComboControl(CNWControlSite* site, CTVStripBase* strip, UINT labelString);

    virtual void DropDown() { ShowPopupMenu(); }
    // Carries out the chosen item; the base shows the control's hint and clears the pressed state.
    virtual void OnMenuCommand(UINT id);
    virtual void BuildMenu(CMenu* menu) = 0;
    // The current choice as text (also kept in the control's text field).
    virtual CString GetChoiceText() = 0;
    virtual BOOL HasFixedText() { return FALSE; }
    virtual void SelectNext() {}
    virtual void SelectPrevious() {}
    // Opens the soft synth behind the choice; FALSE when there is none.
    virtual BOOL OpenSynth() { return FALSE; }

    // Builds the menu, shows it at the control's bottom-right corner and carries out the choice.
    void ShowPopupMenu();
    CTrack* Track();
    const RECT& GetArrowRect() const { return m_arrow; }
    const RECT& GetTextRect() const { return m_textRect; }

    BOOL BeginUserEdit() override { return 0; }
    BOOL EndUserEdit() override { return 0; }
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;
    void OnMouseEnter() override {}
    void OnMouseLeave() override {}
    void OnRectChanged() override;
    void GetToolTipText(CString* text) override;

protected:
    // The tool-tip prefix of the kind.
    virtual CString TipPrefix() { return CString(); }
    // The host's reaction after a change: repaint, modified document, a hint for the track.
    void AfterChange(int hint);

    UINT m_labelString;
    RECT m_label{};
    RECT m_textRect{};
    RECT m_arrow{};
    BOOL m_fixedText = FALSE;
};

// What the two input choosers share: the label and the tool-tip prefix.
class CTVInputChooser : public CTVComboControl {
public:
    CTVInputChooser(CNWControlSite* site, CTVStripBase* strip);

protected:
    CString TipPrefix() override;
};

class CTVAudioSourceCtrl : public CTVInputChooser {
public:
    using CTVInputChooser::CTVInputChooser;
    void BuildMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    CString GetChoiceText() override;
    // The window of the rack synth whose output the track records, when its input is one.
    BOOL OpenSynth() override;
};

class CTVMidiSourceCtrl : public CTVInputChooser {
public:
    using CTVInputChooser::CTVInputChooser;
    void BuildMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    CString GetChoiceText() override;
};

class CTVMidiPortCtrl : public CTVComboControl {
public:
    CTVMidiPortCtrl(CNWControlSite* site, CTVStripBase* strip);
    void BuildMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    CString GetChoiceText() override;
    void SelectNext() override;
    void SelectPrevious() override;
    virtual void SetPort(std::int32_t port);
    CString FormatPortLabel(std::int32_t port);
    // Puts drum-map preset `preset` into a new drum map of the project and plays the track
    // through it; FALSE (nothing routed) when the map cannot be made or the preset read.
    BOOL ApplyDrumMapPreset(int preset);
    // The window of the soft synth the track's port plays, when it is a synth port.
    BOOL OpenSynth() override;

protected:
    CString TipPrefix() override;
};

// The MIDI channel, bank and patch choosers. Typed entry replaces the drop-down (the arrow
// still opens the menu); while the track's port is one of the project's own outputs every one
// shows the synth text instead of its value.
class CTVMidiValueCtrl : public CTVComboControl {
public:
    using CTVComboControl::CTVComboControl;
    BOOL HasFixedText() override { return m_fixedText; }
    void Update() override;
    void OnMenuCommand(UINT id) override;
    virtual void SetChoice(std::int32_t value) = 0;

protected:
    // The typed entry over the control: TRUE with the accepted value.
    BOOL EditNumber(std::int32_t value, std::int32_t minimum, std::int32_t maximum, std::int32_t* out);
    // Writes done: refresh the strip and the current track strip, hint, modified, notify.
    void AfterSet(int hint);
    // The instrument of the track's port and a channel.
    IInstrument* InstrumentFor(std::int32_t channel);
    // Menu rows per column ("MultiCol Menus"), 0 for one column.
    static int RowsPerColumn();
};

class CTVChannelControl : public CTVMidiValueCtrl {
public:
    CTVChannelControl(CNWControlSite* site, CTVStripBase* strip);
    void DropDown() override;
    void BuildMenu(CMenu* menu) override;
    CString GetChoiceText() override;
    void SelectNext() override;
    void SelectPrevious() override;
    void GetToolTipText(CString* text) override;
    void SetChoice(std::int32_t value) override { SetChannel(value); }
    virtual void SetChannel(std::int32_t channel);
};

class CTVBankControl : public CTVMidiValueCtrl {
public:
    CTVBankControl(CNWControlSite* site, CTVStripBase* strip);
    void DropDown() override;
    void BuildMenu(CMenu* menu) override;
    CString GetChoiceText() override;
    void SelectNext() override;
    void SelectPrevious() override;
    void GetToolTipText(CString* text) override;
    void Update() override;
    void OnRButtonUp(UINT flags, POINT* point) override;
    void SetChoice(std::int32_t value) override { SetBank(value); }
    virtual void SetBank(std::int32_t bank);
    const CString& GetLongText() const { return m_long; }

private:
    void RebuildBankTexts();
    CString m_long;
    CString m_short;
};

class CTVPatchControl : public CTVMidiValueCtrl {
public:
    CTVPatchControl(CNWControlSite* site, CTVStripBase* strip);
    void DropDown() override;
    void BuildMenu(CMenu* menu) override;
    CString GetChoiceText() override;
    void SelectNext() override;
    void SelectPrevious() override;
    void GetToolTipText(CString* text) override;
    void OnRButtonUp(UINT flags, POINT* point) override;
    void SetChoice(std::int32_t value) override { SetPatch(value); }
    virtual void SetPatch(std::int32_t patch);
};

// Opens the window of a soft synth of the project's rack; registered by the program. Without
// one no chooser opens a synth, and double-click and Ctrl+Enter drop the menu down.
class ISynthWindowOpener {
public:
    // TRUE when the window of rack synth `synth` opened.
    virtual BOOL ShowSynthProperties(CTrack* track, std::int32_t synth) = 0;

protected:
    ~ISynthWindowOpener() = default;
};
void SetSynthWindowOpener(ISynthWindowOpener* opener);
ISynthWindowOpener* GetSynthWindowOpener();

// The drum-map presets the MIDI port menu offers; registered by the program. Without them the
// menu has no presets popup.
class IStripDrumMapPresets {
public:
    virtual int GetPresetCount() = 0;
    virtual CString GetPresetName(int preset) = 0;
    // Reads preset `preset` into the project's drum map `router` (one of its per-project host's
    // maps): S_OK once read, E_ACCESSDENIED when the preset's file cannot be opened; a read
    // that fails part-way is the map's own business and still answers S_OK.
    virtual HRESULT ReadPresetInto(CSeq* seq, int preset, IUnknown* router) = 0;

protected:
    ~IStripDrumMapPresets() = default;
};
void SetStripDrumMapPresets(IStripDrumMapPresets* presets);

// The program's setting "MultiCol Menus"; on unless the program says otherwise.
void SetStripMultiColumnMenus(bool on);
// The screen's menu rows (screen height / menu-bar height); 0 asks the system. For the menus'
// columns.
void SetStripMenuRowsPerColumn(int rows);
// The rows of a column of the strips' long menus (bank, patch): 0 (one column) while "MultiCol
// Menus" is off, else the rows set above or the system's.
int StripMenuRowsPerColumn();

// The MIDI output menu of a track, which the track view's port chooser and the console's MIDI
// strips share: the ports by "%d-name" (item port + 1, the track's checked; outputs of rack slots
// whose synth is off left out), the drum-map presets popup when there are presets (items after
// the ports), then the drum map manager item.
void BuildMidiOutputMenu(CMenu* menu, CTrack* track);
// The label of a port in that menu.
CString MidiOutputPortLabel(CTrack* track, std::int32_t port);
// Carries out a choice of that menu: the drum map manager item asks the main window for the
// manager (on the track's map when its port is a project port); a port item puts the track on
// that port (SetTrackMidiOutputPort); a preset item plays a new drum map read from the preset
// (ApplyDrumMapPresetChoice). TRUE when the track's port was set.
BOOL ApplyMidiOutputChoice(UINT id, CTrack* track, CQuorvaneDoc* doc);
// Adds a drum map to the track's project, reads drum-map preset `preset` into it and hands the
// map's port to `setPort`; the main window hears that its drum maps changed and which map is
// new; the track's bank and patch go out again. A preset that cannot be read is said so in a
// message box over `owner` and changes nothing more. TRUE once done.
BOOL ApplyDrumMapPresetChoice(int preset, CTrack* track, HWND owner, const std::function<void(std::int32_t)>& setPort);
// Puts the track on a port and sends its bank and patch there; a soloed track moving to or from
// a synth port keeps its solo on the synth; the current-track strips are refreshed.
void SetTrackMidiOutputPort(CTrack* track, std::int32_t port, CQuorvaneDoc* doc);
