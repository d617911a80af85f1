// Writes DIR/customer.db: table `customer` of ROWS invented rows (default 1,000,000)
// in 12 columns, the same bytes for the same ROWS on every run (fixed seed).
//
//   bench_gen_customer DIR [ROWS]
//
// The file is written beside its final name and renamed when complete, so a cache that
// finds customer.db can trust it. About 1% of the notes hold a double quote or a TAB,
// so the copy's quoting path is exercised as well as its plain one.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Rows are drawn one after another from this seed, so a table of 1000 rows holds the same rows as
// the first 1000 of a larger one.
constexpr std::uint64_t kSeed = 0x7ab1ec11b0a2dULL;

// splitmix64: fast, and fixed across compilers and libraries, unlike <random>'s
// distributions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // The state moves on by a fixed odd step and the mixing works on a copy that is never stored
  // back. The unsigned products are meant to wrap.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  // Takes one draw. N comes from the pool's type, so the index stays in range; the pool must not
  // be empty, as Below would divide by zero.
  template <std::size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& pool) {
    return pool[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// The pool sizes are part of the generated data: one entry more changes the modulus in Below and
// with it the picks. An array size larger than its list would leave empty names at the end.
constexpr std::array<std::string_view, 24> kCompanyFirst = {
    "Blue",   "Harbor",  "Silver",  "Granite", "Maple",  "Coral",  "Juniper", "Copper",
    "Falcon", "Meadow",  "Summit",  "Orchard", "Beacon", "Willow", "Cobalt",  "Tidewater",
    "Amber",  "Prairie", "Lantern", "Fjord",   "Heron",  "Quarry", "Saffron", "Birch"};
constexpr std::array<std::string_view, 16> kCompanySecond = {
    "Dive", "Marine", "Outfitters", "Supply",   "Trading", "Works",  "Travel", "Sports",
    "Gear", "Goods",  "Imports",    "Charters", "Depot",   "Tackle", "Boats",  "Provisions"};
constexpr std::array<std::string_view, 8> kCompanySuffix = {"Co.",   "Ltd.", "Inc.",   "& Sons",
                                                            "Group", "Shop", "Center", "Partners"};
constexpr std::array<std::string_view, 20> kStreet = {
    "Maple Ridge",  "Ocean View", "Harbor",    "Lighthouse", "Old Mill",
    "Cedar Hollow", "Pine Crest", "Sandpiper", "Kingfisher", "Quayside",
    "Riverbend",    "Elm Grove",  "Bayshore",  "Anchor",     "Driftwood",
    "Seagate",      "Cliffside",  "Marsh",     "Tern Point", "Wharf"};
constexpr std::array<std::string_view, 6> kStreetType = {"Road", "Street", "Avenue",
                                                         "Lane", "Drive",  "Boulevard"};
constexpr std::array<std::string_view, 6> kUnit = {"Suite", "Unit", "Floor",
                                                   "Pier",  "Dock", "Building"};
constexpr std::array<std::string_view, 20> kCity = {
    "North Fenwick", "Port Alder",   "Saltmarsh",  "East Brimley", "Kestrel Bay",
    "Lowhaven",      "Marrowgate",   "New Tarrow", "Gullwick",     "Pebble Cove",
    "Stonemouth",    "West Ardley",  "Coldharbor", "Rushford",     "Thistledown",
    "Ember Falls",   "Oyster Point", "Larkspur",   "Grey Sands",   "Fairwind"};
constexpr std::array<std::string_view, 20> kFirstName = {
    "Avery",  "Morgan", "Jordan", "Riley",   "Casey", "Quinn",  "Rowan",
    "Harper", "Emery",  "Sawyer", "Marlowe", "Ellis", "Reese",  "Dakota",
    "Hollis", "Sidney", "Tatum",  "Lennox",  "Blair", "Kendall"};
constexpr std::array<std::string_view, 20> kLastName = {
    "Ashdown",  "Brackett", "Colquitt", "Dunmore",  "Everly",   "Fairbairn", "Galloway",
    "Hartwell", "Inglis",   "Jessop",   "Kilbride", "Lockhart", "Merriman",  "Northcott",
    "Oakhurst", "Pennock",  "Quarles",  "Redfern",  "Stanhope", "Thorne"};
constexpr std::array<std::string_view, 24> kNoteWord = {
    "prefers", "morning", "delivery", "account", "reviewed", "annual",  "order",   "pending",
    "call",    "before",  "shipping", "returns", "discount", "applies", "invoice", "paper",
    "contact", "by",      "email",    "only",    "new",      "catalog", "sent",    "renewal"};
// Japanese name parts, each three UTF-8 bytes per character.
constexpr std::array<std::string_view, 16> kJaPlace = {
    "青海", "北浜", "港南", "白石", "松原", "若葉", "桜川", "大洋",
    "海風", "朝日", "緑丘", "東雲", "潮見", "高砂", "富士", "葵"};
constexpr std::array<std::string_view, 10> kJaTrade = {"マリン",   "ダイビング", "商事", "物産",
                                                       "トラベル", "スポーツ",   "漁具", "ボート",
                                                       "用品",     "サービス"};
constexpr std::array<std::string_view, 4> kJaForm = {"株式会社", "有限会社", "合同会社", "商会"};

// Pads with zeros up to min_digits and never cuts: 7 with 3 digits gives 007, 12345 with 4 stays
// 12345. The buffer holds the 20 digits of the largest value; min_digits must stay below 24,
// because n is the full length even when snprintf had to truncate.
void AppendNumber(std::string& out, std::uint64_t value, int min_digits = 1) {
  char buf[24];
  int n =
      std::snprintf(buf, sizeof buf, "%0*llu", min_digits, static_cast<unsigned long long>(value));
  out.append(buf, n);
}

// One Row serves the whole run, so its strings keep their capacity. The customer number is not
// here; main derives it from the loop counter.
struct Row {
  std::string company, addr1, addr2, city, contact, phone, invoice, note, ja_name;
  // Tells a NULL Addr2 from an empty text; main looks at this flag, not at the string.
  bool addr2_null = false;
  std::int64_t quantity = 0;
  double price = 0;
};

// Overwrites each field of the previous row. The order of the draws fixes the output: adding,
// dropping or swapping one changes the values drawn after it, in this row and the following ones.
void MakeRow(Rng& rng, Row& row) {
  row.company.clear();
  row.company.append(rng.Pick(kCompanyFirst)).append(" ");
  row.company.append(rng.Pick(kCompanySecond)).append(" ");
  row.company.append(rng.Pick(kCompanySuffix));

  row.addr1.clear();
  AppendNumber(row.addr1, 1 + rng.Below(9999));
  // Since C++17 the chain is evaluated from left to right, so the street is drawn before its type
  // with any compiler.
  row.addr1.append(" ").append(rng.Pick(kStreet)).append(" ").append(rng.Pick(kStreetType));

  // One row in five on average has no second address line, and then takes no draws for the unit
  // and its number.
  row.addr2_null = rng.Below(5) == 0;
  row.addr2.clear();
  if (!row.addr2_null) {
    row.addr2.append(rng.Pick(kUnit)).append(" ");
    AppendNumber(row.addr2, 1 + rng.Below(999));
  }

  row.city = rng.Pick(kCity);

  row.contact.clear();
  row.contact.append(rng.Pick(kFirstName)).append(" ").append(rng.Pick(kLastName));

  row.phone.clear();
  // The first group starts at 100 and needs no padding; the others do. Draws of 45, 7 and 42 give
  // 145-007-0042.
  AppendNumber(row.phone, 100 + rng.Below(900));
  row.phone.append("-");
  AppendNumber(row.phone, rng.Below(1000), 3);
  row.phone.append("-");
  AppendNumber(row.phone, rng.Below(10000), 4);

  row.quantity = static_cast<std::int64_t>(rng.Below(100000));
  // Drawn in hundredths: 123456 becomes 1234.56, and the largest price is 9999.99.
  row.price = static_cast<double>(rng.Below(1000000)) / 100.0;

  row.invoice.clear();
  // Years run from 1995 to 2026, and days stop at 28 so that each month has them. Draws of 3, 1,
  // 6, 3, 4 and 5 give 1998-02-07 03:04:05.
  AppendNumber(row.invoice, 1995 + rng.Below(32), 4);
  row.invoice.append("-");
  AppendNumber(row.invoice, 1 + rng.Below(12), 2);
  row.invoice.append("-");
  AppendNumber(row.invoice, 1 + rng.Below(28), 2);
  row.invoice.append(" ");
  AppendNumber(row.invoice, rng.Below(24), 2);
  row.invoice.append(":");
  AppendNumber(row.invoice, rng.Below(60), 2);
  row.invoice.append(":");
  AppendNumber(row.invoice, rng.Below(60), 2);

  row.note.clear();
  // Gives 5 to 10 words.
  const int words = 5 + static_cast<int>(rng.Below(6));
  for (int w = 0; w < words; ++w) {
    if (w > 0) row.note.append(" ");
    row.note.append(rng.Pick(kNoteWord));
  }
  // Two of the 200 outcomes add a special character, about 5,000 notes of each sort in a million
  // rows.
  switch (rng.Below(200)) {
    case 0:
      row.note.append(" \"rush\" order");
      break;
    case 1:
      row.note.append("\tsee file");
      break;
    default:
      break;
  }

  row.ja_name.clear();
  // The form is drawn before its place in the name matters, so both orders take the same draws:
  // 株式会社青海マリン or 青海マリン株式会社.
  const bool form_first = rng.Below(2) == 0;
  std::string_view form = rng.Pick(kJaForm);
  if (form_first) row.ja_name.append(form);
  row.ja_name.append(rng.Pick(kJaPlace)).append(rng.Pick(kJaTrade));
  if (!form_first) row.ja_name.append(form);
}

// Leaves through exit, which does not run the destructors of main's locals. The part file stays
// behind for the next run to remove, and an existing customer.db is untouched.
[[noreturn]] void Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "bench_gen_customer: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, sql);
}

// SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the text must stay unchanged
// until the row has been stepped. An empty string is bound as empty text, not as NULL.
void BindText(sqlite3* db, sqlite3_stmt* stmt, int index, const std::string& text) {
  if (sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
      SQLITE_OK) {
    Fail(db, "bind");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [ROWS]\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  const std::int64_t rows = argc == 3 ? std::strtoll(argv[2], nullptr, 10) : 1000000;
  if (rows < 0) {
    std::fprintf(stderr, "bench_gen_customer: ROWS must not be negative\n");
    return 2;
  }
  fs::create_directories(dir);
  const fs::path final_file = dir / "customer.db";
  const fs::path temp_file = dir / "customer.db.part";
  // A part file left by a stopped run would make CREATE TABLE fail; removing a file that is not
  // there is no error.
  fs::remove(temp_file);

  sqlite3* raw = nullptr;
  if (sqlite3_open(temp_file.c_str(), &raw) != SQLITE_OK) Fail(raw, "open");
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);

  // Nothing to protect while the file is still a part file: no journal, no syncs.
  Exec(raw, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  // SQLite does not enforce the lengths, but the pools keep within them: the longest company name
  // has 29 characters. DATETIME has numeric affinity, yet the dates stay text because they do not
  // read as numbers.
  Exec(raw,
       "CREATE TABLE customer ("
       " CustNo INTEGER PRIMARY KEY,"
       " Company VARCHAR(40),"
       " Addr1 VARCHAR(40),"
       " Addr2 VARCHAR(30),"
       " City VARCHAR(20),"
       " Contact NVARCHAR(30),"
       " Phone VARCHAR(15),"
       " Quantity INTEGER,"
       " Price REAL,"
       " LastInvoiceDate DATETIME,"
       " Note TEXT,"
       " JapaneseName NVARCHAR(20))");
  // One transaction around the inserts, since otherwise each would be committed on its own.
  Exec(raw, "BEGIN");
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(raw, "INSERT INTO customer VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                         &raw_stmt, nullptr) != SQLITE_OK) {
    Fail(raw, "prepare");
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw_stmt, &sqlite3_finalize);

  Rng rng(kSeed);
  Row row;
  for (std::int64_t i = 0; i < rows; ++i) {
    MakeRow(rng, row);
    // Keys run from 1001 without gaps. bench_copy_to_end expects its text to start with 1001 and a
    // TAB.
    sqlite3_bind_int64(raw_stmt, 1, 1001 + i);
    BindText(raw, raw_stmt, 2, row.company);
    BindText(raw, raw_stmt, 3, row.addr1);
    if (row.addr2_null) {
      // Bindings outlive sqlite3_reset, so without this the previous row's address would be
      // inserted again.
      sqlite3_bind_null(raw_stmt, 4);
    } else {
      BindText(raw, raw_stmt, 4, row.addr2);
    }
    BindText(raw, raw_stmt, 5, row.city);
    BindText(raw, raw_stmt, 6, row.contact);
    BindText(raw, raw_stmt, 7, row.phone);
    sqlite3_bind_int64(raw_stmt, 8, row.quantity);
    sqlite3_bind_double(raw_stmt, 9, row.price);
    BindText(raw, raw_stmt, 10, row.invoice);
    BindText(raw, raw_stmt, 11, row.note);
    BindText(raw, raw_stmt, 12, row.ja_name);
    if (sqlite3_step(raw_stmt) != SQLITE_DONE) Fail(raw, "insert");
    // A stepped statement must be reset before it takes new bindings.
    sqlite3_reset(raw_stmt);
  }
  // sqlite3_close refuses to close while a statement is open, so the statement goes first and the
  // connection after the commit.
  stmt.reset();
  Exec(raw, "COMMIT");
  db.reset();

  // Comes after the close, so the final name never shows a half-written table. Both names are in
  // one directory, and an older customer.db is replaced.
  fs::rename(temp_file, final_file);
  const auto bytes = fs::file_size(final_file);
  std::printf("%s: %lld rows, %llu bytes (%.1f MB)\n", final_file.c_str(),
              static_cast<long long>(rows), static_cast<unsigned long long>(bytes),
              static_cast<double>(bytes) / 1e6);
  return 0;
}
