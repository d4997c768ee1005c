#include "file_to_write.h"

#include "system/shown_path.h"

#include <QFileInfo>

QString withDefaultExtension(const QString& path, const QString& extension)
{
    if (extension.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + extension;
}

QString replaceQuestion(const QString& path)
{
    return shownPath(path) + QStringLiteral(" already exists.\rDo you want to replace it?");
}

std::optional<QString> chooseFileToWrite(Prompts& prompts, const Prompts::SaveRequest& request)
{
    Prompts::SaveRequest shown = request;
    for (;;) {
        const std::optional<QString> chosen = prompts.saveFile(shown);
        if (!chosen)
            return std::nullopt;
        const QString path = withDefaultExtension(*chosen, request.defaultExt);
        if (!request.confirmOverwrite || !QFileInfo::exists(path))
            return path;
        // No is the default: Enter pressed out of habit keeps the file.
        if (prompts.message(replaceQuestion(path), Prompts::Buttons::YesNo,
                            Prompts::Icon::Exclamation, QString(),
                            Prompts::Default::Second) == Prompts::Answer::Yes)
            return path;
        // The dialog comes back on the same folder and name, for another choice.
        shown.fileName = path;
    }
}
