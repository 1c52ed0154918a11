// The side-by-side runtime step: the scan, the store folder name against an
// independent reckoning, and the repair of an empty store folder.
#include "installer/setup/sxs_installer.h"
#include "installer/setup/tests/halvin_test_util.h"

namespace {

using namespace halvintest;

// The store folder name from the identity's attributes (name=value words in
// document order), reckoned in Python.
constexpr char kReckon[] = R"(
import sys
def h(s):
    v = 0
    for ch in s:
        u = ord(ch)
        if 0x61 <= u <= 0x7a:
            u &= 0xFFDF
        v = (v * 65599 + u) & 0xFFFFFFFF
    return v
attrs = {}
for a in sys.argv[1:]:
    k, v = a.split('=', 1)
    if v != '*' and k not in attrs:
        attrs[k] = v
total = 0
for k in sorted(attrs):
    total = (total * 65599 + ((h(k) * 65599 + h(attrs[k])) & 0xFFFFFFFF)) & 0xFFFFFFFF
g = lambda k, d: attrs.get(k, d)
name = '_'.join([g('processorArchitecture', 'none'), g('name', 'none'), g('publicKeyToken', 'none'),
                 g('version', 'none'), g('language', 'x-ww')]) + '_%08x' % total
sys.stdout.write(name)
)";

std::string reckon(const std::vector<std::string>& attrs, const std::string& out) {
    std::vector<std::string> cmd = {"sh", "-c", "python3 -c \"$0\" \"$@\" > " + out, kReckon};
    cmd.insert(cmd.end(), attrs.begin(), attrs.end());
    EXPECT_EQ(run(cmd), 0);
    return readFile(out);
}

std::string manifest(const std::vector<std::string>& attrs) {
    std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- the runtime -->\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
        "\n  <noInheritable/>\n  <assemblyIdentity";
    for (const auto& a : attrs) {
        const auto eq = a.find('=');
        text += " " + a.substr(0, eq) + "=\"" + a.substr(eq + 1) + "\"";
    }
    text += "/>\n  <file name=\"msvcr90.dll\"/>\n</assembly>\n";
    return text;
}

TEST(SxsName, AgreesWithAnIndependentReckoning) {
    const std::string dir = scratch();
    const std::vector<std::vector<std::string>> cases = {
        {"type=win32", "name=Microsoft.VC90.CRT", "version=9.0.21022.8",
         "processorArchitecture=x86", "publicKeyToken=1fc8b3b9a1e18e3b"},
        {"type=win32", "name=Orvanto.Runtime", "version=1.2.3.4", "processorArchitecture=amd64",
         "publicKeyToken=abcdef0123456789", "language=zh-CN"},
        {"name=Star", "version=1.0.0.0", "processorArchitecture=x86", "publicKeyToken=00",
         "language=*", "type=win32"},
    };
    for (const auto& attrs : cases) {
        SCOPED_TRACE(attrs[1]);
        writeFile(dir + "a.manifest", manifest(attrs));
        std::u16string folder, display;
        ASSERT_TRUE(assemblyFolderName(win::utf8ToUtf16(dir + "a.manifest"), folder, display));
        EXPECT_EQ(win::utf16ToUtf8(folder), reckon(attrs, dir + "expected"));
    }
    // The display identity: the name, then the others in document order.
    std::u16string folder, display;
    ASSERT_TRUE(assemblyFolderNameFromText(win::utf8ToUtf16(manifest(cases[0])), folder, display));
    EXPECT_EQ(display,
              u"Microsoft.VC90.CRT,type=\"win32\",version=\"9.0.21022.8\","
              u"processorArchitecture=\"x86\",publicKeyToken=\"1fc8b3b9a1e18e3b\"");
    EXPECT_EQ(folder.substr(0, 51), u"x86_Microsoft.VC90.CRT_1fc8b3b9a1e18e3b_9.0.21022.8");
    EXPECT_EQ(folder.substr(folder.size() - 14, 6), u"_x-ww_");
    // A missing field reads "none" and the name is not ok; no identity, no name.
    EXPECT_FALSE(assemblyFolderNameFromText(
        win::utf8ToUtf16(manifest({"name=N", "version=1", "processorArchitecture=x86"})), folder,
        display));
    EXPECT_EQ(folder.substr(0, 12), u"x86_N_none_1");
    EXPECT_FALSE(
        assemblyFolderNameFromText(u"<assembly><file name=\"x\"/></assembly>", folder, display));
    EXPECT_FALSE(
        assemblyFolderNameFromText(u"<assembly><assemblyIdentity name=\"x", folder, display));
}

// A cache that says "already there" until the store folder is gone.
class ScriptedCache : public AssemblyCache {
public:
    explicit ScriptedCache(std::string store) : store_(std::move(store)) {}
    HRESULT installAssembly(const std::u16string& file, const std::u16string&) override {
        calls.push_back(win::utf16ToUtf8(file));
        return alreadyThere ? kAssemblyAlreadyExists : S_OK;
    }
    std::string storeFolder() override { return store_; }
    bool alreadyThere = true;
    std::vector<std::string> calls;

private:
    std::string store_;
};

TEST(SxsInstall, ScanRepairAndResults) {
    const std::string dir = scratch();
    const std::string crt = dir + "Microsoft.VC90.CRT/";
    const std::vector<std::string> attrs = {"type=win32", "name=Microsoft.VC90.CRT",
                                            "version=9.0.21022.8", "processorArchitecture=x86",
                                            "publicKeyToken=1fc8b3b9a1e18e3b"};
    writeFile(crt + "Microsoft.VC90.CRT.manifest", manifest(attrs));
    writeFile(crt + "Microsoft.VC90.CRT.policy", "<assembly/>");
    writeFile(crt + "msvcr90.dll", "x");
    writeFile(dir + "studara", "x");
    const std::u16string folder = win::utf8ToUtf16(crt), exe = win::utf8ToUtf16(dir + "studara");

    EXPECT_EQ(installAsm(folder, exe), 0);  // no cache here: a no-op that succeeds
    EXPECT_EQ(installAsm(folder + u"missing", exe), -1);
    EXPECT_EQ(installAsm(folder, exe + u"missing"), -1);
    EXPECT_EQ(installAsm(folder, folder), -1);

    // "Already there" with an empty store folder: it is removed, then the
    // manifest goes in; the policy's "already there" counts as done.
    const std::string store = dir + "WinSxs/";
    const std::string name = reckon(attrs, dir + "expected");
    fs::create_directories(store + name);
    ScriptedCache cache(store);
    struct Flip : ScriptedCache {
        using ScriptedCache::ScriptedCache;
        HRESULT installAssembly(const std::u16string& f, const std::u16string& r) override {
            const HRESULT hr = ScriptedCache::installAssembly(f, r);
            return calls.size() == 2 ? S_OK : hr;  // the second try after the repair
        }
    } flip(store);
    EXPECT_EQ(installAsm(folder, exe, &flip), 0);
    EXPECT_FALSE(fs::exists(store + name));
    ASSERT_EQ(flip.calls.size(), 3u);  // manifest, manifest again, policy
    EXPECT_EQ(flip.calls[2], crt + "Microsoft.VC90.CRT.policy");

    // A store folder that is not empty stays, and the manifest fails.
    writeFile(store + name + "/msvcr90.dll", "x");
    EXPECT_EQ(installAsm(folder, exe, &cache), 1);
    EXPECT_TRUE(fs::exists(store + name + "/msvcr90.dll"));

    // Two manifests: nothing is installed.
    writeFile(crt + "second.MANIFEST", manifest(attrs));
    ScriptedCache untouched(store);
    EXPECT_EQ(installAsm(folder, exe, &untouched), 1);
    EXPECT_TRUE(untouched.calls.empty());
}

}  // namespace
