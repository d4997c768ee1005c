#pragma once

#include "link/port_list.h"
#include "operations/reader_probe.h"
#include "reader_output.h"

#include <QByteArray>

// The lines of "zr-reader ports": one port a line, its fields separated by tabs, "-" for a
// field the system leaves empty:
//   number (1, 2 or -), device, stable path, description, maker, serial number
// and with --probe, after those, what the port answered:
//   identification, ID 1, ID 2          a reader
//   "no reader"                         no answer to "V"
//   identification, "Error communicating with reader"   "V" answered, "w" not
//   "busy", or "busy: " and the holder  another program holds the port; nothing was sent
//   "not opened: " and the reason       the port would not open otherwise; nothing was sent
// Control characters, which would break a line or a field, are shown in caret form (^I); the
// reader's fields are otherwise in the form given (on a terminal, its other control bytes
// escaped too).
QByteArray portLine(const ListedPort& port);
QByteArray probedLine(const ReaderProbe::Probed& probed, ReaderOutput form);
