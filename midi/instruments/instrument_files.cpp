#include "midi/instruments/instrument_files.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "midi/instruments/instrument.h"

namespace {

using platform::text::equalNoCase;

constexpr char16_t kInstrumentSection[] = u"Instrument Definitions";

// A name-list section: its set, the range of its new lists and the name of
// the list that becomes the set's default after the section, if any.
struct ListSection {
    const char16_t* name;
    CNameListSet* (*set)();
    std::int32_t range;
    const char16_t* defaultName;
    void (*setDefault)(CNameList*);
};

enum ListKind { kPatchKind, kNoteKind, kControllerKind, kRpnKind, kNrpnKind, kListKinds };

const ListSection kListSections[kListKinds] = {
    {u"Patch Names", &GetPatchNameLists, 128, u"General MIDI", &SetDefaultPatchNames},
    {u"Note Names", &GetNoteNameLists, 128, nullptr, nullptr},
    {u"Controller Names", &GetControllerNameLists, 128, u"Standard", &SetDefaultControllerNames},
    {u"RPN Names", &GetRpnNameLists, 16384, u"Standard", &SetDefaultRpnNames},
    {u"NRPN Names", &GetNrpnNameLists, 16384, nullptr, nullptr},
};

bool IsHeader(std::u16string_view line) { return !line.empty() && line[0] == u'.'; }

// The section name of a header line: the rest of the line up to its line feed.
std::u16string_view HeaderName(std::u16string_view line) {
    std::u16string_view rest = line.substr(1);
    return rest.substr(0, rest.find(u'\n'));
}

// [name] with a "]" somewhere on the line: the text up to the first "]".
bool BracketName(std::u16string_view line, std::u16string_view* name) {
    if (line.empty() || line[0] != u'[')
        return false;
    const std::size_t close = line.find(u']');
    if (close == std::u16string_view::npos)
        return false;
    *name = line.substr(1, close - 1);
    return true;
}

bool IsYes(std::u16string_view value) {
    return !value.empty() && std::u16string_view(u"1TYty").find(value[0]) != std::u16string_view::npos;
}

bool Accepts(const InsNameFilter* filter, std::u16string_view name) {
    return filter == nullptr || filter->find(name) != filter->end();
}

// A key line of an instrument section, split but not yet looked up.
struct KeyLine {
    enum Kind { kPatch, kKey, kDrum, kControl, kRpn, kNrpn, kBankSel, kUsesNotes, kNoReset };
    Kind kind;
    std::int32_t bank = -1;
    std::int32_t patch = -1;
    std::u16string_view value;
};

// Reads `count` indices after an opening "[" at pos; each runs up to the
// next ",", "=" or "]". The character after the last separator must be "=";
// the value follows it.
bool ParseIndices(std::u16string_view line, std::size_t pos, int count, std::int32_t* indices,
                  std::u16string_view* value) {
    for (int i = 0; i < count; ++i) {
        const std::size_t sep = line.find_first_of(u",=]", pos);
        if (sep == std::u16string_view::npos)
            return false;
        const std::u16string_view text = line.substr(pos, sep - pos);
        indices[i] = !text.empty() && text[0] == u'*' ? -1 : ins_text::ParseInt(text);
        pos = sep + 1;
    }
    if (pos >= line.size() || line[pos] != u'=')
        return false;
    *value = line.substr(pos + 1);
    return true;
}

bool ParseKeyLine(std::u16string_view raw, KeyLine* out) {
    if (raw.empty() || raw[0] == u';' || raw[0] == u'\r' || raw[0] == u'\n')
        return false;
    std::size_t start = 0;
    while (start < raw.size() && (raw[start] == u' ' || raw[start] == u'\t'))
        ++start;
    const std::u16string_view line = ins_text::CutAtLineEnd(raw.substr(start));
    const std::size_t split = line.find_first_of(u"[=");
    if (split == std::u16string_view::npos)
        return false;
    const std::u16string_view key = line.substr(0, split);
    const std::u16string_view value = line.substr(split + 1);
    struct Plain {
        const char16_t* key;
        KeyLine::Kind kind;
    };
    static constexpr Plain kPlainKeys[] = {
        {u"Control", KeyLine::kControl},      {u"RPN", KeyLine::kRpn},
        {u"NRPN", KeyLine::kNrpn},            {u"BankSelMethod", KeyLine::kBankSel},
        {u"UsesNotesAsControllers", KeyLine::kUsesNotes},
        {u"NoControllerReset", KeyLine::kNoReset},
    };
    for (const Plain& plain : kPlainKeys) {
        if (equalNoCase(key, plain.key)) {
            out->kind = plain.kind;
            out->value = value;
            return true;
        }
    }
    if (line[split] != u'[')
        return false;
    std::int32_t indices[2] = {-1, -1};
    if (equalNoCase(key, u"Patch")) {
        out->kind = KeyLine::kPatch;
        if (!ParseIndices(line, split + 1, 1, indices, &out->value))
            return false;
    } else if (equalNoCase(key, u"Key") || equalNoCase(key, u"Drum")) {
        out->kind = equalNoCase(key, u"Key") ? KeyLine::kKey : KeyLine::kDrum;
        if (!ParseIndices(line, split + 1, 2, indices, &out->value))
            return false;
    } else {
        return false;
    }
    out->bank = indices[0];
    out->patch = indices[1];
    return true;
}

CNameList* FindList(ListKind kind, std::u16string_view name) {
    CNameListSet* set = kListSections[kind].set();
    CNameList* list = nullptr;
    if (set == nullptr || !set->FindNameListByName(name, &list))
        return nullptr;
    return list;
}

void ApplyKeyLine(CInstrument& instrument, const KeyLine& line) {
    switch (line.kind) {
    case KeyLine::kPatch:
        if (CNameList* list = FindList(kPatchKind, line.value))
            instrument.SetPatchNames(line.bank, list);
        break;
    case KeyLine::kKey:
        if (CNameList* list = FindList(kNoteKind, line.value))
            instrument.SetNoteNames(line.bank, line.patch, list);
        break;
    case KeyLine::kDrum:
        instrument.SetDrum(line.bank, line.patch, IsYes(line.value) ? 1 : 0);
        break;
    case KeyLine::kControl:
        if (CNameList* list = FindList(kControllerKind, line.value))
            instrument.SetControllerNames(list);
        break;
    case KeyLine::kRpn:
        if (CNameList* list = FindList(kRpnKind, line.value))
            instrument.SetRpnNames(list);
        break;
    case KeyLine::kNrpn:
        if (CNameList* list = FindList(kNrpnKind, line.value))
            instrument.SetNrpnNames(list);
        break;
    case KeyLine::kBankSel:
        if (const std::int32_t method = ins_text::ParseInt(line.value); method >= 0 && method <= 3)
            instrument.m_bankSelMethod = static_cast<IInstrument::BankSelMethod>(method);
        break;
    case KeyLine::kUsesNotes:
        instrument.m_usesNotesAsControllers = ins_text::ParseInt(line.value) != 0;
        break;
    case KeyLine::kNoReset:
        instrument.m_noControllerReset = IsYes(line.value);
        break;
    }
}

// Reads every section of the text. Filters (one per list kind, and the
// instruments) restrict what is read; follow-ups update the defaults.
void ReadDefinitions(ins_text::LineReader& reader, const InsNameFilter* listFilters,
                     const InsNameFilter* instrumentFilter, bool followUps) {
    std::u16string line;
    bool more = reader.Next(line);
    while (more) {
        if (!IsHeader(line)) {
            more = reader.Next(line);
            continue;
        }
        const std::u16string_view name = HeaderName(line);
        bool ok = true;
        bool known = false;
        for (int kind = 0; kind < kListKinds && !known; ++kind) {
            const ListSection& section = kListSections[kind];
            if (!equalNoCase(name, section.name))
                continue;
            known = true;
            ok = ReadNameListSection(section.set(), reader, line, more, section.range,
                                     listFilters != nullptr ? &listFilters[kind] : nullptr);
            CNameList* fallback = nullptr;
            if (ok && followUps && section.defaultName != nullptr && section.set() != nullptr &&
                section.set()->FindNameListByName(section.defaultName, &fallback))
                section.setDefault(fallback);
        }
        if (!known && equalNoCase(name, kInstrumentSection)) {
            known = true;
            ok = ReadInstrumentSection(reader, line, more, instrumentFilter);
        }
        if (!ok)
            return;
        if (!known)
            more = reader.Next(line);
    }
}

void AppendIndex(std::u16string& out, std::int32_t index) {
    if (index == -1)
        out += u'*';
    else
        ins_text::AppendDecimal(out, index);
}

void AppendLine(std::u16string& out, std::u16string_view key, std::u16string_view value) {
    out += key;
    out += u'=';
    out += value;
    out += u'\n';
}

}  // namespace

bool ReadNameListSection(CNameListSet* set, ins_text::LineReader& reader, std::u16string& line,
                         bool& more, std::int32_t range, const InsNameFilter* filter) {
    CWComPtr<CNameList> current;
    std::vector<std::pair<CWComPtr<CNameList>, std::u16string>> pendingBases;
    while ((more = reader.Next(line)) && !IsHeader(line)) {
        std::u16string_view name;
        if (BracketName(line, &name)) {
            current = nullptr;
            if (!Accepts(filter, name) || set == nullptr)
                continue;
            CNameList* found = nullptr;
            if (set->FindNameListByName(name, &found)) {
                found->RemoveAll();
                found->SetBasedOn(nullptr);
                current = found;
                continue;
            }
            CWComPtr<CNameList> created = new (std::nothrow) CRealNameList(range, std::u16string(name), nullptr);
            if (created == nullptr)
                return false;
            set->InsertNameListSorted(created);
            current = created;
            continue;
        }
        if (current == nullptr || line.empty() || line[0] == u';' || line[0] == u'\n')
            continue;
        const std::size_t equals = line.find(u'=');
        if (equals == std::u16string::npos)
            continue;
        if (line[0] >= u'0' && line[0] <= u'9') {
            const std::u16string_view view(line);
            current->SetName(ins_text::ParseInt(view.substr(0, equals)),
                             ins_text::CutAtLineEnd(reader, view.substr(equals + 1)));
        } else if (line.size() >= 7 && equalNoCase(std::u16string_view(line).substr(0, 7), u"BasedOn")) {
            std::u16string base(ins_text::CutAtLineEnd(std::u16string_view(line).substr(equals + 1)));
            bool replaced = false;
            for (auto& pending : pendingBases) {
                if (pending.first.Get() == current.Get()) {
                    pending.second = base;
                    replaced = true;
                }
            }
            if (!replaced)
                pendingBases.emplace_back(current, std::move(base));
        }
    }
    // Bases are resolved at the end, so a base may come later in the section.
    for (auto& [list, baseName] : pendingBases) {
        CNameList* base = nullptr;
        if (set != nullptr && set->FindNameListByName(baseName, &base) && base != list.Get() &&
            !base->IsGenerated())
            list->SetBasedOn(base);
    }
    return true;
}

bool ReadInstrumentSection(ins_text::LineReader& reader, std::u16string& line, bool& more,
                           const InsNameFilter* filter) {
    CInstrument* current = nullptr;
    while ((more = reader.Next(line)) && !IsHeader(line)) {
        std::u16string_view name;
        if (BracketName(line, &name)) {
            current = nullptr;
            if (!Accepts(filter, name))
                continue;
            CInstrument* found = nullptr;
            if (FindInstrument(name, &found)) {
                if (found == GetDefaultInstrument())
                    continue;
                delete found;  // leaves the registry; its ports revert to the default
            }
            auto created = std::unique_ptr<CInstrument>(new (std::nothrow) CInstrument(std::u16string(name)));
            if (created == nullptr || !AddInstrument(created.get()))
                return false;
            current = created.release();  // owned by the registry
            continue;
        }
        KeyLine key{};
        if (current != nullptr && ParseKeyLine(line, &key))
            ApplyKeyLine(*current, key);
    }
    return true;
}

bool LoadInstrumentDefinitions(const std::filesystem::path& path) {
    ins_text::LineReader reader;
    if (!reader.Open(path))
        return false;
    ReadDefinitions(reader, nullptr, nullptr, true);
    return true;
}

void WriteSectionHeader(std::u16string& out, std::u16string_view section) {
    out += u"\n; ";
    out.append(70, u'-');
    out += u"\n\n.";
    out += section;
    out += u"\n\n";
}

void WriteNameList(const CNameList* list, std::u16string& out) {
    if (list->IsGenerated())
        return;
    out += u"\n[";
    out += list->GetListName();
    out += u"]\n";
    if (const CNameList* base = list->GetBasedOn())
        AppendLine(out, u"BasedOn", base->GetListName());
    const std::int32_t range = list->GetRange();
    for (std::int32_t n = 0; n < range; ++n) {
        if (!list->HasName(n, true))
            continue;
        ins_text::AppendDecimal(out, n);
        out += u'=';
        out += list->GetName(n);
        out += u'\n';
    }
}

void WriteInstrument(CInstrument* instrument, std::u16string& out) {
    if (instrument == GetDefaultInstrument())
        return;
    out += u"\n[";
    out += instrument->Name();
    out += u"]\n";
    if (instrument->m_bankSelMethod != IInstrument::kBankSelMethod0) {
        out += u"BankSelMethod=";
        ins_text::AppendDecimal(out, instrument->m_bankSelMethod);
        out += u'\n';
    }
    if (instrument->m_usesNotesAsControllers)
        out += u"UsesNotesAsControllers=1\n";
    if (instrument->m_noControllerReset)
        out += u"NoControllerReset=1\n";
    const std::pair<const char16_t*, std::pair<CWComPtr<CNameList>, CWComPtr<CNameList>>> refs[] = {
        {u"Control", {instrument->GetControllerNames(), GetDefaultControllerNames()}},
        {u"RPN", {instrument->GetRpnNames(), GetDefaultRpnNames()}},
        {u"NRPN", {instrument->GetNrpnNames(), GetDefaultNrpnNames()}},
    };
    for (const auto& [key, lists] : refs) {
        if (lists.first != nullptr && lists.first.Get() != lists.second.Get())
            AppendLine(out, key, lists.first->GetListName());
    }
    for (const auto& [key, list] : instrument->PatchMap()) {
        out += u"Patch[";
        AppendIndex(out, CInstrument::KeyBank(key));
        AppendLine(out, u"]", list->GetListName());
    }
    for (const auto& [key, list] : instrument->NoteMap()) {
        out += u"Key[";
        AppendIndex(out, CInstrument::KeyBank(key));
        out += u',';
        AppendIndex(out, CInstrument::KeyPatch(key));
        AppendLine(out, u"]", list->GetListName());
    }
    for (const auto& [key, flag] : instrument->DrumMap()) {
        if (flag == 0)
            continue;
        out += u"Drum[";
        AppendIndex(out, CInstrument::KeyBank(key));
        out += u',';
        AppendIndex(out, CInstrument::KeyPatch(key));
        out += u"]=1\n";
    }
}

bool SaveInstrumentDefinitions(const std::filesystem::path& path) {
    std::u16string out;
    for (const ListSection& section : kListSections) {
        WriteSectionHeader(out, section.name);
        if (CNameListSet* set = section.set()) {
            for (int i = 0; i < set->GetCount(); ++i) {
                if (!set->GetAt(i)->IsTransient())
                    WriteNameList(set->GetAt(i), out);
            }
        }
    }
    WriteSectionHeader(out, kInstrumentSection);
    if (CInstrumentArray* instruments = GetInstruments()) {
        for (int i = 0; i < instruments->GetCount(); ++i) {
            if (!(*instruments)[i]->IsTransient())
                WriteInstrument((*instruments)[i], out);
        }
    }
    return ins_text::WriteTextFile(path, out);
}

bool ScanInstrumentNames(const std::filesystem::path& path, std::vector<std::u16string>& names) {
    ins_text::LineReader reader;
    if (!reader.Open(path))
        return false;
    std::u16string line;
    bool collecting = false;
    while (reader.Next(line)) {
        std::u16string_view name;
        if (IsHeader(line))
            collecting = equalNoCase(HeaderName(line), kInstrumentSection);
        else if (collecting && BracketName(line, &name))
            names.emplace_back(name);
    }
    return true;
}

bool ImportInstruments(const std::filesystem::path& path, const InsNameFilter& selected) {
    ins_text::LineReader reader;
    if (!reader.Open(path))
        return false;
    InsNameFilter filters[kListKinds];
    filters[kPatchKind].insert(u"General MIDI");
    filters[kControllerKind].insert(u"Standard");

    // First pass: the lists the selected instruments name.
    std::u16string line;
    bool inInstruments = false;
    bool selectedInstrument = false;
    while (reader.Next(line)) {
        std::u16string_view name;
        if (IsHeader(line)) {
            inInstruments = equalNoCase(HeaderName(line), kInstrumentSection);
            selectedInstrument = false;
            continue;
        }
        if (!inInstruments)
            continue;
        if (BracketName(line, &name)) {
            selectedInstrument = selected.find(name) != selected.end();
            continue;
        }
        KeyLine key{};
        if (!selectedInstrument || !ParseKeyLine(line, &key))
            continue;
        const std::u16string value(key.value);
        switch (key.kind) {
        case KeyLine::kPatch: filters[kPatchKind].insert(value); break;
        case KeyLine::kKey: filters[kNoteKind].insert(value); break;
        case KeyLine::kControl: filters[kControllerKind].insert(value); break;
        case KeyLine::kRpn: filters[kRpnKind].insert(value); break;
        case KeyLine::kNrpn: filters[kNrpnKind].insert(value); break;
        default: break;
        }
    }
    reader.Rewind();
    ReadDefinitions(reader, filters, &selected, false);
    return true;
}

bool ExportInstrument(const std::filesystem::path& path, std::u16string_view name) {
    CInstrument* instrument = nullptr;
    if (!FindInstrument(name, &instrument))
        return false;
    std::u16string out;
    auto writeDistinct = [&](const CInstrument::NameMap& map, const CNameList* defaultList) {
        std::vector<const CNameList*> written;
        for (const auto& [key, list] : map) {
            if (list.Get() == defaultList || std::find(written.begin(), written.end(), list.Get()) != written.end())
                continue;
            written.push_back(list.Get());
            WriteNameList(list.Get(), out);
        }
    };
    WriteSectionHeader(out, kListSections[kPatchKind].name);
    writeDistinct(instrument->PatchMap(), GetDefaultPatchNames().Get());
    WriteSectionHeader(out, kListSections[kNoteKind].name);
    writeDistinct(instrument->NoteMap(), GetDefaultNoteNames().Get());
    const std::pair<ListKind, std::pair<CWComPtr<CNameList>, CWComPtr<CNameList>>> singles[] = {
        {kControllerKind, {instrument->GetControllerNames(), GetDefaultControllerNames()}},
        {kRpnKind, {instrument->GetRpnNames(), GetDefaultRpnNames()}},
        {kNrpnKind, {instrument->GetNrpnNames(), GetDefaultNrpnNames()}},
    };
    for (const auto& [kind, lists] : singles) {
        if (lists.first == nullptr || lists.first.Get() == lists.second.Get())
            continue;
        WriteSectionHeader(out, kListSections[kind].name);
        WriteNameList(lists.first.Get(), out);
    }
    WriteSectionHeader(out, kInstrumentSection);
    WriteInstrument(instrument, out);
    return ins_text::WriteTextFile(path, out);
}
