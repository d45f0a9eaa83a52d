// CPitchChangeMarkerDlg: edits one pitch-change marker: its key (a pitch class named "A" to
// "G#" in a combo box) and its time. A typed key that is none of the twelve names leaves the key
// as it was. The runner stores the key, names the marker after it and moves it to the chosen
// time. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_time.h"

class CMarkerMap;
struct CMarker;
class ITimePropertyHostProvider;

class CPitchChangeMarkerDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 759;
    static constexpr int kKey = 2016;
    static constexpr int kTime = 1200;
    static constexpr const char16_t* kKeyNames[12] = {u"A",  u"A#", u"B", u"C",  u"C#", u"D",
                                                     u"D#", u"E",  u"F", u"F#", u"G",  u"G#"};

    CPitchChangeMarkerDlg(ITimePropertyHostProvider* provider, const CXTime& time, std::int32_t key, CWnd* pParent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    std::int32_t m_key;
    CPropXTime m_time;

private:
    void LookUpKey();
};

// Runs the dialog on the marker; after OK a key stored, the marker renamed to the key's name and
// moved to the dialog's time (true); a key of -1 only beeps. False when nothing changed. The time
// field formats and reads its text through the provider's host: without a provider the dialog is
// not shown (its time could never be read back, so OK could never close it).
bool RunPitchChangeMarkerDlg(CMarkerMap* map, CMarker* marker, CWnd* parent, ITimePropertyHostProvider* provider);
