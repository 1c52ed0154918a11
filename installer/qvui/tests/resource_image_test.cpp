// Resource mappings, the theme pack, pictures and their cache, files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/qvui/core/qvfile.h"
#include "installer/qvui/core/qvresourcelib.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "platform/win/debugout.h"

namespace {

const char* const kThemeNames[] = {"btn_4word_hover.png",
                                   "btn_4word_normal.png",
                                   "btn_4word_pushed.png",
                                   "button_disable.png",
                                   "button_focus.png",
                                   "button_hover.png",
                                   "button_normal.png",
                                   "button_pressdown.png",
                                   "checkbox_default_disable.png",
                                   "checkbox_default_hover.png",
                                   "checkbox_default_normal.png",
                                   "checkbox_default_pressdown.png",
                                   "checkbox_selected_disable.png",
                                   "checkbox_selected_hover.png",
                                   "checkbox_selected_normal.png",
                                   "checkbox_selected_pressdown.png",
                                   "checkbox_normal.png",
                                   "checkbox_selected.png",
                                   "close_down.png",
                                   "close_hover.png",
                                   "close_normal.png",
                                   "edit_disable.png",
                                   "edit_focus.png",
                                   "edit_hover.png",
                                   "edit_normal.png",
                                   "edit_pressdown.png",
                                   "head.png",
                                   "icon_background_hover.png",
                                   "icon_background_pressdown.png",
                                   "icon_notice.png",
                                   "mask_dialog.png",
                                   "mask_mainframe.png",
                                   "mask_popup.png",
                                   "max_down.png",
                                   "max_hover.png",
                                   "max_normal.png",
                                   "min_down.png",
                                   "min_hover.png",
                                   "min_normal.png",
                                   "restore_down.png",
                                   "restore_hover.png",
                                   "restore_normal.png",
                                   "shadow.png",
                                   "icon.png",
                                   "slider_hover.png",
                                   "scroll_bk.png",
                                   "slider_pressdown.png",
                                   "slider_normal.png"};

// Joins TMPDIR, or /tmp when the variable is unset, with a qvui_ prefix. For example,
// TMPDIR=/var/t and "file.bin" give /var/t/qvui_file.bin. Nothing is created on disk here.
std::string scratch(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/qvui_" + name;
}

// Truncation replaces whatever an earlier run left behind. The temporary stream is destroyed at
// the end of the statement, which flushes and closes the file before the caller reads it.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

QvString qs(const std::string& s) {
    return QvString::fromUtf8(s.c_str());
}

// Compares the first eight bytes with the PNG signature. The length test is strict, so a buffer of
// exactly eight bytes is not counted as a picture.
bool isPng(const QvByteArray& b) {
    return b.length() > 8 && std::string(b.constData(), 8) == "\x89PNG\r\n\x1a\n";
}

TEST(QvResourceLib, TheThemePackComesWithTheFirstLoad) {
    qvRegisterFrameworkClasses();
    QvResourceLib& lib = QvResourceLib::instance();
    EXPECT_TRUE(isPng(lib.load(QvUrl("dll:///theme/gui/shadow.png"))));
    EXPECT_TRUE(isPng(lib.load(QvUrl("qvgui:shadow.png"))));
    EXPECT_TRUE(lib.load(QvUrl("dll:///theme/gui/Shadow.png")).isEmpty());
    // Asks the dll mapping directly rather than the library, so data and contains are checked on
    // that scheme alone. The ASSERT ends the test before the loop could use a null mapping.
    QvResourceMapping* dll = lib.mapping(QvString(u"dll"));
    ASSERT_NE(dll, nullptr);
    int found = 0;
    for (const char* name : kThemeNames) {
        const std::string url = std::string("dll:///theme/gui/") + name;
        found += isPng(dll->data(QvUrl(url.c_str()))) ? 1 : 0;
        EXPECT_TRUE(dll->contains(QvUrl(url.c_str()))) << name;
    }
    // 48 names in kThemeNames, so every entry must have decoded as PNG.
    EXPECT_EQ(found, 48);
    // The test expects registerMapping to refuse three things, each with false: a scheme that is
    // already taken, a meta class that is not a mapping (here the scene's), and a null class.
    EXPECT_FALSE(lib.registerMapping(QvString(u"dll"), QvResourceMappingFile::staticMetaClass()));
    EXPECT_FALSE(lib.registerMapping(QvString(u"x"), QvGraphicsScene::staticMetaClass()));
    EXPECT_FALSE(lib.registerMapping(QvString(u"y"), nullptr));
}

// addResources takes parallel tables: a name per entry, one flat byte block, and one size per
// entry, where entry i begins where entry i-1 ended. Traced here: a.txt gets AA, empty.txt gets
// nothing, b.txt gets BBB, and the repeated a.txt gets Z.
TEST(QvResourceMappingDLL, PackTablesWithEmptyEntries) {
    qvRegisterFrameworkClasses();
    const char* const names[] = {"t/a.txt", "t/empty.txt", "t/b.txt", "t/a.txt"};
    const std::uint8_t data[] = {'A', 'A', 'B', 'B', 'B', 'Z'};
    const std::uint32_t sizes[] = {2, 0, 3, 1};
    EXPECT_TRUE(QvResourceMappingDLL::addResources(4, names, data, sizes));
    QvResourceLib& lib = QvResourceLib::instance();
    // Uses "" when constData is null, so an empty result compares as an empty string and no string
    // is built from a null pointer.
    const auto text = [&](const char* url) {
        const QvByteArray b = lib.data(QvUrl(url));
        return std::string(b.constData() ? b.constData() : "",
                           static_cast<std::size_t>(b.length()));
    };
    EXPECT_EQ(text("dll:///t/a.txt"), "Z");  // the later bytes of a name win
    EXPECT_EQ(text("dll:///t/b.txt"), "BBB");
    // A zero-size entry is expected not to be registered at all.
    EXPECT_FALSE(lib.mapping(QvString(u"dll"))->contains(QvUrl("dll:///t/empty.txt")));
    // A count of zero adds nothing but still reports success.
    EXPECT_TRUE(QvResourceMappingDLL::addResources(0, names, data, sizes));
    // A scheme with no registered mapping gives empty data rather than an error.
    EXPECT_TRUE(lib.data(QvUrl("nope:///x")).isEmpty());
}

TEST(QvResourceMappingFile, FilesAndAddedBytes) {
    qvRegisterFrameworkClasses();
    const std::string path = scratch("resource.txt");
    writeFile(path, "on disk");
    const QvString url = qs("file://" + path);
    QvResourceLib& lib = QvResourceLib::instance();
    EXPECT_EQ(lib.data(QvUrl(url)).length(), 7);
    EXPECT_EQ(lib.data(QvUrl(qs(path))).length(), 7);  // a plain path
    EXPECT_TRUE(lib.mapping(QvString(u"file"))->contains(QvUrl(url)));
    lib.mapping(QvString(u"file"))->addResource(QvUrl(url), QvByteArray("added"));
    EXPECT_EQ(lib.data(QvUrl(url)).length(), 5);
    // A file that does not exist reads as empty data.
    EXPECT_TRUE(lib.data(QvUrl(qs("file://" + path + ".missing"))).isEmpty());
    std::remove(path.c_str());
}

// A path with no scheme is resolved against the process's current folder. The test changes that
// folder, so it must restore it at the end; otherwise later tests that rely on the working
// directory would run inside a deleted scratch folder.
TEST(QvResourceMappingFile, ARelativePathIsReadFromTheCurrentFolder) {
    qvRegisterFrameworkClasses();
    const std::filesystem::path before = std::filesystem::current_path();
    const std::filesystem::path folder = scratch("relative");
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::current_path(folder);
    // Relative to the new current folder, this writes folder/sub/relative.txt.
    writeFile("sub/relative.txt", "relative");
    QvResourceLib& lib = QvResourceLib::instance();
    EXPECT_TRUE(lib.mapping(QvString(u"file"))->contains(QvUrl("sub/relative.txt")));
    EXPECT_EQ(lib.data(QvUrl("sub/relative.txt")).length(), 8);
    // The absolute path to the same file must return the same 8 bytes as the relative one.
    EXPECT_EQ(lib.data(QvUrl(qs((folder / "sub/relative.txt").string()))).length(), 8);
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}

// Each Images test needs the GUI application from qvtest::guiApp, which is set up once before the
// suite's first test.
struct Images : ::testing::Test {
    static void SetUpTestSuite() { qvtest::guiApp(); }
};

TEST_F(Images, PicturesAreDecodedOncePerName) {
    const int before = QvImageCache::decodeCount();
    QvImage a(QvUrl("qvgui:button_normal.png"));
    QvImage b(QvUrl("dll:///theme/gui/button_normal.png"));
    EXPECT_FALSE(a.isNull());
    EXPECT_EQ(a.size(), QvSize(69, 26));
    EXPECT_EQ(a.data(), b.data());
    EXPECT_EQ(QvImageCache::decodeCount(), before + 1);
    EXPECT_EQ(a.frameCount(), 1);
    EXPECT_EQ(a.frameDelay(), 0);
    // A still picture has one frame, so asking for frame 3 leaves the current frame at 0.
    a.setActiveFrame(3);
    EXPECT_EQ(a.currentFrame(), 0);

    // A name without bytes caches nothing; bytes that are no picture stay a
    // null picture without a second decode.
    EXPECT_TRUE(QvImage(QvUrl("qvgui:none.png")).isNull());
    // The cache is keyed by the long dll form, even for a handle built from qvgui:, which is why
    // the check spells the name that way.
    EXPECT_FALSE(QvImageCache::instance().contains(QvString(u"dll:///theme/gui/none.png")));
    QvImage junk(QvString(u"junk"), QvByteArray("not a picture"));
    // Read after the first junk image, so this count shows that the second image with the same
    // name reuses the cached failure rather than decoding again.
    const int decodes = QvImageCache::decodeCount();
    QvImage again(QvString(u"junk"), QvByteArray("not a picture"));
    EXPECT_TRUE(junk.isNull());
    EXPECT_TRUE(again.isNull());
    EXPECT_EQ(again.size(), QvSize());
    EXPECT_EQ(QvImageCache::decodeCount(), decodes);

    // Cached pictures outlive their handles until the cache is cleared.
    const QvImageData* kept = a.data();
    a = QvImage();
    b = QvImage();
    EXPECT_EQ(QvImageCache::instance().find(QvString(u"dll:///theme/gui/button_normal.png")), kept);
    QvImageCache::instance().clear();
    EXPECT_FALSE(
        QvImageCache::instance().contains(QvString(u"dll:///theme/gui/button_normal.png")));
}

// The test expects two_frames.gif to be 4 by 3 with two frames: the first is red with delay 200,
// the second blue with delay 500.
TEST_F(Images, AnimationFramesAndDelays) {
    const QvString path = QvString(QVUI_TESTDATA_DIR "/two_frames.gif");
    QvImage gif(path);
    ASSERT_FALSE(gif.isNull());
    EXPECT_EQ(gif.size(), QvSize(4, 3));
    EXPECT_EQ(gif.frameCount(), 2);
    EXPECT_EQ(gif.frameDelay(), 200);
    EXPECT_EQ(qRed(gif.bitmap().pixel(0, 0)), 255);
    // 3 mod 2 = 1, so the second frame becomes current and its delay and pixels apply.
    gif.setActiveFrame(3);  // modulo the count
    EXPECT_EQ(gif.currentFrame(), 1);
    EXPECT_EQ(gif.frameDelay(), 500);
    EXPECT_EQ(qBlue(gif.bitmap().pixel(0, 0)), 255);
    // The current frame was already 1, so this check alone does not show whether a negative index
    // wraps or is ignored.
    gif.setActiveFrame(-1);
    EXPECT_EQ(gif.currentFrame(), 1);
    // The same name shares the decoded frames.
    EXPECT_EQ(QvImage(path).data(), gif.data());
    // A path with no file behind it gives a null image instead of failing.
    EXPECT_TRUE(QvImage(QvString(u"/nonexistent/picture.png")).isNull());
}

// Walks through the file's open modes. ReadOnly fails on a missing file, WriteOnly creates it,
// Append adds after the existing bytes (5 + 2 = 7), and Truncate empties it.
TEST(QvFile, OpenModesSeekAndEngines) {
    const std::string path = scratch("file.bin");
    // Removes any leftover file so the first ReadOnly open really finds nothing.
    std::remove(path.c_str());
    {
        QvFile file(qs(path));
        EXPECT_FALSE(file.open(QvIODevice::ReadOnly));  // missing
        ASSERT_TRUE(file.open(QvIODevice::WriteOnly));  // created
        EXPECT_EQ(file.openMode(), QvIODevice::WriteOnly);
        EXPECT_EQ(file.writeData("12345", 5), 5);
        file.close();
        ASSERT_TRUE(file.open(QvIODevice::WriteOnly | QvIODevice::Append));
        EXPECT_EQ(file.writeData("67", 2), 2);
        file.close();
        ASSERT_TRUE(file.open(QvIODevice::ReadOnly));
        EXPECT_EQ(file.size(), 7);
        EXPECT_EQ(file.readAll().length(), 7);
        EXPECT_TRUE(file.atEnd());
        // An offset of 2^32 = 4294967296 is expected to be refused.
        EXPECT_FALSE(file.seek(std::int64_t{1} << 32));
        // Seeking to 10 in a 7-byte file succeeds and makes atEnd false.
        EXPECT_TRUE(file.seek(10));  // past the end is allowed
        EXPECT_FALSE(file.atEnd());
        file.close();
        ASSERT_TRUE(file.open(QvIODevice::WriteOnly | QvIODevice::Truncate));
        EXPECT_EQ(file.size(), 0);
        // Left open: the file's end closes it.
    }
    std::remove(path.c_str());
    EXPECT_FALSE(qvFileExists(qs(path)));

    // Collects debug output from this point on, so the resource engine's message can be checked
    // afterwards.
    win::DebugOutputCapture capture;
    // A ":/" path is expected to go to a resource file engine that opens nothing and writes the
    // message checked below. qvFileExists reports false for such a path as well.
    QvFile resource(QvString(u":/theme/x.png"));
    EXPECT_FALSE(resource.open(QvIODevice::ReadOnly));
    EXPECT_FALSE(qvFileExists(QvString(u":/theme/x.png")));
    ASSERT_FALSE(capture.texts().empty());
    EXPECT_EQ(capture.texts().back(), "QvResourceFileEngine Not implemented \n");
}

// The cases show the folder is cut at the last separator of either kind. In "/a\\b/c" that is the
// final slash, and a name with no separator comes back unchanged.
TEST(QvFile, FolderOfAPath) {
    struct Case {
        const char16_t* path;
        const char16_t* folder;
    } cases[] = {{u"C:\\a\\b.exe", u"C:\\a"},
                 {u"b.exe", u"b.exe"},
                 {u"/opt/x/halvin", u"/opt/x"},
                 {u"/a\\b/c", u"/a\\b"}};
    // Each case is checked on its own, so one failing pair does not hide the others.
    for (const Case& c : cases) EXPECT_EQ(qvDirPathOf(QvString(c.path)), QvString(c.folder));
    // The application folder must be the folder of the application file, and that file must exist.
    EXPECT_EQ(qvApplicationDirPath(), qvDirPathOf(qvApplicationFilePath()));
    EXPECT_TRUE(qvFileExists(qvApplicationFilePath()));
}

}  // namespace
