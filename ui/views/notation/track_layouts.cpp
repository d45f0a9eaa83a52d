/*
 * Holds the two special layouts of a track: a tablature with up to eight strings and a percussion
 * map from played keys to staff positions and note heads. Open pitches lie in one array, highest
 * string first, and the string count has to be set before pitches are stored by string number. The
 * percussion layout keeps each binding twice, in m_keys by played key and in m_displays by display
 * key, and the two must change together. Both layouts can be cloned and pass through CPersistDDX,
 * where the order of the exchanges is the stored format.
 */
#include "ui/views/notation/track_layouts.h"

#include <algorithm>
#include <new>

#include "foundation/containers/warray.h"
#include "foundation/persist/persist_ids.h"

namespace {

// Open pitches of up to eight strings, highest first; n strings use the
// last n.
constexpr std::uint8_t kDefaultTuning[8] = {90, 69, 64, 59, 55, 50, 45, 40};

}  // namespace

// --- tablature ---

CTabLayout::CTabLayout() : CZrbPersistObject(persist_ids::kTabLayout.tag()) {
    // Takes the last six entries, 64, 59, 55, 50, 45 and 40, the standard guitar tuning from the
    // high E down.
    for (std::uint32_t i = 0; i < 6; ++i)
        InsertTuning(i, kDefaultTuning[2 + i]);
}

// Shifts from the far end so that no pitch is overwritten before it has moved. Slot 8, beyond the
// eight strings, catches the one pushed out. m_stringCount is not touched; SetStringCount keeps it
// in step.
void CTabLayout::InsertTuning(std::uint32_t index, std::uint8_t pitch) {
    if (index > 8)
        return;
    for (std::uint32_t i = 8; i > index; --i)
        m_openPitch[i] = m_openPitch[i - 1];
    m_openPitch[index] = pitch;
}

void CTabLayout::RemoveTuning(std::uint32_t index) {
    if (index >= 8)
        return;
    // The last step copies slot 8 into slot 7, so the array needs nine slots.
    for (std::uint32_t i = index; i < 8; ++i)
        m_openPitch[i] = m_openPitch[i + 1];
}

// The caller owns the copy and gets null when memory runs out. The fields are copied one by one,
// so a new one must be added here or the copy keeps its default.
ITrackLayout* CTabLayout::Clone() const {
    CTabLayout* copy = new (std::nothrow) CTabLayout();
    if (!copy)
        return nullptr;
    copy->m_showTab = m_showTab;
    copy->m_active = m_active;
    copy->m_method = m_method;
    copy->m_fretSpan = m_fretSpan;
    copy->m_lowestFret = m_lowestFret;
    copy->m_highestFret = m_highestFret;
    copy->m_firstChannel = m_firstChannel;
    copy->m_skipChannel10 = m_skipChannel10;
    copy->m_stringCount = m_stringCount;
    std::copy(std::begin(m_openPitch), std::end(m_openPitch), copy->m_openPitch);
    copy->m_regenerateAll = m_regenerateAll;
    return copy;
}

// Reads little-endian 32-bit values: eight settings, the string count, then one pitch per string,
// so six strings take 36 + 24 = 60 bytes. An image that ends early gives FALSE, but the values
// read up to then are already stored.
BOOL CTabLayout::LoadLegacyImage(const std::uint8_t* image, std::size_t size) {
    std::size_t at = 0;
    const auto next = [&](std::int32_t* value) {
        // Testing at > size first keeps the unsigned subtraction from wrapping.
        if (!image || at > size || size - at < 4)
            return false;
        *value = static_cast<std::int32_t>(std::uint32_t{image[at]} | (std::uint32_t{image[at + 1]} << 8) |
                                           (std::uint32_t{image[at + 2]} << 16) |
                                           (std::uint32_t{image[at + 3]} << 24));
        at += 4;
        return true;
    };
    std::int32_t* const fields[] = {&m_showTab, &m_active, &m_method, &m_fretSpan, &m_lowestFret,
                                    &m_highestFret, &m_firstChannel, &m_skipChannel10};
    for (std::int32_t* field : fields)
        if (!next(field))
            return FALSE;
    std::int32_t strings = 0;
    if (!next(&strings))
        return FALSE;
    // A count outside 0..8 is damage; the strings that exist are what can
    // be read.
    SetStringCount(std::clamp(strings, 0, kMaxStrings));
    for (std::int32_t s = 0; s < m_stringCount; ++s) {
        std::int32_t pitch = 0;
        if (!next(&pitch))
            return FALSE;
        // Only the low byte of the stored pitch is kept.
        m_openPitch[s] = static_cast<std::uint8_t>(pitch & 0xFF);
    }
    return TRUE;
}

void CTabLayout::SetStringCount(std::int32_t n) {
    n = std::min(n, kMaxStrings);
    if (n == m_stringCount)
        return;
    // A negative count acts as no strings at all.
    const std::int32_t count = std::max(m_stringCount, 0);
    // Strings come and go on top: the low strings keep their pitches.
    if (n > count) {
        // Going from 6 to 8 strings inserts entries 0 and 1, pitches 90 and 69, above the six.
        // Going from 6 to 4 drops the top two and leaves 55, 50, 45 and 40 of the default tuning.
        for (std::int32_t i = 0; i < n - count; ++i)
            InsertTuning(static_cast<std::uint32_t>(i), kDefaultTuning[8 - n + i]);
    } else {
        for (std::int32_t i = 0; i < count - std::max(n, 0); ++i)
            RemoveTuning(0);
    }
    m_stringCount = n;
}

// Strings count from 1 at the highest. A string that does not exist gives 0.
std::int32_t CTabLayout::GetOpenPitch(std::int32_t string) const {
    if (string < 1 || string > kMaxStrings || string > m_stringCount)
        return 0;
    return static_cast<std::int8_t>(m_openPitch[string - 1]);
}

void CTabLayout::SetOpenPitch(std::int32_t string, std::int32_t key) {
    // The byte is read back as signed, so 128 would return as -128; larger keys are therefore
    // ignored, as are strings outside the count.
    if (string >= 1 && string <= kMaxStrings && key < 128 && string <= m_stringCount)
        m_openPitch[string - 1] = static_cast<std::uint8_t>(key);
}

// Channels are indices from 0, so 9 is MIDI channel 10, which General MIDI gives to percussion.
void CTabLayout::SetGenerationSettings(std::int32_t method, std::int32_t fretSpan,
                                       std::int32_t lowestFret, std::int32_t firstChannel,
                                       BOOL skipChannel10, std::int32_t highestFret) {
    m_method = method;
    m_fretSpan = fretSpan;
    m_lowestFret = lowestFret;
    // Channel index 9 is left out of the order: its place goes to 10.
    m_firstChannel = skipChannel10 && firstChannel == 9 ? 10 : firstChannel;
    m_skipChannel10 = skipChannel10;
    m_highestFret = highestFret;
}

// The fret is the distance from the open pitch, or -1 if the string cannot play the key. On an
// open pitch of 64, key 67 is fret 3 and key 63 gives -1. m_highestFret itself is still playable;
// m_lowestFret is not considered.
std::int32_t CTabLayout::GetFret(std::int32_t key, std::int32_t string) const {
    if (m_stringCount < 1 || string < 1 || string > m_stringCount)
        return -1;
    const std::int32_t open = GetOpenPitch(string);
    if (key < open || key - open > m_highestFret)
        return -1;
    return key - open;
}

void CTabLayout::GetTuning(CWPtrArray* array) const {
    if (!array)
        return;
    for (std::int32_t s = 1; s <= m_stringCount; ++s)
        array->InsertAt(s - 1, GetOpenPitch(s));
}

// The inverse of GetFret, but without the limit of m_highestFret: fret 3 on an open pitch of 64
// gives 67.
std::int32_t GetPitchAtFret(const CTabLayout* layout, std::int32_t fret, std::int32_t string) {
    if (fret < 0 || !layout || layout->GetStringCount() < 1 || string < 1 ||
        string > layout->GetStringCount())
        return -1;
    return layout->GetOpenPitch(string) + fret;
}

std::int32_t GetDefaultString(const CTabLayout* layout, std::int32_t key, std::int32_t string) {
    const std::int32_t count = layout ? layout->GetStringCount() : 0;
    if (count < 1)
        return 0;
    if (string > count)
        return count;
    if (string < 0)
        return 1;
    // 0 asks for a choice by key alone. With the default six strings a key above 88 takes string 1
    // and a key below 40 takes string 6; the loop below would answer the latter with 0.
    if (string == 0) {
        // Far above the top string: the top string; below the lowest: the lowest.
        if (key > layout->GetOpenPitch(1) + 24)
            return 1;
        if (key < layout->GetOpenPitch(count))
            return count;
    }
    // Runs from the highest string down and stops at the first one tuned below the key: key 62 on
    // the default tuning gives string 2, open at 59.
    for (std::int32_t s = 1; s <= count; ++s)
        if (layout->GetOpenPitch(s) < key)
            return s;
    return 0;
}

HRESULT CTabLayout::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBool(&m_active)))
        return hr;
    // A layout never generated keeps nothing else.
    if (!m_active)
        return S_OK;
    // Exchanged through a copy because SetStringCount compares the new count with the old
    // m_stringCount to know how many strings to add or remove.
    std::int32_t count = m_stringCount;
    if (FAILED(hr = ddx->ExchangeBool(&m_showTab)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &m_method)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &m_fretSpan)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &m_lowestFret)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &m_highestFret)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &m_firstChannel)) ||
        FAILED(hr = ddx->ExchangeBool(&m_skipChannel10)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    if (!ddx->IsWriting())
        SetStringCount(count);
    for (std::int32_t s = 0; s < m_stringCount; ++s) {
        // Stored as a signed 32-bit value. When writing, the pitch passes through and the same
        // byte is put back.
        std::int32_t pitch = static_cast<std::int8_t>(m_openPitch[s]);
        if (FAILED(hr = ddx->ExchangeBytes(4, &pitch)))
            return hr;
        m_openPitch[s] = static_cast<std::uint8_t>(pitch);
    }
    return S_OK;
}

// --- percussion ---

CPercLayout::CPercLayout()
    : CZrbPersistObject(persist_ids::kPercLayout.tag()), m_defaultValue(Pack(60, 2, 0, 0)) {}

// Key in bits 0 to 7, head in 8 to 15, mark in 16 to 23, circled in bit 24. Key 79 with head 1, no
// mark and a circle is 0x0100014F. Only a circled value of exactly 1 sets the bit.
std::uint32_t CPercLayout::Pack(std::int32_t key, std::int32_t head, std::int32_t mark,
                                BOOL circled) {
    return (static_cast<std::uint32_t>(key) & 0xFF) | (static_cast<std::uint32_t>(head) & 0xFF) << 8 |
           (static_cast<std::uint32_t>(mark) & 0xFF) << 16 | (circled == 1 ? 1u << 24 : 0u);
}

// The lowest byte goes to displayKey whatever it stands for; in values from m_displays it is the
// played key.
CPercLayout::Look CPercLayout::Unpack(std::uint32_t value) {
    Look look;
    look.displayKey = static_cast<std::int8_t>(value & 0xFF);
    look.head = static_cast<std::int32_t>((value >> 8) & 0xFF);
    look.mark = static_cast<std::int32_t>((value >> 16) & 0xFF);
    look.circled = (value >> 24) & 1;
    return look;
}

ITrackLayout* CPercLayout::Clone() const {
    CPercLayout* copy = new (std::nothrow) CPercLayout();
    if (!copy)
        return nullptr;
    copy->m_defaultKey = m_defaultKey;
    copy->m_defaultValue = m_defaultValue;
    // Binding again through SetBinding fills m_displays as well. Keys that share a display key are
    // therefore listed in the order of this loop, the last one first.
    for (const auto& [key, value] : m_keys) {
        const Look look = Unpack(value);
        if (!copy->SetBinding(key, look.displayKey, look.head, look.mark, look.circled)) {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

BOOL CPercLayout::SetBinding(std::int32_t key, std::int32_t displayKey, std::int32_t head,
                             std::int32_t mark, BOOL circled) {
    // Checked before anything is removed, so a refused call leaves an existing binding in place.
    if (key < 0 || key > 127 || displayKey < 0 || displayKey > 127)
        return FALSE;
    // Takes the key out of its old display list first; otherwise it would be listed under two
    // display keys.
    RemoveBinding(key);
    m_keys[key] = Pack(displayKey, head, mark, circled);
    // The newest binding goes to the front. In the default kit keys 38 and 40 share display key
    // 72, and GetKeyAt(72, 0) gives 40, bound later.
    auto& shown = m_displays[displayKey];
    shown.insert(shown.begin(), Pack(key, head, mark, circled));
    return TRUE;
}

BOOL CPercLayout::RemoveBinding(std::int32_t key) {
    auto it = m_keys.find(key);
    if (it == m_keys.end())
        return FALSE;
    // Read before the erase, since this value alone tells which display list holds the key.
    const std::int32_t displayKey = Unpack(it->second).displayKey;
    m_keys.erase(it);
    auto shown = m_displays.find(displayKey);
    if (shown != m_displays.end()) {
        auto& list = shown->second;
        auto entry = std::find_if(list.begin(), list.end(), [key](std::uint32_t v) {
            return static_cast<std::int8_t>(v & 0xFF) == key;
        });
        if (entry != list.end())
            list.erase(entry);
        // No empty list may remain: IsDisplayKeyUsed only looks whether an entry exists.
        if (list.empty())
            m_displays.erase(shown);
    }
    return TRUE;
}

void CPercLayout::RemoveAll() {
    m_keys.clear();
    m_displays.clear();
}

BOOL CPercLayout::IsDisplayKeyUsed(std::int32_t displayKey) const {
    return m_displays.count(displayKey) ? 1 : 0;
}

// An unused display key counts as 1 because GetKeyAt answers there with the default key.
std::int32_t CPercLayout::GetKeyCountAt(std::int32_t displayKey) const {
    auto it = m_displays.find(displayKey);
    return it == m_displays.end() ? 1 : static_cast<std::int32_t>(it->second.size());
}

CPercLayout::Look CPercLayout::GetDisplayOf(std::int32_t key) const {
    auto it = m_keys.find(key);
    return Unpack(it == m_keys.end() ? m_defaultValue : it->second);
}

void CPercLayout::SetDefault(std::int32_t key, std::int32_t displayKey, std::int32_t head,
                             std::int32_t mark, BOOL circled) {
    m_defaultKey = static_cast<std::uint32_t>(key);
    m_defaultValue = Pack(displayKey, head, mark, circled);
}

std::int32_t CPercLayout::GetKeyAt(std::int32_t displayKey, std::int32_t index, Look* look) const {
    auto it = m_displays.find(displayKey);
    if (it == m_displays.end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size()) {
        if (look)
            *look = Unpack(m_defaultValue);
        return static_cast<std::int32_t>(m_defaultKey);
    }
    // Entries in m_displays carry the played key in the low byte, so bound.displayKey is the key
    // to play, both in the result and in look.
    const Look bound = Unpack(it->second[static_cast<std::size_t>(index)]);
    if (look)
        *look = bound;
    return bound.displayKey;
}

// The default key in 1 byte, its look in 4, the number of bindings in 2, then 5 bytes per binding,
// all little-endian. The 21 keys of the default kit make 7 + 105 = 112 bytes. No length is passed,
// so the caller must provide that much room.
void CPercLayout::WriteBlock(std::uint8_t* buffer) const {
    auto put32 = [&buffer](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            *buffer++ = static_cast<std::uint8_t>(v >> (8 * i));
    };
    *buffer++ = static_cast<std::uint8_t>(m_defaultKey);
    put32(m_defaultValue);
    const std::uint16_t n = static_cast<std::uint16_t>(m_keys.size());
    *buffer++ = static_cast<std::uint8_t>(n);
    *buffer++ = static_cast<std::uint8_t>(n >> 8);
    for (const auto& [key, value] : m_keys) {
        *buffer++ = static_cast<std::uint8_t>(key);
        put32(value);
    }
}

// Replaces the current bindings. Once the size test is passed the old ones are gone, and a FALSE
// after that leaves the bindings read so far.
BOOL CPercLayout::ReadBlock(const std::uint8_t* buffer, std::size_t size) {
    if (size < 7)
        return FALSE;
    auto get32 = [](const std::uint8_t* p) {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    };
    RemoveAll();
    m_defaultKey = buffer[0];
    m_defaultValue = get32(buffer + 1);
    const std::size_t n = std::size_t{buffer[5]} | std::size_t{buffer[6]} << 8;
    // The entries must lie inside the block.
    if (n > (size - 7) / 5)
        return FALSE;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* entry = buffer + 7 + 5 * i;
        const Look look = Unpack(get32(entry + 1));
        if (!SetBinding(entry[0], look.displayKey, look.head, look.mark, look.circled))
            return FALSE;
    }
    return TRUE;
}

HRESULT CPercLayout::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (ddx->IsWriting()) {
        std::uint32_t size = static_cast<std::uint32_t>(GetBlockSize());
        if (FAILED(hr = ddx->ExchangeBytes(4, &size)))
            return hr;
        // The size has been written but no block follows. The reading side makes the same test
        // after the size, so both stay at the same place in the stream.
        if (size == 0 || size > 65535)
            return S_OK;
        std::vector<std::uint8_t> block(size);
        WriteBlock(block.data());
        return ddx->ExchangeBytes(size, block.data());
    }
    std::uint32_t size = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &size)))
        return hr;
    if (size == 0 || size > 65535)
        return S_OK;
    std::vector<std::uint8_t> block(size);
    if (FAILED(hr = ddx->ExchangeBytes(size, block.data())))
        return hr;
    // The whole block has been taken from the stream by now, so a damaged one does not stop the
    // rest from loading; the result is not passed on.
    ReadBlock(block.data(), size);
    return S_OK;
}

// Kind 1 has no bindings, so each key shows the default look at display key 64. Any other kind
// gets the drum kit, and keys missing from it, such as 54, show the default set at the end. The
// caller owns the result.
CPercLayout* MakeDefaultPercLayout(std::int32_t kind) {
    CPercLayout* layout = new (std::nothrow) CPercLayout();
    if (!layout)
        return nullptr;
    if (kind == 1) {
        layout->SetDefault(58, 64, 0, 0, 0);
        return layout;
    }
    struct Drum {
        std::uint8_t key, displayKey, head, circled;
    };
    // The General MIDI kit on a five-line staff, bound in this order.
    static constexpr Drum kKit[] = {
        {35, 64, 0, 0}, {36, 65, 0, 0}, {38, 72, 0, 0}, {40, 72, 0, 0}, {41, 67, 0, 0},
        {42, 79, 1, 0}, {43, 69, 0, 0}, {44, 62, 1, 0}, {45, 71, 0, 0}, {46, 79, 1, 1},
        {47, 74, 0, 0}, {48, 76, 0, 0}, {49, 81, 1, 0}, {50, 77, 0, 0}, {51, 77, 1, 0},
        {52, 86, 1, 0}, {53, 74, 1, 0}, {55, 84, 1, 0}, {56, 76, 2, 0}, {57, 83, 1, 0},
        {59, 74, 1, 0},
    };
    for (const Drum& drum : kKit) {
        if (!layout->SetBinding(drum.key, drum.displayKey, drum.head, 0, drum.circled)) {
            delete layout;
            return nullptr;
        }
    }
    layout->SetDefault(58, 60, 2, 0, 0);
    return layout;
}

// Head in bits 0 to 2, mark in 3 to 5, circle in bit 6, and bit 7 for a velocity under 32. Head 1
// with a circle at velocity 20 gives 0xC1. Higher bits of head and mark are cut off.
std::uint8_t PercussionLookByte(const CPercLayout::Look& look, std::int32_t velocity) {
    return static_cast<std::uint8_t>((look.head & 7) | (look.mark & 7) << 3 | (look.circled ? 0x40 : 0) |
                                     (velocity < 32 ? 0x80 : 0));
}

// Like CreatePercLayout, returns an object the caller owns, or null when memory runs out.
ITrackLayout* CTrackLayoutFactory::CreateTabLayout() {
    return new (std::nothrow) CTabLayout();
}

ITrackLayout* CTrackLayoutFactory::CreatePercLayout() {
    return new (std::nothrow) CPercLayout();
}
