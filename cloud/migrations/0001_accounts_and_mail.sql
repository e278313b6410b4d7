-- Invitations, accounts, kept mail and the release manifest.
-- Secrets are kept only as SHA-256 hex digests: a copy of the database
-- grants no account and no invitation.

CREATE TABLE invitations (
  code_hash TEXT PRIMARY KEY,
  uses_left INTEGER NOT NULL,
  expires_at INTEGER NOT NULL, -- Unix milliseconds
  created_at INTEGER NOT NULL
);
CREATE INDEX invitations_expiry ON invitations (expires_at);

CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  relay TEXT NOT NULL UNIQUE, -- local part of the relay address, "t-" and 24 hex
  created_at INTEGER NOT NULL
);

CREATE TABLE messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  id TEXT NOT NULL UNIQUE,
  message_key TEXT, -- SHA-256 of the Message-ID, for keeping a message once
  sender TEXT NOT NULL,
  subject TEXT NOT NULL,
  snippet TEXT NOT NULL,
  category TEXT NOT NULL,
  received_at INTEGER NOT NULL -- Unix milliseconds
);
CREATE INDEX messages_by_account ON messages (account_id, seq);
CREATE UNIQUE INDEX messages_once ON messages (account_id, message_key);
CREATE INDEX messages_by_age ON messages (received_at);

CREATE TABLE releases (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  manifest TEXT NOT NULL,
  published_at INTEGER NOT NULL
);
