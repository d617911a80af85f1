# Sourced by the end-to-end scripts: the table files they copy from, and the alias file
# in $tmp/config that points the program at them.

# Points DBDEMOS at the table file directory $1.
alias_to() { printf '[DBDEMOS]\npath = %s\n' "$1" >"$tmp/config/tableclip/aliases.ini"; }

# Two rows in $1/customer.db, one field quoted, one with an ideographic space and a comma;
# row1 and row2 are their lines as a tab copy gives them (printf formats).
two_customers() {
  mkdir -p "$1"
  sqlite3 "$1/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, "Company Name" VARCHAR(30), City VARCHAR(20));
INSERT INTO customer VALUES (1221, 'Kato Trading', 'Sendai');
INSERT INTO customer VALUES (1231, '山田　商店', 'Osaka,Kita');
SQL
  row1='1221\t"Kato Trading"\tSendai\r\n'
  row2='1231\t山田　商店\tOsaka,Kita\r\n'
}

# A table of $2 rows in $1/customer.db; row i: 1000 + i, "Company i", 仙台, "note i".
numbered_customers() {
  mkdir -p "$1"
  sqlite3 "$1/customer.db" <<SQL
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), City VARCHAR(20), Notes TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
INSERT INTO customer SELECT 1000 + i, 'Company ' || i, '仙台', 'note ' || i FROM n;
SQL
}

# A table of 3,000,000 rows in $1/customer.db that takes long to copy on one core (about
# 2.5 s here): dates and numbers take the longest to write as text. Row i's first field
# is i.
slow_customers() {
  mkdir -p "$1"
  sqlite3 "$1/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), Since DATETIME,
  LastOrder DATETIME, Due DATE, Credit REAL, Balance REAL, Rate REAL, Paid MONEY, Notes TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000)
INSERT INTO customer SELECT i, 'Company ' || i, datetime(1700000000 + i * 61, 'unixepoch'),
  datetime(1600000000 + i * 37, 'unixepoch'), date(1500000000 + i * 3600, 'unixepoch'),
  i / 7.0, i * 1.25, 1.0 / i, i / 3.0, 'note ' || i FROM n;
SQL
}

# The text of a copy of every row of numbered_customers' table in $1, as a tab copy gives it.
numbered_customers_text() {
  sqlite3 -batch -newline '' "$1/customer.db" \
    "SELECT CustNo || char(9) || '\"' || Company || '\"' || char(9) || City || char(9) ||
            '\"' || Notes || '\"' || char(13, 10) FROM customer ORDER BY rowid"
}
