/*
 * Turns a parsed address into the one CollectTarget that serves it, so callers need not look at
 * its kind or refusal themselves. A refused address still gives a target, whose steps fail and
 * whose problem() holds the reason.
 */
#include "collect_targets.h"

#include "folder_target.h"
#include "sql_target.h"

namespace CollectTargets
{

namespace
{

// A target whose text cannot be used: every step refused, with nothing reached.
class WrongTarget : public CollectTarget
{
public:
    explicit WrongTarget(const QString& problem) : problem_(problem) {}
    bool open() override { return false; }
    Hold tryHold() override { return Hold::Failed; }
    // An empty optional, which means failure; an empty list would mean a target with no readers
    // yet.
    std::optional<QList<CollectState::Reader>> pointers() override { return {}; }
    Commit commit(const Move&) override { return Commit::Failed; }
    bool startOver(const Move&) override { return false; }
    std::optional<QByteArray> recordLines(const QDate&) override { return {}; }
    QString name() const override { return {}; }
    QString where() const override { return {}; }
    QString problem() const override { return problem_; }

private:
    QString problem_;
};

} // namespace

std::unique_ptr<CollectTarget> make(const CollectAddress::Address& address, const QDate& day,
                                    const QString& port)
{
    if (address.refused)
        return std::make_unique<WrongTarget>(address.refused->reason);
    switch (address.kind) {
    case CollectAddress::Kind::Folder:
        return std::make_unique<FolderTarget>(address.path, day);
    case CollectAddress::Kind::Sqlite:
    case CollectAddress::Kind::Postgres:
        return std::make_unique<SqlTarget>(address, day, port);
    }
    return std::make_unique<WrongTarget>(QStringLiteral("no target of this kind"));
}

std::optional<QByteArray> recordLines(const CollectAddress::Address& target, const QDate& day,
                                      QString* problem)
{
    // Neither open() nor tryHold() is called, so reading makes no missing folder and takes no
    // folder lock.
    const std::unique_ptr<CollectTarget> read = make(target, day, {});
    std::optional<QByteArray> lines = read->recordLines(day);
    // Copied out now, since the target ends with this function.
    if (!lines)
        *problem = read->problem();
    return lines;
}

} // namespace CollectTargets
