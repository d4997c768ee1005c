#pragma once

#include <QtGlobal>

// The serial component the programs run on: our own Win32 one on Windows, where Qt's waits
// on a completion that not every implementation of the calls posts, and Qt's elsewhere.
#ifdef Q_OS_WIN
#include "windows_serial_port.h"
using SystemSerialPort = WindowsSerialPort;
#else
#include "qt_serial_port.h"
using SystemSerialPort = QtSerialPort;
#endif
