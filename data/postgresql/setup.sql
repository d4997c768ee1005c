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
--   collector  read the tables (a collect reads back what it committed); add runs and
--              records; add a reader and move its pointer forward from where it read it (a
--              cleared reader's row is retired, and a new one starts over); USAGE on the
--              sequences. It may UPDATE or DELETE no record and no run, and set no pointer
--              back: every pointer stands for the records stored under it, checked at each
--              commit. The server, not the PC, names the PC in every row it adds
--              (session_user).
--   reader     SELECT on the four tables (zr-reader records)
-- No collector may make, alter or drop a table, and zr-reader never tries where they exist.
--
-- Running it again changes no table: it makes them only where there are none, and grants again.
-- Tables of version 1 (an earlier zr-reader's) are brought to version 2, which gives each run
-- the key its commit carries and each reader's row a mark once the reader was cleared. A table
-- of another program under one of these names stops it before anything is made.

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
ALTER TABLE zr_readers ADD COLUMN retired bigint NOT NULL DEFAULT 0;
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
    identification bytea NOT NULL, identifiers bytea NOT NULL, retired bigint NOT NULL DEFAULT 0);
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

-- The server names the PC in each row it adds, whatever the PC sends.
CREATE OR REPLACE FUNCTION zr_named_by_the_server() RETURNS trigger LANGUAGE plpgsql
    SET search_path = pg_catalog AS $$
BEGIN
    NEW.host := session_user;
    RETURN NEW;
END $$;
-- A pointer moves only forward, and a retired row (its reader cleared) no more.
CREATE OR REPLACE FUNCTION zr_pointer_forward() RETURNS trigger LANGUAGE plpgsql
    SET search_path = pg_catalog AS $$
BEGIN
    IF NEW.id <> OLD.id OR OLD.retired <> 0 OR NEW.taken < OLD.taken OR
            (NEW.taken = OLD.taken AND NEW.digest <> OLD.digest) THEN
        RAISE EXCEPTION 'zr-reader: the pointer of reader % moves only forward', OLD.id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END $$;
-- At the commit, every pointer added or moved stands for the records stored under it: as many,
-- with the digest that zr-reader keeps of them (each record's length in four bytes, then its
-- bytes, all through SHA-256).
CREATE OR REPLACE FUNCTION zr_pointer_stored() RETURNS trigger LANGUAGE plpgsql
    SET search_path = pg_catalog, :"schema" AS $$
DECLARE
    held bigint;
    stored bytea;
BEGIN
    SELECT count(*), sha256(COALESCE(string_agg(int4send(length(record)) || record, ''::bytea
            ORDER BY position), ''::bytea))
        INTO held, stored FROM zr_records WHERE reader = NEW.id;
    IF held <> NEW.taken OR stored <> NEW.digest THEN
        RAISE EXCEPTION 'zr-reader: the pointer of reader % is not that of its % stored records',
            NEW.id, held USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NULL;
END $$;
REVOKE ALL ON FUNCTION zr_named_by_the_server(), zr_pointer_forward(), zr_pointer_stored()
    FROM PUBLIC;
DROP TRIGGER IF EXISTS zr_runs_named ON zr_runs;
DROP TRIGGER IF EXISTS zr_records_named ON zr_records;
DROP TRIGGER IF EXISTS zr_readers_forward ON zr_readers;
DROP TRIGGER IF EXISTS zr_readers_stored ON zr_readers;
CREATE TRIGGER zr_runs_named BEFORE INSERT OR UPDATE ON zr_runs FOR EACH ROW
    EXECUTE FUNCTION zr_named_by_the_server();
CREATE TRIGGER zr_records_named BEFORE INSERT OR UPDATE ON zr_records FOR EACH ROW
    EXECUTE FUNCTION zr_named_by_the_server();
CREATE TRIGGER zr_readers_forward BEFORE UPDATE ON zr_readers FOR EACH ROW
    EXECUTE FUNCTION zr_pointer_forward();
CREATE CONSTRAINT TRIGGER zr_readers_stored AFTER INSERT OR UPDATE ON zr_readers
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION zr_pointer_stored();

GRANT USAGE ON SCHEMA :"schema" TO :"collector", :"reader";
-- Earlier grants went further: what a collector needs, and no more.
REVOKE ALL ON zr_schema, zr_readers, zr_runs, zr_records FROM :"collector";
GRANT SELECT ON zr_schema, zr_readers, zr_runs, zr_records TO :"collector";
GRANT INSERT ON zr_runs, zr_records TO :"collector";
GRANT INSERT (taken, digest, identification, identifiers),
    UPDATE (taken, digest, identification, identifiers, retired) ON zr_readers TO :"collector";
GRANT USAGE ON SEQUENCE zr_readers_id_seq, zr_runs_id_seq, zr_records_id_seq TO :"collector";
GRANT SELECT ON zr_schema, zr_readers, zr_runs, zr_records TO :"reader";
COMMIT;
