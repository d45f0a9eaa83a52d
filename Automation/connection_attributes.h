// CConnectionAttributes: what one parameter connection controls (connection
// type, container, category, parameter) in the compact form the engine keeps
// per connection, with the wildcard match, the index order and the record's
// stream forms. Any thread: each record has its own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "interfaces/automation.h"
#include "platform/com/stream.h"

class CConnectionAttributes {
public:
    // The stream form that groups write; older group chunks carry framed
    // records (versions 0 to 2).
    static constexpr int kCurrentVersion = 3;
    // Tag of a framed record.
    static constexpr std::uint32_t kFramedTag = 0x10000;

    // The fields. Atoms come from the GUID atom table; 0 (and GUID_NULL,
    // kNoContainer, kAnyParameter) is the wildcard of each field.
    struct Fields {
        std::uint16_t connectionType = 0;
        std::uint16_t containerId = 0;
        std::int32_t container = kNoContainer;  // a handle in groups, a number in the table
        GUID containerGuid = GUID_NULL;
        std::uint16_t categoryId = 0;
        GUID categoryClsid = GUID_NULL;
        std::uint16_t parameterType = 0;
        std::uint32_t parameterNum = kAnyParameter;
        const WCHAR* name = nullptr;  // interned; not compared
        std::uint8_t flag = 0;        // not compared
    };

    // A record of wildcards only.
    CConnectionAttributes() = default;
    // Each atom from its GUID through the atom table; the name is interned.
    CConnectionAttributes(const GUID& connectionType, const GUID& containerId,
                          std::int32_t container, const GUID& containerGuid, const GUID& categoryId,
                          const GUID& categoryClsid, const GUID& parameterType,
                          std::uint32_t parameterNum, const WCHAR* name);
    CConnectionAttributes(const CConnectionAttributes& other);
    CConnectionAttributes& operator=(const CConnectionAttributes& other);

    Fields GetFields() const;
    void SetFields(const Fields& fields);
    std::uint8_t GetFlag() const;
    void SetFlag(std::uint8_t flag);

    // True when no field differs where neither side is a wildcard.
    static bool Matches(const CConnectionAttributes& record, const CConnectionAttributes& filter);
    static bool Matches(const Fields& record, const Fields& filter);
    // The order of the group collection's attribute index. A wildcard in b
    // ends the comparison (false); a wildcard in a skips the field.
    static bool Less(const CConnectionAttributes& a, const CConnectionAttributes& b);
    static bool Less(const Fields& a, const Fields& b);

    // Reads the record in the form of `version` (that of the enclosing group
    // chunk, 0 to 3) and turns the stored container number into a handle of
    // `doc`. S_FALSE refuses an obsolete record (the caller drops it); the
    // record changes only when S_OK comes back.
    HRESULT Load(IAutomationDoc* doc, IStream* stream, int version);
    // Writes the current form, with the handle turned back into a container
    // number of `doc`.
    HRESULT Save(IAutomationDoc* doc, IStream* stream) const;
    // Bytes that Save writes.
    std::uint32_t GetSize() const;

    // The record as the type library's CONNECTION_ATTRIBUTES, with the
    // container number that `doc` gives for the handle (kNoContainer when it
    // gives none).
    void ToConnectionAttributes(IAutomationDoc* doc, CONNECTION_ATTRIBUTES* out) const;

private:
    static std::uint32_t SizeOf(const Fields& f);

    mutable std::mutex m_lock;
    Fields m_fields;
};

// FindAttributes of a connection group over its records (called with the
// group's lock held): the argument checks, the filter built from the
// arguments with the container number turned into a handle of `doc`, and a
// task-allocated array of the matching records in order.
HRESULT FindMatchingAttributes(std::span<const CConnectionAttributes* const> records,
                               IAutomationDoc* doc, GUID* pConnectionType, GUID* pContainerID,
                               INT nContainerNum, GUID* pContainerGUID, GUID* pCategoryID,
                               GUID* pCategoryClsid, GUID* pParameterType,
                               std::uint32_t dwParameterNum, CONNECTION_ATTRIBUTES** ppAttributes,
                               std::uint32_t* pulCount);
