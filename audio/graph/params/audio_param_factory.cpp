/*
 * Creates automation connections through a creator function registered beforehand, and gives them
 * their name, neutral value and attributes. Both public creators go through CreateBare, which
 * makes the connection, joins it to the host's tables, gives it a fresh GUID and registers it.
 * CreateAudioParamConnectionEx then describes it and hands it out only when that has worked.
 * SetAudioParamConnectionCreator has to be called first, since creation without a creator fails
 * with E_OUTOFMEMORY.
 */
#include "audio/graph/params/audio_param_factory.h"

#include <atomic>
#include <cstring>

#include "audio/data/last_audio_error.h"

namespace {

std::atomic<AudioParamConnectionCreator> g_creator{nullptr};

constexpr std::size_t kNameCharacters = 256;

}  // namespace

void SetAudioParamConnectionCreator(AudioParamConnectionCreator creator) {
    g_creator = creator;
}

namespace {

// The bare creation, also handing back the factory's hold on the connection.
HRESULT CreateBare(IParamConnection** connection, IAudioParamConnectionSetup** held,
                   IUnknown* host, std::uint32_t cookie) {
    if (!connection || !host)
        return E_POINTER;
    const AudioParamConnectionCreator creator = g_creator.load();
    IAudioParamConnectionSetup* setup = creator ? creator() : nullptr;
    if (!setup)
        return E_OUTOFMEMORY;
    if (cookie != 0)
        setup->SetOwnerCookie(cookie);
    // This reference is the one the caller receives. It is taken before the steps that can fail;
    // those paths end the connection with Destroy instead of Release.
    setup->GetConnection()->AddRef();
    if (!setup->HasTables()) {
        const HRESULT hr = setup->TakeTables(host);
        if (FAILED(hr)) {
            setup->Destroy();
            return hr;
        }
    }
    // Asked again so that success from TakeTables alone is not enough: Register is reached only
    // with tables in place.
    if (!setup->HasTables()) {
        setup->Destroy();
        return E_FAIL;
    }
    setup->TakeFreshGuid();
    const HRESULT hr = setup->Register();
    if (FAILED(hr)) {
        setup->Destroy();
        return hr;
    }
    *connection = setup->GetConnection();
    if (held)
        *held = setup;
    return S_OK;
}

}  // namespace

HRESULT CreateAudioParamConnection(IParamConnection** connection, IUnknown* host,
                                   std::uint32_t cookie) {
    return CreateBare(connection, nullptr, host, cookie);
}

HRESULT CreateAudioParamConnectionEx(IUnknown* host, std::uint32_t idWord, const WCHAR* name,
                                     std::uint32_t neutralLow, std::uint32_t neutralHigh,
                                     GUID* connectionType, GUID* containerId,
                                     std::int32_t containerNumber, GUID* containerGuid,
                                     GUID* categoryId, GUID* categoryClass, GUID* parameterType,
                                     const WCHAR* /*parameterName*/, std::uint32_t parameterNumber,
                                     IUnknown* owner, IParamConnection** connection) {
    if (!host || !connectionType || !containerId || !categoryId || !parameterType || !connection)
        return E_INVALIDARG;
    *connection = nullptr;

    IParamConnection* conn = nullptr;
    IAudioParamConnectionSetup* setup = nullptr;
    HRESULT hr = CreateBare(&conn, &setup, host, 0);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    if (!conn || !setup)
        return E_OUTOFMEMORY;
    setup->SetIdWord(idWord);

    // Joins the halves into the bit pattern of a double and copies it over without a numeric
    // conversion: high 0x3FF00000 with low 0 gives 1.0.
    const std::uint64_t bits = (static_cast<std::uint64_t>(neutralHigh) << 32) | neutralLow;
    double neutral = 0.0;
    std::memcpy(&neutral, &bits, sizeof neutral);
    hr = DescribeAudioParamConnection(conn, name, neutral, connectionType, containerId,
                                      containerNumber, containerGuid, categoryId, categoryClass,
                                      parameterType, parameterNumber);

    if (FAILED(hr)) {
        // The table may hold the half-made connection alive: take it out
        // before letting go, so that no unnamed parameter stays behind.
        setup->Withdraw();
        conn->Release();
        return hr;
    }
    // Set only on a fully described connection, so the failure path above has no owner to undo.
    setup->SetOwner(owner);
    *connection = conn;
    return hr;
}

HRESULT DescribeAudioParamConnection(IParamConnection* conn, const WCHAR* name, double neutral,
                                     GUID* connectionType, GUID* containerId,
                                     std::int32_t containerNumber, GUID* containerGuid,
                                     GUID* categoryId, GUID* categoryClass, GUID* parameterType,
                                     std::uint32_t parameterNumber) {
    HRESULT hr = S_OK;
    if (name) {
        WCHAR buffer[kNameCharacters];
        std::size_t n = 0;
        // Stops one short of the buffer to leave room for the terminator: a 300-character name
        // keeps its first 255.
        while (n < kNameCharacters - 1 && name[n]) {
            buffer[n] = name[n];
            ++n;
        }
        buffer[n] = 0;
        hr = conn->SetName(buffer);
    }
    // hr is still S_OK when name is null, so an unnamed connection gets its value and attributes
    // all the same.
    if (SUCCEEDED(hr))
        hr = conn->SetNeutralValue(neutral);
    // Taken even when the name or neutral value failed, so that the unlock below has its match;
    // the steps between are then skipped.
    conn->Lock(TRUE);
    if (SUCCEEDED(hr))
        hr = conn->SetConnectionType(connectionType);
    if (SUCCEEDED(hr))
        hr = conn->SetContainerAttributes(containerId, containerNumber, containerGuid);
    if (SUCCEEDED(hr))
        hr = conn->SetCategoryAttributes(categoryId, categoryClass);
    if (SUCCEEDED(hr))
        hr = conn->SetParameterAttributes(parameterType, parameterNumber);
    conn->Lock(FALSE);
    return hr;
}
