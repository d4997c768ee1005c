#pragma once

// A display for benchmarks that need windows mapped and painted as on a desktop: a virtual X
// server of their own when Xvfb is installed, else Qt's offscreen platform. The figures name
// which one they were taken on.
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

namespace bench
{

class Display
{
public:
    Display()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        int fds[2];
        if (xvfb.isEmpty() || ::pipe(fds) != 0)
            return;
        // Xvfb picks a free display and writes its number to the descriptor it is given.
        server_.setProgram(xvfb);
        server_.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setStandardOutputFile(QProcess::nullDevice());
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.setChildProcessModifier([fd = fds[0]] { ::close(fd); });
        server_.start();
        ::close(fds[1]);
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (server_.waitForStarted() && !number.isEmpty())
            name_ = ':' + number;
    }
    ~Display()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(5000);
        }
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool isX() const { return !name_.isEmpty(); }
    // What the figures say about where they were taken.
    const char* kind() const { return isX() ? "Xvfb" : "offscreen"; }

    // The environment for a program to show its windows here.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (isX()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), name_);
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        return env;
    }

private:
    QProcess server_;
    QString name_;
};

} // namespace bench
