// CPercussionBindingsPropPage: the percussion bindings of one track's staff. Each MIDI key the
// track plays can be bound to a staff position with a note head, a mark and a circle; keys without
// a binding take the default. A preview draws the bound heads on a small staff, and a key played
// on the MIDI input is chosen in the list that has the focus. The staff layout dialog shows the
// page in a sheet; as a property page it also saves and loads its bindings as a byte block.
// User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ui/list_box_pair_line.h"
#include "platform/ui/wnd.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CPercLayout;
class CPercussionBindingsPropPage;
class CStaffView;
class CTrack;

// The page's preview: a treble staff in the staff view's music font, the heads of the bound keys
// position by position with the keys' names under them, then the default's head.
class CPercussionKey final : public CWnd {
public:
    explicit CPercussionKey(const CPercussionBindingsPropPage& page);
    // Made over the page's frame control, inset by 2 pixels, as a child with id `id`.
    BOOL Create(CWnd* page, int frameId, int id);

private:
    const CPercussionBindingsPropPage& m_page;
};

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
    static constexpr int kPreviewFrame = 1309;
    static constexpr int kPreview = 1691;
    // The MIDI input poll: a timer of the page, every 200 ms while a key or position list has the
    // focus.
    static constexpr UINT_PTR kInputPollTimer = 1;
    static constexpr UINT kInputPollMs = 200;
    // The music font's size while the page shows.
    static constexpr int kPreviewPointSize = 26;
    // The positions offered: the natural notes from F3 to G6 (treble staff positions).
    static constexpr std::int32_t kLowestPosition = 53;
    static constexpr std::int32_t kHighestPosition = 91;

    // The view lends its music font to the preview (null: no preview is drawn).
    CPercussionBindingsPropPage(CStaffView* view, CTrack* track);
    ~CPercussionBindingsPropPage() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The page paints the link from the selected key to its position between the two lists,
    // polls the MIDI input on its timer and gives the view its point size back when it goes.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // IPersistStream: the base page's values, then a u32 block size and the layout's block.
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

private:
    friend class CPercussionKey;

    CPercLayout* Layout() const;
    void DrawPreview(HDC dc, const RECT& client) const;
    // The name the track's instrument gives a key ("" without one).
    std::u16string DrumName(std::int32_t key) const;
    // A list took or lost the focus; the input poll runs while the key or position list has it.
    void ListFocused(int id, bool focused);
    void PollInput();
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

    CStaffView* m_view;
    CTrack* m_track;
    std::unique_ptr<CListBoxPairLine> m_link;
    CPercussionKey m_preview{*this};
    HFONT m_textFont = nullptr;
    // The view's point size before the page set the preview's; -1 while not set.
    int m_savedPointSize = -1;
};
