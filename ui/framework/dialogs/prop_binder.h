// CPropBinder ties typed property values to the controls of a dialog or property page: it
// remembers which property belongs to which control id, picks a control adapter (CDlgItem)
// for each control once the window exists, moves values between controls and properties in
// the dialog's data exchange (refusing invalid input before anything is stored), and copies
// the values from the moment the items were created back on Cancel. UI thread only.
#pragma once

#include <map>
#include <memory>

#include "platform/system/win_scalars.h"

class CDataExchange;
class CProperty;
class CPropEditCtrl;
class CWnd;

// The adapter between one control and its property. Values cross as variants (converted to a
// 32-bit integer) except for the edit, which works on text.
class CDlgItem {
public:
    explicit CDlgItem(CProperty* property) : m_pProperty(property) {}
    virtual ~CDlgItem() = default;
    // Called once, right after the adapter has been stored.
    virtual void Init(int id, CWnd* dialog) = 0;
    // Checks the control's content without storing anything.
    virtual BOOL Validate(int id, CWnd* dialog) = 0;
    // save FALSE: property to control; save TRUE: control to property.
    virtual void Exchange(BOOL save, int id, CWnd* dialog) = 0;

protected:
    CProperty* m_pProperty;
};

// "EDIT": the text through the property's Format and Parse, with spin arrows when it steps.
class CDlgItemEdit : public CDlgItem {
public:
    explicit CDlgItemEdit(CProperty* property);
    ~CDlgItemEdit() override;
    void Init(int id, CWnd* dialog) override;
    BOOL Validate(int id, CWnd* dialog) override;
    void Exchange(BOOL save, int id, CWnd* dialog) override;
    CPropEditCtrl* GetEdit() const { return m_pEdit.get(); }

private:
    std::unique_ptr<CPropEditCtrl> m_pEdit;
};

// Check boxes and three-state boxes: 0 clear, 1 checked, 2 indeterminate.
class CDlgItemCheckBox : public CDlgItem {
public:
    using CDlgItem::CDlgItem;
    void Init(int, CWnd*) override {}
    BOOL Validate(int, CWnd*) override { return TRUE; }
    void Exchange(BOOL save, int id, CWnd* dialog) override;
};

// A group of automatic radio buttons starting at the bound id: the number of the checked one,
// -1 for none.
class CDlgItemRadioGroup : public CDlgItem {
public:
    using CDlgItem::CDlgItem;
    void Init(int, CWnd*) override {}
    BOOL Validate(int, CWnd*) override { return TRUE; }
    void Exchange(BOOL save, int id, CWnd* dialog) override;
};

// A track bar over the property's range; a vertical one shows the maximum at the top.
class CDlgItemSlider : public CDlgItem {
public:
    using CDlgItem::CDlgItem;
    void Init(int id, CWnd* dialog) override;
    BOOL Validate(int, CWnd*) override { return TRUE; }
    void Exchange(BOOL save, int id, CWnd* dialog) override;

private:
    int m_nMin = 0;
    int m_nMax = 0;
};

class CPropBinder {
public:
    CPropBinder();
    ~CPropBinder();
    CPropBinder(const CPropBinder&) = delete;
    CPropBinder& operator=(const CPropBinder&) = delete;

    // FALSE when the id is bound already (the first binding stays). The property stays the
    // caller's.
    BOOL Bind(int id, CProperty* property);
    // Snapshots every bound property and makes the adapters of the controls that exist.
    void CreateItems(CWnd* dialog);
    // Load: every adapter in ascending id order. Save: every adapter validates first; the first
    // refusal fails the exchange (focus on that control) before any property is written.
    void Exchange(CWnd* dialog, CDataExchange* pDX);
    // Copies every snapshot back into its property.
    void RestoreSnapshot();
    void DestroyItems();

    // The adapter of a control id (tests and owners that reach the edit), else null.
    CDlgItem* GetItem(int id) const;

private:
    std::map<int, CProperty*> m_bound;
    std::map<int, std::unique_ptr<CProperty>> m_snapshots;
    std::map<int, std::unique_ptr<CDlgItem>> m_items;
};
