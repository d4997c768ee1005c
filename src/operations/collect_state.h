#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the collects into one folder remember, since a reader cannot say which of its records
// were taken: for each reader seen, how many of its records were taken and a digest of them.
namespace CollectState
{

// A collect's day as its day file and the tables name it, and as records --day takes it.
inline const QString dayFormat = QStringLiteral("yyyy-MM-dd");

// One reader's pointer. Its records are recognised by content: a reader whose first `taken`
// records have this digest continues it. The identification line and identifiers are the
// reader's last seen, for messages and to choose between states that match alike.
struct Reader {
    qint64 taken = 0;
    QByteArray digest; // SHA-256 of the first `taken` records (recordsDigest)
    QByteArray identification;
    QByteArray identifiers;
};

// A day file that records are being appended to, with its size before they were: a run that
// finds it cuts the file back to that size, undoing an append that did not finish.
struct Append {
    QString fileName; // inside the folder
    qint64 sizeBefore = 0;
};

struct State {
    QList<Reader> readers;
    std::optional<Append> append;
};

// The digest of records[0..count): SHA-256 over each record as its length (four bytes, most
// significant first) followed by its bytes, so that no two lists of records hash alike by
// moving bytes from one record to the next.
QByteArray recordsDigest(const QList<QByteArray>& records, qsizetype count);

// The state as a file: a first line naming the format and its version, one line a reader,
// bytes as hexadecimal, and a last line holding a digest of all before it.
QByteArray serialized(const State& state);

struct Parsed {
    std::optional<State> state;
    QString problem; // why it cannot be read, when it cannot
};
Parsed parse(const QByteArray& bytes);

} // namespace CollectState
