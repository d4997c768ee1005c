#pragma once

#include "link/reader_exchange.h"
#include "reader_line.h"
#include "scripted_prompts.h"

#include <QTimer>

// The reader exchange on its own, without a window: port 1 on a simulated reader, port 2 on a
// device that does not exist, prompts answered by script and its own reply timer. The port
// selected stands for the window's option buttons.
struct ExchangeFixture : ReaderLine {
    ScriptedPrompts prompts;
    QTimer replyTimer;
    int selectedPort = 1; // 0: neither option button selected
    ReaderExchange exchange{comm1, prompts, replyTimer,
                            [this](int port) { return port == selectedPort; }};
};
