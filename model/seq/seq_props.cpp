#include "model/seq/seq_props.h"

#include <algorithm>
#include <atomic>

#include "foundation/persist/persist_ids.h"

namespace {

std::atomic<std::uint32_t> g_defaultFilterMask{0x5B};

}  // namespace

CSeqShuttleProps::CSeqShuttleProps() : CZrbPersistObject(persist_ids::kSeqShuttleProps.tag()) {}

CSeqShuttleProps::CSeqShuttleProps(const CSeqShuttleProps& other) : CZrbPersistObject(other) {
    *this = other;
}

CSeqShuttleProps& CSeqShuttleProps::operator=(const CSeqShuttleProps& other) {
    flag1 = other.flag1;
    flag2 = other.flag2;
    flag3 = other.flag3;
    from = other.from;
    thru = other.thru;
    return *this;
}

void CSeqShuttleProps::KeepThruAfterFrom() {
    if (flag1 && flag3 && from >= thru)
        thru = from + kOneTick;
}

HRESULT CSeqShuttleProps::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBool(&flag1)) || FAILED(hr = ddx->ExchangeBool(&flag2)) ||
        FAILED(hr = ddx->ExchangeBool(&flag3)) || FAILED(hr = ddx->ExchangeBytes(8, &from)) ||
        FAILED(hr = ddx->ExchangeBytes(8, &thru)))
        return hr;
    if (!ddx->IsWriting())
        KeepThruAfterFrom();
    return S_OK;
}

// The first output switch starts on: every processor the program runs on
// supports it.
CSeqOutputProps::CSeqOutputProps() : CZrbPersistObject(persist_ids::kSeqOutputProps.tag()) {}

CSeqOutputProps::CSeqOutputProps(const CSeqOutputProps& other) : CZrbPersistObject(other) {
    *this = other;
}

CSeqOutputProps& CSeqOutputProps::operator=(const CSeqOutputProps& other) {
    word0 = other.word0;
    std::copy(std::begin(other.out), std::end(other.out), std::begin(out));
    value1 = other.value1;
    value2 = other.value2;
    listAFlag = other.listAFlag;
    countB = other.countB;
    countA = other.countA;
    std::copy(std::begin(other.listA), std::end(other.listA), std::begin(listA));
    std::copy(std::begin(other.listB), std::end(other.listB), std::begin(listB));
    return *this;
}

HRESULT CSeqOutputProps::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr;
    switch (persist_ids::TagVersion(tag)) {
        case 0: {
            for (int i = 0; i < 5; ++i)
                if (FAILED(hr = ddx->ExchangeBool(&out[i])))
                    return hr;
            std::uint8_t port = countA != 0 ? listA[0] : 0xFF;
            if (FAILED(hr = ddx->ExchangeBytes(1, &port)))
                return hr;
            if (!ddx->IsWriting()) {
                countA = port < 0xFF ? 1 : 0;
                if (port < 0xFF)
                    listA[0] = port;
                listAFlag = 0;
                countB = 0;
            }
            if (FAILED(hr = ddx->ExchangeBool(&out[5])) ||
                FAILED(hr = ddx->ExchangeBytes(4, &value1)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &value2)))
                return hr;
            return S_OK;
        }
        case 1: {
            // Read into locals: a damaged count must not overrun the lists.
            BOOL flag = listAFlag;
            std::uint32_t a = countA;
            std::uint8_t bytesA[kListBytes];
            std::uint8_t bytesB[kListBytes];
            std::copy(std::begin(listA), std::end(listA), bytesA);
            std::copy(std::begin(listB), std::end(listB), bytesB);
            if (FAILED(hr = ddx->ExchangeBool(&flag)) || FAILED(hr = ddx->ExchangeBytes(4, &a)))
                return hr;
            if (a > kListBytes)
                return STG_E_DOCFILECORRUPT;
            if (a != 0 && FAILED(hr = ddx->ExchangeBytes(a, bytesA)))
                return hr;
            std::uint32_t b = countB;
            if (FAILED(hr = ddx->ExchangeBytes(4, &b)))
                return hr;
            if (b > kListBytes)
                return STG_E_DOCFILECORRUPT;
            if (b != 0 && FAILED(hr = ddx->ExchangeBytes(b, bytesB)))
                return hr;
            if (!ddx->IsWriting()) {
                listAFlag = flag;
                countA = a;
                countB = b;
                std::copy(std::begin(bytesA), std::end(bytesA), std::begin(listA));
                std::copy(std::begin(bytesB), std::end(bytesB), std::begin(listB));
            }
            return S_OK;
        }
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

CSeqInputProps::CSeqInputProps()
    : CZrbPersistObject(persist_ids::kSeqInputProps.tag()), filterMask(GetDefaultFilterMask()) {}

CSeqInputProps::CSeqInputProps(const CSeqInputProps& other) : CZrbPersistObject(other) {
    word0 = other.word0;
    *this = other;
}

CSeqInputProps& CSeqInputProps::operator=(const CSeqInputProps& other) {
    filterMask = other.filterMask;
    word2 = other.word2;
    return *this;
}

std::uint32_t CSeqInputProps::GetDefaultFilterMask() {
    return g_defaultFilterMask.load();
}

void CSeqInputProps::SetDefaultFilterMask(std::uint32_t mask) {
    g_defaultFilterMask.store(mask);
}

HRESULT CSeqInputProps::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    std::uint32_t mask = filterMask;
    std::int32_t second = -1;
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBytes(4, &mask)) || FAILED(hr = ddx->ExchangeBytes(4, &second)))
        return hr;
    return S_OK;
}

CSeqChan2Track::CSeqChan2Track() : CZrbPersistObject(persist_ids::kSeqChan2Track.tag()) {}

CSeqChan2Track::CSeqChan2Track(const CSeqChan2Track& other) : CZrbPersistObject(other) {
    *this = other;
}

CSeqChan2Track& CSeqChan2Track::operator=(const CSeqChan2Track& other) {
    word0 = other.word0;
    enabled = other.enabled;
    std::copy(std::begin(other.channelTrack), std::end(other.channelTrack),
              std::begin(channelTrack));
    return *this;
}

HRESULT CSeqChan2Track::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBool(&enabled)) ||
        FAILED(hr = ddx->ExchangeBytes(16, channelTrack)))
        return hr;
    return S_OK;
}
