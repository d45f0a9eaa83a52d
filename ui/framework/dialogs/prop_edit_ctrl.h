// CPropEditCtrl: an edit control that shows and edits one typed property as text. It steps the
// value by keys ('+', '-', '[', ']', the keypad's plus and minus) and by its spin arrows,
// filters typed characters through the property, handles the clipboard keys and can insert a
// marker's time or a played note. The text carries edits; the property itself changes only
// when an owner (a dialog's data exchange, a cell editor) parses the text into it.
// CCellPropEditCtrl edits one cell of a grid in place inside its own modal loop.
// UI thread only.
#pragma once

#include <memory>

#include "platform/system/cstring.h"
#include "platform/ui/wnd.h"

class CProperty;
class CSpinCtrl;

// What reports the last MIDI note played (pitch and velocity), for entering notes by playing.
class IPropNoteSource {
public:
    virtual ~IPropNoteSource() = default;
    // TRUE when a note is available; fills what is asked for. Both null discards a pending note.
    virtual BOOL GetLastNote(BYTE* pitch, BYTE* velocity) = 0;
};

// TRUE while any property edit control holds the keyboard focus.
extern BOOL g_bPropEditHasFocus;

class CPropEditCtrl : public CWnd {
public:
    CPropEditCtrl(CProperty* property, BOOL normaliseOnFocusLoss, IPropNoteSource* noteSource);
    ~CPropEditCtrl() override;

    BOOL CanStep() const;
    // Places and creates the spin arrows beside the edit (narrowing it when `shrink`).
    void LayoutSpin(BOOL shrink);
    // '+', '-', '[' or ']': steps a copy of the value shown (the stored one when the text does
    // not parse) and shows it; the property itself is left alone.
    void StepValue(WCHAR ch);
    // With a time host and a time property: the time of a marker the application picks.
    BOOL InsertMarkerTime(void* timeHost);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    CSpinCtrl* GetSpin() const { return m_pSpin.get(); }
    void SetNotifyParentOfSteps(BOOL on) { m_bNotifyParentOfSteps = on; }
    void SetAllowUndoKey(BOOL on) { m_bAllowUndoKey = on; }

protected:
    // Handlers the cell editor extends.
    virtual LRESULT OnKeyDown(WPARAM vk, LPARAM lParam);
    virtual LRESULT OnChar(WPARAM ch, LPARAM lParam);
    virtual LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam);
    void ShowText(const CString& text);
    CString GetText() const;

    CProperty* m_pProp;
    std::unique_ptr<CSpinCtrl> m_pSpin;
    BOOL m_bNormaliseOnFocusLoss;
    BOOL m_bNotifyParentOfSteps = FALSE;
    BOOL m_bAllowUndoKey = TRUE;
    IPropNoteSource* m_pNoteSource;

private:
    void registerHandlers();
    void onNoteTimer();
};

class CCellPropEditCtrl : public CPropEditCtrl {
public:
    // maxLength -1: the default of 128 characters.
    CCellPropEditCtrl(void* timeHost, CProperty* property, int maxLength);

    // Runs the in-place edit over `cell` of `parent`; TRUE when committed with a text that
    // differs from the one the editor started with. spinMode 0 none, 1 narrowed, else beside.
    BOOL EditCell(CWnd* parent, const RECT& cell, DWORD style, WCHAR initialChar, int spinMode, HFONT font,
                  UINT id, LPCWSTR initialText);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    int GetExitKey() const { return m_nExitKey; }
    const CString& GetFinalText() const { return m_strText; }
    void SetKeepSpaceAndHyphen(BOOL on) { m_bKeepSpaceAndHyphen = on; }
    void SetParseOnCommit(BOOL on) { m_bParseOnCommit = on; }

protected:
    LRESULT OnKeyDown(WPARAM vk, LPARAM lParam) override;
    LRESULT OnChar(WPARAM ch, LPARAM lParam) override;
    LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam) override;

private:
    void end(BOOL commit, int exitKey);
    bool endsPassFromOutside(const MSG& msg) const;

    void* m_pTimeHost;
    BOOL m_bDone = FALSE;
    BOOL m_bCommit = FALSE;
    BOOL m_bParseOnCommit = TRUE;
    int m_nExitKey = 0;
    CString m_strText;
    BOOL m_bKeepSpaceAndHyphen = FALSE;
    int m_nMaxLength;
    BOOL m_bMultiLine = FALSE;
};
