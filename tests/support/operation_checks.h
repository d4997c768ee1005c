#pragma once

#include "operation_rows.h"
#include "reader_texts.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <initializer_list>

// Everything the reader has received, once at least `count` bytes are there and nothing more
// has come for a while. Every byte is with the system when a click returns, so a byte that
// comes later would be one too many.
inline QByteArray settledWire(SimulatedReader& reader, int count)
{
    reader.waitForReceived(count);
    reader.waitForReceived(count + 1, 200);
    return reader.received();
}

inline QByteArray settledWire(ReaderLine& line, int count)
{
    return settledWire(line.reader, count);
}

// The window set up as a row says, then its button clicked.
inline void clickThrough(WindowFixture& f, const OperationRow& row)
{
    for (const QString& step : row.windowSteps) {
        const QStringList nameAndText = step.split(QLatin1Char('='));
        if (nameAndText.size() == 2)
            f.control<QLineEdit>(qPrintable(nameAndText[0]))->setText(nameAndText[1]);
        else
            f.click(qPrintable(step));
    }
    f.click(row.button);
}

// The three ways an operation ends before its own commands: the port guard, opencomm and the
// reader check.
enum class FrameFailure { NoPortSelected, PortWillNotOpen, NoReader };
Q_DECLARE_METATYPE(FrameFailure)

struct FrameFailureCase {
    FrameFailure failure;
    const char* name;
    QString message;
    const char* wire;
};

// The texts are defined before this in every file that includes it, so they are there first.
inline const FrameFailureCase frameFailureCases[] = {
    {FrameFailure::NoPortSelected, "no port selected", ReaderTexts::noPortSelected, ""},
    {FrameFailure::PortWillNotOpen, "port cannot be opened", ReaderTexts::cannotOpen, ""},
    {FrameFailure::NoReader, "no reader", ReaderTexts::notConnected, "V\r"},
};

// The rows of a frameFailures_data() for operations whose failure shows one box: each button
// against each frame failure, with the message and the bytes expected on the wire.
inline void addFrameFailureRows(std::initializer_list<const char*> buttons)
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<FrameFailure>("failure");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("wire");
    for (const char* button : buttons)
        for (const auto& c : frameFailureCases)
            QTest::addRow("%s, %s", button, c.name)
                << button << c.failure << c.message << QByteArray(c.wire);
}

inline void arrange(WindowFixture& f, FrameFailure failure)
{
    switch (failure) {
    case FrameFailure::NoPortSelected: {
        auto* port1 = f.control<QRadioButton>("Option1");
        port1->setAutoExclusive(false);
        port1->setChecked(false);
        break;
    }
    case FrameFailure::PortWillNotOpen:
        f.click("Option2"); // a device that does not exist
        break;
    case FrameFailure::NoReader:
        f.reader.setSilent(true);
        break;
    }
}
