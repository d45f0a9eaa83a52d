// CTrackPropsDlg: the track properties dialog. It shows a track's name, MIDI output port,
// channel, bank-select method, bank, patch, key, velocity and time offsets, its input and its
// event count and its colours. The MIDI settings take effect on the track while the dialog is
// open, so that the user hears them; Cancel puts every one of them back. The colours reach the
// track only at OK. After OK the runner (ApplyTrackSettingsDialog) writes the dialog's answer
// into the track. The output and bank-select lists are drawn by the dialog (a picture before
// each output, a "*" after the output device's own method). User-interface thread only.
#pragma once

#include <cstdint>

#include "model/seq/midi_input_filter.h"
#include "ui/dialogs/base/color_swatch.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_text.h"

class COurToolTipCtrl;
class CQuorvaneDoc;
class CTrack;
struct DRAWITEMSTRUCT;
struct MEASUREITEMSTRUCT;

// Reads a bank or patch field: the text must begin with a digit, else -1 (none); the number
// saturates at `maximum` however many digits it has.
std::int32_t ParseBankPatchField(const WCHAR* text, std::int32_t maximum);

class CTrackPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 298;
    static constexpr int kTitle = 1021;
    static constexpr int kName = 1163;
    static constexpr int kOutput = 1425;
    static constexpr int kChannel = 1197;
    static constexpr int kMethod = 1431;
    static constexpr int kBank = 1432;
    static constexpr int kPatch = 1128;
    static constexpr int kKeyOffset = 1151;
    static constexpr int kVelocityOffset = 1146;
    static constexpr int kTimeOffset = 2006;
    static constexpr int kInput = 1045;
    static constexpr int kEventCount = 2054;
    static constexpr int kBrowser = 1742;
    static constexpr int kColorPreset = 1926;
    static constexpr int kPresetOption = 2279;
    static constexpr int kForegroundSwatch = 1189;
    static constexpr int kChooseForeground = 1190;
    static constexpr int kBackgroundSwatch = 1192;
    static constexpr int kChooseBackground = 1193;
    // The pictures of the output entries: outputs of an audio track, MIDI ports.
    static constexpr UINT kBusBitmap = 1339;
    static constexpr UINT kPortBitmap = 1338;
    static constexpr UINT kBrowserBitmap = 548;
    static constexpr UINT kBrowserTip = 18064;
    static constexpr COLORREF kNoColor = 0xFFFFFFFFu;

    CTrackPropsDlg(CQuorvaneDoc* doc, CTrack* track, CWnd* parent);
    ~CTrackPropsDlg() override;

    // The fields the runner fills before the dialog opens and reads after OK.
    std::int32_t m_audioInput = -1;
    CMidiInputFilter m_filter;
    std::int32_t m_output = 0;
    std::int32_t m_channel = -1;
    std::int32_t m_method = -1;
    std::int32_t m_bank = -1;
    std::int32_t m_patch = -1;
    std::int32_t m_velocityOffset = 0;
    CPropPitchOfs m_keyOffset{0, -127, 127};
    CPropInt m_timeOffset{0, INT32_MIN, INT32_MAX};
    CPropText m_name{CString(), 0x7FFFFFFF};
    // The colour preset (0..9, -1 none) and the own colours (kNoColor: not set). All three at
    // their none values when the dialog opens take the track's.
    std::int32_t m_colorPreset = -1;
    COLORREF m_foreground = kNoColor;
    COLORREF m_background = kNoColor;
    // Whether any colour control was used; the runner writes the colours only then.
    BOOL m_colorsChanged = FALSE;

    BOOL IsMidiTrack() const;
    // The colour a swatch shows: the own colour when set, else the default of the preset (the
    // track's position without one) for the track's kind.
    COLORREF ShownColor(BOOL foreground, COLORREF own) const;
    // Writes the dialog's colours into the track (OK does, when a colour control was used).
    void ApplyColorsTo(CTrack* track) const;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override;
    void OnCancel() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND Item(int id) const;
    CString ItemText(int id) const;
    void FillPatchList(std::int32_t patch);
    void FillBankList(std::int32_t bank);
    void OnOutputPicked();
    void OnBankTyped();
    void OnBankPicked();
    void OnPatchPicked();
    void OnKeyOffsetEdited();
    void OnVelocityOffsetEdited();
    void OnInputClicked();
    void OnBrowserClicked();
    void OnPresetPicked();
    void OnPresetOption();
    void OnChooseColor(BOOL foreground);
    void RefreshSwatches();
    void RefreshStrip();
    BOOL FillAudioOutputs(HWND output);
    int ItemHeight() const;
    void DrawListItem(const DRAWITEMSTRUCT* item);

    CQuorvaneDoc* m_doc;
    CTrack* m_track;
    COLORREF m_savedForeground = kNoColor;
    COLORREF m_savedBackground = kNoColor;
    CColorSwatch m_foregroundSwatch;
    CColorSwatch m_backgroundSwatch;
    COurToolTipCtrl* m_tooltip = nullptr;
    HBITMAP m_browserBitmap = nullptr;
    HBITMAP m_busBitmap = nullptr;
    HBITMAP m_portBitmap = nullptr;
    BOOL m_ready = FALSE;
    BOOL m_inBankEdit = FALSE;
    // The track's values when the dialog opened, put back on Cancel.
    struct Opening {
        std::int32_t port, channel, bank, patch, keyOffset, velocityOffset, method;
    } m_opening{};
};

// CTrackPortDlg: asks for a track's new output, a bus (the buses of topology lists 0 and 2) or a
// MIDI output port ("%d-%s", numbered from 1). After OK the bus value holds the chosen bus's id
// and the port value the chosen port, each 0x7FFFFFFF when nothing is chosen.
class CTrackPortDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 295;
    static constexpr int kBusList = 1928;
    static constexpr int kPortList = 2036;
    static constexpr std::int32_t kNothing = 0x7FFFFFFF;

    CTrackPortDlg(CQuorvaneDoc* doc, std::int32_t* bus, std::int32_t* port, BOOL busesEnabled, BOOL portsEnabled,
                  CWnd* parent);

    ~CTrackPortDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int ItemHeight() const;
    CQuorvaneDoc* m_doc;
    HBITMAP m_busBitmap = nullptr;
    HBITMAP m_portBitmap = nullptr;
    std::int32_t* m_busValue;
    std::int32_t* m_portValue;
    BOOL m_busesEnabled;
    BOOL m_portsEnabled;
};

// Runs the track properties dialog over a track and applies its answer after OK (output,
// channel, bank, patch, offsets, name, input, bank-select method, colours), records the script
// texts of the settings, asks for the engine refresh an audio track's change needs, then tells
// the views. Answers 0.
int ApplyTrackSettingsDialog(CQuorvaneDoc* doc, CTrack* track, CWnd* parent);
