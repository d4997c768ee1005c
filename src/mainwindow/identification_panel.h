#pragma once

#include <QObject>

class Prompts;
class QLineEdit;
class ReaderExchange;

// The window's side of the reader identification and reader identifiers groups: Command1
// shows the reader's identification line in Text1; Command4 reads ID 1 and ID 2 into Text4
// and Text5; Command5 writes them, padded to five characters, and reads them back to check.
class IdentificationPanel : public QObject
{
    Q_OBJECT
public:
    struct Controls {
        QLineEdit* text1; // identification line
        QLineEdit* text4; // ID 1
        QLineEdit* text5; // ID 2
    };

    IdentificationPanel(const Controls& controls, ReaderExchange& exchange, Prompts& prompts,
                        QObject* parent = nullptr);

    void identify();
    void readIdentifiers();
    void writeIdentifiers();

private:
    Controls ui_;
    ReaderExchange& exchange_;
    Prompts& prompts_;
};
