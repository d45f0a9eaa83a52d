// The lists of plug-ins installed on the machine: audio effects, MIDI effects, soft synths and
// ReWire devices,
// each a CPlugInManager singleton holding CPlugIn records sorted by name (excluded records
// last), one menu command identifier per position. Filled once at start-up, changed later only
// by exclusions. The process-wide excluded list is the user's list of plug-ins never to load.
// User-interface thread only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/system/text.h"

class CBaseDocument;
class CCommand;
class IFxChain;
class IPlugInInventory;
class IPlugInListHost;
struct IFxFactory;

// The interface through which each kind of record is hosted.
inline constexpr GUID kPlugInKindFilter = platform::com::guidOf("56A86895-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr GUID kPlugInKindUnknown = platform::com::guidOf("00000000-0000-0000-C000-000000000046");
inline constexpr GUID kPlugInKindMidiEffect = platform::com::guidOf("8D7FDE01-1B1B-11D2-A8E0-0000A0090DAF");
inline constexpr GUID kPlugInKindReWire = platform::com::guidOf("A56FBF5D-144B-4CD7-A866-088565F4851A");

class CPlugIn {
public:
    CPlugIn(const CLSID& clsid, const GUID& kind, std::u16string name, std::u16string itemName,
            std::u16string description, std::u16string helpPath, std::uint32_t helpTopic);
    virtual ~CPlugIn() = default;
    // The undoable apply command of this record; false when the record cannot be applied.
    virtual bool CreateCommand(std::uint32_t commandId, CCommand** out);

    CLSID clsid;
    GUID kind;
    std::u16string name;      // after grouping: the group's label
    std::u16string itemName;  // the text inside the group's submenu
    std::u16string description;
    std::u16string helpPath;
    std::uint32_t helpTopic;
    std::int32_t realTime = 0;
    std::int32_t offline = 0;
    std::int32_t excluded = 0;
    // Members of one group share a nonzero number; equal names alone make no group.
    std::uint32_t group = 0;
};

class CAudioPlugIn final : public CPlugIn {
public:
    using CPlugIn::CPlugIn;
    // Only for records hosted as filters: creates the filter and its offline command.
    bool CreateCommand(std::uint32_t commandId, CCommand** out) override;
};

class CMidiPlugIn final : public CPlugIn {
public:
    using CPlugIn::CPlugIn;
    bool CreateCommand(std::uint32_t commandId, CCommand** out) override;
};

// Soft synths and ReWire devices are never applied offline.
class CSynthPlugIn final : public CPlugIn {
public:
    using CPlugIn::CPlugIn;
};

class CReWirePlugIn final : public CPlugIn {
public:
    using CPlugIn::CPlugIn;
};

class CPlugInManager {
public:
    struct Limits {
        std::uint32_t firstCommand;
        std::uint32_t lastCommand;
    };

    explicit CPlugInManager(Limits limits) : m_limits(limits) {}
    virtual ~CPlugInManager() = default;
    CPlugInManager(const CPlugInManager&) = delete;
    CPlugInManager& operator=(const CPlugInManager&) = delete;

    virtual bool Init() { return true; }
    virtual bool EnumeratePlugIns() = 0;
    std::uint32_t GetFirstCommandId() const { return m_limits.firstCommand; }
    std::uint32_t GetLastCommandId() const { return m_limits.lastCommand; }

    bool IsCommandInRange(std::uint32_t id) const;
    CPlugIn* GetPlugInFromCommand(std::uint32_t id) const;
    CPlugIn* FindPlugInByClsid(const CLSID& clsid) const;
    std::size_t GetCount() const { return m_list.size(); }
    CPlugIn* GetAt(std::size_t i) const { return m_list[i].get(); }

    // Whether the apply item of a menu command may be enabled: in range, not excluded, not
    // while recording, and the document's selection fits the record's kind.
    bool CanApplyPlugIn(std::uint32_t id, CBaseDocument* document) const;
    // Creates the command's apply command and hands it to the host to run.
    void ApplyPlugInFromCommand(std::uint32_t id, CBaseDocument* document) const;

    // Moves the first not-excluded record of that class behind the other not-excluded ones and
    // marks it; nothing when there is none.
    void MarkPlugInExcluded(const CLSID& clsid);
    // Gives records whose names share a leading word run one label; see the source.
    void GroupPlugInNames();

protected:
    // Inserts a not-excluded record in front of the first not-excluded one whose name is equal
    // or greater ignoring case, or appends an excluded one; false once the counter reaches the
    // last command identifier (the record is kept, the enumeration should stop).
    bool Insert(std::unique_ptr<CPlugIn> record);
    void StartCounting() { m_counter = m_limits.firstCommand; }
    bool Full() const { return m_counter >= m_limits.lastCommand; }
    void Clear() { m_list.clear(); }

private:
    Limits m_limits;
    std::uint32_t m_counter = 0;
    std::uint32_t m_nextGroup = 1;
    std::vector<std::unique_ptr<CPlugIn>> m_list;
};

class CAudioPlugInManager final : public CPlugInManager {
public:
    static constexpr Limits kLimits{0xDC80, 0xDF1F};

    struct Candidate {
        CLSID clsid;
        std::u16string name;
    };
    // Where the audio list comes from; the program's reads the platform's filter mapper (at
    // most 1024 filters), the engine's inventory and the engine's effect factory. Tests hand in
    // their own.
    class Sources {
    public:
        // Registered filters with an audio input and an audio output, in registration order;
        // false when they cannot be listed.
        virtual bool AudioFilters(std::vector<Candidate>* out);
        virtual IPlugInInventory* Inventory();
        virtual IFxFactory* EngineFactory();

    protected:
        ~Sources() = default;
    };

    static CAudioPlugInManager& GetInstance();
    static void Unload();
    explicit CAudioPlugInManager(Sources* sources = nullptr);

    bool EnumeratePlugIns() override;
    static std::uint32_t GetEnvelopeCommandStringId() { return 17468; }
    // Quorvane's stereo variants are listed as "<name without Stereo> (Stereo)".
    static std::u16string StereoName(const std::u16string& name);

private:
    Sources* m_sources;
};

class CMidiPlugInManager final : public CPlugInManager {
public:
    static constexpr Limits kLimits{0xDC40, 0xDC7F};

    static CMidiPlugInManager& GetInstance();
    static void Unload();
    CMidiPlugInManager() : CPlugInManager(kLimits) {}
    // The registered MIDI effects with a display name, less the program's own.
    bool EnumeratePlugIns() override;
};

class CSynthPlugInManager final : public CPlugInManager {
public:
    static constexpr Limits kLimits{0xDB40, 0xDC3F};
    // The metronome's own synth is never offered.
    static constexpr CLSID kMetronomeSynthClsid =
        platform::com::guidOf("F718845E-BC87-4248-83C4-A9C99294EA63");

    static CSynthPlugInManager& GetInstance();
    static void Unload();
    CSynthPlugInManager() : CPlugInManager(kLimits) {}
    bool Init() override;
    // The registered soft synths that are not excluded; registrations whose class no longer
    // exists are deleted.
    bool EnumeratePlugIns() override;
};

class CReWirePlugInManager final : public CPlugInManager {
public:
    static constexpr Limits kLimits{0xDF20, 0xDF3F};
    static constexpr CLSID kDeviceHostClsid =
        platform::com::guidOf("023184E2-2BB5-4298-BF6B-7BB211E102CD");

    static CReWirePlugInManager& GetInstance();
    static void Unload();
    CReWirePlugInManager() : CPlugInManager(kLimits) {}
    // One record per device of the installed device host (all of the host's class); without a
    // host the list stays empty and the answer is true; a host that cannot count its devices
    // answers false.
    bool EnumeratePlugIns() override;
};

// The process's excluded class identifiers.
std::vector<CLSID>& ExcludedPlugIns();
bool IsPlugInExcluded(const CLSID& clsid);
// Reads HKCU "Software\Quorvane Music Software\ExcludedPlugIns" into the excluded list, or
// deletes the key when its "Reset" value is nonzero. False when a subkey name is no class
// identifier (those read before stay listed).
bool ProcessExcludedPlugInsKey();

// Asks the user whether a plug-in that failed to load should never be loaded again; on Yes
// excludes it in the lists and in the registry. False without an error to report, on No, or
// when the registry key cannot be written.
bool ExcludePlugIn(const CLSID& clsid, const WCHAR* name);

// The manager that lists the plug-in in a slot of an effects chain, or null.
CPlugInManager* GetPlugInManagerForChainSlot(IFxChain* chain, std::int32_t slot);

// The host of the commands' library; null uninstalls it.
void SetPlugInListHost(IPlugInListHost* host);
IPlugInListHost* GetPlugInListHost();

// Start-up and exit order of the four lists. Start-up reads the excluded key and fills every
// list; false when a list could not be built.
bool StartPlugInManagers();
void UnloadPlugInManagers();
