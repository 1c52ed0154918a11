/*
 * Builds the classroom's data folders under the user's application-data folder, creating each one
 * on every request. It also finds the folders of loaded modules by base name, derives local file
 * names from URLs and converts text between UTF-16, UTF-8 and code pages through the win helpers.
 * Folder results keep their trailing '/', so callers append names directly.
 */
#include "wbcommon/wb_utils.h"

#include <QCryptographicHash>

#include "platform/win/folders.h"
#include "platform/win/module.h"
#include "platform/win/strings.h"

namespace {

// Creates the folder (and its parents) on every call and returns it unchanged whether or not
// creation worked.
std::string withFolder(std::string folder) {
    win::createDirectories(folder);
    return folder;
}

// Cuts after the last '/', keeping it: "C:/app/bin/x.exe" gives u"C:/app/bin/". Only '/' counts,
// and a path without one gives an empty folder.
std::u16string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return win::utf8ToUtf16(path.substr(0, slash + 1));
}

std::string executablePath() {
    return win::moduleFileName(nullptr);
}

}  // namespace

std::string getAppDataFolder() {
    return withFolder(win::appDataFolder() + "studara/");
}

std::string getBusinessFolder() {
    return withFolder(getAppDataFolder() + "business/education/");
}

std::u16string getBusinessFolderW() {
    return win::utf8ToUtf16(getBusinessFolder());
}

std::u16string getDownloadFolder() {
    return win::utf8ToUtf16(withFolder(getBusinessFolder() + "download/"));
}

bool createFolder(const std::u16string& path) {
    return !path.empty() && win::createDirectories(win::utf16ToUtf8(path));
}

std::u16string getModuleFolder(const std::u16string& moduleName) {
    if (!moduleName.empty()) {
        const std::string name = win::utf16ToUtf8(moduleName);
        // Base names are compared in UTF-8, and the first loaded module that matches wins.
        for (const win::ModuleInfo& m : win::moduleList())
            if (win::baseName(m.path) == name) return folderOf(m.path);
    }
    return folderOf(executablePath());
}

ModulePath::ModulePath(const std::u16string& moduleName, bool resolveOwn)
    : folder_(resolveOwn ? getModuleFolder(moduleName) : moduleName),
      exeFolder_(getModuleFolder()),
      moduleName_(moduleName) {}

ModulePath ModulePath::ofAddress(const std::u16string& moduleName, const void* address) {
    ModulePath p(moduleName, false);
    const std::string image = win::modulePathOfAddress(address);
    // An empty image path falls back to the executable's folder.
    p.folder_ = folderOf(image.empty() ? executablePath() : image);
    return p;
}

QString getFileNameFromUrl(const QString& url) {
    QString path = url;
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype cut = path.indexOf(c);
        if (cut >= 0) path.truncate(cut);
    }
    const QChar sep = path.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    const qsizetype at = path.lastIndexOf(sep);
    const QString name = at >= 0 ? path.mid(at + 1) : path;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(u'\0')))
        return QString::fromLatin1(
            QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
    return name;
}

std::string getFileNameFromUrl(const std::string& url) {
    return getFileNameFromUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())))
        .toStdString();
}

std::u16string qStringToStdWString(const QString& s) {
    return s.toStdU16String();
}

QString stdWStringToQString(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

std::string wstringToAnsi(const std::u16string& s) {
    return win::utf16ToAnsi(s);
}

std::string wideToMultiByte(const char16_t* s, unsigned codePage) {
    if (!s) return {};
    return win::fromUtf16(std::u16string_view(s, win::u16len(s)), codePage);
}

std::u16string multiByteToWide(const char* s, unsigned codePage) {
    if (!s) return {};
    return win::toUtf16(s, codePage);
}
