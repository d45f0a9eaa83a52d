// Version texts looked up in a module's version block.
#include "foundation/settings/version_info.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int kPlugInModule;

TEST(VersionInfo, LooksUpTheUsEnglishUnicodeTableOnly) {
    foundation::SetModuleVersionBlock(
        &kPlugInModule,
        "\\StringFileInfo\\040904b0\\FileVersion=4.0.1.7\r\n"
        "\\StringFileInfo\\040704b0\\ProductName=Deutsch\n"
        "\\StringFileInfo\\040904b0\\Comments=\n"
        "\\StringFileInfo\\040904b0\\LegalCopyright=\xC2\xA9 Quorvane");
    const struct {
        const char16_t* key;
        BOOL found;
        std::u16string value;
    } cases[] = {
        {u"FileVersion", TRUE, u"4.0.1.7"},
        {u"LegalCopyright", TRUE, u"\u00a9 Quorvane"},
        {u"Comments", TRUE, u""},
        {u"ProductName", FALSE, u""},  // only in another language's table
        {u"FileVer", FALSE, u""},
    };
    for (const auto& c : cases) {
        CString out(u"stale");
        EXPECT_EQ(c.found, GetModuleVersionString(&kPlugInModule, CString(c.key), &out));
        EXPECT_EQ(c.value, out.str()) << platform::text::toUtf8(c.key);
    }
    int other;
    CString out(u"stale");
    EXPECT_FALSE(GetModuleVersionString(&other, CString(u"FileVersion"), &out));
    EXPECT_TRUE(out.IsEmpty());
}

TEST(VersionInfo, OversizedBlocksAreNotRead) {
    std::string block = "\\StringFileInfo\\040904b0\\FileVersion=1.0\n";
    block.resize(foundation::kMaxVersionBlockBytes, ' ');
    foundation::SetModuleVersionBlock(&kPlugInModule, block);
    CString out;
    EXPECT_TRUE(GetModuleVersionString(&kPlugInModule, CString(u"FileVersion"), &out));
    block += ' ';
    foundation::SetModuleVersionBlock(&kPlugInModule, block);
    EXPECT_FALSE(GetModuleVersionString(&kPlugInModule, CString(u"FileVersion"), &out));
}

}  // namespace
