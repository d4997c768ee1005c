// The collect's state file, which the next night's collect reads back. The first byte chooses:
// odd, the rest builds a state (readers' counts, digests, identification and identifiers, and
// an append note) that must parse back to itself from its file; even, the rest is a file's
// text, given its check line by the target as the writer would (without it nearly nothing gets
// past the check). Any file parses whole or is refused with a reason: never half a state,
// never a state whose file would read otherwise.
#include "fuzz_checks.h"
#include "operations/collect_state.h"

#include <QCryptographicHash>

namespace
{

bool same(const CollectState::State& a, const CollectState::State& b)
{
    if (a.readers.size() != b.readers.size() || a.append.has_value() != b.append.has_value())
        return false;
    if (a.append &&
        (a.append->fileName != b.append->fileName || a.append->sizeBefore != b.append->sizeBefore))
        return false;
    for (qsizetype i = 0; i < a.readers.size(); ++i) {
        const CollectState::Reader& x = a.readers.at(i);
        const CollectState::Reader& y = b.readers.at(i);
        if (x.taken != y.taken || x.digest != y.digest || x.identification != y.identification ||
            x.identifiers != y.identifiers)
            return false;
    }
    return true;
}

// Reads fields off the input in turn; nothing is left over once it runs out.
class Fields
{
public:
    Fields(const uint8_t* data, size_t size) : bytes_(bytesOf(data, size)) {}
    bool empty() const { return at_ >= bytes_.size(); }
    quint8 byte() { return empty() ? 0 : quint8(bytes_.at(at_++)); }
    QByteArray take(qsizetype count)
    {
        const QByteArray part = bytes_.mid(at_, count);
        at_ += part.size();
        return part;
    }
    qint64 count()
    {
        qint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = value << 8 | byte();
        return value & std::numeric_limits<qint64>::max();
    }

private:
    QByteArray bytes_;
    qsizetype at_ = 0;
};

void checkRoundTrip(Fields fields)
{
    CollectState::State state;
    if (fields.byte() & 1) {
        const auto digit = [&fields] { return char('0' + fields.byte() % 10); };
        QByteArray name;
        for (const int length : {4, 2, 2}) {
            if (!name.isEmpty())
                name += '-';
            for (int i = 0; i < length; ++i)
                name += digit();
        }
        state.append = CollectState::Append{QString::fromLatin1(name + ".txt"), fields.count()};
    }
    while (!fields.empty()) {
        CollectState::Reader reader;
        reader.taken = fields.count();
        reader.digest = QCryptographicHash::hash(fields.take(4), QCryptographicHash::Sha256);
        reader.identification = fields.take(fields.byte() % 40);
        reader.identifiers = fields.take(fields.byte() % 12);
        state.readers << reader;
    }
    const CollectState::Parsed parsed = CollectState::parse(CollectState::serialized(state));
    FUZZ_CHECK(parsed.state.has_value());
    FUZZ_CHECK(parsed.problem.isEmpty());
    FUZZ_CHECK(same(*parsed.state, state));
}

void checkAnyFile(const QByteArray& body)
{
    const QByteArray file =
        body + "check " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n';
    for (const QByteArray& text : {file, body}) {
        const CollectState::Parsed parsed = CollectState::parse(text);
        FUZZ_CHECK(parsed.state.has_value() == parsed.problem.isEmpty());
        if (!parsed.state)
            continue;
        // Whole: every line of the file is in the state, and the state's own file reads the
        // same.
        const CollectState::Parsed again =
            CollectState::parse(CollectState::serialized(*parsed.state));
        FUZZ_CHECK(again.state && same(*again.state, *parsed.state));
        const qsizetype readerLines = text.count("\nreader ");
        const qsizetype appendLines = text.count("\nappend ");
        FUZZ_CHECK(parsed.state->readers.size() == readerLines);
        FUZZ_CHECK(parsed.state->append.has_value() == (appendLines == 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        checkRoundTrip(Fields(data + 1, size - 1));
    else
        checkAnyFile(bytesOf(data + 1, size - 1));
    return 0;
}
