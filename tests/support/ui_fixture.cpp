/*
 * Prepares the surroundings of a window test: an alias file found through an environment variable,
 * SQL for a numbered customer table, and a record of the error boxes. DbdemosAlias and ErrorBoxes
 * change state of the whole process and undo it in their destructors, so each has to live as long
 * as the test relies on it.
 */
#include "tests/support/ui_fixture.h"

#include <QCoreApplication>
#include <fstream>

#include "platform/base/utf8_path.h"
#include "platform/ui/application.h"

namespace tableclip::testing {
namespace {

// Where the program looks for tableclip/aliases.ini.
#ifdef _WIN32
constexpr const char* kConfigHome = "APPDATA";
#else
constexpr const char* kConfigHome = "XDG_CONFIG_HOME";
#endif

}  // namespace

DbdemosAlias::DbdemosAlias(const std::filesystem::path& directory)
    : DbdemosAlias(AliasFileText{"[DBDEMOS]\npath = " + Utf8FromPath(directory) + "\n"}) {}

// The former value is read in the initializer list, before the body overwrites the variable.
// had_value_ keeps a variable that was set but empty apart from one that was not set.
DbdemosAlias::DbdemosAlias(const AliasFileText& file)
    : had_value_(qEnvironmentVariableIsSet(kConfigHome)), former_(qgetenv(kConfigHome)) {
  std::filesystem::create_directories(config_.path() / "tableclip");
  std::ofstream(File()) << file.text;
  qputenv(kConfigHome, QByteArray::fromStdString(config_.path().string()));
}

DbdemosAlias::~DbdemosAlias() {
  if (had_value_) {
    qputenv(kConfigHome, former_);
  } else {
    qunsetenv(kConfigHome);
  }
}

std::string NumberedCustomers(int rows) {
  std::string sql =
      "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), City VARCHAR(20), "
      "Notes TEXT);\nBEGIN;\n";
  // The inserts share the transaction opened above; otherwise SQLite would commit each row on its
  // own.
  for (int n = 1; n <= rows; ++n) {
    const std::string number = std::to_string(n);
    sql += "INSERT INTO customer VALUES (" + std::to_string(1000 + n) + ", 'Company " + number +
           "', " + (n % 2 == 1 ? "'仙台'" : "NULL") + ", '" + number + "');\n";
  }
  return sql + "COMMIT;\n";
}

ErrorBoxes::ErrorBoxes(bool modal) {
  static_cast<TApplication*>(QCoreApplication::instance())
      ->SetErrorBoxHook([this, modal](const QString& caption, const QString& text) {
        // The box is recorded before any events run, so one raised by those events comes after it
        // in the list.
        shown_.push_back({caption, text});
        if (modal) QCoreApplication::processEvents();
      });
}

ErrorBoxes::~ErrorBoxes() {
  // The hook holds a pointer to this object, so it must be gone before the object is.
  static_cast<TApplication*>(QCoreApplication::instance())->SetErrorBoxHook(nullptr);
}

}  // namespace tableclip::testing
