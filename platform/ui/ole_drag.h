// The giving half of drag and drop. COleDataSource offers formats rendered only when a target
// asks for them; DoDragDrop runs the drag as a modal loop of the window layer: it holds the mouse
// capture, follows the pointer, the keys and the button through the message queue, and tells the
// registered COleDropTarget under the pointer of the drag with a data object that renders each
// format on request. COleDropSource decides from Escape and the buttons whether the drag goes on.
// UI thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/ole_drop.h"

using SCODE = std::int32_t;
inline constexpr SCODE DRAGDROP_S_DROP = 0x00040100, DRAGDROP_S_CANCEL = 0x00040101;

class COleDropSource {
public:
    COleDropSource() = default;
    COleDropSource(const COleDropSource&) = delete;
    COleDropSource& operator=(const COleDropSource&) = delete;
    virtual ~COleDropSource() = default;

    // Escape cancels; the left button let go drops; S_OK goes on.
    virtual SCODE QueryContinueDrag(BOOL escapePressed, DWORD keyState);
};

class COleDataSource {
public:
    COleDataSource() = default;
    COleDataSource(const COleDataSource&) = delete;
    COleDataSource& operator=(const COleDataSource&) = delete;
    virtual ~COleDataSource() = default;

    // Offers a format that OnRenderFileData writes when a target first asks for it.
    void DelayRenderFileData(CLIPFORMAT format);
    // Offers a format whose bytes are given now; the source keeps them until Empty.
    void CacheGlobalData(CLIPFORMAT format, std::vector<std::uint8_t> bytes);
    // Forgets every offered format and cached bytes.
    void Empty();
    const std::vector<CLIPFORMAT>& GetOfferedFormats() const { return m_formats; }
    // Writes the bytes of an offered format; FALSE when it cannot (the target then sees no data).
    // The default answers the bytes cached for the format.
    virtual BOOL OnRenderFileData(CLIPFORMAT format, std::vector<std::uint8_t>* file);

    // Runs the drag from the window holding the mouse capture (else the focus window) until the
    // source drops or cancels. The drag begins once the pointer leaves a few pixels around where
    // it started (startRect, in screen coordinates, when given); letting go before that answers
    // DROPEFFECT_NONE. Answers the effect the target performed, DROPEFFECT_NONE when cancelled or
    // dropped where no target accepts. A null source gets the default rules.
    DROPEFFECT DoDragDrop(DWORD allowedEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE, const RECT* startRect = nullptr,
                          COleDropSource* source = nullptr);

private:
    std::vector<CLIPFORMAT> m_formats;
    std::vector<std::pair<CLIPFORMAT, std::vector<std::uint8_t>>> m_cached;
};
