// Step recording: the user plays a note or chord on a MIDI keyboard and the step recorder
// writes it into a fresh clip of the current track at the dialog's position with the chosen
// duration; the position then moves on by the step size, following a rhythm pattern of steps
// and rests. Keep (OK) turns the clip into one undo step (CUndoStepRecording); Close (Cancel)
// discards it. The recorder's input thread posts kStepAdvanceMessage when the last held key
// of a step is let go; everything else runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/undo_action.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class CQuorvaneDoc;
class CSeq;
class CStream;
class CTrack;

// The clip one step-recording session made. Undo moves it into a track of a private project
// (made on the first undo); redo moves it back into the track of the same id.
class CUndoStepRecording final : public CUndoAction {
public:
    static constexpr UINT kNameId = 17216;

    CUndoStepRecording(CQuorvaneDoc* document, CStream* clip);
    ~CUndoStepRecording() override;

    CString GetName() override;
    BOOL IsDone() override { return m_state == 0; }
    BOOL IsUndone() override { return m_state == 1; }
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CQuorvaneDoc* m_doc;
    CStream* m_clip;
    std::int32_t m_trackId;
    int m_state = 0;
    CSeq* m_private = nullptr;
};

class CStepRecordDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 290;
    static constexpr int kStepFirst = 1387, kStepCustomRadio = 1397, kStepCustomButton = 1398,
                         kStepCustomText = 1399;
    static constexpr int kDotted = 1400, kDurFirst = 1401, kDurCustomRadio = 1411,
                         kDurCustomButton = 1412, kDurCustomText = 1413, kDurSameAsStep = 1414;
    static constexpr int kSkip = 1415, kAutoAdvance = 1416, kScroll = 1417, kPosition = 1418;
    static constexpr int kBack = 1184, kPattern = 1255, kTrackName = 1021;
    static constexpr UINT kCancelStartText = 16581, kCancelAfterText = 17217;
    static constexpr UINT kCustomStepText = 17218, kCustomDurText = 17219;
    static constexpr UINT kNoMemoryText = 17146;
    // Choices 0..9 of both groups; 10 is the custom value, duration 11 the step length.
    static constexpr std::int32_t kNoteTicks[10] = {3840, 1920, 960, 640, 480, 320, 240, 160, 120, 80};
    static constexpr int kCustomChoice = 10, kSameAsStep = 11;
    // The recorder takes durations as 16-bit tick counts.
    static constexpr std::int32_t kMaxDuration = 65535;
    static constexpr std::size_t kMaxPattern = 64;

    enum ETimeValue : std::int32_t { kWhole = 0, kLast = 11 };

    CStepRecordDlg(CQuorvaneDoc* document, CWnd* parent);
    ~CStepRecordDlg() override;

    LONG_PTR DoModal() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;

    // For tests and the pattern field.
    std::int32_t GetStepLength() const { return m_stepLength; }
    std::int32_t GetDuration() const { return m_duration; }
    std::int32_t GetPositionTicks() const { return m_position.GetTicks(); }
    const std::u16string& GetPattern() const { return m_pattern; }
    int GetPatternStep() const { return m_patternStep; }
    CStream* GetClip() const { return m_clip; }
    bool IsMovedBack() const { return m_movedBack; }

    // The pattern rules: a character that is its expected digit (k modulo 10 for position k,
    // from 1) or any other character but a rest ('.', ' ', 'R', 'r') is a step; without any
    // step the next position's digit is appended. At most 64 characters are read.
    static std::u16string NormalisePattern(const std::u16string& text);

    // Toggles the pattern character at `caret` between rest and step (a step appended at the
    // end); with `cut` the pattern ends after it. Called by the pattern field.
    void TogglePatternAt(int caret, bool cut);

private:
    class CPatternEdit;
    void OnStepComplete();
    void OnBack();
    void OnSkip();
    void OnPositionChanged();
    void OnPatternChanged();
    void OnHScroll(int code);
    void OnStepRadio();
    void OnDurationRadio();
    void EditCustom(bool step);
    void Feed();
    void ShowValues();
    void UpdateScrollBar();
    void SelectPatternStep();
    void UpdateDottedEnable();
    bool IsRest(int step) const;
    void WritePattern(const std::u16string& text);
    std::int32_t ToDisplay(std::int32_t ticks) const;
    std::int32_t FromDisplay(std::int32_t shown) const;

    CQuorvaneDoc* m_doc;
    CPropEnum<ETimeValue> m_stepChoice;
    CPropEnum<ETimeValue> m_durChoice;
    CPropBool m_dotted;
    CPropBool m_autoAdvance;
    CPropMBT m_position;
    std::int32_t m_stepLength = 960, m_customStep = 960, m_duration = 960, m_customDur = 960;
    CStream* m_clip = nullptr;
    std::int32_t m_trackId = -1;
    std::int32_t m_lastPosition = 0;
    bool m_movedBack = false;
    std::int32_t m_countAfterStep = 0;
    std::int32_t m_countAtStepStart = 0;
    // Where the last step's events begin, and where the next step's will go.
    std::int32_t m_lastStart = 0;
    std::int32_t m_pendingStart = 0;
    std::u16string m_pattern;
    int m_patternStep = 0;
    bool m_started = false;
    bool m_showing = false;
    bool m_writingPattern = false;
    std::int64_t m_savedNow = 0;
    std::unique_ptr<CPatternEdit> m_patternEdit;
    HFONT m_patternFont = nullptr;
};

// Registers the dialog as the runner of the document's step-record command.
void RegisterStepRecordDialog();
