// Instrument definitions: what a MIDI device calls its patches, notes,
// controllers, RPNs and NRPNs, how it expects bank changes and which patches
// are drum kits. IInstrument is what the rest of the program asks (soft
// synths answer it too); CInstrument is a definition read from a file, kept
// in the process-wide registry. The registry and the definitions are changed
// on the user-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/warray.h"
#include "foundation/containers/wcom_ptr.h"
#include "interfaces/midi_out_ports.h"
#include "midi/instruments/name_list.h"

class IInstrument {
public:
    // The four ways a bank change is sent; the operations that send bank
    // changes give them their meaning.
    enum BankSelMethod : std::int32_t {
        kBankSelMethod0 = 0,
        kBankSelMethod1 = 1,
        kBankSelMethod2 = 2,
        kBankSelMethod3 = 3,
    };

    virtual const WCHAR* GetName() = 0;
    // A transient definition is never written to a definitions file.
    virtual bool IsTransient() = 0;
    virtual BankSelMethod GetBankSelMethod() = 0;
    virtual bool UsesNotesAsControllers() = 0;
    // The banks that have patch names, sorted ascending (-1, any bank, first),
    // in memory of the component task allocator that the caller frees.
    // Answers 1.
    virtual int GetBanks(std::int32_t** banks, int* count) = 0;
    virtual CWComPtr<CNameList> GetPatchNames(std::int32_t bank) = 0;
    virtual CWComPtr<CNameList> GetNoteNames(std::int32_t bank, std::int32_t patch) = 0;
    virtual int IsDrum(std::int32_t bank, std::int32_t patch) = 0;
    virtual CWComPtr<CNameList> GetControllerNames() = 0;
    virtual CWComPtr<CNameList> GetRpnNames() = 0;
    virtual CWComPtr<CNameList> GetNrpnNames() = 0;
    // Channels using this instrument get no reset messages at stop.
    virtual bool GetNoControllerReset() = 0;

protected:
    ~IInstrument() = default;
};

// The banks of an instrument that have patch names, ascending, without the
// any-bank entry; empty for no instrument.
std::vector<std::int32_t> NamedBanksOf(IInstrument* instrument);

// Also the data model's IChannelInstrument: the note names a drum map made
// from a track takes.
class CInstrument final : public IInstrument, public IChannelInstrument {
public:
    // Map keys: the bank in the low 16 bits, the patch in the high 16 bits;
    // 0xFFFF in a half means any bank or any patch.
    static std::uint32_t MapKey(std::int32_t bank, std::int32_t patch) {
        return (static_cast<std::uint32_t>(patch) & 0xFFFFu) << 16 |
               (static_cast<std::uint32_t>(bank) & 0xFFFFu);
    }
    static std::int32_t KeyBank(std::uint32_t key) { return static_cast<std::int16_t>(key & 0xFFFFu); }
    static std::int32_t KeyPatch(std::uint32_t key) { return static_cast<std::int16_t>(key >> 16); }

    // Starts with the current default controller, RPN and NRPN names.
    explicit CInstrument(std::u16string name);
    // Leaves the registry; its ports and channels revert to the default
    // instrument and lose their bank-select overrides.
    ~CInstrument();
    CInstrument(const CInstrument&) = delete;
    CInstrument& operator=(const CInstrument&) = delete;

    const WCHAR* GetName() override { return m_name.c_str(); }
    const std::u16string& Name() const { return m_name; }
    // The caller keeps names unique in the registry.
    void SetName(std::u16string name) { m_name = std::move(name); }
    bool IsTransient() override { return m_transient; }
    BankSelMethod GetBankSelMethod() override { return m_bankSelMethod; }
    bool UsesNotesAsControllers() override { return m_usesNotesAsControllers; }
    int GetBanks(std::int32_t** banks, int* count) override;
    CWComPtr<CNameList> GetPatchNames(std::int32_t bank) override;
    CWComPtr<CNameList> GetNoteNames(std::int32_t bank, std::int32_t patch) override;
    int IsDrum(std::int32_t bank, std::int32_t patch) override;
    CWComPtr<CNameList> GetControllerNames() override { return m_controllerNames; }
    CWComPtr<CNameList> GetRpnNames() override { return m_rpnNames; }
    CWComPtr<CNameList> GetNrpnNames() override { return m_nrpnNames; }
    bool GetNoControllerReset() override { return m_noControllerReset; }

    // IChannelInstrument: only note names of the definition's own count,
    // not the generated default names.
    bool HasNoteNames(std::int32_t bank, std::int32_t patch) override;
    bool GetNoteName(std::int32_t bank, std::int32_t patch, std::int32_t note,
                     std::u16string* name) override;

    // A null list removes the entry.
    void SetPatchNames(std::int32_t bank, CNameList* list);
    void SetNoteNames(std::int32_t bank, std::int32_t patch, CNameList* list);
    void SetDrum(std::int32_t bank, std::int32_t patch, int flag);
    void SetControllerNames(CNameList* list) { m_controllerNames = list; }
    void SetRpnNames(CNameList* list) { m_rpnNames = list; }
    void SetNrpnNames(CNameList* list) { m_nrpnNames = list; }

    bool UsesNameList(const CNameList* list) const;
    // Controller, RPN and NRPN references to the list become the current
    // defaults; patch and note entries naming it are removed.
    void ForgetNameList(const CNameList* list);

    using NameMap = std::map<std::uint32_t, CWComPtr<CNameList>>;
    const NameMap& PatchMap() const { return m_patchNames; }
    const NameMap& NoteMap() const { return m_noteNames; }
    const std::map<std::uint32_t, int>& DrumMap() const { return m_drums; }

    // Written directly by the file reader, the editor and device support.
    bool m_transient = false;
    BankSelMethod m_bankSelMethod = kBankSelMethod0;
    bool m_usesNotesAsControllers = false;
    bool m_noControllerReset = false;

private:
    std::u16string m_name;
    NameMap m_patchNames;
    NameMap m_noteNames;
    std::map<std::uint32_t, int> m_drums;
    CWComPtr<CNameList> m_controllerNames;
    CWComPtr<CNameList> m_rpnNames;
    CWComPtr<CNameList> m_nrpnNames;
};

using CInstrumentArray = CWArray<CInstrument*>;

// All instruments in the order they were added, the default instrument
// "<default>" first; null outside InitNameLists..ShutdownNameLists.
CInstrumentArray* GetInstruments();
CInstrument* GetDefaultInstrument();
// Exact, case-sensitive lookup.
bool FindInstrument(std::u16string_view name, CInstrument** instrument);
// False when an instrument of that exact name is registered.
bool AddInstrument(CInstrument* instrument);
bool RemoveInstrument(CInstrument* instrument);
bool IsNameListUsed(const CNameList* list);
void ForgetNameListEverywhere(const CNameList* list);

inline constexpr char16_t kDefaultInstrumentName[] = u"<default>";
