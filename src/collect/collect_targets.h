#pragma once

#include "collect_address.h"
#include "operations/collect_target.h"

#include <QDate>
#include <QString>
#include <memory>
#include <optional>

// The target that `collect TARGET` and `records TARGET` name, made from its address.
namespace CollectTargets
{

// `day` names the day file and goes with each record; `port` is the reader's, for the runs.
// An address that names no usable target gives a target that refuses every step, saying why.
std::unique_ptr<CollectTarget> make(const CollectAddress::Address& target, const QDate& day,
                                    const QString& port);

// What `records TARGET` prints: see CollectTarget::recordLines. Nothing, with `problem` set,
// when the target cannot be read whole.
std::optional<QByteArray> recordLines(const CollectAddress::Address& target, const QDate& day,
                                      QString* problem);

} // namespace CollectTargets
