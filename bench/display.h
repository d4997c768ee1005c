#pragma once

// A display for benchmarks that need windows mapped and painted as on a desktop: a virtual X
// server of their own when Xvfb is installed, else Qt's offscreen platform, and a session bus as
// a desktop has (without one, every program would start one of its own). The figures name
// which display they were taken on.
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
        startSessionBus();
    }
    ~Display()
    {
        for (QProcess* process : {&bus_, &server_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished(5000);
            }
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
        if (!busAddress_.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
        if (isX()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), name_);
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        return env;
    }

private:
    void startSessionBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
        if (bus_.waitForStarted() && bus_.waitForReadyRead(5000))
            busAddress_ = QString::fromUtf8(bus_.readLine().trimmed());
    }

    QProcess server_;
    QProcess bus_;
    QString name_;
    QString busAddress_;
};

} // namespace bench
