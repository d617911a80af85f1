#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/base/utf8_path.h"
#include "platform/os/file_names.h"
#include "platform/os/user_folders.h"
#include "platform/query/aliases.h"

namespace tableclip {
namespace {

namespace fs = std::filesystem;

TEST(WindowsAliasSettings, AliasFileUnderAppDataSampleBesideTheProgram) {
  const AliasSettings settings = AliasSettings::ForFolders(LR"(C:\Users\me\AppData\Roaming)",
                                                           LR"(D:\Tools\tableclip\tableclip.exe)");
  EXPECT_EQ(settings.config_file.wstring(),
            LR"(C:\Users\me\AppData\Roaming\tableclip\aliases.ini)");
  EXPECT_EQ(settings.builtin_dbdemos.wstring(), LR"(D:\Tools\tableclip\sample)");
}

TEST(WindowsAliasSettings, NeitherKnownLeavesBothEmpty) {
  const AliasSettings settings = AliasSettings::ForFolders({}, {});
  EXPECT_TRUE(settings.config_file.empty());
  EXPECT_TRUE(settings.builtin_dbdemos.empty());
}

TEST(WindowsAliasSettings, FromEnvironmentReadsAppDataAndTheExecutable) {
  ASSERT_EQ(_wputenv_s(L"APPDATA", LR"(C:\roaming テスト)"), 0);
  const AliasSettings settings = AliasSettings::FromEnvironment();
  EXPECT_EQ(settings.config_file.wstring(), LR"(C:\roaming テスト\tableclip\aliases.ini)");
  EXPECT_EQ(settings.builtin_dbdemos,
            (ExecutablePath().parent_path() / L"sample").lexically_normal());
  EXPECT_EQ(ExecutablePath().filename().wstring(), L"os_parts_test.exe");
}

TEST(WindowsAliasSettings, RelativePathIsTakenFromTheFilesFolder) {
  const fs::path root = fs::temp_directory_path() / L"tableclip alias テスト";
  fs::remove_all(root);
  fs::create_directories(root / L"tableclip" / L"データ");
  {
    std::FILE* ini = _wfopen((root / L"tableclip" / L"aliases.ini").c_str(), L"wb");
    ASSERT_NE(ini, nullptr);
    std::fputs("[SALES]\r\npath = \xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\r\n", ini);  // データ
    std::fclose(ini);
  }
  const AliasSettings settings = AliasSettings::ForFolders(root, LR"(C:\x\tableclip.exe)");
  EXPECT_EQ(ResolveAlias(u"sales", settings), root / L"tableclip" / L"データ");
  fs::remove_all(root);
}

TEST(WindowsFileNames, RootOfEveryKindOfName) {
  const struct {
    const char* name;
    std::size_t root;
  } cases[] = {
      {R"(C:\data\x)", 3},
      {"c:/data", 3},
      {R"(\\fileserver\data\x)", 18},
      {R"(\\fileserver\data)", 17},
      {"//server/share/x", 15},
      {R"(\\?\UNC\srv\sh\x)", 15},
      {R"(\\?\Z:\tmp)", 7},
      {R"(\\.\C:\tmp)", 7},
      {"\\\\?\\Volume{1}\\x", 14},
      {R"(\dir)", 0},
      {"C:dir", 0},
      {"data", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RootLength(c.name), c.root);
  }
}

TEST(WindowsFileNames, UriPathsOfDrivesAndShares) {
  const struct {
    const wchar_t* path;
    const char* uri_path;
  } cases[] = {
      {LR"(C:\data\customer.db)", "/C:/data/customer.db"},
      {LR"(\\fileserver\data\customer.db)", "//fileserver/data/customer.db"},
      {LR"(\\?\UNC\fileserver\data\customer.db)", "//?/UNC/fileserver/data/customer.db"},
      {LR"(\\?\C:\data\customer.db)", "//?/C:/data/customer.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri_path);
    EXPECT_EQ(UriPathOf(c.path), c.uri_path);
  }
}

TEST(WindowsAliasSettings, AbsolutePathsAreTakenAsWritten) {
  const fs::path root = fs::temp_directory_path() / L"tableclip absolute テスト";
  fs::remove_all(root);
  fs::create_directories(root / L"tableclip");
  fs::create_directories(root / L"データ");
  const std::string data = Utf8FromPath(root / L"データ");
  std::string forward = data;
  for (char& c : forward) c = c == '\\' ? '/' : c;
  const std::string long_name = "\\\\?\\" + data;
  const struct {
    const char* name;
    std::string path;
    std::string found;
  } cases[] = {
      {"drive path", data, data},
      {"forward slashes", forward, data},
      {"quoted, as Explorer copies it", '"' + data + '"', data},
      {"long name", long_name, long_name},
      {"dot-dot after the root", data + "\\..\\データ", data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::FILE* ini = _wfopen((root / L"tableclip" / L"aliases.ini").c_str(), L"wb");
      ASSERT_NE(ini, nullptr);
      std::fputs(("[SALES]\r\npath = " + c.path + "\r\n").c_str(), ini);
      std::fclose(ini);
    }
    const AliasSettings settings = AliasSettings::ForFolders(root, LR"(C:\x\tableclip.exe)");
    EXPECT_EQ(Utf8FromPath(ResolveAlias(u"sales", settings)), c.found);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tableclip
