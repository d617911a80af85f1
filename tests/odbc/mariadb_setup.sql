-- The test server's database and users. reader is what the tests connect as, over the
-- socket and without a password; it may only read.
CREATE DATABASE tableclip_test CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE USER reader@localhost;
GRANT SELECT, SHOW VIEW ON tableclip_test.* TO reader@localhost;
-- goner reads too; a test ends its sessions from outside.
CREATE USER goner@localhost;
GRANT SELECT ON tableclip_test.* TO goner@localhost;
