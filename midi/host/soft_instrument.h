// What a track that plays a soft synth shows instead of an instrument
// definition: CSoftInstrument answers IInstrument for one MIDI channel of a
// synth by asking the synth (through its per-channel instrument object when
// it offers one, else through its MIDI face), and CSoftNameList is a name
// list whose names come from a names object the synth hands out. The lists
// are transient: they are never written to a definitions file. Texts from
// the synth are read from 256-byte 8-bit buffers with a forced terminator.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/mfx_synth_instrument.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "platform/com/unknown.h"

class CSoftNameList final : public CNameList {
public:
    enum Kind : std::int32_t { kPatches = 0, kNotes = 1, kControllers = 2, kRpns = 3, kNrpns = 4 };

    // An empty list without a synth, when the synth refuses, for a kind
    // above 4, and for note names of a synth without an instrument object
    // whose note-names test answers below 1.
    CSoftNameList(IUnknown* synth, std::int32_t kind, std::int32_t channel, std::int32_t bank,
                  std::int32_t patch);
    ~CSoftNameList() override;

    CNameList* Clone(std::u16string_view) override { return nullptr; }
    bool HasName(std::int32_t number, bool followBase) const override;
    bool HasAnyName(bool followBase) const override;
    // 16383 for patches, RPNs and NRPNs; 128 for notes and controllers.
    std::int32_t GetRange() const override;
    // Lists built from one names object are the same list.
    bool IsSame(const CNameList* other) const override;
    void SetName(std::int32_t, std::u16string_view) override {}
    // "---" for -1; the synth's name; else the number in decimal.
    const WCHAR* GetName(std::int32_t number) const override;
    // The first entry whose name equals the text ignoring case.
    bool FindNumber(std::u16string_view text, std::int32_t* number) const override;
    bool EnumNames(std::int32_t* position, std::int32_t* number, const WCHAR** text) const override;
    void RemoveAll() override {}
    const WCHAR* GetRawName(std::int32_t number) const override;
    // Note lists only: true when the synth's note-names test for the list's
    // bank and patch answers 0 (the opposite sense of the test that decides
    // whether the list is filled).
    bool UsesNoteNames() const;

    std::int32_t GetKind() const { return m_kind; }

private:
    std::int32_t TestNoteNames() const;

    std::int32_t m_kind;
    std::int32_t m_bank;
    std::int32_t m_patch;
    platform::com::ComPtr<IMfxSoftSynth> m_synth;          // without an instrument object
    platform::com::ComPtr<IMfxSynthInstrument> m_instrument;
    platform::com::ComPtr<IMfxSynthNames> m_names;
};

class CSoftInstrument final : public IInstrument {
public:
    CSoftInstrument(std::u16string name, IUnknown* synth, std::int32_t channel);
    ~CSoftInstrument();
    CSoftInstrument(const CSoftInstrument&) = delete;
    CSoftInstrument& operator=(const CSoftInstrument&) = delete;

    // The synth's name for the channel when it gives one, else the stored name.
    const WCHAR* GetName() override;
    bool IsTransient() override { return true; }
    BankSelMethod GetBankSelMethod() override { return kBankSelMethod0; }
    bool UsesNotesAsControllers() override { return false; }
    int GetBanks(std::int32_t** banks, int* count) override;
    CWComPtr<CNameList> GetPatchNames(std::int32_t bank) override;
    CWComPtr<CNameList> GetNoteNames(std::int32_t bank, std::int32_t patch) override;
    int IsDrum(std::int32_t, std::int32_t) override { return 0; }
    CWComPtr<CNameList> GetControllerNames() override;
    CWComPtr<CNameList> GetRpnNames() override;
    CWComPtr<CNameList> GetNrpnNames() override;
    bool GetNoControllerReset() override { return false; }

    // The synth's per-patch queries: true when the synth answers 0. Without
    // a synth the first answers true with 0 and the second false.
    bool QueryPatchA(std::int32_t query, std::int32_t* result);
    bool QueryPatchB(std::int32_t query, std::int32_t* result);

    std::int32_t GetChannel() const { return m_channel; }

private:
    CWComPtr<CNameList> MakeList(std::int32_t kind, std::int32_t bank, std::int32_t patch);

    platform::com::ComPtr<IUnknown> m_synth;
    std::u16string m_name;
    platform::com::ComPtr<IMfxSynthInstrument> m_instrument;
    std::int32_t m_channel;
};
