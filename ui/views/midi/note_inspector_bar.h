// CNoteInspectorToolBar: the main window's bar that shows five properties of the selected notes
// (time, pitch, velocity, duration, channel) and changes them for the whole selection from what
// is typed into a field. A property the selected notes share shows its value; one where they
// differ shows a text that invites a relative entry ("+0", "100%" or nothing). Entries are
// absolute, relative (a leading sign) or, for velocity and duration, percentages; each entry
// that changes something is one undo step of the active document. UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/system/cstring.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/fake_edit.h"
#include "ui/framework/controls/flat_bar.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_time.h"

class CCellPropEditCtrl;
class CCmdModifyNoteAttributes;
class CProperty;
class CQuorvaneDoc;
class ITimePropertyHostProvider;

class CNoteInspectorToolBar : public CFlatBar, public IForEachEvent, public IForEachStream {
public:
    static constexpr UINT kResource = 976;
    enum Field { kTime, kPitch, kVelocity, kDuration, kChannel, kFieldCount };
    static constexpr UINT kFirstFieldId = 2102;  // 2102..2106 in the order of Field
    static constexpr UINT kFirstLabelText = 18423;
    // Field widths in average characters of the bar's font.
    static constexpr int kFieldChars[kFieldCount] = {12, 5, 5, 11, 4};
    // Screen colours: field texts, labels and the labels' background.
    static constexpr int kColorFieldText = 95, kColorLabelText = 97, kColorLabelBack = 94;

    CNoteInspectorToolBar();
    ~CNoteInspectorToolBar() override;

    // The bar's button, the separator the fields sit on, the labels, the fields and their tips.
    BOOL CreateBar();

    // Whenever the frame updates its bars: the fields follow the active document's selection.
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    void UpdateFromSelection();
    // The five texts from the values held (called also after the options change).
    void UpdateFields();

    // The entries. Each trims the text; an empty text does nothing. FALSE when the text was
    // refused (the field takes the keyboard again).
    BOOL ApplyTime(const CString& text);
    BOOL ApplyPitch(const CString& text);
    BOOL ApplyVelocity(const CString& text);
    BOOL ApplyDuration(const CString& text);
    BOOL ApplyChannel(const CString& text);

    // The forms a velocity or duration entry takes.
    enum class EntryForm { kNone, kAbsolute, kRelative, kPercent };
    static EntryForm ClassifyVelocityText(const CString& text);
    static EntryForm ClassifyDurationText(const CString& text);

    CFakeEdit& GetField(Field f) { return m_fields[f]; }
    std::int32_t GetValue(Field f) const { return m_values[f]; }
    bool Differs(Field f) const { return m_differ[f]; }
    CWnd& GetLabel(Field f) { return m_labels[f]; }
    // The cell editor while a field is being edited, else null.
    CCellPropEditCtrl* GetActiveEditor() const { return m_pEditor; }

    // The selection walks.
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;

private:
    BOOL FieldEnabled(Field f, CSelection* selection);
    void OnFieldCommand(Field f);
    // Runs the in-place editor over the field, starting with its text; TRUE with the edited
    // text when the edit was confirmed.
    BOOL EditField(Field f, CProperty& value, CString& text);
    // Runs the command on the active document's selection under an edit guard and keeps it
    // as one undo step when it did something.
    void RunModify(CCmdModifyNoteAttributes* command);
    void FocusField(Field f);
    BOOL HasActiveDocument();
    ITimePropertyHostProvider* TimeHost();
    CString FormatValue(Field f);
    LRESULT OnCtlColor(UINT message, HDC dc, HWND child);
    bool SawAll() const;

    COurToolTipCtrl m_toolTip;
    std::array<CWnd, kFieldCount> m_labels;
    std::array<CFakeEdit, kFieldCount> m_fields;
    // The values held, one per field: ticks, key with its spelling in bits 8-15, velocity,
    // duration in ticks, channel 1..16. Each is the first selected note's.
    std::array<std::int32_t, kFieldCount> m_values{0, 0, 64, 0, 1};
    std::array<bool, kFieldCount> m_seen{};
    std::array<bool, kFieldCount> m_differ{};
    CCellPropEditCtrl* m_pEditor = nullptr;
};

// Makes the main window's note inspector row a CNoteInspectorToolBar.
void RegisterNoteInspectorBar();
