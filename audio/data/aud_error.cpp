#include "audio/data/aud_error.h"

#include <array>
#include <atomic>
#include <mutex>

#include "audio/data/aud_prompt.h"
#include "audio/data/last_audio_error.h"
#include "platform/system/format.h"
#include "resources/string_table.h"

std::int32_t AudioErrorNumber(HRESULT status) {
    if (status >= 0) {
        return 0;
    }
    const auto bits = static_cast<std::uint32_t>(status);
    const std::uint32_t facility = (bits >> 16) & 0x1FFF;
    const std::uint32_t code = bits & 0xFFFF;
    if (facility == 0xCA0) {
        switch (code) {
            case 0x0020:
                return 17;
            case 0x0101:
                return 15;
            case 0x0103:
            case 0x0105:
            case 0x0107:
                return 16;
            default:
                return 18;
        }
    }
    if (facility == 0xCA1) {
        return 19;
    }
    if (facility == 0) {
        switch (code) {
            case 0x4001:
                return 10;
            case 0x4002:
                return 11;
            case 0x4003:
                return 14;
            case 0x4004:
                return 4;
            case 6:
                return 14;
            case 14:
                return 13;
            case 87:
                return 14;
            default:
                return 8;
        }
    }
    if (facility == 3 && code == 0x0109) {
        return 5;
    }
    return 8;
}

std::int32_t GetLastAudioError(std::int32_t* code, HRESULT* status) {
    const HRESULT taken = TakeLastAudioError();
    if (status != nullptr) {
        *status = taken;
    }
    if (code != nullptr) {
        *code = static_cast<std::int32_t>(static_cast<std::uint32_t>(taken) & 0xFFFF);
    }
    return AudioErrorNumber(taken);
}

std::uint32_t AudioReportTextId(HRESULT code) {
    const auto bits = static_cast<std::uint32_t>(code);
    if (bits == 0x50000100u) {
        return 17928;
    }
    if (bits >= 0xC0000100u && bits <= 0xC0000119u) {
        return 29500 + (bits - 0xC0000100u);
    }
    return 29519;
}

namespace {

constexpr std::uint32_t kGeneralReportText = 29519;

// Places the insertions at %1 and %2; "%%" gives '%'. Insertions are copied
// as they are, never read as format text.
std::u16string AudInsertTexts(const std::u16string& text, const WCHAR* first, const WCHAR* second) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size()) {
            const char16_t next = text[i + 1];
            if (next == u'1' || next == u'2') {
                const WCHAR* insertion = next == u'1' ? first : second;
                if (insertion != nullptr) {
                    out += insertion;
                }
                ++i;
                continue;
            }
            if (next == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool AudReportWithoutHelp(std::uint32_t code) {
    return code == 0xC0000100u || code == 0xC0000101u ||
           (code >= 0xC0000104u && code <= 0xC000010Bu);
}

class CErrorUI final : public platform::com::ComObject<CErrorUI, IErrorUI> {
public:
    HRESULT SetError(HRESULT code, const WCHAR* first, const WCHAR* second) override {
        const std::uint32_t id = AudioReportTextId(code);
        std::u16string text = resources::loadString(id);
        if (text.empty()) {
            return E_INVALIDARG;
        }
        if (id == kGeneralReportText) {
            text += platform::text::formatW(u"\nHRESULT: %lu", static_cast<std::uint32_t>(code));
        }
        std::u16string formatted = AudInsertTexts(text, first, second);
        std::lock_guard<std::mutex> lock(mutex_);
        text_ = std::move(formatted);
        status_ = code;
        hasError_ = true;
        return S_OK;
    }

    HRESULT Show() override {
        std::u16string text;
        HRESULT status = S_OK;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!hasError_) {
                return S_FALSE;
            }
            text = std::move(text_);
            status = status_;
            text_.clear();
            status_ = S_OK;
            hasError_ = false;
        }
        if (IUserPrompt* prompt = GetAudUserPrompt()) {
            const auto code = static_cast<std::uint32_t>(status);
            prompt->ShowMessage(resources::loadString(1).c_str(), text.c_str(),
                                status < 0 ? PROMPT_ICON_ERROR : PROMPT_ICON_NONE,
                                AudReportWithoutHelp(code) ? 0 : -1);
        }
        return S_OK;
    }

    BOOL HasError() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return hasError_ ? TRUE : FALSE;
    }

    HRESULT GetText(std::u16string* text) override {
        if (text == nullptr) {
            return E_POINTER;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        *text = text_;
        return hasError_ ? S_OK : S_FALSE;
    }

    HRESULT Clear() override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.clear();
        status_ = S_OK;
        hasError_ = false;
        return S_OK;
    }

private:
    std::mutex mutex_;
    HRESULT status_ = S_OK;
    bool hasError_ = false;
    std::u16string text_;
};

// A bounded multi-producer queue of fixed-size records: each cell carries a
// sequence number telling producers and the consumer whose turn it is.
struct AudReport {
    HRESULT code = S_OK;
    HRESULT status = S_OK;
    std::array<WCHAR, kAudioReportInsertChars + 1> insertion{};
};

constexpr std::size_t kAudReportSlots = 64;  // a power of two

struct AudReportCell {
    std::atomic<std::size_t> sequence;
    AudReport report;
};

struct AudReportQueue {
    AudReportQueue() {
        for (std::size_t i = 0; i < kAudReportSlots; ++i) {
            cells[i].sequence.store(i, std::memory_order_relaxed);
        }
    }
    std::array<AudReportCell, kAudReportSlots> cells;
    alignas(64) std::atomic<std::size_t> tail{0};  // next cell to write
    alignas(64) std::size_t head = 0;              // next cell to read (one consumer)
    std::atomic<std::uint64_t> dropped{0};
};

AudReportQueue& AudReports() {
    static AudReportQueue queue;
    return queue;
}

}  // namespace

HRESULT CreateErrorUI(IErrorUI** out, IUnknown* /*owner*/) {
    if (out == nullptr) {
        return E_POINTER;
    }
    platform::com::ComPtr<CErrorUI> ui = platform::com::MakeComObject<CErrorUI>();
    if (!ui) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = ui.Detach();
    return S_OK;
}

bool PostAudioReport(HRESULT code, HRESULT status, const WCHAR* insertion) {
    AudReportQueue& q = AudReports();
    std::size_t pos = q.tail.load(std::memory_order_relaxed);
    for (;;) {
        AudReportCell& cell = q.cells[pos & (kAudReportSlots - 1)];
        const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
        if (diff == 0) {
            if (q.tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.report.code = code;
                cell.report.status = status;
                std::size_t n = 0;
                while (insertion != nullptr && n < kAudioReportInsertChars && insertion[n] != 0) {
                    cell.report.insertion[n] = insertion[n];
                    ++n;
                }
                cell.report.insertion[n] = 0;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            q.dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = q.tail.load(std::memory_order_relaxed);
        }
    }
}

std::size_t DrainAudioReports(IErrorUI* ui) {
    AudReportQueue& q = AudReports();
    std::size_t taken = 0;
    for (;;) {
        AudReportCell& cell = q.cells[q.head & (kAudReportSlots - 1)];
        if (cell.sequence.load(std::memory_order_acquire) != q.head + 1) {
            return taken;
        }
        const AudReport report = cell.report;
        cell.sequence.store(q.head + kAudReportSlots, std::memory_order_release);
        ++q.head;
        ++taken;
        SetLastAudioError(report.status);
        if (ui != nullptr) {
            ui->SetError(report.code, report.insertion.data(), nullptr);
            ui->Show();
        }
    }
}

std::uint64_t DroppedAudioReports() {
    return AudReports().dropped.load(std::memory_order_relaxed);
}
