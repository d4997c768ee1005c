#pragma once

#include "operations/collect_target.h"

#include <QDate>
#include <QString>
#include <memory>
#include <optional>

// The target that `collect TARGET` and `records TARGET` name, made from its text.
namespace CollectTargets
{

// `day` names the day file and goes with each record; `port` is the reader's, for the runs.
std::unique_ptr<CollectTarget> make(const QString& target, const QDate& day, const QString& port);

// Why the target's text cannot be taken as it stands (empty when it can): a PostgreSQL URI
// that holds a password. Told as a usage error, before anything is reached.
QString usageProblem(const QString& target);

// The day-file lines of the records taken into `target` (of `day` only, when it is valid), in
// the order taken; nothing, with `problem` set, when they cannot be read.
std::optional<QByteArray> recordLines(const QString& target, const QDate& day, QString* problem);

} // namespace CollectTargets
