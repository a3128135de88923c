#include "preferences_store.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace quillmere {

namespace {

// QSettings hands back strings for values read from the file and typed values for values
// written in this run; both forms are read the same way here.
std::optional<bool> toBool(const QVariant &v) {
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == u"true" || text == u"1")
        return true;
    if (text == u"false" || text == u"0")
        return false;
    return std::nullopt;
}

std::optional<qint64> toInt(const QVariant &v) {
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 value = v.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QString> toString(const QVariant &v) {
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

} // namespace

FilePreferencesStore::FilePreferencesStore(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

FilePreferencesStore::~FilePreferencesStore() { m_settings->sync(); }

QString FilePreferencesStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quillmere/preferences.ini");
}

QString FilePreferencesStore::filePath() const { return m_settings->fileName(); }

std::optional<QString> FilePreferencesStore::getString(const QString &key) const {
    return toString(m_settings->value(key));
}

std::optional<bool> FilePreferencesStore::getBool(const QString &key) const { return toBool(m_settings->value(key)); }

std::optional<qint64> FilePreferencesStore::getInt(const QString &key) const { return toInt(m_settings->value(key)); }

void FilePreferencesStore::setString(const QString &key, const QString &value) { m_settings->setValue(key, value); }

void FilePreferencesStore::setBool(const QString &key, bool value) { m_settings->setValue(key, value); }

void FilePreferencesStore::setInt(const QString &key, qint64 value) { m_settings->setValue(key, value); }

void FilePreferencesStore::remove(const QString &key) { m_settings->remove(key); }

bool FilePreferencesStore::flush() {
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::optional<QString> InMemoryPreferencesStore::getString(const QString &key) const {
    return toString(m_values.value(key));
}

std::optional<bool> InMemoryPreferencesStore::getBool(const QString &key) const { return toBool(m_values.value(key)); }

std::optional<qint64> InMemoryPreferencesStore::getInt(const QString &key) const { return toInt(m_values.value(key)); }

} // namespace quillmere
