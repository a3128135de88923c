#include "preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <unistd.h>

namespace quillmere {

namespace {

// QSettings hands back strings for values read from the file and typed values for values
// written in this run; both forms are read the same way here.
std::optional<bool> toBool(const QVariant &v) {
    if (!v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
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

FileCacheStore::FileCacheStore(QString directory) : m_directory(std::move(directory)) {}

QString FileCacheStore::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/quillmere");
}

QString FileCacheStore::defaultDataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quillmere");
}

QString FileCacheStore::pathFor(const QString &key) const {
    // Keys are the program's own constants; anything but a plain name is refused so a key
    // can never reach outside the folder.
    for (const QChar c : key)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-'))
            return {};
    return m_directory + QLatin1Char('/') + key + QStringLiteral(".json");
}

std::optional<QString> FileCacheStore::getString(const QString &key) const {
    const QString path = pathFor(key);
    // Only a regular file of a sane size is read: a named pipe or a device there would block
    // or never end.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile() || info.size() > kMaxFileBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.read(kMaxFileBytes));
}

std::optional<bool> FileCacheStore::getBool(const QString &key) const { return toBool(getString(key).value_or(QString())); }

std::optional<qint64> FileCacheStore::getInt(const QString &key) const {
    const auto text = getString(key);
    return text ? toInt(*text) : std::nullopt;
}

void FileCacheStore::setString(const QString &key, const QString &value) {
    const QString path = pathFor(key);
    m_lastWriteOk = false;
    if (path.isEmpty() || !QDir().mkpath(m_directory))
        return;
    // The account is the user's alone: an owner-only folder and file.
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::setPermissions(m_directory, ownerOnly | QFileDevice::ExeOwner))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly))
        return;
    file.write(value.toUtf8());
    m_lastWriteOk = file.commit();
}

bool FileCacheStore::append(const QString &key, const QString &text) {
    const QString path = pathFor(key);
    // Only onto a file this store wrote whole (owner-only, in an owner-only folder); a missing
    // one is written whole by the caller, so no file is ever made here with other modes.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = text.toUtf8();
    // One write for the whole text: a kill can cut it, never interleave it.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    return ::fdatasync(file.handle()) == 0;
}

void FileCacheStore::setBool(const QString &key, bool value) {
    setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void FileCacheStore::setInt(const QString &key, qint64 value) { setString(key, QString::number(value)); }

void FileCacheStore::remove(const QString &key) {
    const QString path = pathFor(key);
    if (!path.isEmpty())
        QFile::remove(path);
}

std::optional<QString> InMemoryPreferencesStore::getString(const QString &key) const {
    return toString(m_values.value(key));
}

std::optional<bool> InMemoryPreferencesStore::getBool(const QString &key) const { return toBool(m_values.value(key)); }

std::optional<qint64> InMemoryPreferencesStore::getInt(const QString &key) const { return toInt(m_values.value(key)); }

} // namespace quillmere
