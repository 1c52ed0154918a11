#pragma once
// The root component "com.zq.qvcomroot": a client's view of the services,
// handing level-aware services out as per-client instances, plus version,
// language, command-line and miscellaneous information.
//
// Locks: the root's lookup lock is taken before the manager's; the instances
// map has its own leaf lock, because the manager drops instances
// (onServiceUnregistered) while holding its own lock.
#include <map>
#include <mutex>
#include <string>

#include "base/commgr/commgr.h"
#include "base/commgr/qvcomimpl.h"

namespace Kornel::com {

class QVComponentLevelImpl : public IQVComponentLevel {
public:
    void setLevel(int level) override { level_ = level; }
    int getLevel() override { return level_; }
    void setName(const std::string& name) override { name_ = name; }
    std::string getName() override { return name_; }
    comptr<IQVComponentLevel> newInstance() override { return {}; }

protected:
    int level_ = -1;
    std::string name_;
};

class QVComRoot : public IQVComRoot,
                  public IQVComponentMiscInfo,
                  public IQVSdkVersion,
                  public QVComponentLevelImpl,
                  public IRootSink,
                  public IQVLanguageInfo,
                  public IServiceRegister,
                  public IQVCmdLine,
                  public IQVCmdLineWritter {
public:
    using qv_interfaces = QVCOM::interfaces<IQVComRoot, IQVComponentMiscInfo, IQVSdkVersion,
                                            IQVComponentLevel, IRootSink, IQVLanguageInfo,
                                            IServiceRegister, IQVCmdLine, IQVCmdLineWritter>;

    // IQVComRoot
    HRESULT createComInstance(const char* id, IUnk* outer, comptr<IUnk>& out) override;
    comptr<IUnk> getService(const char* name) override;
    // IQVComponentMiscInfo
    std::u16string componentInfoA() override;
    std::u16string appRootPath() override;
    std::u16string componentInfoB() override;
    int levelInfo() override;
    void setMiscInfo(const std::string& key, const std::string& value) override;
    std::string getMiscInfo(const std::string& key) override;
    // IQVSdkVersion
    unsigned componentSdkVersion() override;
    std::u16string componentSdkVersionString() override;
    std::u16string componentSdkVersionStringHex() override;
    unsigned majorVersion() override;
    unsigned minorVersion() override;
    unsigned patchVersion() override;
    // IRootSink
    void onServiceUnregistered(const char* name) override;
    // IQVLanguageInfo
    std::u16string languageId() override;
    // IServiceRegister
    bool registerService(const char* name, comptr<IUnk> service) override;
    bool unregisterService(const char* name) override;
    // IQVCmdLine
    bool getArguments(std::map<std::u16string, std::u16string>& out) override;
    bool getArgument(const std::u16string& key, std::u16string& value) override;
    // IQVCmdLineWritter
    bool addArgument(const std::u16string& key, const std::u16string& value) override;
    bool removeArgument(const std::u16string& key) override;

private:
    comptr<IQVComStore> store();

    std::map<std::string, comptr<IUnk>> instances_;
    std::recursive_mutex lookupLock_;
    std::mutex instancesLock_;
    std::map<std::u16string, std::u16string> arguments_;
    std::mutex argumentsLock_;
    std::map<std::string, std::string> misc_;
    std::mutex miscLock_;
};

}  // namespace Kornel::com
