#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <utility>

// A table's words that stand for what a test makes at run time ("FOLDER", "DB"), put in their
// place in one pass: a path made at run time may hold another of the words (a random folder
// name with "DB" in it), and what was put in is never read again. Where one word begins
// another, the longer comes first in `words`.
inline QString withPlaceholders(const QString& text,
                                const QList<std::pair<QString, QString>>& words)
{
    QString out;
    for (qsizetype at = 0; at < text.size();) {
        const QStringView rest = QStringView(text).sliced(at);
        const auto word = std::find_if(words.begin(), words.end(), [&](const auto& candidate) {
            return rest.startsWith(candidate.first);
        });
        if (word == words.end()) {
            out += text.at(at++);
            continue;
        }
        out += word->second;
        at += word->first.size();
    }
    return out;
}
