#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <utility>

namespace Ui
{
class MainWindow;
}
class ReaderExchange;

// The reader identification and reader identifiers groups: Command1 shows the line the reader
// answers to "V" in Text1; Command4 reads ID 1 and ID 2 into Text4 and Text5; Command5 writes
// them, padded to five characters, and reads them back to check.
class IdentificationOperations : public QObject
{
    Q_OBJECT
public:
    IdentificationOperations(Ui::MainWindow& ui, ReaderExchange& exchange,
                             QObject* parent = nullptr);

    // ID 1 and ID 2 from the reader's answer to "w": its first five characters and the next
    // five, one character per byte; shorter (or empty) when fewer came, the rest ignored.
    static std::pair<QString, QString> identifiersIn(const QByteArray& reply);

    void identify();
    void readIdentifiers();
    void writeIdentifiers();

private:
    bool identifiersCanBeSent();

    Ui::MainWindow& ui_;
    ReaderExchange& x_;
};
