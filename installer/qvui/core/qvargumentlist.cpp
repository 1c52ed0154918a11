/*
 * Splits command lines into words, rebuilds the process's command line as one text for that
 * splitting, and turns the program file's path into folder URLs. qvJoinCommandLine quotes
 * arguments that hold blanks, so that qvSplit, through QvArgumentList, gets each back as a single
 * word. The path helpers work in a chain: backslashes become '/', qvParentPath and
 * qvParentFolderName cut at qvLastSeparator, and fileUrl adds the prefix. The home variant climbs
 * one folder more when the program sits in a build-named folder.
 */
#include "installer/qvui/core/qvargumentlist.h"

#include <string>

#include "platform/win/process.h"

QvList<QvString> qvSplit(const QvString& text, const QvString& separators, char16_t quote) {
    QvList<QvString> words;
    const QvString s = text;  // a private handle: the caller's text is never touched
    const int n = s.length();
    auto isSeparator = [&](char16_t c) { return separators.indexOf(c) >= 0; };
    int i = 0;
    while (i < n) {
        while (i < n && isSeparator(s.at(i))) ++i;
        if (i >= n) break;
        // A quoted word may be followed directly by more text, so "ab"cd gives ab and then cd.
        // With blank and '=' as separators, -silence="D:\My Target" gives -silence and D:\My
        // Target.
        if (s.at(i) == quote) {
            const int close = s.indexOf(quote, i + 1);
            if (close > 0) {
                // An empty pair gives no word.
                if (close > i + 1) words.append(s.mid(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
            ++i;  // a lone quote is dropped
            if (i >= n) break;
        }
        int end = i;
        while (end < n && !isSeparator(s.at(end))) ++end;
        // A dropped quote may be followed directly by a separator.
        if (end > i) words.append(s.mid(i, end - i));
        if (end >= n) break;
        // The character at end is a separator, so it is skipped together with the word.
        i = end + 1;
    }
    return words;
}

QvArgumentList::QvArgumentList(const QvString& commandLine)
    : words_(qvSplit(commandLine, QvString(u" \t\n="), u'"')) {}

bool QvArgumentList::contains(const QvString& text) const {
    return indexOf(text) >= 0;
}

int QvArgumentList::indexOf(const QvString& text) const {
    int i = 0;
    for (auto it = words_.constBegin(); it != words_.constEnd(); ++it, ++i)
        if (*it == text) return i;
    return -1;
}

const QvString& QvArgumentList::valueOf(const QvString& option, const QvString& fallback) const {
    for (auto it = words_.constBegin(); it != words_.constEnd(); ++it) {
        if (*it == option) {
            ++it;
            // The returned reference may be fallback itself, so it stays valid only while the
            // caller's fallback lives.
            return it == words_.constEnd() ? fallback : *it;
        }
    }
    return fallback;
}

QvString qvProcessCommandLine() {
    return qvJoinCommandLine(win::commandLineArgs());
}

QvString qvJoinCommandLine(const std::vector<std::u16string>& args) {
    QvString line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (i > 0) line.append(u' ');
        const std::size_t blank = arg.find_first_of(u" \t\n");
        if (blank == std::u16string::npos) {
            line.append(QvString(arg.c_str(), static_cast<int>(arg.size())));
            continue;
        }
        // An option given as -name=value (the shell took the quotes around
        // the value): the value in quotes, as it was typed.
        std::size_t split = 0;
        const std::size_t equals = arg.find(u'=');
        // Only an '=' before the first blank splits. So -silence=D:\My Target gives
        // -silence="D:\My Target", while C:\My Files\a=b is quoted whole because it does not begin
        // with '-'.
        if (!arg.empty() && arg[0] == u'-' && equals < blank) split = equals + 1;
        line.append(QvString(arg.c_str(), static_cast<int>(split)));
        line.append(u'"');
        line.append(QvString(arg.c_str() + split, static_cast<int>(arg.size() - split)));
        line.append(u'"');
    }
    return line;
}

void qvToForwardSlashes(QvString& text) {
    if (text.indexOf(u'\\') < 0) return;
    text.replace(QvString(u"\\"), QvString(u"/"));
}

int qvLastSeparator(const QvString& text, int from) {
    if (text.isEmpty()) return -1;
    if (from < 0 || from >= text.length()) from = text.length() - 1;
    // Every '/' is searched before any '\', so in a/b\c the result is 1, not 3.
    for (char16_t sep : {u'/', u'\\', u':'}) {
        const int i = text.lastIndexOf(sep, from);
        if (i >= 0) return i;
    }
    return -1;
}

QvString qvParentPath(const QvString& path) {
    int i = qvLastSeparator(path);
    if (i < 0) return path;
    // A trailing separator is skipped: /opt/halvin/ is searched again from index 10, finds 4 and
    // gives /opt. A lone / stays as it is.
    if (i == path.length() - 1) {
        if (i == 0) return path;
        i = qvLastSeparator(path, i - 1);
        if (i < 0) return path;
    }
    return qvTruncate(path, i);
}

QvString qvParentFolderName(const QvString& path) {
    const QvString parent = qvParentPath(path);
    const int i = qvLastSeparator(parent);
    // For /opt/halvin/halvin the parent is /opt/halvin, its last separator is at 4, and the name
    // is halvin.
    if (i < 0) return QvString(u"");
    return qvRightFrom(parent, i + 1);
}

QvString qvRightFrom(const QvString& text, int index) {
    if (index <= 0) return text;
    return text.right(text.length() - index);
}

QvString qvTruncate(const QvString& text, int length) {
    if (length <= 0) return QvString(u"");
    return text.left(length);
}

QvString qvTrimTrailing(const QvString& text, char16_t c) {
    int n = text.length();
    while (n > 0 && text.at(n - 1) == c) --n;
    // When there is nothing to trim, the text itself is returned.
    return n == text.length() ? text : qvTruncate(text, n);
}

bool qvIsDriveLetter(const QvString& text) {
    if (text.length() != 1) return false;
    const char16_t c = text.at(0);
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

namespace {

// "file:///" and a folder path; a leading '/' of an absolute path is the
// URL's third slash.
QvString fileUrl(const QvString& folder) {
    QvString url(u"file:///");
    url.append(folder.length() > 0 && folder.at(0) == u'/' ? qvRightFrom(folder, 1) : folder);
    return url;
}

bool isBuildFolderName(const QvString& name) {
    // Only the first up to five characters are compared, with ASCII letters folded to lower case,
    // so Debug64 and Rel both match.
    const int n = name.length() < 5 ? name.length() : 5;
    for (const char16_t* build : {u"Win32", u"Debug", u"Release"}) {
        bool same = true;
        for (int i = 0; i < n && same; ++i) {
            char16_t a = name.at(i);
            char16_t b = build[i];
            if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
            if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
            same = a == b;
        }
        if (same) return true;
    }
    return false;
}

QvString programPath() {
    return QvString::fromUtf8(win::executablePath().c_str());
}

}  // namespace

QvString qvFolderUrlOf(const QvString& programPath) {
    QvString path = programPath;
    qvToForwardSlashes(path);
    return fileUrl(qvTrimTrailing(qvParentPath(path), u'/'));
}

QvString qvHomeFolderUrlOf(const QvString& programPath) {
    QvString path = programPath;
    qvToForwardSlashes(path);
    QvString folder = qvParentPath(path);
    if (isBuildFolderName(qvParentFolderName(path))) folder = qvParentPath(folder);
    return fileUrl(qvTrimTrailing(folder, u'/'));
}

QvString qvModuleFolderUrl() {
    return qvFolderUrlOf(programPath());
}

QvString qvHomeFolderUrl() {
    return qvHomeFolderUrlOf(programPath());
}
