-- The embedded database of one workstation. The program creates it from this file (built into it) on a first
-- start; by hand: sqlite3 ~/tqz/vontel/contatos.db < schema/sqlite.sql
-- AUTOINCREMENT keeps a deleted key from coming back: a history key names its call's recording file.
-- Date-times are local time as text, yyyy-MM-dd HH:mm:ss.zzz, which sorts in time order.

CREATE TABLE CONTATOS (
  CONTATO   INTEGER PRIMARY KEY AUTOINCREMENT,
  DESCRICAO VARCHAR(30) COLLATE NOCASE,
  NUMERO    VARCHAR(20)
);

CREATE INDEX IX_CONTATOS_DESCRICAO ON CONTATOS (DESCRICAO);

CREATE TABLE LIGACOES_RECEBIDAS (
  LIGACAO   INTEGER PRIMARY KEY AUTOINCREMENT,
  DATA_HORA DATETIME NOT NULL,
  LOGIN     VARCHAR(30),
  NUMERO    VARCHAR(30),
  FIM       DATETIME
);

CREATE INDEX IX_LIGACOES_RECEBIDAS_LOGIN ON LIGACOES_RECEBIDAS (LOGIN, DATA_HORA DESC, LIGACAO DESC);

CREATE TABLE LIGACOES_REALIZADAS (
  LIGACAO   INTEGER PRIMARY KEY AUTOINCREMENT,
  DATA_HORA DATETIME NOT NULL,
  LOGIN     VARCHAR(30),
  NUMERO    VARCHAR(30),
  FIM       DATETIME
);

CREATE INDEX IX_LIGACOES_REALIZADAS_LOGIN ON LIGACOES_REALIZADAS (LOGIN, DATA_HORA DESC, LIGACAO DESC);

-- Incoming calls that were not answered, with why and the caller's full address for calling back. A database
-- made before this table existed gets it (and its index) at the program's next start.
CREATE TABLE LIGACOES_PERDIDAS (
  LIGACAO   INTEGER PRIMARY KEY AUTOINCREMENT,
  DATA_HORA DATETIME NOT NULL,
  LOGIN     VARCHAR(30),
  NUMERO    VARCHAR(30),
  ENDERECO  VARCHAR(255),
  MOTIVO    VARCHAR(20)
);

CREATE INDEX IX_LIGACOES_PERDIDAS_LOGIN ON LIGACOES_PERDIDAS (LOGIN, DATA_HORA DESC, LIGACAO DESC);
