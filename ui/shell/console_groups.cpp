/*
 * Carries control groups stored by the console view over into the automation document's gangs. The
 * document method finds the stored bag, hands its bytes to the converter and removes the bag once
 * that succeeds. The converter walks the records and their members, pairs records in order with
 * the gangs already there, and resolves each member through a table from control id and strip kind
 * to parameter class and index. A member that cannot be resolved is skipped, while a failed
 * enumeration or interface query ends the conversion and keeps the bag.
 */
#include "ui/shell/console_groups.h"

#include <cstring>

#include "interfaces/automation.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "ui/shell/quorvane_doc.h"

namespace {

using platform::com::guidOf;

constexpr GUID kTrackStripClass = guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
constexpr GUID kBusStripClass = guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");

constexpr GUID kMidiController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kLevel = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kMute = guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
constexpr GUID kSendLevel = guidOf("934C883C-1D13-11D4-854E-009027DC745A");
constexpr GUID kSendPan = guidOf("E86E49D7-898C-462F-9880-66DBD395A0AD");
constexpr GUID kPhase = guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
constexpr GUID kBusInput = guidOf("F2E61C62-284F-11D4-8550-009027DC745A");
constexpr GUID kBusOutput = guidOf("F70B12D4-284F-11D4-8550-009027DC745A");

// Means that no index was given; it is passed to the search as it stands.
constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;
// Of a record only two fields are read, the mapping code at byte 20 and the member count at byte
// 24. A member is control id, position, strip kind, minimum and maximum, four bytes each.
constexpr std::size_t kRecordBytes = 28;
constexpr std::size_t kMemberBytes = 20;

// kNothing is a listed control that has no parameter here and becomes S_FALSE; kUnknown becomes
// E_UNEXPECTED.
enum class Lookup { kFound, kNothing, kUnknown };

// The table of legacy controls: the parameter class and index of a control id on a strip kind
// (2 already read as 3).
Lookup LegacyParameter(std::int32_t id, std::int32_t kind, GUID* type, std::uint32_t* index) {
    *index = kNoIndex;
    auto found = [&](const GUID& g, std::uint32_t i = kNoIndex) {
        *type = g;
        *index = i;
        return Lookup::kFound;
    };
    // The id's distance from the start of its range is the send index: on kind 1, 507 gives send
    // level 4 and 523 gives send pan 4.
    if (id >= 503 && id <= 518 && kind == 1) return found(kSendLevel, static_cast<std::uint32_t>(id - 503));
    if (id >= 519 && id <= 534 && kind == 1) return found(kSendPan, static_cast<std::uint32_t>(id - 519));
    // A case whose kind does not fit breaks out and ends as unknown. One id can lead to different
    // parameters by kind: 541 is controller 7 on kind 0 but level on kind 1.
    switch (id) {
        case 537: if (kind == 0) return found(kMidiController, 93); break;
        case 538: if (kind == 0) return found(kMidiController, 91); break;
        case 539: if (kind == 0 || kind == 1) return found(kPhase); break;
        case 540: return found(kMute);
        case 541:
            if (kind == 0) return found(kMidiController, 7);
            if (kind == 1) return found(kLevel);
            if (kind == 4) return Lookup::kNothing;
            break;
        case 542: if (kind == 4) return Lookup::kNothing; break;
        case 543:
            if (kind == 0) return found(kMidiController, 10);
            if (kind == 1) return found(kPan);
            if (kind == 4) return found(kLevel);
            break;
        case 600: if (kind == 3) return found(kBusInput); break;
        case 700: if (kind == 3) return found(kLevel); break;
        case 800: if (kind == 3) return found(kBusOutput); break;
        case 900: if (kind == 3) return found(kPan); break;
        case 1100: return Lookup::kNothing;
        case 1204: return found(guidOf("0220D78D-8256-4502-8366-91734E75FC3F"));
        case 1212: return found(guidOf("E1B532A8-5AB9-47D5-8CD8-539F6888F3D6"));
        case 1213: return found(guidOf("9325E6AD-17D7-4CD1-9013-69D341950860"));
        case 1214: return found(guidOf("E7C35994-2A89-11D4-8552-009027DC745A"));
        case 1215: return found(kSendLevel);
        case 1216: return found(guidOf("EBE055F2-439C-42C2-9A9F-32F00FE49A0C"));
        default: break;
    }
    return Lookup::kUnknown;
}

// Assembled byte by byte, low byte first, so neither alignment nor the machine's byte order
// matters: 01 02 00 00 reads as 513.
std::uint32_t U32At(const std::uint8_t* b) {
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}
float FloatAt(const std::uint8_t* b) {
    const std::uint32_t bits = U32At(b);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

HRESULT FindLegacyControlGroup(CSeq*, std::int32_t kind, std::int32_t controlId, std::int32_t trackId,
                               IParamConnectionGroups* groups, IParamConnectionGroup** out) {
    if (!groups || !out) return E_INVALIDARG;
    *out = nullptr;
    if (kind == 2) kind = 3;
    GUID container{};
    if (kind == 0 || kind == 1) container = kTrackStripClass;
    else if (kind == 3 || kind == 4) container = kBusStripClass;
    else return E_FAIL;
    GUID type{};
    std::uint32_t index = kNoIndex;
    switch (LegacyParameter(controlId, kind, &type, &index)) {
        case Lookup::kNothing: return S_FALSE;
        case Lookup::kUnknown: return E_UNEXPECTED;
        case Lookup::kFound: break;
    }
    GUID anyType{}, anyGuid{}, anyCategory{}, anyClass{};
    platform::com::ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    const HRESULT hr = groups->FindByAttribute(&anyType, &container, trackId, &anyGuid, &anyCategory, &anyClass,
                                               &type, index, nullptr, found.GetAddressOf(), &count);
    if (FAILED(hr)) return hr;
    if (count == 0 || !found) return S_FALSE;
    std::uint32_t fetched = 0;
    IParamConnectionGroup* first = nullptr;
    // Only the first match is taken, and its reference passes to the caller through out.
    if (found->Next(1, &first, &fetched) != S_OK || fetched != 1 || !first) return S_FALSE;
    *out = first;
    return S_OK;
}

HRESULT ConvertLegacyConsoleGroups(CSeq* project, const std::uint8_t* data, std::size_t size,
                                   const std::function<std::int32_t(std::int32_t)>& trackIdAt,
                                   IParamConnectionGroups* groups, IParamGangs* gangs) {
    if (!groups || !gangs) return E_POINTER;
    platform::com::ComPtr<IEnumParamGangs> gangList;
    const HRESULT enumerated = gangs->Enum(gangList.GetAddressOf());
    if (FAILED(enumerated)) return enumerated;
    if (!gangList || !data || size < 8) return S_OK;
    // Counts come from the file: the walk is held to the bytes there are.
    const std::uint64_t records = std::uint64_t{U32At(data)} + U32At(data + 4);
    // Skips the two counts, whose sum is held in 64 bits so that large values cannot wrap.
    std::size_t at = 8;
    for (std::uint64_t r = 0; r < records; ++r) {
        // The offset never passes size, as each advance is bounded by the bytes left, so this
        // subtraction cannot wrap.
        if (size - at < kRecordBytes) break;
        platform::com::ComPtr<IParamGang> gang;
        std::uint32_t fetched = 0;
        // Record and gang are matched by order alone, so one gang is consumed per record, even for
        // a record without members.
        if (gangList->Next(1, gang.GetAddressOf(), &fetched) != S_OK || fetched != 1 || !gang) break;
        const std::uint8_t* record = data + at;
        const std::uint32_t code = U32At(record + 20);
        const std::uint32_t declared = U32At(record + 24);
        at += kRecordBytes;
        // With 108 bytes in all, the first record leaves the offset at 36 and 72 bytes over, so 3
        // whole members fit; if 5 are declared, 3 are read and the walk ends below.
        const std::size_t whole = (size - at) / kMemberBytes;
        const std::size_t members = declared < whole ? declared : whole;
        // A record without members leaves its gang's mapping mode as it was.
        if (declared > 0)
            gang->SetMappingMode(code == 0 ? GANG_MAPPINGMODE_ABSOLUTE
                                 : code == 1 ? GANG_MAPPINGMODE_RELATIVE
                                             : GANG_MAPPINGMODE_CUSTOM);
        // Scales the stored range so that 257 becomes 1.0 under code 3 and 127 becomes 1.0 under
        // every other code.
        const float scale = code == 3 ? 1.0f / 257.0f : 1.0f / 127.0f;
        for (std::size_t m = 0; m < members; ++m) {
            const std::uint8_t* member = data + at + m * kMemberBytes;
            const auto controlId = static_cast<std::int32_t>(U32At(member));
            const auto position = static_cast<std::int32_t>(U32At(member + 4));
            const auto kind = static_cast<std::int32_t>(U32At(member + 8));
            const std::int32_t trackId = trackIdAt ? trackIdAt(position) : -1;
            platform::com::ComPtr<IParamConnectionGroup> group;
            // Passing over one member does not disturb the rest, since each member's place is
            // computed from m and not from what was attached.
            if (FindLegacyControlGroup(project, kind, controlId, trackId, groups, group.GetAddressOf()) != S_OK ||
                !group)
                continue;
            group->SetMappedMin(static_cast<double>(scale * FloatAt(member + 12)));
            group->SetMappedMax(static_cast<double>(scale * FloatAt(member + 16)));
            gang->Attach(group.Get());
        }
        at += members * kMemberBytes;
        if (members < declared) break;  // the record was cut: nothing whole follows it
    }
    return S_OK;
}

HRESULT CQuorvaneDoc::ConvertConsoleViewGroups(IAutomationDoc* automationDoc, LPCWSTR bagName) {
    if (!automationDoc) return E_POINTER;
    const WCHAR* name = bagName ? bagName : kConsoleViewGroupsBag;
    CSeqBagSet* bags = m_pSeq ? m_pSeq->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!bags || !bags->FindBag(name, &bag) || !bag) return S_FALSE;
    platform::com::ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = automationDoc->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                               reinterpret_cast<void**>(groups.GetAddressOf()));
    if (FAILED(hr)) return hr;
    platform::com::ComPtr<IParamGangs> gangs;
    hr = automationDoc->QueryInterface(platform::com::uuidof<IParamGangs>(),
                                       reinterpret_cast<void**>(gangs.GetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = ConvertLegacyConsoleGroups(m_pSeq, bag->GetData(), bag->GetSize(),
                                    [this](std::int32_t position) { return GetTrackIdAt(position, FALSE); },
                                    groups.Get(), gangs.Get());
    if (FAILED(hr)) return hr;
    // Reached only after the converter has returned success, so a failure above leaves the bag for
    // another attempt. Members that were skipped do not count as failure, and their data goes with
    // the bag.
    bags->RemoveBag(name, TRUE);
    return S_OK;
}
