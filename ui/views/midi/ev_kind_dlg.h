// CEventKindDlg: the small modal dialog in which the event list's user picks the kind of an
// event, one radio button per kind. An audio or a shape event cannot be turned into another
// kind here, no event can become a shape, and only an audio track's event may become audio.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CEventKindDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 239;
    static constexpr int kFirstRadio = 1125;
    static constexpr int kEntries = 18;
    static constexpr int kAudioEntry = 13;
    static constexpr int kShapeEntry = 14;

    // The entries in the order of the radio buttons.
    enum class EType : std::int32_t { kFirst = 0, kLast = kEntries - 1 };

    CEventKindDlg(BOOL audioAllowed, CWnd* parent);

    // Selects the entry of the kind byte (channel nibble removed); an unknown kind selects
    // the note.
    void SetEventKind(std::uint8_t kind);
    // The kind byte of the chosen entry.
    std::uint8_t GetEventKind() const;
    int GetEntry() const { return static_cast<int>(m_entry.Get()); }

    BOOL OnInitDialog() override;

    // The kind byte of an entry; the note for an entry outside the table.
    static std::uint8_t KindOfEntry(int entry);

private:
    CPropEnum<EType> m_entry{EType::kFirst, EType::kFirst, EType::kLast};
    BOOL m_audioAllowed;
};
