#pragma once

// How a reader operation ended. Whoever started it shows the result or, for the command line,
// turns this into the exit status; the user has already been told of every failure.
enum class Outcome {
    Done,
    NoPortSelected,  // the port guard stopped it
    PortUnavailable, // the port would not open
    NotConnected,    // no complete answer to "V"
    CommError,       // an answer that could not be used
    IdsNotSent,      // the identifiers read back differ from those written
    Refused,         // input that cannot be sent; nothing went out
    FileFailed,      // the upload file, or a result, could not be written
    Stopped,         // the user stopped it
    ClockOff,        // the reader's clock is further from the PC's than allowed
    NotCleared,      // a collect saved its records, but the reader was not (shown) cleared
};
