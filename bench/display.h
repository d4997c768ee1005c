#pragma once

// A display for benchmarks that need windows mapped and painted as on a desktop: a virtual X
// server of their own when Xvfb is installed, else Qt's offscreen platform; a session bus as a
// desktop has (without one, every program would start one of its own); and, where xsettingsd is
// installed, X settings as GNOME's defaults give them (a cursor blinking at 1200 ms, resting
// after 10 s without typing). The figures name which display they were taken on.
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>

namespace Bench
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
        startSettings();
    }
    ~Display()
    {
        for (QProcess* process : {&settings_, &bus_, &server_}) {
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
    bool hasSettings() const { return settings_.state() == QProcess::Running; }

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

    void startSettings()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("xsettingsd"));
        if (daemon.isEmpty() || !isX() || !settingsFile_.open())
            return;
        settingsFile_.write("Net/CursorBlink 1\nNet/CursorBlinkTime 1200\n"
                            "Gtk/CursorBlinkTimeout 10\n");
        settingsFile_.flush();
        QProcessEnvironment env = environment();
        settings_.setProcessEnvironment(env);
        settings_.setStandardOutputFile(QProcess::nullDevice());
        settings_.setStandardErrorFile(QProcess::nullDevice());
        settings_.start(daemon, {QStringLiteral("-c"), settingsFile_.fileName()});
        settings_.waitForStarted();
        // It takes the settings selection a moment after it starts.
        QThread::msleep(300);
    }

    QProcess server_;
    QProcess bus_;
    QProcess settings_;
    QTemporaryFile settingsFile_;
    QString name_;
    QString busAddress_;
};

} // namespace Bench
