// The notation layouts a track owns: the tablature layout (string set,
// tablature staff switch and the position-choice settings) and the
// percussion layout (key to staff-position bindings with note-head looks).
// Both are saved with the track as their own chunks; the data model reaches
// them through ITrackLayout and the factory registered at start-up.
// User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/track_layouts.h"

class CWPtrArray;

class CTabLayout final : public CZrbPersistObject, public ITrackLayout, public ITabLayout {
public:
    enum EMethod : std::int32_t { kFretWindow = 1, kWholeNeck = 2, kByChannel = 3 };
    static constexpr std::int32_t kMaxStrings = 8;

    CTabLayout();

    // ITrackLayout.
    ITrackLayout* Clone() const override;
    void Destroy() override { delete this; }
    IPersistStream* GetPersist() override { return this; }
    // The older record: nine u32 (show tab, active, method, fret span,
    // lowest and highest fret, first channel, skip channel 10, string
    // count), then one u32 per string whose low byte is its open pitch.
    // Every field the image holds is taken; FALSE when it ends early.
    BOOL LoadLegacyImage(const std::uint8_t* image, std::size_t size) override;

    // Above 8 is 8. New strings go on top with the default pitches; fewer
    // strings drop the top ones.
    void SetStringCount(std::int32_t n);
    std::int32_t GetStringCount() const override { return m_stringCount; }
    // 0 for a string outside 1..count.
    std::int32_t GetOpenPitch(std::int32_t string) const override;
    // ITabLayout: on while the tablature staff is shown.
    BOOL IsTabOn() const override { return m_showTab; }
    std::int32_t GetHighestFret() const override { return m_highestFret; }
    // Ignored for a string outside 1..count or a key of 128 or more.
    void SetOpenPitch(std::int32_t string, std::int32_t key);
    void SetGenerationSettings(std::int32_t method, std::int32_t fretSpan, std::int32_t lowestFret,
                               std::int32_t firstChannel, BOOL skipChannel10,
                               std::int32_t highestFret);
    void SetActive(BOOL active) { m_active = active ? 1 : 0; }
    void SetShowTab(BOOL show) { m_showTab = show ? 1 : 0; }
    // The fret at which key sounds on the string; -1 when it cannot.
    std::int32_t GetFret(std::int32_t key, std::int32_t string) const override;
    // Inserts the open pitches into the array, string i at index i-1.
    void GetTuning(CWPtrArray* array) const;
    // Slot edits of the open-pitch array; the string count is the caller's. Inserting at index
    // (at most 8) moves the slots from there up by one, the spare ninth slot taking what is
    // pushed off; removing below 8 moves the slots above down, the ninth keeping its value.
    void InsertTuning(std::uint32_t index, std::uint8_t pitch);
    void RemoveTuning(std::uint32_t index);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    BOOL m_showTab = 0;
    BOOL m_active = 0;
    std::int32_t m_method = kWholeNeck;
    std::int32_t m_fretSpan = 4;
    std::int32_t m_lowestFret = 0;
    std::int32_t m_highestFret = 21;
    std::int32_t m_firstChannel = 10;
    BOOL m_skipChannel10 = 0;
    std::int32_t m_stringCount = 6;
    std::uint8_t m_openPitch[9] = {};
    std::uint32_t m_regenerateAll = 0;
};

class CPercLayout final : public CZrbPersistObject, public ITrackLayout {
public:
    struct Look {
        std::int32_t displayKey = 0;
        std::int32_t head = 0;
        std::int32_t mark = 0;
        BOOL circled = 0;
    };

    CPercLayout();

    ITrackLayout* Clone() const override;
    void Destroy() override { delete this; }
    IPersistStream* GetPersist() override { return this; }
    // The older image is the byte block (ReadBlock).
    BOOL LoadLegacyImage(const std::uint8_t* image, std::size_t size) override {
        return ReadBlock(image, size);
    }

    // FALSE for a key or display key outside 0..127.
    BOOL SetBinding(std::int32_t key, std::int32_t displayKey, std::int32_t head, std::int32_t mark,
                    BOOL circled);
    BOOL RemoveBinding(std::int32_t key);
    void RemoveAll();
    BOOL IsKeyBound(std::int32_t key) const { return m_keys.count(key) ? 1 : 0; }
    BOOL IsDisplayKeyUsed(std::int32_t displayKey) const;
    // The number of keys bound to displayKey; 1 when none (the default key).
    std::int32_t GetKeyCountAt(std::int32_t displayKey) const;
    // The look of key's binding, or the default look.
    Look GetDisplayOf(std::int32_t key) const;
    void SetDefault(std::int32_t key, std::int32_t displayKey, std::int32_t head, std::int32_t mark,
                    BOOL circled);
    std::uint32_t GetDefaultKey() const { return m_defaultKey; }
    void SetDefaultKey(std::uint32_t key) { m_defaultKey = key; }
    // The default look; its display key is the answer of the original call.
    Look GetDefaultValue() const { return Unpack(m_defaultValue); }
    // The index-th key shown at displayKey with its look (the look's display
    // key field then holds that key); the default key with the default look
    // when nothing is bound there or index is past the keys bound.
    std::int32_t GetKeyAt(std::int32_t displayKey, std::int32_t index, Look* look) const;

    // The byte block: default key, default value, count, then 5-byte entries.
    std::size_t GetBlockSize() const { return 5 * m_keys.size() + 7; }
    void WriteBlock(std::uint8_t* buffer) const;
    BOOL ReadBlock(const std::uint8_t* buffer, std::size_t size);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    static std::uint32_t Pack(std::int32_t key, std::int32_t head, std::int32_t mark, BOOL circled);
    static Look Unpack(std::uint32_t value);

    std::map<std::int32_t, std::uint32_t> m_keys;  // key -> packed look
    // Display key -> packed (key, look) of every key shown there, newest first.
    std::map<std::int32_t, std::vector<std::uint32_t>> m_displays;
    std::uint32_t m_defaultKey = 58;
    std::uint32_t m_defaultValue;
};

// The tablature helpers the layout engine calls; a null layout answers as
// one without strings.
// The open pitch of the string plus fret; -1 for a negative fret, a string
// outside 1..count or a layout without strings.
std::int32_t GetPitchAtFret(const CTabLayout* layout, std::int32_t fret, std::int32_t string);
// The string on which a note without a stored position is shown: string 0
// asks for a choice by pitch; 0 when no string lies below key.
std::int32_t GetDefaultString(const CTabLayout* layout, std::int32_t key, std::int32_t string);

// kind 1: the one-line staff's empty layout; any other kind: the drum kit
// of the five-line staff. Null when it cannot be made.
CPercLayout* MakeDefaultPercLayout(std::int32_t kind);

// The percussion byte of a note head: bits 0-2 head, 3-5 mark, bit 6
// circled, bit 7 a soft note (velocity below 32, drawn in parentheses).
std::uint8_t PercussionLookByte(const CPercLayout::Look& look, std::int32_t velocity);

// Makes new layouts for tracks.
class CTrackLayoutFactory final : public ITrackLayoutFactory {
public:
    ITrackLayout* CreateTabLayout() override;
    ITrackLayout* CreatePercLayout() override;
};
