// The console window's state record.
#include "ui/views/console/console_state_record.h"

#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "platform/com/unknown.h"
#include "ui/views/console/mixer_manager.h"

namespace console_state {

namespace {

// The shifts work on the unsigned value, so the lowest byte comes first on any machine: -2 is
// stored as FE FF FF FF, and GetI32 puts it together again.
void PutI32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t GetI32(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

// The position of a memory stream, or -1.
std::int64_t StreamPosition(IStream* stream) {
    // A seek by zero from the current place moves nothing and only reports the position.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &at)))
        return -1;
    return static_cast<std::int64_t>(at.QuadPart);
}

}  // namespace

void EncodeBlock(const PlacementBlock& block, std::uint8_t out[kBlockBytes]) {
    // Clearing the block first gives the spare bytes 44 to 63 their zeros, as nothing below writes
    // them: the eleven words end at 44 and the widths start at 64.
    std::memset(out, 0, kBlockBytes);
    const WINDOWPLACEMENT& w = block.placement;
    // The first word is the constant 44 and not w.length, so a block written here passes
    // DecodeBlock's test even if the caller left the length unset.
    const std::int32_t words[11] = {static_cast<std::int32_t>(kPlacementBytes),
                                    static_cast<std::int32_t>(w.flags),
                                    static_cast<std::int32_t>(w.showCmd),
                                    w.ptMinPosition.x,
                                    w.ptMinPosition.y,
                                    w.ptMaxPosition.x,
                                    w.ptMaxPosition.y,
                                    w.rcNormalPosition.left,
                                    w.rcNormalPosition.top,
                                    w.rcNormalPosition.right,
                                    w.rcNormalPosition.bottom};
    for (int i = 0; i < 11; ++i)
        PutI32(out + 4 * i, words[i]);
    // Five spare words, then the widths of columns 3, 1 and 2.
    PutI32(out + 64, block.mainsWidth);
    PutI32(out + 68, block.tracksWidth);
    PutI32(out + 72, block.busesWidth);
}

BOOL DecodeBlock(const std::uint8_t in[kBlockBytes], PlacementBlock* out) {
    // The length is tested before any field is written, so a refused block leaves the output as it
    // was.
    if (!out || GetI32(in) != static_cast<std::int32_t>(kPlacementBytes))
        return FALSE;
    WINDOWPLACEMENT& w = out->placement;
    w.length = kPlacementBytes;
    w.flags = static_cast<UINT>(GetI32(in + 4));
    w.showCmd = static_cast<UINT>(GetI32(in + 8));
    w.ptMinPosition = POINT{GetI32(in + 12), GetI32(in + 16)};
    w.ptMaxPosition = POINT{GetI32(in + 20), GetI32(in + 24)};
    w.rcNormalPosition = RECT{GetI32(in + 28), GetI32(in + 32), GetI32(in + 36), GetI32(in + 40)};
    out->mainsWidth = GetI32(in + 64);
    out->tracksWidth = GetI32(in + 68);
    out->busesWidth = GetI32(in + 72);
    return TRUE;
}

HRESULT WriteSpareWords(CFile* file, std::uint32_t count) {
    const std::uint8_t zero[4] = {};
    for (std::uint32_t i = 0; i < count; ++i)
        if (HRESULT hr = file->Write(zero, sizeof zero); FAILED(hr))
            return hr;
    return S_OK;
}

// Writes 20 bytes, the count and four zero words, which ReadRecord takes as one piece at the
// start.
HRESULT WriteHead(CFile* file, std::uint32_t extraCount) {
    std::uint8_t count[4];
    PutI32(count, static_cast<std::int32_t>(extraCount));
    if (HRESULT hr = file->Write(count, sizeof count); FAILED(hr))
        return hr;
    return WriteSpareWords(file, kSpareHeadWords);
}

// The offset `at` is the one reading position for two readers: `take` reads the bytes directly,
// and `layout` lets the manager read the same data through a stream. Parts is filled step by step,
// so its contents count only when S_OK is returned.
HRESULT ReadRecord(std::span<const std::uint8_t> bytes, CMixerManager* manager,
                   const std::array<std::uint32_t, 3>& paneBytes, Parts* out) {
    if (!manager || !out)
        return E_POINTER;
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf())))
        return E_OUTOFMEMORY;
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::int64_t at = 0;
    // Takes n bytes at the current place; nothing when fewer are left.
    auto take = [&](std::size_t n) -> const std::uint8_t* {
        // The request is compared with what is left, not added to the offset, so a large size
        // cannot overflow. With 100 bytes and `at` = 90, a request for 20 gives null and `at`
        // stays 90. A request for 0 succeeds, so a pane of size 0 gets an empty state.
        if (at < 0 || static_cast<std::int64_t>(n) > size - at)
            return nullptr;
        const std::uint8_t* p = bytes.data() + at;
        at += static_cast<std::int64_t>(n);
        return p;
    };
    // A layout record read through the manager from the current place.
    auto layout = [&](int index) -> bool {
        LARGE_INTEGER to{};
        // `take` moves only `at`, so the stream has to be placed there before each load.
        to.QuadPart = at;
        if (FAILED(stream->Seek(to, STREAM_SEEK_SET, nullptr)))
            return false;
        CFile file(stream.Get());
        if (FAILED(manager->Load(&file, FALSE, index)))
            return false;
        // A layout record's length is not known beforehand; where Load left the stream is where
        // the next part begins. Ending exactly at `size` is valid, since a layout record may be
        // the last part.
        at = StreamPosition(stream.Get());
        return at >= 0 && at <= size;
    };
    const std::uint8_t* head = take(4 * (1 + kSpareHeadWords));
    if (!head)
        return E_FAIL;
    // The count stands at the front but its records come last, so it is kept until the block and
    // the panes have been read.
    out->extraCount = static_cast<std::uint32_t>(GetI32(head));
    if (!layout(0))
        return E_FAIL;
    // The four spare words are skipped without a look at their values.
    const std::uint8_t* block = take(4 * kSpareHeadWords) ? take(kBlockBytes) : nullptr;
    if (!block || !DecodeBlock(block, &out->block))
        return E_FAIL;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint8_t* pane = take(paneBytes[i]);
        if (!pane)
            return E_FAIL;
        out->panes[i].assign(pane, pane + paneBytes[i]);
    }
    // Each further layout record takes at least one byte, so the count cannot outrun the bytes.
    if (static_cast<std::int64_t>(out->extraCount) > size - at)
        return E_FAIL;
    // Record 0 was loaded above, so a count of 2 loads records 1 and 2, and a count of 0 loads
    // none.
    for (std::uint32_t i = 1; i <= out->extraCount; ++i)
        if (!layout(static_cast<int>(i)))
            return E_FAIL;
    return S_OK;
}

}  // namespace console_state
