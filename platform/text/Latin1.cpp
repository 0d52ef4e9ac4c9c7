#include "platform/text/Latin1.h"

#include <QDir>
#include <QFileInfo>

QString Latin1ToQString(std::string_view Text) {
    return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::string QStringToLatin1(const QString& Text) {
    const QByteArray Bytes = Text.toLatin1();
    return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

std::string PathToText(const std::filesystem::path& Path) {
    return QStringToLatin1(QDir::toNativeSeparators(QFileInfo(Path).filePath()));
}
