// tableclip.exe's resources as Windows reads them: the window's icon by the name Qt's
// window class loads it by, at every size drawn from the SVG, and the version resource
// that Explorer's Properties show.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Set by tests/windows/CMakeLists.txt.
const wchar_t* const kExe = TABLECLIP_EXE;

// Lets unique_ptr hold the HMODULE; without it the default deleter would call delete on a module
// handle.
struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

TEST(ExeResources, TheIconByTheNameQtLoads) {
  // Loaded as data, the exe runs no code and is only a source of resources, which is all the calls
  // below need.
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser> exe(
      LoadLibraryExW(kExe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_NE(exe, nullptr) << "error " << GetLastError();
  for (const int size : {16, 24, 32, 48, 64, 256}) {
    SCOPED_TRACE(size);
    HICON icon = static_cast<HICON>(
        LoadImageW(exe.get(), L"IDI_ICON1", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << "error " << GetLastError();
    ICONINFO info{};
    // GetIconInfo makes two new bitmaps that belong to the caller, hence the two DeleteObject
    // calls besides DestroyIcon.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    ASSERT_NE(GetObjectW(info.hbmColor, sizeof colour, &colour), 0);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(ExeResources, TheVersionAsExplorerShowsIt) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(kExe, &ignored);
  ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
  // A string serves as the byte buffer; the pointers VerQueryValueW returns point into it, so it
  // must outlive them and none of them is freed.
  std::string data(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(kExe, 0, size, data.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit parts, high word first: 0x00010002 and 0x00030000 read as 1.2.3.
  // The fourth part isn't compared.
  EXPECT_EQ(std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                std::to_wstring(HIWORD(fixed->dwFileVersionLS)),
            TABLECLIP_VERSION);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // The language and code page the strings are filed under, as Explorer looks them up.
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // Four bytes are one pair of language and code page; only the first pair is used.
  ASSERT_GE(length, 4u);
  const auto* translation = static_cast<const WORD*>(value);
  wchar_t block[64];
  // Each number is zero-padded to four hex digits, as in the block names: 0x0411 and 0x04b0 give
  // \StringFileInfo\041104b0\.
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

  const struct {
    const wchar_t* key;
    std::wstring expected;
  } cases[] = {
      {L"ProductName", TABLECLIP_PRODUCT},     {L"ProductVersion", TABLECLIP_VERSION},
      {L"FileVersion", TABLECLIP_VERSION},     {L"FileDescription", TABLECLIP_DESCRIPTION},
      {L"CompanyName", TABLECLIP_VENDOR},      {L"LegalCopyright", TABLECLIP_COPYRIGHT},
      {L"OriginalFilename", L"tableclip.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.key));
    const std::wstring key = std::wstring(block) + c.key;
    // Asserted, because after a failed lookup value could still point at the previous string.
    ASSERT_TRUE(VerQueryValueW(data.data(), key.c_str(), &value, &length));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), c.expected);
  }
}

}  // namespace
