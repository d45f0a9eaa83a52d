// IDispatch: late-bound access to an object's methods by name and number.
// Only its contract is declared here; nothing in the program implements
// automation through it yet, and the type library records it names stay
// opaque.
#pragma once

#include "platform/com/types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;
using LCID = std::uint32_t;
using DISPID = std::int32_t;

struct IDispatch : IUnknown {
    VEXIL_INTERFACE_ID(IDispatch, "00020400-0000-0000-C000-000000000046");
    using InterfaceBase = IUnknown;
    virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, std::uint32_t count, LCID locale,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID locale, std::uint16_t flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                           std::uint32_t* argumentError) = 0;

protected:
    ~IDispatch() = default;
};
