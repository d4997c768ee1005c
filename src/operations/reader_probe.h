#pragma once

#include "link/port_list.h"

#include <QList>
#include <QString>

class SerialPort;

// Which port a reader is on: each port tried in turn with the window's own frame (open, the
// reader check "V", then "w" as Read does, close). A port without a reader costs one reply
// interval; a port that will not open is not sent anything.
namespace ReaderProbe
{

struct Answer {
    enum class Kind {
        Reader,        // answered "V" and "w"
        NoReader,      // no complete answer to "V"
        NoIdentifiers, // answered "V", but "w" with nothing usable
        Busy,          // another program holds the port: it was not touched
        NotOpened,     // the port would not open for another reason
    };
    Kind kind = Kind::NoReader;
    QString identification; // the answer to "V", one character per byte
    QString id1, id2;       // from the answer to "w"
    QString reason;         // why the port would not open, in the system's words
    QString holder;         // Busy: the program holding it, where the system names it
    QString lockFile;       // Busy: the lock file in the way, where the holder is not named
};

struct Probed {
    ListedPort listed;
    Answer answer;
};

class Prober
{
public:
    // `comm` is a port of the probe's own: it is pointed at each device in turn.
    explicit Prober(SerialPort& comm) : comm_(comm) {}

    Answer probe(const QString& device);
    // Every port, in the order given.
    QList<Probed> probeAll(const QList<ListedPort>& ports);

private:
    SerialPort& comm_;
};

// The ports where a reader answered, in the order probed.
QList<Probed> readersAmong(const QList<Probed>& probed);

// What the user is told when no reader answered: the ports that were asked, those in use by
// another program (with the lock file in the way and how to clear it, where no holder is
// named) and those that would not open. Lines split by CR.
QString noReaderText(const QList<Probed>& probed);

} // namespace ReaderProbe
