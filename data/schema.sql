-- The job database as it stands before the schema upgrade; the programs add
-- the newer columns and indexes themselves and never create this file.
--
-- Types: every kind of text is TEXT, so that "0012" stays text; Integer and
-- Yes/No are INTEGER (Yes/No holds -1 for True and 0 for False); a number is
-- REAL; a date/time column is declared DATETIME and holds the text
-- 'YYYY-MM-DD HH:MM:SS'.

CREATE TABLE BackupJobs (
  JobId TEXT NOT NULL PRIMARY KEY,
  Created DATETIME,
  Active INTEGER,
  JobName TEXT,
  Description TEXT,
  FileName TEXT,
  Path TEXT,
  RunOnce INTEGER,
  SchedType INTEGER,
  SchedCount INTEGER,
  Incremental INTEGER,
  RunSilent INTEGER,
  NextRun DATETIME,
  LastRun DATETIME,
  LastResult TEXT
);

CREATE TABLE JobFiles (
  FileId TEXT NOT NULL PRIMARY KEY,
  JobId TEXT,
  Folder TEXT,
  FileName TEXT
);

CREATE TABLE JobFolders (
  FolderId INTEGER PRIMARY KEY AUTOINCREMENT,
  JobId TEXT,
  Folder TEXT,
  Include TEXT,
  Exclude TEXT
);

CREATE TABLE History (
  HistoryId TEXT NOT NULL PRIMARY KEY,
  JobId TEXT,
  RunDate DATETIME,
  ArchiveFile TEXT,
  Status TEXT,
  LogFile TEXT
);

CREATE TABLE HistoryFiles (
  HistoryId TEXT,
  FileId TEXT,
  FileSize REAL,
  FileDate DATETIME
);
