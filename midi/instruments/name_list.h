// Name lists: reference-counted tables that give a text for a number (patch,
// note, controller, RPN and NRPN names), the five process-wide sets of named
// lists with their defaults, and the generated lists every set starts with.
// Lists, sets and defaults are changed on the user-interface thread; names
// may be read from any thread (counts are interlocked, and the generated
// lists format into a buffer of each reading thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/containers/wcom_ptr.h"
#include "platform/system/text.h"

class INoteNameProvider;

class CNameList {
public:
    CNameList(const CNameList&) = delete;
    CNameList& operator=(const CNameList&) = delete;

    // Counted references; a new list starts at 0. The release that drops the
    // last reference destroys the list.
    std::int32_t AddRef();
    std::int32_t Release();
    // Forgets the list everywhere (instruments, the five sets) and deletes it.
    // The editor calls it on a list it deletes; any other holder's pointer
    // is then stale.
    void Destroy();

    const std::u16string& GetListName() const { return m_name; }
    void SetListName(std::u16string name) { m_name = std::move(name); }
    void SetTransient(bool transient) { m_transient = transient; }
    // Stores the base; the list itself and generated lists are stored as
    // none, and a generated list never takes a base.
    void SetBasedOn(CNameList* list);

    virtual ~CNameList();
    virtual CNameList* Clone(std::u16string_view newName);
    virtual bool IsGenerated() const { return false; }
    virtual bool HasName(std::int32_t number, bool followBase) const;
    virtual bool HasAnyName(bool followBase) const;
    virtual bool IsDiatonic() const { return false; }
    virtual std::int32_t GetRange() const = 0;
    virtual bool IsSame(const CNameList* other) const { return other == this; }
    virtual void SetName(std::int32_t number, std::u16string_view text) = 0;
    // Never empty: "---" for -1, else the list's own name, else the first
    // name of up to eight bases, else the decimal number. The text stays
    // valid until the list changes or, for a generated text, until this
    // thread's next call on a list of the same kind.
    virtual const WCHAR* GetName(std::int32_t number) const;
    // The first number 0..range-1 whose name equals the text ignoring case.
    virtual bool FindNumber(std::u16string_view text, std::int32_t* number) const;
    // *position -1 starts; each call advances. False at the end.
    virtual bool EnumNames(std::int32_t* position, std::int32_t* number, const WCHAR** text) const;
    virtual void RemoveAll() = 0;
    // The list's own name of the number, empty when it has none.
    virtual const WCHAR* GetRawName(std::int32_t number) const = 0;
    // Transient lists (lists a device supplies) are never written to a file.
    virtual bool IsTransient() const { return m_transient; }
    // The list this one falls back to, or null; no reference is taken.
    virtual CNameList* GetBasedOn() const { return m_basedOn.Get(); }

protected:
    explicit CNameList(std::u16string name) : m_name(std::move(name)) {}

    // The based-on chain after this list: at most eight lists, ending early
    // at a list without a base or when the chain comes back to this list.
    template <class Visit>
    bool AnyBase(Visit visit) const {
        const CNameList* base = m_basedOn.Get();
        for (int i = 0; i < 8 && base != nullptr && base != this; ++i) {
            if (visit(*base))
                return true;
            base = base->m_basedOn.Get();
        }
        return false;
    }

private:
    std::u16string m_name;
    bool m_transient = false;
    std::atomic<std::int32_t> m_refs{0};
    CWComPtr<CNameList> m_basedOn;
};

// A list of stored names. The texts are carved out of one pool shared by all
// stored lists and freed only with the last of them.
class CRealNameList final : public CNameList {
public:
    CRealNameList(std::int32_t range, std::u16string name, CNameList* basedOn);
    ~CRealNameList() override;

    CNameList* Clone(std::u16string_view newName) override;
    bool HasName(std::int32_t number, bool followBase) const override;
    bool HasAnyName(bool followBase) const override;
    std::int32_t GetRange() const override { return m_range; }
    void SetName(std::int32_t number, std::u16string_view text) override;
    bool FindNumber(std::u16string_view text, std::int32_t* number) const override;
    bool EnumNames(std::int32_t* position, std::int32_t* number, const WCHAR** text) const override;
    void RemoveAll() override { m_names.RemoveAll(); }
    const WCHAR* GetRawName(std::int32_t number) const override;

private:
    std::int32_t m_range;
    CDict<std::int32_t, const WCHAR*> m_names;
};

// Lists whose names are computed; they store nothing and have no base.
class CGeneratedNameList : public CNameList {
public:
    CNameList* Clone(std::u16string_view) override { return nullptr; }
    bool IsGenerated() const override { return true; }
    void SetName(std::int32_t, std::u16string_view) override {}
    void RemoveAll() override {}

protected:
    using CNameList::CNameList;
};

// Note names spelled by the registered note-name provider; none without one.
class CDiatonicNoteNames final : public CGeneratedNameList {
public:
    CDiatonicNoteNames() : CGeneratedNameList(u"Diatonic") {}
    bool IsDiatonic() const override { return true; }
    std::int32_t GetRange() const override { return 128; }
    const WCHAR* GetRawName(std::int32_t number) const override;
};

class CNumericNames0to127 final : public CGeneratedNameList {
public:
    CNumericNames0to127() : CGeneratedNameList(u"0..127") {}
    std::int32_t GetRange() const override { return 128; }
    const WCHAR* GetRawName(std::int32_t number) const override;
    bool FindNumber(std::u16string_view text, std::int32_t* number) const override;
};

class CNumericNames1to128 final : public CGeneratedNameList {
public:
    CNumericNames1to128() : CGeneratedNameList(u"1..128") {}
    std::int32_t GetRange() const override { return 128; }
    const WCHAR* GetRawName(std::int32_t number) const override;
    bool FindNumber(std::u16string_view text, std::int32_t* number) const override;
};

class CNumericNames0to16383 final : public CGeneratedNameList {
public:
    CNumericNames0to16383() : CGeneratedNameList(u"0..16383") {}
    std::int32_t GetRange() const override { return 16384; }
    const WCHAR* GetRawName(std::int32_t number) const override;
    bool FindNumber(std::u16string_view text, std::int32_t* number) const override;
};

// A set of lists kept sorted by name and unique by name, both ignoring case
// (the simple case folding of the platform's text helpers: letters outside
// ASCII may sort differently from the system's collation).
class CNameListSet {
public:
    CNameListSet() = default;
    CNameListSet(const CNameListSet&) = delete;
    CNameListSet& operator=(const CNameListSet&) = delete;
    ~CNameListSet();

    int GetCount() const { return static_cast<int>(m_lists.size()); }
    CNameList* GetAt(int i) const { return m_lists[static_cast<std::size_t>(i)].Get(); }
    // The list whose name equals the given one ignoring case.
    bool FindNameListByName(std::u16string_view name, CNameList** list) const;
    // False when a list of that name (ignoring case) is present.
    bool InsertNameListSorted(CNameList* list);
    // By identity.
    bool RemoveNameList(CNameList* list);

private:
    std::size_t LowerBound(std::u16string_view name) const;

    std::vector<CWComPtr<CNameList>> m_lists;
};

// The five sets; null before InitNameLists.
CNameListSet* GetPatchNameLists();
CNameListSet* GetNoteNameLists();
CNameListSet* GetControllerNameLists();
CNameListSet* GetRpnNameLists();
CNameListSet* GetNrpnNameLists();

// The defaults: the list an instrument uses when it names none of its own.
CWComPtr<CNameList> GetDefaultPatchNames();
CWComPtr<CNameList> GetDefaultNoteNames();
CWComPtr<CNameList> GetDefaultControllerNames();
CWComPtr<CNameList> GetDefaultRpnNames();
CWComPtr<CNameList> GetDefaultNrpnNames();
void SetDefaultPatchNames(CNameList* list);
void SetDefaultNoteNames(CNameList* list);
// These three also become the default instrument's lists.
void SetDefaultControllerNames(CNameList* list);
void SetDefaultRpnNames(CNameList* list);
void SetDefaultNrpnNames(CNameList* list);

// The generated lists "Diatonic", "0..127", "1..128" and "0..16383"; null
// before InitNameLists.
CNameList* GetDiatonicNoteNames();
CNameList* GetNumericNames0to127();
CNameList* GetNumericNames1to128();
CNameList* GetNumericNames0to16383();

// The process-wide note speller (or null). Set at start-up, cleared at exit.
void SetNoteNameProvider(INoteNameProvider* provider);
// The provider's spelling of the note, else the decimal number.
std::u16string GetNoteNameText(std::int32_t number, int spelling1, int spelling2);

// Creates the assignment dictionaries, the five empty sets, the generated
// lists and their defaults, the instrument registry and its default
// instrument. Shutdown destroys the instruments, the registry and the
// dictionaries; sets, defaults and generated lists stay until the next
// InitNameLists or the end of the process. Both answer 1.
int InitNameLists();
int ShutdownNameLists();

namespace name_list_detail {
// Creates the five empty sets and the generated lists, replacing earlier ones.
void CreateSetsAndDefaults();
// Forgets the list in the five sets (patch, note, controller, RPN, NRPN).
void RemoveFromAllSets(CNameList* list);
}  // namespace name_list_detail
