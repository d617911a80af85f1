-- The test server's database and roles. reader is what the tests connect as; clerk
-- needs a password; nobody is granted the table secret.
CREATE ROLE reader LOGIN;
CREATE ROLE clerk LOGIN PASSWORD 'clerk-secret';
CREATE DATABASE tableclip_test;
\connect tableclip_test
GRANT USAGE ON SCHEMA public TO reader, clerk;
CREATE TABLE customer (CustNo integer, Company varchar(30), City varchar(20), Notes text);
INSERT INTO customer VALUES
  (1221, 'Kato Trading', 'Sendai', NULL),
  (1231, '山田　商店', 'Osaka,Kita', 'say "hi"'),
  (1351, 'Blue', NULL, E'a\r\nb');
GRANT SELECT ON customer TO reader, clerk;
CREATE TABLE secret (code integer);
INSERT INTO secret VALUES (42);
