/*
 * Finds the state a reader's records continue by comparing each state's digest with the digest of
 * equally many records from the start of those received.
 */
#include "collect_match.h"

#include <QHash>

namespace CollectMatch
{

Match match(const QList<CollectState::Reader>& states, const QList<QByteArray>& records,
            bool allReceived, const QByteArray& identifiers)
{
    const qint64 received = records.size();
    if (!allReceived) {
        // One longer state is enough to leave it open, even if a shorter one would match: with 60
        // records received, states of 120 and 40 give no decision, while after "END" the 120 is
        // ruled out and the 40 compared.
        for (const CollectState::Reader& state : states) {
            if (state.taken > received)
                return {false, -1, 0};
        }
    }
    // Each length's digest once: states of several readers often took alike.
    QHash<qint64, QByteArray> digests;
    auto continues = [&](const CollectState::Reader& state) {
        if (state.taken > received)
            return false;
        auto digest = digests.constFind(state.taken);
        if (digest == digests.constEnd())
            digest = digests.insert(state.taken, CollectState::recordsDigest(records, state.taken));
        return *digest == state.digest;
    };
    // Strict, so of two equal states the earlier index stays.
    auto better = [&](const CollectState::Reader& a, const CollectState::Reader& b) {
        const bool aSame = a.identifiers == identifiers;
        const bool bSame = b.identifiers == identifiers;
        return aSame != bSame ? aSame : a.taken > b.taken;
    };
    Match found;
    for (int i = 0; i < states.size(); ++i) {
        if (continues(states.at(i)) &&
            (found.reader < 0 || better(states.at(i), states.at(found.reader))))
            found = {true, i, states.at(i).taken};
    }
    return found;
}

} // namespace CollectMatch
