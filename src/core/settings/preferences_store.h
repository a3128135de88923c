#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace quillmere {

// The key-value store for the user's settings and the local cache.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void setInt(const QString &key, qint64 value) = 0;
    virtual void remove(const QString &key) = 0;
    // Makes pending writes durable; returns false when the store could not be written.
    virtual bool flush() { return true; }
    // Adds `text` at the end of the key's value, durable on return; false when it could not be
    // written or the key holds nothing yet (the caller writes it whole then). A store that can
    // only replace values does that.
    virtual bool append(const QString &key, const QString &text) {
        const std::optional<QString> old = getString(key);
        if (!old)
            return false;
        setString(key, *old + text);
        return flush();
    }
};

// Preferences in an INI file; QSettings replaces the file atomically on every write-back.
class FilePreferencesStore final : public PreferencesStore {
public:
    explicit FilePreferencesStore(const QString &filePath);
    ~FilePreferencesStore() override;

    // "$XDG_CONFIG_HOME/quillmere/preferences.ini"
    static QString defaultPath();

    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void setBool(const QString &key, bool value) override;
    void setInt(const QString &key, qint64 value) override;
    void remove(const QString &key) override;
    bool flush() override;

    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

// One file per key in a folder, each written atomically (a crash mid-write leaves the old
// text whole). Holds the local cache of the account, which is too large for the INI file.
class FileCacheStore final : public PreferencesStore {
public:
    // A file larger than this is not the cache this program wrote; it is not read.
    static constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;

    explicit FileCacheStore(QString directory);
    // "$XDG_CACHE_HOME/quillmere"
    static QString defaultDirectory();
    // "$XDG_DATA_HOME/quillmere": for what is the user's own rather than a copy (the outbox).
    static QString defaultDataDirectory();

    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void setBool(const QString &key, bool value) override;
    void setInt(const QString &key, qint64 value) override;
    void remove(const QString &key) override;
    bool flush() override { return m_lastWriteOk; }
    // Appended in place and synced to disk, not rewritten: a crash mid-way can leave a torn tail
    // after the text already there, which the reader must expect.
    bool append(const QString &key, const QString &text) override;

    QString pathFor(const QString &key) const;

private:
    QString m_directory;
    bool m_lastWriteOk = true;
};

// Preferences that live only as long as the object (tests).
class InMemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    void setString(const QString &key, const QString &value) override { m_values.insert(key, value); }
    void setBool(const QString &key, bool value) override { m_values.insert(key, value); }
    void setInt(const QString &key, qint64 value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }

    bool contains(const QString &key) const { return m_values.contains(key); }

private:
    QHash<QString, QVariant> m_values;
};

} // namespace quillmere
