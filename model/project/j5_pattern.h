// CJ5Pattern: an event pattern, a short named run of MIDI-effect events kept
// in a file of its own, and the importer that turns a pattern file into a
// looping MIDI loop clip on the first track of a project. The events are made
// by the MIDI engine's factory, registered at start-up. User-interface
// thread; the pattern's lock is for its users and is not taken here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "foundation/threads/recursive_lock.h"
#include "interfaces/pattern_event.h"
#include "platform/system/cstring.h"

class CSeq;
class CStream;
class CTrack;
struct IStream;

// Null unregisters; without a factory only patterns without events load.
void SetPatternEventFactory(IPatternEventFactory* factory);
IPatternEventFactory* GetPatternEventFactory();

class CJ5Pattern : public CZrbPersistObject {
public:
    // The importer refuses patterns of this kind.
    static constexpr std::uint32_t kRefusedKind = 1;
    // Longer names are cut to this many characters when loaded.
    static constexpr int kMaxNameChars = 80;

    CJ5Pattern(std::uint32_t kind, std::uint16_t index);
    ~CJ5Pattern() override;
    CJ5Pattern(const CJ5Pattern&) = delete;
    CJ5Pattern& operator=(const CJ5Pattern&) = delete;

    struct EventDeleter {
        void operator()(IPatternEvent* event) const { event->Destroy(); }
    };
    using EventPtr = std::unique_ptr<IPatternEvent, EventDeleter>;
    std::vector<EventPtr>& Events() { return m_events; }

    std::uint32_t GetKind() const { return m_kind; }
    std::uint16_t GetIndex() const { return m_index; }
    std::int32_t GetLength() const { return m_length; }
    void SetLength(std::int32_t ticks) { m_length = ticks; }
    const CString& GetName() const { return m_name; }
    void SetName(const CString& name) { m_name = name; }
    const CString& GetSecondText() const { return m_secondText; }
    CRecursiveLock& GetLock() { return m_lock; }

    // The name, or "Pattern n" (n = index + 1) for a pattern without one.
    CString GetDisplayName() const;
    // 1 when the event times never decrease (an empty pattern too), else 0.
    int IsSorted() const;

    // Versions 0 (index, length, name, events) to 5.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    HRESULT PersistVersion0(CPersistDDX* ddx);

    std::vector<EventPtr> m_events;
    std::uint32_t m_kind;
    std::uint16_t m_index;
    std::int32_t m_length = 1;
    CString m_name;
    std::uint32_t m_word2 = 0;
    std::uint32_t m_settingA = 128;
    std::uint32_t m_settingB = 4;
    std::int32_t m_settingC = -1;
    CRecursiveLock m_lock;
    CString m_secondText;
    BOOL m_flagE = 0;
    std::uint32_t m_wordD = 0;
};

// E_POINTER without out, E_OUTOFMEMORY when the pattern cannot be made.
HRESULT CreatePatternObject(std::uint16_t index, CJ5Pattern** out, std::uint32_t kind);
void DeletePatternObject(CJ5Pattern* pattern);

// Results of ImportPatternFile.
inline constexpr int kPatternImported = 21;
inline constexpr int kPatternLoadFailed = 2;
inline constexpr int kPatternRefused = 4;
inline constexpr int kPatternNoStream = 0;
// The failure a refused pattern reports to the project's audio document.
inline constexpr HRESULT kPatternRefusedError = static_cast<HRESULT>(0xC0000111);

// Reads the pattern in `source` (named `sourceName` in reports) into the
// first stream of the project's track 0 as a looping loop clip.
int ImportPatternFile(CSeq* project, IStream* source, const WCHAR* sourceName);
// Track `index` of the project; with create, missing tracks up to it are made.
int GetOrCreateTrack(CSeq* project, std::int32_t index, CTrack** out, bool create);
// The track's first stream; with create, a new one when it has none.
CStream* GetTrackStream(CTrack* track, bool create);
