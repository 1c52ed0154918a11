#pragma once
// QVSettings: the UI framework's tagged settings file, as the system uses it:
// open on a file path, read a text by key with a default, write a text by
// key, flush, and list the keys of a group. Keys take the form "group/name" ("report/count"). The
// file is an INI text (Qt's QSettings, UTF-8) whatever its name; a missing file reads as empty and
// is created by the first flush that has something to write.
//
// One object per use; objects on the same file in several threads are safe,
// but the caller serialises writers. Destruction flushes.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fenwix/fenwix_api.h"

class QSettings;

class FENWIX_API QVSettings {
public:
    explicit QVSettings(const std::filesystem::path& file);
    ~QVSettings();
    QVSettings(const QVSettings&) = delete;
    QVSettings& operator=(const QVSettings&) = delete;

    std::u16string tagValue(const std::u16string& key, const std::u16string& defaultValue) const;
    // The names of the keys directly in a group ("report"), in the file's
    // order; a caller walks what the file holds instead of guessing keys.
    std::vector<std::u16string> childKeys(const std::u16string& group) const;
    // `flag` is the framework's own; every caller passes true.
    void setTagValue(const std::u16string& key, const std::u16string& value, bool flag);
    // Writes the changes to the file; false when the file cannot be written.
    bool flush();

private:
    std::unique_ptr<QSettings> d;
};
