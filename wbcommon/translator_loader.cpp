/*
 * Keeps one process-wide translator: load installs the folder's translation file once and marks it
 * loaded, and unload removes and deletes it so that a later load installs afresh.
 */
#include "wbcommon/translator_loader.h"

#include <QCoreApplication>

struct TranslatorLoaderHolder {
    TranslatorLoader loader;
};

TranslatorLoader* TranslatorLoader::instance() {
    static TranslatorLoaderHolder holder;
    return &holder.loader;
}

void TranslatorLoader::load(const std::u16string& folder, const std::u16string& languageId) {
    (void)languageId;
    if (loaded_) return;
    // The classroom ships one translation, Simplified Chinese.
    languageId_ = u"2052";
    const QString path = QString::fromStdU16String(folder) + QStringLiteral("lang/zh-CN.qm");
    // translator_ is a QPointer, so after unload deletes it this reads null and a new translator
    // is made here.
    if (!translator_) translator_ = new QTranslator(this);
    if (translator_->load(path)) {
        QCoreApplication::installTranslator(translator_);
        loaded_ = true;
    }
}

void TranslatorLoader::unload() {
    if (!loaded_) return;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
    loaded_ = false;
}
