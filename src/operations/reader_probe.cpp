/*
 * Tries serial ports one after another to find those with a reader, and words the message for when
 * none is found. A probe opens the device and runs the reader check, then asks for the
 * identifiers, and turns the way this ends into an answer kind. The kinds drive the rest: one
 * function keeps the ports with a reader, another sorts the others into lines of text. The probes
 * share one port object, so they must run one at a time.
 */
#include "reader_probe.h"

#include "identification.h"
#include "link/reader_exchange.h"
#include "link/serial_port.h"
#include "prompts/prompts.h"

#include <QStringList>
#include <QTimer>

namespace ReaderProbe
{

namespace
{

// The frame tells its failures to the user; a probe reports them in its answer instead.
class Unspoken : public Prompts
{
public:
    // Inside this class Answer is the one inherited from Prompts, not the probe's struct of the
    // same name.
    Answer message(const QString&, Buttons, Icon, const QString&, Default) override
    {
        return Answer::Ok;
    }
    std::optional<QString> saveFile(const SaveRequest&) override { return std::nullopt; }
    std::optional<QString> askText(const QString&, const QString&) override { return std::nullopt; }
};

QStringList devicesOf(const QList<Probed>& probed, std::initializer_list<Answer::Kind> kinds)
{
    QStringList devices;
    for (const Probed& one : probed) {
        if (std::find(kinds.begin(), kinds.end(), one.answer.kind) != kinds.end())
            devices << one.listed.port.device;
    }
    return devices;
}

} // namespace

Answer Prober::probe(const QString& device)
{
    // Port 1 is a fixed slot that is given each device in turn; the exchange's predicate accepts
    // that number alone.
    comm_.setDeviceFor(1, device);
    Unspoken unspoken;
    QTimer replyTimer;
    ReaderExchange x(comm_, unspoken, replyTimer, [](int port) { return port == 1; });
    Answer answer;
    switch (x.openReader()) {
    case Outcome::Done:
        break;
    case Outcome::PortUnavailable: {
        const OpenFailure failure = comm_.lastOpenFailure();
        answer.kind = failure.cause == OpenFailure::Cause::Busy ? Answer::Kind::Busy
                                                                : Answer::Kind::NotOpened;
        answer.reason = failure.reason;
        answer.holder = failure.holder;
        answer.lockFile = failure.lockFile;
        return answer;
    }
    default:
        answer.kind = Answer::Kind::NoReader;
        return answer;
    }
    // The reader check's answer is the identification line; "w" follows as Read sends it.
    answer.identification = QString::fromLatin1(x.replystr);
    // The identification is copied out before this call, which receives the answer to "w" into the
    // same replystr. The port is closed whether or not the identifiers came.
    const Identification::Identifiers ids = Identification::askIdentifiers(x);
    answer.kind = ids.outcome == Outcome::Done ? Answer::Kind::Reader : Answer::Kind::NoIdentifiers;
    answer.id1 = ids.id1;
    answer.id2 = ids.id2;
    return answer;
}

QList<Probed> Prober::probeAll(const QList<ListedPort>& ports)
{
    QList<Probed> probed;
    for (const ListedPort& port : ports)
        probed.append({port, probe(port.port.device)});
    return probed;
}

QList<Probed> readersAmong(const QList<Probed>& probed)
{
    QList<Probed> readers;
    for (const Probed& one : probed) {
        if (one.answer.kind == Answer::Kind::Reader)
            readers.append(one);
    }
    return readers;
}

QString noReaderText(const QList<Probed>& probed)
{
    // With COM3 silent and COM5 busy under a named holder, the text is "No reader answered",
    // "Ports tried: COM3" and "In use by another program: COM5", split by CR. A port of kind
    // Reader would appear in no line.
    QString text = QStringLiteral("No reader answered");
    if (probed.isEmpty())
        return text + QStringLiteral("\rThe system lists no serial ports");
    const QStringList tried =
        devicesOf(probed, {Answer::Kind::NoReader, Answer::Kind::NoIdentifiers});
    // "none" appears when each port was busy or would not open.
    text += QStringLiteral("\rPorts tried: ") +
            (tried.isEmpty() ? QStringLiteral("none") : tried.join(QStringLiteral(", ")));
    const QStringList busy = devicesOf(probed, {Answer::Kind::Busy});
    if (!busy.isEmpty())
        text += QStringLiteral("\rIn use by another program: ") + busy.join(QStringLiteral(", "));
    // A port kept by a lock file whose holder has no name: the file, and how to clear it.
    for (const Probed& one : probed) {
        if (one.answer.kind == Answer::Kind::Busy && one.answer.holder.isEmpty() &&
            !one.answer.lockFile.isEmpty())
            text += QStringLiteral("\r%1: %2").arg(one.listed.port.device, one.answer.reason);
    }
    const QStringList closed = devicesOf(probed, {Answer::Kind::NotOpened});
    if (!closed.isEmpty())
        text += QStringLiteral("\rPorts that would not open: ") + closed.join(QStringLiteral(", "));
    return text;
}

} // namespace ReaderProbe
