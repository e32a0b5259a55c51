// SPDX-License-Identifier: MIT
// The version resource of the running executable, read back with the system's version calls; or
// of the executable that GLOWDANCE_VERSION_RESOURCE_FILE names, for a program that has no tests
// of its own inside.
#include "glowdance/version.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace glowdance {
namespace {

// Reads the version resource of an executable and compares its numbers and texts with the expected
// ones. The path comes from an environment variable or, without it, from the running module.
// Before each test the fixture loads the whole resource into one buffer; the numeric block and the
// text entries are then looked up inside that buffer, so pointers into it hold as long as the
// fixture does. Narrow expected texts are widened character by character, without decoding.
std::wstring Widen(const std::string& Text) {
    return std::wstring(Text.begin(), Text.end());
}

// Returns the running module's path, or an empty string when the call fails. A result as long as
// the buffer means that the path was cut, so the buffer doubles, from 260 to 520 characters and so
// on, until the path fits with room to spare.
std::wstring OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The first call returns the size with the terminating zero, the second the length without it: a
// path of 8 characters gives 9, then 8, and the resize drops the zero. A variable that is set but
// empty gives an empty path, which SetUp rejects.
std::wstring PathUnderTest() {
    if (const DWORD length =
            GetEnvironmentVariableW(L"GLOWDANCE_VERSION_RESOURCE_FILE", nullptr, 0)) {
        std::wstring path(length, L'\0');
        path.resize(
            GetEnvironmentVariableW(L"GLOWDANCE_VERSION_RESOURCE_FILE", path.data(), length));
        return path;
    }
    return OwnPath();
}

class VersionResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = PathUnderTest();
        // A fatal failure in SetUp keeps the test body from running, so the lookups can rely on a
        // filled buffer.
        ASSERT_FALSE(path_.empty());
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &handle);
        ASSERT_NE(size, 0u) << "the executable has no version resource";
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, data_.data()));
    }

    const VS_FIXEDFILEINFO* Fixed() {
        void* value = nullptr;
        UINT length = 0;
        // The root query yields the fixed block, with its length in bytes. The result points into
        // data_, so the caller must not free it.
        if (!VerQueryValueW(data_.data(), L"\\", &value, &length) ||
            length < sizeof(VS_FIXEDFILEINFO)) {
            return nullptr;
        }
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }

    // The string entry in the block that the resource's first translation names.
    std::wstring Entry(const std::wstring& Name) {
        struct Translation {
            WORD Language;
            WORD CodePage;
        };
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
            length < sizeof(Translation)) {
            // ASSERT macros need a function that returns void; here the failure is recorded and an
            // empty text goes back to the caller.
            ADD_FAILURE() << "no translation in the version resource";
            return {};
        }
        const auto* translation = static_cast<const Translation*>(value);
        wchar_t block[64];
        // Language and code page become eight hex digits: 0x0409 and 0x04B0 select the block
        // 040904b0. The prefix takes 25 characters, well within the 64.
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->Language,
                 translation->CodePage);
        const std::wstring query = block + Name;
        if (!VerQueryValueW(data_.data(), query.c_str(), &value, &length) || length == 0) {
            ADD_FAILURE() << "no entry " << std::string(Name.begin(), Name.end());
            return {};
        }
        // The length counts the terminating zero where there is one.
        std::wstring text(static_cast<const wchar_t*>(value), length);
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        return text;
    }

    [[nodiscard]] const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    std::vector<std::uint8_t> data_;
};

TEST_F(VersionResourceTest, FileAndProductVersionsAreOnePointZeroPointZeroPointOne) {
    const VS_FIXEDFILEINFO* fixed = Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so this is 0x00010000, or 1.0; the lower half below is
    // 0x00000001, or 0.1. Together they read 1.0.0.1.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    // The mask tells which flag bits are valid; none of those may be set, such as the debug or
    // prerelease flag.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
}

TEST_F(VersionResourceTest, TextEntriesAreThePublishers) {
    struct Case {
        const wchar_t* Name;
        std::string Expected;
    };
    const Case cases[] = {
        {L"FileVersion", "1.00.0001"},
        {L"ProductVersion", "1.00.0001"},
        {L"FileDescription", "Glowdance with Num/Caps/Scroll lock keys"},
        {L"InternalName", "Glowdance"},
        {L"ProductName", GLOWDANCE_PRODUCT_NAME},
        {L"CompanyName", GLOWDANCE_COMPANY},
        {L"LegalCopyright", GLOWDANCE_COPYRIGHT},
        {L"Comments", GLOWDANCE_COMMENTS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entry(c.Name), Widen(c.Expected))
            << std::string(c.Name, c.Name + std::wcslen(c.Name));
    }
    // The same record as the version header of the other builds.
    EXPECT_EQ(Entry(L"FileVersion"), Widen(GLOWDANCE_VERSION_TEXT));
    EXPECT_EQ(Entry(L"FileDescription"), Widen(GLOWDANCE_FILE_DESCRIPTION));
    EXPECT_EQ(Entry(L"InternalName"), Widen(GLOWDANCE_INTERNAL_NAME));
}

TEST_F(VersionResourceTest, OriginalFileNameIsThisExecutables) {
    const std::wstring& path = Path();
    const auto slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // The comparison ignores case, as Windows file names do; -1 marks both strings as
    // zero-terminated.
    EXPECT_EQ(CompareStringOrdinal(Entry(L"OriginalFilename").c_str(), -1, name.c_str(), -1, TRUE),
              CSTR_EQUAL);
}

} // namespace
} // namespace glowdance
