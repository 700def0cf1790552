#include "TextCodec.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace {
QByteArrayView View(std::string_view bytes) {
    return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToStd(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}
}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(View(bytes));
    return !decoder.hasError();
}

std::string Cp1251ToUtf8(std::string_view bytes) {
    QStringDecoder decoder("windows-1251", QStringDecoder::Flag::Stateless);
    // Without the code page (a Qt built without ICU) the bytes still load, as Latin-1.
    if (!decoder.isValid()) return ToStd(QString::fromLatin1(View(bytes)));
    return ToStd(decoder.decode(View(bytes)));
}

std::string DecodeText(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Cp1251ToUtf8(bytes);
}
