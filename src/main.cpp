/*
 * Runs Startup inside the Qt event loop, whose exit status main returns.
 */
#include "mainwindow/startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Startup program;
    return app.exec();
}
