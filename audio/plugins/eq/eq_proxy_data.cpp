/*
 * Builds and stores the layout that ties twenty view parameters to the numbered parameters of the
 * hosted EQ filter. The shared default is made once, texts first and parameters second, since the
 * labels are formatted from the loaded texts. One set of exchange functions serves both saving and
 * loading, so the order of their calls is the stream format. The map from plug-in number to view
 * index is never stored; it is rebuilt from the parameter list after a build or a load.
 */
#include "audio/plugins/eq/eq_proxy_data.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "audio/plugins/eq/math/eq_math.h"
#include "foundation/persist/persist_io.h"
#include "platform/system/cstring.h"
#include "resources/string_table.h"

namespace {

// The upper sixteen bits hold the class, the lower sixteen the version. Both Persist methods test
// only the lower half, so a tag of 0x00010001 is refused with E_INVALIDARG.
constexpr std::uint32_t kLayoutTag = 0x00000000;  // class 0, version 0
constexpr std::uint32_t kParamTag = 0x00010000;   // class 1, version 0

// String numbers of the label formats (frequency, gain, width, type, switch) and of the type
// names (peaking, low shelf, high shelf, low pass, high pass).
constexpr std::uint32_t kLabelFormatIds[5] = {27609, 27610, 27611, 27612, 27613};
// The position is the filter type number that also indexes typeRecords and fills m_bandTypes: 0 is
// peaking, 1 and 2 are the shelves, 3 and 4 the passes. Reordering the entries would put wrong
// names on stored types.
constexpr std::uint32_t kTypeNameIds[5] = {27604, 27605, 27606, 27602, 27603};

// The least a stored element can take: a nested parameter is at least its chunk header.
constexpr std::uint64_t kChunkHeaderBytes = 12;

// The assertion stops a field whose type changes size from silently altering the stream format or
// making the exchange run past the variable.
template <class T>
HRESULT Exchange4(CPersistDDX* ddx, T* value) {
    static_assert(sizeof(T) == 4);
    return ddx->ExchangeBytes(4, value);
}

// On load, a count whose elements cannot fit in what is left of the stream is damage.
HRESULT CheckCount(CPersistDDX* ddx, std::uint32_t count, std::uint64_t leastBytes) {
    if (ddx->IsWriting())
        return S_OK;
    std::uint64_t left = 0;
    if (HRESULT hr = persist_io::BytesLeft(ddx->GetStream(), &left); FAILED(hr))
        return hr;
    // The product is formed in 64 bits, so even the largest count cannot wrap. Ten nested
    // parameters need at least 10 * 12 = 120 bytes; with 100 left the load fails here, before any
    // element is read. This is only a lower bound, so the element reads are still checked one by
    // one.
    return static_cast<std::uint64_t>(count) * leastBytes <= left ? S_OK : STG_E_READFAULT;
}

// A list of nested parameters: count, then one chunk each.
HRESULT ExchangeParamList(CPersistDDX* ddx, std::vector<CEqProxyData::EQParam>* list) {
    std::uint32_t count = static_cast<std::uint32_t>(list->size());
    HRESULT hr = Exchange4(ddx, &count);
    if (FAILED(hr))
        return hr;
    if (ddx->IsWriting()) {
        for (CEqProxyData::EQParam& p : *list)
            if (FAILED(hr = ddx->ExchangeObject(&p)))
                return hr;
        return S_OK;
    }
    // The old list goes first and elements are added as they are read, so a failure midway leaves
    // the ones already complete in place.
    list->clear();
    if (FAILED(hr = CheckCount(ddx, count, kChunkHeaderBytes)))
        return hr;
    for (std::uint32_t i = 0; i < count; ++i) {
        CEqProxyData::EQParam p;
        if (FAILED(hr = ddx->ExchangeObject(&p)))
            return hr;
        list->push_back(p);
    }
    return S_OK;
}

void CopyText(std::u16string_view text, WCHAR (&to)[32]) {
    // At most 31 units go into the zero-filled array, so the text always ends in a zero; a text of
    // 40 units loses its last nine.
    const std::size_t n = std::min<std::size_t>(text.size(), 31);
    std::fill(std::begin(to), std::end(to), WCHAR{0});
    std::copy_n(text.begin(), n, to);
}

}  // namespace

CEqProxyData::EQParam::EQParam() : CZrbPersistObject(kParamTag) {}

// Each field is named by hand. One added to the class must be added here too, or the copies made
// by push_back and BuildLayoutA would carry its default value instead.
CEqProxyData::EQParam::EQParam(const EQParam& other)
    : CZrbPersistObject(other),
      curve(other.curve),
      numbers(other.numbers),
      viewInfo(other.viewInfo),
      eqInfo(other.eqInfo),
      displayTable(other.displayTable),
      band(other.band),
      typeRecords(other.typeRecords) {}

// The stream order is band, numbers, type records, display table, curve, view information and a
// reserved tail; eqInfo is not stored. A failed load returns at once and does not restore the
// fields already read.
HRESULT CEqProxyData::EQParam::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0)
        return E_INVALIDARG;
    HRESULT hr = Exchange4(ddx, &band);
    if (FAILED(hr))
        return hr;

    std::uint32_t count = static_cast<std::uint32_t>(numbers.size());
    if (FAILED(hr = Exchange4(ddx, &count)))
        return hr;
    if (ddx->IsWriting()) {
        for (std::uint32_t n : numbers)  // ascending
            if (FAILED(hr = Exchange4(ddx, &n)))
                return hr;
    } else {
        numbers.clear();
        if (FAILED(hr = CheckCount(ddx, count, 4)))
            return hr;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t n = 0;
            if (FAILED(hr = Exchange4(ddx, &n)))
                return hr;
            numbers.insert(n);
        }
    }

    // No count goes with these records, so the length of the array is itself part of the format,
    // at five fields of four bytes, or 20 bytes, a record.
    for (TypeRecord& r : typeRecords) {
        if (FAILED(hr = Exchange4(ddx, &r.used)) || FAILED(hr = Exchange4(ddx, &r.lo)) ||
            FAILED(hr = Exchange4(ddx, &r.hi)) || FAILED(hr = Exchange4(ddx, &r.reserved1)) ||
            FAILED(hr = Exchange4(ddx, &r.reserved2)))
            return hr;
    }

    count = static_cast<std::uint32_t>(displayTable.size());
    if (FAILED(hr = Exchange4(ddx, &count)))
        return hr;
    if (ddx->IsWriting()) {
        for (float v : displayTable)
            if (FAILED(hr = Exchange4(ddx, &v)))
                return hr;
    } else {
        displayTable.clear();
        if (FAILED(hr = CheckCount(ddx, count, 4)))
            return hr;
        for (std::uint32_t i = 0; i < count; ++i) {
            float v = 0.0f;
            if (FAILED(hr = Exchange4(ddx, &v)))
                return hr;
            displayTable.push_back(v);
        }
    }

    if (FAILED(hr = Exchange4(ddx, &curve)))
        return hr;
    // The view's parameter information as it lies in memory (pinned by static_asserts).
    _MP_PARAMINFO info = viewInfo;
    // The exchange works on the copy, so a failed read leaves viewInfo as it was.
    if (FAILED(hr = ddx->ExchangeBytes(sizeof info, &info)))
        return hr;
    if (!ddx->IsWriting()) {
        // Stored texts need not end in a zero; ours always do.
        info.szUnitText[31] = 0;
        info.szLabel[31] = 0;
        viewInfo = info;
    }
    // Written as zeros; on load the bytes are read and dropped.
    std::uint8_t reserved[16] = {};
    return ddx->ExchangeBytes(sizeof reserved, reserved);
}

CEqProxyData::CEqProxyData() : CZrbPersistObject(kLayoutTag) {}

// Every caller gets the same object, so a change made through the pointer is seen by all and
// nobody may delete it. The language runs the initialisation once, and a concurrent first caller
// waits until the layout is complete.
CEqProxyData* CEqProxyData::GetDefault() {
    static CEqProxyData layout;
    // Built in place: the type names point into the object's own texts.
    static const bool built = [] {
        layout.LoadTexts();
        layout.InitLayout(CLSID_EqFilter);
        return true;
    }();
    (void)built;
    return &layout;
}

void CEqProxyData::LoadTexts() {
    const resources::StringTable& table = resources::strings();
    for (std::size_t i = 0; i < 5; ++i) {
        const std::u16string* format = table.find(kLabelFormatIds[i]);
        // The conditional yields a temporary string that lives until CopyText has returned, so the
        // view into it stays valid. A missing string gives an empty text.
        CopyText(format ? *format : std::u16string(), m_labelFormats[i]);
        const std::u16string* name = table.find(kTypeNameIds[i]);
        CopyText(name ? *name : std::u16string(), m_typeNameTexts[i]);
        m_typeNames[i] = m_typeNameTexts[i];
    }
}

// For a class other than CLSID_EqFilter the lists stay empty, yet the layout is marked initialised
// and S_OK is returned.
HRESULT CEqProxyData::InitLayout(const GUID& classId) {
    m_params.clear();
    m_numberMap.clear();
    m_resetList.clear();
    m_hiddenDefaults.clear();
    m_hiddenGain.clear();
    m_hiddenFreq.clear();
    m_hiddenWidth.clear();
    m_hiddenType.clear();
    m_hiddenSwitch.clear();
    HRESULT hr = S_OK;
    if (classId == CLSID_EqFilter && FAILED(hr = BuildLayoutA()))
        return hr;
    m_initialised = 1;
    return hr;
}

// Must run after every change to m_params. If parameters 2 and 9 both listed the same number, the
// second emplace would do nothing and the number would lead to 2. The hidden bands sit in lists of
// their own and get no entry.
void CEqProxyData::RebuildNumberMap() {
    m_numberMap.clear();
    for (std::size_t i = 0; i < m_params.size(); ++i)
        for (std::uint32_t n : m_params[i].numbers)
            m_numberMap.emplace(n, static_cast<std::uint32_t>(i));  // keeps the first
}

// Parameters are laid out kind by kind with four bands each, so the index is 4 * group + band: the
// width (group 2) of the second band (1) is 4 * 2 + 1 = 9.
HRESULT CEqProxyData::BuildLayoutA() {
    m_eqClassId = CLSID_EqFilter;

    struct Group {
        std::uint32_t firstNumber;  // plug-in number of band 1; bands follow
        _MP_Type type;
        float maximum;
        // One value per view band. Read as fractions of the maximum 4, the type neutrals 0.25 and
        // 0.5 are types 1 and 2, a low shelf for the first band and a high shelf for the last; 0
        // is peaking for the two between.
        float neutrals[4];
        const char16_t* unit;
        std::uint32_t curve;
        std::size_t labelFormat;  // index into m_labelFormats
        std::vector<float> table;
    };
    const auto span = [](std::span<const float> s) {
        return std::vector<float>(s.begin(), s.end());
    };
    // The row order fixes the view indices. The label formats are kept in another order, frequency
    // first, which is why the gain row has format 1 and the frequency row 0.
    const Group groups[5] = {
        {kEqGainParam,
         MPT_FLOAT,
         1.0f,
         {0.5f, 0.5f, 0.5f, 0.5f},
         u"dB",
         0,
         1,
         span(eq_math::GainTable())},
        {kEqFrequencyParam,
         MPT_FLOAT,
         1.0f,
         {0.24f, 0.4f, 0.65f, 0.84f},
         u"Hz",
         1,
         0,
         span(eq_math::FrequencyTable())},
        {kEqWidthParam,
         MPT_FLOAT,
         1.0f,
         {0.2f, 0.2f, 0.2f, 0.2f},
         u"",
         0,
         2,
         span(eq_math::WidthTable())},
        {kEqTypeParam, MPT_ENUM, 4.0f, {0.25f, 0.0f, 0.0f, 0.5f}, u"-", 0, 3, {0.0f, 1.0f}},
        {kEqSwitchParam, MPT_BOOL, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}, u"", 0, 4, {0.0f, 1.0f}},
    };

    for (std::size_t g = 0; g < 5; ++g) {
        const Group& group = groups[g];
        EQParam model;
        model.viewInfo.mpType = group.type;
        model.viewInfo.mopCaps = 0x1F;
        model.viewInfo.mpdMinValue = 0.0f;
        model.viewInfo.mpdMaxValue = group.maximum;
        CopyText(group.unit, model.viewInfo.szUnitText);
        model.curve = group.curve;
        model.displayTable = group.table;
        if (g == 0) {  // gains mean nothing to low and high passes
            model.typeRecords[3].used = 0;
            model.typeRecords[4].used = 0;
        } else if (g == 2) {  // widths of shelves and passes cover part of the range
            for (std::size_t t : {1u, 2u}) {
                model.typeRecords[t].lo = 0.0125f;
                model.typeRecords[t].hi = 0.083333336f;
            }
            for (std::size_t t : {3u, 4u}) {
                model.typeRecords[t].lo = 0.0f;
                model.typeRecords[t].hi = 0.7916667f;
            }
        }
        for (std::int32_t band = 0; band < 4; ++band) {
            EQParam p(model);
            p.numbers = {group.firstNumber + static_cast<std::uint32_t>(band)};
            p.band = band;
            p.viewInfo.mpdNeutralValue = group.neutrals[band];
            CString label;
            // The format comes from the string table and is given a single integer, so each label
            // text there must expect exactly that.
            label.Format(m_labelFormats[group.labelFormat], band + 1);
            CopyText(std::u16string_view(label.GetString()), p.viewInfo.szLabel);
            m_params.push_back(p);
        }
    }
    RebuildNumberMap();

    // The filter's fifth and sixth bands, which the view does not show.
    const auto hide = [this](std::size_t first, std::uint32_t number, std::vector<EQParam>* list) {
        // The plug-in numbers its bands consecutively within a kind, so first + 4 and first + 5
        // follow the four shown. The copy of band 1 keeps its unit, curve and display table, while
        // the type records go back to their defaults.
        for (std::uint32_t n : {number, number + 1}) {
            EQParam p(m_params[first]);
            p.band = -1;
            p.typeRecords = {};
            p.numbers = {n};
            list->push_back(p);
        }
    };
    // The first argument is the index of band 1 of the same kind, so these calls need m_params
    // filled and must change if the group order does.
    hide(0, kEqGainParam + 4, &m_hiddenGain);
    hide(4, kEqFrequencyParam + 4, &m_hiddenFreq);
    hide(8, kEqWidthParam + 4, &m_hiddenWidth);
    hide(12, kEqTypeParam + 4, &m_hiddenType);
    hide(16, kEqSwitchParam + 4, &m_hiddenSwitch);

    for (auto& types : m_bandTypes)
        types = {0, 1, 2, 3, 4};

    m_hiddenDefaults = {{4, 0.0f}, {5, 0.0f}, {30, 0.5f}};
    // Holds the three pairs above with the same values and eight more. ExchangeBody does not store
    // this list, so loading leaves it as it was.
    m_resetList = {{4, 0.0f},  {5, 0.0f},  {10, 0.0f}, {11, 0.0f}, {16, 0.05f}, {17, 0.05f},
                   {22, 0.0f}, {23, 0.0f}, {30, 0.5f}, {28, 0.5f}, {29, 0.5f}};
    return S_OK;
}

HRESULT CEqProxyData::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0)
        return E_INVALIDARG;
    const HRESULT hr = ExchangeBody(ddx);
    // Whatever was loaded, even in part, is what the map describes.
    if (!ddx->IsWriting())
        RebuildNumberMap();
    return hr;
}

// Nothing is rolled back on failure: parts already read replace the old ones, and later parts keep
// their previous content.
HRESULT CEqProxyData::ExchangeBody(CPersistDDX* ddx) {
    HRESULT hr = ddx->ExchangeBytes(sizeof m_eqClassId, &m_eqClassId);
    if (FAILED(hr) || FAILED(hr = ExchangeParamList(ddx, &m_params)))
        return hr;

    for (auto& types : m_bandTypes) {
        std::uint32_t count = static_cast<std::uint32_t>(types.size());
        if (FAILED(hr = Exchange4(ddx, &count)))
            return hr;
        if (ddx->IsWriting()) {
            for (std::int32_t t : types)
                if (FAILED(hr = Exchange4(ddx, &t)))
                    return hr;
            continue;
        }
        types.clear();
        if (FAILED(hr = CheckCount(ddx, count, 4)))
            return hr;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::int32_t t = 0;
            if (FAILED(hr = Exchange4(ddx, &t)))
                return hr;
            types.push_back(t);
        }
    }

    std::uint32_t count = static_cast<std::uint32_t>(m_hiddenDefaults.size());
    if (FAILED(hr = Exchange4(ddx, &count)))
        return hr;
    if (ddx->IsWriting()) {
        for (NumberValue& pair : m_hiddenDefaults)
            if (FAILED(hr = Exchange4(ddx, &pair.first)) ||
                FAILED(hr = Exchange4(ddx, &pair.second)))
                return hr;
    } else {
        m_hiddenDefaults.clear();
        if (FAILED(hr = CheckCount(ddx, count, 8)))
            return hr;
        for (std::uint32_t i = 0; i < count; ++i) {
            NumberValue pair{0, 0.0f};
            if (FAILED(hr = Exchange4(ddx, &pair.first)) ||
                FAILED(hr = Exchange4(ddx, &pair.second)))
                return hr;
            m_hiddenDefaults.push_back(pair);
        }
    }

    // The order of the lists is part of the format. Each carries its own count, so a loaded layout
    // may hide a different number of parameters per kind.
    for (std::vector<EQParam>* list :
         {&m_hiddenGain, &m_hiddenFreq, &m_hiddenWidth, &m_hiddenType, &m_hiddenSwitch})
        if (FAILED(hr = ExchangeParamList(ddx, list)))
            return hr;
    return S_OK;
}
