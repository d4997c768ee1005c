// The upload file writer on records from the reader. The first byte of the input separates
// records in the rest (so any other byte value can be in a record). The file must hold each
// record's bytes exactly as received, then CR, then CR LF, and nothing else, and report success.
#include "fuzz_checks.h"
#include "operations/upload_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // On a RAM disk where there is one: a disk file system may push a file that was emptied
    // and written again out to the disk at close, and the target would mostly wait for it.
    static QTemporaryDir folder((QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                     ? QStringLiteral("/dev/shm")
                                     : QDir::tempPath()) +
                                QStringLiteral("/fuzz_upload_line-XXXXXX"));
    FUZZ_CHECK(folder.isValid());
    if (size < 1)
        return 0;
    const QList<QByteArray> records = bytesOf(data + 1, size - 1).split(char(data[0]));

    // The same file each time: creating it again must empty it.
    const QString path = folder.filePath(QStringLiteral("upload.txt"));
    UploadFile file(path);
    FUZZ_CHECK(file.create());
    QByteArray expected;
    for (const QByteArray& record : records) {
        FUZZ_CHECK(file.append(record));
        expected += record + "\r\r\n";
    }
    FUZZ_CHECK(file.close());
    FUZZ_CHECK(file.errorString().isEmpty());

    QFile written(path);
    FUZZ_CHECK(written.open(QIODevice::ReadOnly));
    FUZZ_CHECK(written.readAll() == expected);
    return 0;
}
