// The broadcast-wave record: its fields at their offsets, as the wave files
// store them.
#include "audio/data/broadcast_wave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string BwfField(const CBroadcastWave& r, std::size_t at, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(r.Bytes()) + at, size);
}

TEST(BroadcastWaveTest, CodingHistoryNamesFormatAndOriginator) {
    SetBroadcastWaveOriginator(nullptr, nullptr, nullptr);
    CBroadcastWave r;
    r.SetCodingHistory(44100, 16, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.Bytes()) + 602, "A=PCM,F=44100,W=16,M=stereo,T=");
    for (int channels : {1, 4, 6}) {
        r.SetCodingHistory(48000, 24, channels);
        EXPECT_STREQ(reinterpret_cast<const char*>(r.Bytes()) + 602,
                     "A=PCM,F=48000,W=24,M=mono,T=");
    }
    // The process originator text is cut to 32 bytes.
    SetBroadcastWaveOriginator(u"A product name of many letters", u"12.34", u"SERIAL-NUMBER-LONG");
    r.SetCodingHistory(8000, 8, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.Bytes()) + 602,
                 "A=PCM,F=8000,W=8,M=mono,T=A product name of many letters 1");
}

TEST(BroadcastWaveTest, StampAndOriginatorReference) {
    SetBroadcastWaveOriginator(u"Vexil", u"2", u"ABCDEFGHIJKLMNOP");
    SetBroadcastWaveCountry("DE");
    SetBroadcastWaveClock([] {
        std::tm t{};
        t.tm_year = 104;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = 9;
        t.tm_min = 7;
        t.tm_sec = 2;
        return t;
    });
    CBroadcastWave r;
    r.SetOriginator(u"\u00c9mile");
    r.StampDateTime();
    SetBroadcastWaveClock(nullptr);
    EXPECT_EQ(BwfField(r, 256, 6), std::string("\xC9mile\0", 6));  // Windows-1252
    EXPECT_EQ(BwfField(r, 320, 10), "2004-03-05");
    EXPECT_EQ(BwfField(r, 330, 8), "09:07:02");
    const std::string ref = BwfField(r, 288, 32);
    EXPECT_EQ(ref.substr(0, 5), std::string("D\0   ", 5));
    EXPECT_EQ(ref.substr(5, 12), std::string("ABCDEFGHIJK\0", 12));
    EXPECT_EQ(ref.substr(17, 6), "090702");
    for (int i = 23; i < 31; ++i) {
        EXPECT_TRUE(ref[i] >= '0' && ref[i] <= '9') << i;
    }
    EXPECT_EQ(ref[31], '\0');
    // Without a territory the country bytes stay spaces.
    SetBroadcastWaveCountry(nullptr);
    r.SetOriginator(nullptr);
    EXPECT_EQ(BwfField(r, 288, 2), "  ");
    EXPECT_EQ(BwfField(r, 256, 1), std::string(1, '\0'));
}

TEST(BroadcastWaveTest, AssignCopiesAtMostTheRecord) {
    std::vector<unsigned char> big(900, 0x5A);
    CBroadcastWave r;
    r.Assign(big.data(), 900);
    EXPECT_EQ(r.Bytes()[857], 0x5A);
    std::vector<unsigned char> small(100, 0x11);
    r.Assign(small.data(), 100);
    EXPECT_EQ(r.Bytes()[99], 0x11);
    EXPECT_EQ(r.Bytes()[100], 0x5A);
    r.Assign(nullptr, 50);
    r.Assign(small.data(), 0);
    EXPECT_EQ(r.Bytes()[0], 0x11);
    CBroadcastWave copy(r);
    EXPECT_EQ(std::memcmp(copy.Bytes(), r.Bytes(), CBroadcastWave::kBytes), 0);
}

TEST(BroadcastWaveTest, DescriptionAndTimeReference) {
    CBroadcastWave r;
    r.SetDescription(std::u16string(300, u'x').c_str());
    EXPECT_EQ(BwfField(r, 0, 255), std::string(255, 'x'));
    EXPECT_EQ(r.Bytes()[255], 0);
    r.SetTimeReference(0x04030201u, 0x08070605u);
    EXPECT_EQ(BwfField(r, 338, 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
}

}  // namespace
