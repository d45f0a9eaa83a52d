#include "audio/data/broadcast_wave.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

namespace {

struct BwfProcessTexts {
    std::mutex lock;
    char originator[33] = {};
    char serial[12] = {};
    BroadcastClock clock;
    bool countryPinned = false;
    char country = 0;
};

BwfProcessTexts& BwfTexts() {
    static BwfProcessTexts texts;
    return texts;
}

// Copies the 1252 form of `text` into `out`, at most `size` bytes.
void BwfCopyAnsi(const WCHAR* text, unsigned char* out, std::size_t size) {
    if (text == nullptr) {
        return;
    }
    const std::string ansi = platform::text::toAnsi(std::u16string_view(text));
    std::memcpy(out, ansi.data(), std::min(size, ansi.size()));
}

// The first letter of the locale's territory ("de_DE.UTF-8" gives 'D'), or 0.
char BwfLocaleCountry() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        const char* underscore = std::strchr(value, '_');
        if (underscore != nullptr && underscore[1] >= 'A' && underscore[1] <= 'Z') {
            return underscore[1];
        }
        return 0;
    }
    return 0;
}

std::tm BwfNow() {
    BroadcastClock clock;
    {
        std::lock_guard<std::mutex> guard(BwfTexts().lock);
        clock = BwfTexts().clock;
    }
    if (clock) {
        return clock();
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

void SetBroadcastWaveOriginator(const WCHAR* product, const WCHAR* version,
                                const WCHAR* serial) {
    BwfProcessTexts& texts = BwfTexts();
    std::lock_guard<std::mutex> guard(texts.lock);
    std::memset(texts.originator, 0, sizeof texts.originator);
    std::memset(texts.serial, 0, sizeof texts.serial);
    const std::u16string first = product != nullptr ? std::u16string(product) : std::u16string();
    const std::u16string second = version != nullptr ? std::u16string(version) : std::u16string();
    // Nothing to name leaves the text empty rather than a lone space.
    const std::u16string joined =
        first.empty() && second.empty() ? std::u16string() : first + u' ' + second;
    BwfCopyAnsi(joined.c_str(), reinterpret_cast<unsigned char*>(texts.originator), 32);
    texts.originator[32] = 0;
    BwfCopyAnsi(serial, reinterpret_cast<unsigned char*>(texts.serial), 11);
    texts.serial[11] = 0;
}

void SetBroadcastWaveClock(BroadcastClock clock) {
    std::lock_guard<std::mutex> guard(BwfTexts().lock);
    BwfTexts().clock = std::move(clock);
}

void SetBroadcastWaveCountry(const char* territory) {
    std::lock_guard<std::mutex> guard(BwfTexts().lock);
    BwfTexts().countryPinned = true;
    BwfTexts().country = territory != nullptr ? territory[0] : 0;
}

CBroadcastWave::CBroadcastWave() { std::memset(record_, 0, kBytes); }

CBroadcastWave::CBroadcastWave(const CBroadcastWave& other) {
    std::memcpy(record_, other.record_, kBytes);
}

CBroadcastWave& CBroadcastWave::operator=(const CBroadcastWave& other) {
    if (this != &other) {
        std::memcpy(record_, other.record_, kBytes);
    }
    return *this;
}

CBroadcastWave::~CBroadcastWave() = default;

void CBroadcastWave::Assign(const void* raw, std::int64_t size) {
    if (raw == nullptr || size <= 0) {
        return;
    }
    std::memcpy(record_, raw, static_cast<std::size_t>(std::min<std::int64_t>(size, kBytes)));
}

HRESULT CBroadcastWave::SetDescription(const WCHAR* text) {
    std::memset(record_ + kDescription, 0, 256);
    BwfCopyAnsi(text, record_ + kDescription, 256);
    record_[kDescription + 255] = 0;
    return S_OK;
}

HRESULT CBroadcastWave::SetOriginator(const WCHAR* text) {
    std::memset(record_ + kOriginator, 0, 32);
    unsigned char* ref = record_ + kOriginatorReference;
    std::memset(ref, ' ', 32);
    char country = 0;
    char serial[12];
    {
        BwfProcessTexts& texts = BwfTexts();
        std::lock_guard<std::mutex> guard(texts.lock);
        country = texts.countryPinned ? texts.country : BwfLocaleCountry();
        std::memcpy(serial, texts.serial, sizeof serial);
    }
    if (country != 0) {
        ref[0] = static_cast<unsigned char>(country);
        ref[1] = 0;
    }
    std::memcpy(ref + 5, serial, 12);
    static std::mt19937 generator{std::random_device{}()};
    static std::mutex generatorLock;
    int number = 0;
    {
        std::lock_guard<std::mutex> guard(generatorLock);
        number = static_cast<int>(generator() % 1000000000u);
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09d", number);
    std::memcpy(ref + 23, digits, 9);
    ref[31] = 0;
    if (text != nullptr) {
        BwfCopyAnsi(text, record_ + kOriginator, 32);
        record_[kOriginator + 31] = 0;
    }
    return S_OK;
}

HRESULT CBroadcastWave::SetTimeReference(std::uint32_t low, std::uint32_t high) {
    for (int i = 0; i < 4; ++i) {
        record_[kTimeReference + i] = static_cast<unsigned char>(low >> (8 * i));
        record_[kTimeReference + 4 + i] = static_cast<unsigned char>(high >> (8 * i));
    }
    return S_OK;
}

HRESULT CBroadcastWave::SetCodingHistory(std::int32_t sampleRate, std::int32_t bitsPerSample,
                                         std::int32_t channels) {
    char originator[33];
    {
        std::lock_guard<std::mutex> guard(BwfTexts().lock);
        std::memcpy(originator, BwfTexts().originator, sizeof originator);
    }
    char text[256];
    std::snprintf(text, sizeof text, "A=PCM,F=%d,W=%d,M=%s,T=%s", sampleRate, bitsPerSample,
                  channels == 2 ? "stereo" : "mono", originator);
    std::memset(record_ + kCodingHistory, 0, 256);
    std::memcpy(record_ + kCodingHistory, text, std::strlen(text) + 1);
    return S_OK;
}

HRESULT CBroadcastWave::StampDateTime() {
    const std::tm now = BwfNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", (now.tm_year + 1900) % 10000,
                  (now.tm_mon + 1) % 100, now.tm_mday % 100);
    std::memcpy(record_ + kOriginationDate, text, 10);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour % 100, now.tm_min % 100,
                  now.tm_sec % 100);
    std::memcpy(record_ + kOriginationTime, text, 8);
    std::snprintf(text, sizeof text, "%02d%02d%02d", now.tm_hour % 100, now.tm_min % 100,
                  now.tm_sec % 100);
    std::memcpy(record_ + kOriginatorReference + 17, text, 6);
    return S_OK;
}
