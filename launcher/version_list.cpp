/*
 * Reads Launcher.xml in a launcher folder into version rows and picks the one to start. load
 * resets the rows and reads every VersionInfo under LauncherInfo through wideToInt. It keeps a row
 * only when the row is valid and versionFolderPath finds its folder. choose then scans the kept
 * rows.
 */
#include "launcher/version_list.h"

#include <climits>

#include "launcher/common/version_folder.h"
#include "launcher/common/xml_document.h"

int wideToInt(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    long long v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + (s[i] - u'0');
        // Clamping at INT_MAX + 1 keeps v bounded and lets "-2147483648" map to INT_MIN;
        // "99999999999" stops at 2147483648 and returns INT_MAX.
        if (v > INT_MAX + 1LL) v = INT_MAX + 1LL;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool VersionList::load(const std::string& folder) {
    baseFolder_ = folder;
    if (baseFolder_.empty() || baseFolder_.back() != '/') baseFolder_ += '/';
    rows_.clear();
    XmlDocument doc;
    if (!doc.load(baseFolder_ + "Launcher.xml") || !doc.findElement(u"LauncherInfo")) return false;
    doc.enterElement();
    while (doc.findElement(u"VersionInfo")) {
        VersionEntry e;
        e.no = doc.attribute(u"No");
        e.zqPath = doc.attribute(u"zqPath");
        e.first = wideToInt(doc.attribute(u"First"));
        // An absent attribute reads as 0, so a row without Enable is off.
        e.enable = wideToInt(doc.attribute(u"Enable"));
        e.index = wideToInt(doc.attribute(u"Index"));
        if (e.valid() && !versionFolderPath(baseFolder_, e.zqPath).empty())
            rows_.push_back(std::move(e));
    }
    doc.leaveElement();
    return !rows_.empty();
}

bool VersionList::choose(VersionEntry& out) const {
    VersionEntry best;
    for (const VersionEntry& row : rows_)
        if (row.enable != 0 && row.index > best.index) best = row;
    // With no enabled row, best keeps its empty zqPath and is not valid.
    if (!best.valid()) return false;
    out = best;
    return true;
}
