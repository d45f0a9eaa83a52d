// CProjectInfo: the summary of an open project as an XML document (project header, tracks with
// their settings, insert effects, clips, audio events and regions, linked clip sets, buses,
// automation groups and handle maps), handed line by line to the trace log service, each group
// of lines in a named category that the service may switch off. The document always parses:
// every text value is written as UTF-8 with the XML specials escaped and characters XML does not
// allow replaced by '?', and a summary that has to stop early still closes its root element.
// Made for one document, used once. User-interface thread only.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/trace_log.h"
#include "platform/system/cstring.h"

class CQuorvaneDoc;
class CSeq;
class CStream;
class CTrack;
class IAudioDocument;
class IFxChain;
struct IAutomationDoc;
struct IParamConnectionGroup;
struct IParamConnectionGroups;

// The container categories the document names.
inline constexpr GUID kSummaryTrackCategory = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
inline constexpr GUID kSummaryClipCategory = platform::com::guidOf("6FA5C1CC-1C8D-11D4-854E-009027DC745A");
inline constexpr GUID kSummaryBusCategory = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
inline constexpr GUID kSummaryEffectConnection = platform::com::guidOf("B7BDD946-001C-11D4-8544-009027DC745A");
inline constexpr GUID kSummaryEffectCategory = platform::com::guidOf("934C883E-1D13-11D4-854E-009027DC745A");

class CProjectInfo {
public:
    // The categories, in the order they are registered.
    enum Category {
        kTrackInfo,
        kTrackInserts,
        kTrackSends,
        kTrackStreams,
        kAudioEvents,
        kAudioRegions,
        kAutomation,
        kLinkedClips,
        kAudioBusses,
        kCategoryCount
    };
    static const WCHAR* const kCategoryNames[kCategoryCount];

    explicit CProjectInfo(CQuorvaneDoc* doc);
    // A project without a document, named by `name`.
    CProjectInfo(CSeq* seq, const CString& name);
    virtual ~CProjectInfo();

    // The document's path name, or its title when it has no path.
    void GetDocumentName(CString& out) const;
    // 1 when the document was written to its end, 0 when it stopped early (no service, a
    // category that could not be registered, or no automation document).
    int Write(ITraceLog* log);

private:
    struct LinkedSet {
        std::uint32_t uid = 0;
        CStream* first = nullptr;
    };

    // A number written in hexadecimal digits (lower case, no prefix).
    struct Hex {
        std::uint32_t value;
        int digits = 0;  // at least this many, zeros in front
    };
    // A value written with three decimals.
    struct Thousandths {
        double value;
    };
    // Which parameter connection groups a groups block lists: a null GUID, the container number
    // kAnyContainer and the parameter number kAnyParameter match anything.
    static constexpr std::int32_t kAnyContainer = static_cast<std::int32_t>(0x80000000u);
    static constexpr std::uint32_t kAnyParameter = 0xFFFFFFFFu;
    struct GroupFilter {
        GUID connectionType{};
        GUID containerCategory{};
        std::int32_t containerNumber = kAnyContainer;
        GUID containerGuid{};
        GUID category{};
        GUID categoryClass{};
        GUID parameterType{};
        std::uint32_t parameterNumber = kAnyParameter;
    };
    // Hundredths written as a number with two decimals.
    struct Hundredths {
        std::int64_t value;
    };
    // One line of the document from its fragments: texts (their bytes, each one character, as the
    // service takes them), whole numbers in decimal, and the two forms above. Nothing is formatted
    // for a category the service leaves out.
    // Consecutive lines of one category go to the service together, which writes them the same.
    template <typename... Fragments>
    void Line(int category, const Fragments&... fragments) {
        if (!Enabled(category)) return;
        if (category != m_pendingCategory || m_line.size() >= kBatchCharacters) Flush();
        m_pendingCategory = category;
        (Put(fragments), ...);
    }
    void Put(std::string_view text);
    void Put(const char* text) { Put(std::string_view(text)); }
    void Put(const std::string& text) { Put(std::string_view(text)); }
    template <std::integral Number>
        requires(!std::same_as<Number, char> && !std::same_as<Number, bool>)
    void Put(Number value) {
        if constexpr (std::is_signed_v<Number>)
            PutSigned(static_cast<std::int64_t>(value));
        else
            PutUnsigned(static_cast<std::uint64_t>(value));
    }
    void Put(Hex value);
    void Put(Hundredths value);
    void Put(Thousandths value);
    void PutSigned(std::int64_t value);
    void PutUnsigned(std::uint64_t value);
    // Hands the lines gathered so far to the service.
    void Flush();
    bool Enabled(int category) const;
    std::string Text(const CString& text) const;
    std::string GuidName(const GUID& id) const;
    std::uint32_t UidOf(CStream* stream);
    void Mbt(std::int32_t tick, std::int32_t* m, std::int32_t* b, std::int32_t* t);

    void WriteTrack(CTrack* track, IAutomationDoc* automation);
    void WriteClip(CTrack* track, std::int32_t index, CStream* stream);
    void WriteAudioEvents(CStream* stream, std::int32_t linkedCount);
    void WriteLinkedClips();
    void WriteBusses(IAutomationDoc* automation);
    void WriteEffects(int category, IFxChain* chain, const char* indent, const char* type,
                      const GUID& containerCategory, std::int32_t containerNumber);
    void WriteHandleMaps(IAutomationDoc* automation, const char* indent);
    void WriteSends(std::int32_t trackNumber);
    // The groups the filter matches; without `filtered` every group of the project, the wrapper
    // written even when there are none.
    void WriteGroups(const char* indent, const GroupFilter& filter, bool filtered);
    void WriteGroup(const char* indent, const GroupFilter& filter, IParamConnectionGroup* group);
    // The number written for an automation object: 1 up, in the order first written.
    std::uint32_t ObjectNumber(const void* object);

    CQuorvaneDoc* m_doc;
    CString m_name;  // without a document
    CSeq* m_seq;
    IAudioDocument* m_audioDoc;
    std::int32_t m_ids[kCategoryCount];
    std::int32_t m_defaultId = -1;
    ITraceLog* m_log = nullptr;
    // Whether the service writes each category (the default one last), asked once a write.
    bool m_enabled[kCategoryCount + 1] = {};
    // The lines gathered for the service, all of one category, reused from batch to batch.
    static constexpr std::size_t kBatchCharacters = 8192;
    std::u16string m_line;
    int m_pendingCategory = -1;
    // The project's tracks in display order, gathered once a write.
    std::vector<CTrack*> m_tracks;
    // Per write: the number of each shared event data, and the linked sets in UID order.
    std::map<const void*, std::uint32_t> m_uids;
    std::vector<LinkedSet> m_linked;
    // Per write: the project's connection groups (null without them) and the numbers of the
    // groups and connections written.
    IParamConnectionGroups* m_groups = nullptr;
    bool m_anyGroups = false;
    std::map<const void*, std::uint32_t> m_objects;
};

// Writes the summary of the document to `target` through a fresh service (a temporary file
// in the current folder, copied onto the target and removed). False when the service cannot
// be made or the file not written; true also for a summary that stopped early.
bool WriteProjectSummaryFile(CQuorvaneDoc* doc, const std::u16string& target);
// The summary's place: the document's folder and name with the extension "xml"; a document
// without a folder takes the current folder of the user folder "WrkFolder" (the process's current
// folder when there is none).
std::u16string ProjectSummaryPath(CQuorvaneDoc* doc);
