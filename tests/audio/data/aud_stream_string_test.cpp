// The counted ANSI strings of a project's audio data (file names, clip
// names): both writers and both readers keep texts to one length, so a long
// name reads back exactly as it was written, and a stored text no writer
// could produce reads as the writer would have cut it.
#include "audio/data/aud_stream_string.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/data/aud_event_record.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;

// One of the two implementations of the form, seen through u16strings.
struct StringForm {
    const char* name;
    HRESULT (*write)(IStream*, const std::u16string&);
    HRESULT (*read)(IStream*, std::u16string*);
    HRESULT refused;  // what a damaged count answers
};

HRESULT WritePlain(IStream* s, const std::u16string& t) {
    return WriteAudString(s, t);
}
HRESULT ReadPlain(IStream* s, std::u16string* t) {
    return ReadAudString(s, t);
}
HRESULT WriteRecord(IStream* s, const std::u16string& t) {
    return WriteAudioString(s, CString(t));
}
HRESULT ReadRecord(IStream* s, std::u16string* t) {
    CString text(u"untouched");
    const HRESULT hr = ReadAudioString(s, &text);
    *t = std::u16string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    return hr;
}

const StringForm kForms[] = {
    {"file-list form", &WritePlain, &ReadPlain, E_FAIL},
    {"event-record form", &WriteRecord, &ReadRecord, STG_E_READFAULT},
};

// A text of `n` characters that shows where it was cut.
std::u16string Name(std::size_t n) {
    std::u16string t(n, u'a');
    for (std::size_t i = 0; i < n; i += 1000) {
        t[i] = static_cast<char16_t>(u'A' + (i / 1000) % 26);
    }
    return t;
}

std::uint32_t StoredCount(const Image& bytes) {
    return bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

TEST(AudStreamStringTest, NamesAtAndPastTheLimitRoundTripCutAlike) {
    ASSERT_EQ(kAudStringMaxChars, 32767u);
    for (const StringForm& form : kForms) {
        SCOPED_TRACE(form.name);
        for (const std::size_t length :
             {std::size_t{0}, std::size_t{1}, kAudStringMaxChars - 1, kAudStringMaxChars,
              kAudStringMaxChars + 1, std::size_t{40000}}) {
            SCOPED_TRACE(length);
            const std::u16string text = Name(length);
            const std::u16string kept = text.substr(0, kAudStringMaxChars);
            auto stream = persist_test::MemoryStream();
            ASSERT_EQ(form.write(stream.Get(), text), S_OK);
            const Image bytes = persist_test::StreamBytes(stream.Get());
            const std::uint32_t count = kept.empty() ? 0 : static_cast<std::uint32_t>(kept.size() + 1);
            ASSERT_EQ(bytes.size(), 4 + count);
            EXPECT_EQ(StoredCount(bytes), count);
            // Both readers take what either writer wrote, unchanged.
            for (const StringForm& reader : kForms) {
                auto back = persist_test::MemoryStream(bytes);
                std::u16string got;
                ASSERT_EQ(reader.read(back.Get(), &got), S_OK) << reader.name;
                EXPECT_EQ(got, kept) << reader.name;
                EXPECT_EQ(persist_test::Position(back.Get()), bytes.size()) << reader.name;
            }
        }
    }
}

// Stored by hand: texts longer than any writer keeps read as the writer would
// have cut them, and the stream goes on behind the whole stored text; counts
// beyond the bound are damage.
TEST(AudStreamStringTest, StoredTextsPastTheLimitReadAsTheWriterWouldCutThem) {
    struct Case {
        std::uint32_t chars;  // stored characters, before the zero
        bool refused;
    };
    for (const StringForm& form : kForms) {
        SCOPED_TRACE(form.name);
        for (const Case c : {Case{kAudStringMaxChars, false}, Case{kAudStringMaxChars + 1, false},
                             Case{kAudStringMaxBytes - 1, false}, Case{kAudStringMaxBytes, true}}) {
            SCOPED_TRACE(c.chars);
            const std::u16string text = Name(c.chars);
            Bytes stored;
            stored.u32(c.chars + 1);
            for (const char16_t ch : text) {
                stored.u8(static_cast<std::uint8_t>(ch));
            }
            stored.u8(0).u32(0xC0FFEE);
            auto stream = persist_test::MemoryStream(stored);
            std::u16string got = u"untouched";
            if (c.refused) {
                EXPECT_EQ(form.read(stream.Get(), &got), form.refused);
                EXPECT_EQ(got, u"untouched");
                continue;
            }
            ASSERT_EQ(form.read(stream.Get(), &got), S_OK);
            const std::u16string kept = text.substr(0, kAudStringMaxChars);
            EXPECT_EQ(got, kept);
            std::uint32_t marker = 0;
            ULONG done = 0;
            ASSERT_EQ(stream->Read(&marker, 4, &done), S_OK);
            EXPECT_EQ(marker, 0xC0FFEEu);
            // What was read writes back as the same bytes a cut name gives.
            auto again = persist_test::MemoryStream();
            ASSERT_EQ(form.write(again.Get(), got), S_OK);
            EXPECT_EQ(StoredCount(persist_test::StreamBytes(again.Get())), kept.size() + 1);
        }
    }
}

}  // namespace
