#pragma once
// Command lines split into words, and the paths of the program's folder.
//
// qvSplit(text, separators, quote) skips separators, takes a word that
// begins with the quote and has a closing one as everything between them
// (separators included), and otherwise runs a word to the next separator.
// A quote without a partner is dropped; a quote inside a word is an ordinary
// character; empty words never occur. QvArgumentList splits at blank, tab,
// line feed and '=' with '"' as the quote, so "-silence=D:\Target" and
// "-silence D:\Target" give the same two words.
//
// None of this needs an application object.
#include <string>
#include <vector>

#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvstring.h"

QvList<QvString> qvSplit(const QvString& text, const QvString& separators, char16_t quote);

class QvArgumentList {
public:
    explicit QvArgumentList(const QvString& commandLine);

    // Some word equals text exactly.
    bool contains(const QvString& text) const;
    int indexOf(const QvString& text) const;
    // The word after the first occurrence of option; fallback when the option
    // is absent or the last word.
    const QvString& valueOf(const QvString& option, const QvString& fallback) const;
    const QvList<QvString>& words() const { return words_; }

private:
    QvList<QvString> words_;
};

// The process's command line as one text for QvArgumentList: the arguments
// joined by blanks, a word holding a blank, tab or line feed in quotes, so
// that it stays one word (a path with blanks among them); of an option
// written -name=value only the value is quoted, as it was typed.
QvString qvProcessCommandLine();
// The same joining for given arguments.
QvString qvJoinCommandLine(const std::vector<std::u16string>& args);

// "file:///" and the folder of the program file with '/' separators and no
// trailing '/' (file:///opt/halvin for /opt/halvin/halvin; a Windows-style
// C:\Apps\Setup\setup.exe would give file:///C:/Apps/Setup).
QvString qvModuleFolderUrl();
// As qvModuleFolderUrl, but the parent folder when the program's folder is
// named like a build folder (its first up to 5 letters, any case, begin
// "Win32", "Debug" or "Release").
QvString qvHomeFolderUrl();
// The same two for a given program file path (tests, and the two above).
QvString qvFolderUrlOf(const QvString& programPath);
QvString qvHomeFolderUrlOf(const QvString& programPath);

// Every '\' becomes '/', in place.
void qvToForwardSlashes(QvString& text);
// The path without its last component (a trailing separator does not count
// as one); unchanged when it has no separator.
QvString qvParentPath(const QvString& path);
// The name of the folder that holds the last component; empty when none.
QvString qvParentFolderName(const QvString& path);
// The last '/' at or before from (-1: the end); failing that the last '\',
// then the last ':'; else -1.
int qvLastSeparator(const QvString& text, int from = -1);
QvString qvRightFrom(const QvString& text, int index);
// The first length characters; 0 or less gives the empty text.
QvString qvTruncate(const QvString& text, int length);
QvString qvTrimTrailing(const QvString& text, char16_t c);
// Exactly one ASCII letter.
bool qvIsDriveLetter(const QvString& text);
