#pragma once

#include "collect_state.h"

// Which state, if any, a reader's records continue.
namespace CollectMatch
{

struct Match {
    // False when the records received do not tell: a stop came before as many records as a
    // state took. Nothing may then be counted as new.
    bool decided = true;
    int reader = -1;     // the state continued (its index), or -1: none, every record is new
    qint64 firstNew = 0; // the records before it were taken by earlier collects
};

// The states whose first `taken` records are the reader's first ones; of these the one with
// the reader's identifiers, then the one that took most. `allReceived` says the reader
// answered "END": a state that took more records than it holds is then ruled out.
Match match(const QList<CollectState::Reader>& states, const QList<QByteArray>& records,
            bool allReceived, const QByteArray& identifiers);

} // namespace CollectMatch
