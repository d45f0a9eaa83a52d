// CPercussionBindingsPropPage: the percussion bindings of one track's staff. Each MIDI key the
// track plays can be bound to a staff position with a note head, a mark and a circle; keys without
// a binding take the default. The staff layout dialog shows the page in a sheet; as a property
// page it also saves and loads its bindings as a byte block. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/ui/list_box_pair_line.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CPercLayout;
class CTrack;

class CPercussionBindingsPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 274;
    static constexpr int kKeys = 1306;
    static constexpr int kPositions = 1307;
    static constexpr int kDefault = 1308;
    static constexpr int kPositionLabel = 1310;
    static constexpr int kFirstHead = 1311;  // 1311..1315: ordinary, cross, triangle, square, diamond
    static constexpr int kCircled = 1316;
    static constexpr int kFirstMark = 1317;  // 1317..1320: none, circle, plus, circle with stroke
    static constexpr int kBind = 1321;
    static constexpr int kUnbind = 1322;
    static constexpr int kSetDefault = 1323;
    static constexpr int kRemoveAll = 1324;
    // The positions offered: the natural notes from F3 to G6 (treble staff positions).
    static constexpr std::int32_t kLowestPosition = 53;
    static constexpr std::int32_t kHighestPosition = 91;

    explicit CPercussionBindingsPropPage(CTrack* track);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The page paints the link from the selected key to its position between the two lists.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // IPersistStream: the base page's values, then a u32 block size and the layout's block.
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

private:
    CPercLayout* Layout() const;
    void FillLists();
    // The list texts: a marker column ("*" when bound), the note name and, for a key, the name the
    // track's instrument gives it.
    CString KeyText(std::int32_t key) const;
    CString PositionText(std::int32_t position) const;
    std::int32_t SelectedData(int list) const;
    void SelectData(int list, std::int32_t data);
    // The radio buttons' and the check box's look.
    std::int32_t Head() const;
    std::int32_t Mark() const;
    BOOL Circled() const;
    void ShowLook(std::int32_t key);
    void Bind();
    void Unbind();
    void SetDefault();
    void RemoveAll();
    void LookChanged();
    void ShowPositionLabel();
    void EnableButtons();

    CTrack* m_track;
    std::unique_ptr<CListBoxPairLine> m_link;
};
