-- The sample customer table. Every company, person, address and number here is
-- invented for this program. The rows exercise the text rules: names with spaces, a
-- double quote and a comma, Japanese names, a note spanning lines, dates with and
-- without a time, money values and NULLs. Text that may hold Japanese is in wide columns
-- (NVARCHAR, NTEXT), so that it reads the same whatever the system code page.

CREATE TABLE customer (
  CustNo          INTEGER PRIMARY KEY,
  Company         NVARCHAR(30),
  Addr1           NVARCHAR(30),
  City            NVARCHAR(15),
  State           NVARCHAR(20),
  Zip             VARCHAR(10),
  Country         NVARCHAR(20),
  Phone           VARCHAR(15),
  Contact         NVARCHAR(30),
  LastInvoiceDate DATETIME,
  Credit          MONEY,
  Notes           NTEXT
);

INSERT INTO customer VALUES
  (1001, 'Blue Heron Outfitters', '12 Marsh Lane', 'Tidewater', 'OR', '97001', 'US', '503-555-0141', 'Wendell Park', '2026-11-03 14:20:00', 12500.5, 'Pays within ten days'),
  (1002, 'Kestrel Bay Supply', '880 Harbor Rd', 'Kestrel Bay', 'ME', '04011', 'US', '207-555-0177', 'Ada Lindqvist', '2026-10-28', 3200, NULL),
  (1003, 'Quillfeather & Sons', '4 Inkwell Court', 'Penbury', NULL, 'PB4 2QF', 'UK', '01632 960412', 'Tobias Quill', '2026-09-15 09:05:30', 780.25, 'Stationery only'),
  (1004, 'The "Copper Kettle" Co.', '77 Forge St', 'Anvil Falls', 'PA', '15001', 'US', '412-555-0102', 'Marta Ruiz', '2026-12-01 16:45:00', 15000, 'Name contains double quotes'),
  (1005, 'Pine, Stone and Vale', '19 Ridge Way', 'Granite Hill', 'CO', '80401', 'US', '303-555-0166', 'Jonah Vale', '2026-08-20', 0, 'Name contains a comma'),
  (1006, '山並商事株式会社', '北町 3-14-2', '松代市', '長野県', '381-0000', '日本', '026-000-1234', '青木 花子', '2026-12-18 10:30:00', 2500000, '年末に請求書を送付'),
  (1007, 'Saltmarsh Divers', 'Pier 9', 'Coral Reach', 'FL', '33001', 'US', '305-555-0190', 'Kai Moreno', '2026-07-04 11:00:00', 920.75, 'Wetsuits and fins
Second line of the note'),
  (1008, 'Northwind Kites', '2 Gale Street', 'Breezeport', 'WA', '98001', 'US', '360-555-0111', 'Priya Nair', '2026-06-30', 450, NULL),
  (1009, 'Lantern Row Books', '58 Lamplight Ave', 'Ember City', 'OH', '43001', 'US', '614-555-0155', 'Oskar Brandt', NULL, NULL, 'No invoice yet'),
  (1010, '桜川ダイビング', '浜通り 1-2-3', '白浜町', '和歌山県', '649-0000', '日本', '0739-00-5678', '佐藤 健一', '2026-11-11 08:15:45', 183000, NULL),
  (1011, 'Glasswing Optics', '301 Prism Blvd', 'Lumen', 'AZ', '85001', 'US', '602-555-0133', 'Hana Kovac', '2026-05-12 13:00:00', 6400.1, 'Lenses, filters'),
  (1012, 'Mossback Trail Gear', '7 Fern Hollow', 'Timberline', 'MT', '59001', 'US', '406-555-0122', 'Eli Sorensen', '2026-04-02', 1999.99, NULL),
  (1013, 'Harbor Light Chandlery', '14 Quay Side', 'Port Weller', 'NS', 'B0J 1A0', 'Canada', '902-555-0108', 'Fiona MacLeod', '2026-03-19 17:30:00', 5300, 'Ropes and rigging'),
  (1014, 'Red Fox Cycles', '66 Spoke Lane', 'Velo', 'VT', '05001', 'US', '802-555-0199', 'Nadia Petrova', '2026-02-27 12:12:12', 830, NULL),
  (1015, 'Amberfield Orchards', 'RR 2', 'Cider Mill', 'MI', '49001', 'US', '269-555-0144', 'Samuel Okafor', '2026-10-10', 2750.5, 'Seasonal account'),
  (1016, '海風マリン用品', '港町 5-6', '潮見市', '静岡県', '410-0000', '日本', '055-000-9012', '田中 美咲', '2026-09-09 09:09:09', 47500, '担当者: 田中'),
  (1017, 'Stormglass Instruments', '3 Barometer Row', 'Isobar', 'NE', '68001', 'US', '402-555-0160', 'Leo Hartmann', '2026-08-08', 11250, NULL),
  (1018, 'Cobble & Crate', '91 Market Sq', 'Old Haven', 'CT', '06001', 'US', '203-555-0187', 'Grace Okoye', '2026-07-21 15:40:00', 615.4, 'Boxes, crates, pallets'),
  (1019, 'Tin Lizard Tinsmiths', '5 Solder St', 'Braze', 'NM', '87001', 'US', '505-555-0125', 'Rafael Ortega', '2026-06-06', 88, NULL),
  (1020, 'Deepwater Rescue Supply', '200 Lifeline Dr', 'Anchor Point', 'AK', '99501', 'US', '907-555-0171', 'Ingrid Solberg', '2026-05-05 07:30:00', 21000, 'Priority shipping'),
  (1021, 'Willowmere Tea House', '8 Leaf Lane', 'Steeping', 'GA', '30001', 'US', '404-555-0119', 'Mei Chen', '2026-04-14', 312.6, NULL),
  (1022, 'Ironbark Timber', '1 Sawmill Rd', 'Ironbark', 'QLD', '4000', 'Australia', '07 5550 1234', 'Liam Fraser', '2026-03-03 10:00:00', 9800, NULL),
  (1023, 'Bright Meadow Dairy', '45 Pasture Way', 'Clover', 'WI', '53001', 'US', '608-555-0138', 'Anna Weber', '2026-02-02', 1540, 'Milk, cheese'),
  (1024, 'Starling Courier', '12 Wing St', 'Flockton', 'KS', '66001', 'US', '785-555-0182', 'Omar Haddad', '2026-01-20 18:05:00', 275.3, NULL),
  (1025, '北斗精機', '工業団地 7', '星見市', '北海道', '060-0000', '日本', '011-000-3456', '鈴木 一郎', '2026-12-20', 910000, NULL),
  (1026, 'Riverbend Canoe Works', '9 Paddle Path', 'Eddy', 'MN', '55001', 'US', '218-555-0147', 'Nora Lindahl', '2026-11-25 14:00:00', 4100, 'Cedar strip canoes'),
  (1027, 'Sunspire Solar', '700 Ray Ave', 'Heliopolis', 'NV', '89001', 'US', '775-555-0129', 'Diego Alvarez', '2026-10-31', 33000, NULL),
  (1028, 'Gull Rock Fisheries', 'Wharf 3', 'Gull Rock', 'NL', 'A0A 1A0', 'Canada', '709-555-0153', 'Sean Byrne', '2026-09-27 05:45:00', 7200.8, NULL),
  (1029, 'Velvet Moth Textiles', '27 Loom St', 'Weaver', 'NC', '27001', 'US', '919-555-0164', 'Lucia Romano', '2026-08-16', 1280, 'Fabric samples, please call first'),
  (1030, 'Quarry Lane Masonry', '3 Chisel Ct', 'Flintstone', 'TN', '37001', 'US', '615-555-0115', 'Victor Dumas', '2026-07-07 07:07:00', 560, NULL),
  (1031, 'Open Sky Gliders', 'Airfield 2', 'Thermal', 'UT', '84001', 'US', '801-555-0193', 'Freya Olsen', '2026-06-18', 14300, NULL),
  (1032, 'Lighthouse Keepers Guild', '1 Beacon Hill', 'Foghorn', 'RI', '02801', 'US', '401-555-0106', 'Arthur Penhallow', '2026-05-29 20:00:00', 0.5, 'Membership account'),
  (1033, 'Copperleaf Bakery', '16 Crumb St', 'Rye', 'NY', '10580', 'US', '914-555-0174', 'Sofia Marchetti', '2026-04-24', 199.95, NULL),
  (1034, 'Tidepool Aquaria', '55 Shell Rd', 'Brine', 'CA', '93001', 'US', '805-555-0135', 'Kenji Mori', '2026-03-13 11:11:00', 3850, 'Live rock, coral'),
  (1035, 'Granite Peak Guides', 'PO Box 12', 'Summit', 'WY', '82001', 'US', '307-555-0181', 'Hazel Brooks', NULL, 2600, NULL),
  (1036, 'Evergreen Nursery', '2 Sapling Dr', 'Grove', 'OR', '97002', 'US', '541-555-0158', 'Tomas Novak', '2026-01-05', 705.25, NULL);
