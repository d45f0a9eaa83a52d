/*
 * Moves typed settings between memory and an INI file, with sorting and stepping helpers for
 * folder listings at the end. Transfer formats or parses one value by its type code and goes
 * through ReadText and WriteText, which use the profile functions directly or, between
 * BeginTransfers and EndTransfers, an in-memory copy. Whether open_ is set decides the route, and
 * openDepth_ lets nested pairs share that copy. Changes made on the copy reach the disk at the
 * outermost EndTransfers, so each begin needs its end.
 */
#include "audio/engine/ini/ini_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/format.h"
#include "platform/system/ini.h"

namespace {

constexpr DWORD kIniMaxText = 256;  // 255 characters and the terminator

// Leading blanks, sign and decimal digits, saturating at the long's limits
// (what the C library's wide-to-long conversion gives on a 32-bit long).
std::int32_t IniTextToLong(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i] - u'0');
        // Capping at each digit keeps a long digit string from overflowing 64 bits. The cap is
        // 2147483648, one above the positive limit, so that "-2147483648" still converts exactly;
        // a positive value is brought down to 2147483647 below.
        if (v > std::int64_t{INT32_MAX} + 1) {
            v = std::int64_t{INT32_MAX} + 1;
        }
    }
    if (negative) {
        v = -v;
    }
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(v);
}

float IniTextToFloat(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) {
        // Characters outside ASCII become '?', which ends the number at that point instead of
        // being cut down to some other character.
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    double d = 0.0;
    // Text after the number is ignored, so "0.5x" gives 0.5; text that does not begin with a
    // number gives 0.
    if (std::sscanf(narrow.c_str(), "%lf", &d) != 1) {
        return 0.0f;
    }
    return static_cast<float>(d);
}

}  // namespace

CIniFile::CIniFile(const WCHAR* moduleName) {
    if (moduleName == nullptr) {
        return;
    }
    std::u16string name(moduleName);
    // A null name or one above 128 characters leaves the path empty.
    if (name.size() > 128) {
        return;
    }
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) {
        // The dot itself is kept: "mixer.v2.exe" becomes "mixer.v2.INI".
        name.resize(dot + 1);
        name += u"INI";
    }
    path_ = std::move(name);
}

CIniFile::~CIniFile() = default;

int CIniFile::LoadOrSave(bool /*save*/) {
    return 1;
}

void CIniFile::BeginTransfers() {
    if (openDepth_++ > 0) {
        return;
    }
    // When no path can be resolved the copy starts blank and has no path, and EndTransfers then
    // skips the save.
    const auto file = platform::ini::resolveProfilePath(path_);
    open_ = std::make_unique<platform::ini::IniFile>(file.empty() ? platform::ini::IniFile()
                                                                  : platform::ini::IniFile(file));
}

bool CIniFile::EndTransfers() {
    // An end without a begin, or an inner one of a nested pair, has nothing to write and counts as
    // success.
    if (openDepth_ == 0 || --openDepth_ > 0) {
        return true;
    }
    // Moving the copy out returns later transfers to the direct route, whether or not the save
    // succeeds.
    const std::unique_ptr<platform::ini::IniFile> file = std::move(open_);
    if (!file->modified() || file->path().empty()) {
        return true;
    }
    return !file->save();
}

std::u16string CIniFile::ReadText(const WCHAR* section, const WCHAR* key) {
    if (open_ == nullptr) {
        WCHAR buffer[kIniMaxText] = {};
        GetPrivateProfileStringW(section, key, u"", buffer, kIniMaxText, path_.c_str());
        return buffer;
    }
    std::u16string text = open_->value(section, key).value_or(std::u16string());
    // The copy can hold longer values; cutting at 255 characters gives the same text as the direct
    // route, whose buffer has that limit.
    if (text.size() > kIniMaxText - 1) {
        text.resize(kIniMaxText - 1);
    }
    return text;
}

void CIniFile::WriteText(const WCHAR* section, const WCHAR* key, const WCHAR* text) {
    if (open_ == nullptr) {
        WritePrivateProfileStringW(section, key, text, path_.c_str());
    } else if (text == nullptr) {
        open_->removeKey(section, key);
    } else {
        open_->setValue(section, key, text);
    }
}

void CIniFile::RemoveSection(const WCHAR* section) {
    if (open_ == nullptr) {
        // A null key makes the profile function delete the whole section.
        WritePrivateProfileStringW(section, nullptr, nullptr, path_.c_str());
    } else {
        open_->removeSection(section);
    }
}

bool CIniFile::Transfer(bool save, const WCHAR* section, const WCHAR* key, int type, void* value,
                        const void* defaultValue) {
    if (type < kFloat) {
        return false;
    }
    if (save) {
        std::u16string text;
        switch (type) {
            case kInt:
            case kLong:
                text = platform::text::formatW(u"%d", *static_cast<const std::int32_t*>(value));
                break;
            case kUInt:
            case kULong:
                text = platform::text::formatW(u"%u", *static_cast<const std::uint32_t*>(value));
                break;
            case kFloat:
                text = platform::text::formatW(
                    u"%f", static_cast<double>(*static_cast<const float*>(value)));
                break;
            default: {
                const auto* s = static_cast<const WCHAR*>(value);
                size_t n = 0;
                // The bounds are tested before the character, so an array filled to its end
                // without a terminator is not read past it.
                while (n < 255 && n < static_cast<size_t>(type) && s[n] != 0) {
                    ++n;
                }
                text.assign(s, n);
                break;
            }
        }
        WriteText(section, key, text.c_str());
        return true;
    }

    const std::u16string text = ReadText(section, key);
    // An empty value counts as missing, so a text saved as empty loads as its default.
    if (text.empty()) {
        if (type >= 0) {
            auto* out = static_cast<WCHAR*>(value);
            const auto* def = static_cast<const WCHAR*>(defaultValue);
            size_t n = 0;
            // A null default is allowed for texts and gives an empty one; the number branch below
            // copies from its default and needs a valid pointer.
            while (def != nullptr && n < static_cast<size_t>(type) && def[n] != 0) {
                out[n] = def[n];
                ++n;
            }
            if (n < static_cast<size_t>(type)) {
                out[n] = 0;
            }
            return true;
        }
        const size_t size = type == kFloat ? sizeof(float) : sizeof(std::int32_t);
        std::memcpy(value, defaultValue, size);
        return true;
    }
    switch (type) {
        case kInt:
        case kLong:
            *static_cast<std::int32_t*>(value) = IniTextToLong(text);
            break;
        case kUInt:
        case kULong:
            *static_cast<std::uint32_t*>(value) = static_cast<std::uint32_t>(IniTextToLong(text));
            break;
        case kFloat:
            *static_cast<float*>(value) = IniTextToFloat(text);
            break;
        default: {
            auto* out = static_cast<WCHAR*>(value);
            const size_t n = std::min(text.size(), static_cast<size_t>(type));
            std::memcpy(out, text.data(), n * sizeof(WCHAR));
            // The terminator is written only if there is room. With type 4, "abc" is terminated
            // and "abcd" fills the array without one, so readers must stop at the size too.
            if (n < static_cast<size_t>(type)) {
                out[n] = 0;
            }
            break;
        }
    }
    return true;
}

int CompareFindDataName(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    return platform::text::compareNoCase(a.cFileName, b.cFileName);
}

int CompareFindDataWriteTime(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    // CompareFileTime gives -1, 0 or 1, so older entries sort first.
    return CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime);
}

int CompareFindDataAccessTime(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    return CompareFileTime(&a.ftLastAccessTime, &b.ftLastAccessTime);
}

int CompareFindDataCreationTime(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    return CompareFileTime(&a.ftCreationTime, &b.ftCreationTime);
}

bool CopyFindEntry(platform::FolderSearch& finder, WIN32_FIND_DATAW& out) {
    // The search fills a local entry, so the caller's one is touched only after success.
    WIN32_FIND_DATAW entry{};
    if (!finder.next(entry)) {
        return false;
    }
    out = entry;
    return true;
}
