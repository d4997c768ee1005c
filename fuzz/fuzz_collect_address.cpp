// The target of collect and records, a user's text: a folder, sqlite:PATH or a PostgreSQL URI.
// The input is the command line's bytes, each byte 0x01 standing for a password ("Zq!#s3cret").
// Any text names exactly one thing: a target of one kind, written as that kind is written, or a
// refusal; no message ever shows the password; no value of a URI leaves the quotes it is put
// in for the driver (so it can add no parameter of its own); and reading it twice reads the same.
#include "collect/collect_address.h"
#include "fuzz_checks.h"
#include "system/undecoded_bytes.h"

#include <QRegularExpression>

namespace
{

const QString secret = QStringLiteral("Zq!#s3cret");

bool startsAsScheme(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

bool startsAsKeyword(const QString& text)
{
    static const QRegularExpression keyword(QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*\\s*="));
    return keyword.match(text).hasMatch();
}

// keyword='value', the value's quote and backslash escaped by a backslash, nothing after it.
bool isOneQuotedOption(const QString& option)
{
    const qsizetype equals = option.indexOf(QLatin1Char('='));
    if (equals <= 0 || option.size() < equals + 3 || option.at(equals + 1) != QLatin1Char('\'') ||
        !option.endsWith(QLatin1Char('\'')))
        return false;
    for (qsizetype i = equals + 2; i < option.size() - 1; ++i) {
        const QChar c = option.at(i);
        if (c == QLatin1Char('\\'))
            ++i; // the escaped character, whatever it is
        else if (c == QLatin1Char('\''))
            return false;
    }
    // The last quote must close the value, not be escaped.
    qsizetype backslashes = 0;
    for (qsizetype i = option.size() - 2; i > equals + 1 && option.at(i) == QLatin1Char('\\'); --i)
        ++backslashes;
    return backslashes % 2 == 0;
}

// The password, or any part of it from the characters no scheme or keyword holds.
bool shows(const QString& message)
{
    return message.contains(QStringLiteral("!#"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = bytesOf(data, size);
    bytes.replace('\x01', secret.toUtf8());
    const QString target = UndecodedBytes::decoded(bytes);
    const CollectAddress::Address address = CollectAddress::parse(target);
    const CollectAddress::Address again = CollectAddress::parse(target);
    const std::optional<CollectAddress::Refusal>& refused = address.refused;
    const std::optional<CollectAddress::Refusal>& refusedAgain = again.refused;
    FUZZ_CHECK(address.kind == again.kind && address.path == again.path && address.text == target &&
               refused.has_value() == refusedAgain.has_value() &&
               (!refused || (refused->usage == refusedAgain->usage &&
                             refused->reason == refusedAgain->reason)) &&
               address.server.options == again.server.options);

    FUZZ_CHECK(!refused || !shows(refused->reason));
    const bool password = refused && refused->reason == CollectAddress::passwordRefusal();
    // A password is wrong usage, never a target's failure that names the text.
    FUZZ_CHECK(!password || refused->usage);
    // Text that names no target at all.
    if (refused && refused->usage && !password)
        return 0;

    switch (address.kind) {
    case CollectAddress::Kind::Folder:
        // Written as a path: no scheme, no keyword=value, and the path is the text itself.
        FUZZ_CHECK(!startsAsScheme(target) && !startsAsKeyword(target));
        FUZZ_CHECK(address.path == target);
        break;
    case CollectAddress::Kind::Sqlite: {
        FUZZ_CHECK(target.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive));
        FUZZ_CHECK(address.path == target.mid(7));
        const QString file = CollectAddress::sqliteFile(address.path);
        FUZZ_CHECK(!file.isEmpty() && file != QLatin1String(":memory:"));
        break;
    }
    case CollectAddress::Kind::Postgres:
        FUZZ_CHECK(target.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
                   target.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive));
        if (password)
            break;
        for (const QString& option : address.server.options)
            FUZZ_CHECK(isOneQuotedOption(option) && !option.contains(QLatin1Char(';')));
        break;
    }
    return 0;
}
