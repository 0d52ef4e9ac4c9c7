/*
 * Converts between byte strings and QString with explicit lengths, so zero bytes inside a text are
 * kept; a path goes through UTF-8 first and then takes the same Latin-1 step.
 */
#include "platform/text/Latin1.h"

QString Latin1ToQString(std::string_view Text) {
    return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::string QStringToLatin1(const QString& Text) {
    const QByteArray Bytes = Text.toLatin1();
    return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

std::string PathToText(const std::filesystem::path& Path) {
    // As it was written, separators included: UTF-8 on every system.
    const std::u8string Text = Path.u8string();
    // char8_t is a type of its own, so its bytes are viewed as char for Qt.
    return QStringToLatin1(QString::fromUtf8(reinterpret_cast<const char*>(Text.data()),
                                             static_cast<qsizetype>(Text.size())));
}
