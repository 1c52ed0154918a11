/*
 * Checks the text services the installer builds on. qvSplit breaks a line into words at separator
 * units, with a chosen quote unit grouping, and QvArgumentList reads options and their values from
 * those words. The path helpers derive parent folders and file URLs, QvAssignLib maps "alias:"
 * prefixes to target URLs, and QvUrl resolves aliases through that library before parsing and
 * rebuilding a URL. QvAssignLib is one process-wide instance, so the tests using it clear it first
 * to start from its defaults; debugger output is observed through win::DebugOutputCapture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/core/qvargumentlist.h"
#include "installer/qvui/core/qvassignlib.h"
#include "installer/qvui/core/qvdebug.h"
#include "installer/qvui/core/qvurl.h"
#include "installer/qvui/tests/qv_printers.h"
#include "platform/win/debugout.h"
#include "platform/win/process.h"

namespace {

QvString q(const char* s) {
    return QvString::fromUtf8(s);
}

// Narrows each unit to a char, so it only suits ASCII test words.
std::vector<std::string> words(const QvList<QvString>& list) {
    std::vector<std::string> out;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        std::string w;
        for (int i = 0; i < it->length(); ++i) w.push_back(static_cast<char>(it->at(i)));
        out.push_back(w);
    }
    return out;
}

using Words = std::vector<std::string>;

TEST(QvSplit, WordsQuotesAndSeparators) {
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"setup.exe -silence", {"setup.exe", "-silence"}},
        {"a=b", {"a", "b"}},
        {"  \t\n= ", {}},
        {"", {}},
        {"\"C:\\My Files\\x\"", {"C:\\My Files\\x"}},
        {"\"C:\\A B\\setup.exe\" -silence", {"C:\\A B\\setup.exe", "-silence"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"ab\"cd\" x", {"ab\"cd\"", "x"}},  // a quote inside a word is a character
        {"\"lone quote", {"lone", "quote"}},
        {"a \"\" b", {"a", "b"}},  // empty words never occur
        {"\" x", {"x"}},
        {"one\r\ntwo", {"one\r", "two"}},  // carriage return is no separator
        {"-silence=\"D:\\a b\"", {"-silence", "D:\\a b"}},
    };
    for (const auto& c : cases) {
        const QvString line = q(c.line);
        // Separators are space, tab, newline and '='; a quote groups a word only at its start and
        // closes it, and an unmatched quote is dropped with its text split as usual.
        EXPECT_EQ(words(qvSplit(line, QvString(u" \t\n="), u'"')), c.words) << c.line;
        EXPECT_TRUE(line == q(c.line));  // the input is not changed
    }
    // Any units can serve: comma and semicolon separate here, a run of separators makes no empty
    // word, and the single quote is the quote unit.
    EXPECT_EQ(words(qvSplit(q("a,b;;c"), QvString(u",;"), u'\'')), (Words{"a", "b", "c"}));
}

TEST(QvArgumentList, OptionsAndValues) {
    const QvString fallback(u"default");
    const struct {
        const char* line;
        const char* value;
        bool has;
    } cases[] = {
        {"setup.exe -silence", "default", true},
        {"setup.exe -silence D:\\Target", "D:\\Target", true},
        {"setup.exe -silence=D:\\Target", "D:\\Target", true},
        {"setup.exe -Silence D:\\x", "default", false},
        {"setup.exe -silenceX D:\\x", "default", false},
        {"setup.exe", "default", false},
        {"a -silence b -silence c", "b", true},
    };
    for (const auto& c : cases) {
        const QvArgumentList args(q(c.line));
        // Matching is exact and case-sensitive, so "-Silence" and "-silenceX" miss, while
        // "-silence=D:\\Target" matches because '=' separates.
        EXPECT_EQ(args.contains(QvString(u"-silence")), c.has) << c.line;
        // valueOf takes the word after the first match, or the fallback when the option is absent
        // or last; of two "-silence" options the first one's value b wins.
        EXPECT_TRUE(args.valueOf(QvString(u"-silence"), fallback) == q(c.value)) << c.line;
    }
    const QvArgumentList args(q("x -a y"));
    EXPECT_EQ(args.indexOf(QvString(u"-a")), 1);
    EXPECT_EQ(args.indexOf(QvString(u"-b")), -1);
    // The value is the word the list holds.
    auto second = args.words().constBegin();
    ++second;
    ++second;
    // The same address shows valueOf returns a reference into the list's own word, not a copy.
    EXPECT_EQ(&args.valueOf(QvString(u"-a"), fallback), &*second);
}

TEST(QvArgumentList, CommandLinesRebuiltFromArguments) {
    const struct {
        std::vector<std::u16string> argv;
        Words words;
    } cases[] = {
        {{u"/opt/halvin", u"-silence", u"/home/me/my apps/studara"},
         {"/opt/halvin", "-silence", "/home/me/my apps/studara"}},
        {{u"/opt/my apps/halvin", u"-silence=/tmp/a b"},
         {"/opt/my apps/halvin", "-silence", "/tmp/a b"}},
        {{u"halvin", u"/tmp/a=b c"}, {"halvin", "/tmp/a=b c"}},  // a quoted word keeps its '='
        {{u"halvin", u"-silence=/tmp/x"}, {"halvin", "-silence", "/tmp/x"}},
        {{u"halvin", u"tab\there", u""}, {"halvin", "tab\there"}},  // no empty word
        {{u"halvin", u"line\nbreak"}, {"halvin", "line\nbreak"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words(QvArgumentList(qvJoinCommandLine(c.argv)).words()), c.words);
    // The process's own: its program first.
    const QvArgumentList own(qvProcessCommandLine());
    ASSERT_GE(own.words().size(), 1);
    // The first word must equal the program path that the platform reports as the first argument.
    EXPECT_TRUE(own.words().first() == QvString(win::commandLineArgs().front().c_str()));
}

TEST(QvPaths, FolderFunctions) {
    EXPECT_TRUE(qvParentPath(q("C:/a/b/")) == q("C:/a"));
    // A trailing separator is ignored, and a path with no separator comes back as it is.
    EXPECT_TRUE(qvParentPath(q("C:/a/b")) == q("C:/a"));
    EXPECT_TRUE(qvParentPath(q("file")) == q("file"));
    EXPECT_TRUE(qvParentPath(q("C:\\x\\y.exe")) == q("C:\\x"));
    EXPECT_TRUE(qvParentFolderName(q("/opt/halvin/bin/halvin")) == q("bin"));
    EXPECT_TRUE(qvParentFolderName(q("halvin")).isEmpty());
    // Slash, backslash and colon all count; the first case expects 1, so the '/' at 1 is reported
    // though a backslash and a colon come later.
    EXPECT_EQ(qvLastSeparator(q("a/b\\c:d")), 1);
    EXPECT_EQ(qvLastSeparator(q("a\\c:d")), 1);
    EXPECT_EQ(qvLastSeparator(q("c:d")), 1);
    EXPECT_EQ(qvLastSeparator(q("cd")), -1);
    EXPECT_TRUE(qvTrimTrailing(q("a///"), u'/') == q("a"));
    EXPECT_TRUE(qvTruncate(q("abc"), 0).isEmpty());
    EXPECT_TRUE(qvTruncate(q("abc"), 2) == q("ab"));
    EXPECT_TRUE(qvRightFrom(q("abc"), 1) == q("bc"));
    QvString s = q("C:\\a\\b");
    qvToForwardSlashes(s);
    EXPECT_TRUE(s == q("C:/a/b"));
    const struct {
        const char* text;
        bool drive;
    } drives[] = {{"c", true}, {"Z", true}, {"cd", false}, {"1", false}, {"", false}};
    // Only a single letter, of either case, passes as a drive letter.
    for (const auto& d : drives) EXPECT_EQ(qvIsDriveLetter(q(d.text)), d.drive) << d.text;

    const struct {
        const char* program;
        const char* bin;
        const char* home;
    } urls[] = {
        {"C:\\Apps\\Setup\\setup.exe", "file:///C:/Apps/Setup", "file:///C:/Apps/Setup"},
        {"C:\\src\\Release\\setup.exe", "file:///C:/src/Release", "file:///C:/src"},
        {"/opt/halvin/halvin", "file:///opt/halvin", "file:///opt/halvin"},
        {"/home/me/build/debug/halvin", "file:///home/me/build/debug", "file:///home/me/build"},
        {"/x/Relea/h", "file:///x/Relea", "file:///x"},
        {"/x/ReleaseX/h", "file:///x/ReleaseX", "file:///x"},
        {"/x/D/h", "file:///x/D", "file:///x"},
        {"/x/bin/h", "file:///x/bin", "file:///x/bin"},
    };
    for (const auto& u : urls) {
        EXPECT_TRUE(qvFolderUrlOf(q(u.program)) == q(u.bin)) << u.program;
        EXPECT_TRUE(qvHomeFolderUrlOf(q(u.program)) == q(u.home)) << u.program;
    }
    // This program's own folder.
    std::string folder = win::executableFolder();
    folder.pop_back();
    EXPECT_TRUE(qvModuleFolderUrl() == q(("file://" + folder).c_str()));
}

TEST(QvAssignLib, AliasesResolve) {
    QvAssignLib& lib = QvAssignLib::instance();
    // Clearing drops aliases left by other tests; the first resolve then installs the defaults,
    // which sets isInitialised.
    lib.clear();
    EXPECT_TRUE(lib.resolve(q("qvgui:shadow.png")) == q("dll:///theme/gui/shadow.png"));
    EXPECT_TRUE(lib.isInitialised());
    EXPECT_TRUE(lib.target(q("bin")) == qvModuleFolderUrl());
    EXPECT_TRUE(lib.target(q("root")) == qvModuleFolderUrl());
    EXPECT_TRUE(lib.target(q("home")) == qvHomeFolderUrl());
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"dll:///theme/gui/a.png", "dll:///theme/gui/a.png"},  // not an alias
        {"dll:///x\\y\\", "dll:///x/y"},
        {"C:\\setup\\a.png", "C:/setup/a.png"},  // a drive letter is never an alias
        {"unknown:thing", "unknown:thing"},
        {"plain/path/", "plain/path"},
        {"setup:new_tip_bg.png", "file:///opt/setup/new_tip_bg.png"},
        {"chain:a.png", "file:///opt/setup/sub/a.png"},
        {"colon:a", "mem:a"},
        {"colonslash:a", "mem:/a"},
        {"empty:a", ""},
        {"loop:a", "loop:a"},
    };
    lib.setAssign(q("setup"), q("file:///wrong"));
    // Setting an alias again replaces its target.
    lib.setAssign(q("setup"), q("file:///opt/setup"));  // the second target wins
    lib.setAssign(q("chain"), q("setup:sub"));
    lib.setAssign(q("colon"), q("mem:"));
    lib.setAssign(q("colonslash"), q("mem:/"));
    lib.setAssign(q("empty"), QvString());
    lib.setAssign(q("loop"), q("loop:"));
    win::DebugOutputCapture debug;
    // Resolving also turns backslashes into slashes and trims a trailing slash; a target may
    // itself be an alias, as chain goes through setup; a target ending in ':' or '/' joins with no
    // extra slash; an empty target gives an empty result; an alias leading back to itself stays as
    // written.
    for (const auto& c : cases) EXPECT_TRUE(lib.resolve(q(c.in)) == q(c.out)) << c.in;
    // Only the self-referencing alias writes a debug message, and it writes exactly one.
    ASSERT_EQ(debug.texts().size(), 1u);  // the alias that leads back to itself
    // Cleared, the table starts again with the defaults alone.
    lib.clear();
    EXPECT_FALSE(lib.isInitialised());
    // After clear the user aliases are gone, and the next resolve brings back the defaults alone.
    EXPECT_TRUE(lib.resolve(q("setup:x")) == q("setup:x"));
    EXPECT_TRUE(lib.resolve(q("qvgui:x")) == q("dll:///theme/gui/x"));
}

TEST(QvUrl, Grammar) {
    // Cleared so that only the default aliases apply when "qvgui:" is parsed.
    QvAssignLib::instance().clear();
    const struct {
        const char* text;
        bool ok;
        const char *scheme, *user, *host, *port, *path, *fragment, *query;
        const char* string;
    } cases[] = {
        {"qvgui:shadow.png", true, "dll", "", "", "", "theme/gui/shadow.png", "", "",
         "dll:///theme/gui/shadow.png"},
        {"dll:///theme/gui/shadow.png", true, "dll", "", "", "", "theme/gui/shadow.png", "", "",
         "dll:///theme/gui/shadow.png"},
        {"C:\\setup\\a.png", true, "file", "", "", "", "C:/setup/a.png", "", "",
         "file:///C:/setup/a.png"},
        {"/home/me/a.png", true, "file", "", "", "", "/home/me/a.png", "", "",
         "file:////home/me/a.png"},
        {"dll://u@h:80/p/q.png#f?x=1", true, "dll", "u", "h", "80", "p/q.png", "f", "x=1",
         "dll://u@h:80/p/q.png#f?x=1"},
        {"dll:///a?x#y", true, "dll", "", "", "", "a", "", "x#y", "dll:///a?x#y"},
        {"abc:x", false, "abc", "", "", "", "", "", "", "abc://"},
        {"http://host:8080/p", true, "http", "", "host:8080", "", "p", "", "",
         "http://host:8080/p"},
        {"res://box", true, "res", "", "box", "", "", "", "", "res://box"},
    };
    // Every part is checked per row: aliases resolve during parsing, a Windows path becomes a file
    // URL in forward slashes, a query runs to the end so a '#' after '?' stays in it, and the
    // "abc:x" row is invalid yet still reports its scheme.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QvUrl url(c.text);
        EXPECT_FALSE(url.isEmpty());
        EXPECT_EQ(url.isValid(), c.ok);
        EXPECT_TRUE(url.scheme() == q(c.scheme));
        EXPECT_TRUE(url.userInfo() == q(c.user));
        EXPECT_TRUE(url.host() == q(c.host));
        EXPECT_TRUE(url.port() == q(c.port));
        EXPECT_TRUE(url.path() == q(c.path));
        EXPECT_TRUE(url.fragment() == q(c.fragment));
        EXPECT_TRUE(url.query() == q(c.query));
        EXPECT_TRUE(url.toString() == q(c.string));
        if (c.ok) {
            // A valid URL must survive a round trip: parsing its string gives the same string
            // back.
            const QvUrl again(url.toString());
            EXPECT_TRUE(again.toString() == url.toString());
        }
    }
    QvUrl empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.scheme().isNull());
    QvUrl parsed("dll:///a");
    // clear returns a parsed URL to the empty state with null parts, as a default-constructed one
    // has.
    parsed.clear();
    EXPECT_TRUE(parsed.isEmpty());
    EXPECT_TRUE(parsed.path().isNull());
}

TEST(QvDebug, OneLinePerStream) {
    win::DebugOutputCapture debug;
    // Each qvDebug() statement produces exactly one output line when it ends: the parts are joined
    // by spaces, and the line closes with a space and a newline.
    qvDebug() << QvString(u"title") << "Cannot anchor item to self.";
    // A UTF-16 literal and UTF-8 bytes both come out as UTF-8 text.
    qvDebug() << u"wide" << "\xe4\xb8\xad";
    ASSERT_EQ(debug.texts().size(), 2u);
    EXPECT_EQ(debug.texts()[0], "title Cannot anchor item to self. \n");
    EXPECT_EQ(debug.texts()[1], "wide \xe4\xb8\xad \n");
}

}  // namespace
