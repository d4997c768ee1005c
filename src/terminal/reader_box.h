#pragma once

#include "receive_log.h"

#include <QByteArray>
#include <QObject>

class Prompts;
class QMenu;
class QPlainTextEdit;
class QPoint;

// The terminal's "Reader" box (Text3): shows what the reader sends and, while a log is open,
// writes it to the log first. Its context menu adds to the box's own entries:
//   "Log to File..."   every byte received from then on goes to a file chosen in a save dialog
//   "Stop Logging"     in its place while a log is open
//   "Save As..."       the box's text as shown, UTF-8 with LF line ends
//   "Clear"            empties the box; a log goes on
class ReaderBox : public QObject
{
    Q_OBJECT
public:
    ReaderBox(QPlainTextEdit& text3, Prompts& prompts, QObject* parent = nullptr);

    // Logs the bytes, when a log is open, then shows them. A log that cannot be written is
    // closed and the user told once; the box goes on showing what arrives.
    void receive(const QByteArray& bytes);

    // Whether bytes can arrive: a log can be started only then. Closing the line closes the log.
    void setLineOpen(bool open);
    bool isLogging() const { return log_.isOpen(); }

    // The context menu, built afresh for the box's present state; the caller owns it.
    QMenu* createMenu();

    void logToFile();
    void stopLogging();
    void saveAs();
    void clear();

private:
    void showMenu(const QPoint& at);
    void tellFailure(const QString& what, const QString& action, const QString& path,
                     const QString& reason);

    QPlainTextEdit& box_;
    Prompts& prompts_;
    ReceiveLog log_;
    bool lineOpen_ = false;
};
