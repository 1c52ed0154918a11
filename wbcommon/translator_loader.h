#pragma once
// Loads and installs the classroom's translation file "lang/zh-CN.qm".
// One process-wide object, made on first use.
#include <QObject>
#include <QPointer>
#include <QTranslator>
#include <string>

class TranslatorLoader : public QObject {
    Q_OBJECT
public:
    static TranslatorLoader* instance();

    // Only when not loaded yet: loads folder + "lang/zh-CN.qm" and installs
    // it in the application. A missing or unreadable file leaves nothing
    // installed.
    void load(const std::u16string& folder, const std::u16string& languageId);
    // Only when loaded: removes and deletes the translator.
    void unload();

    bool isLoaded() const { return loaded_; }
    const std::u16string& languageId() const { return languageId_; }

private:
    TranslatorLoader() = default;
    ~TranslatorLoader() override = default;

    std::u16string languageId_;
    QPointer<QTranslator> translator_;
    bool loaded_ = false;

    friend struct TranslatorLoaderHolder;
};
