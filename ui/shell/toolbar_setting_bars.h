// The toolbars of the family that edit project settings directly: the markers bar (jump to a
// marker, set the project key), the metronome bar (count-in length), the tempo bar (the tempo
// at the now time, applied live while the editor's spin arrows are held) and the
// synchronisation bar (the SMPTE frame format). UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "model/time/tempo_map.h"
#include "ui/shell/toolbar_family.h"

class CPropIntFix100;

// The key names: "None", then A to G# for keys 0 to 11.
const std::array<CString, 13>& GetKeyNames();

class CToolBarMarkers final : public CToolBarFamily {
public:
    static constexpr UINT kResource = 356;
    static constexpr UINT kMarkerCombo = 99, kKeyCombo = 100;
    static constexpr std::int32_t kHintRebuild = 1, kHintRepaint = 26;
    // The background of the bar's texts.
    static constexpr COLORREF kTextBack = 0x7C4A31;

    explicit CToolBarMarkers(const ToolbarServices& services);

    CComboBoxCD& GetMarkerCombo() { return m_markers; }
    CComboBoxCD& GetKeyCombo() { return m_keys; }

    // The buttons' update, then the lists.
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    // Hint 1 rebuilds the marker list at the next update; hint 26 repaints the bar.
    void OnBarHook(int hint, int, int) override;

protected:
    BOOL CreateControls() override;
    LRESULT OnCtlColorEdit(HDC dc, HWND child) override;

private:
    void UpdateLists();
    void RebuildMarkerList(CSeq* seq);
    void FillKeyList();
    void OnMarkerChosen();
    void OnKeyChosen();
    LRESULT OnCtlColorStatic(HDC dc);

    CComboBoxCD m_markers;
    CComboBoxCD m_keys;
    CString m_lastName;
    BOOL m_bRebuild = FALSE;
    std::uint32_t m_nChangeCount = 0;
};

// One field over a separator before the first button, edited when clicked.
class CSingleFieldBar : public CToolBarFamily {
public:
    CFakeEdit& GetField() { return m_field; }

protected:
    // The field's width in average characters, in English and in Japanese.
    struct FieldLayout {
        UINT id;
        int chars, japaneseChars;
        LPCWSTR initialText;
        UINT tip;
    };
    CSingleFieldBar(const ToolbarServices& services, UINT resource, const FieldLayout& layout);
    BOOL CreateControls() override;
    // A click on the field.
    virtual void OnEdit() = 0;

    CFakeEdit m_field;

private:
    FieldLayout m_layout;
};

// The project's count-in length (measures, or beats as the project counts in; 0 none).
class CToolBarMetronome final : public CSingleFieldBar {
public:
    static constexpr UINT kResource = 553;
    static constexpr UINT kCountInField = 100;
    static constexpr std::int32_t kMaxCountIn = 99;

    explicit CToolBarMetronome(const ToolbarServices& services);

protected:
    void UpdateControls() override;
    void OnEdit() override;
};

// The tempo in force at the now time.
class CToolBarTempo final : public CSingleFieldBar {
public:
    static constexpr UINT kResource = 360;
    static constexpr UINT kTempoField = 1420;
    // Beats per minute times 100.
    static constexpr std::int32_t kMinTempo = 800, kMaxTempo = 100000;
    // The name of the undo step.
    static constexpr UINT kUndoName = 16986;

    explicit CToolBarTempo(const ToolbarServices& services);

protected:
    void UpdateControls() override;
    void OnEdit() override;

private:
    // A step of the editor's value while it runs: applied at once when it differs from the last
    // value applied.
    void OnEditorStep();
    // Writes the value into the project's tempo entry at once, without an undo step.
    void ApplyLive(std::int32_t tempo);
    // Ends the edit: one undoable change from the tempo the edit began with to the last one
    // applied (committed or shown live).
    void ApplyFinal(std::int32_t tempo);

    // The edit in progress.
    CSeq* m_pEditSeq = nullptr;
    CTempoEntry m_entry;
    int m_nEntry = -1;
    std::int64_t m_nEditNow = 0;
    std::int32_t m_nLastApplied = 0;
    BOOL m_bLiveApplied = FALSE;
    CPropIntFix100* m_pEditProp = nullptr;
    std::int32_t m_nLastShown = -1;
};

class CToolBarSync final : public CToolBarFamily {
public:
    static constexpr UINT kResource = 389;
    static constexpr UINT kFormatCombo = 33045;

    explicit CToolBarSync(const ToolbarServices& services);
    CComboBoxCD& GetCombo() { return m_formats; }

protected:
    BOOL CreateControls() override;
    void UpdateControls() override;
    // Edit-kind requests are left to the framework.
    LRESULT OnCtlColorEdit(HDC, HWND) override { return 0; }

private:
    void OnFormatChosen();
    void OnClosed();

    CComboBoxCD m_formats;
};
