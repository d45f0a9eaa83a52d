// CEqProxyData: an EQ layout: how the built-in EQ's four-band view (twenty view parameters:
// gains, frequencies, widths, filter types and switches of bands 1 to 4) maps onto the
// parameters of one kind of EQ plug-in, which filter types each band offers, the plug-in
// parameters of bands the view does not show, and the fixed values written to those. The
// shared default, layout A, describes the built-in EQ filter (CLSID_EqFilter). Layouts save
// and load as persisted objects; the default is built once and then only read.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/automation.h"

class CEqProxyData : public CZrbPersistObject {
public:
    // One record per filter type: whether the parameter matters for that type, and the part
    // lo ... hi of the plug-in's normalised range the view's 0 ... 1 covers. The reserved words
    // are kept as they are.
    struct TypeRecord {
        std::uint32_t used = 1;
        float lo = 0.0f;
        float hi = 1.0f;
        std::uint32_t reserved1 = 1;
        std::uint32_t reserved2 = 2;
    };
    static constexpr std::size_t kTypeCount = 5;

    // One view parameter (or a hidden plug-in parameter described like one).
    class EQParam : public CZrbPersistObject {
    public:
        EQParam();
        EQParam(const EQParam& other);

        // E_INVALIDARG for a version other than 0.
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

        std::uint32_t curve = 0;  // 0 straight, 1 fourth power, 2 fourth root
        std::set<std::uint32_t> numbers;
        _MP_PARAMINFO viewInfo{};
        _MP_PARAMINFO eqInfo{};  // the plug-in's own, filled when a proxy attaches; not saved
        std::vector<float> displayTable;
        std::int32_t band = -1;
        std::array<TypeRecord, kTypeCount> typeRecords{};
    };

    // A plug-in parameter number with a value.
    using NumberValue = std::pair<std::uint32_t, float>;

    CEqProxyData();
    // The type names point into the object's own texts.
    CEqProxyData(const CEqProxyData&) = delete;

    // The shared default layout: texts loaded and layout A built on the first call.
    static CEqProxyData* GetDefault();

    // Empties the view and hidden parameters, the number map and both value lists, then builds
    // layout A when classId is its identifier; sets the initialised flag. Band type lists are
    // only replaced by a build.
    HRESULT InitLayout(const GUID& classId);
    // Plug-in number → view index; where two parameters drive one number the first wins.
    void RebuildNumberMap();
    // Label formats and type names from the string table.
    void LoadTexts();

    // E_INVALIDARG for a version other than 0; counts beyond the stream's bytes end the load.
    // A load rebuilds the number map from what it read.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    WCHAR m_labelFormats[5][32]{};   // frequency, gain, width, filter type, switch
    WCHAR m_typeNameTexts[5][32]{};  // peaking, low shelf, high shelf, low pass, high pass
    const WCHAR* m_typeNames[5]{};
    GUID m_eqClassId{};
    std::vector<EQParam> m_params;
    std::map<std::uint32_t, std::uint32_t> m_numberMap;
    std::vector<NumberValue> m_resetList;
    std::vector<NumberValue> m_hiddenDefaults;
    std::vector<EQParam> m_hiddenGain;
    std::vector<EQParam> m_hiddenFreq;
    std::vector<EQParam> m_hiddenWidth;
    std::vector<EQParam> m_hiddenType;
    std::vector<EQParam> m_hiddenSwitch;
    std::array<std::vector<std::int32_t>, 4> m_bandTypes;
    std::uint32_t m_initialised = 0;

private:
    HRESULT BuildLayoutA();
    HRESULT ExchangeBody(CPersistDDX* ddx);
};
