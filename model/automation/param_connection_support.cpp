#include "model/automation/param_connection_support.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>

#include "foundation/containers/guid_atoms.h"

using platform::com::guidOf;

namespace {

std::atomic<foundation::GuidAtomTable*> g_table{nullptr};

bool OneOf(const GUID& guid, std::initializer_list<GUID> list) {
    return std::find(list.begin(), list.end(), guid) != list.end();
}

constexpr GUID kMidiController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");

}  // namespace

namespace param_connection {

bool AtomOf(const GUID& guid, std::uint16_t* out) {
    if (guid == GUID_NULL) {
        *out = 0;
        return true;
    }
    foundation::GuidAtomTable* table = g_table.load();
    const std::uint16_t atom = table ? table->Register(guid) : RegisterGuidAtom(guid);
    if (atom == 0)
        return false;
    *out = atom;
    return true;
}

GUID GuidOf(std::uint16_t atom) {
    if (atom == 0)
        return GUID_NULL;
    foundation::GuidAtomTable* table = g_table.load();
    const GUID* guid = table ? table->Lookup(atom) : LookupGuidAtom(atom);
    return guid ? *guid : GUID_NULL;
}

void UseAtomTable(foundation::GuidAtomTable* table) {
    g_table.store(table);
}

bool IsOffsetableParameter(const GUID& containerKind, const GUID& parameterType,
                           std::uint32_t parameterNumber) {
    if (containerKind == guidOf("4EBCC744-E83E-4C85-AC92-6177217BD097"))
        return false;
    if (OneOf(parameterType, {guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
                              guidOf("B7BDD950-001C-11D4-8544-009027DC745A"),
                              guidOf("E7C35994-2A89-11D4-8552-009027DC745A"),
                              guidOf("934C883C-1D13-11D4-854E-009027DC745A"),
                              guidOf("F70B12D4-284F-11D4-8550-009027DC745A"),
                              guidOf("F2E61C62-284F-11D4-8550-009027DC745A")}))
        return true;
    if (parameterType == kMidiController) {
        const std::uint32_t cc = parameterNumber & 0xFFFFFFu;
        return cc == 7 || cc == 10 || cc == 91 || cc == 93;
    }
    return false;
}

bool StartsDisabled(const GUID& parameterType) {
    return OneOf(parameterType, {kMidiController, guidOf("B7BDD95D-001C-11D4-8544-009027DC745A"),
                                 guidOf("B7BDD95C-001C-11D4-8544-009027DC745A"),
                                 guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54"),
                                 guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F")});
}

}  // namespace param_connection

HRESULT GetParamDefaultValue(const GUID& type, std::uint32_t number, double* out) {
    if (!out)
        return E_POINTER;
    constexpr double kFaderUnity = 101.0 / 127.0;
    if (OneOf(type, {guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
                     guidOf("934C883C-1D13-11D4-854E-009027DC745A"),
                     guidOf("F2E61C62-284F-11D4-8550-009027DC745A")}))
        *out = kFaderUnity;
    else if (OneOf(type, {guidOf("B7BDD950-001C-11D4-8544-009027DC745A"),
                          guidOf("E7C35994-2A89-11D4-8552-009027DC745A"),
                          guidOf("F70B12D4-284F-11D4-8550-009027DC745A"),
                          guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"),
                          guidOf("B49E23AE-221F-4531-9A15-DD636211DF28")}))
        *out = 0.5;
    else if (type == kMidiController)
        *out = (number & 0xFFFFFFu) == 7 ? kFaderUnity : 0.5;
    else if (OneOf(type, {guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"),
                          guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53")}))
        *out = 0.25;
    else if (OneOf(type, {guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"),
                          guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA")}))
        *out = 1.0;
    else if (OneOf(type, {guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"),
                          guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"),
                          guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"),
                          guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F")}))
        *out = 0.0;
    else
        *out = 0.79;
    return S_OK;
}
