// The toolbars of the family that show and edit a range of the toolbar project: the play range
// (CToolBarLoop), the loop-recording range with the record mode (CToolBarRecord) and the
// selection's time range (CToolBarSelect); and the two bars of buttons only, the automation bar
// and the transport bar, whose play button shows a face of its own while the selection plays.
// A click on a time field edits it in place; Tab after the start edits the end.
// UI thread only.
#pragma once

#include <cstdint>

#include "ui/shell/toolbar_family.h"

class CXTime;

// Two time fields, start (1200) and end (1201), over the separators a bar inserts.
class CTimePairBar : public CToolBarFamily {
public:
    static constexpr UINT kStartField = 1200, kEndField = 1201;

    CFakeEdit& GetField(int which) { return m_fields[which]; }

protected:
    // Where the fields go: one separator before button `position`, as wide as `chars` average
    // characters (`japaneseChars` in Japanese), the start field in its left half and the end
    // field in its right half.
    struct FieldLayout {
        UINT startTip, endTip;
        int position, chars, japaneseChars;
    };
    CTimePairBar(const ToolbarServices& services, UINT resource, const FieldLayout& layout);

    // The separator and the two fields, starting with "1:1:000".
    BOOL CreateControls() override;
    void UpdateControls() override;
    // The times the fields show (48.16 ticks); FALSE leaves the fields as they are.
    virtual BOOL ReadTimes(CSeq* seq, std::int64_t* start, std::int64_t* end) = 0;
    // Whether the fields may show and edit the project's times.
    virtual BOOL FieldsEnabled(CSeq* seq) { return seq && !IsRecording(); }
    // Edits field 0 (start) or 1 (end) of the project; `exitKey` gets the key that ended it.
    virtual void EditField(CSeq* seq, int which, int* exitKey) = 0;
    // Whether the edit the user finished still edits the project it began on.
    BOOL SameProjectAfterEdit(CSeq* seq) { return GetToolbarSeq() == seq; }

private:
    void OnFieldCommand(int which);

    FieldLayout m_layout;
    CFakeEdit m_fields[2];
    TimeFieldCache m_caches[2];
};

// The play range of the project: its start and end.
class CToolBarLoop final : public CTimePairBar {
public:
    static constexpr UINT kResource = 390;
    explicit CToolBarLoop(const ToolbarServices& services);

protected:
    BOOL ReadTimes(CSeq* seq, std::int64_t* start, std::int64_t* end) override;
    void EditField(CSeq* seq, int which, int* exitKey) override;
};

// The loop-recording range and the record mode (0 adds to what is there, 1 replaces it).
class CToolBarRecord final : public CTimePairBar {
public:
    static constexpr UINT kResource = 364;
    static constexpr UINT kModeCombo = 98;
    explicit CToolBarRecord(const ToolbarServices& services);

    CComboBoxCD& GetModeCombo() { return m_mode; }

protected:
    BOOL CreateControls() override;
    void UpdateControls() override;
    BOOL ReadTimes(CSeq* seq, std::int64_t* start, std::int64_t* end) override;
    void EditField(CSeq* seq, int which, int* exitKey) override;

private:
    void OnModeChosen();
    void OnModeClosed();

    CComboBoxCD m_mode;
};

// The time range of the toolbar project's document's selection.
class CToolBarSelect final : public CTimePairBar {
public:
    static constexpr UINT kResource = 392;
    explicit CToolBarSelect(const ToolbarServices& services);

protected:
    BOOL ReadTimes(CSeq* seq, std::int64_t* start, std::int64_t* end) override;
    BOOL FieldsEnabled(CSeq* seq) override { return seq != nullptr; }
    void EditField(CSeq* seq, int which, int* exitKey) override;
};

class CToolBarAutomation final : public CToolBarFamily {
public:
    static constexpr UINT kResource = 688;
    explicit CToolBarAutomation(const ToolbarServices& services);
};

class CToolBarTransport final : public CToolBarFamily {
public:
    static constexpr UINT kResource = 161;
    static constexpr UINT kPlaySelectionFaces = 2320;
    static constexpr int kPlayButton = 2;
    explicit CToolBarTransport(const ToolbarServices& services);
    ~CToolBarTransport() override;

    HIMAGELIST GetPlaySelectionFaces() const { return m_playSelection; }

protected:
    // Button 2 shows the play-selection faces while the selection plays.
    HIMAGELIST GetButtonImageList(int index) override;
    // Repaints button 2 when play selection starts or ends.
    void UpdateControls() override;

private:
    HIMAGELIST m_playSelection = nullptr;
    BOOL m_bShowsPlaySelection = FALSE;
};
