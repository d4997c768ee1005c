-- zr-reader's tables in a PostgreSQL database, made once by the role that is to own them, and
-- the grants of the roles that collect into them and read their records. With psql, as the
-- owner (the database's owner, or a role that may create in the schema):
--
--   psql -v ON_ERROR_STOP=1 -v collector=zr_collect -v reader=zr_read [-v schema=zr] \
--        -d postgresql://zr_owner@db.example.org/zr -f /usr/share/zr-reader/postgresql/setup.sql
--
-- collector and reader name roles that exist already: a superuser makes them, as NOLOGIN
-- group roles, and each PC's login role a member of the collector's
-- (CREATE ROLE pc01 LOGIN IN ROLE zr_collect). schema is public unless given; a collector
-- finds tables in another schema through its search path (ALTER ROLE pc01 SET search_path =
-- zr, or the URI's options=-csearch_path%3Dzr).
--
-- What each role may do, and no more:
--   collector  SELECT, INSERT and UPDATE on the four tables, USAGE on their sequences
--   reader     SELECT on the four tables (zr-reader records)
-- No collector may make, alter or drop a table, and zr-reader never tries where they exist.
--
-- Running it again changes no table: it makes them only where there are none, and grants again.
-- Tables of version 1 (an earlier zr-reader's) are brought to version 2, which gives each run
-- the key its commit carries. A table of another program under one of these names stops it
-- before anything is made.

\set ON_ERROR_STOP on
\if :{?collector}
\else
DO $$ BEGIN RAISE EXCEPTION 'setup.sql: name the collectors'' role: psql -v collector=ROLE'; END $$;
\endif
\if :{?reader}
\else
DO $$ BEGIN RAISE EXCEPTION 'setup.sql: name the readers'' role: psql -v reader=ROLE'; END $$;
\endif
\if :{?schema}
\else
\set schema public
\endif

BEGIN;
-- The server's notice that public exists already says nothing the admin needs.
SET LOCAL client_min_messages = warning;
CREATE SCHEMA IF NOT EXISTS :"schema";
SET LOCAL search_path = :"schema";

SELECT pg_catalog.to_regclass(pg_catalog.quote_ident(:'schema') || '.zr_schema') IS NOT NULL
    AS made \gset
\if :made
SELECT version = 1 AS old FROM zr_schema \gset
\if :old
\echo 'setup.sql: zr-reader''s tables are of version 1; bringing them to version 2'
ALTER TABLE zr_runs ADD COLUMN commit_key text;
UPDATE zr_runs SET commit_key = 'version 1, run ' || id;
CREATE UNIQUE INDEX zr_runs_by_key ON zr_runs (commit_key);
UPDATE zr_schema SET version = 2;
\else
\echo 'setup.sql: zr-reader''s tables are there already; granting again'
\endif
\else
-- As zr-reader makes them where it may: the same columns, types and index.
CREATE TABLE zr_schema (version integer NOT NULL);
CREATE TABLE zr_readers (id bigserial PRIMARY KEY, taken bigint NOT NULL, digest bytea NOT NULL,
    identification bytea NOT NULL, identifiers bytea NOT NULL);
CREATE TABLE zr_runs (id bigserial PRIMARY KEY, host text NOT NULL, port text NOT NULL,
    started timestamptz NOT NULL, ended timestamptz NOT NULL, status text NOT NULL,
    new_records bigint NOT NULL, commit_key text NOT NULL);
CREATE TABLE zr_records (id bigserial PRIMARY KEY,
    reader bigint NOT NULL REFERENCES zr_readers (id), position bigint NOT NULL,
    record bytea NOT NULL, day text NOT NULL, taken_at timestamptz NOT NULL, host text NOT NULL,
    port text NOT NULL, run bigint NOT NULL REFERENCES zr_runs (id));
CREATE INDEX zr_records_by_day ON zr_records (day, id);
CREATE UNIQUE INDEX zr_runs_by_key ON zr_runs (commit_key);
INSERT INTO zr_schema (version) VALUES (2);
\endif

GRANT USAGE ON SCHEMA :"schema" TO :"collector", :"reader";
GRANT SELECT, INSERT, UPDATE ON zr_schema, zr_readers, zr_runs, zr_records TO :"collector";
GRANT USAGE ON SEQUENCE zr_readers_id_seq, zr_runs_id_seq, zr_records_id_seq TO :"collector";
GRANT SELECT ON zr_schema, zr_readers, zr_runs, zr_records TO :"reader";
COMMIT;
