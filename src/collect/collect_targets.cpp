#include "collect_targets.h"

#include "collect_address.h"
#include "folder_target.h"
#include "sql_target.h"

namespace CollectTargets
{

namespace
{

QString dayFileName(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

// A target whose text cannot be used: refused by open(), with nothing reached.
class WrongTarget : public CollectTarget
{
public:
    explicit WrongTarget(const QString& problem) : problem_(problem) {}
    bool open() override { return false; }
    Hold tryHold() override { return Hold::Failed; }
    std::optional<QList<CollectState::Reader>> pointers(const QString&) override { return {}; }
    bool commit(const Move&, const QString&) override { return false; }
    bool startOver(const Move&, const QString&) override { return false; }
    QString name() const override { return {}; }
    QString where() const override { return {}; }
    QString problem() const override { return problem_; }

private:
    QString problem_;
};

QString wrongUri(const CollectAddress::Address& address)
{
    return QStringLiteral("the PostgreSQL URI cannot be used: %1").arg(address.problem);
}

} // namespace

std::unique_ptr<CollectTarget> make(const QString& target, const QDate& day, const QString& port)
{
    const CollectAddress::Address address = CollectAddress::parse(target);
    if (address.kind == CollectAddress::Kind::Folder)
        return std::make_unique<FolderTarget>(address.path, dayFileName(day));
    if (!address.problem.isEmpty())
        return std::make_unique<WrongTarget>(QStringLiteral("Collect not started: ") +
                                             wrongUri(address));
    return std::make_unique<SqlTarget>(address, target, day, port);
}

QString usageProblem(const QString& target)
{
    return CollectAddress::parse(target).holdsPassword ? CollectAddress::passwordRefusal()
                                                       : QString();
}

std::optional<QByteArray> recordLines(const QString& target, const QDate& day, QString* problem)
{
    const CollectAddress::Address address = CollectAddress::parse(target);
    if (address.kind == CollectAddress::Kind::Folder)
        return FolderTarget::dayLines(address.path, day.isValid() ? dayFileName(day) : QString(),
                                      problem);
    if (!address.problem.isEmpty()) {
        *problem = QStringLiteral("Cannot read the records: ") + wrongUri(address);
        return std::nullopt;
    }
    SqlTarget database(address, target, day, {});
    std::optional<QByteArray> lines = database.dayLines(day);
    if (!lines)
        *problem = database.problem();
    return lines;
}

} // namespace CollectTargets
