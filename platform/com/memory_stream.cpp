#include "platform/com/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/com/stream_support.h"

namespace platform::com {
namespace {

using stream_support::copyStream;
using stream_support::fillStat;
using stream_support::seekTarget;

// The block all clones of one memory stream share.
struct MemoryStore {
    std::mutex lock;
    HGLOBAL block = nullptr;
    bool freeOnRelease = true;
    ~MemoryStore() {
        if (freeOnRelease)
            GlobalFree(block);
    }
    std::uint64_t size() const { return GlobalSize(block); }
    // The block's bytes. Lock counts are for callers that keep the pointer;
    // the store uses it only under its own mutex, so it does not keep a lock.
    std::uint8_t* bytes() {
        void* p = GlobalLock(block);
        if (p)
            GlobalUnlock(block);
        return static_cast<std::uint8_t*>(p);
    }
};

class MemoryStream final : public ComObject<MemoryStream, IStream> {
public:
    MemoryStream(std::shared_ptr<MemoryStore> store, std::uint64_t pos)
        : store_(std::move(store)), pos_(pos) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        std::lock_guard g(store_->lock);
        const std::uint64_t size = store_->size();
        ULONG n = 0;
        if (pos_ < size) {
            n = static_cast<ULONG>(std::min<std::uint64_t>(cb, size - pos_));
            std::memcpy(pv, store_->bytes() + pos_, n);
            pos_ += n;
        }
        if (pcbRead)
            *pcbRead = n;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        if (cb == 0)
            return S_OK;
        std::lock_guard g(store_->lock);
        if (pos_ > std::numeric_limits<std::size_t>::max() - cb)
            return STG_E_MEDIUMFULL;
        const std::uint64_t end = pos_ + cb;
        if (end > store_->size() && !GlobalReAlloc(store_->block, end, GMEM_MOVEABLE)) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(store_->bytes() + pos_, pv, cb);
        pos_ = end;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        std::lock_guard g(store_->lock);
        std::uint64_t target;
        if (!seekTarget(pos_, store_->size(), move.QuadPart, origin, &target)) {
            return STG_E_INVALIDFUNCTION;
        }
        pos_ = target;
        if (newPos)
            newPos->QuadPart = pos_;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER newSize) override {
        std::lock_guard g(store_->lock);
        if (newSize.QuadPart > std::numeric_limits<std::size_t>::max())
            return STG_E_MEDIUMFULL;
        if (!GlobalReAlloc(store_->block, newSize.QuadPart, GMEM_MOVEABLE))
            return E_OUTOFMEMORY;
        return S_OK;
    }

    HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead)
            pcbRead->QuadPart = 0;
        if (pcbWritten)
            pcbWritten->QuadPart = 0;
        if (!to)
            return STG_E_INVALIDPOINTER;
        return copyStream(this, to, cb.QuadPart, pcbRead, pcbWritten);
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT Stat(STATSTG* st, DWORD flags) override {
        if (!st)
            return STG_E_INVALIDPOINTER;
        std::lock_guard g(store_->lock);
        return fillStat(st, flags, store_->size(), STGM_READWRITE, nullptr);
    }

    HRESULT Clone(IStream** out) override {
        if (!out)
            return STG_E_INVALIDPOINTER;
        std::uint64_t pos;
        {
            std::lock_guard g(store_->lock);
            pos = pos_;
        }
        return CreateComObject<MemoryStream>(nullptr, uuidof<IStream>(), ppvArg(out), store_, pos);
    }

    std::vector<std::uint8_t> copyBytes() {
        std::lock_guard g(store_->lock);
        const auto* p = store_->bytes();
        return p ? std::vector<std::uint8_t>(p, p + store_->size()) : std::vector<std::uint8_t>{};
    }

private:
    std::shared_ptr<MemoryStore> store_;
    std::uint64_t pos_;
};

HRESULT createOnBlock(HGLOBAL block, bool freeOnRelease, IStream** out) {
    std::shared_ptr<MemoryStore> store;
    try {
        store = std::make_shared<MemoryStore>();
    } catch (const std::exception&) {
        if (freeOnRelease)
            GlobalFree(block);
        return E_OUTOFMEMORY;
    }
    store->block = block;
    store->freeOnRelease = freeOnRelease;
    return CreateComObject<MemoryStream>(nullptr, uuidof<IStream>(), ppvArg(out), std::move(store),
                                         std::uint64_t{0});
}

}  // namespace

HRESULT CreateMemoryStream(std::span<const std::uint8_t> initial, IStream** ppstm) {
    if (!ppstm)
        return E_POINTER;
    *ppstm = nullptr;
    HGLOBAL block = GlobalAlloc(GHND, initial.size());
    if (!block)
        return E_OUTOFMEMORY;
    if (!initial.empty())
        std::memcpy(GlobalLock(block), initial.data(), initial.size());
    GlobalUnlock(block);
    return createOnBlock(block, true, ppstm);
}

HRESULT GetMemoryStreamBytes(IStream* stream, std::vector<std::uint8_t>* out) {
    if (!out)
        return E_POINTER;
    auto* mem = dynamic_cast<MemoryStream*>(stream);
    if (!mem)
        return E_INVALIDARG;
    try {
        *out = mem->copyBytes();
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace platform::com

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (!hGlobal) {
        hGlobal = GlobalAlloc(GHND, 0);
        if (!hGlobal)
            return E_OUTOFMEMORY;
        if (!fDeleteOnRelease) {
            // Nobody could ever free a block the caller never saw.
            fDeleteOnRelease = TRUE;
        }
    }
    return platform::com::createOnBlock(hGlobal, fDeleteOnRelease != FALSE, ppstm);
}
