// The project's SoundFont files by bank: editing the list, its stored form
// in bank order, and what loading does with repeated banks and with text
// outside the ANSI code page.
#include <gtest/gtest.h>

#include <string>

#include "model/project/soundfont_banks.h"
#include "tests/model/project_record_io.h"

namespace {

using namespace project_records_test;

constexpr std::uint16_t kBanksId = 0x1008;

std::u16string Bank(const CSoundFontBanks& banks, std::int32_t bank) {
    const WCHAR* path = nullptr;
    return banks.GetBank(bank, &path) ? std::u16string(path) : u"<none>";
}

TEST(SoundFontBanks, EditingTheList) {
    CSoundFontBanks banks;
    const WCHAR* path = nullptr;
    EXPECT_EQ(banks.GetBank(1, &path), 0);
    banks.SetBank(1, u"a.sf2");
    banks.SetBank(1, u"b.sf2");
    EXPECT_EQ(Bank(banks, 1), u"b.sf2");
    EXPECT_EQ(banks.GetCount(), 1u);
    EXPECT_EQ(banks.GetBank(1, nullptr), 0);
    banks.SetBank(1, nullptr);  // a null path changes nothing
    EXPECT_EQ(Bank(banks, 1), u"b.sf2");
    banks.RemoveBank(2);  // no entry: nothing happens
    banks.RemoveBank(1);
    EXPECT_EQ(Bank(banks, 1), u"<none>");
}

TEST(SoundFontBanks, BanksAreWrittenInAscendingOrder) {
    CSoundFontBanks banks;
    banks.SetBank(5, u"five.sf2");
    banks.SetBank(1, u"one.sf2");
    banks.SetBank(3, u"three.sf2");

    Bytes body;
    body.u32(3);
    body.u32(1).u32(8).text("one.sf2").u8(0);
    body.u32(3).u32(10).text("three.sf2").u8(0);
    body.u32(5).u32(9).text("five.sf2").u8(0);
    Bytes expected;
    Header(expected, body.data().size(), kBanksId, 0).append(body);
    EXPECT_EQ(SaveImage(&banks), expected.data());
}

TEST(SoundFontBanks, LoadingKeepsTheLastPathOfARepeatedBank) {
    Bytes body;
    body.u32(3);
    body.u32(2).u32(6).text("x.sf2").u8(0);
    body.u32(0xFFFFFFFF).u32(6).text("n.sf2").u8(0);  // a negative bank number
    body.u32(2).u32(6).text("y.sf2").u8(0);
    Bytes image;
    Header(image, body.data().size(), kBanksId, 0).append(body);

    CSoundFontBanks banks;
    ASSERT_EQ(LoadImage(&banks, image), S_OK);
    EXPECT_EQ(banks.GetCount(), 2u);
    EXPECT_EQ(Bank(banks, 2), u"y.sf2");
    EXPECT_EQ(Bank(banks, -1), u"n.sf2");
}

TEST(SoundFontBanks, TextOutsideTheAnsiCodePageComesBackAsQuestionMarks) {
    CSoundFontBanks banks;
    banks.SetBank(1, u"/sf/\u00e9t\u00e9 \u03a9\u266b.sf2");  // é is in the code page, Ω and ♫ are not
    CSoundFontBanks loaded;
    ASSERT_EQ(LoadImage(&loaded, SaveImage(&banks)), S_OK);
    EXPECT_EQ(Bank(loaded, 1), u"/sf/\u00e9t\u00e9 ??.sf2");
}

}  // namespace
