/*
 * Sets up what UI tests need around them: a DBDEMOS alias in a configuration directory of its own,
 * SQL for a customer table, and a record of error boxes. The alias works by redirecting
 * XDG_CONFIG_HOME, and the recorder by a hook in the application object. Both last as long as
 * their objects.
 */
#include "tests/ui/ui_fixture.h"

#include <QCoreApplication>
#include <fstream>

#include "platform/ui/application.h"

namespace tableclip::testing {

DbdemosAlias::DbdemosAlias(const std::filesystem::path& directory)
    : had_value_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
      former_(qgetenv("XDG_CONFIG_HOME")) {
  std::filesystem::create_directories(config_.path() / "tableclip");
  std::ofstream(config_.path() / "tableclip" / "aliases.ini")
      << "[DBDEMOS]\npath = " << directory.string() << "\n";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path().string()));
}

DbdemosAlias::~DbdemosAlias() {
  // qgetenv returns an empty array for unset and empty alike; had_value_ tells them apart.
  if (had_value_) {
    qputenv("XDG_CONFIG_HOME", former_);
  } else {
    qunsetenv("XDG_CONFIG_HOME");
  }
}

std::string NumberedCustomers(int rows) {
  std::string sql =
      "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), City VARCHAR(20), "
      "Notes TEXT);\nBEGIN;\n";
  // Row 1 becomes (1001, 'Company 1', '仙台', '1') and row 2 (1002, 'Company 2', NULL, '2'); zero
  // rows leave an empty table.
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
        shown_.push_back({caption, text});
        if (modal) QCoreApplication::processEvents();
      });
}

ErrorBoxes::~ErrorBoxes() {
  // The hook captures this, so it must go before the object does.
  static_cast<TApplication*>(QCoreApplication::instance())->SetErrorBoxHook(nullptr);
}

}  // namespace tableclip::testing
