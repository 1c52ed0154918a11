/*
 * Wraps an INI-format QSettings behind UTF-16 keys and values: each call converts its
 * std::u16string arguments to QString and back, reads and writes go straight to the one QSettings
 * object, and flush syncs it and reports its status.
 */
#include "platform/fenwix/qvsettings.h"

#include <QSettings>
#include <QString>

namespace {

QString qs(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string u16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

}  // namespace

// The path is narrowed with string() and then read as UTF-8 by fromStdString.
QVSettings::QVSettings(const std::filesystem::path& file)
    : d(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat)) {}

QVSettings::~QVSettings() = default;

std::u16string QVSettings::tagValue(const std::u16string& key,
                                    const std::u16string& defaultValue) const {
    const QVariant v = d->value(qs(key));
    if (!v.isValid()) return defaultValue;
    // A key written as a list by another program reads as its joined text.
    if (v.typeId() == QMetaType::QStringList) return u16(v.toStringList().join(QLatin1Char(',')));
    return u16(v.toString());
}

std::vector<std::u16string> QVSettings::childKeys(const std::u16string& group) const {
    // beginGroup changes the object's current group, so endGroup must follow before any other
    // call; the const method can do this because d points to a non-const QSettings.
    d->beginGroup(qs(group));
    const QStringList keys = d->childKeys();
    d->endGroup();
    std::vector<std::u16string> out;
    out.reserve(static_cast<std::size_t>(keys.size()));
    for (const QString& k : keys) out.push_back(u16(k));
    return out;
}

void QVSettings::setTagValue(const std::u16string& key, const std::u16string& value, bool) {
    d->setValue(qs(key), qs(value));
}

bool QVSettings::flush() {
    d->sync();
    return d->status() == QSettings::NoError;
}
