#pragma once

#include "mainwindow/mainwindow.h"
#include "reader_line.h"
#include "scripted_prompts.h"

#include <QAbstractButton>
#include <QTest>
#include <memory>

// The real main window with port 1 on a simulated reader, port 2 on a device that does not
// exist, and prompts answered by script.
struct WindowFixture : ReaderLine {
    ScriptedPrompts prompts;
    QtSerialPort probePort;
    MainWindow window{comm1, probePort, &prompts};

    template <typename T = QWidget> T* control(const char* name)
    {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* button)
    {
        QTest::mouseClick(control<QAbstractButton>(button), Qt::LeftButton);
    }

    // A test that failed shows the boxes the window put up, details and all: a check of
    // something else can fail because an operation was refused.
    ~WindowFixture()
    {
        if (!QTest::currentTestFailed())
            return;
        auto line = [](QString text) { return text.replace(QLatin1Char('\r'), " / "); };
        for (const ScriptedPrompts::Box& box : prompts.boxes)
            qInfo("the window showed: %s%s%s", qPrintable(line(box.text)),
                  box.detail.isEmpty() ? "" : " | ", qPrintable(line(box.detail)));
    }
};
